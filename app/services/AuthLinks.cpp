/*
 * Feeds the start link and each later link to the auth client, running every exchange as a
 * detached coroutine that logs its own failures.
 */
#include "services/AuthLinks.h"

#include "supabase/auth/AuthClient.h"
#include "system/DeepLinks.h"

#include <QPointer>
#include <QUrl>
#include <QtDebug>

namespace auth {

namespace {

// Both parameters are taken by value so that they live in the coroutine frame while the exchange
// is suspended; the QPointer turns null if the client is destroyed.
QCoro::Task<> exchange(QPointer<Supabase::AuthClient> auth, QString link)
{
    if (!auth || !Supabase::AuthClient::isAuthCallback(QUrl(link)))
        co_return;
    try {
        co_await auth->sessionFromUrl(QUrl(link));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Sign-in link not completed (")
                + DeepLinks::forLog(link) + QStringLiteral("): ") + QString::fromUtf8(e.what());
    }
}

} // namespace

void completeSignInsFromLinks(DeepLinks &links, Supabase::AuthClient &auth)
{
    QPointer<Supabase::AuthClient> guard(&auth);
    const QString initial = links.initialLink();
    if (!initial.isEmpty())
        (void)exchange(guard, initial);
    QObject::connect(&links, &DeepLinks::linkReceived, &auth,
        [guard](const QString &link) { (void)exchange(guard, link); });
}

} // namespace auth
