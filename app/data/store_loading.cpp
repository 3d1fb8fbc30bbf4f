// Loading a gym's working set, the seven realtime listeners that keep it current, and the
// dashboard reads (statistics, today's counters, today's notifications).
#include "data/row_index.h"
#include "data/store.h"
#include "data/store_writes.h"
#include "data/today_invoices.h"
#include "json/Json.h"
#include "services/WorkoutLibrary.h"
#include "supabase/SupabaseClient.h"
#include "supabase/realtime/RowStream.h"
#include "supabase/realtime/SupabaseRealtime.h"
#include "supabase/rest/PagedRead.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "system/HeapTuning.h"
#include "system/Workers.h"
#include "utils/RowValues.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QPointer>
#include <QSet>
#include <QTimeZone>
#include <QTimer>
#include <QtConcurrent>

using Supabase::EqFilter;
using Supabase::RealtimeClient;
using Supabase::RowStream;

namespace {

const QString kGymId = QStringLiteral("gymId");
const QString kId = QStringLiteral("id");

// The keys the streams and snapshots use: the tables' real primary keys, so rows of
// different gyms that share an id never fold into one.
const QStringList kById = { QStringLiteral("id") };
const QStringList kByGymAndId = { QStringLiteral("gymId"), QStringLiteral("id") };

// How long after a reload the tables it replaced are gone: let go of on workers, and by the
// screens that held them once they have redrawn.
constexpr int kReplacedTablesGoneMs = 2000;

// What a load leaves free, the tables a reload replaced (some 40 MB on a mid-size gym) and the
// pages read, stays with the process for the next reload ten minutes later unless it is
// handed back. That is done on a worker once the tables are gone: the heap is walked under
// its lock, which takes long enough to be felt, and a window waits for it only where it needs
// that same heap.
void handBackWhatReloadFreed(QObject *context)
{
    QTimer::singleShot(kReplacedTablesGoneMs, context,
        [] { (void)QtConcurrent::run(Workers::pool(), &HeapTuning::returnFreePages); });
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

RowList gymRows(const RowList &rows, const QString &gymId)
{
    RowList out;
    out.reserve(rows.size());
    for (const Row &row : rows) {
        if (Rows::text(row.value(kGymId)) == gymId)
            out.append(row);
    }
    return out;
}

RowList toRows(const QVariantList &rows)
{
    RowList out;
    out.reserve(rows.size());
    for (const QVariant &v : rows)
        out.append(v.toMap());
    return out;
}

// The keyset pager behind readGymRows: `narrow` adds filters of its own; the column list
// must hold "id". Pages are decoded off the UI thread while the next one downloads.
QCoro::Task<RowList> readPages(QPointer<Supabase::SupabaseClient> client, QString table, QString gymId,
    QString columns, std::function<void(Supabase::QueryBuilder &)> narrow, Json::RowHook eachRow = {})
{
    if (!client)
        throw AppError(QStringLiteral("The backend client is gone"));
    Supabase::QueryBuilder query = client->from(table);
    query.select(columns).eq(kGymId, gymId);
    if (narrow)
        narrow(query);
    const QStringList key { kId };
    co_return co_await Supabase::readAllPages(client, std::move(query), key, 1000, std::move(eachRow));
}

bool sameRow(const Row &a, const Row &b)
{
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    // Cells come in the order of their (interned) names.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (&i.key() != &j.key() || !Json::sameValue(i.value(), j.value()))
            return false;
    }
    return true;
}

// A reload reads every row of the gym again, and most come back as they were. Each row that
// equals a row held already is swapped for it on the decoding thread as soon as it is decoded:
// the copy goes at once and its memory serves the next row. Kept whole, the copies made the
// reload hold the gym twice and left the heap a gym's worth of free pages afterwards (some
// 40 MB on a mid-size gym, over 150 MB on a large one) that the process kept; kept for a page
// at a time, a page's worth (some 2 MB) more than the gym at the reload's height.
// Rows come in id order, as the held list mostly is: the next held row is tried first, then
// the held rows by id.
Json::RowHook keepingHeld(RowList held)
{
    if (held.isEmpty())
        return {};
    struct Held
    {
        RowList rows;
        qsizetype next = 0;
        QHash<QString, qsizetype> byId; // made when the order first misses
    };
    auto state = std::make_shared<Held>();
    state->rows = std::move(held);
    return [state](Row &row) {
        Held &h = *state;
        const QVariant id = row.value(kId);
        qsizetype at = -1;
        if (h.next < h.rows.size() && h.rows.at(h.next).value(kId) == id) {
            at = h.next;
        } else {
            if (h.byId.isEmpty()) {
                h.byId.reserve(h.rows.size());
                for (qsizetype i = 0; i < h.rows.size(); ++i)
                    h.byId.insert(Rows::text(h.rows.at(i).value(kId)), i);
            }
            at = h.byId.value(Rows::text(id), -1);
        }
        if (at < 0)
            return;
        h.next = at + 1;
        const Row &was = h.rows.at(at);
        if (sameRow(was, row))
            row = was;
    };
}

std::optional<Row> firstWithId(const RowList &rows, const QString &id)
{
    for (const Row &row : rows) {
        if (Rows::text(row.value(kId)) == id)
            return row;
    }
    return std::nullopt;
}

// Where the row with this id stands in one of the short lists kept in `id` order (the
// catalogue, batches, enquiries): a binary search, then a scan for a list whose order a local
// change has broken; -1 when it is not there. The members and invoices have an index.
qsizetype positionOf(const RowList &list, const QVariant &id)
{
    const auto less = [](const Row &row, const QVariant &key) {
        return Supabase::RowSet::compareValues(row.value(kId), key) < 0;
    };
    const auto it = std::lower_bound(list.cbegin(), list.cend(), id, less);
    if (it != list.cend() && Supabase::RowSet::compareValues(it->value(kId), id) == 0)
        return it - list.cbegin();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (Supabase::RowSet::compareValues(list.at(i).value(kId), id) == 0)
            return i;
    }
    return -1;
}

} // namespace

RowChanges AppStore::applyRowDelta(
    RowList &list, const RowList &streamRows, const Supabase::RowDelta &delta) const
{
    if (delta.reset) {
        RowList fresh = gymRows(streamRows, activeGymId);
        RowChanges changes = StoreWrites::diffRows(list, fresh);
        list = std::move(fresh);
        return changes;
    }
    // The members and invoices are found through the store's index of them, which follows
    // each row put in, replaced or taken out here; other lists are short.
    RowIndex *index = _indexOf(list);
    const auto find = [&](const QVariant &id) {
        return index ? index->positionOf(list, Rows::text(id)) : positionOf(list, id);
    };
    const auto removeAt = [&](qsizetype at) {
        const Row was = list.at(at);
        _beforeListWrite(list);
        list.removeAt(at);
        if (index)
            index->removed(list, was, at);
    };
    RowChanges changes;
    for (const Row &gone : delta.removed) {
        const QVariant id = gone.value(kId);
        if (const qsizetype at = find(id); at >= 0) {
            removeAt(at);
            changes.removed.append(Rows::text(id));
        }
    }
    for (const Row &row : delta.upserted) {
        const QVariant id = row.value(kId);
        const qsizetype at = find(id);
        if (Rows::text(row.value(kGymId)) != activeGymId) {
            // Moved to another gym: it leaves this one's list.
            if (at >= 0) {
                removeAt(at);
                changes.removed.append(Rows::text(id));
            }
            continue;
        }
        if (at >= 0) {
            if (list.at(at) != row) {
                const Row was = list.at(at);
                _beforeListWrite(list);
                list[at] = row;
                if (index)
                    index->replaced(list, at, was);
                changes.changed.append(Rows::text(id));
            }
            continue;
        }
        const auto less = [](const Row &r, const QVariant &key) {
            return Supabase::RowSet::compareValues(r.value(kId), key) < 0;
        };
        const qsizetype place = std::lower_bound(list.cbegin(), list.cend(), id, less) - list.cbegin();
        _beforeListWrite(list);
        list.insert(place, row);
        if (index)
            index->inserted(list, place);
        changes.added.append(Rows::text(id));
    }
    _afterListWrite(list);
    return changes;
}

RealtimeClient *AppStore::realtimeOf(Supabase::SupabaseClient *client)
{
    // One realtime connection per backend client.
    if (!client)
        return nullptr;
    if (auto *existing = client->findChild<RealtimeClient *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return Supabase::createRealtimeClient(client);
}

namespace {

using StreamEffect = std::function<void(AppStore &, const RowStream &, const Supabase::RowDelta &)>;

// Opens a stream of one table, filtered on the server by the active gym; every delivery
// (the whole set, or one change) is handed to effect.
std::unique_ptr<RowStream> openGymStream(
    AppStore *store, const QString &table, const QStringList &key, StreamEffect effect)
{
    RealtimeClient *realtime = AppStore::realtimeOf(store->client);
    if (!realtime)
        return nullptr;
    QPointer<AppStore> self(store);
    const EqFilter filter { kGymId, store->activeGymId };
    return realtime->streamChanges(
        table, key, filter,
        [self, effect = std::move(effect)](const RowStream &stream, const Supabase::RowDelta &delta) {
            if (!self)
                return;
            effect(*self, stream, delta);
        },
        [table](Supabase::ChannelStatus status, const QString &message) {
            if (status == Supabase::ChannelStatus::ChannelError
                || status == Supabase::ChannelStatus::TimedOut)
                qWarning().noquote() << QStringLiteral("⚠️ Realtime ") + table + QStringLiteral(": ")
                        + message;
        });
}

// (Re)opens one of the gym's streams into `slot`; nothing without an active gym.
void listenToGym(AppStore *store, std::unique_ptr<RowStream> &slot, const QString &table,
    const QStringList &key, StreamEffect effect)
{
    if (store->activeGymId.isEmpty())
        return;
    slot.reset();
    slot = openGymStream(store, table, key, std::move(effect));
}

// A listener of a table the gym load reads anyway: opened before the read, it starts from the
// rows read (seed) instead of reading them a second time.
struct SeededStream
{
    std::unique_ptr<RowStream> stream;
    quint64 token = 0;

    // Just before the table's read; waits up to `join` for the stream to join, so the read
    // can seed it (a stream that joins later reads the table itself).
    QCoro::Task<> beforeRead(std::chrono::milliseconds join)
    {
        if (!stream)
            co_return;
        QPointer<RowStream> s(stream.get());
        if (!s->seedToken() && join.count() > 0)
            co_await qCoro(s.data(), &RowStream::joined, join);
        if (s)
            token = s->seedToken();
    }
    // Hands the stream to the store's slot and starts it from the rows read.
    void start(std::unique_ptr<RowStream> &slot, const RowList &rows)
    {
        if (!stream)
            return;
        slot = std::move(stream);
        slot->seed(token, rows);
    }
};

// A stream effect that keeps one of the store's lists equal to the table: the rows a change
// touched are put in, replaced or taken out in place, and the area hears their ids.
StreamEffect updatesList(RowList AppStore::*list, StoreArea area)
{
    return [list, area](AppStore &s, const RowStream &stream, const Supabase::RowDelta &delta) {
        // A stream started from the very rows the list holds (the gym load's seed) changes
        // nothing; told apart without copying the stream's rows.
        const bool same = delta.reset && stream.sharesRowsWith(s.*list);
        const RowChanges changes = same
            ? RowChanges()
            : s.applyRowDelta(s.*list, delta.reset ? stream.rowList() : RowList(), delta);
        s.notify(area, changes);
    };
}

// The effects of the members and invoices streams: their lists and the pages loaded from
// them follow each change (store_live.cpp).
StreamEffect takesMembers()
{
    return [](AppStore &s, const RowStream &stream, const Supabase::RowDelta &delta) {
        s._takeMemberDelivery(stream, delta);
    };
}

StreamEffect takesInvoices()
{
    return [](AppStore &s, const RowStream &stream, const Supabase::RowDelta &delta) {
        s._takeInvoiceDelivery(stream, delta);
    };
}

// A stream effect for the small tables read as a whole (settings, statistics): the gym's
// rows of the current set.
StreamEffect takesSet(std::function<void(AppStore &, const RowList &)> effect)
{
    return [effect = std::move(effect)](AppStore &s, const RowStream &stream, const Supabase::RowDelta &) {
        effect(s, gymRows(stream.rowList(), s.activeGymId));
    };
}

// Row values of the settings row "app": a missing column gives the default, a column of
// the wrong type ends the handling.
bool flagColumn(const Row &row, const QString &column)
{
    const QVariant v = row.value(column);
    if (Json::isNull(v))
        return false;
    if (v.typeId() != QMetaType::Bool)
        throw AppError(QStringLiteral("settings column %1 is not true/false").arg(column));
    return v.toBool();
}

double realColumn(const Row &row, const QString &column, double fallback)
{
    const QVariant v = row.value(column);
    if (Json::isNull(v))
        return fallback;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toDouble();
    default:
        throw AppError(QStringLiteral("settings column %1 is not a number").arg(column));
    }
}

qint64 wholeColumn(const Row &row, const QString &column, qint64 fallback)
{
    const QVariant v = row.value(column);
    if (Json::isNull(v))
        return fallback;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return v.toLongLong();
    default:
        throw AppError(QStringLiteral("settings column %1 is not a whole number").arg(column));
    }
}

qint64 wholeEntry(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    if (Json::isNull(v))
        return 0;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong();
    default:
        throw AppError(QStringLiteral("entry \"%1\" is not a whole number").arg(key));
    }
}

QString timezoneName()
{
    return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

// Today's sets among the invoices read for today, in invoice order as a read of every
// invoice would give them.
TodaySets::Sets todaySets(RowList rows, const QDate &today)
{
    std::sort(rows.begin(), rows.end(),
        [](const Row &a, const Row &b) { return Rows::text(a.value(kId)) < Rows::text(b.value(kId)); });
    return TodaySets::of(rows, today);
}

} // namespace

void AppStore::applyAppSettingsRow(const Row &row)
{
    // Order matters: a column of the wrong type ends the handling, and the columns before
    // it keep their new values.
    gstEnabled = flagColumn(row, QStringLiteral("gstEnabled"));
    gstRate = realColumn(row, QStringLiteral("gstRate"), 18.0);
    enrollmentFee = wholeColumn(row, QStringLiteral("enrollmentFee"), 0);
    trainerCanSeePersonalInfo = flagColumn(row, QStringLiteral("trainerCanSeePersonalInfo"));
    trainerCanCallMembers = flagColumn(row, QStringLiteral("trainerCanCallMembers"));
}

QCoro::Task<RowList> AppStore::readGymRows(Supabase::SupabaseClient *client, QString table, QString gymId)
{
    return readPages(client, std::move(table), std::move(gymId), QStringLiteral("*"), {});
}

QCoro::Task<> AppStore::initForGymSupabase(QString gymId)
{
    // A reload (the dashboards' timed refresh, a pull, a resume) replaces the tables held; any
    // load, the first too, leaves free what its pages took while they were read and decoded.
    QPointer<AppStore> self(this);
    const bool loaded = co_await loadGym(gymId);
    if (self && loaded)
        handBackWhatReloadFreed(self);
}

QCoro::Task<bool> AppStore::loadGym(QString gymId)
{
    if (memberMode) {
        qInfo().noquote() << QStringLiteral("🚫 initForGymSupabase blocked (member mode)");
        co_return false;
    }
    try {
        if (!hasAuthSession()) {
            qWarning().noquote() << QStringLiteral("❌ initForGymSupabase: No active session");
            co_return false;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ initForGymSupabase: Session check failed: ") + errorText(e);
        co_return false;
    }
    if (gymId.isEmpty())
        co_return false;

    QPointer<AppStore> self(this);
    const bool gymChanged = activeGymId.isEmpty() || activeGymId != gymId;
    activeGymId = gymId;
    // A later load of another gym wins; this one then stops at its next step.
    const auto superseded = [&] { return !self || self->activeGymId != gymId; };

    try {
        // The listeners of the tables read below join first and start from the rows read;
        // they take the store's slots only once the load succeeds (a failed load keeps the
        // listeners it had).
        SeededStream membersStream { openGymStream(
            this, QStringLiteral("members"), kByGymAndId, takesMembers()) };
        SeededStream paymentsStream { openGymStream(
            this, QStringLiteral("payments"), kById, takesInvoices()) };
        SeededStream batchesStream { openGymStream(this, QStringLiteral("batches"), kByGymAndId,
            updatesList(&AppStore::batches, StoreArea::catalogue)) };
        SeededStream categoriesStream { openGymStream(this, QStringLiteral("categories"), kByGymAndId,
            updatesList(&AppStore::categories, StoreArea::catalogue)) };
        SeededStream enquiriesStream { openGymStream(this, QStringLiteral("enquiries"), kById,
            updatesList(&AppStore::enquiries, StoreArea::enquiries)) };
        for (SeededStream *s :
            { &membersStream, &paymentsStream, &batchesStream, &categoriesStream, &enquiriesStream }) {
            if (s->stream)
                s->stream->awaitSeed();
        }
        using std::chrono::milliseconds;

        // The five tables, one after the other. Each is read page by page in key order, so
        // the server's row cap never cuts a large gym short. The members and the invoices are
        // worth a short wait for their listener's join: without it the listener reads them all
        // again.
        // A reload of the same gym keeps the rows that come back as they were.
        const auto read = [&](const QString &table, const RowList &held) {
            return readPages(client, table, gymId, QStringLiteral("*"), {},
                gymChanged ? Json::RowHook() : keepingHeld(held));
        };
        co_await membersStream.beforeRead(milliseconds(3000));
        if (superseded())
            co_return false;
        RowList memberRows = co_await read(QStringLiteral("members"), members);
        if (superseded())
            co_return false;
        co_await paymentsStream.beforeRead(milliseconds(3000));
        if (superseded())
            co_return false;
        RowList paymentRows = co_await read(QStringLiteral("payments"), payments);
        if (superseded())
            co_return false;
        co_await batchesStream.beforeRead(milliseconds(0));
        RowList batchRows = co_await read(QStringLiteral("batches"), batches);
        if (superseded())
            co_return false;
        co_await categoriesStream.beforeRead(milliseconds(0));
        RowList categoryRows = co_await read(QStringLiteral("categories"), categories);
        if (superseded())
            co_return false;
        co_await enquiriesStream.beforeRead(milliseconds(0));
        RowList enquiryRows = co_await read(QStringLiteral("enquiries"), enquiries);
        if (superseded())
            co_return false;

        // This desk's new invoices still waiting for their answer (or for the look-up after a
        // lost one), and the new members of such admissions, are not among the rows read: they
        // stay, as the feeds keep them when they read the gym's rows again, until the answer or
        // the look-up settles them.
        if (!gymChanged) {
            for (const Row &row : _unansweredNewInvoices()) {
                if (StoreWrites::indexById(paymentRows, Rows::text(row.value(kId))) < 0)
                    paymentRows.append(row);
            }
            for (const Row &row : _unansweredNewMembers()) {
                if (StoreWrites::indexById(memberRows, Rows::text(row.value(kId))) < 0)
                    memberRows.append(row);
            }
        }
        members = std::move(memberRows);
        payments = std::move(paymentRows);
        batches = std::move(batchRows);
        categories = std::move(categoryRows);
        enquiries = std::move(enquiryRows);
        lastSyncAt = Clock::now();

        if (gymChanged)
            todayCounters = defaultTodayCounters();

        co_await loadSettings();
        if (superseded())
            co_return false;
        co_await loadReceiptSettings();
        if (superseded())
            co_return false;

        const auto startOrOpen = [this](SeededStream &seeded, std::unique_ptr<RowStream> &slot,
                                     const RowList &rows, void (AppStore::*open)()) {
            if (seeded.stream)
                seeded.start(slot, rows);
            else
                (this->*open)();
        };
        startOrOpen(membersStream, membersSubscription, members, &AppStore::startMemberListener);
        startOrOpen(paymentsStream, paymentsSubscription, payments, &AppStore::startPaymentListener);
        startOrOpen(categoriesStream, categoriesSubscription, categories, &AppStore::startCategoryListener);
        startOrOpen(enquiriesStream, enquiriesSubscription, enquiries, &AppStore::startEnquiryListener);
        startSettingsListener();
        startOrOpen(batchesStream, batchesSubscription, batches, &AppStore::startBatchListener);
        startInvoiceStatsListener();
        startExpiryStatsListener();
        // Kept across reloads of the same gym: it would only hear again what it heard.
        if (gymChanged || !accessSubscription)
            startAccessListener();

        // A library that cannot load costs the fitness screens, not the dashboards.
        try {
            if (ensureExerciseLibrary)
                co_await ensureExerciseLibrary();
            else
                co_await WorkoutLibrary::instance().ensureLoaded();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("⚠️ Exercise library not loaded: ") + errorText(e);
        }
        if (superseded())
            co_return false;

        co_await fetchRealtimeDashboardStats();
        if (superseded())
            co_return false;
        co_await fetchTodayCounters();
        if (superseded())
            co_return false;

        gymReadError.clear();
        refreshUI();
        qInfo().noquote() << QStringLiteral("✅ initForGymSupabase: Sync complete for ") + gymId;
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ initForGymSupabase failed: ") + errorText(e)
                + QStringLiteral(". Retaining existing data.");
        if (self && self->activeGymId == gymId) {
            gymReadError = errorText(e);
            notify(StoreArea::statistics);
        }
    }
    co_return false;
}

void AppStore::startPaymentListener()
{
    listenToGym(this, paymentsSubscription, QStringLiteral("payments"), kById, takesInvoices());
}

void AppStore::startMemberListener()
{
    listenToGym(this, membersSubscription, QStringLiteral("members"), kByGymAndId, takesMembers());
}

void AppStore::startCategoryListener()
{
    listenToGym(this, categoriesSubscription, QStringLiteral("categories"), kByGymAndId,
        updatesList(&AppStore::categories, StoreArea::catalogue));
}

void AppStore::startEnquiryListener()
{
    listenToGym(this, enquiriesSubscription, QStringLiteral("enquiries"), kById,
        updatesList(&AppStore::enquiries, StoreArea::enquiries));
}

void AppStore::startBatchListener()
{
    listenToGym(this, batchesSubscription, QStringLiteral("batches"), kByGymAndId,
        updatesList(&AppStore::batches, StoreArea::catalogue));
}

void AppStore::startSettingsListener()
{
    listenToGym(this, settingsSubscription, QStringLiteral("settings"), kByGymAndId,
        takesSet([](AppStore &s, const RowList &rows) {
            const auto app = firstWithId(rows, QStringLiteral("app"));
            if (!app) {
                // Without the row "app" trainers have no extra rights.
                if (s.trainerCanSeePersonalInfo || s.trainerCanCallMembers) {
                    s.trainerCanSeePersonalInfo = false;
                    s.trainerCanCallMembers = false;
                    s.notify(StoreArea::settings);
                }
                return;
            }
            try {
                s.applyAppSettingsRow(*app);
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("⚠️ Settings row not applied: ") + errorText(e);
                return;
            }
            s.notify(StoreArea::settings);
        }));
}

void AppStore::startInvoiceStatsListener()
{
    listenToGym(this, invoiceStatsSubscription, QStringLiteral("stats"), kByGymAndId,
        takesSet([](AppStore &s, const RowList &rows) {
            const auto counts = firstWithId(rows, QStringLiteral("counts"));
            if (!counts)
                return;
            // The backend rewrites the row with every invoice change (here or at another
            // desk); a row that moved since the last delivery moves today's revenue too.
            const QString stamp = Rows::text(counts->value(QStringLiteral("updatedAt")));
            const bool moved = !s.m_countsStamp.isEmpty() && stamp != s.m_countsStamp;
            s.m_countsStamp = stamp;
            ++s.m_countsDeliveries;
            s.invoiceStats = *counts;
            s.invoiceStatsLoaded = true;
            s.notify(StoreArea::statistics);
            // The row itself is what a read of it would give: the rest of the figures only.
            if (moved)
                s._followFigures(false);
        }));
}

void AppStore::figureWriteBegan()
{
    ++m_figureWrites;
    ++m_figureChanges;
}

void AppStore::figureWriteEnded()
{
    if (m_figureWrites > 0) {
        --m_figureWrites;
        ++m_figureChanges;
    }
    if (m_figureWrites == 0 && std::exchange(m_figuresReadAgain, false))
        _followFigures(false); // (a read of the row "counts" set aside asked for itself)
}

void AppStore::followDashboardStats()
{
    _followFigures(true);
}

void AppStore::_followFigures(bool readCounts)
{
    m_countsReadWanted = m_countsReadWanted || readCounts;
    if (m_statsFollowing) {
        m_statsFollowAgain = true;
        return;
    }
    (void)_followDashboardStats();
}

void AppStore::followFiguresAfterOwnWrite()
{
    // A live feed brings the row of this write, and its delivery has the rest read; after a
    // reconnect the feed reads every row again. A feed that is not live now leaves them to a
    // read from here, also when it delivered a row while the write ran: that row may have been
    // stored before this write (another desk's), and the feed brings no later one until it is
    // back.
    if (invoiceStatsSubscription && invoiceStatsSubscription->phase() == Supabase::StreamPhase::Live)
        return;
    followDashboardStats();
}

QCoro::Task<> AppStore::_followDashboardStats()
{
    QPointer<AppStore> self(this);
    m_statsFollowing = true;
    do {
        m_statsFollowAgain = false;
        co_await fetchRealtimeDashboardStats();
        if (!self)
            co_return;
        if (std::exchange(m_countsReadWanted, false)) {
            co_await fetchInvoiceStats();
            if (!self)
                co_return;
        }
        co_await fetchTodayCounters();
        if (!self)
            co_return;
    } while (m_statsFollowAgain);
    m_statsFollowing = false;
}

void AppStore::startExpiryStatsListener()
{
    listenToGym(this, expiryStatsSubscription, QStringLiteral("stats"), kByGymAndId,
        takesSet([](AppStore &s, const RowList &rows) {
            const auto expiry = firstWithId(rows, QStringLiteral("expiry"));
            if (!expiry)
                return;
            s.expiryStats = *expiry;
            s.notify(StoreArea::statistics);
        }));
}

QCoro::Task<> AppStore::stopAllListeners()
{
    membersSubscription.reset();
    paymentsSubscription.reset();
    categoriesSubscription.reset();
    enquiriesSubscription.reset();
    batchesSubscription.reset();
    expiryStatsSubscription.reset();
    settingsSubscription.reset();
    invoiceStatsSubscription.reset();
    accessSubscription.reset();
    co_return;
}

QCoro::Task<> AppStore::fetchRealtimeDashboardStats()
{
    if (activeGymId.isEmpty())
        co_return;
    QPointer<AppStore> self(this);
    const QString gym = activeGymId;
    const quint64 asked = m_figureChanges;
    notify(StoreArea::statistics);
    try {
        const QVariantMap args { { QStringLiteral("target_gym_id"), gym },
            { QStringLiteral("p_timezone"), timezoneName() } };
        const Supabase::QueryResult result
            = co_await client->rpc(QStringLiteral("get_realtime_dashboard_stats"), args).execute();
        if (!self)
            co_return;
        // A late answer for a gym that is no longer active is dropped. So is one that may have
        // been counted before a change made here was stored: the figures as that change left
        // them stay, and are read again once no such write runs.
        const bool overtaken = m_figureChanges != asked || m_figureWrites > 0;
        if (overtaken && self->activeGymId == gym) {
            if (m_figureWrites > 0)
                m_figuresReadAgain = true;
            else
                _followFigures(false);
        } else if (self->activeGymId == gym && result.data.typeId() == QMetaType::QVariantMap) {
            const QVariantMap stats = result.data.toMap();
            dashboardStats = stats;
            QHash<QString, qint64> counts;
            for (const QString &key : { QStringLiteral("total"), QStringLiteral("active"),
                     QStringLiteral("expired"), QStringLiteral("blocked"), QStringLiteral("markedOut") })
                counts.insert(key, wholeEntry(stats, key));
            memberCounts = counts;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ Failed to fetch realtime dashboard stats: ") + errorText(e);
    }
    if (self)
        notify(StoreArea::statistics);
}

QCoro::Task<> AppStore::fetchInvoiceStats()
{
    if (activeGymId.isEmpty() || !client)
        co_return;
    QPointer<AppStore> self(this);
    const QString gym = activeGymId;
    const quint64 asked = m_figureChanges;
    const quint64 delivered = m_countsDeliveries;
    std::optional<Row> counts;
    try {
        counts = co_await readRevenueStats();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ Failed to fetch invoice statistics: ") + errorText(e);
        co_return;
    }
    if (!self || !counts || self->activeGymId != gym)
        co_return;
    // A row the feed delivered meanwhile stands: the feed brings every row in the order
    // stored, and one still on its way follows it.
    if (m_countsDeliveries != delivered)
        co_return;
    // Read while a change made here was being written, the row may not hold it yet: the
    // figures as that change left them stay, and are read again once no such write runs.
    if (m_figureChanges != asked || m_figureWrites > 0) {
        m_countsReadWanted = true;
        if (m_figureWrites > 0)
            m_figuresReadAgain = true;
        else
            followDashboardStats();
        co_return;
    }
    // (The feed's stamp stays the feed's: its delivery of this row still reads today's
    // revenue and sets again, which this read does not.)
    if (invoiceStatsLoaded && invoiceStats == *counts)
        co_return;
    invoiceStats = *counts;
    invoiceStatsLoaded = true;
    notify(StoreArea::statistics);
}

QCoro::Task<TodaySets::Sets> AppStore::readTodaySets(QString gym, QDate today)
{
    QPointer<AppStore> self(this);
    // Only invoices that can count today are read: those dated or updated today, and those
    // of members who joined today (the members behind them must still exist).
    const QString columns = QStringLiteral(
        "id, type, oldType, date, time, updatedAt, paidAt, memberId, members!inner(createdAt)");
    const Supabase::Condition touchingToday = TodaySets::touchingDay(today);
    const std::function<void(Supabase::QueryBuilder &)> datedOrUpdatedToday
        = [&touchingToday](Supabase::QueryBuilder &q) { q.where(touchingToday); };
    const QString dayStart = Rows::isoLocal(QDateTime(today, QTime(0, 0)));
    const QString dayEnd = Rows::isoLocal(QDateTime(today.addDays(1), QTime(0, 0)));
    const std::function<void(Supabase::QueryBuilder &)> createdToday = [&](Supabase::QueryBuilder &q) {
        q.gte(QStringLiteral("createdAt"), dayStart).lt(QStringLiteral("createdAt"), dayEnd);
    };
    RowList rows = co_await readPages(client, QStringLiteral("payments"), gym, columns, datedOrUpdatedToday);
    if (!self)
        co_return TodaySets::Sets();
    const RowList newMembers
        = co_await readPages(client, QStringLiteral("members"), gym, QStringLiteral("id"), createdToday);
    if (!self)
        co_return TodaySets::Sets();
    QSet<QString> seenInvoices;
    for (const Row &r : std::as_const(rows))
        seenInvoices.insert(Rows::text(r.value(kId)));
    constexpr qsizetype kIdsPerRead = 100;
    for (qsizetype from = 0; from < newMembers.size(); from += kIdsPerRead) {
        QVariantList ids;
        for (qsizetype i = from; i < std::min(newMembers.size(), from + kIdsPerRead); ++i)
            ids.append(Rows::text(newMembers.at(i).value(kId)));
        const std::function<void(Supabase::QueryBuilder &)> ofTheseMembers
            = [&ids](Supabase::QueryBuilder &q) { q.in(QStringLiteral("memberId"), ids); };
        const RowList theirs
            = co_await readPages(client, QStringLiteral("payments"), gym, columns, ofTheseMembers);
        if (!self)
            co_return TodaySets::Sets();
        for (const Row &r : theirs) {
            if (!seenInvoices.contains(Rows::text(r.value(kId)))) {
                seenInvoices.insert(Rows::text(r.value(kId)));
                rows.append(r);
            }
        }
    }
    // Sorting and sorting out the invoices runs on a worker: on a day of a bulk import
    // every invoice of the gym can be "updated today".
    QFuture<TodaySets::Sets> counting = QtConcurrent::run(Workers::pool(), todaySets, std::move(rows), today);
    co_return co_await counting;
}

QCoro::Task<> AppStore::fetchTodayCounters()
{
    if (activeGymId.isEmpty())
        co_return;
    QPointer<AppStore> self(this);
    const QString gym = activeGymId;
    const quint64 asked = m_figureChanges;
    notify(StoreArea::statistics);
    try {
        const TodaySets::Sets sets = co_await readTodaySets(gym, Clock::today());
        if (!self)
            co_return;
        if (self->activeGymId != gym) {
            notify(StoreArea::statistics);
            co_return;
        }
        // Read before a change made here was stored, the sets may not hold it: they stay as
        // that change left them, and are read again once no such write runs.
        if (m_figureChanges != asked || m_figureWrites > 0) {
            if (m_figureWrites > 0)
                m_figuresReadAgain = true;
            else
                _followFigures(false);
            notify(StoreArea::statistics);
            co_return;
        }
        todayCounterMemberIds = { { QStringLiteral("admissions"), sets.admissions },
            { QStringLiteral("renewals"), sets.renewals }, { QStringLiteral("duePaid"), sets.duePaid } };
        todayCounters = { { QStringLiteral("admissions"), sets.admissions.size() },
            { QStringLiteral("renewals"), sets.renewals.size() },
            { QStringLiteral("duePaid"), sets.duePaid.size() } };
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ Failed to fetch live today counters: ") + errorText(e);
    }
    if (self)
        notify(StoreArea::statistics);
}

QCoro::Task<> AppStore::fetchTodayNotifications()
{
    if (activeGymId.isEmpty())
        co_return;
    QPointer<AppStore> self(this);
    const QString gym = activeGymId;
    notificationsLoading = true;
    notificationsReadError.clear();
    notify(StoreArea::statistics);
    RowList found;
    QString error;
    try {
        const QVariantMap args { { QStringLiteral("target_gym_id"), gym },
            { QStringLiteral("p_timezone"), timezoneName() } };
        const Supabase::QueryResult result
            = co_await client->rpc(QStringLiteral("get_today_notifications"), args).execute();
        if (!self)
            co_return;
        if (result.data.typeId() == QMetaType::QVariantList)
            found = toRows(result.data.toList());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ Failed to fetch today notifications: ") + errorText(e);
        error = errorText(e);
    }
    if (!self)
        co_return;
    todayNotifications = found;
    notificationsReadError = error;
    notificationsLoading = false;
    notify(StoreArea::statistics);
}
