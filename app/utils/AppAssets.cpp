/*
 * Turns asset names into files on disk and their bytes. read() gets its path from locate(), which
 * tries the folders of roots() in order and stops at the first that holds the file. The folder
 * list is rebuilt on each look-up, so nothing is cached here.
 */
#include "utils/AppAssets.h"

#include "system/AppError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace AppAssets {

QStringList roots()
{
    QStringList folders;
    const QString env = qEnvironmentVariable("KARVELLO_ASSETS");
    if (!env.isEmpty())
        folders << env;
    const QString bin = QCoreApplication::applicationDirPath();
    folders << bin + QStringLiteral("/data/assets")
            << bin + QStringLiteral("/../data/assets")
            // Developer tools and benchmarks run from folders beside the program's bin/.
            << bin + QStringLiteral("/../bin/data/assets") << bin + QStringLiteral("/../../bin/data/assets");
    QStringList out;
    for (const QString &folder : std::as_const(folders)) {
        // Each folder is followed by its sibling: data/assets, then data/generated. Cleaning
        // resolves the "/../" parts, so that removeDuplicates() can match two spellings of one
        // folder.
        out << QDir::cleanPath(folder) << QDir::cleanPath(folder + QStringLiteral("/../generated"));
    }
    out.removeDuplicates();
    return out;
}

QString locate(const QString &assetName)
{
    QString relative = assetName;
    // "assets/workout/a.png" becomes "workout/a.png"; a name without the prefix is used as it
    // stands.
    if (relative.startsWith(QLatin1String("assets/")))
        relative = relative.mid(7);
    // Names come from the catalogue: nothing may climb out of the asset folders.
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.contains(QLatin1String(".."))
        || relative.contains(QLatin1Char('\\')))
        return {};
    for (const QString &root : roots()) {
        const QString path = root + QLatin1Char('/') + relative;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QByteArray read(const QString &assetName)
{
    const QString path = locate(assetName);
    if (path.isEmpty())
        throw AppError(QStringLiteral("Unable to load asset: ") + assetName);
    QFile file(path);
    // A file that exists may still refuse to open, and is reported like a missing one.
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Unable to load asset: ") + assetName);
    return file.readAll();
}

} // namespace AppAssets
