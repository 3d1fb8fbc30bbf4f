#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

// The screens that need libraries nothing else does (the revenue screen's charts, the receipt
// screen's PDF view, the camera's preview) are parts of their own, loaded the first time one
// of them is opened (ui/system/Parts.h). A part that cannot be loaded gives a page that says
// so (the camera: an error), and the rest of the program runs on.
namespace screenparts {

// The page the function `symbol` of the part `library` makes (QWidget *(QWidget *parent)), or,
// where that part or function cannot be found, a page named `objectName` that says it could
// not be opened.
QWidget *page(const QString &library, const char *symbol, QWidget *parent, const QString &objectName);

QWidget *revenue(QWidget *parent);
QWidget *receipt(QWidget *parent);
// cameracapture::takePhoto, through its part.
QCoro::Task<QString> takePhoto(QWidget *context, int maxDimension, int quality);

} // namespace screenparts
