// The global logout against the local backend, with the real folders, preferences, secure
// store and local store of a session (under a private home): afterwards nothing of the
// previous user is found anywhere, the user's own files beside the application's are
// untouched, and all of it holds when the server cannot be reached.
#include "SessionAccounts.h"
#include "data/SecureAuthStorage.h"
#include "data/kept_plans.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "models/SavedDietPlan.h"
#include "services/EspService.h"
#include "storage/AppDirectories.h"
#include "storage/LocalStore.h"
#include "storage/Preferences.h"
#include "storage/SecureStore.h"
#include "storage/SqliteLocalStore.h"
#include "utils/CurrencyHelper.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace SessionAccounts;

namespace {

// Missing parent folders are made first, so callers can name nested paths such as
// receipts/INV-000041.pdf directly. The result is true when the file opened and the whole content
// was taken; a failed write returns -1, which never equals the size. The file is closed when f
// goes out of scope.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// A file that is missing or cannot be opened reads as empty, just like an empty one. Callers
// therefore compare with text that is not empty, so that a deleted file fails the comparison too.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden and system entries are listed as well, so a leftover dot file or a broken link counts as
// something left behind. A folder that does not exist also gives an empty list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

// One account is made for the whole run, while folders, preferences and stores are built anew for
// each test and each data row. The logout test fills all of them, runs the logout and then looks
// at memory, at the files and at stores opened afresh.
class LogoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void logoutLeavesNoTrace_data();
    void logoutLeavesNoTrace();
    void aStoreWithoutServicesStillEmptiesItself();
    void plansAnEarlierVersionKeptGoAtStart();

private:
    void fillEverything(AppStore &store, AdminStore &admin);

    // Set once in initTestCase() and dereferenced by the tests without a further check: when
    // initTestCase() fails, Qt Test runs no test function.
    std::optional<LocalbaseInfo> m_info;
    std::unique_ptr<TestHttp> m_http;
    QString m_email;
    QString m_password;

    // One private home per test: HOME, XDG folders and TMPDIR point into it.
    std::unique_ptr<QTemporaryDir> m_home;
    // These are built in init() after the environment points into the private home, and released
    // in cleanup() before that home is deleted. Tests hand out raw pointers to them, so clients
    // and stores that use them must be gone by then.
    std::unique_ptr<StandardAppDirectories> m_dirs;
    std::unique_ptr<SettingsPreferences> m_prefs;
    std::unique_ptr<SystemSecureStore> m_secure;
    std::unique_ptr<SqliteLocalStore> m_local;
};

// The organization and application names go first, because Qt derives its per-application paths
// from them. The account is made once and serves both rows of the logout test.
void LogoutTest::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Karvello"));
    QCoreApplication::setApplicationName(QStringLiteral("Karvello"));
    qputenv("KARVELLO_SECURE_STORE", "file");

    QString error;
    m_info = LocalbaseInfo::load(&error);
    // QFAIL returns from this function, so the dereference of m_info below is reached only with a
    // loaded value.
    if (!m_info)
        QFAIL(qPrintable(QStringLiteral("no test server: ") + error));
    m_http = std::make_unique<TestHttp>(*m_info);
    const QString run = uniqueName(QStringLiteral("logout")).toLower();
    m_email = QStringLiteral("owner-%1@logout.test").arg(run);
    m_password = QStringLiteral("Pw-") + run;
    QVERIFY2(makeAccount(*m_http, m_email, m_password, &error), qPrintable(error));
}

// Qt Test calls this before each test function and again before each data row, so the offline row
// does not start with anything the online row left.
void LogoutTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    const QString home = m_home->path();
    // The variables must be set before the objects below are made, since those ask for their
    // default paths while being constructed.
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
    qputenv("TMPDIR", (home + "/tmp").toUtf8());
    // Setting TMPDIR does not create the folder, and the tests write files below it.
    QVERIFY(QDir().mkpath(home + "/tmp"));
    // Both checks stand before any store is opened. If a platform took these paths from somewhere
    // other than the variables, the logout would delete files in the real home; a failure here
    // makes Qt Test skip the test function instead.
    QVERIFY(QDir::tempPath().startsWith(home));
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).startsWith(home));

    m_dirs = std::make_unique<StandardAppDirectories>();
    m_prefs = std::make_unique<SettingsPreferences>(SettingsPreferences::defaultFilePath());
    // The File backend is chosen explicitly here instead of being left to the default of the
    // options.
    SecureStoreOptions options;
    options.backend = SecureStoreOptions::Backend::File;
    m_secure = std::make_unique<SystemSecureStore>(options);
    // The local store sits in the application's Documents folder, which the logout test later
    // expects to be empty. Its database files therefore have to disappear together with the
    // receipts.
    m_local = std::make_unique<SqliteLocalStore>(m_dirs->ensure(AppDirectories::Folder::Documents));
}

// This runs after a failed test as well. The home goes last, because its destructor deletes the
// whole tree and the stores should have let go of their files by then. Resetting a pointer that is
// already null does nothing.
void LogoutTest::cleanup()
{
    m_local.reset();
    m_secure.reset();
    m_prefs.reset();
    m_dirs.reset();
    m_home.reset();
}

// Values are chosen to differ from those checked after the logout, for example a gstRate of 5
// against 18 and a dial code of +1 against +91. A field left at its start value would pass even if
// the logout forgot it, so a new field needs a line here and a check in logoutLeavesNoTrace().
void LogoutTest::fillEverything(AppStore &store, AdminStore &admin)
{
    const Row row { { "id", "1" }, { "name", "Asha" } };
    store.activeGymId = QStringLiteral("GYM1");
    store.members = { row };
    store.payments = { Row { { "id", "p1" }, { "memberId", "1" } } };
    store.batches = { Row { { "name", "Morning" } } };
    store.categories = { Row { { "name", "Gold" } } };
    store.enquiries = { row };
    store.pagedMembers = { row };
    store.pagedInvoices = { row };
    store.pagedExpiryMembers = { row };
    store.searchActive = true;
    store.searchQuery = QStringLiteral("as");
    store.invoicesDueOnly = true;
    // The three HasMore flags start as true, so false is the changed state here, the opposite of
    // the other flags.
    store.invoicesHasMore = false;
    store.membersHasMore = false;
    store.expiryHasMore = false;
    store.memberMode = true;
    store.memberId = QStringLiteral("1");
    store.memberPhone = QStringLiteral("9876543210");
    store.memberRecord = row;
    store.invoiceStats = Row { { "total", 4 } };
    store.invoiceStatsLoaded = true;
    store.expiryStats = Row { { "in7", 2 } };
    store.todayNotifications = { row };
    // One key is set in each of these maps. The later check compares whole maps with their
    // defaults, so a changed value and a leftover extra key are both noticed.
    store.dashboardStats.insert("total", qint64(9));
    store.memberCounts.insert("total", 9);
    store.todayCounters.insert("admissions", 3);
    store.todayCounterMemberIds.insert("admissions", { "1" });
    store.trainerCanSeePersonalInfo = true;
    store.trainerCanCallMembers = true;
    store.gstEnabled = true;
    store.gstRate = 5;
    store.receiptSettings.insert("gymName", "Asha's Gym");
    store.receiptSettingsLoaded = true;
    store.enrollmentFee = 500;
    store.lastInvoiceNo = 41;
    store.currencyCode = QStringLiteral("USD");
    store.taxLabel = QStringLiteral("VAT");
    store.countryDialCode = QStringLiteral("+1");

    admin.isAdmin = true;
    admin.isStaff = true;
    admin.staffRole = QStringLiteral("reception");
    admin.operatorContext = Row { { "uid", "u1" }, { "role", "admin" } };
    admin.profile = Row { { "id", "u1" }, { "activeGymId", "GYM1" } };
    admin.operatorName = QStringLiteral("Asha");
    admin.role = QStringLiteral("admin");
    admin.staff = { row };
    admin.trainers = { row };
    admin.members = { row };
    admin.attendance = { row };

    // The test later asks for an empty key list, not for the absence of these names, so
    // preferences of different features are mixed here on purpose.
    m_prefs->setValue(EspService::kAddressKey, "192.168.1.40");
    m_prefs->setValue("memberLoggedIn", true);
    m_prefs->setValue("gymId", "GYM1");
    m_prefs->setValue("memberId", "1");
    m_prefs->setValue("phone", "9876543210");
    m_prefs->setValue("intended_oauth_role", "Admin");
    // This entry has nothing to do with the session. It goes away only if the logout clears the
    // secure store beyond the session key.
    AwaitTask::run(m_secure->write("device_note", "kept by the app"));

    // The boxes are filled under text keys, an integer key and, through add(), without a given
    // key, so entries of each form have to be gone afterwards.
    m_local->openBox("app_prefs")->put("currencyCode", "USD");
    m_local->openBox("saved_diet_plans")->put(0, "plan");
    m_local->openBox("custom_workout_days")->put("day1", QVariantMap { { "muscle", "Legs" } });
    m_local->openBox("custom_workout_exercises")->add("Squat");
}

void LogoutTest::logoutLeavesNoTrace_data()
{
    QTest::addColumn<bool>("offline");
    QTest::newRow("server reachable") << false;
    QTest::newRow("server unreachable") << true;
}

void LogoutTest::logoutLeavesNoTrace()
{
    QFETCH(bool, offline);
    // The storage wraps the secure store by raw pointer. The clients holding it are locals of this
    // function and are destroyed before cleanup() releases m_secure.
    auto authStorage = std::make_shared<SecureAuthStorage>(m_secure.get());
    // The sign-in goes to the working server in both rows, because the offline row needs a real
    // session saved in the secure store to start from.
    auto online = signedIn(*m_info, m_email, m_password, authStorage);
    QVERIFY(online);
    std::unique_ptr<Supabase::SupabaseClient> client;
    if (offline) {
        // The same saved session, on a client whose server does not answer.
        Supabase::SupabaseSettings dead;
        dead.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        dead.anonKey = m_info->anonKey;
        // The short timeout bounds each request that gets no reply, so several of them in a row
        // still fit in the limit given to the logout below.
        dead.timeoutMs = 3000;
        client = std::make_unique<Supabase::SupabaseClient>(dead, authStorage);
        // The offline client finds the saved session only if it looks under the same key. Were the
        // keys different, it would start signed out and the row would prove nothing.
        QCOMPARE(client->auth().storageKey(), online->auth().storageKey());
        AwaitTask::run(client->auth().initialize());
    } else {
        // From here on both rows use client, and its session must be present in memory and in the
        // secure store. Without these two checks, their absence after the logout could simply mean
        // that they were never there.
        client = std::move(online);
    }
    QVERIFY(client->auth().currentSession().has_value());
    const QString sessionKey = client->auth().storageKey();
    QVERIFY(AwaitTask::run(m_secure->read(sessionKey)).has_value());

    // Files of the application in its folders, and the user's own beside them.
    const QString documents = m_dirs->ensure(AppDirectories::Folder::Documents);
    const QString temporary = m_dirs->ensure(AppDirectories::Folder::Temporary);
    const QString support = m_dirs->ensure(AppDirectories::Folder::Support);
    // The receipt and the report lie in subfolders, so emptying the application's folders has to
    // remove whole trees and not just the files at the top.
    QVERIFY(writeFile(documents + "/receipts/INV-000041.pdf", "pdf"));
    QVERIFY(writeFile(documents + "/photo.jpg", "jpg"));
    QVERIFY(writeFile(temporary + "/crop.png", "png"));
    QVERIFY(writeFile(support + "/reports/today.csv", "csv"));
    // This is the user's Documents folder as Qt reports it, while documents above is the folder
    // the application asked m_dirs for.
    const QString userDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // There is one neighbour for each kind of folder: documents, temporary files and application
    // data. The last lies under the same organization folder, so a cleanup that climbed one level
    // too high would delete it.
    const QStringList userFiles { userDocuments + "/notes.txt", QDir::tempPath() + "/other-program.tmp",
        m_home->path() + "/.local/share/Karvello/OtherApp/data.db" };
    for (const QString &path : userFiles)
        QVERIFY(writeFile(path, "the user's"));

    AppStore store(client.get(), m_local.get());
    AdminStore admin(client.get());
    fillEverything(store, admin);
    int imageCacheClears = 0;
    // The services carry raw pointers to locals and to members of the test, and one callback
    // counts into a local by reference. The logout is therefore awaited to its end before this
    // function returns.
    AppStore::LogoutServices services;
    services.adminStore = &admin;
    services.secureStore = m_secure.get();
    services.preferences = m_prefs.get();
    services.directories = m_dirs.get();
    services.clearImageCaches = [&imageCacheClears] { ++imageCacheClears; };
    services.openSignIn = [](bool) { return false; }; // no window in this test
    store.logoutServices = services;

    // An expected message that never arrives fails the test, so these two lines also assert that
    // both warnings are logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^⚠️ Google Sign-In cleanup failed: "));
    QTest::ignoreMessage(QtWarningMsg, "❌ navigatorKey.currentState is NULL - cannot navigate");
    AwaitTask::run(store.performGlobalLogout(), 30000);

    // The store is back at its start values.
    QVERIFY(store.activeGymId.isEmpty());
    for (const RowList *list :
        { &store.members, &store.payments, &store.batches, &store.categories, &store.enquiries,
            &store.pagedMembers, &store.pagedInvoices, &store.pagedExpiryMembers, &store.todayNotifications })
        QVERIFY(list->isEmpty());
    QVERIFY(!store.memberMode);
    QVERIFY(!store.memberId && !store.memberPhone && !store.memberRecord);
    QVERIFY(!store.searchActive && store.searchQuery.isEmpty());
    QVERIFY(!store.invoicesDueOnly && store.invoicesHasMore && store.membersHasMore && store.expiryHasMore);
    QVERIFY(store.invoiceStats.isEmpty() && store.expiryStats.isEmpty() && !store.invoiceStatsLoaded);
    // Comparing with the default functions keeps the test right when a default changes. The GST
    // rate and the dial code further down are written out as fixed values.
    QCOMPARE(store.dashboardStats, AppStore::defaultDashboardStats());
    QCOMPARE(store.memberCounts, AppStore::defaultMemberCounts());
    QCOMPARE(store.todayCounters, AppStore::defaultTodayCounters());
    QCOMPARE(store.todayCounterMemberIds, AppStore::defaultTodayCounterMemberIds());
    QVERIFY(!store.trainerCanSeePersonalInfo && !store.trainerCanCallMembers);
    QVERIFY(!store.gstEnabled);
    QCOMPARE(store.gstRate, 18.0);
    QCOMPARE(store.receiptSettings, AppStore::defaultReceiptSettings());
    QVERIFY(!store.receiptSettingsLoaded);
    QCOMPARE(store.enrollmentFee, 0);
    QCOMPARE(store.lastInvoiceNo, 0);
    QCOMPARE(store.currencyCode, CurrencyHelper::defaultCurrencyCode());
    QCOMPARE(store.taxLabel, CurrencyHelper::defaultTaxLabel());
    QCOMPARE(store.countryDialCode, QStringLiteral("+91"));

    // The operator is forgotten.
    QVERIFY(!admin.isAdmin && !admin.isStaff && !admin.staffRole);
    QVERIFY(!admin.operatorContext && !admin.profile);
    QVERIFY(admin.operatorName.isEmpty() && admin.role.isEmpty());
    QVERIFY(admin.staff.isEmpty() && admin.trainers.isEmpty() && admin.members.isEmpty()
        && admin.attendance.isEmpty());

    // Signed out, and the secure store holds nothing.
    QVERIFY(!client->auth().currentSession());
    QVERIFY(!AwaitTask::run(m_secure->read(sessionKey)));
    QVERIFY(!AwaitTask::run(m_secure->read("device_note")));

    // No preference survives, also for a fresh reader of the file.
    QVERIFY(m_prefs->keys().isEmpty());
    QVERIFY(SettingsPreferences(SettingsPreferences::defaultFilePath()).keys().isEmpty());

    // The application's folders are empty; the user's files beside them are as they were.
    QVERIFY(QFileInfo::exists(documents));
    QVERIFY(QFileInfo(documents).isDir());
    QCOMPARE(entriesOf(documents), QStringList());
    QCOMPARE(entriesOf(temporary), QStringList());
    QCOMPARE(entriesOf(support), QStringList());
    for (const QString &path : userFiles)
        QCOMPARE(readFile(path), QByteArray("the user's"));

    // The local boxes are gone; reopened, they are empty.
    QVERIFY(m_local->openBoxNames().isEmpty());
    SqliteLocalStore reopened(documents);
    for (const char *box :
        { "app_prefs", "saved_diet_plans", "custom_workout_days", "custom_workout_exercises" })
        QVERIFY2(reopened.openBox(QString::fromUtf8(box))->isEmpty(), box);

    // Exactly one call: the callback was reached, and was not run a second time by another step.
    QCOMPARE(imageCacheClears, 1);
}

void LogoutTest::aStoreWithoutServicesStillEmptiesItself()
{
    // Nothing registered and no client: every outside step fails and is logged, and the
    // store is emptied all the same.
    AppStore store(nullptr);
    // Two fields with values other than their start values are enough here, since the full reset
    // is covered by the test above.
    store.activeGymId = QStringLiteral("GYM1");
    store.lastInvoiceNo = 7;
    Supabase::SupabaseSettings dead;
    dead.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
    dead.anonKey = m_info->anonKey;
    Supabase::SupabaseClient nobody(dead);
    // The operator store gets a client of its own that points at the dead address, separate from
    // the null client of the store.
    AdminStore admin(&nobody);
    AppStore::LogoutServices services;
    services.adminStore = &admin;
    // Without a window to open, a delay before the redirect would only make the test wait.
    services.redirectDelayMs = 0;
    store.logoutServices = services;
    // The patterns fix the start of each line and leave the reason after it open. Each of the five
    // has to appear, so a step that silently stopped reporting its failure would fail this test.
    for (const char *line : { "^⚠️ Supabase signOut failed: ", "^⚠️ Google Sign-In cleanup failed: ",
             "^⚠️ EspService cleanup failed: ", "^⚠️ Image Cache cleanup failed: ",
             "^⚠️ Documents directory cleanup failed: " })
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QString::fromUtf8(line)));
    QTest::ignoreMessage(QtWarningMsg, "❌ navigatorKey.currentState is NULL - cannot navigate");
    AwaitTask::run(store.performGlobalLogout());
    QVERIFY(store.activeGymId.isEmpty());
    QCOMPARE(store.lastInvoiceNo, 0);
}

void LogoutTest::plansAnEarlierVersionKeptGoAtStart()
{
    // An earlier version kept the diet plan and own week of an account signed out without
    // asking (blocked, removed) in a box of their own; the live boxes hold the plans of whoever
    // uses the computer now.
    SavedDietPlans::registerAdapters(*m_local);
    // The adapters are registered on a store instance before a SavedDietPlan goes into it, and
    // again on each instance opened later in this test.
    const SavedDietPlan kept { QStringLiteral("Aarav diet A"), QStringLiteral("01 Jan 2026"), 1800,
        QStringLiteral("Veg"),
        { SavedMealSlot { QStringLiteral("Breakfast"), 400,
            { SavedFood { QStringLiteral("Oats"), 80, 300, 10.5, 54.0, 6.0 } } } } };
    // The value mirrors the content of several boxes: box name, then a list of key and value
    // pairs. Here it holds one diet plan under 0 and one workout day under day1.
    const QVariantMap keptPlans {
        { SavedDietPlans::kBoxName,
            QVariantList { QVariantMap { { "key", qint64(0) }, { "value", QVariant::fromValue(kept) } } } },
        { "custom_workout_days",
            QVariantList {
                QVariantMap { { "key", "day1" }, { "value", QVariantMap { { "name", "Aarav Push" } } } } } }
    };
    m_local->openBox("kept_plans")->put("6f1c9a52-0000-4000-8000-000000000001", keptPlans);
    const QVariantMap day { { "name", "Leg Day" } };
    // The live day uses the same key, day1, as the kept one but other content. If the start put
    // the kept plans back instead of dropping them, Aarav Push would replace Leg Day and the last
    // check would fail.
    m_local->openBox("custom_workout_days")->put("day1", day);
    const QString documents = m_dirs->ensure(AppDirectories::Folder::Documents);
    // The first store is closed before another one opens the same folder, as happens between two
    // runs of the application.
    m_local.reset();

    // The next start: the store as the application opens it.
    m_local = std::make_unique<SqliteLocalStore>(documents);
    SavedDietPlans::registerAdapters(*m_local);
    kept_plans::dropLeftovers(*m_local);
    // Closing and reopening once more makes the checks read what reached the disk and not what the
    // store still held in memory.
    m_local.reset();
    m_local = std::make_unique<SqliteLocalStore>(documents);
    SavedDietPlans::registerAdapters(*m_local);
    QVERIFY(m_local->openBox("kept_plans")->isEmpty());
    // The kept diet plan must not have moved into the live box either, which was never filled in
    // this test.
    QVERIFY(SavedDietPlans::ensureBoxOpen(*m_local)->isEmpty());
    QCOMPARE(m_local->openBox("custom_workout_days")->values(), QVariantList { day });
}

// The tests need an event loop but no window system, so a QCoreApplication is enough. The class
// with Q_OBJECT is declared in this .cpp, which is why its moc output is included at the end.
QTEST_GUILESS_MAIN(LogoutTest)
#include "tst_logout.moc"
