#pragma once

#include <QByteArray>
#include <QString>

// The application's asset files (assets/ of the source tree, data/assets beside the
// program): found in the folder KARVELLO_ASSETS names, else data/assets beside the program
// or one level up.
namespace appassets {

// The path of the first asset file of that relative name that exists; empty when none.
QString path(const QString &relative);
// The bytes of an asset file; throws AppError when it is missing or cannot be read.
QByteArray read(const QString &relative);

} // namespace appassets
