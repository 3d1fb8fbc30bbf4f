/*
 * Computes a member's fitness figures from the inputs and shows them as a scrolling column of
 * cards, with a floating button that sends the same figures to the print service as a PDF. The
 * constructor works out the figures, the date and the member id once and copies them into both the
 * button's handler and the deferred card builder, so page and report agree even if the store or
 * the day changes meanwhile. The card, tile and legend builders return widgets without a parent,
 * which the layout they are added to takes over. Standard exceptions from the report end in the
 * log.
 */
#include "ui/screens/fitness/FitnessResultsScreen.h"

#include "data/store.h"
#include "engine/PluginRegistry.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "system/PdfPrinter.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/screens/fitness/FitnessLook.h"
#include "ui/screens/fitness/FitnessReport.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/screens/shell/ShellPages.h"
#include "ui/theme/Theme.h"
#include "utils/RowValues.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using fitness::oneDecimal;
using fitness::whole;

// The hero badge and the BMI tile both take their colour from here, so the two agree for the same
// category.
QColor categoryColour(fitness::BmiCategory category)
{
    switch (category) {
    case fitness::BmiCategory::Underweight:
        return QColor(0xFF, 0xC1, 0x07); // amber
    case fitness::BmiCategory::Normal:
        return QColor(0x30, 0xD1, 0x58); // green
    case fitness::BmiCategory::Overweight:
        return QColor(0xFF, 0x9F, 0x0A); // orange
    case fitness::BmiCategory::Obese:
        return QColor(0xFF, 0x45, 0x3A); // red
    }
    // Reached by a value that has no case above, which is then shown in the green of Normal.
    return QColor(0x30, 0xD1, 0x58);
}

// Accents of the tiles and the macros. A macro's part of the bar and its legend dot must use the
// same constant, as the colour is all that links them.
const QColor kPurple(0xBF, 0x5A, 0xF2);
const QColor kTeal(0x40, 0xC8, 0xE0);
const QColor kPink(0xFF, 0x37, 0x5F);
const QColor kOrange(0xFF, 0x9F, 0x0A);
const QColor kLightBlue(0x64, 0xD2, 0xFF);

// The macro bar: three parts side by side, each as wide as its share (1..1000).
class MacroBar : public QWidget
{
public:
    MacroBar(const QList<QPair<int, QColor>> &parts, QWidget *parent) : QWidget(parent), m_parts(parts)
    {
        setObjectName(QStringLiteral("macroBar"));
        setFixedHeight(10);
    }
    QList<QPair<int, QColor>> parts() const { return m_parts; }

protected:
    // Each width is a share of the sum of the shares, not of 1000, so shares that were rounded
    // still fill the bar. Shares of 333, 333 and 333 add up to 999 and get a third each, with no
    // gap at the right end.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        int total = 0;
        for (const auto &part : m_parts)
            total += part.first;
        qreal x = 0;
        for (const auto &[share, colour] : m_parts) {
            // The floor of 1 prevents a division by zero when all shares are zero. Widths stay
            // fractional, so rounding errors do not add up from part to part: 300 of 1000 in a bar
            // 405 wide is 121.5.
            const qreal w = width() * qreal(share) / qreal(qMax(total, 1));
            p.fillRect(QRectF(x, 0, w, height()), colour);
            x += w;
        }
    }

private:
    QList<QPair<int, QColor>> m_parts;
};

} // namespace

FitnessResultsScreen::FitnessResultsScreen(fitness::FitnessInputs inputs, QWidget *parent)
    : QWidget(parent), m_in(std::move(inputs))
{
    setObjectName(QStringLiteral("fitnessResultsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("resultsPage"), QStringLiteral("Your Results"), true, this);
    outer->addWidget(m_page);

    const fitness::FitnessFigures f = fitness::compute(m_in);
    const QString date = todayText();
    const QString memberId = memberIdText();

    // A child of the screen but in no layout, so it floats over the page and resizeEvent places
    // it. It has to be made in the constructor, because resizeEvent uses the pointer without a
    // check.
    m_pdf = new ui::FloatingActionButton(
        QStringLiteral("downloadPdfButton"), ui::Icon::Receipt, QStringLiteral("Download PDF Report"), this);
    // A QCoro task starts at once and runs on after the returned object is dropped, so nothing has
    // to hold it.
    connect(m_pdf, &QAbstractButton::clicked, this,
        [this, date, memberId, f] { (void)_download(date, memberId, f); });
    // The cards are made in the turn after the page is pushed: made before, they were all
    // styled and measured once more when the navigator took the page in, and the turn that
    // opened the results held the window.
    shellpages::inNextTurn(this, [this, f, date, memberId] { _buildCards(f, date, memberId); });
}

// Appends to the column without clearing it, so it must run once per screen: a second call would
// show every card twice. The references are needed only during the call, as the lambda that makes
// it owns the values.
void FitnessResultsScreen::_buildCards(
    const fitness::FitnessFigures &f, const QString &date, const QString &memberId)
{
    const QColor blue = fitnesslook::accentBlue();
    const QColor catColour = categoryColour(f.category);
    const QString category = fitness::categoryName(f.category);
    QVBoxLayout *column = m_page->column();
    column->addWidget(_buildHeroCard(f, date, memberId));
    // The order inside the braces is the order on the card. The tiles exist before their card does
    // and get their parent when the card's layout takes them.
    column->addWidget(_buildResultsCard(QStringLiteral("bodyOverviewCard"), QStringLiteral("Body Overview"),
        { _resultTile(
              QStringLiteral("BMI"), oneDecimal(f.bmi), catColour, QStringLiteral("⚖"), false, category),
            _resultTile(QStringLiteral("Estimated Body Fat"), oneDecimal(f.bodyFat) + QStringLiteral("%"),
                blue, QStringLiteral("◔")),
            _resultTile(QStringLiteral("Healthy Weight Range"),
                oneDecimal(f.healthyMinKg) + QStringLiteral("–") + oneDecimal(f.healthyMaxKg)
                    + QStringLiteral(" kg"),
                blue, QStringLiteral("↔"), false, {},
                // Both bounds, kept apart (digits and points alone would join them).
                copyText(oneDecimal(f.healthyMinKg)) + QStringLiteral("-")
                    + copyText(oneDecimal(f.healthyMaxKg))) }));
    // Only the target tile is highlighted, which puts its figure in the accent colour, and it
    // carries the chosen goal as its subtitle.
    column->addWidget(_buildResultsCard(QStringLiteral("caloriesCard"), QStringLiteral("Calories & Energy"),
        { _resultTile(QStringLiteral("BMR (At Rest)"), whole(f.bmr) + QStringLiteral(" kcal"), kPurple,
              QStringLiteral("☾")),
            _resultTile(QStringLiteral("TDEE (Maintenance)"), whole(f.tdee) + QStringLiteral(" kcal"), kTeal,
                QStringLiteral("⚡")),
            _resultTile(QStringLiteral("Target Calories"), whole(f.targetCalories) + QStringLiteral(" kcal"),
                blue, QStringLiteral("◎"), true, m_in.goal) }));
    column->addWidget(_buildMacroCard(f));
    column->addWidget(_buildResultsCard(QStringLiteral("hydrationCard"), QStringLiteral("Hydration"),
        { _resultTile(QStringLiteral("Daily Water Intake"), oneDecimal(f.water) + QStringLiteral(" L"),
            kLightBlue, QStringLiteral("💧")) }));
}

// The parameters are values, not references: the coroutine can outlast the click that started it,
// and its frame keeps the copies until the printing ends.
QCoro::Task<> FitnessResultsScreen::_download(QString date, QString memberId, fitness::FitnessFigures figures)
{
    try {
        // A failure while reading the gym's name, building the document or printing is thrown
        // again at this co_await. The handler uses no member, so it also works when the screen is
        // already gone.
        co_await _generatePdf(date, memberId, figures);
    } catch (const std::exception &e) {
        // The action ends with the error; the page stays as it was.
        qWarning().noquote() << QStringLiteral("❌ Fitness report failed: ") + QString::fromUtf8(e.what());
    }
}

// An id that is missing and one that is empty both read "—", the text the report expects for a
// member without an id.
QString FitnessResultsScreen::memberIdText()
{
    const std::optional<QString> id = AppStore::instance().memberId;
    return id && !id->isEmpty() ? *id : QStringLiteral("—");
}

// Day and month are padded to two digits. The same text goes on the hero card, into the report and
// at the end of the job name.
QString FitnessResultsScreen::todayText()
{
    return Clock::today().toString(QStringLiteral("dd-MM-yyyy"));
}

// Keeps the characters in their order and drops everything else: "22.5%" gives "22.5" and "1850
// kcal" gives "1850". Two numbers in one value run together, "56.7–76.6 kg" giving "56.776.6", so
// a tile with a range has to pass its own copy text. A value without digits or points gives an
// empty string.
QString FitnessResultsScreen::copyText(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
            out.append(c);
    }
    return out;
}

// Qt also sends a resize event before the first show, so this gives the button its first position
// too. It keeps its preferred size, centred and a fixed gap above the bottom edge: in a screen
// 1000 wide, a button 200 wide starts at x = 400.
void FitnessResultsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize size = m_pdf->sizeHint();
    m_pdf->setGeometry(
        (width() - size.width()) / 2, height() - size.height() - ui::pad::Xl, size.width(), size.height());
    // Keeps the button above the scroll page, which fills the whole screen and would otherwise be
    // able to cover it.
    m_pdf->raise();
}

// Lays out the initial, the texts and the BMI badge in one row. Only the texts stretch, so they
// take the spare width and the badge stays at the right edge.
QWidget *FitnessResultsScreen::_buildHeroCard(
    const fitness::FitnessFigures &f, const QString &date, const QString &memberId)
{
    auto *card = new ui::Card(QStringLiteral("resultsHeroCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(ui::pad::L, ui::pad::L, ui::pad::L, ui::pad::L);
    row->setSpacing(ui::pad::M);
    const QString trimmed = m_in.name.trimmed();
    // Taken from the trimmed name, so that a leading space does not become the initial: "  ana"
    // gives "A", and a blank name gives "?".
    QLabel *initial = fitnesslook::label(trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper(),
        24, QFont::Bold, ui::Theme::color(ui::Token::OnPrimary), card);
    initial->setObjectName(QStringLiteral("initialText"));
    initial->setAlignment(Qt::AlignCenter);
    initial->setFixedSize(56, 56);
    // setStyleSheet replaces the whole sheet, so the label's existing rules are put in front of
    // the new ones to keep them.
    initial->setStyleSheet(initial->styleSheet()
        + QStringLiteral("background: %1; border-radius: 14px;").arg(ui::Theme::css(ui::Token::Primary)));
    row->addWidget(initial);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The name is cut with an ellipsis when the row is narrow.
    QLabel *name = fitnesslook::dataLabel(
        m_in.name.isEmpty() ? QStringLiteral("Member") : m_in.name, 18, QFont::Bold, {}, card);
    name->setObjectName(QStringLiteral("nameText"));
    texts->addWidget(name);
    QLabel *id = fitnesslook::dataLabel(QStringLiteral("ID: ") + memberId + QStringLiteral("  •  ") + date,
        13, QFont::Normal, ui::Theme::color(ui::Token::Label), card);
    id->setObjectName(QStringLiteral("memberIdText"));
    texts->addWidget(id);
    row->addLayout(texts, 1);

    const QColor colour = categoryColour(f.category);
    auto *badge = new QWidget(card);
    badge->setObjectName(QStringLiteral("bmiBadge"));
    // The id selector limits the border and fill to the badge; a bare rule would also reach the
    // two labels inside it. The fill is the category's colour at alpha 40 of 255, written as
    // #AARRGGBB: the green #30d158 becomes #2830d158.
    badge->setStyleSheet(
        QStringLiteral("#bmiBadge { border: 1px solid %1; border-radius: 12px; background: %2; }")
            .arg(colour.name(),
                QColor(colour.red(), colour.green(), colour.blue(), 40).name(QColor::HexArgb)));
    auto *badgeColumn = new QVBoxLayout(badge);
    badgeColumn->setContentsMargins(ui::pad::M, ui::pad::S, ui::pad::M, ui::pad::S);
    badgeColumn->setSpacing(0);
    // Figures come from what was typed: a figure of any size wraps inside its place.
    QLabel *bmi = fitnesslook::dataLabel(oneDecimal(f.bmi), 20, QFont::Bold, colour, badge, true);
    bmi->setObjectName(QStringLiteral("badgeBmi"));
    bmi->setAlignment(Qt::AlignCenter);
    QLabel *cat = fitnesslook::label(fitness::categoryName(f.category), 12, QFont::DemiBold, colour, badge);
    cat->setObjectName(QStringLiteral("badgeCategory"));
    cat->setAlignment(Qt::AlignCenter);
    badgeColumn->addWidget(bmi);
    badgeColumn->addWidget(cat);
    row->addWidget(badge);
    return card;
}

// Stacks the title and the tiles in the order given. The card takes over the tiles, so a tile can
// be passed to one card only, and the caller must add the returned card to a layout.
QWidget *FitnessResultsScreen::_buildResultsCard(
    const QString &objectName, const QString &title, const QList<QWidget *> &tiles)
{
    // Filled in by paddedCard with the layout of the new card, so it must not be used before that
    // call.
    QVBoxLayout *column = nullptr;
    ui::Card *card = fitnesslook::paddedCard(objectName, &column, 16);
    column->setSpacing(ui::pad::S);
    column->addWidget(fitnesslook::label(title, 16, QFont::Bold, {}, card));
    for (int i = 0; i < tiles.size(); ++i) {
        // A divider goes before each tile except the first: three tiles get two dividers, and the
        // single hydration tile gets none.
        if (i > 0)
            column->addWidget(pageparts::divider(card));
        column->addWidget(tiles.at(i));
    }
    return card;
}

// The colour always tints the glyph and the subtitle; the figure takes it only when highlighted.
// An empty subtitle adds no label, and an empty copy text means that the button copies the digits
// and points of the value.
QWidget *FitnessResultsScreen::_resultTile(const QString &title, const QString &value, const QColor &colour,
    const QString &glyph, bool highlight, const QString &subtitle, const QString &copy)
{
    auto *tile = new QWidget;
    tile->setObjectName(QStringLiteral("resultTile"));
    // Every tile has the same object name, so these properties are what tells one tile from
    // another.
    tile->setProperty("title", title);
    tile->setProperty("value", value);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(ui::pad::M);
    QLabel *icon = fitnesslook::label(glyph, 16, QFont::Normal, colour, tile);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(36, 36);
    // The label's own rules are kept in front here as well. Alpha 31 comes from 0.12 × 255 = 30.6,
    // rounded up.
    icon->setStyleSheet(icon->styleSheet()
        + QStringLiteral("background: %1; border-radius: 10px;")
              .arg(QColor(colour.red(), colour.green(), colour.blue(), 31).name(QColor::HexArgb))); // 12 %
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(fitnesslook::label(title, 14, QFont::Medium, {}, tile));
    if (!subtitle.isEmpty()) {
        QLabel *sub = fitnesslook::label(subtitle, 12, QFont::Normal, colour, tile);
        sub->setObjectName(QStringLiteral("tileSubtitle"));
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    QLabel *shown = fitnesslook::dataLabel(
        value, 16, QFont::Bold, highlight ? colour : ui::Theme::color(ui::Token::Label), tile, true);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    shown->setObjectName(QStringLiteral("tileValue"));
    row->addWidget(shown);
    auto *copyButton = new QToolButton(tile);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    copyButton->setText(QStringLiteral("Copy"));
    copyButton->setToolTip(QStringLiteral("Copy the value"));
    copyButton->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 12px; padding: 2px 6px; }")
                                  .arg(ui::Theme::css(ui::Token::Label)));
    copyButton->setCursor(Qt::PointingHandCursor);
    copyButton->setAutoRaise(true);
    // Settled while the tile is built and captured by value, so the click depends on no argument
    // of this call. With the tile as context, the connection ends when the tile is deleted.
    const QString toCopy = copy.isEmpty() ? copyText(value) : copy;
    connect(
        copyButton, &QToolButton::clicked, tile, [toCopy] { QGuiApplication::clipboard()->setText(toCopy); });
    row->addWidget(copyButton);
    return tile;
}

// The bar compares energy while the legend gives grams, so the widest part need not have the most
// grams: at the usual 9 kcal per gram of fat and 4 of protein, 50 g of fat (450 kcal) outweighs
// 100 g of protein (400 kcal).
QWidget *FitnessResultsScreen::_buildMacroCard(const fitness::FitnessFigures &f)
{
    QVBoxLayout *column = nullptr;
    ui::Card *card = fitnesslook::paddedCard(QStringLiteral("macroCard"), &column, 16);
    column->setSpacing(ui::pad::M);
    column->addWidget(fitnesslook::label(QStringLiteral("Daily Macros"), 16, QFont::Bold, {}, card));
    column->addWidget(new MacroBar({ { fitness::barShare(f.proteinKcal, f.macroKcalTotal), kPink },
                                       { fitness::barShare(f.carbsKcal, f.macroKcalTotal), kOrange },
                                       { fitness::barShare(f.fatKcal, f.macroKcalTotal), kLightBlue } },
        card));
    auto *legend = new QHBoxLayout;
    // Equal stretch gives each legend a third of the row, whatever the widths in the bar above.
    legend->addWidget(_macroLegend(QStringLiteral("Protein"), f.protein, kPink), 1);
    legend->addWidget(_macroLegend(QStringLiteral("Carbs"), f.carbs, kOrange), 1);
    legend->addWidget(_macroLegend(QStringLiteral("Fat"), f.fat, kLightBlue), 1);
    column->addLayout(legend);
    return card;
}

// The label is both the caption and the end of the object name, as in "macroLegendProtein", so
// changing the caption renames the widget too.
QWidget *FitnessResultsScreen::_macroLegend(const QString &label, double grams, const QColor &colour)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("macroLegend") + label);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QLabel *dot = fitnesslook::label(QStringLiteral("●"), 12, QFont::Normal, colour, box);
    row->addWidget(dot);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(fitnesslook::label(label, 12, QFont::Normal, ui::Theme::color(ui::Token::Label), box));
    QLabel *value
        = fitnesslook::dataLabel(whole(grams) + QStringLiteral(" g"), 15, QFont::Bold, {}, box, true);
    value->setObjectName(QStringLiteral("legendValue"));
    texts->addWidget(value);
    row->addLayout(texts, 1);
    return box;
}

// The screen can be deleted while this is suspended. After the first co_await it therefore uses
// only its parameters, its locals and the application-wide objects; a member read there could
// touch a deleted screen.
QCoro::Task<> FitnessResultsScreen::_generatePdf(
    QString date, QString memberId, fitness::FitnessFigures figures)
{
    const fitness::FitnessInputs inputs = m_in; // the page may close while the name is read
    AppStore &store = AppStore::instance();
    // The name in the receipt settings comes first; the store is asked, with a possible wait, only
    // when that one is missing or blank.
    QString gymName = Rows::text(store.receiptSettings.value(QStringLiteral("gymName"))).trimmed();
    if (gymName.isEmpty())
        gymName = co_await store.getGymName();

    fitness_report::ReportData data;
    data.gymName = gymName;
    data.date = date;
    data.memberId = memberId;
    data.inputs = inputs;
    data.figures = figures;
    const QByteArray pdf = fitness_report::build(data);
    // Characters outside the permitted set are left out of the name, so "Ana B." contributes
    // "AnaB" to the job name.
    const QString job = fitness_report::jobName(inputs.name, date);

    // Looked up for each report. Without a service the exception travels through the task to
    // whoever awaits it, which for the button is _download.
    PdfPrinter *printer = PluginRegistry::instance().find<PdfPrinter>();
    if (!printer)
        throw AppError(QStringLiteral("no print service"));
    // The system print dialog: the user prints the report or saves it as a file.
    co_await printer->print(pdf, job);
}
