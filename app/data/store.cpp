#include "data/store.h"

#include "data/member_dues.h"
#include "storage/LocalStore.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/realtime/RowStream.h"
#include "system/Clock.h"
#include "utils/CurrencyHelper.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

struct ProcessServices
{
    Supabase::SupabaseClient *client = nullptr;
    QPointer<LocalStore> localStore;
    AppStore *store = nullptr;
};

ProcessServices &process()
{
    static ProcessServices services;
    return services;
}

} // namespace

AppStore::AppStore(Supabase::SupabaseClient *client_, LocalStore *localStore_, QObject *parent)
    : QObject(parent), client(client_), localStore(localStore_),
      currencyCode(CurrencyHelper::defaultCurrencyCode()), taxLabel(CurrencyHelper::defaultTaxLabel())
{
    // Dues follow every change of the invoices before anyone else hears of it (the first
    // connection is served first), so a listener always reads them current.
    m_ledger = new MemberLedger(*this, this);
    connect(this, &AppStore::paymentsChanged, m_ledger, &MemberLedger::follow);
    loadLocaleSettings();
    // The lifecycle observer is the frame's connection to didChangeAppLifecycleState.
    _setupAuthListener();
}

AppStore::~AppStore()
{
    dispose();
    if (process().store == this)
        process().store = nullptr;
}

AppStore &AppStore::instance()
{
    ProcessServices &p = process();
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

QVariantMap AppStore::defaultDashboardStats()
{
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
    return { { QStringLiteral("gymName"), QString() }, { QStringLiteral("gstNumber"), QString() },
        { QStringLiteral("address"), QString() }, { QStringLiteral("comments"), QString() },
        { QStringLiteral("contactPhone"), QString() }, { QStringLiteral("contactEmail"), QString() },
        { QStringLiteral("enableGst"), false }, { QStringLiteral("cgst"), 0.0 },
        { QStringLiteral("sgst"), 0.0 }, { QStringLiteral("signatureUrl"), QVariant::fromValue(nullptr) } };
}

void StoreSignals::guarded(const std::function<void()> &emitIt)
{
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
    const RowChanges all = RowChanges::everything();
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
    if (rows.isEmpty())
        return;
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
    StoreSignals::guarded([&] { Q_EMIT changed(); });
}

void AppStore::_setupAuthListener()
{
    if (authSubscription)
        QObject::disconnect(authSubscription);
    if (!client)
        return;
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
    expiryStatsSubscription.reset();
    paymentsSubscription.reset();
    categoriesSubscription.reset();
    enquiriesSubscription.reset();
    batchesSubscription.reset();
    settingsSubscription.reset();
    invoiceStatsSubscription.reset();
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
    try {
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
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        // Full date-times (with "T" or a space), with or without fractions and zone.
        static const QRegularExpression dateTime(
            QStringLiteral(
                R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?(Z|[+-]\d{2}(?::?\d{2})?)?$)"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = dateTime.match(text);
        if (m.hasMatch()) {
            const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            const QString fraction = m.captured(7);
            const int ms
                = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
            const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
            if (!date.isValid() || !time.isValid())
                return std::nullopt;
            const QString zone = m.captured(8);
            if (zone.isEmpty())
                return QDateTime(date, time, Qt::LocalTime);
            // The offset is applied (the moment in UTC), then its UTC clock reading is taken
            // as local time.
            int offsetSecs = 0;
            if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
                QString digits = zone.mid(1);
                digits.remove(QLatin1Char(':'));
                offsetSecs = digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60;
                if (zone.startsWith(QLatin1Char('-')))
                    offsetSecs = -offsetSecs;
            }
            const QDateTime utc = QDateTime(date, time, Qt::OffsetFromUTC, offsetSecs).toUTC();
            return asLocal(utc);
        }
        static const QRegularExpression plainDate(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})$)"));
        const QRegularExpressionMatch d = plainDate.match(text);
        if (d.hasMatch()) {
            const QDate date(d.captured(1).toInt(), d.captured(2).toInt(), d.captured(3).toInt());
            if (date.isValid())
                return QDateTime(date, QTime(0, 0), Qt::LocalTime);
        }
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}
