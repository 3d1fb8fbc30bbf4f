#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;

namespace ui {

class DragTracker;

// The two drag gestures of the kit: pulling a list down past its top to reload it, and
// swiping a card sideways to remove it. Both follow a drag of the left mouse button, or of a
// finger (Qt hands an untaken touch on as the left button), that starts where no control
// took the press: a list's background, a card's body, a plain label. A press on a button, a
// field or selectable text stays with that control, so clicks, typing and selecting never
// turn into a gesture. Once a drag is taken by a gesture, the widget under it sees neither
// the rest of the drag nor the release: a pulled or swiped card does not also open.
namespace gesture {
// Pointer travel (past the drag distance) at which a released pull reloads.
inline constexpr int kPullTrigger = 80;
// Where the refresh indicator rests below the list's top while the reload runs.
inline constexpr int kPullRest = 16;
// Diameter of the refresh indicator's disc.
inline constexpr int kIndicatorSize = 40;
// The share of a card's width a swipe must travel before it removes the card.
inline constexpr qreal kSwipeDismissShare = 0.4;
// Spring back, slide out and indicator retreat.
inline constexpr int kSettleMs = 200;
} // namespace gesture

// Pull-down refresh for a list. The list's top must be in view: a drag down from there pulls
// a round indicator out of the top edge; released past gesture::kPullTrigger it runs the
// handler once and keeps spinning until the handler's task has finished, released earlier it
// slides back and nothing is reloaded. A pull during the reload is not taken.
//
// The mouse wheel never refreshes: a wheel or a touchpad flick that reaches the top often
// runs on past it without the user asking for anything, and a reload of a large gym is not
// free. Reloading stays a deliberate act: a drag, the refresh button or F5.
class PullToRefresh : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<void>()>;

    // `surface` is the list: a scroll area (QScrollArea, a pooled list), pulled by its
    // viewport while scrolled to its top, or a plain widget standing in for an empty list,
    // pulled anywhere. The object is a child of the surface.
    PullToRefresh(QWidget *surface, Handler handler);

    // Pulls are taken only while this says yes (a list with nothing to reload yet).
    void setCanPull(std::function<bool()> canPull);
    bool isRefreshing() const { return m_refreshing; }
    // How far the indicator is pulled now: 0 at rest, 1 at the trigger.
    qreal progress() const;
    // The indicator (a child of the surface), shown while pulled and while refreshing.
    QWidget *indicator() const;

Q_SIGNALS:
    void refreshStarted();
    void refreshFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool atTop() const;
    void pulled(qreal travel);
    void released(qreal travel);
    void retract();
    QCoro::Task<void> run();

    QPointer<QWidget> m_surface;
    QPointer<QAbstractScrollArea> m_area;
    Handler m_handler;
    std::function<bool()> m_canPull;
    class Indicator;
    Indicator *m_indicator;
    DragTracker *m_tracker;
    bool m_refreshing = false;
};

// A card that a horizontal drag removes. The card follows the pointer over a red ground with
// a bin on the uncovered side; let go past gesture::kSwipeDismissShare of its width it slides
// out and dismissed() is emitted (the owner then deletes the entry and drops the card), let
// go earlier it springs back. A drag that goes up or down first is left to the list.
class SwipeToDismiss : public QWidget
{
    Q_OBJECT
public:
    enum class Direction {
        Left = 1, // right to left only
        Right = 2,
        Both = 3,
    };
    Q_ENUM(Direction)

    // Takes `content` (the card) as its child.
    SwipeToDismiss(
        const QString &objectName, QWidget *content, Direction direction, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // The card's horizontal shift now (negative: to the left).
    int offset() const { return m_offset; }
    bool isDismissed() const { return m_dismissed; }

Q_SIGNALS:
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool allows(int dx) const;
    void setOffset(int offset);
    void settle(int to, bool dismiss);

    QWidget *m_content;
    Direction m_direction;
    DragTracker *m_tracker;
    int m_offset = 0;
    bool m_settling = false;
    bool m_dismissed = false;
};

} // namespace ui
