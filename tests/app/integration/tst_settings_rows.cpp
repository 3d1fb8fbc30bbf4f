// The settings rows "app" and "receipt" and the regional choices, written and read by the
// store against the local backend with the real schema.
#include "data/store.h"
#include "storage/LocalStore.h"
#include "storage/MemoryLocalStore.h"
#include "tst_gym_loading_fixture.h"
#include "utils/CurrencyHelper.h"
#include "utils/RowValues.h"

using namespace GymFixture;

// Runs stores against a started backend and checks what they write by reading the rows back
// through the client, not through the store under test. The backend and the signed-in owner are
// shared by the whole run; tests that touch settings rows make a gym of their own, so they do not
// see one another's rows. A second store on the same gym plays another desk, and a
// MemoryLocalStore stands for the box of choices kept on the device.
class SettingsRowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void enrollmentFeeIsLimited_data();
    void enrollmentFeeIsLimited();
    void dialCodeAloneSendsTheWholeAppRow();
    void memberSessionWritesTheBoxOnly();
    void rowWithoutCurrencyKeepsTheStoresCurrency();
    void trainerRightsAreSentOneByOne();
    void wrongColumnTypeStopsTheRead();
    void receiptRowReadAndSaved();
    void localeChoicesFromAnOpenBox();
    void twoDesksSetDifferentSettings_data();
    void twoDesksSetDifferentSettings();
    void receiptFieldsOfTwoDesks();

private:
    Row appRow(const QString &gym);
    // The local store is only borrowed: a test declares it before the store, so that it is
    // destroyed after it.
    std::unique_ptr<AppStore> storeOn(const QString &gym, LocalStore *local = nullptr);

    // Declared before the client, so that the client is destroyed first, while the backend object
    // still exists.
    Backend m_backend;
    std::unique_ptr<Supabase::SupabaseClient> m_client;
};

// A failed check here makes Qt Test skip the test functions, which would have no client to work
// with. An account that could not be made shows as an empty e-mail.
void SettingsRowsTest::initTestCase()
{
    QString error;
    QVERIFY2(m_backend.start(&error), qPrintable(QStringLiteral("no test server: ") + error));
    const Account owner = m_backend.newAccount(QStringLiteral("settings-owner"), &error);
    QVERIFY2(!owner.email.isEmpty(), qPrintable(error));
    m_client = m_backend.signedIn(owner);
}

// Gives an empty row when the gym has no "app" row yet; the member session test relies on that to
// prove that nothing was written.
Row SettingsRowsTest::appRow(const QString &gym)
{
    return AwaitTask::run(
        m_client->from("settings").select().eq("gymId", gym).eq("id", "app").maybeSingle().execute())
        .row();
}

// Sets the gym but loads nothing, so the store holds its starting values until the test calls a
// load. Several tests need exactly such a store that does not know the saved row.
std::unique_ptr<AppStore> SettingsRowsTest::storeOn(const QString &gym, LocalStore *local)
{
    auto store = std::make_unique<AppStore>(m_client.get(), local);
    store->activeGymId = gym;
    return store;
}

// The fee is kept within 0 to 1,000,000,000: -5 becomes 0 and 2,000,000,000 becomes the limit,
// while the limit itself passes unchanged.
void SettingsRowsTest::enrollmentFeeIsLimited_data()
{
    QTest::addColumn<qint64>("fee");
    QTest::addColumn<qint64>("stored");
    QTest::newRow("below 0") << qint64(-5) << qint64(0);
    QTest::newRow("above the limit") << qint64(2000000000) << qint64(1000000000);
    QTest::newRow("at the limit") << qint64(1000000000) << qint64(1000000000);
    QTest::newRow("ordinary") << qint64(750) << qint64(750);
}

void SettingsRowsTest::enrollmentFeeIsLimited()
{
    QFETCH(qint64, fee);
    QFETCH(qint64, stored);
    const QString gym = newGym(*m_client, QStringLiteral("Fee Gym"));
    auto store = storeOn(gym);
    AwaitTask::run(store->setEnrollmentFee(fee));
    // The store must hold the limited value too, or the screen and the saved row would differ.
    QCOMPARE(store->enrollmentFee, stored);
    const Row row = appRow(gym);
    QCOMPARE(row.value("enrollmentFee").toLongLong(), stored);
    // toLongLong would also convert a decimal or a text, so the type is checked apart from the
    // value.
    QCOMPARE(row.value("enrollmentFee").typeId(), QMetaType::LongLong);
}

void SettingsRowsTest::dialCodeAloneSendsTheWholeAppRow()
{
    const QString gym = newGym(*m_client, QStringLiteral("Dial Gym"));
    MemoryLocalStore local;
    auto store = storeOn(gym, &local);
    // These values are set in memory only; the locale update below is the first thing that sends
    // them.
    store->currencyCode = QStringLiteral("GBP");
    store->taxLabel = QStringLiteral("VAT");
    store->gstEnabled = true;
    store->gstRate = 20;
    store->enrollmentFee = 300;
    // Only the dial code is filled in. The fields left unset mean "not chosen", which is why the
    // box gets no currency or tax label while the new row on the server gets the store's values
    // for them.
    AppStore::LocaleChoice choice;
    choice.dialCode = QStringLiteral("+44");
    AwaitTask::run(store->updateLocaleSettings(choice));

    QCOMPARE(store->countryDialCode, QStringLiteral("+44"));
    // The test never opens this box itself, so finding it shows that the update did.
    LocalBox *box = local.box(QStringLiteral("app_prefs"));
    QVERIFY(box);
    QCOMPARE(box->get(QStringLiteral("countryDialCode")).toString(), QStringLiteral("+44"));
    QVERIFY(!box->contains(QStringLiteral("currencyCode")));
    QVERIFY(!box->contains(QStringLiteral("taxLabel")));

    const Row row = appRow(gym);
    QCOMPARE(row.value("countryDialCode").toString(), QStringLiteral("+44"));
    QCOMPARE(row.value("currencyCode").toString(), QStringLiteral("GBP"));
    QCOMPARE(row.value("taxLabel").toString(), QStringLiteral("VAT"));
    QCOMPARE(row.value("gstEnabled").toBool(), true);
    QCOMPARE(row.value("gstRate").toDouble(), 20.0);
    // The rate was given as the whole number 20; the row must still return a decimal type, unlike
    // the fee, which is a whole number.
    QCOMPARE(row.value("gstRate").typeId(), QMetaType::Double); // a real number, 20.0
    QCOMPARE(row.value("enrollmentFee").toLongLong(), 300);
    QVERIFY(AppStore::safeDate(row.value("updatedAt")).has_value());
}

void SettingsRowsTest::memberSessionWritesTheBoxOnly()
{
    const QString gym = newGym(*m_client, QStringLiteral("Member Gym"));
    MemoryLocalStore local;
    auto store = storeOn(gym, &local);
    // Set by hand, without a member sign-in. The client is still the owner's, so it is the store
    // that holds the write back, not the server's access rules.
    store->memberMode = true;
    AppStore::LocaleChoice choice;
    choice.currency = QStringLiteral("JPY");
    AwaitTask::run(store->updateLocaleSettings(choice));
    QCOMPARE(store->currencyCode, QStringLiteral("JPY"));
    QCOMPARE(local.box(QStringLiteral("app_prefs"))->get(QStringLiteral("currencyCode")).toString(),
        QStringLiteral("JPY"));
    // The choice reached the store and the box, yet the gym has no "app" row.
    QVERIFY(appRow(gym).isEmpty());

    // Receipt settings and trainer rights are not written in a member session either.
    AwaitTask::run(store->saveReceiptSettings({ { "gymName", "Member's Gym" } }));
    AwaitTask::run(store->setTrainerPermissions(true, true));
    // The refused save must not mark the receipt settings as loaded, nor may the refused rights
    // show up in the store.
    QVERIFY(!store->receiptSettingsLoaded);
    QVERIFY(!store->trainerCanCallMembers);
    // Asks for any settings row of the gym, which covers "app" and "receipt" together.
    const auto rows = AwaitTask::run(m_client->from("settings").select().eq("gymId", gym).execute());
    QVERIFY(rows.rows().isEmpty());

    // Without a gym the box alone is written too.
    auto noGym = storeOn(QString(), &local);
    // The same box still holds JPY from above, so reading CHF proves a new write.
    choice.currency = QStringLiteral("CHF");
    AwaitTask::run(noGym->updateLocaleSettings(choice));
    QCOMPARE(local.box(QStringLiteral("app_prefs"))->get(QStringLiteral("currencyCode")).toString(),
        QStringLiteral("CHF"));
}

void SettingsRowsTest::rowWithoutCurrencyKeepsTheStoresCurrency()
{
    const QString gym = newGym(*m_client, QStringLiteral("Plain Gym"));
    // The row has no currency, tax label or dial code, so the load has nothing to take for these
    // three.
    upsert(*m_client, "settings",
        QVariantMap { { "gymId", gym }, { "id", "app" }, { "gstEnabled", true }, { "gstRate", qint64(5) },
            { "enrollmentFee", qint64(100) } });
    auto store = storeOn(gym);
    // Set before the load, so a load that put defaults in place of missing columns would be
    // noticed.
    store->currencyCode = QStringLiteral("AUD");
    store->taxLabel = QStringLiteral("GST");
    AwaitTask::run(store->loadSettings());
    QCOMPARE(store->currencyCode, QStringLiteral("AUD"));
    QCOMPARE(store->taxLabel, QStringLiteral("GST"));
    QCOMPARE(store->countryDialCode, QStringLiteral("+91"));
    QCOMPARE(store->gstEnabled, true);
    // The rate was written as the whole number 5 and is read as a decimal; a whole number is
    // accepted where a rate is expected.
    QCOMPARE(store->gstRate, 5.0);
    QCOMPARE(store->enrollmentFee, 100);
}

void SettingsRowsTest::trainerRightsAreSentOneByOne()
{
    const QString gym = newGym(*m_client, QStringLiteral("Rights Gym"));
    auto store = storeOn(gym);
    // Both rights are given here, so this call makes the row with personal info on and calls off,
    // the state that the second store must not disturb.
    AwaitTask::run(store->setTrainerPermissions(true, false));
    Row row = appRow(gym);
    QCOMPARE(row.value("trainerCanSeePersonalInfo").toBool(), true);
    QCOMPARE(row.value("trainerCanCallMembers").toBool(), false);

    // Only the call right is given: the stored personal-info right stays as it was, even
    // though this store believes it is off.
    auto other = storeOn(gym);
    // An empty optional means "leave as stored". This store never loaded the row and holds false
    // for personal info; had it sent that value, the stored true would be lost.
    AwaitTask::run(other->setTrainerPermissions(std::nullopt, true));
    QCOMPARE(other->trainerCanSeePersonalInfo, false);
    QCOMPARE(other->trainerCanCallMembers, true);
    row = appRow(gym);
    QCOMPARE(row.value("trainerCanSeePersonalInfo").toBool(), true);
    QCOMPARE(row.value("trainerCanCallMembers").toBool(), true);
    // saveSettings leaves both rights alone.
    AwaitTask::run(other->saveSettings());
    row = appRow(gym);
    QCOMPARE(row.value("trainerCanSeePersonalInfo").toBool(), true);
}

void SettingsRowsTest::wrongColumnTypeStopsTheRead()
{
    // An enrollment fee with decimals: the columns before it are taken, the read fails.
    const QString gym = newGym(*m_client, QStringLiteral("Odd Gym"));
    // The fee of 99.5 does not fit a whole-number setting. The columns after it hold values that
    // differ from the store's own, so it shows if the read goes on past the fee.
    upsert(*m_client, "settings",
        QVariantMap { { "gymId", gym }, { "id", "app" }, { "gstEnabled", true }, { "gstRate", 7.5 },
            { "enrollmentFee", 99.5 }, { "trainerCanCallMembers", true }, { "currencyCode", "EUR" } });
    auto store = storeOn(gym);
    bool failed = false;
    // The error comes out of the awaited task as an exception. It is only noted here, so the
    // checks below can look at what the store took before the read stopped.
    try {
        AwaitTask::run(store->loadSettings());
    } catch (const std::exception &) {
        failed = true;
    }
    QVERIFY(failed);
    QCOMPARE(store->gstEnabled, true);
    QCOMPARE(store->gstRate, 7.5);
    // There is no rollback: tax settings read before the bad column stay, and the fee and what
    // follows keep their earlier values. The reading order is therefore part of what is tested.
    QCOMPARE(store->enrollmentFee, 0);
    QCOMPARE(store->trainerCanCallMembers, false);
    QCOMPARE(store->currencyCode, CurrencyHelper::defaultCurrencyCode());
}

void SettingsRowsTest::receiptRowReadAndSaved()
{
    const QString gym = newGym(*m_client, QStringLiteral("Receipt Gym"));
    auto store = storeOn(gym);
    AwaitTask::run(store->loadReceiptSettings());
    // A gym without a receipt row counts as loaded, with empty settings; that is not the same as
    // the defaults, which return when the cache is reset.
    QVERIFY(store->receiptSettingsLoaded);
    QVERIFY(store->receiptSettings.isEmpty());

    // The old `updatedAt` is there to be overwritten: a year above 2000 in the stored row can only
    // come from the save.
    const Row given { { "gymName", "Receipt Gym" }, { "gstNumber", "29ABCDE1234F1Z5" }, { "enableGst", true },
        { "cgst", 9.0 }, { "sgst", 9.0 }, { "updatedAt", "1999-01-01T00:00:00" } };
    AwaitTask::run(store->saveReceiptSettings(given));
    // The saving store has the new values at once, without another load.
    QCOMPARE(store->receiptSettings.value("gstNumber").toString(), QStringLiteral("29ABCDE1234F1Z5"));
    const Row stored = AwaitTask::run(
        m_client->from("settings").select().eq("gymId", gym).eq("id", "receipt").maybeSingle().execute())
                           .row();
    QCOMPARE(stored.value("gymName").toString(), QStringLiteral("Receipt Gym"));
    QCOMPARE(stored.value("cgst").toDouble(), 9.0);
    // The save's own time replaces the caller's.
    QVERIFY(AppStore::safeDate(stored.value("updatedAt"))->date().year() > 2000);

    // A fresh store has no copy from the save, so what it shows was read from the server.
    auto reader = storeOn(gym);
    AwaitTask::run(reader->loadReceiptSettings());
    QCOMPARE(reader->receiptSettings.value("gstNumber").toString(), QStringLiteral("29ABCDE1234F1Z5"));
    // The reset clears the flag as well as the values, so the store no longer passes as loaded.
    reader->resetReceiptSettingsCache();
    QVERIFY(!reader->receiptSettingsLoaded);
    QCOMPARE(reader->receiptSettings, AppStore::defaultReceiptSettings());
}

void SettingsRowsTest::localeChoicesFromAnOpenBox()
{
    MemoryLocalStore local;
    // The box must be open and filled before the store is made, since the constructor is what
    // reads it.
    LocalBox *box = local.openBox(QStringLiteral("app_prefs"));
    box->put(QStringLiteral("currencyCode"), QStringLiteral("EUR"));
    box->put(QStringLiteral("taxLabel"), qint64(5)); // not text: the reading ends here
    box->put(QStringLiteral("countryDialCode"), QStringLiteral("+33"));
    AppStore store(m_client.get(), &local);
    // The choices are read in the order currency, tax label, dial code. The number under
    // `taxLabel` ends the reading without failing the constructor: EUR is taken, the default label
    // stays and +33 is never reached.
    QCOMPARE(store.currencyCode, QStringLiteral("EUR"));
    QCOMPARE(store.taxLabel, CurrencyHelper::defaultTaxLabel());
    QCOMPARE(store.countryDialCode, QStringLiteral("+91"));

    // A missing key, unlike a wrong type, does not end the reading: the currency falls back to the
    // default, and TVA and +33 are both taken.
    box->remove(QStringLiteral("currencyCode"));
    box->put(QStringLiteral("taxLabel"), QStringLiteral("TVA"));
    // A second store is needed because the first one read the box when it was built.
    AppStore second(m_client.get(), &local);
    QCOMPARE(second.currencyCode, CurrencyHelper::defaultCurrencyCode());
    QCOMPARE(second.taxLabel, QStringLiteral("TVA"));
    QCOMPARE(second.countryDialCode, QStringLiteral("+33"));
}

void SettingsRowsTest::twoDesksSetDifferentSettings_data()
{
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("one after the other") << false;
    QTest::newRow("at the same moment") << true;
}

void SettingsRowsTest::twoDesksSetDifferentSettings()
{
    // The owner changes the enrollment fee while reception's store still holds the old one
    // and reception picks another country: each keeps the other's setting.
    QFETCH(bool, atOnce);
    const QString gym = newGym(*m_client, QStringLiteral("Two Desk Gym"));
    upsert(*m_client, "settings",
        QVariantMap { { "gymId", gym }, { "id", "app" }, { "gstEnabled", true }, { "gstRate", 18.0 },
            { "enrollmentFee", qint64(100) }, { "currencyCode", "INR" }, { "taxLabel", "GST" },
            { "countryDialCode", "+91" } });
    auto owner = storeOn(gym);
    auto reception = storeOn(gym);
    // Both desks load before either writes, so each starts with a fee of 100 and the code +91.
    AwaitTask::run(owner->loadSettings());
    AwaitTask::run(reception->loadSettings());
    AppStore::LocaleChoice choice;
    choice.dialCode = QStringLiteral("+44");
    if (atOnce) {
        // Both calls are started before either is waited for, so the two saves can overlap;
        // awaiting the first before making the second would turn this into the other case.
        auto fee = owner->setEnrollmentFee(750);
        auto dial = reception->updateLocaleSettings(choice);
        AwaitTask::run(std::move(fee));
        AwaitTask::run(std::move(dial));
    } else {
        AwaitTask::run(owner->setEnrollmentFee(750));
        AwaitTask::run(reception->updateLocaleSettings(choice));
    }
    const Row row = appRow(gym);
    // Reception still holds a fee of 100 while it saves the dial code. If that old value were
    // written along with it, the owner's 750 would be lost here.
    QCOMPARE(row.value("enrollmentFee").toLongLong(), 750);
    QCOMPARE(row.value("countryDialCode").toString(), QStringLiteral("+44"));
    QCOMPARE(row.value("gstRate").toDouble(), 18.0);
    QCOMPARE(reception->enrollmentFee, 100); // its own copy follows the settings listener
}

void SettingsRowsTest::receiptFieldsOfTwoDesks()
{
    const QString gym = newGym(*m_client, QStringLiteral("Receipt Desks Gym"));
    upsert(*m_client, "settings",
        QVariantMap { { "gymId", gym }, { "id", "receipt" }, { "gymName", "Iron Den" },
            { "address", "1 Old Road" }, { "contactPhone", "9000000001" }, { "enableGst", false } });
    auto owner = storeOn(gym);
    auto reception = storeOn(gym);
    AwaitTask::run(owner->loadReceiptSettings());
    AwaitTask::run(reception->loadReceiptSettings());
    // The row as both forms opened it. It goes along with each save as the base: a field that
    // equals the base was not touched by that desk, so its old value must not overwrite what the
    // other desk stored.
    const Row opened = owner->receiptSettings;
    // Each form sends every field; each desk changed one, from the row as both opened it.
    Row byOwner = opened;
    byOwner.insert("address", "2 New Road");
    Row byReception = opened;
    byReception.insert("contactPhone", "9000000002");
    // Both saves start from the same base and change different fields, so both must be accepted
    // whichever reaches the server first.
    auto a = owner->saveReceiptSettings(byOwner, opened);
    auto b = reception->saveReceiptSettings(byReception, opened);
    AwaitTask::run(std::move(a));
    AwaitTask::run(std::move(b));
    // Queries the server again at each call, so it can be used before and after the refused save.
    const auto stored = [&] {
        return AwaitTask::run(
            m_client->from("settings").select().eq("gymId", gym).eq("id", "receipt").maybeSingle().execute())
            .row();
    };
    QCOMPARE(stored().value("address").toString(), QStringLiteral("2 New Road"));
    QCOMPARE(stored().value("contactPhone").toString(), QStringLiteral("9000000002"));
    QCOMPARE(stored().value("gymName").toString(), QStringLiteral("Iron Den"));

    // Reception's form, still showing the old address, changes it too: refused, not stored.
    Row again = opened;
    // The base says "1 Old Road", the server now has "2 New Road" and the form wants "3 Side
    // Lane": the same field changed on both sides. The old phone number in this form equals the
    // base and so is no conflict.
    again.insert("address", "3 Side Lane");
    QString refused;
    try {
        AwaitTask::run(reception->saveReceiptSettings(again, opened));
    } catch (const std::exception &e) {
        refused = QString::fromUtf8(e.what());
    }
    // The text names the field and its present value, so the user can decide without reloading the
    // form first.
    QCOMPARE(refused,
        QStringLiteral("Changed on another desk meanwhile: Address is now “2 New Road”. Nothing was saved; "
                       "check and save again."));
    QCOMPARE(stored().value("address").toString(), QStringLiteral("2 New Road"));
}

// No widgets are used, so a core application without a display is enough; the backend calls need
// only its event loop.
QTEST_GUILESS_MAIN(SettingsRowsTest)
#include "tst_settings_rows.moc"
