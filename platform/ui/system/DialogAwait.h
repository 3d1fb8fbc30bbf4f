#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

class QDialog;

// Opens a dialog window-modally (no nested event loop) and completes with its result.
// A dialog destroyed before it finished (its window was closed) counts as rejected.
QCoro::Task<int> openAndAwait(QDialog *dialog);

namespace dialog_await {
class DialogWatch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void done(int result);
};
} // namespace dialog_await
