/*
 * Builds one gallery page that shows the theme's colours and type sizes as the theme resolves
 * them. A static object at the end hands the gallery a pointer to the builder, and nothing else
 * here calls it. The builder stacks a two-column grid of painted colour samples above labels set
 * in theme fonts, then passes the whole column to the gallery's page wrapper.
 */
#include "Gallery.h"
#include "ui/theme/Theme.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

namespace {

class Swatch : public QWidget
{
public:
    // 44 is the 36 px chip plus 4 px above and below, matching the fixed offsets in paintEvent.
    Swatch(ui::Token token, const QString &name) : m_token(token), m_name(name) { setMinimumHeight(44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF chip(0, 4, 36, 36);
        p.setPen(QPen(ui::Theme::color(ui::Token::Divider), 1));
        // Colours are looked up at each paint and not stored, so a repaint picks up whatever the
        // theme returns then.
        p.setBrush(ui::Theme::color(m_token));
        p.drawRoundedRect(chip, 10, 10);
        p.setPen(ui::Theme::color(ui::Token::OnSurface));
        p.setFont(ui::Theme::font(13, QFont::Medium));
        p.drawText(QRectF(46, 4, width() - 46, 18), Qt::AlignLeft | Qt::AlignVCenter, m_name);
        p.setPen(ui::Theme::color(ui::Token::Hint));
        p.setFont(ui::Theme::font(11));
        // HexArgb puts alpha first, so a translucent token shows its opacity: half-transparent
        // black reads #80000000.
        p.drawText(QRectF(46, 22, width() - 46, 16), Qt::AlignLeft | Qt::AlignVCenter,
            ui::Theme::color(m_token).name(QColor::HexArgb).toUpper());
    }

private:
    ui::Token m_token;
    QString m_name;
};

QWidget *build()
{
    // No parent yet: Qt gives the labels and swatches theirs once this layout is set on a widget.
    auto *column = new QVBoxLayout;
    column->setSpacing(ui::pad::S);
    column->addWidget(gallery::caption(QStringLiteral("Colours")));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(ui::pad::L);
    const std::pair<ui::Token, const char *> tokens[] = {
        { ui::Token::Primary, "Primary" },
        { ui::Token::Background, "Background" },
        { ui::Token::Surface, "Surface" },
        { ui::Token::Card, "Card" },
        { ui::Token::InputFill, "Input fill" },
        { ui::Token::Divider, "Divider" },
        { ui::Token::Label, "Label 70 %" },
        { ui::Token::Hint, "Hint 38 %" },
        { ui::Token::Error, "Error" },
        { ui::Token::Success, "Success" },
        { ui::Token::Warning, "Warning" },
        { ui::Token::AccentGradientEnd, "Accent end" },
    };
    int i = 0;
    for (const auto &[token, name] : tokens) {
        // Fills row by row: entry 5, Divider, lands in row 2, column 1.
        grid->addWidget(new Swatch(token, QString::fromLatin1(name)), i / 2, i % 2);
        ++i;
    }
    column->addLayout(grid);
    column->addSpacing(ui::pad::S);
    column->addWidget(gallery::caption(QStringLiteral("Type")));
    auto add = [column](const QString &text, int px, QFont::Weight weight, const char *kind = nullptr) {
        auto *l = new QLabel(text);
        l->setFont(ui::Theme::font(px, weight));
        // Without a kind the property stays unset; it is all that sets the secondary and hint rows
        // apart from plain 14 px text.
        if (kind) {
            l->setProperty("kind", QString::fromLatin1(kind));
        }
        l->setWordWrap(true);
        column->addWidget(l);
    };
    add(QStringLiteral("Dashboard"), 26, QFont::Bold);
    add(QStringLiteral("App bar title, 18 semi-bold"), 18, QFont::DemiBold);
    add(QStringLiteral("Body text in Inter, 14 regular: members, plans, invoices, dues."), 14, QFont::Normal);
    add(QStringLiteral("Secondary text at 70 % white"), 14, QFont::Normal, "secondary");
    add(QStringLiteral("Hint text at 38 % white"), 14, QFont::Normal, "hint");
    // Each flag is a pair of code points, so this row shows whether font fallback joins them into
    // one glyph.
    add(QStringLiteral("Welcome back 💪 🔥  🇮🇳 🇺🇸 🇬🇧 🇦🇪"), 16, QFont::Medium);
    // Takes the spare height, so the rows above stay packed at the top.
    column->addStretch(1);
    return gallery::page(QStringLiteral("Theme"), column);
}

// Constructed during static initialisation, before a QApplication exists, so it passes only the
// function's address and creates no widget.
gallery::Register reg { { QStringLiteral("01-theme"), QStringLiteral("Theme"), 10, { 420, 720 }, &build } };

} // namespace
