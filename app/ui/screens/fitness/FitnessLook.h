#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace ui {
class Card;
}

// Small pieces of look the diet planner and the fitness calculator share.
namespace fitnesslook {

// A label in the given pixel size and weight, in a colour (invalid: the theme's text).
QLabel *label(
    const QString &text, int size, int weight = 400, const QColor &color = {}, QWidget *parent = nullptr);
// The same for a text that comes from data (a name, a typed plan name, a calculated figure):
// however long, it stays inside its row, on one line cut with "…" (or wrapped, with `wrap`).
QLabel *dataLabel(const QString &text, int size, int weight = 400, const QColor &color = {},
    QWidget *parent = nullptr, bool wrap = false);
// A card with a padded column; add rows to the returned layout.
ui::Card *paddedCard(const QString &objectName, QVBoxLayout **column, int padding = 16);
// A flat text button in the accent colour (or the colour given).
QPushButton *textButton(
    const QString &objectName, const QString &text, const QColor &color = {}, QWidget *parent = nullptr);
// A selectable tile: a clickable card whose border and fill take the accent while chosen.
void setChosen(ui::Card *tile, bool chosen);
// The accent colours of the fitness screens beside the theme's tokens.
QColor workoutAccent();
QColor accentBlue();

} // namespace fitnesslook
