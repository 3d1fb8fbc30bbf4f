#pragma once

#include <QDateTime>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AppStore;
namespace pageparts {
class ScrollPage;
}

// One of the member's invoices in full: member and date, the plan and its period, the
// amounts with tax, the payment history and a button to the receipt. Opened with the
// invoice row as its route argument; shows the store's latest copy of it.
class MemberOnlyInvoice : public QWidget
{
    Q_OBJECT
public:
    explicit MemberOnlyInvoice(QWidget *parent = nullptr);

    // The invoice shown (the argument with the cached copy's fields written over it).
    QVariantMap shownInvoice() const { return invoice; }
    // Writes the cached copy of `shown` (found by invoice number, else by id) over it.
    static QVariantMap _tryRefreshLatest(const AppStore &store, QVariantMap shown);
    static std::optional<QDateTime> _resolveStart(const QVariantMap &invoice);
    static std::optional<QDateTime> _resolveEnd(const QVariantMap &invoice);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _take();
    void _rebuild();

    AppStore &store;
    QVariantMap invoice;
    bool m_taken = false;
    pageparts::ScrollPage *m_page = nullptr;
};
