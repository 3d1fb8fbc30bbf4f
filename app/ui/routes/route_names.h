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
// The expiring and expired members; the argument is the window ("expired" for today's).
inline const QString expiry = QStringLiteral("/expiry");
// The members marked out ("Inactive / Left").
inline const QString inactive = QStringLiteral("/inactive");
inline const QString phoneAuth = QStringLiteral("/phoneAuth");
inline const QString signup = QStringLiteral("/signup");
inline const QString verifyEmail = QStringLiteral("/verifyEmail");
inline const QString forgotPassword = QStringLiteral("/forgotPassword");
inline const QString postLogin = QStringLiteral("/postLogin");
inline const QString access = QStringLiteral("/access");
inline const QString dietPlan = QStringLiteral("/dietPlan");
inline const QString savedDietPlans = QStringLiteral("/savedDietPlans");
inline const QString fitnessCalculator = QStringLiteral("/fitnessCalculator");
// The weekly workout plan editor; the argument is the member (a member id, or a map with
// "memberId" or the member row with "id").
inline const QString workoutPlan = QStringLiteral("/workoutPlan");
// Arguments: the member row (or "memberId", or the id as text).
inline const QString accessCard = QStringLiteral("/accessCard");
inline const QString devices = QStringLiteral("/devices");
// Arguments: the member row (or "memberId", or the id as text).
inline const QString attendanceLog = QStringLiteral("/attendanceLog");

inline const QString initial = splash;

} // namespace routes
