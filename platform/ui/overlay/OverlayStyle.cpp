/*
 * Turns an overlay role into a colour by picking a theme token and asking the theme for it on each
 * call, so nothing is cached here.
 */
#include "ui/overlay/OverlayStyle.h"

#include "ui/theme/Theme.h"

namespace ui::overlay_style {

QColor color(Role role)
{
    switch (role) {
    case Role::Surface:
        return Theme::color(Token::Surface);
    case Role::Panel:
        // Opaque: rows of a pop-up must not compete with the cards of the page behind it.
        return Theme::color(Token::Surface);
    case Role::Text:
        return Theme::color(Token::OnSurface);
    case Role::TextDim:
        return Theme::color(Token::Label);
    case Role::Accent:
        return Theme::color(Token::Primary);
    case Role::Danger:
        return Theme::color(Token::Error);
    case Role::Success:
        return Theme::color(Token::Success);
    case Role::Warning:
        return Theme::color(Token::Warning);
    // Shares its token with Input, so a change of InputFill shows in plain snack bars and picker
    // fields alike.
    case Role::SnackBar:
        return Theme::color(Token::InputFill);
    case Role::Divider:
        return Theme::color(Token::Divider);
    case Role::Handle:
        return Theme::color(Token::Hint);
    case Role::Barrier:
        return Theme::color(Token::Barrier);
    case Role::Input:
        return Theme::color(Token::InputFill);
    }
    // Reached only by a value outside the enum, since every enumerator returns above.
    return Theme::color(Token::OnSurface);
}

} // namespace ui::overlay_style
