#include "ui/screens/billing/BillingScreens.h"

#include "ui/nav/Navigator.h"
#include "ui/parts/ScreenParts.h"
#include "ui/screens/billing/InvoiceScreen.h"
#include "ui/screens/billing/InvoicesScreen.h"
#include "ui/screens/billing/PaymentScreen.h"
#include "ui/screens/billing/ReceiptInvoiceSettingsScreen.h"

#include <memory>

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
    // Only once a page was over it: the push that shows the page names it current too, right
    // after the page drew itself on being shown, and drawing it twice doubled its opening.
    auto covered = std::make_shared<bool>(false);
    QObject::connect(nav, &ui::Navigator::currentChanged, page, [page, refresh, covered](QWidget *top) {
        const bool onTop = top && (top == page || top->isAncestorOf(page));
        if (onTop && *covered)
            refresh();
        *covered = !onTop;
    });
}
} // namespace billingscreens
