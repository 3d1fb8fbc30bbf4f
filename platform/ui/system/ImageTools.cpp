/*
 * Reads, flattens, scales and stores pictures. pickImage() runs the whole path: choose, read,
 * shrink, encode in memory, then write under a name from temporaryFilePath(). The folder is looked
 * up for each new name, so one set with setPictureFolder() counts from the next file on.
 */
#include "ImageTools.h"

#include "system/AppError.h"
#include "system/FileSelector.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

namespace ImageTools {

// A failed write also gives empty bytes, which pickImage() reports as a picture that could not be
// saved.
QByteArray encodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        // Both images need the same pixel ratio, or the drawing would be scaled.
        opaque.setDevicePixelRatio(image.devicePixelRatio());
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(qBound(0, quality, 100));
    if (!writer.write(opaque))
        return {};
    return bytes;
}

QImage readImage(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

namespace {

QString &namedPictureFolder()
{
    static QString folder;
    return folder;
}

} // namespace

void setPictureFolder(const QString &folder)
{
    namedPictureFolder() = folder;
}

QString pictureFolder()
{
    const QString named = namedPictureFolder();
    if (!named.isEmpty())
        return named;
    QString user = qEnvironmentVariable("USER");
    // Drops separators and dots, so the name stays a single folder name: a.b/c becomes abc.
    user.removeIf([](QChar c) { return !c.isLetterOrNumber() && c != u'_' && c != u'-'; });
    return QDir(QDir::tempPath()).filePath(QStringLiteral("karvello-pictures-") + user);
}

QString temporaryFilePath(const QString &prefix, const QString &suffix)
{
    const QString where = pictureFolder();
    // Made for this user alone; a folder of that name that is not ours (a link, another
    // account's) is not written into.
    const QFileInfo info(where);
    // Links are tested separately because isDir() follows them.
    if (info.isSymLink() || (info.exists() && (!info.isDir() || !info.isWritable())))
        throw AppError(QStringLiteral("The picture folder cannot be used: ") + where);
    // mkpath() also succeeds for an existing folder, so the permissions are set again on each
    // call.
    if (!QDir().mkpath(where)
        || !QFile::setPermissions(
            where, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw AppError(QStringLiteral("The picture folder cannot be made: ") + where);
    const QDir folder(where);
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    QString path = folder.filePath(prefix + stamp + suffix);
    // Nothing is created here, so a name counts as taken only once the caller has written the
    // file. If p_5.jpg exists, p_5_1.jpg is tried next.
    for (int n = 1; QFile::exists(path); ++n)
        path = folder.filePath(prefix + stamp + u'_' + QString::number(n) + suffix);
    return path;
}

QCoro::Task<QString> pickImage(FileSelector &selector, const QString &title, int maxDimension, int quality)
{
    const QString picked = co_await selector.openImage(title);
    if (picked.isEmpty())
        co_return QString();
    QImage image = readImage(picked);
    if (image.isNull())
        throw AppError(QStringLiteral("The picture could not be read."));
    // Zero or less switches scaling off, and smaller pictures are not enlarged. With a limit of
    // 2000, 4000 x 3000 becomes 2000 x 1500.
    if (maxDimension > 0 && (image.width() > maxDimension || image.height() > maxDimension))
        image = image.scaled(maxDimension, maxDimension, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QByteArray bytes = encodeJpeg(image, quality);
    const QString path = temporaryFilePath(QStringLiteral("picked_"), QStringLiteral(".jpg"));
    // QSaveFile puts the file in place only at commit(), so a failed write leaves no partial
    // picture.
    QSaveFile file(path);
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
        || !file.commit())
        throw AppError(QStringLiteral("The picture could not be saved: ") + file.errorString());
    co_return path;
}

} // namespace ImageTools
