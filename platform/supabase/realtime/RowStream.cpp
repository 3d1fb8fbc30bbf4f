#include "supabase/realtime/RowStream.h"

#include "json/Json.h"
#include "system/WhenReady.h"
#include "system/Workers.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcRealtimeClient)

namespace Supabase {

namespace {

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isIntegral(const QVariant &v)
{
    return isNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

// The row of `record`, its values that are the same as those `like` holds in the same columns
// taken from `like` (the same text, list or map, shared).
Row sharingWith(const QVariantMap &record, const Row &like)
{
    QVariantMap values = record;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const auto was = like.constFind(it.key());
        if (was != like.constEnd() && Json::sameValue(*was, *it))
            *it = *was;
    }
    return Row(values);
}

int compareKeys(const RowSet::Key &a, const RowSet::Key &b)
{
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (const int c = RowSet::compareValues(a.at(i), b.at(i)))
            return c;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

int RowSet::compareValues(const QVariant &a, const QVariant &b)
{
    const bool aNull = Json::isNull(a);
    const bool bNull = Json::isNull(b);
    if (aNull || bNull)
        return aNull == bNull ? 0 : (aNull ? -1 : 1);
    if (isNumber(a) && isNumber(b)) {
        if (isIntegral(a) && isIntegral(b)) {
            const qint64 x = a.toLongLong();
            const qint64 y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Numbers sort before text, so mixed keys still have one order.
    if (isNumber(a) != isNumber(b))
        return isNumber(a) ? -1 : 1;
    const int c = a.toString().compare(b.toString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::optional<RowSet::Key> RowSet::keyOf(const Row &row) const
{
    Key key;
    for (const QString &column : m_key) {
        const auto it = row.constFind(column);
        if (it == row.constEnd() || Json::isNull(*it))
            return std::nullopt;
        key.append(*it);
    }
    return key;
}

std::optional<RowSet::Key> RowSet::keyOf(const QVariantMap &record) const
{
    Key key;
    for (const QString &column : m_key) {
        const auto it = record.constFind(column);
        if (it == record.constEnd() || Json::isNull(*it))
            return std::nullopt;
        key.append(*it);
    }
    return key;
}

int RowSet::compareRow(const Row &row, const Key &key) const
{
    for (qsizetype i = 0; i < m_key.size() && i < key.size(); ++i) {
        const auto it = row.constFind(m_key.at(i));
        if (it == row.constEnd() || Json::isNull(*it))
            return -1;
        if (const int c = compareValues(*it, key.at(i)))
            return c;
    }
    return m_key.size() < key.size() ? -1 : (m_key.size() > key.size() ? 1 : 0);
}

qsizetype RowSet::lowerBound(const Key &key) const
{
    const auto it = std::lower_bound(m_rows.cbegin(), m_rows.cend(), key,
        [this](const Row &row, const Key &k) { return compareRow(row, k) < 0; });
    return it - m_rows.cbegin();
}

qsizetype RowSet::find(const Key &key) const
{
    const qsizetype at = lowerBound(key);
    return at < m_rows.size() && compareRow(m_rows.at(at), key) == 0 ? at : -1;
}

void RowSet::upsert(const Row &row, const Key &key)
{
    const qsizetype at = lowerBound(key);
    if (at < m_rows.size() && compareRow(m_rows.at(at), key) == 0)
        m_rows[at] = row;
    else
        m_rows.insert(at, row);
}

void RowSet::reset(const QVariantList &rows)
{
    reset(toRowList(rows));
}

void RowSet::reset(const RowList &rows)
{
    // A read in key order (the usual) is taken as it is, into a list of its own (never the
    // caller's storage, which the caller goes on writing), without a copy of every key.
    const auto keyAt = [&](qsizetype i) { return keyOf(rows.at(i)); };
    bool inOrder = true;
    std::optional<Key> last;
    for (qsizetype i = 0; i < rows.size() && inOrder; ++i) {
        std::optional<Key> key = keyAt(i);
        inOrder = key && (!last || compareKeys(*last, *key) < 0);
        last = std::move(key);
    }
    if (inOrder) {
        RowList sorted;
        sorted.reserve(rows.size());
        for (const Row &row : rows)
            sorted.append(row);
        m_rows = std::move(sorted);
        return;
    }
    // Otherwise the rows with a full key, each with its key once.
    std::vector<std::pair<Key, Row>> keyed;
    keyed.reserve(size_t(rows.size()));
    for (const Row &row : rows) {
        if (auto key = keyOf(row))
            keyed.emplace_back(std::move(*key), row);
    }
    // Sorted once (a read in key order is sorted already); of equal keys the later row wins.
    const auto less = [](const auto &a, const auto &b) { return compareKeys(a.first, b.first) < 0; };
    if (!std::is_sorted(keyed.begin(), keyed.end(), less))
        std::stable_sort(keyed.begin(), keyed.end(), less);
    RowList sorted;
    sorted.reserve(qsizetype(keyed.size()));
    for (size_t i = 0; i < keyed.size(); ++i) {
        if (i + 1 < keyed.size() && compareKeys(keyed[i].first, keyed[i + 1].first) == 0)
            continue;
        sorted.append(std::move(keyed[i].second));
    }
    m_rows = std::move(sorted);
}

bool RowSet::apply(const PostgresChange &change, RowDelta *delta)
{
    const auto takeOut = [&](const Key &key) -> std::optional<Row> {
        const qsizetype at = find(key);
        if (at < 0)
            return std::nullopt;
        Row was = m_rows.at(at);
        if (delta)
            delta->removed.append(was);
        m_rows.removeAt(at);
        return was;
    };
    if (change.type == ChangeEvent::Delete) {
        const auto key = keyOf(change.oldRecord);
        if (!key)
            return false;
        takeOut(*key);
        return true;
    }
    const auto key = keyOf(change.record);
    if (!key)
        return false;
    // The row shares the values it has in common with the row it replaces (or, when it is new,
    // its neighbour): a row read in a page holds one copy of each short text the page repeats,
    // and a change delivered here would otherwise hold a copy of its own of every text it
    // carries (some two kilobytes a member), a whole table's worth after a day of changes.
    const qsizetype at = lowerBound(*key);
    const Row *like = nullptr;
    if (at < m_rows.size())
        like = &m_rows.at(at);
    if (at > 0 && (!like || compareRow(*like, *key) != 0))
        like = &m_rows.at(at - 1);
    const Row record = like ? sharingWith(change.record, *like) : Row(change.record);
    // An update that changed the key moves the row.
    std::optional<Row> movedFrom;
    if (change.type == ChangeEvent::Update) {
        if (const auto oldKey = keyOf(change.oldRecord); oldKey && compareKeys(*oldKey, *key) != 0) {
            // The old key names the row even when this set no longer held it (a delivery
            // that came after the set was read again).
            movedFrom = takeOut(*oldKey).value_or(Row(change.oldRecord));
        }
    }
    upsert(record, *key);
    if (delta) {
        delta->upserted.append(record);
        if (movedFrom)
            delta->moved.append({ *movedFrom, record });
    }
    return true;
}

QVariantList RowSet::rows() const
{
    QVariantList out;
    out.reserve(m_rows.size());
    for (const Row &row : m_rows)
        out << QVariant(row.toMap());
    return out;
}

bool RowSet::sharesRowsWith(const RowList &rows) const
{
    return m_rows.size() == rows.size()
        && std::equal(m_rows.cbegin(), m_rows.cend(), rows.cbegin(),
            [](const Row &a, const Row &b) { return a.isSharedWith(b); });
}

RowStream::RowStream(RealtimeClient *client, const QString &channelName, const QString &table,
    const QStringList &primaryKey, const std::optional<EqFilter> &filter,
    std::function<void(const QVariantList &)> onRows, StatusCallback onStatus)
    : m_client(client), m_table(table), m_primaryKey(primaryKey), m_filter(filter),
      m_onRows(std::move(onRows)), m_onStatus(std::move(onStatus)), m_rows(primaryKey)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &RowStream::loadSnapshot);
    m_subscription
        = client->channel(channelName)
              .onPostgresChanges(
                  ChangeEvent::All, QStringLiteral("public"), table, filter ? filterText(*filter) : QString(),
                  [this](const PostgresChange &change) { onChange(change); },
                  [this](ChannelStatus status, const QString &message) { onChannelStatus(status, message); });
}

RowStream::RowStream(RealtimeClient *client, const QString &channelName, const QString &table,
    const QStringList &primaryKey, const std::optional<EqFilter> &filter,
    std::function<void(const RowStream &, const RowDelta &)> onDelta, StatusCallback onStatus)
    : RowStream(client, channelName, table, primaryKey, filter, std::function<void(const QVariantList &)>(),
        std::move(onStatus))
{
    m_onDelta = std::move(onDelta);
}

RowStream::~RowStream()
{
    ++m_generation; // a snapshot still under way finds nothing to deliver to
}

void RowStream::onChange(const PostgresChange &change)
{
    if (m_phase != StreamPhase::Live) {
        m_buffer.push_back(change);
        return;
    }
    RowDelta delta;
    if (!m_rows.apply(change, &delta))
        qCWarning(lcRealtimeClient) << "stream of" << m_table << "got a change without its key";
    emitRows(delta);
}

void RowStream::onChannelStatus(ChannelStatus status, const QString &message)
{
    if (status == ChannelStatus::Subscribed && m_awaitingSeed) {
        // Joined: changes flow from now on and are kept until the seed comes.
        ++m_generation;
        m_retryAttempt = 0;
        m_retryTimer.stop();
        m_buffer.clear();
        m_phase = StreamPhase::Loading;
        reportStatus(status, message);
        Q_EMIT joined();
        return;
    }
    if (status == ChannelStatus::Subscribed) {
        // (Re)joined: changes flow from now on; read what is there, keeping what arrives
        // meanwhile for after the read.
        m_retryAttempt = 0;
        m_retryTimer.stop();
        m_buffer.clear();
        reportStatus(status, message);
        loadSnapshot();
        return;
    }
    // Not joined any more: changes may be missed until the next join reads everything again.
    ++m_generation;
    m_retryTimer.stop();
    m_phase = StreamPhase::Waiting;
    m_buffer.clear();
    reportStatus(status, message);
}

void RowStream::awaitSeed()
{
    if (m_phase == StreamPhase::Waiting)
        m_awaitingSeed = true;
}

quint64 RowStream::seedToken() const
{
    return m_awaitingSeed && m_phase == StreamPhase::Loading ? m_generation : 0;
}

void RowStream::seed(quint64 token, const RowList &rows)
{
    if (!m_awaitingSeed)
        return;
    m_awaitingSeed = false;
    if (m_phase != StreamPhase::Loading)
        return; // not joined (yet): the next join reads the table
    if (token == 0 || token != m_generation) {
        loadSnapshot();
        return;
    }
    settle(m_generation, [key = m_primaryKey, rows] {
        RowSet set(key);
        set.reset(rows);
        return set;
    });
}

void RowStream::settle(quint64 generation, std::function<RowSet()> build)
{
    QPointer<RowStream> self(this);
    // The set is taken out of the future, not copied: a copy of a large table's rows on
    // this thread would stall it for as long as the build took on the worker.
    whenReady(
        this, QtConcurrent::run(Workers::pool(), std::move(build)), [self, generation](QFuture<RowSet> done) {
            if (self)
                self->goLive(generation, done.takeResult());
        });
}

void RowStream::goLive(quint64 generation, RowSet rows)
{
    if (generation != m_generation || m_phase != StreamPhase::Loading)
        return; // closed, left or rejoined meanwhile: the next join reads again
    m_rows = std::move(rows);
    for (const PostgresChange &change : m_buffer)
        m_rows.apply(change);
    m_buffer.clear();
    m_phase = StreamPhase::Live;
    RowDelta whole;
    whole.reset = true;
    emitRows(whole);
}

void RowStream::loadSnapshot()
{
    if (!m_client || !m_client->options().snapshot) {
        reportStatus(
            ChannelStatus::ChannelError, QStringLiteral("No way to read the rows of %1").arg(m_table));
        return;
    }
    m_phase = StreamPhase::Loading;
    const quint64 generation = ++m_generation;
    auto reader = m_client->options().snapshot;
    QPointer<RowStream> self(this);
    auto run = [](QPointer<RowStream> self, quint64 generation, decltype(reader) reader, QString table,
                   QStringList primaryKey, std::optional<EqFilter> filter) -> QCoro::Task<> {
        QVariantList rows;
        QString error;
        try {
            rows = co_await reader(table, primaryKey, filter);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            if (error.isEmpty())
                error = QStringLiteral("The rows could not be read");
        } catch (...) {
            error = QStringLiteral("The rows could not be read");
        }
        if (!self || self->m_generation != generation)
            co_return; // closed, or a newer join reads again
        if (!error.isEmpty()) {
            qCWarning(lcRealtimeClient) << "stream of" << table << "could not read its rows:" << error;
            self->reportStatus(ChannelStatus::ChannelError, error);
            // Keep the buffer and try again; the subscription is still live.
            self->m_retryTimer.start(int(double(reconnectDelay(self->m_retryAttempt++).count())
                * (self->m_client ? self->m_client->options().delayScale : 1.0)));
            co_return;
        }
        self->settle(generation, [key = std::move(primaryKey), rows = std::move(rows)] {
            RowSet set(key);
            set.reset(rows);
            return set;
        });
    };
    run(self, generation, std::move(reader), m_table, m_primaryKey, m_filter);
}

void RowStream::emitRows(const RowDelta &delta)
{
    if (!m_onRows && !m_onDelta)
        return;
    try {
        if (m_onDelta)
            m_onDelta(*this, delta);
        else
            m_onRows(m_rows.rows());
    } catch (const std::exception &e) {
        qCWarning(lcRealtimeClient) << "a listener of the stream of" << m_table << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcRealtimeClient) << "a listener of the stream of" << m_table << "failed";
    }
}

void RowStream::reportStatus(ChannelStatus status, const QString &message)
{
    if (!m_onStatus)
        return;
    try {
        m_onStatus(status, message);
    } catch (...) {
        qCWarning(lcRealtimeClient) << "a status listener of the stream of" << m_table << "failed";
    }
}

} // namespace Supabase
