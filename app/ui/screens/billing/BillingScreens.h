#pragma once

class QWidget;

// The billing pages, for the route tables, the shells, the settings hub and the "You" tab.
// Each reads its route's argument itself.
namespace billingscreens {
QWidget *invoices();
QWidget *invoice();
QWidget *payment();
QWidget *receipt();
QWidget *receiptInvoiceSettings();
} // namespace billingscreens
