#include "ui/screens/fitness/FitnessReport.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace fitness_report {

namespace {

using fitness::decimals;
using fitness::oneDecimal;
using fitness::whole;

// Points on the page; the painter draws in points (72 per inch).
constexpr qreal kMm = 72.0 / 25.4;
constexpr qreal kMargin = 20 * kMm;
constexpr int kDpi = 72;

QFont reportFont(qreal points, bool bold)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace

QList<Section> sections(const ReportData &data)
{
    const fitness::FitnessInputs &in = data.inputs;
    const fitness::FitnessFigures &f = data.figures;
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

QByteArray build(const ReportData &data)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(kDpi);
        writer.setPageLayout(QPageLayout(
            QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setTitle(QStringLiteral("Fitness Report"));
        writer.setCreator(QStringLiteral("Karvello Gym Management"));
        QPainter p(&writer);
        const QSizeF page = QPageSize(QPageSize::A4).size(QPageSize::Point); // 595.28 x 841.89
        const qreal left = kMargin;
        const qreal right = page.width() - kMargin;
        const qreal width = right - left;
        qreal y = kMargin;

        auto text
            = [&p](const QRectF &box, int flags, const QString &s, const QFont &font, const QColor &colour) {
                  p.setFont(font);
                  p.setPen(colour);
                  p.drawText(box, flags, s);
              };
        // Measured on the writer: its resolution, not the screen's.
        auto lineHeight = [&writer](const QFont &font) { return QFontMetricsF(font, &writer).height(); };
        auto divider = [&]() {
            p.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 1));
            p.drawLine(QPointF(left, y), QPointF(right, y));
            y += 1;
        };

        // Header: gym name over "Fitness Report" on the left, the date on the right.
        const QFont gymFont = reportFont(14, true);
        const QFont titleFont = reportFont(24, true);
        const QFont bodyFont = reportFont(12, false);
        const qreal headerHeight = lineHeight(gymFont) + lineHeight(titleFont);
        text(QRectF(left, y, width * 0.7, lineHeight(gymFont)), Qt::AlignLeft | Qt::AlignVCenter,
            data.gymName.toUpper(), gymFont, QColor(0x61, 0x61, 0x61));
        text(QRectF(left, y + lineHeight(gymFont), width * 0.7, lineHeight(titleFont)),
            Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Fitness Report"), titleFont, Qt::black);
        text(QRectF(left, y, width, headerHeight), Qt::AlignRight | Qt::AlignVCenter,
            QStringLiteral("Date: ") + data.date, bodyFont, Qt::black);
        y += headerHeight + 10;
        divider();
        y += 20;

        const QFont headingFont = reportFont(18, true);
        bool first = true;
        for (const Section &section : sections(data)) {
            if (!first)
                y += 20;
            first = false;
            text(QRectF(left, y, width, lineHeight(headingFont)), Qt::AlignLeft | Qt::AlignVCenter,
                section.heading, headingFont, section.accent ? QColor(0x0D, 0x47, 0xA1) : Qt::black);
            y += lineHeight(headingFont) + 10;
            for (const QString &line : section.lines) {
                // A round bullet of 2 mm, 5 mm in from the margin, 1.5 mm down, 2 mm before the text.
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::black);
                const qreal bulletX = left + 5 * kMm;
                p.drawEllipse(QRectF(bulletX, y + 1.5 * kMm, 2 * kMm, 2 * kMm));
                p.setBrush(Qt::NoBrush);
                const qreal textX = bulletX + 2 * kMm + 2 * kMm;
                text(QRectF(textX, y, right - textX, lineHeight(bodyFont)), Qt::AlignLeft | Qt::AlignTop,
                    line, bodyFont, Qt::black);
                y += lineHeight(bodyFont) + 2 * kMm;
            }
        }

        // The footer sits at the bottom of the page, under a divider.
        const QFont footerFont = reportFont(10, false);
        const qreal footerTop = page.height() - kMargin - lineHeight(footerFont);
        y = footerTop - 11;
        divider();
        text(QRectF(left, footerTop, width, lineHeight(footerFont)), Qt::AlignHCenter | Qt::AlignVCenter,
            QStringLiteral("Generated by Karvello Gym Management"), footerFont, QColor(0x75, 0x75, 0x75));
        p.end();
    }
    return bytes;
}

QString jobName(const QString &name, const QString &date)
{
    QString safe;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_'
            || u == u'-')
            safe.append(c);
    }
    return QStringLiteral("Fitness_Report_") + safe + QStringLiteral("_") + date;
}

} // namespace fitness_report
