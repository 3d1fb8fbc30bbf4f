#include "ui/controls/Gestures.h"

#include "ui/controls/Display.h"
#include "ui/controls/Icons.h"
#include "ui/controls/Lists.h"
#include "ui/controls/Motion.h"
#include "ui/controls/Painting.h"
#include "ui/theme/Theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <cmath>

namespace ui {

// Follows one drag from a press on its surface to the release. The press must reach the
// surface untaken (a control under it would have accepted it); from then on the drag is
// watched at the application's level, ahead of the widget that got the press, until the
// hooks take it or leave it. A taken drag's moves and release go to nobody else.
class DragTracker : public QObject
{
public:
    enum class Verdict { Undecided, Take, Leave };
    struct Hooks
    {
        // Whether a press at this point of the surface may start the gesture.
        std::function<bool(const QPoint &)> canStart;
        // Asked once the pointer has left the drag distance: travel since the press.
        std::function<Verdict(const QPointF &)> decide;
        std::function<void(const QPointF &)> moved;
        std::function<void(const QPointF &)> released;
        // A taken drag that ended without its release (the surface went away, the button
        // was let go unseen).
        std::function<void()> cancelled;
    };

    DragTracker(QWidget *surface, Hooks hooks, QObject *parent)
        : QObject(parent), m_surface(surface), m_hooks(std::move(hooks))
    {
        surface->installEventFilter(this);
    }
    ~DragTracker() override { stop(); }

    static int slop() { return QGuiApplication::styleHints()->startDragDistance(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // While a drag is followed this runs twice for the surface's own events: once as the
        // application's filter, once as the surface's. Every step below may be repeated.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            onPress(watched, static_cast<QMouseEvent *>(event));
            return false;
        case QEvent::MouseMove:
            return m_state != State::Idle && onMove(static_cast<QMouseEvent *>(event));
        case QEvent::MouseButtonRelease:
            return m_state != State::Idle && onRelease(static_cast<QMouseEvent *>(event));
        case QEvent::Hide:
            if (watched == m_surface && m_state != State::Idle)
                abandon();
            return false;
        default:
            return false;
        }
    }

private:
    enum class State { Idle, Armed, Taken };

    void onPress(QObject *watched, const QMouseEvent *press)
    {
        if (m_state != State::Idle) {
            // The press that started this drag, met again on its way up to the window.
            if (press->timestamp() == m_pressTime && press->globalPosition() == m_pressAt)
                return;
            // A new press: the last drag ended without its release reaching us.
            abandon();
        }
        if (watched != m_surface || press->button() != Qt::LeftButton || press->buttons() != Qt::LeftButton)
            return;
        if (!m_surface->isEnabled() || !m_hooks.canStart(press->position().toPoint()))
            return;
        m_state = State::Armed;
        m_pressAt = press->globalPosition();
        m_pressTime = press->timestamp();
        followers().append(this);
        qApp->installEventFilter(this);
    }

    bool onMove(const QMouseEvent *move)
    {
        if (!(move->buttons() & Qt::LeftButton)) {
            abandon();
            return false;
        }
        const QPointF travel = move->globalPosition() - m_pressAt;
        if (m_state == State::Armed) {
            if (std::abs(travel.x()) < slop() && std::abs(travel.y()) < slop())
                return false;
            switch (m_hooks.decide(travel)) {
            case Verdict::Undecided:
                return false;
            case Verdict::Leave:
                stop();
                return false;
            case Verdict::Take:
                break;
            }
            m_state = State::Taken;
            // One gesture per drag: a card's swipe and its list's pull never run together.
            const QList<DragTracker *> others = followers();
            for (DragTracker *other : others) {
                if (other != this)
                    other->stop();
            }
        }
        m_hooks.moved(travel);
        return true;
    }

    bool onRelease(const QMouseEvent *release)
    {
        const bool taken = m_state == State::Taken;
        if (release->button() != Qt::LeftButton)
            return taken;
        const QPointF travel = release->globalPosition() - m_pressAt;
        stop();
        if (taken)
            m_hooks.released(travel);
        return taken;
    }

    void abandon()
    {
        const bool taken = m_state == State::Taken;
        stop();
        if (taken && m_hooks.cancelled)
            m_hooks.cancelled();
    }

    void stop()
    {
        if (m_state == State::Idle)
            return;
        m_state = State::Idle;
        followers().removeAll(this);
        qApp->removeEventFilter(this);
    }

    static QList<DragTracker *> &followers()
    {
        static QList<DragTracker *> list;
        return list;
    }

    QPointer<QWidget> m_surface;
    Hooks m_hooks;
    State m_state = State::Idle;
    QPointF m_pressAt;
    quint64 m_pressTime = 0;
};

// --- Pull to refresh ----------------------------------------------------------------------

// The disc that comes down from the list's top: an arc that grows with the pull, then a
// spinner while the reload runs. It takes no clicks.
class PullToRefresh::Indicator : public QWidget
{
public:
    static constexpr int kShadow = 6;

    explicit Indicator(QWidget *parent)
        : QWidget(parent), m_spinner(new Spinner(
                               QStringLiteral("pullRefreshSpinner"), gesture::kIndicatorSize - 16, 2.5, this))
    {
        setObjectName(QStringLiteral("pullRefreshIndicator"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const int side = gesture::kIndicatorSize + 2 * kShadow;
        resize(side, side);
        m_spinner->move(
            (side - m_spinner->sizeHint().width()) / 2, (side - m_spinner->sizeHint().height()) / 2);
        m_spinner->resize(m_spinner->sizeHint());
        m_spinner->hide();
        hide();
    }

    qreal progress() const { return m_progress; }
    bool isRefreshing() const { return m_spinner->isVisibleTo(this); }

    void setProgress(qreal progress)
    {
        m_progress = progress;
        update();
    }
    void setRefreshing(bool refreshing)
    {
        m_spinner->setVisible(refreshing);
        update();
    }

    // The disc's top edge, in pixels below the list's top (negative: above it, hidden).
    qreal top() const { return m_top; }
    void setTop(qreal top)
    {
        m_top = top;
        place();
    }
    void place()
    {
        auto *area = qobject_cast<QAbstractScrollArea *>(parentWidget());
        const QRect list = area ? area->viewport()->geometry() : parentWidget()->rect();
        move(list.center().x() - width() / 2, list.top() + int(std::lround(m_top)) - kShadow);
        const bool shown = m_top > -gesture::kIndicatorSize;
        if (shown && isHidden()) {
            show();
            raise();
        } else if (!shown && !isHidden()) {
            hide();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(kShadow, kShadow, gesture::kIndicatorSize, gesture::kIndicatorSize);
        const qreal round = gesture::kIndicatorSize / 2.0;
        paintSoftShadow(p, disc, round, kShadow, Theme::color(Token::CardShadow), 2.0);
        p.setPen(QPen(Theme::color(Token::Divider), 1));
        p.setBrush(Theme::color(Token::Card));
        p.drawEllipse(disc);
        if (isRefreshing())
            return;
        // The arc closes as the pull nears the trigger, and turns solid once past it.
        const qreal share = std::clamp(m_progress, 0.0, 1.0);
        QColor color = Theme::color(Token::Primary);
        color.setAlphaF(m_progress >= 1.0 ? 1.0 : 0.55);
        p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const QRectF arc = disc.adjusted(10, 10, -10, -10);
        const qreal start = 90 - m_progress * 180;
        p.drawArc(arc, int(start * 16), int(-(20 + share * 250) * 16));
    }

private:
    Spinner *m_spinner;
    qreal m_progress = 0;
    qreal m_top = -gesture::kIndicatorSize;
};

PullToRefresh::PullToRefresh(QWidget *surface, Handler handler)
    : QObject(surface), m_surface(surface), m_area(qobject_cast<QAbstractScrollArea *>(surface)),
      m_handler(std::move(handler)), m_indicator(new Indicator(surface))
{
    setObjectName(surface->objectName() + QStringLiteral("Pull"));
    QWidget *pressed = m_area ? m_area->viewport() : surface;
    using Verdict = DragTracker::Verdict;
    DragTracker::Hooks hooks;
    hooks.canStart
        = [this](const QPoint &) { return !m_refreshing && (!m_canPull || m_canPull()) && atTop(); };
    hooks.decide = [this](const QPointF &travel) {
        const bool down = travel.y() >= DragTracker::slop() && travel.y() > std::abs(travel.x());
        return down && atTop() ? Verdict::Take : Verdict::Leave;
    };
    hooks.moved = [this](const QPointF &travel) { pulled(travel.y() - DragTracker::slop()); };
    hooks.released = [this](const QPointF &travel) { released(travel.y() - DragTracker::slop()); };
    hooks.cancelled = [this] { retract(); };
    m_tracker = new DragTracker(pressed, std::move(hooks), this);
    surface->installEventFilter(this);
}

void PullToRefresh::setCanPull(std::function<bool()> canPull)
{
    m_canPull = std::move(canPull);
}

qreal PullToRefresh::progress() const
{
    return m_indicator->progress();
}

QWidget *PullToRefresh::indicator() const
{
    return m_indicator;
}

bool PullToRefresh::eventFilter(QObject *watched, QEvent *event)
{
    // The indicator stays centred over the list when the list changes size.
    if (watched == m_surface && event->type() == QEvent::Resize && !m_indicator->isHidden())
        m_indicator->place();
    return QObject::eventFilter(watched, event);
}

bool PullToRefresh::atTop() const
{
    if (!m_area)
        return true;
    const QScrollBar *bar = m_area->verticalScrollBar();
    return bar->value() <= bar->minimum();
}

void PullToRefresh::pulled(qreal travel)
{
    // A list scrolled away from its top meanwhile (the wheel during a drag) is not pulled.
    const qreal pull = atTop() ? std::max<qreal>(travel, 0) : 0;
    const qreal progress = pull / gesture::kPullTrigger;
    // Down to just below the resting place at the trigger, then only a little further.
    const qreal reach = gesture::kIndicatorSize + gesture::kPullRest + 8;
    const qreal beyond = std::min<qreal>((pull - gesture::kPullTrigger) * 0.25, 24);
    const qreal top
        = -gesture::kIndicatorSize + reach * std::min<qreal>(progress, 1) + std::max<qreal>(beyond, 0);
    Indicator *indicator = m_indicator;
    indicator->setProgress(progress);
    // At once, taking over from a retreat still under way.
    motion::animate(indicator, "pull", top, top, 0, QEasingCurve::Linear,
        [indicator](qreal at) { indicator->setTop(at); });
}

void PullToRefresh::released(qreal travel)
{
    if (!m_refreshing && travel >= gesture::kPullTrigger && atTop())
        (void)run();
    else
        retract();
}

void PullToRefresh::retract()
{
    Indicator *indicator = m_indicator;
    motion::animate(indicator, "pull", indicator->top(), -gesture::kIndicatorSize, gesture::kSettleMs,
        QEasingCurve::OutCubic, [indicator](qreal top) { indicator->setTop(top); });
    indicator->setProgress(0);
}

QCoro::Task<void> PullToRefresh::run()
{
    QPointer<PullToRefresh> self(this);
    m_refreshing = true;
    Indicator *indicator = m_indicator;
    indicator->setRefreshing(true);
    motion::animate(indicator, "pull", indicator->top(), gesture::kPullRest, gesture::kSettleMs,
        QEasingCurve::OutCubic, [indicator](qreal top) { indicator->setTop(top); });
    Q_EMIT refreshStarted();
    co_await runRefresh(m_handler);
    if (!self)
        co_return;
    m_refreshing = false;
    m_indicator->setRefreshing(false);
    retract();
    Q_EMIT refreshFinished();
}

// --- Swipe to dismiss ---------------------------------------------------------------------

namespace {

// Lays its one widget over the whole rectangle, shifted sideways: the swiped card keeps its
// size while it moves, and the wrapper asks for what the card asks for.
class ShiftLayout : public QLayout
{
public:
    explicit ShiftLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~ShiftLayout() override { delete m_item; }

    void addItem(QLayoutItem *item) override
    {
        delete m_item;
        m_item = item;
    }
    int count() const override { return m_item ? 1 : 0; }
    QLayoutItem *itemAt(int index) const override { return index == 0 ? m_item : nullptr; }
    QLayoutItem *takeAt(int index) override
    {
        if (index != 0)
            return nullptr;
        return std::exchange(m_item, nullptr);
    }
    QSize sizeHint() const override { return m_item ? m_item->sizeHint() : QSize(); }
    QSize minimumSize() const override { return m_item ? m_item->minimumSize() : QSize(); }
    QSize maximumSize() const override { return m_item ? m_item->maximumSize() : QLayout::maximumSize(); }
    Qt::Orientations expandingDirections() const override
    {
        return m_item ? m_item->expandingDirections() : Qt::Orientations();
    }
    bool hasHeightForWidth() const override { return m_item && m_item->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return m_item ? m_item->heightForWidth(width) : -1; }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        place();
    }

    void setShift(int shift)
    {
        m_shift = shift;
        place();
    }

private:
    void place()
    {
        // Straight to the widget: a layout item keeps its widget inside the layout's bounds.
        if (QWidget *widget = m_item ? m_item->widget() : nullptr)
            widget->setGeometry(geometry().translated(m_shift, 0));
    }

    QLayoutItem *m_item = nullptr;
    int m_shift = 0;
};

} // namespace

SwipeToDismiss::SwipeToDismiss(
    const QString &objectName, QWidget *content, Direction direction, QWidget *parent)
    : QWidget(parent), m_content(content), m_direction(direction)
{
    setObjectName(objectName);
    auto *layout = new ShiftLayout(this);
    layout->addWidget(content);
    setSizePolicy(content->sizePolicy());

    using Verdict = DragTracker::Verdict;
    DragTracker::Hooks hooks;
    hooks.canStart = [this](const QPoint &) { return !m_settling && !m_dismissed; };
    hooks.decide = [this](const QPointF &travel) {
        // Sideways first, and towards a side the card may leave by; anything else is the
        // list's (a scroll, a pull).
        const bool sideways
            = std::abs(travel.x()) >= DragTracker::slop() && std::abs(travel.x()) > std::abs(travel.y());
        return sideways && allows(int(travel.x())) ? Verdict::Take : Verdict::Leave;
    };
    const auto shift = [this](const QPointF &travel) {
        const int dx = int(travel.x()) + (travel.x() < 0 ? DragTracker::slop() : -DragTracker::slop());
        return allows(dx) ? dx : 0;
    };
    hooks.moved = [this, shift](const QPointF &travel) { setOffset(shift(travel)); };
    hooks.released = [this, shift](const QPointF &travel) {
        const int dx = shift(travel);
        if (std::abs(dx) >= width() * gesture::kSwipeDismissShare)
            settle(dx < 0 ? -width() : width(), true);
        else
            settle(0, false);
    };
    hooks.cancelled = [this] { settle(0, false); };
    m_tracker = new DragTracker(this, std::move(hooks), this);
}

bool SwipeToDismiss::allows(int dx) const
{
    const int wanted = dx < 0 ? int(Direction::Left) : int(Direction::Right);
    return (int(m_direction) & wanted) != 0;
}

void SwipeToDismiss::setOffset(int offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    static_cast<ShiftLayout *>(layout())->setShift(offset);
    update();
}

void SwipeToDismiss::settle(int to, bool dismiss)
{
    m_settling = true;
    QPointer<SwipeToDismiss> self(this);
    const auto done = [self, dismiss] {
        if (!self)
            return;
        self->m_settling = false;
        if (dismiss) {
            self->m_dismissed = true;
            Q_EMIT self->dismissed();
        }
    };
    QVariantAnimation *anim = motion::animate(this, "swipe", m_offset, to, gesture::kSettleMs,
        QEasingCurve::OutCubic, [this](qreal x) { setOffset(int(std::lround(x))); });
    if (anim)
        connect(anim, &QVariantAnimation::finished, this, done);
    else
        done();
}

void SwipeToDismiss::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A card that has left keeps out of sight at its new width.
    if (m_dismissed)
        setOffset(m_offset < 0 ? -width() : width());
}

void SwipeToDismiss::paintEvent(QPaintEvent *)
{
    if (m_offset == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Under the card's own face, not its shadow's room.
    const QRectF ground = QRectF(rect()).marginsRemoved(m_content->contentsMargins());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::color(Token::Error));
    p.drawRoundedRect(ground, radius::Card, radius::Card);
    const qreal icon = 26;
    const qreal x = m_offset < 0 ? ground.right() - pad::Xl - icon : ground.left() + pad::Xl;
    paintIcon(
        p, QRectF(x, ground.center().y() - icon / 2, icon, icon), Icon::Bin, Theme::color(Token::OnPrimary));
}

} // namespace ui
