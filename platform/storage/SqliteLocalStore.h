#pragma once

#include "storage/LocalStore.h"

// The local store in one SQLite file ("local-store.sqlite") in the given folder, opened
// when the first box is. Each write runs in its own transaction with a full sync, so a
// crash or a power cut leaves either the old value or the new one. The folder and the file
// are narrowed to their owner (0700, 0600) whenever the store opens.
class SqliteLocalStore : public LocalStore
{
    Q_OBJECT
public:
    explicit SqliteLocalStore(const QString &folder, QObject *parent = nullptr);
    ~SqliteLocalStore() override;

    QString filePath() const { return m_path; }
    static QString fileName();

protected:
    StoredBox readBox(const QString &box) override;
    void writeEntry(const QString &box, const BoxKey &key, const QByteArray &bytes, qint64 nextKey) override;
    void removeEntry(const QString &box, const BoxKey &key) override;
    void clearBox(const QString &box) override;
    void dropBox(const QString &box) override;
    void setAside(const QString &box) override;
    void dropAll() override;
    void checkStillThere() override;

private:
    class Database;
    Database &database();
    void closeDatabase();
    void setAsideFile();
    bool fileVanished() const;

    QString m_folder;
    QString m_path;
    std::unique_ptr<Database> m_db;
    bool m_fileDamaged = false;
};

// The store of the application, in its documents folder (see AppDirectories).
LocalStore *createLocalStore(const QString &folder, QObject *parent = nullptr);
