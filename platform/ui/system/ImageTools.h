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
// writes it as JPEG at the given quality into the temporary folder. Completes with the
// new file's path, or empty when the user cancelled. Throws AppError when the picture
// cannot be read or written.
QCoro::Task<QString> pickImage(FileSelector &selector, const QString &title, int maxDimension, int quality);

// A new file name in the temporary folder: prefix + milliseconds since 1970 + suffix,
// made unique when that name is taken.
QString temporaryFilePath(const QString &prefix, const QString &suffix);

} // namespace ImageTools
