#pragma once

#include "models/FitnessFigures.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

namespace pageparts {
class ScrollPage;
}
namespace ui {
class FloatingActionButton;
}

// The calculator's results: BMI and category, body fat, healthy weight range, BMR, daily
// energy need, the goal's calorie target, daily macros and water, and the PDF report of
// them. Keeps no state and writes nothing; every figure is computed when it is drawn.
class FitnessResultsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit FitnessResultsScreen(fitness::FitnessInputs inputs, QWidget *parent = nullptr);

    const fitness::FitnessInputs &inputs() const { return m_in; }
    // The report of these figures, handed to the print service under its job name.
    // Throws when the print service fails or is not there.
    QCoro::Task<> _generatePdf(QString date, QString memberId, fitness::FitnessFigures figures);
    // The texts the summary shows: the member id or "—", today as "dd-MM-yyyy".
    static QString memberIdText();
    static QString todayText();
    // What a value's copy button puts on the clipboard: its digits and points.
    static QString copyText(const QString &value);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> _download(QString date, QString memberId, fitness::FitnessFigures figures);
    void _buildCards(const fitness::FitnessFigures &f, const QString &date, const QString &memberId);
    QWidget *_buildHeroCard(const fitness::FitnessFigures &f, const QString &date, const QString &memberId);
    QWidget *_buildResultsCard(
        const QString &objectName, const QString &title, const QList<QWidget *> &tiles);
    QWidget *_resultTile(const QString &title, const QString &value, const QColor &colour,
        const QString &glyph, bool highlight = false, const QString &subtitle = {}, const QString &copy = {});
    QWidget *_buildMacroCard(const fitness::FitnessFigures &f);
    QWidget *_macroLegend(const QString &label, double grams, const QColor &colour);

    const fitness::FitnessInputs m_in;
    pageparts::ScrollPage *m_page = nullptr;
    ui::FloatingActionButton *m_pdf = nullptr;
};
