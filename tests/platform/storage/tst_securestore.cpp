/*
 * Runs SystemSecureStore on a fresh temporary folder for each test and checks the values it
 * returns, what it leaves on disk and which back end it settles on. The store's calls are QCoro
 * tasks, which wait drives to their end, so a test reads as a plain sequence. fileOptions points
 * the stores of one test at the same folder, so two of them can stand for two runs of the program.
 * Tests that change the umask or the environment put it back before they compare results, because
 * a failed comparison leaves the function at once.
 */
#include "AwaitTask.h"
#include "engine/PluginRegistry.h"
#include "storage/SecureStore.h"

#include <QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

// The secure store where no keyring runs (as on this machine and in CI): one owner-only
// file, and the choice of it made quickly and without hanging.
class TstSecureStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // An exception thrown inside the task has to come out of this call, because errorKind catches
    // it around wait.
    template<class T> static T wait(QCoro::Task<T> task) { return AwaitTask::run(std::move(task)); }

    // The config folder is only named here, not created. Most tests write without making it, so
    // the store itself must create it on the first write.
    SecureStoreOptions fileOptions() const
    {
        SecureStoreOptions options;
        options.backend = SecureStoreOptions::Backend::File;
        options.folder = m_dir->filePath(QStringLiteral("config"));
        return options;
    }

    static int mode(const QString &path)
    {
        struct stat info
        {
        };
        // lstat looks at the path itself, where stat would follow a link and report the mode of
        // its target. A missing file gives -1, which cannot equal 0600.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return -1;
        // st_mode also holds the file type. The mask drops it, so a regular file with 0100600
        // compares as 0600.
        return int(info.st_mode & 07777);
    }

    // A call that throws nothing gives Kind(-1). Exceptions other than StorageError pass through
    // and are not turned into a kind.
    static StorageError::Kind errorKind(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const StorageError &e) {
            return e.kind();
        }
        return StorageError::Kind(-1);
    }

private Q_SLOTS:
    // Runs before each test function and each data row. Assigning the new folder destroys the old
    // one with its files, so nothing stored carries over.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void readWriteRemoveAndRemoveAll()
    {
        SystemSecureStore store(fileOptions());
        const QString session = QStringLiteral(R"({"access_token":"eyJ...","refresh_token":"r1"})");
        wait(store.write(QStringLiteral("sb-demo-auth-token"), session));
        wait(store.write(QStringLiteral("sb-demo-auth-token-code-verifier"), QStringLiteral("v3rifier")));
        QCOMPARE(store.backendName(), QStringLiteral("file"));
        QCOMPARE(wait(store.read(QStringLiteral("sb-demo-auth-token"))), std::optional<QString>(session));
        // A key that was never written is an empty optional and not an error.
        QCOMPARE(wait(store.read(QStringLiteral("absent"))), std::nullopt);

        // A second store on the same folder (the next start) reads what the first wrote.
        SystemSecureStore next(fileOptions());
        QCOMPARE(wait(next.read(QStringLiteral("sb-demo-auth-token-code-verifier"))),
            std::optional<QString>(QStringLiteral("v3rifier")));
        // Both stores stay open from here on. The first must see what the second removes, so it
        // may not answer from values it remembers. Removing an unknown key is no error.
        wait(next.remove(QStringLiteral("sb-demo-auth-token-code-verifier")));
        wait(next.remove(QStringLiteral("never-written")));
        QCOMPARE(wait(store.read(QStringLiteral("sb-demo-auth-token-code-verifier"))), std::nullopt);

        wait(store.removeAll());
        QCOMPARE(wait(next.read(QStringLiteral("sb-demo-auth-token"))), std::nullopt);
        // removeAll deletes the file itself and does not leave an empty one behind.
        QVERIFY(!QFile::exists(store.fallbackFilePath()));
    }

    // The umask belongs to the whole process, so it is put back on the normal path and on the way
    // of an exception alike.
    void fallbackFileIsOwnerOnlyWhateverTheUmask()
    {
        // With no umask at all, a file made with the usual 0666 would be world-readable.
        const mode_t previous = ::umask(0);
        SystemSecureStore store(fileOptions());
        try {
            wait(store.write(QStringLiteral("k"), QStringLiteral("secret")));
            // The first write creates the file and the second replaces its content; both ways must
            // end with owner-only rights.
            wait(store.write(QStringLiteral("k2"), QStringLiteral("secret 2")));
        } catch (...) {
            ::umask(previous);
            throw;
        }
        ::umask(previous);
        QCOMPARE(mode(store.fallbackFilePath()), 0600);
        // Nothing else (no temporary copy) is left beside it.
        QCOMPARE(QDir(m_dir->filePath(QStringLiteral("config"))).entryList(QDir::Files | QDir::Hidden),
            QStringList { QStringLiteral("secure-store.json") });
    }

    // The read has two results: it still returns the value, and it takes back the group and world
    // read rights that 0644 gave.
    void widenedFileIsNarrowedOnRead()
    {
        SystemSecureStore store(fileOptions());
        wait(store.write(QStringLiteral("k"), QStringLiteral("secret")));
        QVERIFY(::chmod(QFile::encodeName(store.fallbackFilePath()).constData(), 0644) == 0);
        QCOMPARE(wait(store.read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("secret")));
        QCOMPARE(mode(store.fallbackFilePath()), 0600);
    }

    void linkInPlaceOfTheFileIsRefused()
    {
        SystemSecureStore store(fileOptions());
        // The store has written nothing yet, so the folder must be made here or the link could not
        // be created in it.
        QDir().mkpath(m_dir->filePath(QStringLiteral("config")));
        QFile elsewhere(m_dir->filePath(QStringLiteral("elsewhere.json")));
        QVERIFY(elsewhere.open(QIODevice::WriteOnly));
        // The target is valid JSON with the key that is read. A store that followed the link would
        // return "planted" without any error, so only a refusal gives Io.
        elsewhere.write(R"({"k":"planted"})");
        elsewhere.close();
        QVERIFY(QFile::link(elsewhere.fileName(), store.fallbackFilePath()));
        QCOMPARE(errorKind([&] { wait(store.read(QStringLiteral("k"))); }), StorageError::Kind::Io);
    }

    void damagedFileIsReportedThenStartedAgain()
    {
        SystemSecureStore store(fileOptions());
        wait(store.write(QStringLiteral("k"), QStringLiteral("secret")));
        QFile file(store.fallbackFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{not json");
        file.close();
        // Reading reports the damage and does not answer with an empty optional, which would look
        // like a key never stored. The next write then replaces the broken content, and the new
        // file must again be owner-only.
        QCOMPARE(errorKind([&] { wait(store.read(QStringLiteral("k"))); }), StorageError::Kind::Damaged);
        wait(store.write(QStringLiteral("k"), QStringLiteral("new")));
        QCOMPARE(wait(store.read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("new")));
        QCOMPARE(mode(store.fallbackFilePath()), 0600);
    }

    // The first row names the file outright. The other two leave the choice to the store, which
    // must end at the file because no session bus answers.
    void choosesTheFileWhenNoKeyringAnswers_data()
    {
        QTest::addColumn<QByteArray>("forced");
        QTest::addColumn<QByteArray>("busAddress");
        QTest::newRow("forced by the environment") << QByteArray("file") << QByteArray();
        QTest::newRow("no session bus") << QByteArray() << QByteArray();
        QTest::newRow("a bus address where nothing listens")
            << QByteArray() << QByteArray("unix:path=/nonexistent/karvello-test-bus");
    }

    void choosesTheFileWhenNoKeyringAnswers()
    {
        QFETCH(QByteArray, forced);
        QFETCH(QByteArray, busAddress);
        const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // D-Bus clients may look for a socket named bus in this folder when they have no address,
        // so it is redirected along with the address. Otherwise a running desktop session could
        // answer.
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("KARVELLO_SECURE_STORE", forced);
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress);
        qputenv("XDG_RUNTIME_DIR", m_dir->path().toUtf8()); // holds no bus socket

        SecureStoreOptions options = fileOptions();
        options.backend = SecureStoreOptions::Backend::Automatic;
        SystemSecureStore store(options);
        // Two calls before the choice is made share one probe.
        auto first = store.write(QStringLiteral("a"), QStringLiteral("1"));
        auto second = store.write(QStringLiteral("b"), QStringLiteral("2"));
        // QCoro tasks start when they are called, so both writes are already under way before the
        // first one is waited for.
        wait(std::move(first));
        wait(std::move(second));

        qunsetenv("KARVELLO_SECURE_STORE");
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        QCOMPARE(store.backendName(), QStringLiteral("file"));
        QCOMPARE(mode(store.fallbackFilePath()), 0600);
        QCOMPARE(wait(store.read(QStringLiteral("b"))), std::optional<QString>(QStringLiteral("2")));
    }

    // A keyring asked for where none has a back end: the store moves to the file and the
    // write still lands.
    void keyringWithoutBackEndFallsBackToTheFile()
    {
        const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/karvello-test-bus");
        SecureStoreOptions options = fileOptions();
        options.backend = SecureStoreOptions::Backend::Keyring;
        SystemSecureStore store(options);
        wait(store.write(QStringLiteral("k"), QStringLiteral("secret")));
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        // backendName tells what is in use, not what the options asked for: Keyring was requested
        // and "file" is reported.
        QCOMPARE(store.backendName(), QStringLiteral("file"));
        QCOMPARE(wait(store.read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("secret")));
        QCOMPARE(mode(store.fallbackFilePath()), 0600);
    }

    void registersAsAPlugin()
    {
        // The test object is passed as the parent, so the store lives on after this function and
        // is deleted with the test object.
        SecureStore *store = createSecureStore(this, fileOptions());
        PluginRegistry::instance().add<SecureStore>(store);
        QCOMPARE(PluginRegistry::instance().find<SecureStore>(), store);
        // The entry is added by type but removed by name, so this text must match the name under
        // which the registry keeps it.
        PluginRegistry::instance().remove(QStringLiteral("SecureStore"));

        MemorySecureStore fake;
        wait(fake.write(QStringLiteral("k"), QStringLiteral("v")));
        // From here the fake fails even for the key it holds, and with the same kind of error as a
        // file that cannot be read.
        fake.setFailure(QStringLiteral("locked"));
        QCOMPARE(errorKind([&] { wait(fake.read(QStringLiteral("k"))); }), StorageError::Kind::Io);
    }
};

QTEST_GUILESS_MAIN(TstSecureStore)
#include "tst_securestore.moc"
