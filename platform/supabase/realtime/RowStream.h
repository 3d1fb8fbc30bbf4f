#pragma once

#include "json/Row.h"
#include "supabase/realtime/RealtimeClient.h"

#include <QObject>
#include <QTimer>

#include <vector>

namespace Supabase {

// What one delivery of a stream changed: the whole set (a snapshot was read), or the rows
// one change put in and took out.
struct RowDelta
{
    bool reset = false; // the set was read again: take RowStream::rowList() as it is
    RowList upserted; // rows inserted or updated, as they are now
    RowList removed; // rows taken out (deleted, or moved to another key), as they were
    // Rows an update gave another key: the row as it was (also in `removed`) and as it is
    // now (also in `upserted`). A row moved is one row, not one deleted and one added.
    struct Move
    {
        Row from;
        Row to;
    };
    QList<Move> moved;
};

// The rows of a stream keyed by their primary key and kept in key order. Changes are
// applied as the server sends them; a row's key comes from `record` for inserts and
// updates and from `old_record` for deletes. Only the rows are held, each once: a row's key
// is read from the row itself when it is compared, so a table of tens of thousands of rows
// costs a pointer per row here, and a row put in or taken out moves those pointers alone.
class RowSet
{
public:
    explicit RowSet(QStringList primaryKey = {}) : m_key(std::move(primaryKey)) { }

    void reset(const QVariantList &rows);
    void reset(const RowList &rows);
    // Applies one change; false when it carries no usable key. delta (optional) hears what
    // went in and out.
    bool apply(const PostgresChange &change, RowDelta *delta = nullptr);
    QVariantList rows() const;
    // The rows in key order, sharing their cells with the set (no copy of the values).
    RowList rowList() const { return m_rows; }
    qsizetype size() const { return m_rows.size(); }
    // Whether rows are this set's very rows in key order (shared, not merely equal): a
    // caller that seeded the set can tell nothing changed without copying a large table.
    bool sharesRowsWith(const RowList &rows) const;

    // Orders keys column by column: numbers by value, everything else as text, nulls first.
    static int compareValues(const QVariant &a, const QVariant &b);

    // A row's primary key, its columns' values in order; a key of one column (the usual)
    // is kept in place, with no allocation of its own.
    struct Key
    {
        QVariant first;
        QVariantList rest; // the columns after the first
        qsizetype size() const { return first.isValid() ? 1 + rest.size() : 0; }
        const QVariant &at(qsizetype i) const { return i == 0 ? first : rest.at(i - 1); }
        void append(const QVariant &v)
        {
            if (first.isValid())
                rest.append(v);
            else
                first = v;
        }
    };

private:
    std::optional<Key> keyOf(const Row &row) const;
    std::optional<Key> keyOf(const QVariantMap &record) const;
    // The row's key against `key` (a row without a full key sorts first).
    int compareRow(const Row &row, const Key &key) const;
    // Where a row of that key stands, or would go.
    qsizetype lowerBound(const Key &key) const;
    // The place of the row of that key; -1 when there is none.
    qsizetype find(const Key &key) const;
    void upsert(const Row &row, const Key &key);

    QStringList m_key;
    RowList m_rows; // sorted by key, every row with a full key
};

enum class StreamPhase { Waiting, Loading, Live };

// A live view of a table's rows: subscribes, reads the snapshot, applies the changes
// that arrived meanwhile, then every change; after each reconnect it reads again.
// Failures are reported to the status listener and never leave the stream.
class RowStream : public QObject
{
    Q_OBJECT
public:
    ~RowStream() override;

    const QString &table() const { return m_table; }
    QVariantList rows() const { return m_rows.rows(); }
    RowList rowList() const { return m_rows.rowList(); }
    bool sharesRowsWith(const RowList &rows) const { return m_rows.sharesRowsWith(rows); }
    StreamPhase phase() const { return m_phase; }

    // Starting from rows read elsewhere (a caller that reads the table anyway): call right
    // after opening. The first join then reads nothing and waits for seed(); changes arriving
    // meanwhile are kept.
    void awaitSeed();
    // Non-zero once the stream has joined and waits for its seed: rows read after this moment
    // miss no change. Take it just before the read starts.
    quint64 seedToken() const;
    // The rows read since seedToken() gave `token`; the changes kept since the join go over
    // them and the stream goes live with one reset delivery. When the token is no longer good
    // (0, or a rejoin came in between) the stream reads the table itself, as without a seed.
    void seed(quint64 token, const RowList &rows);

Q_SIGNALS:
    // Joined while waiting for a seed (seedToken() is good now).
    void joined();

private:
    friend class RealtimeClient;
    RowStream(RealtimeClient *client, const QString &channelName, const QString &table,
        const QStringList &primaryKey, const std::optional<EqFilter> &filter,
        std::function<void(const QVariantList &)> onRows, StatusCallback onStatus);
    RowStream(RealtimeClient *client, const QString &channelName, const QString &table,
        const QStringList &primaryKey, const std::optional<EqFilter> &filter,
        std::function<void(const RowStream &, const RowDelta &)> onDelta, StatusCallback onStatus);

    void onChange(const PostgresChange &change);
    void onChannelStatus(ChannelStatus status, const QString &message);
    void loadSnapshot();
    // Indexes `rows` by key on a worker (tens of thousands of rows take longer than a frame),
    // then, if no rejoin came in between, puts the changes kept meanwhile over them and goes
    // live with one reset delivery.
    void settle(quint64 generation, std::function<RowSet()> build);
    void goLive(quint64 generation, RowSet rows);
    void emitRows(const RowDelta &delta);
    void reportStatus(ChannelStatus status, const QString &message);

    QPointer<RealtimeClient> m_client;
    QString m_table;
    QStringList m_primaryKey;
    std::optional<EqFilter> m_filter;
    std::function<void(const QVariantList &)> m_onRows;
    std::function<void(const RowStream &, const RowDelta &)> m_onDelta;
    StatusCallback m_onStatus;
    RowSet m_rows;
    std::vector<PostgresChange> m_buffer; // changes that arrived while the snapshot loads
    StreamPhase m_phase = StreamPhase::Waiting;
    bool m_awaitingSeed = false;
    quint64 m_generation = 0;
    int m_retryAttempt = 0;
    QTimer m_retryTimer;
    RealtimeSubscription m_subscription;
};

} // namespace Supabase
