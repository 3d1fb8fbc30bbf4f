/*
 * Registers a program as the current user's handler for a URL scheme and reports what was written.
 * Outside Windows it builds a desktop entry, writes it, then merges one line into the user's
 * mimeapps.list, so the list is not pointed at an entry that failed to be written. On Windows it
 * sets the protocol's registry keys through QSettings. Both ways return at the first failure with
 * the error filled in, and ok becomes true only at the end.
 */
#include "SchemeRegistration.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace SchemeRegistration {

#ifndef Q_OS_WIN
namespace {

// Creates the folder if needed and writes through QSaveFile, which replaces the target only on
// commit, so a failed write leaves the old file whole.
bool writeFile(const QString &path, const QByteArray &content, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

// Sets key=value in the [Default Applications] group, keeping every other line as it was.
QByteArray withDefaultHandler(const QByteArray &existing, const QByteArray &key, const QByteArray &value)
{
    static const QByteArray group = "[Default Applications]";
    QList<QByteArray> lines = existing.split('\n');
    // Text ending in a newline splits into one empty piece too many: "a\nb\n" gives a, b and an
    // empty one. Dropping it keeps the file from growing by a blank line on each run, and turns
    // empty input into an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QByteArray entry = key + '=' + value;

    qsizetype groupStart = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == group) {
            groupStart = i;
            break;
        }
    }
    if (groupStart < 0) {
        // Sets the new group off from the text before it with one blank line.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QByteArray());
        lines.append(group);
        lines.append(entry);
        return lines.join('\n') + '\n';
    }
    // Ends up just after the group's last non-blank line, so a new entry joins its group and not
    // the blank lines before the next one.
    qsizetype insertAt = groupStart + 1;
    bool replaced = false;
    for (qsizetype i = groupStart + 1; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        // The next group header ends the search; the same key in another group, such as added
        // associations, stays untouched.
        if (trimmed.startsWith('['))
            break;
        if (!trimmed.isEmpty())
            insertAt = i + 1;
        const qsizetype eq = trimmed.indexOf('=');
        if (eq > 0 && trimmed.left(eq).trimmed() == key) {
            if (replaced) {
                // The step back makes the loop visit the line that moved into this place.
                lines.removeAt(i--); // a duplicate would shadow the new value
                continue;
            }
            lines[i] = entry;
            replaced = true;
        }
    }
    if (!replaced)
        lines.insert(insertAt, entry);
    return lines.join('\n') + '\n';
}

} // namespace

QString desktopFileName(const QString &scheme)
{
    return scheme + QStringLiteral(".desktop");
}

// Applies two layers of escaping, quoting first and string escaping second, because a reader
// undoes them in the reverse order. For /opt/a$b/50% the quoting gives "/opt/a\$b/50%%" %u, and
// the last step doubles the backslash: "/opt/a\\$b/50%%" %u.
QString desktopExecLine(const QString &executable)
{
    for (const QChar c : executable) {
        // A line break in the path, for one, would end the Exec line and start another key.
        if (c.category() == QChar::Other_Control)
            return {};
    }
    // Exec quoting: inside double quotes, ", `, $ and \ take a backslash.
    QString quoted;
    for (const QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted.append(u'\\');
        quoted.append(c);
    }
    // A literal percent sign is written twice so it is not taken for a field code.
    quoted.replace(u'%', QStringLiteral("%%"));
    QString exec = u'"' + quoted + QStringLiteral("\" %u");
    // The Exec value is itself a desktop-entry string, where a backslash is escaped again.
    exec.replace(u'\\', QStringLiteral("\\\\"));
    return exec;
}

SchemeRegistrationResult registerScheme(
    const QString &scheme, const QString &executable, const QString &displayName)
{
    SchemeRegistrationResult result;
    const QString exec = desktopExecLine(executable);
    if (exec.isEmpty()) {
        result.error = QStringLiteral("the program's path cannot be written in a desktop entry");
        return result;
    }
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Both folders are checked before anything is written, so an unknown one leaves no half-made
    // registration.
    if (dataHome.isEmpty() || configHome.isEmpty()) {
        result.error = QStringLiteral("the user's data or configuration folder is unknown");
        return result;
    }
    const QString mimeType = QStringLiteral("x-scheme-handler/") + scheme;
    const QString fileName = desktopFileName(scheme);

    QString name = displayName;
    // Name is a single line in the entry; a line break in it would begin a new key.
    name.replace(u'\n', u' ').replace(u'\r', u' ');
    // The three-argument arg() fills all places in one pass, so percent signs in the name or the
    // Exec value are not taken for places to fill.
    const QByteArray entry = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Version=1.0\n"
                                            "Name=%1\n"
                                            "Exec=%2\n"
                                            "Terminal=false\n"
                                            "NoDisplay=true\n"
                                            "MimeType=%3;\n")
                                 .arg(name, exec, mimeType)
                                 .toUtf8();
    const QString entryPath = QDir(dataHome).filePath(QStringLiteral("applications/") + fileName);
    if (!writeFile(entryPath, entry, &result.error))
        return result;
    result.files.append(entryPath);

    const QString listPath = QDir(configHome).filePath(QStringLiteral("mimeapps.list"));
    QByteArray existing;
    QFile current(listPath);
    if (current.exists()) {
        // A list that exists but cannot be read stops the registration; going on with empty
        // content would wipe the user's other defaults. A missing list simply counts as empty.
        if (!current.open(QIODevice::ReadOnly)) {
            result.error = listPath + QStringLiteral(": ") + current.errorString();
            return result;
        }
        existing = current.readAll();
        current.close();
    }
    // On failure here, ok stays false while files still names the desktop entry, which remains on
    // disk.
    if (!writeFile(
            listPath, withDefaultHandler(existing, mimeType.toUtf8(), fileName.toUtf8()), &result.error))
        return result;
    result.files.append(listPath);
    result.ok = true;
    return result;
}

#else // Q_OS_WIN

SchemeRegistrationResult registerScheme(const QString &scheme, const QString &executable, const QString &)
{
    SchemeRegistrationResult result;
    const QString keyPath = QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\") + scheme;
    // In the native format, slashes in a setting's name lead to subkeys, and "Default" stands for
    // a key's unnamed value.
    QSettings key(keyPath, QSettings::NativeFormat);
    key.setValue(QStringLiteral("Default"), QStringLiteral("URL:%1 Protocol").arg(scheme));
    key.setValue(QStringLiteral("URL Protocol"), QString());
    // Both the path and the link are quoted, so a path with spaces stays one argument: "C:\My
    // Apps\x.exe" "%1". The system puts the link in place of %1.
    key.setValue(QStringLiteral("shell/open/command/Default"),
        u'"' + QDir::toNativeSeparators(executable) + QStringLiteral("\" \"%1\""));
    // QSettings may hold writes back, so the status is read only after they are flushed.
    key.sync();
    if (key.status() != QSettings::NoError) {
        result.error = QStringLiteral("the registry refused the URL protocol keys");
        return result;
    }
    result.files.append(keyPath);
    result.ok = true;
    return result;
}

#endif

} // namespace SchemeRegistration
