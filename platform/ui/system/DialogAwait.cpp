/*
 * Opens a dialog without blocking and resumes the caller with its result code; one destroyed
 * before it finishes counts as Rejected.
 */
#include "DialogAwait.h"

#include <QCoroSignal>
#include <QDialog>

QCoro::Task<int> openAndAwait(QDialog *dialog)
{
    dialog_await::DialogWatch watch;
    // Connected before open(), so that no early finish is missed.
    QObject::connect(dialog, &QDialog::finished, &watch, &dialog_await::DialogWatch::done);
    QObject::connect(dialog, &QObject::destroyed, &watch, [&watch] { Q_EMIT watch.done(QDialog::Rejected); });
    dialog->open();
    const int result = co_await qCoro(&watch, &dialog_await::DialogWatch::done);
    co_return result;
}
