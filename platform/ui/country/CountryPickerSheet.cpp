/*
 * Awaits a CountryPicker in a bottom sheet: a pick closes the sheet with the country's code, which
 * is then looked up again as a Country.
 */
#include "ui/country/CountryPickerSheet.h"

#include "ui/country/CountryPicker.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"

namespace ui {

QCoro::Task<std::optional<Country>> showCountryPicker(QWidget *context, QString currentCode)
{
    auto *picker = new CountryPicker(QStringLiteral("countryPicker"));
    picker->setCurrentCode(currentCode);
    QObject::connect(picker, &CountryPicker::countryPicked, picker,
        [picker](const Country &country) { closeModal(picker, country.code); });
    ModalOptions options;
    options.objectName = QStringLiteral("countryPickerSheet");
    options.heightFraction = 0.8;
    const QVariant result = co_await OverlayManager::of(context)->showBottomSheet(picker, options);
    // `context` may be gone by now; only the answer is used.
    if (result.typeId() != QMetaType::QString) {
        co_return std::nullopt;
    }
    co_return Countries::byCode(result.toString());
}

} // namespace ui
