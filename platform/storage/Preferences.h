#pragma once

#include "storage/StorageError.h"

#include <QObject>
#include <QVariantMap>

class QSettings;

// The application's preferences: a flat set of keyed values that are not secret.
// A failed write throws a StorageError (kind Io).
class Preferences : public QObject
{
    Q_OBJECT
public:
    virtual QVariant value(const QString &key, const QVariant &fallback = {}) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual void clear() = 0;
    virtual bool contains(const QString &key) const = 0;
    virtual QStringList keys() const = 0;

    // Typed reads. The settings file keeps values as text, so these convert "true",
    // "1180" and "18.5" back; a value that does not convert gives the fallback.
    QString string(const QString &key, const QString &fallback = {}) const;
    bool boolean(const QString &key, bool fallback = false) const;
    qint64 integer(const QString &key, qint64 fallback = 0) const;
    double real(const QString &key, double fallback = 0) const;

protected:
    using QObject::QObject;
};

// Preferences in an INI file, by default "preferences.ini" in the user's configuration
// folder for the application.
class SettingsPreferences : public Preferences
{
    Q_OBJECT
public:
    explicit SettingsPreferences(const QString &filePath, QObject *parent = nullptr);
    ~SettingsPreferences() override;

    static QString defaultFilePath();
    QString filePath() const;

    QVariant value(const QString &key, const QVariant &fallback = {}) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    void clear() override;
    bool contains(const QString &key) const override;
    QStringList keys() const override;

private:
    void sync();
    std::unique_ptr<QSettings> m_settings;
};

// Test double: preferences in memory.
class MemoryPreferences : public Preferences
{
    Q_OBJECT
public:
    explicit MemoryPreferences(QObject *parent = nullptr) : Preferences(parent) { }

    QVariant value(const QString &key, const QVariant &fallback = {}) const override
    {
        return m_values.value(key, fallback);
    }
    void setValue(const QString &key, const QVariant &value) override { m_values.insert(key, value); }
    void remove(const QString &key) override { m_values.remove(key); }
    void clear() override { m_values.clear(); }
    bool contains(const QString &key) const override { return m_values.contains(key); }
    QStringList keys() const override { return m_values.keys(); }

private:
    QVariantMap m_values;
};

Preferences *createPreferences(QObject *parent = nullptr);
