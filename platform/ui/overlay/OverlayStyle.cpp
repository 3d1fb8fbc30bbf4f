#include "ui/overlay/OverlayStyle.h"

namespace ui::overlay_style {

QColor color(Role role) {
    switch (role) {
    case Role::Surface: return QColor(0x1C, 0x1E, 0x22);
    case Role::Panel: return QColor(0x1C, 0x1E, 0x22, 0xE6);
    case Role::Text: return QColor(Qt::white);
    case Role::TextDim: return QColor(255, 255, 255, 178);
    case Role::Accent: return QColor(0x00, 0x7A, 0xFF);
    case Role::Danger: return QColor(0xE5, 0x39, 0x35);
    case Role::Success: return QColor(0x2E, 0x7D, 0x32);
    case Role::Warning: return QColor(0xF5, 0x7C, 0x00);
    case Role::SnackBar: return QColor(0x32, 0x34, 0x3A);
    case Role::Divider: return QColor(0x2C, 0x2F, 0x33);
    case Role::Handle: return QColor(255, 255, 255, 70);
    case Role::Barrier: return QColor(0, 0, 0, 138);
    }
    return QColor(Qt::white);
}

int radius() { return 16; }

QString fontFamily() { return QString(); }

QString buttonStyleSheet() {
    const QString accent = color(Role::Accent).name();
    const QString danger = color(Role::Danger).name();
    return QStringLiteral(
               "QPushButton { border: none; border-radius: 12px; padding: 8px 18px;"
               " font-weight: 600; color: %1; background: transparent; }"
               "QPushButton:hover { background: rgba(255,255,255,20); }"
               "QPushButton[role=\"primary\"] { background: %1; color: white; }"
               "QPushButton[role=\"destructive\"] { color: %2; }"
               "QPushButton[role=\"destructive\"][filled=\"true\"] { background: %2; color: white; }"
               "QPushButton:disabled { color: rgba(255,255,255,90); }"
               "QPushButton[role=\"primary\"]:disabled, QPushButton[filled=\"true\"]:disabled"
               " { background: rgba(255,255,255,30); color: rgba(255,255,255,110); }")
        .arg(accent, danger);
}

} // namespace ui::overlay_style
