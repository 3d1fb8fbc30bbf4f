/*
 * Keeps boxes of key-value entries in one SQLite file, behind the overrides of LocalStore. Reads
 * and writes get their connection from database(), which opens, checks and sets up the file on
 * first use. Failed statements become StorageErrors of kind Damaged or Io. A file found damaged on
 * opening is remembered in m_fileDamaged and refused until setAside() renames it or dropAll()
 * deletes it, after which the next call starts a new file.
 */
#include "SqliteLocalStore.h"

#include "OwnerOnlyFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

// Stored in the file as user_version. Raising it makes older files run Schema again, but IF NOT
// EXISTS leaves an existing table as it is, so a changed column needs a statement of its own.
constexpr int SchemaVersion = 1;

const char *const Schema[] = {
    // Keys keep their SQLite type (no declared type, so no conversion): whole numbers sort
    // before texts, and 1 and "1" are two keys.
    "CREATE TABLE IF NOT EXISTS boxes (name TEXT PRIMARY KEY, next_key INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS entries (box TEXT NOT NULL, key NOT NULL, value BLOB NOT NULL, "
    "PRIMARY KEY (box, key)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS set_aside (box TEXT NOT NULL, key, value BLOB, set_aside_at TEXT NOT NULL)",
};

bool isDamage(const QSqlError &error)
{
    // SQLITE_CORRUPT (11) and SQLITE_NOTADB (26), with their extended codes.
    bool ok = false;
    // The low byte holds the primary code: extended code 267 is 256 + 11, so it counts as 11. An
    // empty or non-numeric code leaves ok false and is no damage.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 11 || code == 26);
}

} // namespace

// One connection of its own, so several stores (tests) never share one.
class SqliteLocalStore::Database
{
public:
    explicit Database(const QString &path)
        : m_name(QStringLiteral("local-store-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        // Qt keeps connections in a process-wide registry by name, and adding a name twice
        // replaces the first connection; hence the UUID in m_name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // A lock held by another connection is waited for up to 2000 ms before the statement
        // fails, which then surfaces as Io.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    }
    ~Database()
    {
        {
            // The inner scope destroys this handle before removeDatabase(), which needs every
            // handle and query of the connection gone.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Looks the handle up by name each time rather than holding it in a member, which would still
    // be alive when the destructor removes the connection. The false keeps the lookup from opening
    // the database.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Binds the values to the ? marks by position, so their order must match the SQL. Either
    // returns an executed query, placed before its first row, or throws.
    QSqlQuery run(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery query(db());
        if (!query.prepare(sql))
            fail(query.lastError(), sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec())
            fail(query.lastError(), sql);
        return query;
    }

    // Runs the body between BEGIN and COMMIT and undoes everything if it throws. SQLite has no
    // nested BEGIN, so a body must not call transaction() itself.
    template<class Body> void transaction(Body body) const
    {
        QSqlDatabase connection = db();
        if (!connection.transaction())
            fail(connection.lastError(), QStringLiteral("BEGIN"));
        try {
            body();
        } catch (...) {
            connection.rollback();
            throw;
        }
        if (!connection.commit()) {
            // Read before the rollback, which may overwrite the connection's last error.
            const QSqlError error = connection.lastError();
            connection.rollback();
            fail(error, QStringLiteral("COMMIT"));
        }
    }

    [[noreturn]] static void fail(const QSqlError &error, const QString &what)
    {
        Q_UNUSED(what);
        throw StorageError(isDamage(error) ? StorageError::Kind::Damaged : StorageError::Kind::Io,
            QStringLiteral("The local store failed: ") + error.text());
    }

private:
    QString m_name;
};

SqliteLocalStore::SqliteLocalStore(const QString &folder, QObject *parent)
    : LocalStore(parent), m_folder(folder), m_path(QDir(folder).filePath(fileName()))
{ }

// Defined here because unique_ptr needs the complete Database class to delete it, and the header
// only declares that class.
SqliteLocalStore::~SqliteLocalStore() = default;

QString SqliteLocalStore::fileName()
{
    return QStringLiteral("local-store.sqlite");
}

bool SqliteLocalStore::fileVanished() const
{
    // Without an open connection a missing file is normal, as on first use, so only an open one
    // can vanish.
    return m_db && !QFileInfo::exists(m_path);
}

// The file deleted while open (by a folder wipe, say): SQLite would go on writing to the
// deleted file and every later write would be lost. The boxes close instead and the next
// opening starts a new file.
void SqliteLocalStore::checkStillThere()
{
    if (!fileVanished())
        return;
    closeAll();
    closeDatabase();
}

SqliteLocalStore::Database &SqliteLocalStore::database()
{
    // Tested before the cached connection is returned. The call that notices the loss throws; by
    // then m_db is null, so the following call opens a new file.
    if (fileVanished()) {
        checkStillThere();
        throw StorageError(StorageError::Kind::InvalidUse,
            QStringLiteral("The local store file %1 was deleted; open the box again").arg(m_path));
    }
    if (m_db)
        return *m_db;
    // Refuses at once instead of repeating the check on a file already known to be unreadable.
    if (m_fileDamaged)
        throw StorageError(StorageError::Kind::Damaged,
            QStringLiteral("The local store file %1 cannot be read; set it aside first").arg(m_path));
    // The boxes hold one person's plans and the gym's receipt settings: the folder and the
    // file are the account's alone, on a computer others use too, those made by an earlier
    // version included.
    OwnerOnlyFile::makePrivateFolder(m_folder);
    // Stays local until every check has passed. A throw on the way destroys it and closes the
    // connection, so m_db never holds a half-prepared database.
    auto db = std::make_unique<Database>(m_path);
    // SQLite reads the file only at the first statement, so content that is no database shows up
    // in quick_check below, not here.
    if (!db->db().open())
        throw StorageError(StorageError::Kind::Io,
            QStringLiteral("Cannot open the local store file %1: %2")
                .arg(m_path, db->db().lastError().text()));
    try {
        QSqlQuery check = db->run(QStringLiteral("PRAGMA quick_check"));
        // A sound file gives the single row "ok"; otherwise the first row describes a problem. No
        // row at all leaves the verdict empty and counts as damage too.
        const QString verdict = check.next() ? check.value(0).toString() : QString();
        if (verdict != QLatin1String("ok"))
            throw StorageError(StorageError::Kind::Damaged, verdict);
        QSqlQuery version = db->run(QStringLiteral("PRAGMA user_version"));
        // A new file reports 0 and gets the schema, 1 goes straight on, and 2 is refused as
        // Damaged, so that setAside() renames such a file and keeps its content.
        const int found = version.next() ? version.value(0).toInt() : 0;
        if (found > SchemaVersion)
            throw StorageError(StorageError::Kind::Damaged,
                QStringLiteral("it was written by a newer version of the application (format %1)")
                    .arg(found));
        // Belongs to the connection, not the file, so it is set at each opening, and before the
        // transaction because SQLite refuses to change it inside one.
        db->run(QStringLiteral("PRAGMA synchronous = FULL"));
        if (found < SchemaVersion) {
            // Tables and version number commit together: an interruption leaves the version at 0
            // and the next opening starts over.
            db->transaction([&] {
                for (const char *statement : Schema)
                    db->run(QString::fromLatin1(statement));
                db->run(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion));
            });
        }
    } catch (const StorageError &error) {
        // Only damage is remembered. An Io failure, such as a lock that outlasts the timeout,
        // passes through and the next call tries to open again.
        if (error.kind() != StorageError::Kind::Damaged)
            throw;
        m_fileDamaged = true;
        throw StorageError(StorageError::Kind::Damaged,
            QStringLiteral("The local store file %1 cannot be read: %2").arg(m_path, error.message()));
    }
    // SQLite makes its journal with the file's own mode.
    for (const QString &suffix :
        { QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm") })
        OwnerOnlyFile::narrow(m_path + suffix);
    m_db = std::move(db);
    return *m_db;
}

void SqliteLocalStore::closeDatabase()
{
    m_db.reset();
}

LocalStore::StoredBox SqliteLocalStore::readBox(const QString &box)
{
    Database &db = database();
    StoredBox stored;
    QSqlQuery counter = db.run(QStringLiteral("SELECT next_key FROM boxes WHERE name = ?"), { box });
    // A box without a row here keeps the default nextKey of StoredBox.
    if (counter.next())
        stored.nextKey = counter.value(0).toLongLong();
    QSqlQuery rows
        = db.run(QStringLiteral("SELECT key, value FROM entries WHERE box = ? ORDER BY key"), { box });
    while (rows.next()) {
        const BoxKey key = BoxKey::fromVariant(rows.value(0));
        // This damage concerns one box: m_fileDamaged stays false, so setAside() moves just the
        // rows of this box and the others remain usable.
        if (key.isNull())
            throw StorageError(StorageError::Kind::Damaged,
                QStringLiteral("The box \"%1\" cannot be read: a key of type %2")
                    .arg(box, QString::fromLatin1(rows.value(0).metaType().name())));
        stored.entries.append({ key, rows.value(1).toByteArray() });
    }
    // next() returns false at the end and on an error alike; without this test a read broken off
    // halfway would pass for a complete box.
    if (rows.lastError().isValid())
        Database::fail(rows.lastError(), QStringLiteral("SELECT"));
    return stored;
}

void SqliteLocalStore::writeEntry(
    const QString &box, const BoxKey &key, const QByteArray &bytes, qint64 nextKey)
{
    Database &db = database();
    // Entry and counter change together, so a crash cannot keep a new entry with an old next_key.
    // An existing key has its value replaced.
    db.transaction([&] {
        db.run(QStringLiteral("INSERT INTO entries (box, key, value) VALUES (?, ?, ?) "
                              "ON CONFLICT (box, key) DO UPDATE SET value = excluded.value"),
            { box, key.toVariant(), bytes });
        db.run(QStringLiteral("INSERT INTO boxes (name, next_key) VALUES (?, ?) "
                              "ON CONFLICT (name) DO UPDATE SET next_key = excluded.next_key"),
            { box, QVariant::fromValue(nextKey) });
    });
}

void SqliteLocalStore::removeEntry(const QString &box, const BoxKey &key)
{
    Database &db = database();
    db.transaction([&] {
        // A key that is not there deletes no row and is no error. The type counts: removing 1
        // leaves "1" in place.
        db.run(QStringLiteral("DELETE FROM entries WHERE box = ? AND key = ?"), { box, key.toVariant() });
    });
}

void SqliteLocalStore::clearBox(const QString &box)
{
    Database &db = database();
    // The row in boxes stays, so next_key survives clearing; dropBox() deletes it as well, along
    // with the rows set aside.
    db.transaction([&] { db.run(QStringLiteral("DELETE FROM entries WHERE box = ?"), { box }); });
}

void SqliteLocalStore::dropBox(const QString &box)
{
    Database &db = database();
    db.transaction([&] {
        db.run(QStringLiteral("DELETE FROM entries WHERE box = ?"), { box });
        db.run(QStringLiteral("DELETE FROM set_aside WHERE box = ?"), { box });
        db.run(QStringLiteral("DELETE FROM boxes WHERE name = ?"), { box });
    });
}

void SqliteLocalStore::setAside(const QString &box)
{
    if (m_fileDamaged) {
        setAsideFile();
        return;
    }
    try {
        Database &db = database();
        // Copy and delete share a transaction, so rows are never lost between the tables.
        // set_aside has no primary key and accepts the same key again on a later occasion.
        db.transaction([&] {
            db.run(QStringLiteral("INSERT INTO set_aside (box, key, value, set_aside_at) "
                                  "SELECT box, key, value, datetime('now') FROM entries WHERE box = ?"),
                { box });
            db.run(QStringLiteral("DELETE FROM entries WHERE box = ?"), { box });
        });
    } catch (const StorageError &error) {
        // Damage met while opening or copying means the rows cannot be moved, so the whole file
        // goes aside, and with it all other boxes.
        if (error.kind() != StorageError::Kind::Damaged)
            throw;
        setAsideFile();
    }
}

void SqliteLocalStore::setAsideFile()
{
    // The file is shared, so every box closes, and the connection goes before the rename, which
    // Windows refuses for an open file.
    closeAll();
    closeDatabase();
    const QString suffix = QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // QFile::rename() does not overwrite, hence the milliseconds in the suffix. On failure the
    // throw leaves m_fileDamaged as it was.
    if (QFile::exists(m_path) && !QFile::rename(m_path, m_path + suffix))
        throw StorageError(
            StorageError::Kind::Io, QStringLiteral("Cannot move the damaged file %1 aside").arg(m_path));
    // A journal belongs to the file it was written for.
    const QString journal = m_path + QStringLiteral("-journal");
    // Left behind, it could be replayed by SQLite into the new file of the same name. The new name
    // keeps it paired with the moved file.
    if (QFile::exists(journal))
        QFile::rename(journal, m_path + suffix + QStringLiteral("-journal"));
    m_fileDamaged = false;
}

void SqliteLocalStore::dropAll()
{
    closeDatabase();
    m_fileDamaged = false;
    QDir folder(m_folder);
    // The patterns cover the file, its journals and the copies set aside; other files in the
    // folder are left alone.
    const QStringList files = folder.entryList(
        { fileName(), fileName() + QStringLiteral("-*"), fileName() + QStringLiteral(".damaged-*") },
        QDir::Files | QDir::Hidden | QDir::System);
    QStringList failed;
    for (const QString &file : files) {
        QFile f(folder.filePath(file));
        // A failure does not stop the loop: the rest is still deleted, and one error names every
        // file that remained.
        if (!f.remove())
            failed.append(f.fileName() + QStringLiteral(": ") + f.errorString());
    }
    if (!failed.isEmpty())
        throw StorageError(StorageError::Kind::Io,
            QStringLiteral("Cannot delete the local store: ") + failed.join(QStringLiteral("; ")));
}

LocalStore *createLocalStore(const QString &folder, QObject *parent)
{
    return new SqliteLocalStore(folder, parent);
}
