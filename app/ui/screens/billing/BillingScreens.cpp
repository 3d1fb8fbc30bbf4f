#include "ui/screens/billing/BillingScreens.h"

#include "ui/nav/Navigator.h"
#include "ui/screens/billing/InvoiceScreen.h"
#include "ui/screens/billing/InvoicesScreen.h"
#include "ui/screens/billing/PaymentScreen.h"
#include "ui/screens/billing/ReceiptInvoiceSettingsScreen.h"
#include "ui/screens/billing/ReceiptScreen.h"

namespace billingscreens {
QWidget *invoices()
{
    return new InvoicesScreen;
}
QWidget *invoice()
{
    return new InvoiceScreen;
}
QWidget *payment()
{
    return new PaymentScreen;
}
QWidget *receipt()
{
    return new ReceiptScreen;
}
QWidget *receiptInvoiceSettings()
{
    return new ReceiptInvoiceSettingsScreen;
}
void whenBackOnTop(QWidget *page, std::function<void()> refresh)
{
    ui::Navigator *nav = ui::Navigator::of(page);
    if (!nav)
        return;
    QObject::connect(nav, &ui::Navigator::currentChanged, page, [page, refresh](QWidget *top) {
        if (top && (top == page || top->isAncestorOf(page)))
            refresh();
    });
}
} // namespace billingscreens
