/*
 * Registers the bundled font files with Qt and remembers the family names they gave. resourcePaths
 * lists the files in name order, registerFaces loads them one by one, and registerAll keeps that
 * result for later calls.
 */
#include "services/fonts/ScriptFonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QResource>
#include <QtDebug>

namespace scriptfonts {

namespace {

const char *const kFolder = ":/assets/fonts/scripts";

QStringList registerFaces()
{
    QStringList families;
    for (const QString &path : resourcePaths()) {
        const QResource resource(path);
        // An uncompressed resource is handed over in place: the font database and FreeType
        // read the program's own pages, and only those a text needs.
        const QByteArray data = resource.compressionAlgorithm() == QResource::NoCompression && resource.data()
            ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size())
            : resource.uncompressedData();
        // Empty data takes the same -1 that Qt returns for a font it cannot load, so both cases
        // end in the warning below and the loop goes on.
        const int id = data.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(data);
        const QStringList added = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (added.isEmpty()) {
            qWarning("Script fonts: %s could not be registered", qPrintable(path));
            continue;
        }
        // One family per file, even if a file offers several.
        families.append(added.first());
    }
    return families;
}

} // namespace

QStringList resourcePaths()
{
    QStringList paths;
    const QDir folder(QString::fromLatin1(kFolder));
    for (const QString &name : folder.entryList({ QStringLiteral("*.ttf") }, QDir::Files, QDir::Name))
        paths.append(folder.filePath(name));
    return paths;
}

QStringList registerAll()
{
    // The static initialiser runs on the first call only, so faces are not registered twice.
    static const QStringList families = registerFaces();
    return families;
}

} // namespace scriptfonts
