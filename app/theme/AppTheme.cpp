#include "theme/AppTheme.h"

#include "ui/theme/Theme.h"

#include <QApplication>

void buildAppTheme(QApplication &app)
{
    ui::Theme::apply(app);
}
