#pragma once

#include <QString>
#include <QStringList>

// Makes the system open links of a URL scheme with this program, for the current user only.
// On Linux desktops: a desktop entry that handles x-scheme-handler/<scheme> in the user's
// applications folder and the default-handler line in the user's mimeapps.list, written
// directly (no desktop tools needed). On Windows: the URL-protocol keys under the current
// user's Software\Classes. Everything is written again at every start, so the command
// always names the program that ran last.
struct SchemeRegistrationResult
{
    bool ok = false;
    QString error; // why it failed, for the log
    QStringList files; // what was written (desktop: the two files; Windows: the key)
};

namespace SchemeRegistration {

inline constexpr char appScheme[] = "com.karvello.gym";

SchemeRegistrationResult registerScheme(
    const QString &scheme, const QString &executable, const QString &displayName);

#ifndef Q_OS_WIN
// The desktop entry's Exec value for a program that takes the link as its argument,
// quoted and escaped as the desktop-entry format asks. Empty when the path cannot be
// expressed (it holds a control character).
QString desktopExecLine(const QString &executable);
// The desktop entry's file name for a scheme ("com.karvello.gym.desktop").
QString desktopFileName(const QString &scheme);
#endif

} // namespace SchemeRegistration
