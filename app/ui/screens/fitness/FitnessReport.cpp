/*
 * Turns a member's inputs and calculated figures into a PDF report and a name for it. sections()
 * decides the wording and grouping as plain text, and build() lays that text out from top to
 * bottom. The canvas keeps a vertical cursor: text is drawn at it without moving it, and build()
 * then advances by the height used, so each drawing step needs its matching advance. The footer is
 * instead measured from the bottom of the page.
 */
#include "ui/screens/fitness/FitnessReport.h"

#include "services/pdf/PdfLayer.h"
#include "ui/controls/Painting.h"

#include <QFont>
#include <QPainter>

namespace fitness_report {

namespace {

using fitness::decimals;
using fitness::oneDecimal;
using fitness::whole;

// Points on the page; the painter draws in points (72 per inch).
constexpr qreal kMm = 72.0 / 25.4;
// 20 mm is about 56.7 points, as one millimetre is 72 / 25.4, or roughly 2.83 points.
constexpr qreal kMargin = 20 * kMm;

// A line of the report in its one line of `width`: a long name is cut with "…" instead of
// running off the page.
QString oneLine(pdf::Canvas &canvas, const QString &text, const QFont &font, qreal width)
{
    // Measured against the canvas's own device, so the cut fits the widths on the page and not
    // those of the screen. If wrapping yields no line, value(0) gives an empty string.
    return ui::wrapLines(text, font, width, 1, canvas.device()).value(0);
}

} // namespace

// Produces finished text only, with no fonts or positions, so wording can change here without
// touching the layout.
QList<Section> sections(const ReportData &data)
{
    const fitness::FitnessInputs &in = data.inputs;
    const fitness::FitnessFigures &f = data.figures;
    // Each entry is a heading, its lines and, for the last one only, the accent flag that build()
    // turns into a blue heading. The weekly target is listed for every goal, including "Maintain
    // Weight".
    return {
        { QStringLiteral("Member Details"),
            { QStringLiteral("Name: ") + in.name, QStringLiteral("Member ID: ") + data.memberId,
                QStringLiteral("Age: ") + QString::number(in.age) + QStringLiteral(" years"),
                QStringLiteral("Gender: ") + in.gender,
                QStringLiteral("Height: ") + oneDecimal(in.heightCm) + QStringLiteral(" cm"),
                QStringLiteral("Weight: ") + oneDecimal(in.weightKg) + QStringLiteral(" kg") } },
        { QStringLiteral("Goal & Lifestyle"),
            { QStringLiteral("Activity Level Multiplier: ") + decimals(in.activityFactor, 3),
                QStringLiteral("Primary Goal: ") + in.goal,
                QStringLiteral("Weekly Target: ") + decimals(in.weeklyTargetKg, 2)
                    + QStringLiteral(" kg/week") } },
        { QStringLiteral("Analysis Results"),
            { QStringLiteral("BMI: ") + oneDecimal(f.bmi) + QStringLiteral(" (")
                    + fitness::categoryName(f.category) + QStringLiteral(")"),
                QStringLiteral("Estimated Body Fat: ") + oneDecimal(f.bodyFat) + QStringLiteral("%"),
                QStringLiteral("BMR (Basal Metabolic Rate): ") + whole(f.bmr) + QStringLiteral(" kcal"),
                QStringLiteral("TDEE (Total Daily Energy Expenditure): ") + whole(f.tdee)
                    + QStringLiteral(" kcal") } },
        { QStringLiteral("Daily Target (") + in.goal + QStringLiteral(")"),
            { QStringLiteral("Target Calories: ") + whole(f.targetCalories) + QStringLiteral(" kcal/day"),
                QStringLiteral("Protein: ") + whole(f.protein) + QStringLiteral(" g"),
                QStringLiteral("Carbohydrates: ") + whole(f.carbs) + QStringLiteral(" g"),
                QStringLiteral("Fats: ") + whole(f.fat) + QStringLiteral(" g"),
                QStringLiteral("Water Intake: ") + oneDecimal(f.water) + QStringLiteral(" L/day") },
            true },
    };
}

// Draws the header, the sections and the footer in that order, since each part starts from where
// the cursor was left.
QByteArray build(const ReportData &data)
{
    pdf::Canvas canvas(pdf::Margins { kMargin, kMargin, kMargin, kMargin }, QStringLiteral("Fitness Report"));
    QPainter &p = canvas.painter();
    const qreal width = canvas.width();
    auto font = [&canvas](qreal points, bool bold) {
        QFont f = canvas.font(points);
        f.setBold(bold);
        return f;
    };
    // "Ag" has both a tall letter and a descender, so rows in one font get equal height whatever
    // their text. The width of 10000 keeps the sample from wrapping.
    auto lineHeight = [&canvas](const QFont &f) { return canvas.textHeight(QStringLiteral("Ag"), f, 10000); };
    // Moves the cursor past the line's own thickness of 1 point; gaps around it are up to the
    // caller.
    auto divider = [&canvas, &width]() {
        canvas.line(0, canvas.y(), width, canvas.y(), QColor(0xBD, 0xBD, 0xBD), 1);
        canvas.advance(1);
    };

    // Header: gym name over "Fitness Report" on the left, the date on the right.
    const QFont gymFont = font(14, true);
    const QFont titleFont = font(24, true);
    const QFont bodyFont = font(12, false);
    // The two left-hand lines set the height, and the date is centred against both together.
    const qreal headerHeight = lineHeight(gymFont) + lineHeight(titleFont);
    // Limited to 70 % of the width, because the date is drawn right-aligned across the same band
    // and needs the rest.
    canvas.text(QRectF(0, canvas.y(), width * 0.7, lineHeight(gymFont)),
        oneLine(canvas, data.gymName.toUpper(), gymFont, width * 0.7), gymFont, QColor(0x61, 0x61, 0x61),
        Qt::AlignLeft | Qt::AlignVCenter);
    canvas.text(QRectF(0, canvas.y() + lineHeight(gymFont), width * 0.7, lineHeight(titleFont)),
        QStringLiteral("Fitness Report"), titleFont, Qt::black, Qt::AlignLeft | Qt::AlignVCenter);
    canvas.text(QRectF(0, canvas.y(), width, headerHeight), QStringLiteral("Date: ") + data.date, bodyFont,
        Qt::black, Qt::AlignRight | Qt::AlignVCenter);
    canvas.advance(headerHeight + 10);
    divider();
    canvas.advance(20);

    const QFont headingFont = font(18, true);
    // The header already leaves 20 points below its divider, so the gap is added only between
    // sections.
    bool first = true;
    for (const Section &section : sections(data)) {
        if (!first)
            canvas.advance(20);
        first = false;
        canvas.text(QRectF(0, canvas.y(), width, lineHeight(headingFont)),
            oneLine(canvas, section.heading, headingFont, width), headingFont,
            section.accent ? QColor(0x0D, 0x47, 0xA1) : QColor(Qt::black), Qt::AlignLeft | Qt::AlignVCenter);
        canvas.advance(lineHeight(headingFont) + 10);
        for (const QString &line : section.lines) {
            // A round bullet of 2 mm, 5 mm in from the margin, 1.5 mm down, 2 mm before the text.
            const qreal bulletX = 5 * kMm;
            // The bullet is drawn straight through the painter: filled, without an outline. The
            // brush is cleared afterwards so that later shapes are not filled black.
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawEllipse(QRectF(bulletX, canvas.y() + 1.5 * kMm, 2 * kMm, 2 * kMm));
            p.setBrush(Qt::NoBrush);
            // 5 + 2 + 2 = 9 mm, about 25.5 points; the line may use only the width left after
            // that.
            const qreal textX = bulletX + 2 * kMm + 2 * kMm;
            canvas.text(QRectF(textX, canvas.y(), width - textX, lineHeight(bodyFont)),
                oneLine(canvas, line, bodyFont, width - textX), bodyFont);
            canvas.advance(lineHeight(bodyFont) + 2 * kMm);
        }
    }

    // The footer sits at the bottom of the page, under a divider.
    const QFont footerFont = font(10, false);
    const qreal footerTop = canvas.height() - lineHeight(footerFont);
    // Leaves room for the divider's 1 point and a gap of 10. With a page height of 700 and a line
    // of 12, the footer text starts at 688 and the divider at 677.
    canvas.advance(footerTop - 11 - canvas.y());
    divider();
    canvas.text(QRectF(0, footerTop, width, lineHeight(footerFont)),
        QStringLiteral("Generated by Karvello Gym Management"), footerFont, QColor(0x75, 0x75, 0x75),
        Qt::AlignHCenter | Qt::AlignVCenter);
    return canvas.finish();
}

// Only the name goes through safeChars; the date is appended as given, so the caller decides its
// format.
QString jobName(const QString &name, const QString &date)
{
    return QStringLiteral("Fitness_Report_") + pdf::safeChars(name) + QStringLiteral("_") + date;
}

} // namespace fitness_report
