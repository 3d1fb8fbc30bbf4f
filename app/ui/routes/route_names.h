#pragma once

#include <QString>

// Names of the root navigator's routes. Pages open each other by these names.
namespace routes {

inline const QString splash = QStringLiteral("/");
inline const QString home = QStringLiteral("/home");
inline const QString memberHome = QStringLiteral("/memberHome");
inline const QString dashboard = QStringLiteral("/dashboard");
inline const QString members = QStringLiteral("/members");
inline const QString memberForm = QStringLiteral("/memberForm");
inline const QString memberProfile = QStringLiteral("/memberProfile");
inline const QString plans = QStringLiteral("/plans");
inline const QString invoices = QStringLiteral("/invoices");
inline const QString invoice = QStringLiteral("/invoice");
inline const QString due = QStringLiteral("/due");
inline const QString payment = QStringLiteral("/payment");
// Corrections: the argument is an invoice row (or a map with "member" and/or "invoice") for
// the invoice editor, a member row for the other two.
inline const QString editInvoice = QStringLiteral("/editInvoice");
inline const QString extrasInvoice = QStringLiteral("/extrasInvoice");
inline const QString editMember = QStringLiteral("/editMember");
inline const QString revenue = QStringLiteral("/revenue");
inline const QString receipt = QStringLiteral("/receipt");
inline const QString receiptInvoiceSettings = QStringLiteral("/receiptInvoiceSettings");
inline const QString membersFiltered = QStringLiteral("/members_filtered");
inline const QString accountSettings = QStringLiteral("/accountSettings");
inline const QString enquiry = QStringLiteral("/enquiry");
inline const QString phoneAuth = QStringLiteral("/phoneAuth");
inline const QString signup = QStringLiteral("/signup");
inline const QString verifyEmail = QStringLiteral("/verifyEmail");
inline const QString forgotPassword = QStringLiteral("/forgotPassword");
inline const QString postLogin = QStringLiteral("/postLogin");
inline const QString access = QStringLiteral("/access");

inline const QString initial = splash;

} // namespace routes
