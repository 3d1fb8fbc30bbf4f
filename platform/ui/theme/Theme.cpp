/*
 * Turns the colour tokens and size constants into the application's look. color() reads the token
 * table, and the palette, the style sheet and css() take their colours through it, so a changed
 * token shows in each. apply() puts style, font, palette and sheet on the application, while
 * glyph() and markAsCard() serve single widgets. Glyph pictures are shared through Qt's global
 * pixmap cache.
 */
#include "ui/theme/Theme.h"

#include "ui/controls/FocusRing.h"
#include "ui/controls/ToolTips.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QThreadPool>
#include <QWidget>

namespace ui {

namespace {

// Whole values get no decimal point: 16.0 becomes 16px, 14.5 becomes 14.5px. The unit is included,
// so the style sheet template must not add one.
QString px(double value)
{
    return QString::number(value) + QStringLiteral("px");
}

bool familyAvailable(const QString &family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

} // namespace

// The token's number is its index in TokenColors, so table and enum must keep the same order.
// Alpha is taken from the entry too.
QColor Theme::color(Token token)
{
    return QColor::fromRgba(TokenColors[int(token)]);
}

// Alpha is written as 0 to 255, which Qt style sheets accept, not as the fraction used in web CSS:
// half transparent is 128.
QString Theme::css(Token token)
{
    const QColor c = color(token);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The emoji family comes second, so Qt falls back to it for characters the first one lacks, and
// mixed text needs no splitting.
QFont Theme::font(int pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setFamilies({ QString::fromLatin1(font::Family), QString::fromLatin1(font::Emoji) });
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Names the emoji family alone, so a character that both families have is drawn from this one.
QFont Theme::emojiFont(int pixelSize)
{
    QFont f(QString::fromLatin1(font::Emoji));
    f.setPixelSize(pixelSize);
    return f;
}

// Draws the text once into a transparent picture and returns the cached one on later calls. Size
// and position are in logical units. With a position, the text starts there on its baseline;
// without one, it is centred in the size. The cache may drop entries, and the text is then drawn
// again.
QPixmap Theme::glyph(const QString &text, const QFont &font, const QColor &color, QSize size,
    qreal pixelRatio, std::optional<QPointF> at)
{
    // Holds the inputs that shape the picture. A new parameter must be added here too, or calls
    // that differ only in it would get each other's pixmap.
    const QString key = QStringLiteral("ui-glyph:%1|%2|%3|%4x%5@%6|%7")
                            .arg(text, font.key())
                            .arg(color.rgba())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(pixelRatio)
                            .arg(at ? QStringLiteral("%1,%2").arg(at->x()).arg(at->y()) : QString());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // Sized in real pixels: 24 x 24 at a ratio of 1.5 makes 36 x 36. The ratio set next lets the
    // painter go on in logical units.
    pixmap = QPixmap(size * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is shared with the cache.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(color);
        if (at)
            painter.drawText(*at, text);
        else
            painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Serves what the style sheet leaves to the style, and code that asks the palette itself. Roles
// set without a group apply to active, inactive and disabled widgets alike.
QPalette Theme::palette()
{
    QPalette p;
    const QColor text = color(Token::OnSurface);
    const QColor disabled = color(Token::Disabled);
    p.setColor(QPalette::Window, color(Token::Background));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, color(Token::InputFill));
    p.setColor(QPalette::AlternateBase, color(Token::Card));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, color(Token::Hint));
    p.setColor(QPalette::Button, color(Token::Card));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, text);
    p.setColor(QPalette::Highlight, color(Token::Primary));
    p.setColor(QPalette::HighlightedText, color(Token::OnPrimary));
    p.setColor(QPalette::ToolTipBase, color(Token::Surface));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Link, color(Token::Primary));
    p.setColor(QPalette::Light, color(Token::Divider));
    p.setColor(QPalette::Midlight, color(Token::Divider));
    p.setColor(QPalette::Mid, color(Token::Surface));
    p.setColor(QPalette::Dark, color(Token::Background));
    p.setColor(QPalette::Shadow, color(Token::CardShadow));
    // Has to follow the calls above, because setting a role without a group would overwrite its
    // disabled colour.
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
        p.setColor(QPalette::Disabled, role, disabled);
    }
    return p;
}

// Fills a template by plain text replacement, as Qt style sheets have no variables. A placeholder
// added to the text needs a replacement below, or its rule keeps an invalid value. Rules on "kind"
// are matched when a widget is polished, so a property changed later needs a new polish to show.
QString Theme::styleSheet()
{
    // Roles of kit and screen widgets are chosen with the dynamic property "kind".
    const QString s = QStringLiteral(R"(
QWidget { color: %OnSurface%; }
QMainWindow, QDialog { background: %Background%; }
QToolTip { background: %Surface%; color: %OnSurface%; border: 1px solid %Divider%; padding: 4px 8px; border-radius: 8px; }

QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox {
  background: %InputFill%; color: %OnSurface%; border: 1px solid transparent;
  border-radius: %rInput%; padding: %padV% %padH%;
  selection-background-color: %Primary%; selection-color: %OnPrimary%;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus {
  border: 1px solid %Primary%;
}
QLineEdit:disabled { color: %Disabled%; }

QPushButton {
  background: %Primary%; color: %OnPrimary%; border: none; border-radius: %rButton%;
  padding: 0 %padButton%; min-height: 40px; font-weight: 600;
}
QPushButton:hover { background: %PrimaryHover%; }
QPushButton:pressed { background: %PrimaryPressed%; }
QPushButton:disabled { background: %InputFill%; color: %Disabled%; }
QPushButton[kind="outlined"] { background: transparent; color: %Primary%; border: 1px solid %Primary%; }
QPushButton[kind="outlined"]:hover { background: %Overlay%; }
QPushButton[kind="outlined"]:disabled { color: %Disabled%; border-color: %Divider%; }
QPushButton[kind="text"] {
  background: transparent; color: %Primary%; border: none; border-radius: 10px;
  min-height: 32px; padding: 0 12px; text-decoration: none;
}
QPushButton[kind="text"]:hover { background: %PrimaryWash%; }
QPushButton[kind="text"]:pressed { background: %PrimaryWashStrong%; }
QPushButton[kind="text"]:disabled { background: transparent; color: %Disabled%; }
QPushButton[kind="danger"] { background: %Error%; color: %OnPrimary%; }
QPushButton[kind="choice"] { background: %InputFill%; color: %OnSurface%; font-weight: 500; }
QPushButton[kind="choice"]:hover { background: %Overlay%; }
QPushButton[kind="choice"]:checked { background: %Primary%; color: %OnPrimary%; font-weight: 600; }
QToolButton { background: transparent; border: none; border-radius: 8px; padding: 4px; color: %Label%; }
QToolButton:hover { background: %Overlay%; }
QToolButton:disabled { color: %Disabled%; }

QComboBox {
  background: %InputFill%; color: %OnSurface%; border: 1px solid transparent;
  border-radius: %rInput%; padding: %padV% %padH%; min-height: 28px;
  combobox-popup: 0;
}
QComboBox:focus, QComboBox:on { border: 1px solid %Primary%; }
QComboBox::drop-down { border: none; width: 28px; }
QComboBox QAbstractItemView {
  background: %Surface%; color: %OnSurface%; border: 1px solid %Divider%; outline: none;
  selection-background-color: %Primary%; selection-color: %OnPrimary%; padding: 4px;
}

QMenu { background: %Surface%; border: 1px solid %Divider%; border-radius: 12px; padding: 6px; }
QMenu::item { padding: 8px 16px; border-radius: 8px; }
QMenu::item:selected { background: %Overlay%; }
QMenu::item:disabled { color: %Disabled%; }
QMenu::item:disabled:selected { background: transparent; }
QMenu::separator { height: 1px; background: %Divider%; margin: 4px 8px; }

QCheckBox, QRadioButton { spacing: 8px; }
QCheckBox:disabled, QRadioButton:disabled { color: %Disabled%; }
QCheckBox::indicator, QRadioButton::indicator { width: 18px; height: 18px; }
QCheckBox::indicator { border: 2px solid %Label%; border-radius: 4px; background: transparent; }
QCheckBox::indicator:checked { background: %Primary%; border-color: %Primary%; image: url(:/kit/check.svg); }
QCheckBox::indicator:unchecked:disabled { border-color: %Disabled%; }
QCheckBox::indicator:checked:disabled { background: %Disabled%; border-color: %Disabled%; }
QRadioButton::indicator { border: 2px solid %Label%; border-radius: 9px; background: transparent; }
QRadioButton::indicator:checked { background: %Primary%; border: 4px solid %Surface%; outline: none; }
QRadioButton::indicator:unchecked:disabled { border-color: %Disabled%; }

QScrollArea, QAbstractScrollArea, QListView, QTreeView, QTableView { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QListView::item, QTreeView::item { padding: 6px; border-radius: 8px; }
QListView::item:selected, QTreeView::item:selected { background: %Overlay%; color: %OnSurface%; }
QHeaderView::section { background: %Surface%; color: %Label%; border: none; border-bottom: 1px solid %Divider%; padding: 6px; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle { background: %Divider%; border-radius: 3px; min-height: 24px; min-width: 24px; }
QScrollBar::handle:hover { background: %Hint%; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QLabel[kind="title"] { font-size: %titleSize%; font-weight: 600; }
QLabel[kind="secondary"] { color: %Label%; }
QLabel[kind="hint"] { color: %Hint%; }
QLabel[kind="error"] { color: %Error%; font-size: %labelSize%; }
)");

    QString out = s;
    // Must follow the order of the Token enum, as the index is cast to Token. A swapped pair would
    // swap two colours without any error.
    static const char *const names[TokenCount] = { "Primary", "OnPrimary", "Background", "Surface",
        "OnSurface", "Card", "CardShadow", "InputFill", "Label", "Hint", "Disabled", "Divider", "Error",
        "Success", "Warning", "PrimaryPressed", "PrimaryHover", "Overlay", "Barrier", "AccentGradientEnd" };
    for (int i = 0; i < TokenCount; ++i) {
        // The closing percent sign is part of the match, so %Primary% does not touch
        // %PrimaryHover% or %PrimaryWash%.
        out.replace(QLatin1Char('%') + QLatin1String(names[i]) + QLatin1Char('%'), css(Token(i)));
    }
    // A text button under the pointer takes a light wash of its own colour, never a grey box.
    const auto wash = [](int alpha) {
        // Only the alpha of the primary colour changes: 0x24 is 36 of 255, about 14 percent, and
        // 0x3D is 61, about 24 percent.
        QColor c = color(Token::Primary);
        c.setAlpha(alpha);
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue())
            .arg(c.alpha());
    };
    out.replace(QStringLiteral("%PrimaryWashStrong%"), wash(0x3D));
    out.replace(QStringLiteral("%PrimaryWash%"), wash(0x24));
    out.replace(QStringLiteral("%rInput%"), px(radius::Input));
    out.replace(QStringLiteral("%rButton%"), px(radius::Button));
    out.replace(QStringLiteral("%rSheet%"), px(radius::Sheet));
    out.replace(QStringLiteral("%padV%"), px(pad::InputV));
    out.replace(QStringLiteral("%padH%"), px(pad::InputH));
    out.replace(QStringLiteral("%padButton%"), px(pad::ButtonH));
    out.replace(QStringLiteral("%titleSize%"), px(metric::AppBarTitleSize));
    out.replace(QStringLiteral("%labelSize%"), px(metric::LabelSize));
    return out;
}

// Sets the application-wide defaults. The sheet works on top of the style, and the palette
// supplies the colours where the sheet says nothing.
void Theme::apply(QApplication &app)
{
    // Fusion draws every control from the palette, so the look is the same on every desktop.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // The application takes ownership of the style. If Fusion cannot be created, the current
        // style stays.
        app.setStyle(fusion);
    }
    // Only a warning, since Qt substitutes another face for a missing family and text still shows.
    if (!familyAvailable(QString::fromLatin1(font::Family))) {
        qWarning("Theme: the font family %s is not installed; using the system face", font::Family);
    }
    app.setFont(font());
    app.setPalette(palette());
    app.setStyleSheet(styleSheet());
    focusring::install();
    tooltips::install();
    // Qt's raster painting splits a large fill across the global thread pool and waits for
    // it; that pool ends a thread after 30 s without work, and the next large paint made up
    // to one per core again inside the window's turn: after a pause at the desk, the first
    // click froze the window for 10-40 ms. Its threads are kept for the application's life.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
}

// Replaces any style sheet the widget had. The declarations have no selector, so Qt applies them
// to child widgets as well, unless a rule of their own overrides them.
void Theme::markAsCard(QWidget *widget)
{
    // Without this attribute, a plain QWidget subclass does not paint the background its sheet
    // gives it.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    widget->setStyleSheet(
        QStringLiteral("background: %1; border-radius: %2px;").arg(css(Token::Card)).arg(radius::Card));
}

} // namespace ui
