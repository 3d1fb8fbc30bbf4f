#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

class FileSelector;

namespace ImageTools {

// JPEG bytes of the image at the given quality (0..100). Transparent parts are laid on
// white, since JPEG has no transparency. Empty for a null image.
QByteArray encodeJpeg(const QImage &image, int quality);

// Reads an image file, turned as its EXIF orientation says. Null when it cannot be read.
QImage readImage(const QString &path);

// Lets the user pick a picture, scales it down to fit maxDimension × maxDimension and
// writes it as JPEG at the given quality into the picture folder. Completes with the
// new file's path, or empty when the user cancelled. Throws AppError when the picture
// cannot be read or written.
QCoro::Task<QString> pickImage(FileSelector &selector, const QString &title, int maxDimension, int quality);

// The folder pictures are written to until they are uploaded (picked, taken, cropped): a
// member's face is for this user alone, so the application names a folder of its own here
// (emptied at logout with its temporary folder). Until one is named, a folder of this user's
// inside the system's temporary folder.
void setPictureFolder(const QString &folder);
QString pictureFolder();

// A new file name in the picture folder (made, readable by this user alone, when missing):
// prefix + milliseconds since 1970 + suffix, made unique when that name is taken.
QString temporaryFilePath(const QString &prefix, const QString &suffix);

} // namespace ImageTools
