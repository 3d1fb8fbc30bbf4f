#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace ui {

// Line icons drawn with the painter on a 24-unit grid, so they stay sharp at every size
// and take any colour of the theme.
// The one icon painter of the application: screens add a shape here rather than paint
// their own.
enum class Icon {
    Eye,
    EyeOff,
    Close,
    Search,
    Refresh,
    Person,
    People,
    BrokenImage,
    Check,
    ChevronDown,
    ChevronRight,
    Add,
    Home,
    Settings,
    Bell,
    Error,
    Mail,
    Phone,
    Lock,
    Chart,
    Receipt,
    Calendar,
    Dumbbell,
    Back,
    // Notification kinds
    PersonAdd,
    Cake,
    Bin,
    Wallet,
    Warning,
    BellOff,
    // Shell bars
    PieChart,
    Dashboard,
    Gymnastics,
    CalendarCheck,
    Bill,
    Router,
    // Notes and dialogs
    Info,
    Shield,
    // Fitness steps, attendance and logout
    Flame,
    Flag,
    Fingerprint,
    Power,
};

void paintIcon(QPainter &painter, const QRectF &box, Icon icon, const QColor &color);
QPixmap iconPixmap(Icon icon, int size, const QColor &color, qreal dpr = 1.0);
QIcon makeIcon(Icon icon, const QColor &color);

} // namespace ui
