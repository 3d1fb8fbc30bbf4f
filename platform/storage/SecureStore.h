#pragma once

#include "storage/StorageError.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>

#include <chrono>
#include <optional>

// Secrets of the signed-in user (the auth session, the PKCE code verifier): read, write,
// delete, delete all. Failures throw a StorageError from the awaited task.
class SecureStore : public QObject
{
    Q_OBJECT
public:
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    virtual QCoro::Task<> removeAll() = 0;

protected:
    using QObject::QObject;
};

// Secrets in one file that only its owner can read (mode 0600 from the moment it exists):
// the store where no keyring runs. Writes replace the file atomically.
class FileSecureStore : public SecureStore
{
    Q_OBJECT
public:
    explicit FileSecureStore(const QString &filePath, QObject *parent = nullptr);
    QString filePath() const { return m_path; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> removeAll() override;

    // The synchronous forms the tasks run.
    std::optional<QString> readNow(const QString &key) const;
    void writeNow(const QString &key, const QString &value);
    void removeNow(const QString &key);
    void removeAllNow();

private:
    QMap<QString, QString> load(bool forWriting) const;
    void save(const QMap<QString, QString> &entries);

    QString m_path;
};

struct SecureStoreOptions
{
    enum class Backend { Automatic, Keyring, File };

    // Automatic asks the session's keyring service and takes the file where none answers.
    // The environment variable KARVELLO_SECURE_STORE ("keyring" or "file") overrides it.
    Backend backend = Backend::Automatic;
    QString service; // keyring service name; the application's name when empty
    QString folder; // for the file and the key list; the configuration folder when empty
    std::chrono::milliseconds probeTimeout { 1500 };
};

// The system keyring through qtkeychain where a keyring service answers, else the owner-only
// file. The choice is made once, at the first call; a keyring that turns out to have no
// back end moves the store to the file for the rest of the process.
class SystemSecureStore : public SecureStore
{
    Q_OBJECT
public:
    explicit SystemSecureStore(SecureStoreOptions options = {}, QObject *parent = nullptr);
    ~SystemSecureStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> removeAll() override;

    // "keyring" or "file" once chosen, empty before the first call.
    QString backendName() const;
    QString fallbackFilePath() const { return m_file->filePath(); }

Q_SIGNALS:
    void backendChosen();

private:
    class Keyring;
    QCoro::Task<bool> useKeyring();
    void useFile(const QString &why);

    SecureStoreOptions m_options;
    FileSecureStore *m_file;
    std::unique_ptr<Keyring> m_keyring;
    enum class State { Undecided, Probing, Keyring, File } m_state = State::Undecided;
};

// Test double: secrets in memory; a test can make every call fail.
class MemorySecureStore : public SecureStore
{
    Q_OBJECT
public:
    explicit MemorySecureStore(QObject *parent = nullptr) : SecureStore(parent) { }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> removeAll() override;

    QMap<QString, QString> entries() const { return m_entries; }
    void setFailure(const QString &message) { m_failure = message; }

private:
    void failIfAsked() const;
    QMap<QString, QString> m_entries;
    QString m_failure;
};

SecureStore *createSecureStore(QObject *parent = nullptr, SecureStoreOptions options = {});
