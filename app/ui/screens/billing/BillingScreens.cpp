#include "ui/screens/billing/BillingScreens.h"

#include "ui/nav/Navigator.h"
#include "ui/parts/ScreenParts.h"
#include "ui/screens/billing/InvoiceScreen.h"
#include "ui/screens/billing/InvoicesScreen.h"
#include "ui/screens/billing/PaymentScreen.h"
#include "ui/screens/billing/ReceiptInvoiceSettingsScreen.h"

namespace billingscreens {
QWidget *invoices(QWidget *parent)
{
    return new InvoicesScreen(parent);
}
QWidget *invoice(QWidget *parent)
{
    return new InvoiceScreen(parent);
}
QWidget *payment(QWidget *parent)
{
    return new PaymentScreen(parent);
}
QWidget *receipt(QWidget *parent)
{
    return screenparts::receipt(parent);
}
QWidget *receiptInvoiceSettings(QWidget *parent)
{
    return new ReceiptInvoiceSettingsScreen(parent);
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
