#include "ui/screens/fitness/FitnessLook.h"

#include "ui/controls/DataLabel.h"
#include "ui/controls/Display.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace fitnesslook {

namespace {

QLabel *styled(QLabel *l, int size, int weight, const QColor &color)
{
    l->setTextFormat(Qt::PlainText);
    l->setFont(ui::Theme::font(size, QFont::Weight(weight)));
    // The theme's rules already colour plain and secondary text. A style sheet of the label's
    // own is parsed and matched anew for each label, and again for all of them whenever their
    // page is put into a sheet or a dialog: only the other colours take one.
    const QColor c = color.isValid() ? color : ui::Theme::color(ui::Token::OnSurface);
    if (c == ui::Theme::color(ui::Token::Label))
        l->setProperty("kind", QStringLiteral("secondary"));
    else if (c != ui::Theme::color(ui::Token::OnSurface))
        l->setStyleSheet(QStringLiteral("color: %1;").arg(c.name(QColor::HexArgb)));
    return l;
}

} // namespace

QLabel *label(const QString &text, int size, int weight, const QColor &color, QWidget *parent)
{
    return styled(new QLabel(text, parent), size, weight, color);
}

QLabel *dataLabel(const QString &text, int size, int weight, const QColor &color, QWidget *parent, bool wrap)
{
    using Fit = ui::DataLabel::Fit;
    return styled(new ui::DataLabel(text, wrap ? Fit::Wrap : Fit::Elide, parent), size, weight, color);
}

ui::Card *paddedCard(const QString &objectName, QVBoxLayout **column, int padding)
{
    auto *card = new ui::Card(objectName);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(8);
    *column = layout;
    return card;
}

QPushButton *textButton(const QString &objectName, const QString &text, const QColor &color, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setProperty("kind", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    const QColor c = color.isValid() ? color : ui::Theme::color(ui::Token::Primary);
    button->setStyleSheet(QStringLiteral("color: %1;").arg(c.name()));
    return button;
}

void setChosen(ui::Card *tile, bool chosen)
{
    const QColor accent = ui::Theme::color(ui::Token::Primary);
    QColor fill = ui::Theme::color(ui::Token::Card);
    if (chosen) {
        // The accent at 15 % over the card.
        const qreal a = 0.15;
        fill = QColor::fromRgbF(fill.redF() * (1 - a) + accent.redF() * a,
            fill.greenF() * (1 - a) + accent.greenF() * a, fill.blueF() * (1 - a) + accent.blueF() * a);
    }
    tile->setColor(fill);
    tile->setBorderColor(chosen ? accent : ui::Theme::color(ui::Token::Divider));
    tile->setProperty("chosen", chosen);
}

QColor workoutAccent()
{
    return QColor(0xFF, 0x9F, 0x0A);
}

QColor accentBlue()
{
    return QColor(0x40, 0x9C, 0xFF);
}

} // namespace fitnesslook
