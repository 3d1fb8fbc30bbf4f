/*
 * Keeps a button busy from construction to destruction, provided the button still exists then.
 */
#include "ui/widgets/DialogWait.h"

#include "ui/controls/Buttons.h"

DialogWait::DialogWait(ui::PrimaryButton *button) : m_button(button)
{
    if (m_button)
        m_button->setBusy(true);
}

DialogWait::~DialogWait()
{
    if (m_button)
        m_button->setBusy(false);
}
