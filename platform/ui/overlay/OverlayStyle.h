#pragma once

#include <QtGui/QColor>
#include <QtCore/QString>

namespace ui::overlay_style {

// The few looks the overlays need, in one place so they follow the theme.
enum class Role {
    Surface,     // dialogs, sheets
    Panel,       // pop-up panels (translucent)
    Text,
    TextDim,
    Accent,
    Danger,
    Success,
    Warning,
    SnackBar,
    Divider,
    Handle,      // drag handle of sheets
    Barrier,     // default dim behind dialogs
};

QColor color(Role role);
int radius();        // corner radius of dialogs, sheets and panels
QString fontFamily();

// Style sheet of the buttons the overlays create (primary, text and destructive).
QString buttonStyleSheet();

} // namespace ui::overlay_style
