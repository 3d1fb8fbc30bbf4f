/*
 * Finds a link among the start arguments, passes on links that arrive over the SingleInstance
 * channel, shortens links for the log and registers the application's scheme.
 */
#include "DeepLinks.h"

#include "SingleInstance.h"

QString DeepLinks::linkFromArguments(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument.startsWith(u'-'))
            continue;
        const QUrl url(argument, QUrl::StrictMode);
        // A one-letter scheme is taken for a Windows drive: "C:/a.txt" parses with the scheme "c",
        // so it is skipped.
        if (url.isValid() && url.scheme().size() > 1)
            return argument;
    }
    return {};
}

QString DeepLinks::forLog(const QString &link)
{
    const QUrl url(link);
    if (!url.isValid() || url.scheme().isEmpty())
        return QStringLiteral("(unreadable link)");
    if (url.host().isEmpty())
        return url.scheme() + u':';
    return url.scheme() + QStringLiteral("://") + url.host();
}

DesktopDeepLinks::DesktopDeepLinks(
    SingleInstance *channel, const QString &initialLink, const QString &executable, QObject *parent)
    : DeepLinks(parent), m_initial(initialLink), m_executable(executable)
{
    if (channel) {
        connect(channel, &SingleInstance::messageReceived, this, [this](const QString &link) {
            if (link.isEmpty())
                return; // a plain second start: the host only raises the window
            // An unreadable link is reported without its text and is not passed on.
            if (!QUrl(link, QUrl::StrictMode).isValid()) {
                Q_EMIT streamError(QStringLiteral("a forwarded link could not be read"));
                return;
            }
            Q_EMIT linkReceived(link);
        });
    }
}

SchemeRegistrationResult DesktopDeepLinks::registerScheme()
{
    return SchemeRegistration::registerScheme(
        QString::fromLatin1(SchemeRegistration::appScheme), m_executable, QStringLiteral("Karvello"));
}
