#pragma once

#include "ui/controls/Icons.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QLayout;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace ui {
class Card;
class ListTile;
class Navigator;
} // namespace ui

// Pieces the account and settings pages share: a page with an app bar over a scrolling
// column, section headings, cards of tiles with dividers between them.
namespace pageparts {

// A page: app bar (back arrow while the page can go back in its navigator, the title,
// centred or at the start) over a scrolling column. Add rows with column().
class ScrollPage : public QWidget
{
    Q_OBJECT
public:
    ScrollPage(
        const QString &objectName, const QString &title, bool centredTitle = true, QWidget *parent = nullptr);

    QVBoxLayout *column() const { return m_column; }
    QWidget *appBar() const { return m_bar; }
    QLabel *titleLabel() const { return m_title; }
    // Puts a title label of the page's own kind (one that paints itself) in place of the
    // plain one; it takes the text and the place. The page owns it.
    void setTitleLabel(QLabel *title);
    QScrollArea *scrollArea() const { return m_scroll; }
    // A widget at the right end of the app bar (a chip, an action).
    void addBarWidget(QWidget *widget);
    // Drops every row of the column (rebuilds).
    void clearColumn();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeTitle();
    // Shows the back arrow while the page lies above the first one of its navigator.
    void updateBackArrow();

    QPointer<ui::Navigator> m_nav; // whose stack changes the arrow follows
    QList<QPointer<QWidget>> m_barWidgets;
    QWidget *m_bar;
    QLabel *m_title;
    QToolButton *m_back;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
};

// Takes every row out of a layout: its widgets leave the page at once and are deleted once
// their events are done.
void clearLayout(QLayout *layout);
// Hides widgets already out of their layout, so that nothing finds them by name, and
// deletes them once their events are done.
void discardTogether(const QList<QWidget *> &widgets);

// "Workspace Information" style heading above a card.
QLabel *sectionHeading(const QString &text, QWidget *parent = nullptr);

// A card with a column of rows; addToCard() puts a thin divider between two rows.
ui::Card *card(const QString &objectName, QWidget *parent = nullptr);
void addToCard(ui::Card *card, QWidget *row, bool dividerBefore);

// A tile: icon, bold title, dim subtitle, chevron; clickable.
ui::ListTile *navTile(const QString &objectName, ui::Icon icon, const QString &title, const QString &subtitle,
    const QColor &iconColor = {});

// A thin line.
QWidget *divider(QWidget *parent = nullptr);

// A small rounded label (the gym id chip, counts).
QLabel *chip(
    const QString &objectName, const QString &text, const QColor &color = {}, QWidget *parent = nullptr);

// Colours of the role badges and a few accents the pages use beside the theme's tokens.
QColor trainerColor();
QColor receptionColor();

} // namespace pageparts
