#pragma once

#include "ShellBase.h"
#include "ui/nav/Navigator.h"

// The member portal's home: dashboard, workout, attendance and invoices, each tab with its
// own page stack, under a floating bar. The member comes from the route argument
// {"memberId": ...} when there is one, else from the member session.
class MemberHome : public ShellBase
{
    Q_OBJECT
public:
    explicit MemberHome(QWidget *parent = nullptr);

    QString memberId() const { return m_memberId; }
    void _onItemTap(int index);

protected:
    void _handleSystemBack() override;
    void showEvent(QShowEvent *event) override;

private:
    QString resolveMemberId() const;
    void _followMember();
    QWidget *_pages(int index, QWidget *parent = nullptr) const;
    std::optional<ui::Route> _routes(int tab, const ui::RouteSettings &settings) const;
    QCoro::Task<> _exitDialog() { return askToExit(QStringLiteral("Exit App?")); }

    QString m_memberId;
};

// The trainer's home: the trainer dashboard and the gym's access-management member list,
// with a middle button that opens the add-member form over the whole shell.
class TrainerHomeShell : public ShellBase
{
    Q_OBJECT
public:
    explicit TrainerHomeShell(QWidget *parent = nullptr);

    // Counts bar items: 0 Home, 1 the middle button, 2 Device.
    void _onItemTap(int index);

protected:
    void _handleSystemBack() override;

private:
    void updateBar() override;
};
