#include "DesktopUrlLauncher.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

bool DesktopUrlLauncher::canLaunch(const QUrl &url) const
{
    return isLaunchableScheme(url);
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
