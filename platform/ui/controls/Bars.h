#pragma once

#include "ui/controls/Icons.h"

#include <QList>
#include <QWidget>

#include <optional>

namespace ui {

struct BarItem
{
    QString label;
    std::optional<Icon> icon;
};

// Behaviour shared by the tab bar and the bottom bars: one selected item, a signal when
// another is chosen and one when the chosen item is chosen again (shells pop the tab's
// stack to its root then).
class ItemBar : public QWidget
{
    Q_OBJECT
public:
    ItemBar(const QString &objectName, const QList<BarItem> &items, QWidget *parent = nullptr);

    int currentIndex() const { return m_index; }
    void setCurrentIndex(int index);
    int count() const { return int(m_items.size()); }
    // Chooses an item as a click would (signals included).
    void activate(int index);

Q_SIGNALS:
    void currentChanged(int index);
    void reselected(int index);

protected:
    virtual QRectF itemRect(int index) const = 0;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void animateTo(int index);

    QList<BarItem> m_items;
    int m_index = 0;
    qreal m_position = 0.0; // animated selection place
};

// Text tabs with a sliding underline.
class TabBar : public ItemBar
{
    Q_OBJECT
public:
    TabBar(const QString &objectName, const QStringList &tabs, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    QRectF itemRect(int index) const override;
    void paintEvent(QPaintEvent *event) override;
};

// The bottom navigation of a shell: icons with labels on the surface colour.
class BottomNavigation : public ItemBar
{
    Q_OBJECT
public:
    BottomNavigation(const QString &objectName, const QList<BarItem> &items, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    QRectF itemRect(int index) const override;
    void paintEvent(QPaintEvent *event) override;
};

// A floating rounded bar (at most 600 wide, 80 high) with the items split around a raised
// round centre button on the accent gradient. The chosen item grows slightly.
class FloatingBottomBar : public ItemBar
{
    Q_OBJECT
public:
    FloatingBottomBar(const QString &objectName, const QList<BarItem> &items, Icon centreIcon = Icon::Add,
        QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QRectF centreButtonRect() const;
    void clickCentre();

Q_SIGNALS:
    void centreClicked();

protected:
    QRectF itemRect(int index) const override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QRectF barRect() const;
    Icon m_centreIcon;
};

} // namespace ui
