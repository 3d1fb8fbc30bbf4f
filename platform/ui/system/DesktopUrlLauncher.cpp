#include "DesktopUrlLauncher.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

bool DesktopUrlLauncher::canLaunch(const QUrl &url) const
{
    return isLaunchableScheme(url);
}

bool DesktopUrlLauncher::launch(const QUrl &url)
{
    if (!canLaunch(url))
        return false;
    return QDesktopServices::openUrl(url);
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
