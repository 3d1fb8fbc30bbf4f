#pragma once

#include "ui/controls/Icons.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QVariantAnimation;

// The views the owner's dashboard is drawn from. They hold nothing beyond what the
// dashboard passes in (the welcome block alone reads AdminStore) and hand every tap back.
namespace dashboard_parts {

// 4 columns from 600 pixels of width, else 2; 12 pixels between cells both ways.
class NeonGrid : public QWidget
{
    Q_OBJECT
public:
    explicit NeonGrid(const QList<QWidget *> &cells, QWidget *parent = nullptr);
    static int columnsFor(int width) { return width >= 600 ? 4 : 2; }
    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place(int columns);
    QList<QWidget *> m_cells;
    QGridLayout *m_grid;
    int m_columns = 0;
};

// A tappable rounded box painted with a two-colour gradient (cards, tiles).
class GradientBox : public QWidget
{
    Q_OBJECT
public:
    GradientBox(const QString &objectName, QColor from, QColor to, int height, QWidget *parent = nullptr);

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

    QColor m_from;
    QColor m_to;
};

// Figure card: icon, value in large figures, label; 120 pixels high.
class StatCard : public GradientBox
{
    Q_OBJECT
public:
    StatCard(const QString &objectName, const QString &label, ui::Icon icon, QColor from, QColor to,
        QWidget *parent = nullptr);
    void setValue(const QString &value);
    QString value() const;

private:
    QLabel *m_value;
};

// One of today's counters: icon by label, count, label, "Today"; 95 pixels high.
class TodayTile : public GradientBox
{
    Q_OBJECT
public:
    TodayTile(
        const QString &objectName, const QString &label, QColor from, QColor to, QWidget *parent = nullptr);
    void setCount(qint64 count);
    QString countText() const;
    // The icon a label gets (lower-cased); anything unknown gets the bolt.
    static ui::Icon iconFor(const QString &label);

private:
    QLabel *m_count;
};

// A view whose look follows a value running 0 → 1 → 0 without end while it is shown.
class Breathing : public QWidget
{
    Q_OBJECT
public:
    Breathing(int halfPeriodMs, QWidget *parent = nullptr);
    qreal phase() const { return m_phase; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // After each step of the value; the view has been asked to repaint already.
    virtual void phaseChanged() { }

private:
    QVariantAnimation *m_anim;
    qreal m_phase = 0;
};

// The banner of today's expired memberships: warning icon, text, count badge (above 0
// only), chevron; 90 pixels high, tappable as a whole.
class ExpiredBanner : public Breathing
{
    Q_OBJECT
public:
    explicit ExpiredBanner(QWidget *parent = nullptr);
    void setCount(qint64 count);
    bool showsBadge() const;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void phaseChanged() override;

private:
    QLabel *m_text;
    QLabel *m_badge;
    int m_textAlpha = -1;
};

// "Welcome Back 👋 ", the operator's name and role label, the gym id badge; 110 high.
class WelcomeBlock : public Breathing
{
    Q_OBJECT
public:
    explicit WelcomeBlock(QWidget *parent = nullptr);
    void refresh();
    // The name shown: the profile's name as stored unless it is blank, else "User".
    static QString displayName(const QString &profileName);
    static QString roleLabel(const QString &role);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_name;
    QLabel *m_role;
    QLabel *m_gym;
};

// The bar title: bold, painted through a blue-pink-orange gradient with a soft glow.
class GlowingTitle : public Breathing
{
    Q_OBJECT
public:
    explicit GlowingTitle(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// The translucent look of the bar's round buttons.
QString glassDecor();

// A label of these pages: plain text in the theme's font, on no ground of its own, in the
// given colour (a CSS colour). It lets clicks through to what it stands on.
QLabel *textLabel(const QString &objectName, const QString &text, int size, QFont::Weight weight,
    const QString &color = QStringLiteral("white"), QWidget *parent = nullptr);
// The same for a text that comes from data (a plan's name): on one line, cut with "…" where
// its row is too narrow, never wider than the row.
QLabel *dataLabel(const QString &objectName, const QString &text, int size, QFont::Weight weight,
    const QString &color = QStringLiteral("white"), QWidget *parent = nullptr);
// Starts a page of these screens on the dark page ground: its column, without margins.
QVBoxLayout *pageColumn(QWidget *page);
// The page's top bar, `height` high, added to the column; on the surface colour when
// `surface`. The row to fill.
QHBoxLayout *pageBar(QWidget *page, QVBoxLayout *column, const QString &objectName, int height, bool surface);

} // namespace dashboard_parts
