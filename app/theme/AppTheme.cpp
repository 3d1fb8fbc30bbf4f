#include "theme/AppTheme.h"

#include "services/fonts/ScriptFonts.h"
#include "services/pdf/PdfLayer.h"
#include "ui/theme/Theme.h"

#include <QApplication>

void buildAppTheme(QApplication &app)
{
    // Names in Devanagari, Tamil and the other scripts of India show in every widget: the
    // font fallback finds these faces for what the theme's font lacks.
    scriptfonts::registerAll();
    // The documents' face too, before any text is shown: registering a face empties Qt's font
    // caches, and at the first receipt every font engine of the window was set up again.
    try {
        (void)pdf::documentFontFamily();
    } catch (const std::exception &) {
        // Reported by the first document that needs it.
    }
    ui::Theme::apply(app);
}
