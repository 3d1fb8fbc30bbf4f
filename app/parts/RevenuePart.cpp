// The revenue screen with its charts, as a part of its own (ui/parts/ScreenParts.h).
#include "ui/screens/dashboard/RevenueScreen.h"

extern "C" Q_DECL_EXPORT QWidget *karvelloRevenueScreen(QWidget *parent)
{
    return new RevenueScreen(nullptr, parent);
}
