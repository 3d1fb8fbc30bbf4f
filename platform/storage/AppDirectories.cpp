/*
 * Works out where the application's folders lie, creates them on demand and empties them. The
 * subclasses answer path(), and the base class builds ensure() and wipe() on it, so neither holds
 * a location of its own. A wipe first passes the path through isOwnFolder(), which compares
 * resolved paths with the system's shared folders, and only then looks at the disk. ensure()
 * reports trouble by throwing, while wipe() returns a list of failures and goes on with the
 * remaining entries.
 */
#include "AppDirectories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The fallback matters to path(): with an empty name, joining it to the Documents folder would
// give the Documents folder itself instead of a folder inside it.
QString applicationName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Karvello") : name;
}

// Resolves links and ".." so that two spellings of one folder compare equal. canonicalFilePath()
// is empty for a path that does not exist, and the absolute path then stands in, with its links
// unresolved.
QString normalised(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

// a is b, or a lies above b.
bool coversOrIs(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // The closing slash makes the match stop at a folder boundary: "/home/ann" is above
    // "/home/ann/x" but not above "/home/anna". The root already ends in a slash and must not get
    // a second one, or it would match nothing.
    const QString prefix = a.endsWith(QLatin1Char('/')) ? a : a + QLatin1Char('/');
    return b.startsWith(prefix);
}

} // namespace

// ---- AppDirectories -------------------------------------------------------------------

bool AppDirectories::isOwnFolder(const QString &path)
{
    if (path.trimmed().isEmpty())
        return false;
    const QString folder = normalised(path);
    QStringList shared { QDir::rootPath(), QDir::homePath(), QDir::tempPath() };
    for (const auto location : { QStandardPaths::HomeLocation, QStandardPaths::DesktopLocation,
             QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation,
             QStandardPaths::MusicLocation, QStandardPaths::MoviesLocation, QStandardPaths::PicturesLocation,
             QStandardPaths::TempLocation, QStandardPaths::GenericDataLocation,
             QStandardPaths::GenericConfigLocation, QStandardPaths::GenericCacheLocation,
             QStandardPaths::PublicShareLocation, QStandardPaths::TemplatesLocation }) {
        shared.append(QStandardPaths::writableLocation(location));
    }
    // The candidate is the first argument, so it is refused when it equals or contains a shared
    // folder, not when it lies inside one. "/home" is refused because it covers the home folder
    // "/home/ann", while "/home/ann/Documents/Notes" passes. Locations the system does not define
    // come back empty and are skipped.
    for (const QString &other : std::as_const(shared)) {
        if (!other.isEmpty() && coversOrIs(folder, normalised(other)))
            return false;
    }
    return true;
}

// mkpath() also succeeds for a folder that already exists, so this can be called before each use.
QString AppDirectories::ensure(Folder folder) const
{
    const QString dir = path(folder);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        throw StorageError(StorageError::Kind::Io, QStringLiteral("Cannot create the folder %1").arg(dir));
    return dir;
}

// An empty list means nothing failed, which includes an undefined or missing folder. The ownership
// check comes before the existence check, so a shared folder is refused in any state.
QList<AppDirectories::Failure> AppDirectories::wipe(Folder which) const
{
    const QString folder = path(which);
    if (folder.isEmpty())
        return {};
    if (!isOwnFolder(folder))
        return { { folder,
            QStringLiteral("it is not a folder of the application's own; nothing was deleted") } };
    const QFileInfo info(folder);
    // exists() follows links and is false for a link whose target is gone; the second test sends
    // such a link on to the refusal below instead of treating it as a missing folder.
    if (!info.exists() && !info.isSymLink())
        return {};
    if (info.isSymLink() || !info.isDir())
        return { { folder, QStringLiteral("it is not a folder; nothing was deleted") } };
    // An unreadable folder would list as empty and look like a successful wipe, so it is reported
    // here.
    if (!info.isReadable() || !info.isExecutable())
        return { { folder, QStringLiteral("the folder cannot be listed") } };

    QList<Failure> failures;
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        // This test has to come first: isDir() and isFile() look through a link at its target, so
        // a link to a folder would otherwise reach the recursive delete.
        if (entry.isSymLink())
            continue; // the link stays, and so does what it points to
        if (entry.isDir()) {
            // removeRecursively deletes links inside as links, never what they point to.
            if (!QDir(entry.filePath()).removeRecursively())
                failures.append(
                    { entry.filePath(), QStringLiteral("not everything inside could be deleted") });
        } else if (entry.isFile()) {
            QFile file(entry.filePath());
            if (!file.remove())
                failures.append({ entry.filePath(), file.errorString() });
        }
    }
    return failures;
}

// ---- StandardAppDirectories -----------------------------------------------------------

StandardAppDirectories::StandardAppDirectories(QObject *parent) : AppDirectories(parent)
{ }

QString StandardAppDirectories::path(Folder folder) const
{
    switch (folder) {
    case Folder::Documents: {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // In this fallback the documents lie inside the Support folder, so wiping Support removes
        // them as well.
        if (documents.isEmpty())
            return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                .filePath(QStringLiteral("documents"));
        return QDir(documents).filePath(applicationName());
    }
    case Folder::Temporary:
        return temporaryFolder();
    case Folder::Support:
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    }
    return {};
}

// On Unix, asking for this path also tries to create the folder, so path(Folder::Temporary)
// touches the disk.
QString StandardAppDirectories::temporaryFolder() const
{
#ifdef Q_OS_UNIX
    // The temporary folder is shared by every user of the machine: ours is made for this
    // user alone, and one that someone else made (or a link planted there) is not used.
    const QString folder = QDir(QDir::tempPath())
                               .filePath(applicationName() + QLatin1Char('-') + QString::number(::geteuid()));
    const QByteArray native = QFile::encodeName(folder);
    // An existing folder is only a candidate until the checks below accept it. lstat() describes a
    // link itself, not its target, so a link fails the directory test.
    if (::mkdir(native.constData(), S_IRWXU) == 0 || errno == EEXIST) {
        struct stat info
        {
        };
        if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) {
            // The mask keeps the group and other bits: 0755 leaves 055 and leads to the chmod,
            // 0700 leaves 0 and does not.
            if ((info.st_mode & 077) != 0)
                ::chmod(native.constData(), S_IRWXU);
            return folder;
        }
    }
    qWarning(
        "⚠️ The shared temporary folder is not usable; the application's cache folder is used instead");
    // This folder is only named here; ensure() creates it.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("tmp"));
#else
    return QDir(QDir::tempPath()).filePath(applicationName());
#endif
}

// ---- FixedAppDirectories --------------------------------------------------------------

FixedAppDirectories::FixedAppDirectories(const QString &root, QObject *parent)
    : AppDirectories(parent), m_root(root)
{ }

// A root inside the temporary folder still works with wipe(), since each of these folders lies
// below the shared one and not above it.
QString FixedAppDirectories::path(Folder folder) const
{
    switch (folder) {
    case Folder::Documents:
        return QDir(m_root).filePath(QStringLiteral("documents"));
    case Folder::Temporary:
        return QDir(m_root).filePath(QStringLiteral("temporary"));
    case Folder::Support:
        return QDir(m_root).filePath(QStringLiteral("support"));
    }
    return {};
}

// The parent, when given, owns the result; without one the caller must delete it.
AppDirectories *createAppDirectories(QObject *parent)
{
    return new StandardAppDirectories(parent);
}
