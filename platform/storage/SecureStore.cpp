/*
 * Keeps secrets under text keys, either in the system keyring through qtkeychain or in an
 * owner-only JSON file. SystemSecureStore settles on one of them at its first use: useKeyring()
 * decides once, calls arriving meanwhile wait for backendChosen, and the answer stays in m_state.
 * If the keyring later proves unavailable, KeyringUnavailable makes the store switch to the file
 * and finish the same request there; it does not switch back. Other keyring errors go to the
 * caller. MemorySecureStore holds its entries in memory and can be told to fail.
 */
#include "SecureStore.h"

#include "storage/OwnerOnlyFile.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>
#include <qt6keychain/keychain.h>

namespace {

// The keyring answered that it has no back end at all: the store moves to the file.
class KeyringUnavailable : public StorageError
{
public:
    explicit KeyringUnavailable(const QString &message) : StorageError(Kind::Io, message) { }
};

QString applicationName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Karvello") : name;
}

// Whether a keyring service runs in this session. Asked over the session bus with a
// time-out, so a missing or stuck service costs at most that long and never hangs.
QCoro::Task<bool> keyringAnswers(std::chrono::milliseconds timeout)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Q_UNUSED(timeout);
    // On these systems the credential store is part of the system, so there is no service to look
    // for.
    co_return true;
#else
    // Without a session bus address nothing can answer; asking anyway may start a bus.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
        co_return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    const QStringList services { QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("org.kde.kwalletd6"), QStringLiteral("org.kde.kwalletd5") };
    // The first question lists the names now on the bus, the second those the bus can start on
    // demand. A keyring that is installed but not started yet is thus found too.
    for (const QString &method : { QStringLiteral("ListNames"), QStringLiteral("ListActivatableNames") }) {
        const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
        // The call is asynchronous, so the event loop keeps running while the answer is awaited.
        // The watcher lives in the coroutine's frame and survives the suspension.
        QDBusPendingCallWatcher watcher(bus.asyncCall(call, int(timeout.count())));
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
        const QDBusPendingReply<QStringList> reply = watcher;
        // An error or a time-out settles nothing yet, as the other question may still be answered.
        // If both fail, the result is false.
        if (reply.isError())
            continue;
        for (const QString &name : reply.value()) {
            if (services.contains(name))
                co_return true;
        }
    }
    co_return false;
#endif
}

} // namespace

// ---- FileSecureStore ------------------------------------------------------------------

FileSecureStore::FileSecureStore(const QString &filePath, QObject *parent)
    : SecureStore(parent), m_path(filePath)
{ }

// Reads the whole file into a map; an absent file is an empty store. forWriting decides about
// content that is not a JSON object: a plain read throws, a change goes on from an empty map.
QMap<QString, QString> FileSecureStore::load(bool forWriting) const
{
    const std::optional<QByteArray> bytes = OwnerOnlyFile::read(m_path);
    QMap<QString, QString> entries;
    if (!bytes)
        return entries;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Unreadable secrets are of no use to anyone: a write starts the file afresh.
        if (forWriting) {
            qWarning("⚠️ The secure store file could not be read and is started again");
            return entries;
        }
        throw StorageError(StorageError::Kind::Damaged,
            QStringLiteral("The secure store file %1 cannot be read").arg(m_path));
    }
    const QJsonObject object = document.object();
    // A value that is not a JSON string comes out as an empty text.
    for (auto it = object.begin(); it != object.end(); ++it)
        entries.insert(it.key(), it.value().toString());
    return entries;
}

// Replaces the whole file with these entries, so the caller has to pass all of them, not just the
// changed one. An empty map removes the file instead of leaving an empty object.
void FileSecureStore::save(const QMap<QString, QString> &entries)
{
    if (entries.isEmpty()) {
        OwnerOnlyFile::remove(m_path);
        return;
    }
    QJsonObject object;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        object.insert(it.key(), it.value());
    OwnerOnlyFile::write(m_path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// An absent key gives nullopt, which keeps it apart from a secret stored as an empty text.
std::optional<QString> FileSecureStore::readNow(const QString &key) const
{
    const QMap<QString, QString> entries = load(false);
    const auto it = entries.constFind(key);
    if (it == entries.constEnd())
        return std::nullopt;
    return *it;
}

void FileSecureStore::writeNow(const QString &key, const QString &value)
{
    if (key.isEmpty())
        throw StorageError(StorageError::Kind::InvalidUse, QStringLiteral("A secret needs a key"));
    // Loading, changing and saving run without a co_await in between, so another coroutine on this
    // thread cannot slip in and have its entry overwritten.
    QMap<QString, QString> entries = load(true);
    entries.insert(key, value);
    save(entries);
}

void FileSecureStore::removeNow(const QString &key)
{
    QMap<QString, QString> entries = load(true);
    // An absent key needs no save, so the file is not rewritten for nothing.
    if (entries.remove(key) == 0)
        return;
    save(entries);
}

// Deletes the file without loading it, so this works on unreadable content too.
void FileSecureStore::removeAllNow()
{
    OwnerOnlyFile::remove(m_path);
}

// The coroutine forms wrap the immediate ones and do not suspend. An exception is kept in the task
// and comes out where the caller awaits it. SystemSecureStore calls the immediate forms directly.
QCoro::Task<std::optional<QString>> FileSecureStore::read(QString key)
{
    co_return readNow(key);
}

QCoro::Task<> FileSecureStore::write(QString key, QString value)
{
    writeNow(key, value);
    co_return;
}

QCoro::Task<> FileSecureStore::remove(QString key)
{
    removeNow(key);
    co_return;
}

QCoro::Task<> FileSecureStore::removeAll()
{
    removeAllNow();
    co_return;
}

// ---- the keyring ------------------------------------------------------------------------

// qtkeychain cannot list what it holds, so the names of the keys written (not their
// values) are kept in a small owner-only file next to the fallback file; "delete all"
// walks that list.
class SystemSecureStore::Keyring
{
public:
    Keyring(QString service, QString indexPath)
        : m_service(std::move(service)), m_indexPath(std::move(indexPath))
    { }

    QCoro::Task<std::optional<QString>> read(QString key)
    {
        QKeychain::ReadPasswordJob job(m_service);
        job.setKey(key);
        // An absent entry is an answer, not a failure, and becomes nullopt.
        if (!co_await run(job, true))
            co_return std::nullopt;
        co_return job.textData();
    }

    QCoro::Task<> write(QString key, QString value)
    {
        QKeychain::WritePasswordJob job(m_service);
        job.setKey(key);
        job.setTextData(value);
        co_await run(job, false);
        // The name is listed after the keyring has taken the secret, so a refused write adds none.
        // The index is read after the co_await because another call may have changed it in the
        // meantime. A key already listed leaves the file alone.
        QStringList keys = index();
        if (!keys.contains(key)) {
            keys.append(key);
            saveIndex(keys);
        }
    }

    QCoro::Task<> remove(QString key)
    {
        QKeychain::DeletePasswordJob job(m_service);
        job.setKey(key);
        // An entry already gone from the keyring is fine, and its name still leaves the index.
        co_await run(job, true);
        QStringList keys = index();
        if (keys.removeAll(key) > 0)
            saveIndex(keys);
    }

    // Goes on past a key that cannot be deleted and throws at the end. With a, b and c listed and
    // b refused, a and c are gone, the index keeps b so that a later call tries it again, and b's
    // error is thrown. With several refusals the last error is the one thrown.
    QCoro::Task<> removeAll()
    {
        const QStringList keys = index();
        QStringList left;
        std::optional<StorageError> failure;
        for (const QString &key : keys) {
            QKeychain::DeletePasswordJob job(m_service);
            job.setKey(key);
            try {
                co_await run(job, true);
            } catch (const KeyringUnavailable &) {
                // This handler has to stand before the one for its base class StorageError.
                // Rethrowing leaves the index as it was and lets SystemSecureStore switch to the
                // file.
                throw;
            } catch (const StorageError &error) {
                left.append(key);
                failure = error;
            }
        }
        saveIndex(left);
        if (failure)
            throw *failure;
    }

private:
    // Runs one job; false when the entry was not there (and that was allowed). Until the
    // keyring has answered once, any failure means it does not answer in this session
    // (qtkeychain reports an unreachable service as "other error").
    QCoro::Task<bool> run(QKeychain::Job &job, bool absentIsFine)
    {
        // The jobs live in the callers' coroutine frames, so qtkeychain must not delete them
        // itself when they finish.
        job.setAutoDelete(false);
        // Without a back end the job has to fail, not store the secret unencrypted in a place of
        // qtkeychain's choosing. That failure is what moves the store to its own file.
        job.setInsecureFallback(false);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        switch (job.error()) {
        case QKeychain::NoError:
            m_answered = true;
            co_return true;
        case QKeychain::EntryNotFound:
            // "Not found" also proves that a keyring is there, so a later "other error" counts as
            // a failed request and no longer as a missing keyring.
            m_answered = true;
            if (absentIsFine)
                co_return false;
            break;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            throw KeyringUnavailable(QStringLiteral("no keyring: ") + job.errorString());
        case QKeychain::OtherError:
            if (!m_answered)
                throw KeyringUnavailable(QStringLiteral("the keyring does not answer: ") + job.errorString());
            break;
        // Other errors, such as a user denying access, end as an Io error below. They do not make
        // the store switch to the file.
        default:
            break;
        }
        throw StorageError(StorageError::Kind::Io,
            QStringLiteral("The keyring refused (%1): %2").arg(int(job.error())).arg(job.errorString()));
    }

    // An absent file, or one that does not hold a JSON array, gives an empty list.
    QStringList index() const
    {
        const std::optional<QByteArray> bytes = OwnerOnlyFile::read(m_indexPath);
        QStringList keys;
        if (bytes) {
            for (const QJsonValue &value : QJsonDocument::fromJson(*bytes).array())
                keys.append(value.toString());
        }
        return keys;
    }

    void saveIndex(const QStringList &keys) const
    {
        if (keys.isEmpty()) {
            OwnerOnlyFile::remove(m_indexPath);
            return;
        }
        OwnerOnlyFile::write(
            m_indexPath, QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact));
    }

    QString m_service;
    QString m_indexPath;
    // Once true it stays so for the life of this object; run() needs it to tell a missing keyring
    // from a refused request.
    bool m_answered = false;
};

// ---- SystemSecureStore ----------------------------------------------------------------

SystemSecureStore::SystemSecureStore(SecureStoreOptions options, QObject *parent)
    : SecureStore(parent), m_options(std::move(options))
{
    // The keyring files its entries under this service name: under another name, earlier secrets
    // are not found.
    if (m_options.service.isEmpty())
        m_options.service = applicationName();
    if (m_options.folder.isEmpty())
        m_options.folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // The environment variable counts only if the options leave the choice open. It is trimmed and
    // lowered, so " File " selects the file; any other word leaves the choice automatic.
    if (m_options.backend == SecureStoreOptions::Backend::Automatic) {
        const QString forced = qEnvironmentVariable("KARVELLO_SECURE_STORE").trimmed().toLower();
        if (forced == QLatin1String("file"))
            m_options.backend = SecureStoreOptions::Backend::File;
        else if (forced == QLatin1String("keyring"))
            m_options.backend = SecureStoreOptions::Backend::Keyring;
    }
    const QDir folder(m_options.folder);
    // Made whichever back end is used, since the keyring may drop out later and removals also
    // clear the file. As a child of this object it is deleted with it.
    m_file = new FileSecureStore(folder.filePath(QStringLiteral("secure-store.json")), this);
    m_keyring = std::make_unique<Keyring>(
        m_options.service, folder.filePath(QStringLiteral("secure-store-keys.json")));
}

// Defined here, where Keyring is a complete type, as unique_ptr needs in order to delete it.
SystemSecureStore::~SystemSecureStore() = default;

QString SystemSecureStore::backendName() const
{
    switch (m_state) {
    case State::Keyring:
        return QStringLiteral("keyring");
    case State::File:
        return QStringLiteral("file");
    // Empty until the first request has settled the back end.
    default:
        return {};
    }
}

// Changes where requests go from now on. Secrets already in the keyring are not copied to the
// file.
void SystemSecureStore::useFile(const QString &why)
{
    qInfo().noquote() << "🔐 Secrets are kept in an owner-only file:" << why;
    m_state = State::File;
}

// Gives true when requests go to the keyring, settling the question on the first call.
QCoro::Task<bool> SystemSecureStore::useKeyring()
{
    // The store may be deleted while this coroutine is suspended. The pointer turns null then, and
    // it has to be checked after each co_await before a member is touched.
    QPointer<SystemSecureStore> self(this);
    while (m_state == State::Probing) {
        co_await qCoro(this, &SystemSecureStore::backendChosen);
        if (!self)
            throw StorageError(StorageError::Kind::InvalidUse, QStringLiteral("The secure store is gone"));
    }
    if (m_state == State::Undecided) {
        // Set before the first suspension, so that a second caller finds Probing and waits instead
        // of starting a probe of its own.
        m_state = State::Probing;
        bool keyring = false;
        QString why;
        switch (m_options.backend) {
        case SecureStoreOptions::Backend::Keyring:
            keyring = true;
            break;
        case SecureStoreOptions::Backend::File:
            why = QStringLiteral("chosen by the configuration");
            break;
        case SecureStoreOptions::Backend::Automatic:
            keyring = co_await keyringAnswers(m_options.probeTimeout);
            if (!self)
                throw StorageError(
                    StorageError::Kind::InvalidUse, QStringLiteral("The secure store is gone"));
            why = QStringLiteral("no keyring service answers in this session");
            break;
        }
        if (keyring)
            m_state = State::Keyring;
        else
            useFile(why);
        // The state is final before the signal goes out; a waiting call that resumes would
        // otherwise still see Probing and wait again.
        Q_EMIT backendChosen();
    }
    co_return m_state == State::Keyring;
}

QCoro::Task<std::optional<QString>> SystemSecureStore::read(QString key)
{
    // With the keyring in use, a key it does not hold gives nullopt without a look into the file.
    // The file is read when it is the chosen back end or when the keyring drops out during this
    // very call.
    if (co_await useKeyring()) {
        try {
            co_return co_await m_keyring->read(key);
        } catch (const KeyringUnavailable &error) {
            useFile(error.message());
        }
    }
    co_return m_file->readNow(key);
}

QCoro::Task<> SystemSecureStore::write(QString key, QString value)
{
    // Checked here for both back ends, as the keyring's write() has no check of its own.
    if (key.isEmpty())
        throw StorageError(StorageError::Kind::InvalidUse, QStringLiteral("A secret needs a key"));
    if (co_await useKeyring()) {
        try {
            co_await m_keyring->write(key, value);
            // Returning here keeps a secret that the keyring has taken out of the file.
            co_return;
        } catch (const KeyringUnavailable &error) {
            useFile(error.message());
        }
    }
    m_file->writeNow(key, value);
}

QCoro::Task<> SystemSecureStore::remove(QString key)
{
    if (co_await useKeyring()) {
        try {
            co_await m_keyring->remove(key);
        } catch (const KeyringUnavailable &error) {
            useFile(error.message());
        }
    }
    // A secret written while no keyring ran may still be in the file.
    m_file->removeNow(key);
}

QCoro::Task<> SystemSecureStore::removeAll()
{
    // The keyring's entries go first, then the file, which may hold secrets from a time without a
    // keyring. When the file is the back end, the keyring is not touched.
    if (co_await useKeyring()) {
        try {
            co_await m_keyring->removeAll();
        } catch (const KeyringUnavailable &error) {
            useFile(error.message());
        }
    }
    m_file->removeAllNow();
}

// ---- MemorySecureStore ----------------------------------------------------------------

void MemorySecureStore::failIfAsked() const
{
    // A failure text that is set makes each operation throw before it reads or changes an entry;
    // an empty one means normal work.
    if (!m_failure.isEmpty())
        throw StorageError(StorageError::Kind::Io, m_failure);
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    failIfAsked();
    const auto it = m_entries.constFind(key);
    co_return it == m_entries.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value)
{
    failIfAsked();
    m_entries.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key)
{
    failIfAsked();
    m_entries.remove(key);
    co_return;
}

QCoro::Task<> MemorySecureStore::removeAll()
{
    failIfAsked();
    m_entries.clear();
    co_return;
}

// The parent owns the store; without one, the caller does. No back end is probed yet, that waits
// for the first request.
SecureStore *createSecureStore(QObject *parent, SecureStoreOptions options)
{
    return new SystemSecureStore(std::move(options), parent);
}
