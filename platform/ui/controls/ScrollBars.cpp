/*
 * Keeps a vertically scrolling area and its content in step about width, height and the room a
 * scroll bar takes. Two helper objects, owned by the area, watch events and correct a margin or a
 * minimum width; dynamic properties on the area keep each from being attached twice and tell one
 * helper about the other.
 */
#include "ui/controls/ScrollBars.h"

#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariant>

namespace ui {

namespace {

class ScrollBarBalance : public QObject
{
public:
    explicit ScrollBarBalance(QScrollArea *area) : QObject(area), m_area(area)
    {
        area->verticalScrollBar()->installEventFilter(this);
        apply();
    }

protected:
    // Returns false so the bar still handles the event itself; this object only listens.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_area->verticalScrollBar()
            && (event->type() == QEvent::Show || event->type() == QEvent::Hide
                || event->type() == QEvent::Resize))
            apply();
        return false;
    }

private:
    void apply()
    {
        QWidget *content = m_area->widget();
        if (!content)
            return;
        const QScrollBar *bar = m_area->verticalScrollBar();
        // isVisibleTo asks whether the bar would show once the area does, so the margin is already
        // right before the window is first shown.
        const int room = bar->isVisibleTo(m_area) ? bar->width() : 0;
        const QMargins margins = content->contentsMargins();
        // Written only on a change, since setting margins lays the content out again and that may
        // bring further bar events.
        if (margins.left() != room)
            content->setContentsMargins(room, margins.top(), margins.right(), margins.bottom());
    }

    QPointer<QScrollArea> m_area;
};

// Follows the content's smallest width whenever its layout changes.
class ContentWidthHold : public QObject
{
public:
    explicit ContentWidthHold(QScrollArea *area) : QObject(area), m_area(area)
    {
        // The filter goes on the content present now, so the content must be set before this
        // object is made.
        if (area->widget())
            area->widget()->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_area && watched == m_area->widget() && event->type() == QEvent::LayoutRequest)
            apply();
        return false;
    }

private:
    void apply()
    {
        QWidget *content = m_area ? m_area->widget() : nullptr;
        if (!content)
            return;
        const QSize least = content->minimumSizeHint().expandedTo(content->minimumSize());
        // Room for the bar whether it shows or not, so the width does not change as it comes
        // and goes; twice for a content kept centred beside the bar, which then takes the
        // bar's width as its left margin too (counted here once, whether it has it now).
        const bool balanced = m_area->property("_ui_scrollBarBalance").toBool();
        // Example without a frame, bar 12: a balanced content of least width 400 that already has
        // the left margin of 12 gives 400 - 12 + 24 = 412. Without the margin its least width is
        // 388, and 388 + 24 is 412 again.
        const int bar = m_area->verticalScrollBar()->sizeHint().width();
        const int width = least.width() - (balanced ? content->contentsMargins().left() : 0)
            + 2 * m_area->frameWidth() + (balanced ? 2 : 1) * bar;
        if (m_area->minimumWidth() != width)
            m_area->setMinimumWidth(width);
    }

    QPointer<QScrollArea> m_area;
};

} // namespace

FittingScrollArea::FittingScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QSize FittingScrollArea::sizeHint() const
{
    const QWidget *content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    const int frame = 2 * frameWidth();
    const int bar = verticalScrollBar()->sizeHint().width();
    // The content's height at the width it gets beside a bar.
    const QSize hint = content->sizeHint();
    const int width = hint.width() + frame + bar;
    const int height = content->hasHeightForWidth() ? content->heightForWidth(hint.width()) : hint.height();
    return { width, height + frame };
}

bool FittingScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // The size hint is computed from the content, so the parent layout has to be told to ask
    // again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void holdContentWidth(QScrollArea *area)
{
    if (!area || area->property("_ui_contentWidthHold").toBool())
        return;
    area->setProperty("_ui_contentWidthHold", true);
    new ContentWidthHold(area);
}

void keepCentredBesideScrollBar(QScrollArea *area)
{
    if (!area || area->property("_ui_scrollBarBalance").toBool())
        return;
    // ContentWidthHold::apply reads this same name on each run, so the two must stay equal.
    area->setProperty("_ui_scrollBarBalance", true);
    new ScrollBarBalance(area);
}

} // namespace ui
