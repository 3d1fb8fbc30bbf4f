/*
 * Builds throwaway folder trees, lets the directories class empty them and checks what is left
 * inside and outside. FixedAppDirectories works below a temporary root, so the wiping rules can be
 * tried without touching real folders. StandardAppDirectories is asked for the platform's paths,
 * which depend on the application name, so initTestCase has to set that name before the tests run.
 * The static isOwnFolder is checked on its own against a table of paths.
 */
#include "storage/AppDirectories.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Emptying the application's folders removes the application's entries and nothing of the
// user's: links are left, folders that are not the application's own are refused.
class TstAppDirectories : public QObject
{
    Q_OBJECT

    static void touch(const QString &path)
    {
        // Opening a file for writing does not create its folders, so the parents are made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode redirects some standard locations away from the user's real data. It has to be
        // on before a path is asked for.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("KarvelloDirTest"));
    }

    void wipeRemovesOwnEntriesAndLeavesLinks()
    {
        QTemporaryDir root;
        FixedAppDirectories dirs(root.path());
        const QString docs = dirs.ensure(AppDirectories::Folder::Documents);
        const QString user = root.filePath(QStringLiteral("user")); // outside the application's folders
        touch(user + QStringLiteral("/thesis.docx"));
        touch(user + QStringLiteral("/photos/me.jpg"));

        touch(docs + QStringLiteral("/local-store.sqlite"));
        touch(docs + QStringLiteral("/.hidden-cache"));
        touch(docs + QStringLiteral("/receipts/2025/INV-1.pdf"));
        // This link lies one level down, inside receipts. That folder goes as a whole and the link
        // with it, but the photo it leads to must survive.
        QVERIFY(
            QFile::link(user + QStringLiteral("/photos"), docs + QStringLiteral("/receipts/linked-photos")));
        QVERIFY(QFile::link(user + QStringLiteral("/thesis.docx"), docs + QStringLiteral("/thesis-link")));
        QVERIFY(QFile::link(user, docs + QStringLiteral("/user-link")));

        QVERIFY(dirs.wipe(AppDirectories::Folder::Documents).isEmpty());
        QVERIFY(QFileInfo(docs).isDir());
        // Hidden is needed to notice a surviving .hidden-cache, and System also lists links whose
        // target is gone.
        QStringList left
            = QDir(docs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        left.sort();
        // Only the two links directly in the folder remain. The store file, the hidden file and
        // the receipts folder are gone.
        QCOMPARE(left, (QStringList { QStringLiteral("thesis-link"), QStringLiteral("user-link") }));
        QVERIFY(QFile::exists(user + QStringLiteral("/thesis.docx")));
        QVERIFY(QFile::exists(user + QStringLiteral("/photos/me.jpg")));

        // A missing folder is nothing to do.
        QVERIFY(dirs.wipe(AppDirectories::Folder::Support).isEmpty());
    }

    void folderThatIsALinkIsRefused()
    {
        QTemporaryDir root;
        FixedAppDirectories dirs(root.path());
        touch(root.filePath(QStringLiteral("user/keep.txt")));
        // The link takes the place of the temporary folder before anything has created it. Wiping
        // through it would empty the user's folder.
        QVERIFY(QFile::link(root.filePath(QStringLiteral("user")), dirs.temporaryDir()));
        const auto failures = dirs.wipe(AppDirectories::Folder::Temporary);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().path, dirs.temporaryDir());
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("user/keep.txt"))));
    }

    void sharedFoldersAreNotOwn_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("own");
        QTest::newRow("root") << QStringLiteral("/") << false;
        // An empty path must be answered with false, as it names no folder of the application.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("home") << QDir::homePath() << false;
        // Comparing raw text would miss this one: the path has to be cleaned before it is compared
        // with the home folder.
        QTest::newRow("home, unclean") << QDir::homePath() + QStringLiteral("/./") << false;
        QTest::newRow("above home") << QFileInfo(QDir::homePath()).absolutePath() << false;
        QTest::newRow("temporary folder") << QDir::tempPath() << false;
        QTest::newRow("documents") << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                   << false;
        QTest::newRow("downloads") << QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                                   << false;
        // The shared folder itself is refused above, but a folder below it is accepted.
        QTest::newRow("application folder in documents")
            << QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                   .filePath(QStringLiteral("Karvello"))
            << true;
        QTest::newRow("application data")
            << QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) << true;
    }

    void sharedFoldersAreNotOwn()
    {
        QFETCH(QString, path);
        QFETCH(bool, own);
        QCOMPARE(AppDirectories::isOwnFolder(path), own);
    }

    void standardFoldersAreTheApplicationsOwn()
    {
        StandardAppDirectories dirs;
        const QString documents = dirs.documentsDir();
        QCOMPARE(QFileInfo(documents).fileName(), QStringLiteral("KarvelloDirTest"));
        QVERIFY(AppDirectories::isOwnFolder(documents));
        QVERIFY(AppDirectories::isOwnFolder(dirs.supportDir()));

        const QString temporary = dirs.temporaryDir();
        // The effective user id ends the name, for example KarvelloDirTest-1000 for user 1000, so
        // users sharing one temporary folder get different paths.
        QCOMPARE(temporary,
            QDir(QDir::tempPath()).filePath(QStringLiteral("KarvelloDirTest-%1").arg(::geteuid())));
        struct stat info
        {
        };
        // lstat does not follow links, so a link to a folder would fail the directory check below.
        QCOMPARE(::lstat(QFile::encodeName(temporary).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(int(info.st_mode & 0777), 0700);
        touch(temporary + QStringLiteral("/scratch.bin"));
        QVERIFY(dirs.wipe(AppDirectories::Folder::Temporary).isEmpty());
        QVERIFY(QDir(temporary).isEmpty());
        // Wiping keeps the folder itself, and this one lies in the system's temporary folder, so
        // it is removed by hand.
        QDir().rmdir(temporary);
    }

    void plantedTemporaryLinkIsNotUsed()
    {
        QTemporaryDir target;
        QCoreApplication::setApplicationName(QStringLiteral("KarvelloDirTestPlanted"));
        const QString planted
            = QDir(QDir::tempPath()).filePath(QStringLiteral("KarvelloDirTestPlanted-%1").arg(::geteuid()));
        // Creating a link fails where an entry already exists, so one left by an interrupted run
        // is cleared first.
        QFile::remove(planted);
        QVERIFY(QFile::link(target.path(), planted));
        StandardAppDirectories dirs;
        const QString temporary = dirs.temporaryDir();
        // Link and name are put back before the checks, because a failing QVERIFY leaves the
        // function at once.
        QFile::remove(planted);
        QCoreApplication::setApplicationName(QStringLiteral("KarvelloDirTest"));
        // Neither the planted path nor the folder behind it may be handed out.
        QVERIFY(temporary != planted);
        QVERIFY(!temporary.startsWith(target.path()));
    }
};

QTEST_GUILESS_MAIN(TstAppDirectories)
#include "tst_appdirectories.moc"
