/*
 * Builds the settings in layers: the INI file first, then the local backend's information file
 * when the INI names no key, then the built-in defaults. load() fills a fresh value and leaves the
 * shared one alone. That shared value is held by override(), which current() fills on first use
 * and set() replaces, so calling set() before the first current() means the default file is not
 * read by current().
 */
#include "utils/AppSettings.h"

#include "json/Json.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <optional>

namespace {

// Empty until current() or set() fills it. Being local to the function, it is constructed on first
// use and does not depend on the order of static initialisation.
std::optional<AppSettings> & override()
{
    static std::optional<AppSettings> settings;
    return settings;
}

// The fallback stands in only for a missing key: a key that is present but blank gives an empty
// string, which is how a default can be switched off.
QString text(const QSettings &ini, const QString &key, const QString &fallback)
{
    const QVariant value = ini.value(key);
    return value.isValid() ? value.toString().trimmed() : fallback;
}

} // namespace

QString AppSettings::defaultSettingsFile()
{
    const QString fromEnv = qEnvironmentVariable("KARVELLO_SETTINGS");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("settings.ini"));
}

QString AppSettings::defaultLocalInfoFile()
{
    const QString fromEnv = qEnvironmentVariable("KARVELLO_LOCALBASE_INFO");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("localbase/info.json"));
}

AppSettings AppSettings::load(const QString &settingsFile)
{
    AppSettings s;
    s.settingsFile = settingsFile;
    const QSettings ini(settingsFile, QSettings::IniFormat);

    const QString url = text(ini, QStringLiteral("backend/baseUrl"), {});
    s.anonKey = text(ini, QStringLiteral("backend/anonKey"), {});
    // An empty baseUrl is left for now, so that the information file or the default below can
    // still supply it.
    if (!url.isEmpty())
        s.baseUrl = QUrl(url);

    if (s.anonKey.isEmpty()) {
        // The local backend's own description of itself: {"url", "anon_key", ...}. Only the
        // public key is taken; the service key in the same file is never read.
        s.localInfoFile = text(ini, QStringLiteral("backend/localInfoFile"), defaultLocalInfoFile());
        QFile file(s.localInfoFile);
        if (file.open(QIODevice::ReadOnly)) {
            try {
                // Parsing comes before any assignment, so a parse error leaves both the key and
                // the URL as they were.
                const QVariantMap info = Json::parseObject(file.readAll());
                s.anonKey = info.value(QStringLiteral("anon_key")).toString();
                // A URL in the settings file wins over this one, even though the key is taken from
                // here.
                if (url.isEmpty())
                    s.baseUrl = QUrl(info.value(QStringLiteral("url")).toString());
            } catch (const Json::ParseError &) {
                // A half-written file: no backend until the local backend writes it again.
            }
        }
    }
    if (!s.baseUrl.isValid() || s.baseUrl.isEmpty())
        s.baseUrl = defaultBaseUrl();

    s.defaultPassword = text(ini, QStringLiteral("accounts/defaultPassword"), s.defaultPassword);
    s.memberMailDomain = text(ini, QStringLiteral("accounts/memberMailDomain"), s.memberMailDomain);
    s.whatsAppChatHost = text(ini, QStringLiteral("links/whatsAppChatHost"), s.whatsAppChatHost);
    s.whatsAppSendHost = text(ini, QStringLiteral("links/whatsAppSendHost"), s.whatsAppSendHost);
    const QVariant probes = ini.value(QStringLiteral("network/probeAddresses"));
    if (probes.isValid()) {
        QStringList list = probes.toStringList();
        if (list.size() == 1)
            list = list.first().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QString &p : list)
            p = p.trimmed();
        list.removeAll(QString());
        if (!list.isEmpty())
            s.probeAddresses = list;
    }
    s.gatewayPassword = text(ini, QStringLiteral("gateway/password"), s.gatewayPassword);
    s.privacyPolicyUrl = text(ini, QStringLiteral("links/privacyPolicy"), s.privacyPolicyUrl);
    s.aboutCompany = text(ini, QStringLiteral("about/company"), s.aboutCompany);
    s.aboutWebsite = text(ini, QStringLiteral("about/website"), s.aboutWebsite);
    // Falls back to the general privacy link, so that one must already have been read above.
    s.aboutPrivacyUrl = text(ini, QStringLiteral("about/privacyPolicy"), s.privacyPolicyUrl);
    s.aboutDataDeletionUrl = text(ini, QStringLiteral("about/dataDeletion"), s.aboutDataDeletionUrl);
    s.aboutClosingNotice = text(ini, QStringLiteral("about/closingNotice"), s.aboutClosingNotice);
    return s;
}

const AppSettings &AppSettings::current()
{
    if (!override())
        override() = load();
    return *override();
}

// Assigns into the same storage, so a reference obtained earlier from current() shows the new
// values.
void AppSettings::set(const AppSettings &settings)
{
    override() = settings;
}

QString AppSettings::describe() const
{
    return baseUrl.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)
        + (anonKey.isEmpty() ? QStringLiteral(" (no key)") : QStringLiteral(" (key set)"));
}
