/*
 * Builds failure boxes, fills or hides them by reason text, and routes both ways of retrying to
 * one callback. The show functions treat an empty reason as success, so callers can pass each
 * read's result straight in.
 */
#include "ui/widgets/FailedRead.h"

#include "data/store.h"
#include "ui/controls/Lists.h"

#include <QWidget>

namespace failed_read {

ui::LoadFailure *box(const QString &objectName, std::function<void()> retry, QWidget *parent)
{
    auto *failure = new ui::LoadFailure(objectName, parent);
    failure->hide();
    // The box is the connection's context, so the retry callback is dropped when the box dies.
    QObject::connect(failure, &ui::LoadFailure::retryRequested, failure, [retry = std::move(retry)] {
        // Calling an empty std::function would throw.
        if (retry)
            retry();
    });
    AppStore::instance().whenBackendBack(failure, [failure] { failure->retryIfShown(); });
    return failure;
}

void show(ui::LoadFailure *box, const QString &what, const QString &reason)
{
    if (reason.isEmpty()) {
        box->hide();
        return;
    }
    box->setFailure(QStringLiteral("Could not load ") + what + QLatin1Char('.'), reason);
    box->show();
}

void showRefreshFailure(ui::LoadFailure *box, const QString &what, const QString &reason)
{
    if (reason.isEmpty()) {
        box->hide();
        return;
    }
    box->setFailure(QStringLiteral("Could not refresh ") + what + QLatin1Char('.'), reason);
    box->show();
}

void whenBackendBack(QWidget *context, std::function<void()> again)
{
    AppStore::instance().whenBackendBack(context, std::move(again));
}

} // namespace failed_read
