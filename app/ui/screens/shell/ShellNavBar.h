#pragma once

#include "ui/controls/Icons.h"

#include <QWidget>

#include <functional>

// The floating bar of a home shell: at most 600 wide and 80 high on a blurred-looking
// translucent ground, its entries spread evenly; an entry is an icon over a label, or the
// round raised button on the accent gradient (no label). The selected entry takes the accent
// colour and grows; the others are white at a set opacity. While "covered" (the add form is
// open) the bar fades out and takes no input.
class ShellNavBar : public QWidget
{
    Q_OBJECT
public:
    struct Entry
    {
        ui::Icon icon;
        QString label;
        bool centreButton = false;
    };
    struct Style
    {
        int centreDiameter = 62;
        int marginH = 12;
        int marginV = 12;
        qreal idleOpacity = 0.65;
        qreal selectedScale = 1.10;
        bool spreadEvenly = true;
    };

    ShellNavBar(const QString &objectName, const QList<Entry> &entries, const Style &style,
        QWidget *parent = nullptr);

    // The bar position shown as selected; -1 for none.
    void setSelected(int position);
    int selected() const { return m_selected; }
    // Covered: fades to transparent in 250 ms and ignores all input; uncovered fades back.
    void setCovered(bool covered);
    bool isCovered() const { return m_covered; }
    int count() const { return int(m_entries.size()); }
    QRectF entryRect(int position) const;
    // A tap on a position, as a click would do (ignored while covered).
    void tap(int position);

    QSize sizeHint() const override;
    // Height of the bar with its margins: what the shell lays over the pages.
    int totalHeight() const { return 80 + 2 * m_style.marginV; }

Q_SIGNALS:
    void tapped(int position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QRectF barRect() const;

    QList<Entry> m_entries;
    Style m_style;
    int m_selected = 0;
    QList<qreal> m_grow;
    qreal m_opacity = 1.0;
    bool m_covered = false;
};
