#pragma once

#include "ui/country/Countries.h"

#include <QCoro/QCoroTask>

#include <optional>

class QWidget;

namespace ui {

// Shows the country picker in a dismissible bottom sheet over the window of `context`,
// with `currentCode` checked. Completes with the picked country, or with nothing when the
// sheet was dismissed. Tests answer it through the sheet's test answers with the
// two-letter code of the country to pick (or a null answer for a dismissal).
QCoro::Task<std::optional<Country>> showCountryPicker(QWidget *context, QString currentCode = {});

} // namespace ui
