#include "config/ResponsiveLayout.h"

#include <QHBoxLayout>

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
    row->addWidget(child, 1, Qt::AlignHCenter);
    applyLimit();
}

void CenteredContent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLimit();
}

void CenteredContent::applyLimit()
{
    const qreal limit = ResponsiveLayout::getMaxWidth(this);
    const int max = limit == ResponsiveLayout::kUnbounded ? QWIDGETSIZE_MAX : int(limit);
    m_child->setMaximumWidth(max);
    m_child->setSizePolicy(QSizePolicy::Expanding, m_child->sizePolicy().verticalPolicy());
    if (max != QWIDGETSIZE_MAX)
        m_child->setMinimumWidth(qMin(max, width()));
    else
        m_child->setMinimumWidth(0);
}
