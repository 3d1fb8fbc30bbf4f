#pragma once

#include "json/Row.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppStore;
class QChartView;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
namespace ui {
class DropDown;
} // namespace ui

// The gym's revenue from the backend's statistics row "counts": growth, today's and
// all-time revenue, the monthly earnings of a year (line), the admissions per month of a
// year (bars) and the revenue by plan of a year or one of its months (ring with a legend).
// "Calculate Now" has the backend recalculate the row and reads it again. A failed first
// read shows its error with a retry; an answer overtaken by a newer read is dropped.
class RevenueScreen : public QWidget
{
    Q_OBJECT
public:
    explicit RevenueScreen(AppStore *store = nullptr, QWidget *parent = nullptr);

    struct Slice
    {
        QString label;
        qint64 amount = 0;
        QColor color;
    };

    QCoro::Task<> _loadRevenueFromSupabase();
    QCoro::Task<> _calculateRevenueNow();
    void _buildPlanRevenueFromSupabase();
    QList<int> availableYears() const;
    void _syncSelectedYears();
    static qint64 _safeNum(const QVariant &value);

    // The figures the screen draws, from a statistics row (tests reach them).
    static double growthPercent(const std::optional<Row> &stats);
    static QString growthText(double growth);
    static QList<double> monthlyEarnings(const std::optional<Row> &stats, int year);
    static QList<double> monthlyAdmissions(const std::optional<Row> &stats, int year);
    static QList<Slice> planSlices(const std::optional<Row> &stats, int year, std::optional<int> month);
    static QString slicePercent(const Slice &slice, const QList<Slice> &all);

    bool isLoading() const { return _loading; }
    const std::optional<Row> &statisticsRow() const { return _stats; }
    const QList<Slice> &slices() const { return _planSlices; }
    int revenueYear() const { return _revenueYear; }
    int admissionsYear() const { return _admissionsYear; }
    std::optional<int> selectedMonth() const { return _selectedMonth; }
    void setRevenueYear(int year);
    void setAdmissionsYear(int year);
    void setSelectedMonth(std::optional<int> month);
    // The month picker's sheet; its answer (a month 1..12, or none) applied as a tap would.
    QCoro::Task<> _pickMonth();

private:
    void _build();
    void _setLoading(bool loading);
    void _showError(const QString &error);
    void _redraw();
    void _redrawCards();
    void _redrawEarnings();
    void _redrawAdmissions();
    void _redrawPlans();
    QWidget *_summaryCard(const QColor &accent, const QString &objectName, const QString &caption,
        const QString &title, QLabel **value, QWidget *parent);

    AppStore &_store;
    bool _loading = true;
    std::optional<Row> _stats;
    QList<Slice> _planSlices;
    int _revenueYear;
    int _admissionsYear;
    std::optional<int> _selectedMonth;
    quint64 _readRun = 0; // the newest read; older answers are dropped
    bool _syncingYears = false;

    QToolButton *m_calculate = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_growth = nullptr;
    QLabel *m_today = nullptr;
    QLabel *m_total = nullptr;
    ui::DropDown *m_earningsYear = nullptr;
    ui::DropDown *m_admissionsYear = nullptr;
    ui::DropDown *m_planYear = nullptr;
    QToolButton *m_monthChip = nullptr;
    QChartView *m_earnings = nullptr;
    QChartView *m_admissions = nullptr;
    QChartView *m_plans = nullptr;
    QLabel *m_noPlans = nullptr;
    QVBoxLayout *m_legend = nullptr;
};
