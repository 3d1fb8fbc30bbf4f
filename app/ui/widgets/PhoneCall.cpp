#include "ui/widgets/PhoneCall.h"

#include "engine/PluginRegistry.h"
#include "system/UrlLauncher.h"
#include "ui/overlay/OverlayManager.h"
#include "utils/PhoneText.h"

#include <QWidget>

namespace phone_call {

namespace {

void tell(QWidget *context, const QString &text, int durationMs)
{
    if (!context)
        return;
    ui::SnackBar bar;
    bar.text = text;
    bar.durationMs = durationMs;
    bar.objectName = QStringLiteral("callSnackBar");
    ui::OverlayManager::of(context)->showSnackBar(bar);
}

} // namespace

QString noDialerText(const QString &number, bool maySeeNumber)
{
    if (!maySeeNumber)
        return QStringLiteral("No calling app on this computer.");
    return QStringLiteral("No calling app on this computer. Dial ") + number
        + QStringLiteral(" from a phone.");
}

bool call(
    QWidget *context, const QString &phone, const QString &callingCode, bool maySeeNumber, const Texts &texts)
{
    const std::optional<QString> number = phone_text::internationalNumber(phone, callingCode);
    if (!number)
        return false;
    const QUrl link = *phone_text::callLink(*number);
    UrlLauncher *launcher = PluginRegistry::instance().find<UrlLauncher>();
    // Asked first: a desktop often has no program for call links, and handing one over
    // then ends in nothing at all.
    if (launcher && launcher->canLaunch(link)) {
        if (!texts.opening.isEmpty())
            tell(context, texts.opening, 1000);
        if (launcher->launch(link))
            return true;
    }
    // Long enough to read the number off the screen.
    tell(context, texts.failure.isEmpty() ? noDialerText(*number, maySeeNumber) : texts.failure, 6000);
    return false;
}

} // namespace phone_call
