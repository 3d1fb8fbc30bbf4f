/*
 * Receives links of the application's scheme and passes login callbacks to a handler set from
 * outside. init() finds the link source, registers the scheme, handles the start link and only
 * then connects to later links; both kinds go through handleUri(). The handler can be set or
 * replaced at any time, because it is looked up when a link arrives.
 */
#include "DeepLinkService.h"

#include "engine/PluginRegistry.h"
#include "system/DeepLinks.h"
#include "system/SchemeRegistration.h"

#include <QUrl>
#include <QtDebug>

#include <exception>

namespace {

QString schemeLabel()
{
    return QString::fromLatin1(SchemeRegistration::appScheme) + QStringLiteral("://");
}

} // namespace

DeepLinkService &DeepLinkService::instance()
{
    // Allocated once and never deleted, so the service stays valid during static destruction.
    static auto *service = new DeepLinkService();
    return *service;
}

DeepLinkService::DeepLinkService(DeepLinks *links, QObject *parent) : QObject(parent), m_links(links)
{ }

void DeepLinkService::setLoginCallbackHandler(std::function<bool()> handler)
{
    m_onLoginCallback = std::move(handler);
}

QCoro::Task<void> DeepLinkService::init()
{
    if (m_initialised)
        co_return;
    // Set before any work, so a call that finds no link source also counts as the one
    // initialisation.
    m_initialised = true;
    if (!m_links)
        m_links = PluginRegistry::instance().find<DeepLinks>();
    if (!m_links) {
        qWarning().noquote() << "❌ DeepLink Error (Initial): no deep-link source on this system";
        co_return;
    }

    registerProtocol();

    // An exception from the start link is logged here, so the connections below are still made.
    try {
        const QString initial = m_links->initialLink();
        if (!initial.isEmpty())
            handleUri(initial);
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ DeepLink Error (Initial):" << QString::fromUtf8(e.what());
    }

    connect(m_links, &DeepLinks::linkReceived, this, [this](const QString &link) {
        qInfo().noquote() << "🔗 Incoming Deep Link:" << DeepLinks::forLog(link);
        handleUri(link);
    });
    connect(m_links, &DeepLinks::streamError, this,
        [](const QString &message) { qWarning().noquote() << "❌ DeepLink Error (Stream):" << message; });
    co_return;
}

void DeepLinkService::registerProtocol()
{
#ifdef Q_OS_WIN
    const QString what = QStringLiteral("Windows Protocol Registration");
#else
    const QString what = QStringLiteral("Protocol Registration");
#endif
    SchemeRegistrationResult result;
    // A thrown error is folded into the result, so both kinds of failure are logged in one place
    // and init() carries on.
    try {
        result = m_links->registerScheme();
    } catch (const std::exception &e) {
        result.ok = false;
        result.error = QString::fromUtf8(e.what());
    }
    if (result.ok)
        qInfo().noquote() << "✅" << what << "Successful:" << schemeLabel();
    else
        qWarning().noquote() << "❌" << what << "Failed:" << result.error;
}

bool DeepLinkService::isLoginCallback(const QString &link)
{
    const QUrl url(link);
    if (url.scheme() == QLatin1String(SchemeRegistration::appScheme)
        && url.host() == QLatin1String("login-callback"))
        return true;
    // This is a plain substring search over the whole link, so it matches in the query and the
    // fragment alike, whatever the scheme.
    return link.contains(QLatin1String("code=")) || link.contains(QLatin1String("access_token="));
}

bool DeepLinkService::handleUri(const QString &link)
{
    qInfo().noquote() << "🔗 Processing Deep Link URI:" << DeepLinks::forLog(link);
    if (!isLoginCallback(link))
        return false;
    qInfo().noquote() << "✅ Detected Login Callback. Navigating to PostLoginHandler...";
    // Calling an empty std::function throws, so its presence is tested first; without a handler
    // the link counts as not navigated.
    return m_onLoginCallback && m_onLoginCallback();
}
