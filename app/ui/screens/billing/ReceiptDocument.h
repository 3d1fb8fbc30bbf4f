#pragma once

#include "json/Row.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <functional>

// The A4 receipt of one invoice: the gym's header and contact details from the receipt
// settings, the member billed, the plan with its period, the price breakdown with tax, paid
// and remaining amounts, the terms and the authorised signature.
namespace receipt_screen {

// A whole number as the receipt reads it: whole numbers as they are, texts of whole
// numbers; anything else (a decimal, a word, nothing) is 0.
qint64 toInt(const QVariant &value);
// The invoice number (six digits for a plain number), else the invoice's `id`.
QString safeInvoiceNo(const QVariantMap &invoice);
// 05/03/2025.
QString formatDate(const QDateTime &date);
// "invoice_" + the number reduced to [A-Za-z0-9_-] + ".pdf".
QString fileName(const QVariantMap &invoice);
// The confirmation of a saved receipt: its file name and the folder it went to.
QString savedText(const QString &path);

// The money of a receipt. Tax counts only while the invoice's tax flag is on and its rate
// is above 0: the stored tax when there is one, else subtotal × rate / 100, rounded.
struct Amounts
{
    qint64 price = 0;
    qint64 enrollmentFee = 0;
    qint64 discount = 0;
    qint64 paid = 0;
    qint64 subtotal = 0;
    qint64 tax = 0;
    qint64 total = 0;
    qint64 due = 0;
    bool taxOn = false;
    double rate = 0;
};
Amounts amounts(const QVariantMap &invoice);

// Everything the document is built from; buildPdf reads no store.
struct Inputs
{
    QVariantMap invoice;
    Row settings;
    // The cached member with this id (null: none), found by key: a receipt does not walk the
    // gym's member list.
    std::function<const Row *(const QString &id)> memberById;
    QString taxLabel;
    std::function<QString(double)> money;
    QImage signature; // null: none
    QDateTime now;
    // False for an operator the gym withholds members' personal details from (a trainer
    // without that right): the member's phone is masked and his address left out.
    bool personalDetails = true;
};
// The PDF bytes; throws AppError "Receipt settings missing" for empty settings and when
// the document font cannot be loaded.
QByteArray buildPdf(const Inputs &inputs);

// The receipt from the active gym's stores: AppStore's receipt settings, members, tax
// label and currency; the signature downloaded from its link (project storage over http or
// https only) and left out when it cannot be read. The member's details as the signed-in
// operator may see them (a trainer without the right to personal details sees the phone
// masked and no address), in the preview and in every copy saved, printed or shared.
QCoro::Task<QByteArray> generatePdf(QVariantMap invoice);

} // namespace receipt_screen
