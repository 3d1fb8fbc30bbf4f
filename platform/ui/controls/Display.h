#pragma once

#include "ui/controls/Icons.h"
#include "ui/theme/Tokens.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace ui {

// A raised surface with rounded corners and a soft shadow. Give it a layout like any
// widget; its contents margins leave room for the shadow.
class Card : public QWidget
{
    Q_OBJECT
public:
    explicit Card(const QString &objectName, QWidget *parent = nullptr);

    // A clickable card shows a hover wash and emits clicked().
    void setClickable(bool clickable);
    void setColor(const QColor &color);
    // Set a border colour (e.g. the accent for a chosen card); invalid for none.
    void setBorderColor(const QColor &color);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_clickable = false;
    QColor m_color;
    QColor m_border;
};

// A dense row: leading icon or widget, title, optional subtitle, trailing widget.
class ListTile : public QWidget
{
    Q_OBJECT
public:
    ListTile(const QString &objectName, const QString &title, const QString &subtitle = {},
        QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle);
    void setLeadingIcon(Icon icon, const QColor &color = {});
    void setLeading(QWidget *widget);
    void setTrailing(QWidget *widget);
    void setTrailingText(const QString &text);
    void setClickable(bool clickable);
    QString title() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QHBoxLayout *m_row;
    QWidget *m_leading = nullptr;
    QWidget *m_trailing = nullptr;
    QLabel *m_title;
    QLabel *m_subtitle;
    bool m_clickable = false;
};

// A small pill with a text or a count.
class Badge : public QWidget
{
    Q_OBJECT
public:
    Badge(const QString &objectName, const QString &text, Token color = Token::Primary,
        QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    // A count; 0 hides the badge, above 99 shows "99+".
    void setCount(int count);
    void setColor(const QColor &color);
    // Tinted style: translucent fill and coloured text (status labels).
    void setTinted(bool tinted);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    bool m_tinted = false;
};

// A determinate ring with its percentage (floor) in the middle.
class ProgressRing : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressRing(
        const QString &objectName, int diameter = 120, qreal stroke = 6, QWidget *parent = nullptr);

    // 0 to 100; values outside are clamped.
    void setValue(qreal percent);
    qreal value() const { return m_value; }
    QString percentText() const;
    void setColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_diameter;
    qreal m_stroke;
    qreal m_value = 0.0;
    QColor m_color;
};

// An indeterminate spinner. It turns only while shown and while animation is on.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(
        const QString &objectName, int diameter = 28, qreal stroke = 3, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QSize sizeHint() const override;
    bool isSpinning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    qreal m_stroke;
    QColor m_color;
    qreal m_angle = 0.0;
    QTimer m_timer;
};

// Transient lines (a progress or hint text, a note or a block that comes and goes) keep
// their space while hidden, so the controls below them never move under the pointer. Hide
// and show the widget as usual after this.
void keepSpaceWhenHidden(QWidget *widget);

// A block made anew as the user types (a summary of amounts): emptyLayout() deletes the widgets
// `layout` holds (those of its inner layouts too); once the new ones are added, showAddedNow()
// shows each at once (one hidden on purpose stays hidden). Qt shows a widget added to a shown
// parent only a turn later and lays the page out without it until then: for that moment the
// page would be shorter, and a scroll area scrolled down would be pulled up, moving the field
// typed in and the button under the pointer.
void emptyLayout(QLayout *layout);
void showAddedNow(QLayout *layout);

} // namespace ui
