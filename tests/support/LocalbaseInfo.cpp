/*
 * Reads the connection details of a test server from a JSON file. load() takes the path from the
 * environment and hands it to loadFile(), which reads and checks; both fail with an empty optional
 * and put the reason in error unless that is null. uniqueName() stands apart and touches no file.
 */
#include "LocalbaseInfo.h"

#include "json/Json.h"

#include <QDateTime>
#include <QFile>

#include <atomic>

std::optional<LocalbaseInfo> LocalbaseInfo::load(QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<LocalbaseInfo> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString path = qEnvironmentVariable("KARVELLO_LOCALBASE_INFO");
    if (path.isEmpty())
        return fail(QStringLiteral("KARVELLO_LOCALBASE_INFO is not set (run through ctest)"));
    return loadFile(path, error);
}

std::optional<LocalbaseInfo> LocalbaseInfo::loadFile(const QString &path, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<LocalbaseInfo> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    try {
        const QVariantMap m = Json::parseObject(file.readAll());
        LocalbaseInfo info;
        info.url = QUrl(m.value(QStringLiteral("url")).toString());
        info.anonKey = m.value(QStringLiteral("anon_key")).toString();
        info.serviceKey = m.value(QStringLiteral("service_key")).toString();
        info.jwtSecret = m.value(QStringLiteral("jwt_secret")).toString();
        // Only url and anon_key are required; a missing service_key or jwt_secret becomes an empty
        // string.
        if (!info.url.isValid() || info.anonKey.isEmpty())
            return fail(QStringLiteral("%1 lacks url or anon_key").arg(path));
        return info;
    } catch (const Json::ParseError &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

QString uniqueName(const QString &prefix)
{
    // The counter keeps names apart within one millisecond, across threads too. The time is in
    // base 36: prefix "a", 1000000 ms and counter 2 give "alfls2".
    static std::atomic<int> counter { 0 };
    return QStringLiteral("%1%2%3")
        .arg(prefix)
        .arg(QDateTime::currentMSecsSinceEpoch(), 0, 36)
        .arg(counter.fetch_add(1));
}
