/*
 * Keeps the end of scrolled content reachable below floating widgets by enlarging the bottom
 * margin of the content. A RoomKeeper, owned by the floating widget, listens to events of that
 * widget and of the page's scroll areas, and works out one inset per area in a single delayed
 * pass. The insets live as properties on the scroll area, keyed by floating widget, so several
 * keepers can share an area without knowing of each other. applyInset() is the one place that
 * turns them into a margin.
 */
#include "ui/controls/FloatingRoom.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

namespace ui {

namespace {

// Per scroll area: the insets asked by each floating widget, the content's own bottom
// margin, and the margin last set here (to tell a margin the screen changed since).
const char *const kInsets = "_ui_floatingInsets";
const char *const kBaseMargin = "_ui_floatingBaseMargin";
const char *const kApplied = "_ui_floatingAppliedMargin";

// The largest inset, not the sum: insets are all measured up from the same bottom edge, so with 80
// and 56 a room of 80 clears both widgets.
int largestInset(const QScrollArea *area)
{
    int inset = 0;
    const QVariantMap insets = area->property(kInsets).toMap();
    for (const QVariant &v : insets)
        inset = qMax(inset, v.toInt());
    return inset;
}

void applyInset(QScrollArea *area, const QString &key, int inset)
{
    QVariantMap insets = area->property(kInsets).toMap();
    // Nothing to do when this widget's inset is the same and the margin is still the one set here.
    // A margin the screen has changed since goes on to be worked out anew.
    if (insets.value(key, 0).toInt() == inset && area->widget()
        && area->widget()->contentsMargins().bottom() == area->property(kApplied).toInt())
        return;
    // An inset of 0 removes the entry, so widgets that are hidden or gone leave nothing behind in
    // the map.
    if (inset > 0)
        insets.insert(key, inset);
    else
        insets.remove(key);
    area->setProperty(kInsets, insets);
    QWidget *content = area->widget();
    if (!content)
        return;
    QMargins margins = content->contentsMargins();
    const QVariant applied = area->property(kApplied);
    // The first time, or after the screen set the margin itself: that is the content's own.
    if (!applied.isValid() || applied.toInt() != margins.bottom())
        area->setProperty(kBaseMargin, margins.bottom());
    margins.setBottom(area->property(kBaseMargin).toInt() + largestInset(area));
    area->setProperty(kApplied, margins.bottom());
    if (margins != content->contentsMargins())
        content->setContentsMargins(margins);
}

// Follows one floating widget and lives as its child, so it ends with it. The widget's address
// serves as the key, which is unique among living widgets.
class RoomKeeper : public QObject
{
public:
    RoomKeeper(QWidget *floating, int gap)
        : QObject(floating), m_floating(floating), m_gap(gap), m_key(QString::number(quintptr(floating), 16))
    {
        setObjectName(QStringLiteral("_ui_roomKeeper"));
        floating->installEventFilter(this);
        // A timer of 0 ms runs once control is back in the event loop. A burst of moves and
        // resizes during a layout thus ends in one update that sees the final geometry, and the
        // first one runs after the caller's own code has finished.
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, &RoomKeeper::update);
        schedule();
    }

    ~RoomKeeper() override
    {
        // Takes back only this widget's inset; the room other floating widgets asked for stays.
        for (const QPointer<QScrollArea> &area : std::as_const(m_areas)) {
            if (area)
                applyInset(area, m_key, 0);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_floating) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ParentChange:
                schedule();
                break;
            default:
                break;
            }
        } else if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            schedule(); // a scroll area of the page changed its size
        }
        // The filter just watches: the event must still reach its widget.
        return false;
    }

private:
    void schedule() { m_timer.start(); }

    void update()
    {
        QWidget *page = m_floating ? m_floating->parentWidget() : nullptr;
        if (!page)
            return;
        // Visibility is asked relative to the page, so the room is right even while the page
        // itself is not on screen.
        const bool shown = m_floating->isVisibleTo(page);
        const int top = m_floating->geometry().top();
        const auto areas = page->findChildren<QScrollArea *>();
        for (QScrollArea *area : areas) {
            // Skips areas inside the floating widget itself and those whose vertical scroll bar is
            // switched off, which are taken as not scrolling vertically.
            if (m_floating->isAncestorOf(area) || area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
                continue;
            // Areas are looked up afresh in each pass, so one added later is found at the next
            // update; the list makes sure each gets the filter once.
            if (!m_areas.contains(area)) {
                m_areas.append(area);
                area->installEventFilter(this);
            }
            int inset = 0;
            if (shown && area->isVisibleTo(page)) {
                const QWidget *viewport = area->viewport();
                // Both heights are in page coordinates. A viewport ending at 600 under a widget
                // whose top is at 530, with a gap of 12, gets 82; one that ends above the top gets
                // 0.
                const int bottom = viewport->mapTo(page, QPoint(0, viewport->height())).y();
                // Only the height counts: a button sliding sideways out of the way keeps
                // the room, so the list does not jump while it slides.
                if (bottom > top)
                    inset = bottom - top + m_gap;
            }
            applyInset(area, m_key, inset);
        }
        // Drops the entries of areas deleted since, whose guarded pointers have become null.
        m_areas.removeAll(nullptr);
    }

    QPointer<QWidget> m_floating;
    const int m_gap;
    const QString m_key;
    QTimer m_timer;
    QList<QPointer<QScrollArea>> m_areas;
};

} // namespace

void reserveRoomUnder(QWidget *floating, int gap)
{
    // A second call for the same widget does nothing, so the first gap stays. The keeper is found
    // by its object name, which must match the one set in its constructor.
    if (!floating
        || floating->findChild<RoomKeeper *>(QStringLiteral("_ui_roomKeeper"), Qt::FindDirectChildrenOnly))
        return;
    new RoomKeeper(floating, gap);
}

int reservedRoom(const QScrollArea *area)
{
    return area ? largestInset(area) : 0;
}

} // namespace ui
