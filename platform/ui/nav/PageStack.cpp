#include "ui/nav/PageStack.h"

#include <QtWidgets/QLayoutItem>

namespace ui {

PageStack::PageStack(QWidget *parent) : QStackedWidget(parent)
{
    // Another page shown, or one gone: the window's smallest size follows at once.
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
    connect(this, &QStackedWidget::widgetRemoved, this, [this] { updateGeometry(); });
}

QSize PageStack::minimumSizeHint() const
{
    QWidget *page = currentWidget();
    if (!page)
        return QStackedWidget::minimumSizeHint();
    // As a layout takes the page's smallest size: its hint, its own minimum, its policy.
    const QWidgetItem item(page);
    const QMargins m = contentsMargins();
    return item.minimumSize() + QSize(m.left() + m.right(), m.top() + m.bottom());
}

} // namespace ui
