#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The running test server, as the CTest fixture 'localbase' describes it in the file named
// by KARVELLO_LOCALBASE_INFO: {"url", "anon_key", "service_key", "jwt_secret"}.
struct LocalbaseInfo
{
    QUrl url;
    QString anonKey;
    QString serviceKey;
    QString jwtSecret;

    // Empty when the variable is unset or the file is missing/unreadable; error says why.
    static std::optional<LocalbaseInfo> load(QString *error = nullptr);
    // The same from a file of that form (a server a test started itself).
    static std::optional<LocalbaseInfo> loadFile(const QString &path, QString *error = nullptr);
};

// A name no other test run or test case uses: prefix + time + counter.
QString uniqueName(const QString &prefix);
