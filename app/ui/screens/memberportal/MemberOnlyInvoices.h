#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

#include <initializer_list>

class AppStore;
class QVBoxLayout;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class TextField;
}

// The member's own invoices, newest first, searchable by invoice number; a card opens the
// invoice ("/member_invoice"). Reads the cached invoices and follows them.
class MemberOnlyInvoices : public QWidget
{
    Q_OBJECT
public:
    explicit MemberOnlyInvoices(QWidget *parent = nullptr);

    // The rows the list shows now: the member's cached invoices, newest first, that match
    // the query.
    QList<QVariantMap> shownRows() const;
    void setQuery(const QString &text);
    static QList<QVariantMap> _applySearch(const QList<QVariantMap> &rows, const QString &query);

private:
    void _rebuild();
    QWidget *_card(const QVariantMap &row);

    AppStore &store;
    QString query;
    pageparts::ScrollPage *m_page = nullptr;
    ui::TextField *m_search = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QWidget *m_sessionText = nullptr;
};

namespace member_only_invoices {

// The money of one invoice as the member's list and invoice view show it: subtotal =
// enrollment fee + price - discount within 0..999999, tax only with the boolean tax flag and
// a rate above 0 (the stored amount when above 0), total rounded half away from zero, due
// = total - paid within 0..total, rounded. The extra price is not counted.
struct Amounts
{
    qint64 price = 0;
    qint64 discount = 0;
    qint64 enrollmentFee = 0;
    qint64 paid = 0;
    double rate = 0;
    bool taxOn = false; // "gstEnabled" is the boolean true
    double tax = 0;
    qint64 total = 0;
    qint64 due = 0;
};
Amounts amounts(const QVariantMap &invoice);
// "PAID", "PARTIAL" or "UNPAID".
QString status(const Amounts &money);
// An extra-session invoice shows its session ("Extra" when it names none); any other "Gym".
bool isExtra(const QVariantMap &invoice);
QString kindLabel(const QVariantMap &invoice);
// The value of the first key the row holds a non-null value under; invalid when none.
QVariant firstPresent(const QVariantMap &row, std::initializer_list<const char *> keys);
// A copy of a map (or a row) with text keys; an empty map for anything else.
QVariantMap textKeyed(const QVariant &value);

} // namespace member_only_invoices
