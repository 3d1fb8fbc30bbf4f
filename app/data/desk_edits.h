#pragma once

// Two desks of one gym editing the same row: a desk writes only what it changed, and only
// over what it saw; a field the other desk changed meanwhile to something else is not
// written over but reported, with what is stored now.
#include "json/Row.h"
#include "system/AppError.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class AppStore;
namespace Supabase {
class SupabaseClient;
}

// A change refused because another desk changed the same row meanwhile. what() says so for
// the user; fields() names each field both desks changed, with its stored value; stored()
// is the row as stored when the refusal was made (empty when it was not read).
class EditConflict : public AppError
{
public:
    struct Field
    {
        QString column;
        QString label; // as the user knows the field
        QVariant stored;
    };
    EditConflict(const QString &message, QList<Field> fields, Row stored);

    const QList<Field> &fields() const { return m_fields; }
    const Row &stored() const { return m_stored; }

private:
    QList<Field> m_fields;
    Row m_stored;
};

namespace DeskEdits {

// Whether two field values mean the same to the user: null, absent and empty text alike,
// numbers by value (1500 and 1500.0), texts exactly, lists and maps by their JSON.
bool sameValue(const QVariant &a, const QVariant &b);

// A stored value as a message shows it: `“text”`, or "empty".
QString shown(const QVariant &value);

// "<Label> is now “value”" for each field, joined with ", ".
QString nowStored(const QList<EditConflict::Field> &fields);

// The paid amount of an invoice row as a whole number (`paid`, else `amountPaid`).
qint64 paidOn(const Row &invoice);
// What is still due on an invoice row: its total (else its price), rounded, less what was
// paid, never below 0. None when the row carries no readable total.
std::optional<qint64> stillDueOn(const Row &invoice);
// Why a payment of `amount` does not fit the invoice as it stands (`current`), told against
// the invoice as this desk saw it (`seen`): what another desk collected meanwhile and when,
// and what is still due ("Another desk collected ₹506 at 10:33; nothing is due now"), or
// the cap itself when nobody else changed it. Empty when the payment fits.
QString paymentRefusal(const AppStore &store, const Row &seen, const Row &current, qint64 amount);

// The columns of `wanted` whose values differ from those of `seen`.
Row changedColumns(const Row &seen, const Row &wanted);

// One edit of a stored row.
struct ColumnWrite
{
    QString table;
    QList<QPair<QString, QVariant>> key; // the filters that name the row (gymId, id)
    Row seen; // the row as this desk saw it when the edit began
    Row wanted; // the edited fields as the desk wants them now
    Row alongside; // written with any change, never compared (updatedAt)
    std::function<QString(const QString &column)> label; // a field's name for the user
};

// Writes the columns of `wanted` that differ from `seen`, with `alongside`, and only while
// each of them still holds what this desk saw (checked by the database in the write
// itself). A field another desk set to the same value is fine; one it set to another value
// fails the whole write with EditConflict (nothing is stored). Returns the row as stored
// after the write; none when nothing differs from what was seen. Fails with AppError when
// the row is gone or the rules refuse the change, and with the backend's errors.
QCoro::Task<std::optional<Row>> writeChangedColumns(Supabase::SupabaseClient *client, ColumnWrite write);

} // namespace DeskEdits
