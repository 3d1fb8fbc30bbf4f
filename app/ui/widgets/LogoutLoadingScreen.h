#pragma once

#include "ui/overlay/WindowCover.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

// Covers the global logout: pushed as a page by the tabs and dashboards that log out, it
// lays its progress over the whole window (bars and dialogs included) and takes all input
// while the logout runs; it blocks the back action, waits half a second and runs the
// logout, which ends on the sign-in screen. A failure shows "Logout error: " and closes the
// page (and the cover with it).
class LogoutLoadingScreen : public QWidget
{
    Q_OBJECT
public:
    explicit LogoutLoadingScreen(QWidget *parent = nullptr);
    ~LogoutLoadingScreen() override;

    static constexpr int kPauseMs = 500;

    // The layer over the window while the page is shown; null before.
    ui::WindowCover *cover() const { return m_cover; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<> _performLogout();
    bool _started = false;
    QPointer<ui::WindowCover> m_cover;
};
