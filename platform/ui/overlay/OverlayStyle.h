#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

namespace ui::overlay_style {

// The looks the overlays need, taken from the theme's tokens.
enum class Role {
    Surface, // dialogs, sheets
    Panel, // pop-up panels
    Text,
    TextDim,
    Accent,
    Danger,
    Success,
    Warning,
    SnackBar,
    Divider,
    Handle, // drag handle of sheets
    Barrier, // default dim behind dialogs
    Input, // fields inside pickers
};

QColor color(Role role);

} // namespace ui::overlay_style
