#pragma once

#include <functional>

class QWidget;

// The billing pages, for the route tables, the shells, the settings hub and the "You" tab.
// Each reads its route's argument itself.
namespace billingscreens {
QWidget *invoices(QWidget *parent = nullptr);
QWidget *invoice(QWidget *parent = nullptr);
QWidget *payment(QWidget *parent = nullptr);
QWidget *receipt(QWidget *parent = nullptr);
QWidget *receiptInvoiceSettings(QWidget *parent = nullptr);

// Runs `refresh` whenever `page` is the top page of its navigator again (another page over
// it was closed). Call it once the page is shown, so its navigator is known.
void whenBackOnTop(QWidget *page, std::function<void()> refresh);
} // namespace billingscreens
