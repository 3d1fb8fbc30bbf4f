#pragma once

class QApplication;

// The application's dark theme: the kit's theme, built from its style tokens (which hold
// the colours, radii and fonts of the look), applied to the whole application.
void buildAppTheme(QApplication &app);
