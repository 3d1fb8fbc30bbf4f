/*
 * Reads, replaces and deletes files meant for their owner alone, and narrows the permissions of
 * files and folders that are open to others. On Unix it works with system calls and mode bits,
 * elsewhere with Qt's file classes. Failures end in fail(), which throws a StorageError of kind
 * Io. A missing file is no failure: reading gives nullopt, and deleting or narrowing does nothing.
 */
#include "OwnerOnlyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace {

// Callers rely on this not returning: the lines after a call assume that the step succeeded.
[[noreturn]] void fail(const QString &what, const QString &path, const QString &reason)
{
    throw StorageError(StorageError::Kind::Io, QStringLiteral("Cannot %1 %2: %3").arg(what, path, reason));
}

#ifdef Q_OS_UNIX
// Call it before anything else can change errno.
QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
#endif

} // namespace

std::optional<QByteArray> OwnerOnlyFile::read(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the last part of the path is a link. The later checks
    // use the descriptor, so they concern the very file being read even if the path changes
    // meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(QStringLiteral("read"), path, lastError());
    }
    // Once open() succeeds the QFile owns the descriptor and closes it, also when fail() throws
    // below; until then it must be closed by hand.
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail(QStringLiteral("read"), path, file.errorString());
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        fail(QStringLiteral("read"), path, lastError());
    if (!S_ISREG(info.st_mode))
        fail(QStringLiteral("read"), path, QStringLiteral("not a plain file"));
    if (info.st_uid != ::geteuid())
        fail(QStringLiteral("read"), path, QStringLiteral("it belongs to another user"));
    // Mode 0644 leaves 044 under the mask and is cut to 0600; the content is still returned.
    if ((info.st_mode & 077) != 0) {
        qWarning("⚠️ A secret file was readable by others; it is narrowed to its owner");
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
            fail(QStringLiteral("protect"), path, lastError());
    }
    return file.readAll();
#else
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("read"), path, file.errorString());
    return file.readAll();
#endif
}

// On Unix the content goes to a temporary file beside the target, which is then renamed over it,
// so a reader finds the old content or the new, never a part. The same folder keeps both on one
// file system, as rename() needs.
void OwnerOnlyFile::write(const QString &path, const QByteArray &content)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("create"), folder, QStringLiteral("the folder cannot be made"));
#ifdef Q_OS_UNIX
    // mkstemp creates the file with mode 0600 whatever the umask.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    // mkstemp() replaces the X's in the buffer, so the later calls name the file really created.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        fail(QStringLiteral("write"), path, lastError());
    // The reason is built before this runs, so close() and unlink() cannot disturb its errno.
    const auto abandon = [&](const QString &reason) {
        ::close(fd);
        ::unlink(temporary.constData());
        fail(QStringLiteral("write"), path, reason);
    };
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        abandon(lastError());
    qsizetype written = 0;
    // One call may take only part of the data: if 60 of 100 bytes are accepted, the next round
    // offers the remaining 40. A call interrupted by a signal is repeated.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            abandon(lastError());
        }
        written += n;
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd) != 0)
        abandon(lastError());
    // abandon() is not used here, since it would close the descriptor a second time.
    if (::close(fd) != 0) {
        ::unlink(temporary.constData());
        fail(QStringLiteral("write"), path, lastError());
    }
    // rename replaces a link at the path itself, never the file it points to.
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        // Taken before unlink(), which may overwrite errno.
        const QString reason = lastError();
        ::unlink(temporary.constData());
        fail(QStringLiteral("write"), path, reason);
    }
#else
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("write"), path, file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QSaveFile remembers a write error and makes commit() fail, so the result is tested only
    // there.
    file.write(content);
    if (!file.commit())
        fail(QStringLiteral("write"), path, file.errorString());
#endif
}

void OwnerOnlyFile::remove(const QString &path)
{
    QFile file(path);
    // exists() is false for a link with a missing target; the second test lets such a link be
    // deleted too.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return;
    if (!file.remove())
        fail(QStringLiteral("delete"), path, file.errorString());
}

void OwnerOnlyFile::makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        fail(QStringLiteral("create"), path, QStringLiteral("the folder cannot be made"));
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::stat(native.constData(), &info) != 0)
        fail(QStringLiteral("protect"), path, lastError());
    // mkpath() accepts an existing folder with any mode, and a new one follows the umask, so the
    // mode is checked afterwards. Only the last folder is narrowed, not its parents.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), S_IRWXU) != 0)
        fail(QStringLiteral("protect"), path, lastError());
#else
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#endif
}

void OwnerOnlyFile::narrow(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::lstat(native.constData(), &info) != 0) {
        if (errno == ENOENT)
            return;
        fail(QStringLiteral("protect"), path, lastError());
    }
    if (!S_ISREG(info.st_mode))
        return; // a link is not followed
    // A stricter mode is kept: 0400 leaves 0 under the mask and is not widened to 0600.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), S_IRUSR | S_IWUSR) != 0)
        fail(QStringLiteral("protect"), path, lastError());
#else
    if (QFileInfo::exists(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}
