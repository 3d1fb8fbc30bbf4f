/*
 * Holds the store's process-wide instance, its lifecycle and the route by which a change reaches
 * the screens, with the default values and the date reader the store uses. Services are registered
 * first, and the first request for the shared store builds it from them. A change enters through
 * notify, or refreshUI for everything at once: the row indexes are brought up to date, then the
 * area's signal goes out, then the general one. The ledger hears of payments before later
 * listeners because it connects in the constructor. Auth and app lifecycle events run beside this,
 * and a resume may start a new sync of the gym.
 */
#include "data/store.h"

#include "data/member_dues.h"
#include "data/row_index.h"
#include "storage/LocalStore.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/realtime/RowStream.h"
#include "system/Clock.h"
#include "utils/CurrencyHelper.h"

#include <QTimeZone>

namespace {

// The local store is held by a QPointer, which turns null when that object is destroyed. The other
// two are plain pointers, so the client has to outlive its use here, and the store's destructor
// clears its own entry.
struct ProcessServices
{
    Supabase::SupabaseClient *client = nullptr;
    QPointer<LocalStore> localStore;
    AppStore *store = nullptr;
};

ProcessServices &process()
{
    // Built on the first call, so it does not depend on the order in which static objects of other
    // source files are initialised.
    static ProcessServices services;
    return services;
}

// The value of `count` ASCII digits of `text` from `at`; -1 when one of them is no digit or
// the text ends first.
int digitsAt(const QString &text, qsizetype at, int count)
{
    // This bound lets callers ask for a field at a fixed offset without checking the text's
    // length: a text that is too short reads as -1, like a wrong character.
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text.at(at + i).unicode();
        // Compared with the ASCII range because QChar's own digit test also accepts digits of
        // other scripts, for which the subtraction below would give a wrong value.
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// With b left at 0 only `a` is accepted. A place past the end is no match, so callers may probe
// optional parts of a text without a length check.
bool charAt(const QString &text, qsizetype at, char16_t a, char16_t b = 0)
{
    if (at >= text.size())
        return false;
    const char16_t c = text.at(at).unicode();
    return c == a || (b && c == b);
}

} // namespace

AppStore::AppStore(Supabase::SupabaseClient *client_, LocalStore *localStore_, QObject *parent)
    : QObject(parent), client(client_), localStore(localStore_),
      currencyCode(CurrencyHelper::defaultCurrencyCode()), taxLabel(CurrencyHelper::defaultTaxLabel())
{
    // The indexes by key follow every change of their lists before anyone hears of it
    // (notify), and dues follow every change of the invoices next (the first connection is
    // served first), so a listener always reads them current.
    m_memberIndex = std::make_unique<RowIndex>();
    // Named with a number column, so invoices can be found by invoiceNo as well as by id; the
    // member index answers for ids only.
    m_invoiceIndex = std::make_unique<RowIndex>(QStringLiteral("invoiceNo"));
    m_ledger = new MemberLedger(*this, this);
    connect(this, &AppStore::paymentsChanged, m_ledger, &MemberLedger::follow);
    loadLocaleSettings();
    // A refusal may mean that the owner removed this account meanwhile.
    if (client)
        connect(client, &Supabase::SupabaseClient::refused, this, [this] { checkStanding(); });
    // The lifecycle observer is the frame's connection to didChangeAppLifecycleState.
    _setupAuthListener();
}

AppStore::~AppStore()
{
    dispose();
    // Only the shared store clears the entry. One constructed directly was never registered, and
    // its end must not drop the shared one. Once cleared, hasInstance() is false and the next
    // instance() makes a new store.
    if (process().store == this)
        process().store = nullptr;
}

AppStore &AppStore::instance()
{
    ProcessServices &p = process();
    // The client and local store are read once, here. setProcessServices therefore has to run
    // before the first call; a later one does not reach a store that exists already.
    if (!p.store)
        p.store = new AppStore(p.client, p.localStore);
    return *p.store;
}

bool AppStore::hasInstance()
{
    return process().store != nullptr;
}

void AppStore::setProcessServices(Supabase::SupabaseClient *client, LocalStore *localStore)
{
    process().client = client;
    process().localStore = localStore;
}

void AppStore::whenBackendBack(QObject *context, std::function<void()> again) const
{
    // The connection ends with `context`, so `again` is not run for an object that is gone. Until
    // then it runs on each return of the backend, not just the first. Without a client nothing is
    // connected.
    if (client)
        connect(client, &Supabase::SupabaseClient::reachableAgain, context, std::move(again));
}

QVariantMap AppStore::defaultDashboardStats()
{
    // The counts are qint64 and the revenue a double from the start, so the variants have a
    // definite number type before any figures are loaded.
    return { { QStringLiteral("total"), qint64(0) }, { QStringLiteral("active"), qint64(0) },
        { QStringLiteral("expired"), qint64(0) }, { QStringLiteral("blocked"), qint64(0) },
        { QStringLiteral("todayExpired"), qint64(0) }, { QStringLiteral("todayRevenue"), 0.0 } };
}

QHash<QString, qint64> AppStore::defaultTodayCounters()
{
    return { { QStringLiteral("admissions"), 0 }, { QStringLiteral("renewals"), 0 },
        { QStringLiteral("duePaid"), 0 } };
}

QHash<QString, QStringList> AppStore::defaultTodayCounterMemberIds()
{
    return { { QStringLiteral("admissions"), {} }, { QStringLiteral("renewals"), {} },
        { QStringLiteral("duePaid"), {} } };
}

QHash<QString, qint64> AppStore::defaultMemberCounts()
{
    return { { QStringLiteral("total"), 0 }, { QStringLiteral("active"), 0 },
        { QStringLiteral("expired"), 0 }, { QStringLiteral("blocked"), 0 } };
}

Row AppStore::defaultReceiptSettings()
{
    // The signature is listed with a null value instead of being left out, unlike the text fields,
    // which start as empty strings.
    return { { QStringLiteral("gymName"), QString() }, { QStringLiteral("gstNumber"), QString() },
        { QStringLiteral("address"), QString() }, { QStringLiteral("comments"), QString() },
        { QStringLiteral("contactPhone"), QString() }, { QStringLiteral("contactEmail"), QString() },
        { QStringLiteral("enableGst"), false }, { QStringLiteral("cgst"), 0.0 },
        { QStringLiteral("sgst"), 0.0 }, { QStringLiteral("signatureUrl"), QVariant::fromValue(nullptr) } };
}

void StoreSignals::guarded(const std::function<void()> &emitIt)
{
    // An exception must not pass through Qt's signal delivery into the code that changed the data.
    // It still ends the emission it was thrown in, so listeners later in that signal's order miss
    // it; that is why callers wrap each signal separately.
    try {
        emitIt();
    } catch (const std::exception &e) {
        qWarning().noquote() << "⚠️ Store listener failed:" << e.what();
    } catch (...) {
        qWarning("⚠️ Store listener failed");
    }
}

void AppStore::refreshUI()
{
    // A notice for everything names no ids. An index that still matches its list is kept, and any
    // other is dropped and made again on its next look-up.
    const RowChanges all = RowChanges::everything();
    _followIndex(StoreArea::members, all);
    _followIndex(StoreArea::payments, all);
    // The invoices may have been read again whole (a reload): a new one of this desk found
    // among them stored is followed no more, as when the feed brings it.
    if (!m_newInvoices.isEmpty())
        _followNewInvoices();
    StoreSignals::guarded([&] { Q_EMIT membersChanged(all); });
    StoreSignals::guarded([&] { Q_EMIT paymentsChanged(all); });
    StoreSignals::guarded([&] { Q_EMIT catalogueChanged(all); });
    StoreSignals::guarded([&] { Q_EMIT enquiriesChanged(all); });
    StoreSignals::guarded([&] { Q_EMIT settingsChanged(); });
    StoreSignals::guarded([&] { Q_EMIT statisticsChanged(); });
    StoreSignals::guarded([&] { Q_EMIT sessionChanged(); });
    StoreSignals::guarded([&] { Q_EMIT changed(); });
}

void AppStore::notify(StoreArea area, const RowChanges &rows)
{
    // An empty notice sends nothing at all, not even changed(). Areas whose signal carries no
    // rows, such as settings, also need a non-empty notice to be heard.
    if (rows.isEmpty())
        return;
    // Has to come before the signals: a listener may look up a row by id at once.
    _followIndex(area, rows);
    if (area == StoreArea::payments && !m_newInvoices.isEmpty())
        _followNewInvoices();
    StoreSignals::guarded([&] {
        switch (area) {
        case StoreArea::members:
            Q_EMIT membersChanged(rows);
            break;
        case StoreArea::payments:
            Q_EMIT paymentsChanged(rows);
            break;
        case StoreArea::catalogue:
            Q_EMIT catalogueChanged(rows);
            break;
        case StoreArea::enquiries:
            Q_EMIT enquiriesChanged(rows);
            break;
        case StoreArea::settings:
            Q_EMIT settingsChanged();
            break;
        case StoreArea::statistics:
            Q_EMIT statisticsChanged();
            break;
        case StoreArea::session:
            Q_EMIT sessionChanged();
            break;
        case StoreArea::staff:
        case StoreArea::attendance:
            break; // the operator store's
        }
    });
    // Guarded apart from the area's signal, so a listener that throws there does not keep
    // changed() from going out. For staff and attendance this is the only signal sent.
    StoreSignals::guarded([&] { Q_EMIT changed(); });
}

void AppStore::_setupAuthListener()
{
    // Drops the earlier connection first, so calling this again does not leave two listeners that
    // log each event twice.
    if (authSubscription)
        QObject::disconnect(authSubscription);
    if (!client)
        return;
    // The flag lives in the mutable lambda and keeps its value between events. SignedOut twice in
    // a row logs one line; a sign-in or token refresh in between clears it, so the next logout is
    // logged again.
    authSubscription = client->auth().onAuthStateChange(this,
        [signedOut = false](Supabase::AuthEvent event, const std::optional<Supabase::Session> &) mutable {
            switch (event) {
            case Supabase::AuthEvent::SignedIn:
            case Supabase::AuthEvent::TokenRefreshed:
                signedOut = false;
                qInfo().noquote() << QStringLiteral("🔒 Supabase Session: ") + Supabase::authEventName(event);
                break;
            case Supabase::AuthEvent::SignedOut:
                // A logout reports the end of the session more than once: one line.
                if (!signedOut)
                    qInfo().noquote() << QStringLiteral("🔓 Supabase Session: Signed Out");
                signedOut = true;
                break;
            default:
                break;
            }
        });
}

bool AppStore::hasAuthSession() const
{
    return client && client->auth().currentSession().has_value();
}

QCoro::Task<> AppStore::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (state != AppLifecycleState::Resumed)
        co_return;
    // The store can be destroyed while the sync below is awaited. The guard is tested after that
    // point, and no member is touched once the coroutine resumes.
    QPointer<AppStore> self(this);
    try {
        qInfo().noquote() << QStringLiteral("📱 App Resumed: Validating session...");
        if (!hasAuthSession()) {
            // Only worth a warning when something here ran on a session (a gym or a member
            // session); a start without anyone signed in is the normal case.
            if (!activeGymId.isEmpty() || memberMode)
                qWarning().noquote() << QStringLiteral("⚠️ Session invalid on resume");
            co_return;
        }
        if (!activeGymId.isEmpty() && !memberMode) {
            // Never synced counts as stale. The division drops part minutes, so the limit is
            // reached at 16 full minutes: 959 seconds give 15 and are fresh, 960 give 16 and are
            // stale.
            const bool stale = !lastSyncAt || lastSyncAt->secsTo(Clock::now()) / 60 > 15;
            if (stale) {
                qInfo().noquote() << QStringLiteral("🔄 Auto-syncing gym records on resume...");
                co_await initForGymSupabase(activeGymId);
            }
        }
    } catch (const std::exception &e) {
        if (self)
            qWarning().noquote() << QStringLiteral("❌ Resume session check failed: ")
                    + QString::fromUtf8(e.what());
    }
}

void AppStore::dispose()
{
    // May run more than once, since the destructor calls it again: resetting an empty subscription
    // does nothing, and the auth handle is cleared after it is disconnected.
    expiryStatsSubscription.reset();
    membersSubscription.reset();
    paymentsSubscription.reset();
    categoriesSubscription.reset();
    enquiriesSubscription.reset();
    batchesSubscription.reset();
    settingsSubscription.reset();
    invoiceStatsSubscription.reset();
    accessSubscription.reset();
    if (authSubscription)
        QObject::disconnect(authSubscription);
    authSubscription = {};
    m_disposed = true;
}

QString AppStore::formatCurrency(double amount) const
{
    return CurrencyHelper::format(amount, currencyCode);
}

std::optional<QDateTime> AppStore::safeDate(const QVariant &value)
{
    // A UTC (or any zoned) reading keeps its clock reading and is taken as local time.
    const auto asLocal = [](const QDateTime &dt) -> QDateTime {
        if (dt.timeSpec() == Qt::LocalTime)
            return dt;
        return QDateTime(dt.date(), dt.time(), Qt::LocalTime);
    };
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? std::optional(asLocal(dt)) : std::nullopt;
    }
    if (value.typeId() == QMetaType::QDate) {
        const QDate d = value.toDate();
        return d.isValid() ? std::optional(QDateTime(d, QTime(0, 0), Qt::LocalTime)) : std::nullopt;
    }
    // Numbers and other types are no date here; a timestamp given as an integer is not
    // interpreted.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    // The fields are read straight from the text (no pattern matcher, no captured copies):
    // yyyy-MM-dd, then optionally [T or space]HH:mm[:ss[.fraction of 1 to 9 digits]] with an
    // optional zone (Z, ±HH, ±HHmm, ±HH:mm); anything else is no date.
    const QString text = value.toString().trimmed();
    // Each field has a fixed offset: in 2024-03-05 the year starts at 0, the month at 5 and the
    // day at 8. A short or malformed text gives -1 and is refused below.
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    if (year < 0 || month < 0 || day < 0 || !charAt(text, 4, u'-') || !charAt(text, 7, u'-'))
        return std::nullopt;
    const QDate date(year, month, day);
    // Exactly ten characters is a date alone and means local midnight. Anything longer must go on
    // with a time.
    if (text.size() == 10) {
        if (date.isValid())
            return QDateTime(date, QTime(0, 0), Qt::LocalTime);
        return std::nullopt;
    }
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    if (!charAt(text, 10, u'T', u't') && !charAt(text, 10, u' '))
        return std::nullopt;
    if (hour < 0 || minute < 0 || !charAt(text, 13, u':'))
        return std::nullopt;
    // The place just after HH:mm. From here `at` marks the first character not yet read, and
    // whatever is left after the optional seconds has to be a zone.
    qsizetype at = 16;
    int second = 0;
    int ms = 0;
    if (charAt(text, at, u':')) {
        second = digitsAt(text, at + 1, 2);
        if (second < 0)
            return std::nullopt;
        at += 3;
        if (charAt(text, at, u'.', u',')) {
            ++at;
            int digits = 0;
            // Stops at the first character that is no digit, or at the end of the text, where
            // digitsAt gives -1.
            while (digitsAt(text, at + digits, 1) >= 0)
                ++digits;
            if (digits < 1 || digits > 9)
                return std::nullopt;
            // Milliseconds: the first three digits, short fractions filled with zeros.
            for (int i = 0; i < 3; ++i)
                ms = ms * 10 + (i < digits ? digitsAt(text, at + i, 1) : 0);
            // Steps over the whole fraction, including digits that milliseconds can not hold.
            // Those are cut, not rounded: .5 gives 500 and .9996 gives 999.
            at += digits;
        }
    }
    // The zone, if any, ends the text.
    int offsetSecs = 0;
    bool zoned = false;
    if (at < text.size()) {
        zoned = true;
        if (charAt(text, at, u'Z', u'z')) {
            if (at + 1 != text.size())
                return std::nullopt;
        } else if (charAt(text, at, u'+', u'-')) {
            const bool west = charAt(text, at, u'-');
            const int hours = digitsAt(text, at + 1, 2);
            if (hours < 0)
                return std::nullopt;
            // Minutes are optional, with or without a colon: +05, +0530 and +05:30 all pass. A
            // colon with nothing after it, or text after the minutes, is refused.
            qsizetype rest = at + 3;
            int minutes = 0;
            if (rest < text.size()) {
                if (charAt(text, rest, u':'))
                    ++rest;
                minutes = digitsAt(text, rest, 2);
                if (minutes < 0 || rest + 2 != text.size())
                    return std::nullopt;
            }
            // Seconds east of UTC: +05:30 gives 5 * 3600 + 30 * 60 = 19800, and -05:30 gives
            // -19800.
            offsetSecs = hours * 3600 + minutes * 60;
            if (west)
                offsetSecs = -offsetSecs;
        } else {
            return std::nullopt;
        }
    }
    // The digits were only checked for being digits. Ranges are tested here, so a month of 13, 30
    // February or an hour of 24 ends as no date.
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    if (!zoned)
        return QDateTime(date, time, Qt::LocalTime);
    // The offset is applied (the moment in UTC), then its UTC clock reading is taken as local
    // time.
    const QDateTime utc = QDateTime(date, time, Qt::OffsetFromUTC, offsetSecs).toUTC();
    // For example 2024-03-05T10:00+05:30 is 04:30 UTC and comes back as 04:30 local time, whatever
    // the computer's own zone. The result keeps the UTC clock reading, not the same moment.
    return asLocal(utc);
}
