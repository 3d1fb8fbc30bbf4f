#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// What the application reads from its settings file rather than from its code: where the
// backend is, its public key, the default account password, the member mail domain, the
// WhatsApp hosts, the network probe addresses, the gateway password and the About links.
//
// The file is an INI file ("settings.ini" in the user's configuration folder, or the file
// named by KARVELLO_SETTINGS). Keys that are missing take the defaults below. When the file
// names no backend key, the URL and key come from the local backend's information file
// (backend/localInfoFile, KARVELLO_LOCALBASE_INFO, or "localbase/info.json" in the
// application's data folder), which the local backend writes when it starts; so a fresh
// checkout talks to the local backend without any secret in the code.
//
// Secrets (the anonymous key, the default password, the gateway password) are never
// logged; describe() lists what was read without them.
struct AppSettings
{
    QUrl baseUrl;
    QString anonKey;
    QString defaultPassword = QStringLiteral("123456");
    QString memberMailDomain = QStringLiteral("members.karvello.app");
    QString whatsAppChatHost = QStringLiteral("https://wa.me");
    QString whatsAppSendHost = QStringLiteral("https://api.whatsapp.com");
    QStringList probeAddresses { QStringLiteral("8.8.8.8"), QStringLiteral("1.1.1.1") };
    QString gatewayPassword;
    QString privacyPolicyUrl;
    QString aboutCompany;
    QString aboutWebsite;
    QString aboutPrivacyUrl;
    QString aboutDataDeletionUrl;
    QString aboutClosingNotice = QStringLiteral("© Karvello. All rights reserved.");

    // Where the values came from, for messages: the settings file and the info file used.
    QString settingsFile;
    QString localInfoFile;

    static QUrl defaultBaseUrl() { return QUrl(QStringLiteral("http://127.0.0.1:54321")); }
    static QString defaultSettingsFile();
    static QString defaultLocalInfoFile();

    // Reads the file (missing file: all defaults). Never throws.
    static AppSettings load(const QString &settingsFile = defaultSettingsFile());

    // The process's settings: load()ed once on first use, or what set() put there.
    static const AppSettings &current();
    static void set(const AppSettings &settings);

    bool hasBackend() const { return baseUrl.isValid() && !anonKey.isEmpty(); }
    // "http://127.0.0.1:54321 (key set)" — never the key itself.
    QString describe() const;
};
