#pragma once

#include <QtWidgets/QWidget>

class QStackedWidget;

namespace ui {

class Navigator;

// One navigator per tab, all kept alive with their pages; only the selected one is shown.
// A page inside a tab that opens a page "through its nearest navigator" stays in that tab;
// `Navigator::rootOf` reaches the window's navigator above the shell.
class TabNavigators : public QWidget
{
    Q_OBJECT
public:
    explicit TabNavigators(QWidget *parent = nullptr);

    // Adds a tab's navigator (owned here). Configure its routes, then push its root.
    Navigator *addNavigator(const QString &objectName = QString());
    Navigator *navigator(int index) const;
    Navigator *currentNavigator() const { return navigator(m_current); }
    int count() const;
    int currentIndex() const { return m_current; }

    // Selecting the tab that is already selected pops it to its root page when
    // `popToRootOnReselect` is on (the default); other tabs keep their stacks.
    void setCurrentIndex(int index);
    void setPopToRootOnReselect(bool on) { m_popOnReselect = on; }

Q_SIGNALS:
    void currentChanged(int index);

private:
    QStackedWidget *m_stack = nullptr;
    int m_current = -1;
    bool m_popOnReselect = true;
};

} // namespace ui
