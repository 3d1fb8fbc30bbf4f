#include "DialogAwait.h"

#include <QCoroSignal>
#include <QDialog>

QCoro::Task<int> openAndAwait(QDialog *dialog)
{
    detail::DialogWatch watch;
    QObject::connect(dialog, &QDialog::finished, &watch, &detail::DialogWatch::done);
    QObject::connect(dialog, &QObject::destroyed, &watch, [&watch] { Q_EMIT watch.done(QDialog::Rejected); });
    dialog->open();
    const int result = co_await qCoro(&watch, &detail::DialogWatch::done);
    co_return result;
}
