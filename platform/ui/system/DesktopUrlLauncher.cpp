#include "DesktopUrlLauncher.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
namespace {

// Whether the desktop names a program for links of this scheme, in the association lists
// (mimeapps.list) and the installed programs' cache (mimeinfo.cache) that its opener reads.
// Only files are read: asking a program would hold up the window.
bool hasSchemeHandler(const QString &scheme)
{
    const QString key = QStringLiteral("x-scheme-handler/") + scheme + QLatin1Char('=');
    QStringList files;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        files.append(dir + QStringLiteral("/mimeapps.list"));
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        files.append(dir + QStringLiteral("/applications/mimeapps.list"));
        files.append(dir + QStringLiteral("/applications/mimeinfo.cache"));
    }
    for (const QString &path : std::as_const(files)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        bool removed = false;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith(QLatin1Char('['))) {
                removed = line == QLatin1String("[Removed Associations]");
                continue;
            }
            if (removed || !line.startsWith(key, Qt::CaseInsensitive))
                continue;
            const QString programs = line.mid(key.size()).remove(QLatin1Char(';')).trimmed();
            if (!programs.isEmpty())
                return true;
        }
    }
    return false;
}

} // namespace
#endif

bool DesktopUrlLauncher::canLaunch(const QUrl &url) const
{
    if (!isLaunchableScheme(url))
        return false;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // A web link goes to the opener, which falls back to a browser of its own; a call,
    // message or mail link opens only where some program took that scheme, and the opener
    // fails without a word otherwise.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return hasSchemeHandler(scheme);
#endif
    return true;
}

bool DesktopUrlLauncher::launch(const QUrl &url)
{
    if (!canLaunch(url))
        return false;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Qt's own opener prints the whole address when it finds no browser, and xdg-open does
    // when the browser fails; a sign-in address carries a code challenge and the callback.
    // Run the opener with its output discarded: no link reaches a log beyond scheme and host.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        qWarning().noquote()
            << QStringLiteral("⚠️ No program here opens %1://%2").arg(url.scheme(), url.host());
        return false;
    }
    QProcess process;
    process.setProgram(opener);
    process.setArguments({ url.toString(QUrl::FullyEncoded) });
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
#else
    return QDesktopServices::openUrl(url);
#endif
}

DesktopSharer::DesktopSharer(Mode mode, QObject *parent) : Sharer(parent), m_mode(mode)
{ }

bool DesktopSharer::shareFile(const QString &filePath, const QString &text)
{
    const QFileInfo file(filePath);
    if (!file.isFile())
        return false;
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
    const QString target = m_mode == Mode::OpenFolder ? file.absolutePath() : file.absoluteFilePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(target));
}
