// Member and invoice rows written by the store against the local backend with the real
// schema: read back as written, refused without a gym, invoice numbers unique per gym even
// when two desks issue them at once.
#include "AwaitTask.h"
#include "LocalbaseInfo.h"
#include "TestHttp.h"

#include "data/invoice_amounts.h"
#include "data/store.h"
#include "utils/RowValues.h"

#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "system/AppError.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

namespace {

QString digits(int n)
{
    QString s = QString::number(QRandomGenerator::global()->bounded(6, 10));
    while (s.size() < n)
        s += QString::number(QRandomGenerator::global()->bounded(10));
    return s;
}

// Confirms a sign-up from the local backend's outbox when it asks for confirmation.
bool confirmFromOutbox(TestHttp &http, const QString &email)
{
    const QString outbox = qEnvironmentVariable("KARVELLO_LOCALBASE_OUTBOX");
    if (outbox.isEmpty())
        return false;
    const QDir dir(outbox);
    for (const QString &name : dir.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name | QDir::Reversed)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QVariantMap mail = Json::parseObject(f.readAll());
        if (mail.value("to").toString().compare(email, Qt::CaseInsensitive) != 0)
            continue;
        const QUrl link(mail.value("link").toString());
        http.send("GET", link.path() + QLatin1Char('?') + link.query(QUrl::FullyEncoded));
        return true;
    }
    return false;
}

qint64 g_nextId = QDateTime::currentMSecsSinceEpoch() * 10 + QRandomGenerator::global()->bounded(10);

QString newInvoiceId()
{
    return QString::number(++g_nextId);
}

} // namespace

class StoreRowsBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void memberRowReadsBack();
    void invoiceRowReadsBack();
    void guardWritesNothingWithoutGym();
    void twoDesksNeverShareANumber();

private:
    AppStore *newStore();
    Row readRow(const QString &table, const QString &id);
    Row invoiceFor(const QString &memberId, qint64 number);

    std::unique_ptr<TestHttp> m_http;
    std::unique_ptr<Supabase::SupabaseClient> m_client;
    QString m_gym;
    QString m_memberId = QStringLiteral("1");
    std::vector<std::unique_ptr<AppStore>> m_stores;
};

void StoreRowsBackendTest::initTestCase()
{
    QString error;
    const auto info = LocalbaseInfo::load(&error);
    if (!info)
        QFAIL(qPrintable(QStringLiteral("no test server: ") + error));
    m_http = std::make_unique<TestHttp>(*info);

    const QString run = uniqueName(QStringLiteral("rows")).toLower();
    const QString email = QStringLiteral("owner-%1@store.test").arg(run);
    const QString password = QStringLiteral("Pw-") + run;
    QString token = m_http->signUp(email, password, {}, &error);
    if (token.isEmpty() && confirmFromOutbox(*m_http, email))
        token = m_http->signIn(email, password, &error);
    QVERIFY2(!token.isEmpty(), qPrintable(error));

    Supabase::SupabaseSettings settings;
    settings.baseUrl = info->url;
    settings.anonKey = info->anonKey;
    m_client = std::make_unique<Supabase::SupabaseClient>(settings);
    const Supabase::Session session = AwaitTask::run(m_client->auth().signInWithPassword(email, password));
    QVERIFY(!session.accessToken.isEmpty());

    m_gym = QStringLiteral("GYM") + digits(8);
    const QString uid = m_client->auth().currentUser()->id;
    AwaitTask::run(m_client->from("gyms")
                       .insert(QVariantMap { { "gymId", m_gym }, { "name", "Rows Gym" }, { "ownerUid", uid } })
                       .execute());
}

AppStore *StoreRowsBackendTest::newStore()
{
    m_stores.push_back(std::make_unique<AppStore>(m_client.get()));
    AppStore *store = m_stores.back().get();
    store->activeGymId = m_gym;
    return store;
}

Row StoreRowsBackendTest::readRow(const QString &table, const QString &id)
{
    const auto result = AwaitTask::run(
        m_client->from(table).select().eq("gymId", m_gym).eq("id", id).maybeSingle().execute());
    return result.row();
}

Row StoreRowsBackendTest::invoiceFor(const QString &memberId, qint64 number)
{
    const QString now = Rows::isoLocal(QDateTime(QDate(2025, 6, 10), QTime(9, 30, 15, 123)));
    const InvoiceAmounts::Stored a = InvoiceAmounts::admission(1000, 200, "amount", 100, true, 18, 500);
    return {
        { "id", newInvoiceId() }, { "invoiceNo", number }, { "memberId", memberId }, { "memberName", "Asha Rao" },
        { "type", "Admission" }, { "date", now }, { "startDate", now },
        { "endDate", Rows::isoLocal(QDateTime(QDate(2025, 7, 10), QTime(9, 30, 15, 123))) }, { "plan", "Gold" },
        { "vip", false }, { "batch", Json::nullValue() }, { "price", qint64(1000) },
        { "extraSession", Json::nullValue() }, { "extraPlan", Json::nullValue() }, { "extraPrice", qint64(0) },
        { "enrollmentFee", qint64(200) }, { "discountType", "amount" }, { "discount", a.discountAmount },
        { "subtotal", a.subtotal }, { "gstEnabled", true }, { "gstRate", 18.0 }, { "gstAmount", a.tax },
        { "total", a.total }, { "paid", qint64(500) }, { "paymentMode", "Cash" }, { "remaining", a.remaining },
        { "updatedAt", now },
        { "paymentsHistory", QVariantList { QVariantMap { { "amount", qint64(500) }, { "mode", "Cash" }, { "time", now } } } },
    };
}

void StoreRowsBackendTest::memberRowReadsBack()
{
    AppStore *store = newStore();
    const QString now = Rows::isoLocal(QDateTime(QDate(2025, 6, 10), QTime(9, 30, 15, 123)));
    const QString phone = digits(10);
    const Row member = {
        { "id", m_memberId }, { "name", "Asha Rao" }, { "address", "12 Hill Rd" }, { "gender", "Female" },
        { "countryCode", "91" }, { "phone", phone }, { "plan", "Gold" }, { "extraSession", Json::nullValue() },
        { "extraPlan", Json::nullValue() }, { "vip", false }, { "birthdate", "1990-05-01" },
        { "nameLower", "asha rao" }, { "phoneStr", phone }, { "idStr", m_memberId }, { "startDate", now },
        { "endDate", Rows::isoLocal(QDateTime(QDate(2025, 7, 10), QTime(9, 30, 15, 123))) }, { "createdAt", now },
        { "updatedAt", now }, { "batch", "Morning" },
        { "workoutPlan", QVariantList { QVariantMap { { "dayKey", "day1" }, { "isRest", false }, { "exercises", QVariantList {} } } } },
    };
    AwaitTask::run(store->writeIfChanged("members", m_memberId, member));
    const Row back = readRow("members", m_memberId);
    QVERIFY2(!back.isEmpty(), "the member row was not stored");
    QVERIFY(!back.contains("password"));
    QCOMPARE(back.value("gymId").toString(), m_gym);
    for (auto it = member.cbegin(); it != member.cend(); ++it) {
        const QVariant got = back.value(it.key());
        if (it.key().endsWith("Date") || it.key().endsWith("At")) {
            QCOMPARE(AppStore::safeDate(got), AppStore::safeDate(it.value()));
            continue;
        }
        QVERIFY2(Json::serialize(got) == Json::serialize(it.value()),
            qPrintable(it.key() + ": " + Json::serialize(got) + " != " + Json::serialize(it.value())));
    }

    // An update of some columns merges: the others keep their values.
    AwaitTask::run(store->writeIfChanged("members", m_memberId, { { "plan", "Silver" } }));
    const Row merged = readRow("members", m_memberId);
    QCOMPARE(merged.value("plan").toString(), QStringLiteral("Silver"));
    QCOMPARE(merged.value("name").toString(), QStringLiteral("Asha Rao"));
}

void StoreRowsBackendTest::invoiceRowReadsBack()
{
    AppStore *store = newStore();
    const Row invoice = invoiceFor(m_memberId, store->nextUniqueInvoiceNo());
    const Row written = AwaitTask::run(store->insertInvoiceWithUniqueNo(invoice));
    const Row back = readRow("payments", written.value("id").toString());
    QVERIFY2(!back.isEmpty(), "the invoice row was not stored");
    for (auto it = invoice.cbegin(); it != invoice.cend(); ++it) {
        const QVariant got = back.value(it.key());
        if (it.key() == "date" || it.key().endsWith("Date") || it.key().endsWith("At")) {
            QCOMPARE(AppStore::safeDate(got), AppStore::safeDate(it.value()));
            continue;
        }
        if (it.key() == "paymentsHistory")
            continue; // its time is a text inside the list: compared below
        // Whole numbers stay whole (1000) and decimals stay decimals (1298.0).
        QVERIFY2(Json::serialize(got) == Json::serialize(it.value()),
            qPrintable(it.key() + ": " + Json::serialize(got) + " != " + Json::serialize(it.value())));
    }
    const QVariantMap entry = back.value("paymentsHistory").toList().value(0).toMap();
    QCOMPARE(entry.value("amount").typeId(), QMetaType::LongLong);
    QCOMPARE(entry.value("amount").toLongLong(), 500);
    QCOMPARE(entry.value("mode").toString(), QStringLiteral("Cash"));
    QCOMPARE(back.value("total").typeId(), QMetaType::Double);
    QCOMPARE(back.value("price").typeId(), QMetaType::LongLong);
}

void StoreRowsBackendTest::guardWritesNothingWithoutGym()
{
    AppStore store(m_client.get());
    const Row row = { { "name", "Nobody" } };
    try {
        AwaitTask::run(store.writeIfChanged("members", "999", row));
        QFAIL("a write without a gym went through");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QStringLiteral("❌ activeGymId is empty — write blocked"));
    }
    QVERIFY(readRow("members", "999").isEmpty());
}

void StoreRowsBackendTest::twoDesksNeverShareANumber()
{
    // Two desks of one gym, each with its own counter and nothing loaded: both start at 1.
    AppStore *a = newStore();
    AppStore *b = newStore();
    const auto race = [&]() -> QCoro::Task<> {
        for (int round = 0; round < 4; ++round) {
            auto first = a->insertInvoiceWithUniqueNo(invoiceFor(m_memberId, a->nextUniqueInvoiceNo()));
            auto second = b->insertInvoiceWithUniqueNo(invoiceFor(m_memberId, b->nextUniqueInvoiceNo()));
            co_await std::move(first);
            co_await std::move(second);
        }
    };
    AwaitTask::run(race(), 60000);

    const auto result = AwaitTask::run(m_client->from("payments").select("id,invoiceNo").eq("gymId", m_gym).execute());
    QSet<qint64> numbers;
    for (const QVariantMap &row : result.rows())
        numbers.insert(row.value("invoiceNo").toLongLong());
    QCOMPARE(numbers.size(), result.rows().size());
    QCOMPARE(result.rows().size(), 1 + 8); // the earlier invoice and this race's eight
}

QTEST_GUILESS_MAIN(StoreRowsBackendTest)
#include "tst_store_rows_backend.moc"
