/*
 * Keeps one Navigator per tab in a PageStack that shows the selected one. addNavigator() appends a
 * tab; setCurrentIndex() switches tabs or, for the one already selected, can pop it to its root.
 */
#include "ui/nav/TabNavigators.h"

#include "ui/nav/Navigator.h"
#include "ui/nav/PageStack.h"

#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace ui {

TabNavigators::TabNavigators(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tabNavigators"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new PageStack(this);
    layout->addWidget(m_stack);
}

Navigator *TabNavigators::addNavigator(const QString &objectName)
{
    auto *nav = new Navigator(m_stack);
    if (!objectName.isEmpty())
        nav->setObjectName(objectName);
    m_stack->addWidget(nav);
    // The first tab becomes selected without currentChanged being emitted.
    if (m_current < 0) {
        m_current = 0;
        m_stack->setCurrentIndex(0);
    }
    return nav;
}

Navigator *TabNavigators::navigator(int index) const
{
    return qobject_cast<Navigator *>(m_stack->widget(index));
}

int TabNavigators::count() const
{
    return m_stack->count();
}

void TabNavigators::setCurrentIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    if (index == m_current) {
        if (m_popOnReselect)
            navigator(index)->popToRoot();
        return;
    }
    // Index and stack both change before the signal, so a slot calling currentNavigator() gets the
    // new tab.
    m_current = index;
    m_stack->setCurrentIndex(index);
    Q_EMIT currentChanged(index);
}

} // namespace ui
