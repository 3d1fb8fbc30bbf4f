#pragma once

#include "system/Sharing.h"
#include "system/UrlLauncher.h"

// Opens links with the desktop's chosen application. canLaunch() is false for a link of a
// scheme that no program here takes (a call link on most desktops).
class DesktopUrlLauncher : public UrlLauncher
{
    Q_OBJECT
public:
    using UrlLauncher::UrlLauncher;
    bool canLaunch(const QUrl &url) const override;
    bool launch(const QUrl &url) override;
};

// Sharing on the desktop: shows the file in its folder (or opens it with its default
// application) so the user can attach or send it, and puts the accompanying text on the
// clipboard, ready to paste into the message.
class DesktopSharer : public Sharer
{
    Q_OBJECT
public:
    enum class Mode { OpenFolder, OpenFile };
    explicit DesktopSharer(Mode mode = Mode::OpenFolder, QObject *parent = nullptr);
    bool shareFile(const QString &filePath, const QString &text) override;

private:
    Mode m_mode;
};
