/*
 * Reads typed preferences through the virtual value(), and keeps them in an INI file by way of
 * QSettings. The typed getters ask value() without a fallback, so an absent key arrives as an
 * invalid QVariant and the caller's own fallback applies. Changes in SettingsPreferences end in
 * sync(), so a write that failed throws before the call returns.
 */
#include "Preferences.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

QString Preferences::string(const QString &key, const QString &fallback) const
{
    const QVariant v = value(key);
    return v.isValid() && v.canConvert<QString>() ? v.toString() : fallback;
}

bool Preferences::boolean(const QString &key, bool fallback) const
{
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    // A bool read back from the INI file is text. " True " is trimmed and lowered and counts as
    // true, while "yes", "2" or an absent key gives the fallback.
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback;
}

qint64 Preferences::integer(const QString &key, qint64 fallback) const
{
    bool ok = false;
    // Going through text treats a number set in this run and one read from the file alike. "18.5",
    // "12x", an empty text or a number beyond 64 bits leaves ok false.
    const qint64 number = value(key).toString().toLongLong(&ok);
    return ok ? number : fallback;
}

double Preferences::real(const QString &key, double fallback) const
{
    bool ok = false;
    const double number = value(key).toString().toDouble(&ok);
    return ok ? number : fallback;
}

SettingsPreferences::SettingsPreferences(const QString &filePath, QObject *parent)
    : Preferences(parent), m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{ }

// Defined here because the header just forward-declares QSettings, and unique_ptr needs the full
// type to delete it.
SettingsPreferences::~SettingsPreferences() = default;

QString SettingsPreferences::defaultFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("preferences.ini"));
}

QString SettingsPreferences::filePath() const
{
    return m_settings->fileName();
}

void SettingsPreferences::sync()
{
    // QSettings throws nothing on a failed write, so its status has to be asked after the sync.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw StorageError(StorageError::Kind::Io,
            QStringLiteral("Cannot save the preferences in %1").arg(m_settings->fileName()));
}

QVariant SettingsPreferences::value(const QString &key, const QVariant &fallback) const
{
    return m_settings->value(key, fallback);
}

void SettingsPreferences::setValue(const QString &key, const QVariant &value)
{
    if (key.isEmpty())
        throw StorageError(StorageError::Kind::InvalidUse, QStringLiteral("A preference needs a key"));
    m_settings->setValue(key, value);
    sync();
}

void SettingsPreferences::remove(const QString &key)
{
    // An empty key would remove every key of QSettings.
    if (key.isEmpty())
        return;
    m_settings->remove(key);
    sync();
}

void SettingsPreferences::clear()
{
    m_settings->clear();
    sync();
}

bool SettingsPreferences::contains(const QString &key) const
{
    return !key.isEmpty() && m_settings->contains(key);
}

QStringList SettingsPreferences::keys() const
{
    return m_settings->allKeys();
}

// The parent owns the result; without one, the caller does.
Preferences *createPreferences(QObject *parent)
{
    return new SettingsPreferences(SettingsPreferences::defaultFilePath(), parent);
}
