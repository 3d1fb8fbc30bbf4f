#pragma once

// A gym on the local backend for the member and invoice change tests: an owner signed in
// through the application's client, a gym with its plan catalogue, members with their
// admission invoices written as the add form writes them, and stores loaded from the
// backend's rows. Also a store on a client that reaches no server, for failure tests.
#include "SeedIds.h"
#include "TestAccounts.h"
#include "data/invoice_amounts.h"
#include "data/store.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace ChangesFixture {

using TestAccounts::digits;

// Whether two values mean the same: dates by their reading, numbers by value (1500 and
// 1500.0 alike), lists and maps by their JSON.
inline bool same(const QVariant &a, const QVariant &b)
{
    const bool nullA = !a.isValid() || a.isNull();
    const bool nullB = !b.isValid() || b.isNull();
    if (nullA || nullB)
        return nullA == nullB;
    if (Rows::isNumber(a) && Rows::isNumber(b))
        return a.toDouble() == b.toDouble();
    const auto da = AppStore::safeDate(a);
    const auto db = AppStore::safeDate(b);
    if (da && db && a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString
        && a.toString().size() > 10)
        return *da == *db;
    return Json::serialize(a) == Json::serialize(b);
}

class Gym
{
public:
    QString gymId;
    QString ownerEmail;
    QString ownerPassword;
    std::unique_ptr<TestHttp> http;
    std::unique_ptr<Supabase::SupabaseClient> client;
    std::vector<std::unique_ptr<AppStore>> stores;

    // Signs an owner up and in, makes the gym and its catalogue. False with *error set when
    // the test server is missing.
    bool open(const QString &tag, QString *error)
    {
        const auto info = LocalbaseInfo::load(error);
        if (!info)
            return false;
        http = std::make_unique<TestHttp>(*info);
        const QString run = uniqueName(tag).toLower();
        ownerEmail = QStringLiteral("owner-%1@changes.test").arg(run);
        ownerPassword = QStringLiteral("Pw-") + run;
        client = signedInClient(ownerEmail, ownerPassword, error);
        if (!client)
            return false;
        AppStore::setProcessServices(client.get(), nullptr);
        gymId = TestAccounts::newGymId();
        const QString uid = client->auth().currentUser()->id;
        const QVariantMap gym = { { "gymId", gymId }, { "name", "Changes Gym" }, { "ownerUid", uid } };
        AwaitTask::run(client->from("gyms").insert(gym).execute());
        const QVariantList plans = {
            QVariantMap { { "name", "Monthly" }, { "days", 30 }, { "price", 1000 } },
            QVariantMap { { "name", "Quarterly" }, { "days", 90 }, { "price", 2700 } },
        };
        const QVariantList sessions = { QVariantMap { { "name", "Yoga" },
            { "plans",
                QVariantList {
                    QVariantMap { { "name", "Yoga 10" }, { "days", 10 }, { "price", 800 } } } } } };
        const QVariantList catalogue = {
            QVariantMap { { "gymId", gymId }, { "id", "Gym" }, { "plans", plans } },
            QVariantMap { { "gymId", gymId }, { "id", "extras" }, { "sessions", sessions },
                { "plans", QVariantList {} } },
        };
        AwaitTask::run(client->from("categories").upsert(catalogue).execute());
        return true;
    }

    std::unique_ptr<Supabase::SupabaseClient> signedInClient(
        const QString &email, const QString &password, QString *error)
    {
        if (!TestAccounts::makeAccount(*http, email, password, error))
            return nullptr;
        auto c = std::make_unique<Supabase::SupabaseClient>(settings(http->info().url));
        AwaitTask::run(c->auth().signInWithPassword(email, password));
        return c;
    }

    Supabase::SupabaseSettings settings(const QUrl &url) const
    {
        return TestAccounts::settings(url, http->info().anonKey, 5000);
    }

    // A member (not VIP) with his admission invoice, as the add form stores them. start:
    // the plan period's start; paid: the amount paid at admission. Returns the member id.
    QString addMember(const QString &name, const QDateTime &start, qint64 paid,
        const QString &plan = "Monthly", qint64 days = 30, qint64 price = 1000)
    {
        const QString id = QString::number(++m_memberNo);
        const QString phone = digits(10);
        const QString now = Rows::isoLocal(Clock::now());
        const QDateTime end = start.addDays(days);
        const QVariantMap member = {
            { "gymId", gymId },
            { "id", id },
            { "name", name },
            { "address", "1 Main St" },
            { "gender", "Female" },
            { "countryCode", "91" },
            { "phone", phone },
            { "plan", plan },
            { "extraSession", Json::nullValue() },
            { "extraPlan", Json::nullValue() },
            { "vip", false },
            { "birthdate", Json::nullValue() },
            { "nameLower", name.toLower() },
            { "phoneStr", phone },
            { "idStr", id },
            { "startDate", Rows::isoLocal(start) },
            { "endDate", Rows::isoLocal(end) },
            { "createdAt", now },
            { "updatedAt", now },
            { "batch", "Morning" },
        };
        AwaitTask::run(client->from("members").upsert(member).execute());
        const InvoiceAmounts::Stored a
            = InvoiceAmounts::admission(double(price), 0, "amount", 0, false, 18, double(paid));
        QVariantList history;
        if (paid >= 1)
            history.append(QVariantMap { { "amount", paid }, { "mode", "Cash" }, { "time", now } });
        const QVariantMap invoice = {
            { "gymId", gymId },
            { "id", nextInvoiceId() },
            { "invoiceNo", ++m_invoiceNo },
            { "memberId", id },
            { "memberName", name },
            { "type", "Admission" },
            { "date", now },
            { "startDate", Rows::isoLocal(start) },
            { "endDate", Rows::isoLocal(end) },
            { "plan", plan },
            { "vip", false },
            { "batch", "Morning" },
            { "price", price },
            { "extraSession", Json::nullValue() },
            { "extraPlan", Json::nullValue() },
            { "extraPrice", qint64(0) },
            { "enrollmentFee", qint64(0) },
            { "discountType", "amount" },
            { "discount", a.discountAmount },
            { "subtotal", a.subtotal },
            { "gstEnabled", false },
            { "gstRate", 18.0 },
            { "gstAmount", a.tax },
            { "total", a.total },
            { "paid", paid },
            { "paymentMode", "Cash" },
            { "remaining", a.remaining },
            { "updatedAt", now },
            { "paymentsHistory", history },
        };
        AwaitTask::run(client->from("payments").insert(invoice).execute());
        return id;
    }

    // An invoice id after every id issued so far (ids are creation times in ms).
    QString nextInvoiceId()
    {
        m_lastInvoiceId = std::max(m_lastInvoiceId + 1, SeedIds::firstInvoiceId(Clock::now()));
        return QString::number(m_lastInvoiceId);
    }

    RowList rows(const QString &table, const QString &column, const QString &value)
    {
        return AwaitTask::run(client->from(table).select().eq("gymId", gymId).eq(column, value).execute())
            .rows();
    }

    QVariantMap row(const QString &table, const QString &id)
    {
        return AwaitTask::run(
            client->from(table).select().eq("gymId", gymId).eq("id", id).maybeSingle().execute())
            .row();
    }

    // A store of this gym (or of `gym`) on a client, loaded with the gym's members,
    // invoices and catalogue as the backend holds them.
    AppStore *loadedStore(Supabase::SupabaseClient *on = nullptr)
    {
        stores.push_back(std::make_unique<AppStore>(on ? on : client.get()));
        AppStore *store = stores.back().get();
        store->activeGymId = gymId;
        reload(store);
        return store;
    }

    void reload(AppStore *store)
    {
        store->members = AwaitTask::run(client->from("members").select().eq("gymId", gymId).execute()).rows();
        store->payments
            = AwaitTask::run(client->from("payments").select().eq("gymId", gymId).execute()).rows();
        store->categories
            = AwaitTask::run(client->from("categories").select().eq("gymId", gymId).execute()).rows();
        store->pagedMembers = store->members;
        store->pagedInvoices = store->payments;
    }

    // A store whose writes fail, loaded from the real backend: on a client that reaches no
    // server, else on a signed-in stranger the backend's rules allow nothing in this gym.
    // Null (and why) when the stranger could not sign in.
    AppStore *failingStore(bool unreachable, QString *error)
    {
        if (unreachable)
            return unreachableStore();
        auto stranger
            = signedInClient(uniqueName("stranger").toLower() + "@changes.test", "Pw-stranger-1", error);
        if (!stranger)
            return nullptr;
        m_strangers.push_back(std::move(stranger));
        return loadedStore(m_strangers.back().get());
    }

    // A store whose client reaches nothing (a closed port), loaded from the real backend.
    AppStore *unreachableStore()
    {
        if (!m_deadClient) {
            m_deadClient
                = std::make_unique<Supabase::SupabaseClient>(settings(TestAccounts::closedPortUrl()));
        }
        return loadedStore(m_deadClient.get());
    }

private:
    int m_memberNo = 100;
    qint64 m_invoiceNo = 1000;
    qint64 m_lastInvoiceId = 0;
    std::unique_ptr<Supabase::SupabaseClient> m_deadClient;
    std::vector<std::unique_ptr<Supabase::SupabaseClient>> m_strangers;
};

// The message of what f throws; empty when it throws nothing.
inline QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// An extra invoice of the gym's "Yoga 10" session plan from `start`, no discount, `paid`
// paid in `mode`.
inline AppStore::ExtraInvoiceRequest yogaInvoice(const QString &memberId, const QDateTime &start,
    qint64 paid = 0, const QString &mode = QStringLiteral("Cash"))
{
    AppStore::ExtraInvoiceRequest extra;
    extra.memberId = memberId;
    extra.extraSession = "Yoga";
    extra.plan = "Yoga 10";
    extra.startDate = start;
    extra.discountType = "amount";
    extra.paid = paid;
    extra.paymentMode = mode;
    return extra;
}

inline Row cachedById(const RowList &list, const QString &id)
{
    for (const Row &row : list) {
        if (Rows::text(row.value("id")) == id)
            return row;
    }
    return {};
}

// The cached row and the backend's agree on the given columns; the message names the first
// that differs.
inline QString differs(const Row &cached, const Row &stored, const QStringList &keys)
{
    if (cached.isEmpty() != stored.isEmpty())
        return cached.isEmpty() ? QStringLiteral("not cached but stored")
                                : QStringLiteral("cached but not stored");
    for (const QString &key : keys) {
        if (!same(cached.value(key), stored.value(key)))
            return key + ": cached " + Json::serialize(cached.value(key)) + " stored "
                + Json::serialize(stored.value(key));
    }
    return {};
}

inline const QStringList &memberKeys()
{
    static const QStringList keys = { "plan", "startDate", "endDate", "extraSession", "extraPlan", "vip",
        "batch", "blocked", "markedOut", "workoutPlan" };
    return keys;
}

inline const QStringList &invoiceKeys()
{
    static const QStringList keys = { "invoiceNo", "memberId", "type", "oldType", "plan", "price", "total",
        "paid", "remaining", "status", "paymentMode", "startDate", "endDate", "paymentsHistory" };
    return keys;
}

} // namespace ChangesFixture
