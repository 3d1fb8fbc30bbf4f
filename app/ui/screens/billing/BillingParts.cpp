/*
 * Lets the user change a tax rate in a modal dialog and converts rates between text and number.
 * The dialog opens on the text rateText() gives, checks the entry with parseRate() when Save is
 * pressed, and hands the number back as the modal's result to the coroutine awaiting it. Nothing
 * is stored here; the caller applies the rate.
 */
#include "ui/screens/billing/BillingParts.h"

#include "ui/controls/Buttons.h"
#include "ui/controls/TextField.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace billingparts {

std::optional<double> parseRate(const QString &text)
{
    bool ok = false;
    const double rate = text.trimmed().toDouble(&ok);
    if (!ok || !(rate >= 0 && rate <= 100))
        return std::nullopt;
    return rate;
}

QString rateText(double rate)
{
    return QString::number(rate, 'f', 1);
}

QCoro::Task<std::optional<double>> editGstRateDialog(QWidget *context, double rate)
{
    QVBoxLayout *column = nullptr;
    QWidget *dialog
        = memberlook::dialogBody(QStringLiteral("gstRateDialog"), QStringLiteral("Edit GST Rate"), &column);
    auto *field = new ui::TextField(QStringLiteral("gstRateField"), QStringLiteral("GST %"), dialog);
    field->setInputKind(ui::TextField::InputKind::Number);
    field->setInputFilter(ui::InputFilter::decimalNumber());
    field->setText(rateText(rate));
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel
        = new ui::OutlinedButton(QStringLiteral("gstRateCancelButton"), QStringLiteral("Cancel"), dialog);
    auto *save = new ui::PrimaryButton(QStringLiteral("gstRateSaveButton"), QStringLiteral("Save"), dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { ui::closeModal(dialog); });
    QObject::connect(save, &QAbstractButton::clicked, dialog, [dialog, field] {
        if (const std::optional<double> value = parseRate(field->text()))
            ui::closeModal(dialog, *value);
    });
    ui::ModalOptions options;
    options.objectName = QStringLiteral("gstRateModal");
    options.maxWidth = 420;
    const QVariant result = co_await ui::OverlayManager::of(context)->showDialog(dialog, options);
    // Cancel closes without a value, so the result is invalid; a saved 0 is a valid value and
    // still comes back as 0.
    if (!result.isValid() || result.isNull())
        co_return std::nullopt;
    co_return result.toDouble();
}

} // namespace billingparts
