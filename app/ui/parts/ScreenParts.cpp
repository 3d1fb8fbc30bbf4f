/*
 * Opens screens that live in separately loaded libraries by looking up a function by name and
 * calling it, with a plain notice page, or for the camera an AppError, when the lookup gives
 * nothing.
 */
#include "ui/parts/ScreenParts.h"

#include "system/AppError.h"
#include "ui/system/Parts.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace screenparts {

namespace {

using MakePage = QWidget *(QWidget *parent);

// A page in the place of one whose part could not be loaded.
QWidget *missing(QWidget *parent, const QString &objectName)
{
    auto *page = new QWidget(parent);
    page->setObjectName(objectName);
    auto *column = new QVBoxLayout(page);
    auto *text = new QLabel(QStringLiteral("This page could not be opened on this computer."), page);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    return page;
}

} // namespace

// objectName reaches only the notice page; the part's own function gets just the parent. The
// caller receives a widget either way and need not test for null.
QWidget *page(const QString &library, const char *symbol, QWidget *parent, const QString &objectName)
{
    if (MakePage *make = parts::function<MakePage>(library, symbol))
        return make(parent);
    return missing(parent, objectName);
}

QWidget *revenue(QWidget *parent)
{
    return page(
        QStringLiteral("apprevenue"), "karvelloRevenueScreen", parent, QStringLiteral("RevenueScreen"));
}

QWidget *receipt(QWidget *parent)
{
    return page(
        QStringLiteral("appreceipt"), "karvelloReceiptScreen", parent, QStringLiteral("ReceiptScreen"));
}

QCoro::Task<QString> takePhoto(QWidget *context, int maxDimension, int quality)
{
    using TakePhoto = QCoro::Task<QString>(QWidget *, int, int);
    // The types in TakePhoto must match the part's function exactly, as it is found by name alone.
    // Since this is a coroutine, the error below reaches the caller when it awaits the task.
    TakePhoto *take = parts::function<TakePhoto>(QStringLiteral("appcamera"), "karvelloTakePhoto");
    if (!take)
        throw AppError(QStringLiteral("The camera could not be started on this computer."));
    co_return co_await take(context, maxDimension, quality);
}

} // namespace screenparts
