#include "theme/AppTheme.h"

#include "services/fonts/ScriptFonts.h"
#include "ui/theme/Theme.h"

#include <QApplication>

void buildAppTheme(QApplication &app)
{
    // Names in Devanagari, Tamil and the other scripts of India show in every widget: the
    // font fallback finds these faces for what the theme's font lacks.
    scriptfonts::registerAll();
    ui::Theme::apply(app);
}
