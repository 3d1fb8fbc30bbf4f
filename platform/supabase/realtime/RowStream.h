#pragma once

#include "supabase/realtime/RealtimeClient.h"

#include <QObject>
#include <QTimer>
#include <vector>

namespace Supabase {

// The rows of a stream keyed by their primary key and kept in key order. Changes are
// applied as the server sends them; a row's key comes from `record` for inserts and
// updates and from `old_record` for deletes.
class RowSet
{
public:
    explicit RowSet(QStringList primaryKey) : m_key(std::move(primaryKey)) {}

    void reset(const QVariantList &rows);
    // Applies one change; false when it carries no usable key.
    bool apply(const PostgresChange &change);
    QVariantList rows() const;
    qsizetype size() const { return qsizetype(m_rows.size()); }

    // Orders keys column by column: numbers by value, everything else as text, nulls first.
    static int compareValues(const QVariant &a, const QVariant &b);

private:
    std::optional<QVariantList> keyOf(const QVariantMap &row) const;
    std::vector<std::pair<QVariantList, QVariantMap>>::iterator find(const QVariantList &key);
    void upsert(const QVariantMap &row);

    QStringList m_key;
    std::vector<std::pair<QVariantList, QVariantMap>> m_rows; // sorted by key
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
    StreamPhase phase() const { return m_phase; }

private:
    friend class RealtimeClient;
    RowStream(RealtimeClient *client, const QString &channelName, const QString &table,
              const QStringList &primaryKey, const std::optional<EqFilter> &filter,
              std::function<void(const QVariantList &)> onRows, StatusCallback onStatus);

    void onChange(const PostgresChange &change);
    void onChannelStatus(ChannelStatus status, const QString &message);
    void loadSnapshot();
    void emitRows();
    void reportStatus(ChannelStatus status, const QString &message);

    QPointer<RealtimeClient> m_client;
    QString m_table;
    QStringList m_primaryKey;
    std::optional<EqFilter> m_filter;
    std::function<void(const QVariantList &)> m_onRows;
    StatusCallback m_onStatus;
    RowSet m_rows;
    std::vector<PostgresChange> m_buffer; // changes that arrived while the snapshot loads
    StreamPhase m_phase = StreamPhase::Waiting;
    quint64 m_generation = 0;
    int m_retryAttempt = 0;
    QTimer m_retryTimer;
    RealtimeSubscription m_subscription;
};

} // namespace Supabase
