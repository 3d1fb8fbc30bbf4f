#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The application's asset files, named as the screens name them ("assets/workout/...").
// They are looked for in the folder KARVELLO_ASSETS names, else in data/assets beside the
// program (or one level up, or in the build's bin/ for tools run from the build tree);
// pictures made at build time live in data/generated beside each such folder.
namespace AppAssets {

// The folders that may hold "assets/..." files, first match wins.
QStringList roots();
// The file on disk for an asset name starting with "assets/"; empty when none exists.
QString locate(const QString &assetName);
// The asset's bytes; throws AppError when it is missing or cannot be read.
QByteArray read(const QString &assetName);

} // namespace AppAssets
