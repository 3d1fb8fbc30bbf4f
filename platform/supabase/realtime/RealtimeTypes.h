#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace Supabase {

// Which row changes a subscription receives.
enum class ChangeEvent { All, Insert, Update, Delete };
QString changeEventName(ChangeEvent event); // "*", "INSERT", "UPDATE", "DELETE"

// One row change as the server delivers it. Values keep whole numbers and decimals apart.
struct PostgresChange
{
    QString schema;
    QString table;
    QString commitTimestamp;
    ChangeEvent type = ChangeEvent::Insert; // never All
    QVariantMap record; // INSERT, UPDATE: the new row
    QVariantMap oldRecord; // UPDATE, DELETE: the old row (its primary key at least)
    QVariantList columns; // [{"name", "type"}]
    QVariant errors;
};

// What a subscription's listener hears about its channel.
enum class ChannelStatus {
    Subscribed, // joined; changes flow from now on (again after every reconnect)
    ChannelError, // the join was refused, the channel crashed or the connection dropped
    TimedOut, // the server did not answer the join in time
    Closed, // the server closed the channel (e.g. expired token); it is rejoined
};

using ChangeCallback = std::function<void(const PostgresChange &)>;
using StatusCallback = std::function<void(ChannelStatus, const QString &message)>;

// Delays before the 1st, 2nd, 3rd and every later reconnection attempt: 1, 2, 5, 10 s.
std::chrono::milliseconds reconnectDelay(int attempt);

// A row filter of a stream: column = value.
struct EqFilter
{
    QString column;
    QVariant value;
};
// "column=eq.value" as the channel protocol writes it.
QString filterText(const EqFilter &filter);

} // namespace Supabase
