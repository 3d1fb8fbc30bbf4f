#pragma once

#include "ui/controls/Icons.h"

#include <QColor>
#include <QString>

class QLabel;
class QToolButton;
class QWidget;

// Pieces of look the access screens share: their snack bars, badges and round icons.
namespace accesslook {

// The result colours of the access screens' snack bars.
enum class Tone { Success, Nothing, Failure };
QColor toneColor(Tone tone);
// A snack bar of 4 s over the window of `context`.
void snack(QWidget *context, const QString &text, Tone tone, const QString &objectName = {});
// A small rounded badge: text in `color` on a faint wash of it.
QLabel *badge(const QString &objectName, const QString &text, const QColor &color, QWidget *parent = nullptr);
// Gives a badge another colour.
void setBadgeColor(QLabel *badge, const QColor &color);
// An icon in a circle of a faint wash of its colour.
QLabel *roundIcon(const QString &objectName, ui::Icon icon, const QColor &color, int diameter = 44,
    QWidget *parent = nullptr);
// A flat icon button with a tooltip.
QToolButton *iconButton(const QString &objectName, ui::Icon icon, const QColor &color, const QString &tooltip,
    QWidget *parent = nullptr);

} // namespace accesslook
