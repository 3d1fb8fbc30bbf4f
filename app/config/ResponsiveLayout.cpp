#include "config/ResponsiveLayout.h"

#include <QHBoxLayout>

QSize ResponsiveLayout::minimumWindowSize()
{
    return { 640, 480 };
}

qreal ResponsiveLayout::getMaxWidth(int windowWidth)
{
    if (windowWidth >= 1024)
        return 1100;
    if (windowWidth >= 600)
        return 800;
    return kUnbounded;
}

qreal ResponsiveLayout::getMaxWidth(const QWidget *context)
{
    const QWidget *window = context ? context->window() : nullptr;
    return getMaxWidth(window ? window->width() : 0);
}

QWidget *ResponsiveLayout::buildCenteredContent(QWidget *child, QWidget *parent)
{
    return new CenteredContent(child, parent);
}

CenteredContent::CenteredContent(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // No alignment: an aligned item gets no more than its size hint, and forcing it wider
    // with a minimum width made the window unable to shrink below the widest it had been.
    // Without one the layout gives the child all the width up to its maximum and centres
    // what is left over.
    row->addWidget(child, 1);
    m_child->setSizePolicy(QSizePolicy::Expanding, m_child->sizePolicy().verticalPolicy());
    applyLimit();
}

void CenteredContent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLimit();
}

void CenteredContent::applyLimit()
{
    // The limit is the content's largest width, never a smallest one: the window stays free
    // to be as narrow as the pages inside allow.
    const qreal limit = ResponsiveLayout::getMaxWidth(this);
    const int max = limit == ResponsiveLayout::kUnbounded ? QWIDGETSIZE_MAX : int(limit);
    if (m_child->maximumWidth() != max)
        m_child->setMaximumWidth(max);
}
