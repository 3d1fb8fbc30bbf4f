/*
 * Builds and paints a snack bar as a child widget of its host. The constructor settles the
 * background once and lays out the text with an optional action button, whose click is passed on
 * as actionTriggered. Geometry is not set there: the owner calls place(), which applies what
 * placed() works out from the host's current size. After a resize of the host, place() has to be
 * called again.
 */
#include "ui/overlay/SnackBarWidget.h"

#include "ui/overlay/OverlayManager.h"
#include "ui/overlay/OverlayStyle.h"
#include "ui/theme/Theme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace ui {

using overlay_style::Role;

QColor snackBarColor(SnackKind kind)
{
    switch (kind) {
    case SnackKind::Success:
        return overlay_style::color(Role::Success);
    case SnackKind::Error:
        return overlay_style::color(Role::Danger);
    case SnackKind::Warning:
        return overlay_style::color(Role::Warning);
    case SnackKind::Plain:
        break;
    }
    return overlay_style::color(Role::SnackBar);
}

SnackBarWidget::SnackBarWidget(QWidget *host, const SnackBar &bar) : QWidget(host)
{
    setObjectName(bar.objectName);
    setAttribute(Qt::WA_TranslucentBackground);
    // A valid colour set on the bar wins over the one its kind stands for.
    m_background = bar.background.isValid() ? bar.background : snackBarColor(bar.kind);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 8, 12);
    m_label = new QLabel(bar.text, this);
    m_label->setObjectName(QStringLiteral("snackBarText"));
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(m_label, 1);
    if (!bar.actionText.isEmpty()) {
        m_action = new QPushButton(bar.actionText, this);
        m_action->setObjectName(QStringLiteral("snackBarAction"));
        m_action->setCursor(Qt::PointingHandCursor);
        m_action->setProperty("kind", "text");
        // On any bar colour the action reads as white, bold text.
        m_action->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; font-weight: 700; }").arg(Theme::css(Token::OnSurface)));
        layout->addWidget(m_action);
        connect(m_action, &QPushButton::clicked, this, &SnackBarWidget::actionTriggered);
    } else {
        // Without a button, this evens out the margins: 8 on the right plus 8 here match the 16 on
        // the left.
        layout->addSpacing(8);
    }
}

QString SnackBarWidget::text() const
{
    return m_label->text();
}

QRect SnackBarWidget::placed(int floor) const
{
    const QRect area = parentWidget()->rect();
    // Leaves 12 px on each side until the bar reaches 560: a host 400 wide gives 376, one 1000
    // wide gives 560 with 220 on each side.
    const int w = qMin(area.width() - 24, 560);
    // The text wraps, so the height depends on the width; the size hint serves when the layout
    // reports no such height.
    const int h = heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height();
    // QRect::bottom() is the last row inside, hence the + 1. With floor 700 in a host 800 high, a
    // bar 48 high starts at 700 - 48 - 16 = 636.
    const int bottom = qMin(floor, area.bottom() + 1);
    return { area.x() + (area.width() - w) / 2, qMax(area.top(), bottom - h - 16), w, h };
}

void SnackBarWidget::place(int floor)
{
    setGeometry(placed(floor));
}

void SnackBarWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius::SnackBar, radius::SnackBar);
    p.fillPath(path, m_background);
}

} // namespace ui
