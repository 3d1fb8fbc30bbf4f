#include "utils/AppAssets.h"

#include "system/AppError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace appassets {

QString path(const QString &relative)
{
    QStringList folders;
    const QString env = qEnvironmentVariable("KARVELLO_ASSETS");
    if (!env.isEmpty())
        folders << env;
    folders << QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets")
            << QCoreApplication::applicationDirPath() + QStringLiteral("/../data/assets");
    for (const QString &folder : folders) {
        const QString candidate = folder + QLatin1Char('/') + relative;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QByteArray read(const QString &relative)
{
    const QString file = path(relative);
    if (file.isEmpty())
        throw AppError(QStringLiteral("asset not found: ") + relative);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("cannot read ") + relative + QStringLiteral(": ") + in.errorString());
    return in.readAll();
}

} // namespace appassets
