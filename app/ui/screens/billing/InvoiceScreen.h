#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

class AppStore;
class QLabel;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class KitButton;
}

// One invoice in full: member, plan and period, the amount breakdown with tax, paid and
// due, the payment history; view its receipt, collect a payment, or delete it behind a
// confirmation whose Delete button wakes after two seconds. It re-reads the store's copy
// of the invoice whenever it comes back on top (after a payment, say).
class InvoiceScreen : public QWidget
{
    Q_OBJECT
public:
    explicit InvoiceScreen(QWidget *parent = nullptr);

    // The view's money in whole currency units.
    struct Amounts
    {
        qint64 price = 0;
        qint64 discount = 0;
        qint64 enrollmentFee = 0;
        qint64 paid = 0;
        bool feeShown = false;
        bool taxShown = false;
        double rate = 0;
        double tax = 0;
        qint64 total = 0;
        qint64 due = 0;
    };
    static Amounts amounts(const QVariantMap &invoice);
    QVariantMap shownInvoice() const { return _invoice; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _refresh();
    void _rebuild();
    QCoro::Task<> _delete();

    AppStore &_store;
    pageparts::ScrollPage *m_page = nullptr;
    QVariantMap _invoice;
    bool m_hooked = false;
    QString _deleteKey; // the deletion confirmed last, kept for a repeat after its answer was lost
};

namespace invoice_screen {

// A deep copy of a route argument: nested maps copied, a list's elements copied as maps
// (an element that is not a map becomes an empty map); a non-map argument is empty.
QVariantMap deepCopy(const QVariant &argument);

// "Confirm Delete": Delete stays disabled ("Wait (2)", "Wait (1)") for two seconds after
// the dialog opens. Runs `action` when Delete is pressed; Cancel runs nothing.
class DeleteConfirmDialog : public QWidget
{
    Q_OBJECT
public:
    explicit DeleteConfirmDialog(std::function<void()> action, QWidget *parent = nullptr);
    // Opens it over `context`; true when Delete was pressed.
    static QCoro::Task<bool> ask(QWidget *context, std::function<void()> action = {});

    bool canDelete() const { return _canDelete; }
    int secondsLeft() const { return _secondsLeft; }

private:
    void _tick();
    void _update();

    std::function<void()> _action;
    bool _canDelete = false;
    int _secondsLeft = 2;
    QTimer _timer;
    QLabel *m_text = nullptr;
    ui::KitButton *m_delete = nullptr;
};

} // namespace invoice_screen
