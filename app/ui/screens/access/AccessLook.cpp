/*
 * Small factories and helpers that give the access screens a common look. Labels and buttons come
 * back ready styled but not connected to anything, and the caller places them in a layout or
 * passes a parent. Faint backgrounds are made from the foreground colour by lowering its alpha, so
 * one colour argument settles both.
 */
#include "ui/screens/access/AccessLook.h"

#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace accesslook {

QColor toneColor(Tone tone)
{
    switch (tone) {
    case Tone::Success:
        return ui::Theme::color(ui::Token::Success);
    case Tone::Nothing:
        return ui::Theme::color(ui::Token::Warning);
    // Failure shares the return after the switch, which also covers a value outside the enum. With
    // no default case, compilers can warn when a new tone is added but not handled here.
    case Tone::Failure:
        break;
    }
    return ui::Theme::color(ui::Token::Error);
}

// Maps the tone to the overlay's own snack bar kind, so the bar's look comes from there and not
// from toneColor. A new tone has to be added in both places.
void snack(QWidget *context, const QString &text, Tone tone, const QString &objectName)
{
    ui::SnackBar bar;
    bar.text = text;
    bar.durationMs = 4000;
    bar.kind = tone == Tone::Success ? ui::SnackKind::Success
        : tone == Tone::Nothing      ? ui::SnackKind::Warning
                                     : ui::SnackKind::Error;
    // An empty name leaves the bar's default object name in place instead of blanking it.
    if (!objectName.isEmpty())
        bar.objectName = objectName;
    ui::OverlayManager::of(context)->showSnackBar(bar);
}

QLabel *badge(const QString &objectName, const QString &text, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui::Theme::font(11, QFont::DemiBold));
    // The style sheet is written in one place, so a badge recoloured later keeps the same padding
    // and corners.
    setBadgeColor(label, color);
    return label;
}

// Replaces the label's whole style sheet, so styling added to a badge elsewhere is lost on
// recolouring. For the colour #102030 the text is #102030 and the background rgba(16,32,48,40),
// which is about 16 percent opaque (40 of 255).
void setBadgeColor(QLabel *badge, const QColor &color)
{
    QColor wash = color;
    wash.setAlpha(40);
    badge->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: rgba(%2,%3,%4,%5); border-radius: 6px; "
                       "padding: 2px 8px; }")
            .arg(color.name())
            .arg(wash.red())
            .arg(wash.green())
            .arg(wash.blue())
            .arg(wash.alpha()));
}

QLabel *roundIcon(
    const QString &objectName, ui::Icon icon, const QColor &color, int diameter, QWidget *parent)
{
    // Drawn at twice the logical size to stay sharp on dense displays. A diameter of 44 gives a
    // pixmap of 88 by 88 pixels, and the ratio set on it lets the painting below work in logical
    // units from 0 to 44.
    const qreal dpr = 2.0;
    QPixmap pixmap(int(diameter * dpr), int(diameter * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // should not be copied while it is still being painted on.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor wash = color;
        wash.setAlpha(45);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawEllipse(QRectF(0, 0, diameter, diameter));
        // Leaves 26 percent of the diameter free on each side. For 44 the inset is 11.44 and the
        // icon square 44 - 22.88 = 21.12 wide.
        const qreal inset = diameter * 0.26;
        ui::paintIcon(painter, QRectF(inset, inset, diameter - 2 * inset, diameter - 2 * inset), icon, color);
    }
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setPixmap(pixmap);
    label->setFixedSize(diameter, diameter);
    return label;
}

QToolButton *iconButton(
    const QString &objectName, ui::Icon icon, const QColor &color, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(ui::makeIcon(icon, color));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // The fixed size belongs with the hover style below: a radius of 20 is half of 40, which makes
    // the highlight a circle. Change both together.
    button->setFixedSize(40, 40);
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; }"
                       "QToolButton:hover { background: rgba(255,255,255,20); border-radius: 20px; }"));
    return button;
}

} // namespace accesslook
