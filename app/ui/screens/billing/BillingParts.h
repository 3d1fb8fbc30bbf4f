#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// Pieces the extras sheet and the invoice editor share.
namespace billingparts {

// A typed tax rate: a real number in 0..100, else none.
std::optional<double> parseRate(const QString &text);
// "Edit GST Rate": the rate with one decimal in "GST %"; "Save" closes only on a rate in
// 0..100. The new rate, or none when cancelled. The rate is never stored as a setting.
QCoro::Task<std::optional<double>> editGstRateDialog(QWidget *context, double rate);
// The rate as shown: one decimal.
QString rateText(double rate);

} // namespace billingparts
