#include "ui/overlay/ModalLayer.h"

#include "ui/anim/Animation.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/FormKeys.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/OverlayStyle.h"
#include "ui/theme/Theme.h"

#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

namespace ui {

using overlay_style::Role;

ModalPanel::ModalPanel(QWidget *parent, QColor colour, int radius, bool topCornersOnly)
    : QFrame(parent), m_colour(colour), m_radius(radius), m_topOnly(topCornersOnly)
{
    setObjectName(QStringLiteral("modalPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
}

void ModalPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = m_radius;
    QRectF box = rect();
    if (m_topOnly)
        box.adjust(0, 0, 0, r); // round the top corners only: the bottom ones fall outside
    QPainterPath path;
    path.addRoundedRect(box, r, r);
    p.setClipRect(rect());
    p.fillPath(path, m_colour);
}

namespace {
int defaultMaxWidth(ModalLayer::Placement placement)
{
    switch (placement) {
    case ModalLayer::Placement::Center:
        return 560;
    case ModalLayer::Placement::Bottom:
        return 640;
    case ModalLayer::Placement::Panel:
        return 520;
    }
    return 560;
}
} // namespace

ModalLayer::ModalLayer(
    QWidget *host, ModalKind kind, Placement placement, QWidget *content, const ModalOptions &options)
    : QWidget(host), m_host(host), m_kind(kind), m_placement(placement), m_options(options),
      m_content(content)
{
    setObjectName(options.objectName.isEmpty() ? QStringLiteral("modal") : options.objectName);
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::NoFocus);
    m_barrier = options.barrierColor.isValid() ? options.barrierColor : overlay_style::color(Role::Barrier);
    if (!m_options.enableDrag)
        m_options.enableDrag = m_options.barrierDismissible;
    if (m_options.maxWidth <= 0)
        m_options.maxWidth = defaultMaxWidth(placement);

    const bool sheet = placement == Placement::Bottom;
    m_panel = new ModalPanel(this,
        overlay_style::color(placement == Placement::Panel ? Role::Panel : Role::Surface),
        sheet ? radius::Sheet : (placement == Placement::Panel ? radius::Panel : radius::Dialog), sheet);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (sheet) {
        // The drag handle: a short rounded bar at the top of the sheet.
        auto *handle = new QWidget(m_panel);
        handle->setObjectName(QStringLiteral("sheetHandle"));
        handle->setFixedHeight(22);
        handle->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *bar = new QFrame(handle);
        bar->setFixedSize(40, 4);
        bar->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 2px;").arg(Theme::css(Token::Hint)));
        auto *hl = new QHBoxLayout(handle);
        hl->setContentsMargins(0, 10, 0, 8);
        hl->addWidget(bar, 0, Qt::AlignHCenter);
        layout->addWidget(handle);
    }
    if (content) {
        content->setParent(m_panel);
        layout->addWidget(content);
    }
    hide();

    if (m_options.autoCloseMs > 0) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(m_options.autoCloseMs);
        connect(timer, &QTimer::timeout, this, [this] { close(m_options.autoCloseResult); });
        connect(this, &ModalLayer::firstShown, timer, qOverload<>(&QTimer::start));
    }
}

ModalLayer *ModalLayer::of(const QWidget *inside)
{
    for (const QWidget *w = inside; w; w = w->parentWidget()) {
        if (auto *layer = qobject_cast<ModalLayer *>(const_cast<QWidget *>(w)))
            return layer;
    }
    return nullptr;
}

bool closeModal(const QWidget *inside, const QVariant &result)
{
    if (auto *layer = ModalLayer::of(inside); layer && !layer->isClosing()) {
        layer->close(result);
        return true;
    }
    return false;
}

QRect ModalLayer::panelRect() const
{
    const QRect area = rect();
    const int margin = m_placement == Placement::Bottom ? 0 : 24;
    int w = 0;
    int maxH = area.height() - 2 * margin;
    switch (m_placement) {
    case Placement::Center:
        w = qBound(qMin(380, area.width() - 2 * margin), m_panel->sizeHint().width(),
            qMin(area.width() - 2 * margin, m_options.maxWidth));
        break;
    case Placement::Bottom:
        w = qMin(area.width(), m_options.maxWidth);
        maxH = int(area.height() * 0.9);
        break;
    case Placement::Panel:
        w = qMin(int(area.width() * m_options.widthFraction), m_options.maxWidth);
        maxH = int(area.height() * m_options.maxHeightFraction);
        break;
    }
    int h = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(w) : m_panel->sizeHint().height();
    if (m_placement == Placement::Bottom && m_options.heightFraction > 0)
        h = int(area.height() * m_options.heightFraction);
    h = qMin(h, maxH);
    const int x = area.x() + (area.width() - w) / 2;
    int y = m_placement == Placement::Bottom ? area.bottom() + 1 - h + m_dragOffset
                                             : area.y() + (area.height() - h) / 2;
    if (m_placement != Placement::Bottom && m_top >= 0) {
        // Placed before in a window of this size: the panel grows and shrinks downward from
        // where its top is (an error line appearing must not move the fields under the
        // pointer); it moves up only as far as it must to stay inside the window.
        y = qMax(area.y() + margin, qMin(m_top, area.bottom() + 1 - margin - h));
    }
    return QRect(x, y, w, h);
}

bool ModalLayer::eventFilter(QObject *watched, QEvent *event)
{
    // The content grew or shrank (an error text appeared): fit the panel again.
    if (watched == m_panel && event->type() == QEvent::LayoutRequest && !m_dragging && !m_closing)
        QTimer::singleShot(0, this, [this] { relayout(); });
    return QWidget::eventFilter(watched, event);
}

void ModalLayer::relayout()
{
    // A new window size centres the panel again; a change of the content keeps its top.
    if (m_host->size() != m_placedIn)
        m_top = -1;
    setGeometry(m_host->rect());
    const QRect r = panelRect();
    m_panel->setGeometry(r);
    m_resting = r;
    m_placedIn = m_host->size();
    if (m_top < 0)
        m_top = r.top();
}

void ModalLayer::open()
{
    m_previousFocus = QApplication::focusWidget();
    // Style sheets change sizes: polish first so the panel is measured as it will look.
    m_panel->ensurePolished();
    const auto children = m_panel->findChildren<QWidget *>();
    for (QWidget *w : children)
        w->ensurePolished();
    m_panel->installEventFilter(this);
    // Enter moves through the fields, then presses the default action (the one primary
    // button), also from a chip or a check box: no dialog or sheet has to ask for it.
    enterScope(m_panel, {}, true);
    relayout();
    show();
    raise();
    focusContent();
    switch (m_placement) {
    case Placement::Center:
        Animation::fadeIn(this, Animation::kShortMs);
        break;
    case Placement::Bottom: {
        Animation::fadeIn(this, Animation::kPopMs);
        const QPoint to = m_panel->pos();
        Animation::slide(m_panel, QPoint(to.x(), height()), to, Animation::kPopMs, QEasingCurve::OutCubic);
        break;
    }
    case Placement::Panel: {
        Animation::fadeIn(this, duration::PopupPanel);
        const QPoint to = m_panel->pos();
        Animation::slide(m_panel, to + QPoint(0, 24), to, duration::PopupPanel, QEasingCurve::OutCubic);
        break;
    }
    }
    // The fade's effect is only needed while it runs: text renders crisper without it.
    QTimer::singleShot(Animation::enabled() ? 300 : 0, this, [this] {
        if (!m_closing)
            setGraphicsEffect(nullptr);
    });
}

void ModalLayer::focusContent()
{
    // The first field to fill; without one the default action, so Enter answers the question
    // as that button says (a button still counting down is not it); else the first control
    // that takes focus from the keyboard.
    QWidget *target = firstInput(m_panel);
    if (!target) {
        QAbstractButton *action = defaultAction(m_panel);
        if (action && action->isEnabled())
            target = action;
    }
    const auto children = m_panel->findChildren<QWidget *>();
    for (QWidget *w : children) {
        if (target)
            break;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this))
            target = w;
    }
    if (target)
        target->setFocus(Qt::PopupFocusReason);
    else
        m_panel->setFocus(Qt::PopupFocusReason);
}

void ModalLayer::close(const QVariant &result)
{
    if (m_closing)
        return;
    m_closing = true;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Q_EMIT closing(result);
    if (m_previousFocus && m_previousFocus->isVisible())
        m_previousFocus->setFocus(Qt::PopupFocusReason);
    m_done.complete(result);
    auto *fade = Animation::fadeOut(this, Animation::kShortMs);
    Animation::whenFinished(fade, this, [this] { deleteLater(); });
}

bool ModalLayer::dismiss()
{
    if (m_closing)
        return true;
    QPointer<ModalLayer> self(this);
    return leaveAskingForEdits(m_panel, [self] {
        if (self)
            self->close();
    });
}

void ModalLayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_barrier);
    if (!m_shownOnce) {
        m_shownOnce = true;
        QTimer::singleShot(0, this, [this] { Q_EMIT firstShown(); });
    }
}

void ModalLayer::mousePressEvent(QMouseEvent *e)
{
    if (m_closing)
        return;
    const QPoint pos = e->position().toPoint();
    if (!m_panel->geometry().contains(pos)) {
        m_pressOnBarrier = true;
        return;
    }
    if (m_placement == Placement::Bottom && *m_options.enableDrag && e->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragStartY = int(e->globalPosition().y());
    }
}

void ModalLayer::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_dragging)
        return;
    m_dragOffset = qMax(0, int(e->globalPosition().y()) - m_dragStartY);
    m_panel->setGeometry(panelRect());
}

void ModalLayer::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_closing)
        return;
    if (m_pressOnBarrier) {
        m_pressOnBarrier = false;
        if (m_options.barrierDismissible && !m_panel->geometry().contains(e->position().toPoint()))
            dismiss();
        return;
    }
    if (m_dragging) {
        m_dragging = false;
        // Dragged down past a third of its height: the sheet goes; otherwise it settles.
        if (m_dragOffset > m_panel->height() / 3 && dismiss())
            return;
        m_dragOffset = 0;
        m_panel->setGeometry(panelRect());
    }
}

} // namespace ui
