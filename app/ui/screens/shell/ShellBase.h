#pragma once

#include "ShellNavBar.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

namespace ui {
class Navigator;
class TabNavigators;
} // namespace ui

// What the three home shells share: one navigator per tab (all kept alive, the selected one
// shown) centred within the application's width limits, the floating bar laid over the
// bottom of the pages, the shell's own answer to the system back request, and the request
// to close the application.
class ShellBase : public QWidget
{
    Q_OBJECT
public:
    ui::TabNavigators *tabs() const { return m_tabs; }
    ShellNavBar *bar() const { return m_bar; }
    ui::Navigator *tabNavigator(int index) const;
    int currentIndex() const { return _currentIndex; }
    // True while the add-member form opened by the bar's middle button is up.
    bool isAddOpen() const { return _isAddOpen; }
    // The bar's middle button: opens the add-member form unless it is already open.
    void _onCenterButtonPressed();

    // How far the pages are kept above the bottom: the whole strip the bar takes, margins
    // included, so nothing a page shows (a button at its foot, a list's last row) lies under
    // the bar where the bar would take its clicks. No on-screen keyboard on the desktop, no
    // system inset.
    int barPadding() const;

Q_SIGNALS:
    // The user confirmed leaving (or the shell's rule closes at once): the application is
    // asked to close.
    void closeRequested();

protected:
    ShellBase(const QString &objectName, const QList<ShellNavBar::Entry> &entries,
        const ShellNavBar::Style &style, QWidget *parent);

    ui::Navigator *addTab(const QString &objectName);
    // A tab whose root page `openRoot` opens when the tab is first selected or its navigator
    // first asked for: only the first tab (the one shown) is built, once the shell is shown,
    // so a large gym's shell does not build pages nobody looks at yet.
    ui::Navigator *addTab(const QString &objectName, std::function<void(ui::Navigator *)> openRoot);
    // Whether the tab's root page is still to be opened.
    bool isRootPending(int index) const
    {
        return index >= 0 && index < m_pendingRoots.size() && bool(m_pendingRoots.at(index));
    }
    void selectTab(int index);
    // Runs for each system back request that reaches the shell.
    virtual void _handleSystemBack() = 0;
    // Asks the application to close; not for Esc, which never ends the program.
    void requestAppClose();
    // The exit question of the shells: "Are you sure you want to close the app?" under
    // `title`, "Exit" (red) and "Cancel", not dismissed by a tap outside; one at a time.
    // "Exit" closes the application.
    QCoro::Task<> askToExit(QString title);
    // Pushes the add-member form over the whole shell (the root navigator) with a fade;
    // completes when it has been closed.
    QCoro::Task<> pushAddForm();
    // Marks the form open, pushes it and marks it closed again, refreshing the bar each time.
    QCoro::Task<> openAddForm();
    // Brings the bar in line with the selected tab and the add form; shells without the
    // middle button keep their bar as it is.
    virtual void updateBar() { }

    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

    int _currentIndex = 0;
    bool _isAddOpen = false;

private:
    // Opens the tab's root page when it has not been opened yet.
    void openRoot(int index) const;

    ui::TabNavigators *m_tabs;
    // The root pages not opened yet, by tab; built on first use, also from const accessors.
    mutable QList<std::function<void(ui::Navigator *)>> m_pendingRoots;
    ShellNavBar *m_bar;
    bool m_asking = false;
};
