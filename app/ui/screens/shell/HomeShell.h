#pragma once

#include "ShellBase.h"

// The home of gym owners and reception staff: four tabs (dashboard, You, activity log,
// settings), each with its own page stack, under a floating bar whose middle button opens
// the add-member form over the whole shell.
class HomeShell : public ShellBase
{
    Q_OBJECT
public:
    explicit HomeShell(QWidget *parent = nullptr);

    // A bar position 0..4 maps to its tab; position 2 (the middle button) has none (-1).
    static int _visualToPage(int position);

    void _onItemTap(int position);

protected:
    void _handleSystemBack() override;

private:
    void updateBar() override;
};
