// The receipt screen with its PDF view, as a part of its own (ui/parts/ScreenParts.h).
#include "ui/screens/billing/ReceiptScreen.h"

extern "C" Q_DECL_EXPORT QWidget *karvelloReceiptScreen(QWidget *parent)
{
    return new ReceiptScreen(parent);
}
