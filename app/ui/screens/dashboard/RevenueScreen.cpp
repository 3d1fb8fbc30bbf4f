/*
 * Turns one row of revenue statistics into three summary figures, an earnings area chart, an
 * admissions bar chart and a plan ring with its legend. A read stores the row, moves the chosen
 * years to ones the row has, derives the ring's slices and then redraws; the drawing methods clear
 * each chart and fill it anew. A stack holds three pages: 0 for loading, 1 for an error with no
 * figures to show, 2 for the figures. Redraws are held back while loading is on, so it has to be
 * switched off first. The coroutines check after a wait that the screen still exists, and a run
 * counter drops the answer of an overtaken read.
 */
#include "RevenueScreen.h"

#include "DashboardParts.h"
#include "data/store.h"
#include "json/Json.h"
#include "system/Clock.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Icons.h"
#include "ui/controls/Selection.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDebug>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// A colour of its own for every slice: the first gym plan keeps the light blue and the first
// extra session the orange the two kinds have always had, every other slice takes the next
// colour of the list, each far from the others.
const QList<QColor> kSliceColours { QColor(0x4F, 0xC3, 0xF7), QColor(0xFF, 0x98, 0x00),
    QColor(0xA7, 0x8B, 0xFA), QColor(0x4A, 0xDE, 0x80), QColor(0xF4, 0x72, 0xB6), QColor(0xFA, 0xCC, 0x15),
    QColor(0x3B, 0x82, 0xF6), QColor(0xF8, 0x71, 0x71), QColor(0x2D, 0xD4, 0xBF), QColor(0xE8, 0x79, 0xF9),
    QColor(0xA3, 0xE6, 0x35), QColor(0x94, 0xA3, 0xB8), QColor(0xFD, 0xBA, 0x74), QColor(0xB4, 0x53, 0x09) };

// The index must be 0 or more. The list holds 14 colours, so index 13 is the last one taken from
// it.
QColor sliceColour(int index)
{
    if (index < kSliceColours.size())
        return kSliceColours.at(index);
    // Past the list, hues a golden angle apart never repeat.
    const double hue = std::fmod(double(index - kSliceColours.size()) * 0.618034, 1.0);
    // Saturation and brightness are fixed, so these colours differ in hue alone: index 14 gives
    // hue 0, 15 gives 0.618 and 16 gives 0.236 (1.236 less the whole turn).
    return QColor::fromHsvF(float(hue), 0.5f, 0.95f);
}

// A slice carries its percentage inside the ring only when the text fits across it: at 6 %
// and more, neighbouring labels stay a line of text apart at the ring's inner edge. The
// legend below lists every slice, the small ones included.
constexpr double kLabelledShare = 0.06;

// Round amounts for a value axis: 0 and four or five steps of 1, 2, 2.5 or 5 times a power
// of ten up to at least the highest value. Counts step by whole numbers.
QList<double> axisMarks(double highest, bool whole)
{
    // The lower bound keeps a chart of zeros away from the logarithm of 0 below. For counts it
    // also makes a quarter of the top at least 1, so the step cannot fall under 1.
    const double top = std::max(highest, whole ? 4.0 : 1.0);
    // A highest value of 7300 gives a quarter of 1825 and a magnitude of 1000. The factor 1 is too
    // small and 2 fits, so the step is 2000 and the marks run 0, 2000, 4000, 6000, 8000.
    const double raw = top / 4.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    // Stands when the quarter is more than five magnitudes: a top of 36000 has a quarter of 9000,
    // which no factor reaches, and steps by 10000.
    double step = 10 * magnitude;
    for (const double factor : { 1.0, 2.0, 2.5, 5.0 }) {
        // 2.5 times a magnitude of 1 is no whole number; from a magnitude of 10 on it is (25,
        // 250). For a count of 9 the quarter is 2.25, so 2.5 is passed over and the step becomes
        // 5.
        if (whole && factor == 2.5 && magnitude < 10)
            continue;
        if (raw <= factor * magnitude) {
            step = factor * magnitude;
            break;
        }
    }
    QList<double> marks;
    // The tiny subtraction stops a quotient that rounding left just above a whole number from
    // adding one mark too many.
    const int count = int(std::ceil(top / step - 1e-9));
    for (int i = 0; i <= count; ++i)
        marks.append(i * step);
    return marks;
}

// Without a row the result is an invalid QVariant, whose toMap() is empty. Callers can therefore
// chain their lookups without testing for the row first.
QVariant statsValue(const std::optional<Row> &stats, const QString &key)
{
    return stats ? stats->value(key) : QVariant();
}

using dashboard_parts::textLabel;

// The figure of the point, bar or slice under the pointer, as a tip beside the pointer, for
// as long as the pointer stays on it. The chart's items carry no tool tips of their own, and
// the view answers the tool-tip request of a resting pointer by asking them: it found none
// and hid the figure a moment after it showed. Here the view's requests show the figure of
// what is hovered instead.
class ChartTip : public QObject
{
public:
    // The view owns the tip as its child, which is also how hoverTip finds it. The filter sits on
    // the viewport because that is the widget of a scroll area that receives the mouse events.
    explicit ChartTip(QChartView *view) : QObject(view), m_viewport(view->viewport())
    {
        m_viewport->installEventFilter(this);
    }

    // Called when an item reports that the pointer came or went. The tip appears at once at the
    // last noted position, without waiting for the pointer to rest.
    void set(bool on, const QString &text)
    {
        m_text = on ? text : QString();
        show();
    }

protected:
    // Mouse moves are noted and passed on, since the chart needs them to find the hovered item;
    // tool-tip requests end here.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_viewport)
            return false;
        if (event->type() == QEvent::MouseMove) {
            // The filter runs before the view handles the move, so a hover signal raised by that
            // move already finds the new position in m_at.
            m_at = static_cast<QMouseEvent *>(event)->position().toPoint();
        } else if (event->type() == QEvent::ToolTip) {
            m_at = static_cast<QHelpEvent *>(event)->pos();
            show();
            // Swallowing the request keeps the view from asking its items and hiding the figure
            // again.
            return true;
        }
        return false;
    }

private:
    // QToolTip wants global coordinates, while m_at is relative to the viewport. An empty text
    // takes the tip away.
    void show()
    {
        if (m_text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(m_viewport->mapToGlobal(m_at), m_text, m_viewport);
    }

    QWidget *m_viewport;
    // Last known pointer position, in viewport coordinates.
    QPoint m_at;
    // Empty while the pointer is on no item.
    QString m_text;
};

// Gives a transparent view of fixed height with an empty chart in it, which the view owns. Series
// and axes come later from the redraw methods; the caller places the view in a layout, which gives
// it its parent.
QChartView *chartView(const QString &objectName, int height)
{
    auto *chart = new QChart;
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setAnimationOptions(QChart::NoAnimation);
    auto *view = new QChartView(chart);
    view->setObjectName(objectName);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(height);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    view->setFrameShape(QFrame::NoFrame);
    // A picture: Tab passes it by (it has nothing for the keyboard).
    view->setFocusPolicy(Qt::NoFocus);
    view->viewport()->setFocusPolicy(Qt::NoFocus);
    // Not kept in a variable because the view holds it as a child and deletes it.
    new ChartTip(view);
    return view;
}

// Empties a chart before it is drawn again. Removing the series also deletes them, and with them
// the hover connections made on them. An axis taken out with removeAxis belongs to the caller, so
// it has to be deleted here or each redraw would leave its axes behind.
void clearChart(QChart *chart)
{
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}

// The value axis at the left: round marks, each labelled with its amount, and a grid line
// at each.
QCategoryAxis *valueAxis(const QList<double> &values, bool whole, const std::function<QString(double)> &text)
{
    // The list must not be empty, as the result of max_element is dereferenced. The lists of
    // monthly values passed here have twelve entries each.
    const QList<double> marks = axisMarks(*std::max_element(values.cbegin(), values.cend()), whole);
    auto *axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(-marks.last() / 1000.0); // the mark at 0 needs a category ending there
    for (const double mark : marks)
        axis->append(text(mark), mark);
    // Begins the visible range at 0 again, so the sliver below the first mark (from -8 when the
    // top mark is 8000) stays out of sight.
    axis->setRange(0, marks.last());
    axis->setLineVisible(false);
    axis->setGridLineVisible(true);
    axis->setGridLineColor(QColor(255, 255, 255, 28));
    axis->setLabelsColor(QColor(255, 255, 255, 170));
    axis->setLabelsFont(ui::Theme::font(10));
    return axis;
}

// The month axis below (labelled, no line) and the labelled value axis beside the series.
void attachAxes(
    QChart *chart, const QList<QAbstractSeries *> &series, QAbstractAxis *months, QAbstractAxis *values)
{
    months->setLineVisible(false);
    months->setLabelsColor(QColor(255, 255, 255, 170));
    months->setLabelsFont(ui::Theme::font(10));
    // A series can be attached to an axis only when both belong to the same chart. The callers
    // therefore add their series before calling this, and the axes are added here ahead of the
    // loop. The chart owns the axes from then on.
    chart->addAxis(months, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    for (QAbstractSeries *s : series) {
        s->attachAxis(months);
        s->attachAxis(values);
    }
}

// Shows (or, when `on` is false, takes away) the figure of what the pointer rests on.
void hoverTip(QChartView *view, bool on, const QString &text)
{
    // ChartTip has no Q_OBJECT macro, so it is looked up with dynamic_cast; qobject_cast would not
    // work for it.
    for (QObject *child : view->children()) {
        if (auto *tip = dynamic_cast<ChartTip *>(child))
            tip->set(on, text);
    }
}

// The style rule is bound to the object name, so the background and round corners stay with the
// card and do not pass to the widgets inside it. Renaming the widget later would lose the style.
QWidget *card(const QString &objectName, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(objectName);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 16px; }")
                         .arg(objectName, ui::Theme::css(ui::Token::Card)));
    return w;
}

} // namespace

// Without a store the shared instance is used; a store passed in must outlive the screen, which
// keeps a reference. Both years start at the current one and are checked against the row once it
// is read. The widgets are built before the read starts, because the read runs at once up to its
// first wait and already switches the stack and the button.
RevenueScreen::RevenueScreen(AppStore *store, QWidget *parent)
    : QWidget(parent), _store(store ? *store : AppStore::instance()), _revenueYear(Clock::today().year()),
      _admissionsYear(Clock::today().year())
{
    setObjectName(QStringLiteral("RevenueScreen"));
    _build();
    // Figures that failed to load are read again once the backend answers again.
    failed_read::whenBackendBack(this, [this] {
        // Page 1 is up only after a failure with no row to show. A failed refresh over existing
        // figures is not repeated here, and a read already under way is left to finish.
        if (!_loading && m_stack->currentIndex() == 1)
            (void)_loadRevenueFromSupabase();
    });
    (void)_loadRevenueFromSupabase();
}

// --- Figures ---------------------------------------------------------------------------

qint64 RevenueScreen::_safeNum(const QVariant &value)
{
    // Fractions are cut off towards zero, so 1999.9 becomes 1999. Infinity and NaN become 0, since
    // converting them to an integer is undefined.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        return std::isfinite(d) ? qint64(std::trunc(d)) : 0;
    }
    // A text counts when all of it, apart from surrounding blanks, is an integer: " 1500 " gives
    // 1500, while "1500.50" or "1,500" gives 0.
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    if (Rows::isNumber(value))
        return value.toLongLong();
    return 0;
}

// Change of this month's amount against last month's: 2000 then 2500 gives 25. When last month's
// amount is 0 there is nothing to divide by and the result is 0, whatever this month brought.
double RevenueScreen::growthPercent(const std::optional<Row> &stats)
{
    const double last = Rows::number(
        statsValue(stats, QStringLiteral("lastMonth")).toMap().value(QStringLiteral("amount")));
    const double now = Rows::number(
        statsValue(stats, QStringLiteral("thisMonth")).toMap().value(QStringLiteral("amount")));
    if (last == 0)
        return 0;
    return (now - last) / last * 100.0;
}

QString RevenueScreen::growthText(double growth)
{
    return (growth >= 0 ? QStringLiteral("+") : QString()) + QString::number(growth, 'f', 1)
        + QStringLiteral("%");
}

// Follows yearly, the year, then monthly, down to month keys written without padding ("3" for
// March). A missing level reads as an empty map, so the list has twelve entries in month order in
// any case, with month m at index m - 1.
QList<double> RevenueScreen::monthlyEarnings(const std::optional<Row> &stats, int year)
{
    const QVariantMap monthly = statsValue(stats, QStringLiteral("yearly"))
                                    .toMap()
                                    .value(QString::number(year))
                                    .toMap()
                                    .value(QStringLiteral("monthly"))
                                    .toMap();
    QList<double> out;
    for (int m = 1; m <= 12; ++m)
        out.append(Rows::number(monthly.value(QString::number(m))));
    return out;
}

// Same shape as monthlyEarnings, twelve entries from January on, but read one level deeper, below
// the admissions key. A count may come as a number or as text; a value of another kind gives 0.
QList<double> RevenueScreen::monthlyAdmissions(const std::optional<Row> &stats, int year)
{
    const QVariantMap monthly = statsValue(stats, QStringLiteral("admissions"))
                                    .toMap()
                                    .value(QStringLiteral("yearly"))
                                    .toMap()
                                    .value(QString::number(year))
                                    .toMap()
                                    .value(QStringLiteral("monthly"))
                                    .toMap();
    QList<double> out;
    for (int m = 1; m <= 12; ++m) {
        const QVariant v = monthly.value(QString::number(m));
        double n = 0;
        if (v.typeId() == QMetaType::QString) {
            bool ok = false;
            n = v.toString().trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(n))
                n = 0;
        } else if (Rows::isNumber(v)) {
            n = v.toDouble();
        }
        out.append(n);
    }
    return out;
}

// Slices for a whole year, or for one month of it when a month is given: gym plans first, then
// extras. Empty when the row, the year or the month is missing.
QList<RevenueScreen::Slice> RevenueScreen::planSlices(
    const std::optional<Row> &stats, int year, std::optional<int> month)
{
    QList<Slice> out;
    if (!stats)
        return out;
    const QVariant byYear = stats->value(QStringLiteral("byPlan")).toMap().value(QString::number(year));
    if (byYear.typeId() != QMetaType::QVariantMap)
        return out;
    QVariantMap source = byYear.toMap();
    // A month's map has the same gym and extras entries as the year's, so it simply takes the
    // year's place and the code below serves both.
    if (month) {
        const QVariant monthMap
            = source.value(QStringLiteral("monthly")).toMap().value(QString::number(*month));
        if (monthMap.typeId() != QMetaType::QVariantMap)
            return out;
        source = monthMap.toMap();
    }
    // The backend writes these maps as JSON objects: their order is the order of the keys
    // as they come back, which QVariantMap keeps sorted by name.
    int nextColour = 2; // 0 and 1 are the first gym plan's and the first extra's
    // The first plan of a group with a positive amount takes the group's reserved colour; the rest
    // draw from one counter shared by both groups. With gym plans A 500, B 0, C 300 and extras X
    // 100, Y 50, B is dropped and the colours are A 0, C 2, X 1, Y 3.
    const auto add = [&out, &nextColour](const QVariantMap &plans, const QString &prefix, int firstColour) {
        bool first = true;
        for (auto it = plans.cbegin(); it != plans.cend(); ++it) {
            const qint64 amount = _safeNum(it.value());
            if (amount <= 0)
                continue;
            out.append({ prefix + it.key(), amount, sliceColour(first ? firstColour : nextColour++) });
            first = false;
        }
    };
    add(source.value(QStringLiteral("gym")).toMap(), QStringLiteral("Gym - "), 0);
    add(source.value(QStringLiteral("extras")).toMap(), QStringLiteral("Extra - "), 1);
    return out;
}

// Share of the total to one decimal: 300 out of 800 gives "37.5%". Each share is rounded by
// itself, so three equal slices show 33.3% each and do not add up to 100. A total of 0 is replaced
// by 1 to avoid dividing by it.
QString RevenueScreen::slicePercent(const Slice &slice, const QList<Slice> &all)
{
    qint64 sum = 0;
    for (const Slice &s : all)
        sum += s.amount;
    const double base = sum == 0 ? 1.0 : double(sum);
    return QString::number(double(slice.amount) / base * 100.0, 'f', 1) + QStringLiteral("%");
}

// Joins the years of the revenue and admissions maps, ascending and without duplicates: 2023 and
// 2024 with 2024 and 2025 give 2023, 2024, 2025. Keys that are not integers are skipped.
QList<int> RevenueScreen::availableYears() const
{
    QList<int> years;
    const auto collect = [&years](const QVariantMap &map) {
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            bool ok = false;
            const int y = it.key().trimmed().toInt(&ok);
            if (ok && !years.contains(y))
                years.append(y);
        }
    };
    collect(statsValue(_stats, QStringLiteral("yearly")).toMap());
    collect(statsValue(_stats, QStringLiteral("admissions")).toMap().value(QStringLiteral("yearly")).toMap());
    std::sort(years.begin(), years.end());
    // The list is never empty, which _syncSelectedYears relies on when it calls first().
    if (years.isEmpty())
        years.append(Clock::today().year());
    return years;
}

// A chosen year that the row lacks falls back to the earliest year available. After a read this
// has to come before the slices are derived, since they depend on _revenueYear.
void RevenueScreen::_syncSelectedYears()
{
    const QList<int> years = availableYears();
    if (!years.contains(_revenueYear))
        _revenueYear = years.first();
    if (!years.contains(_admissionsYear))
        _admissionsYear = years.first();
}

// The ring is drawn from this stored list, not from the row, so the list must be derived again
// whenever the row, the revenue year or the month changes.
void RevenueScreen::_buildPlanRevenueFromSupabase()
{
    _planSlices = planSlices(_stats, _revenueYear, _selectedMonth);
}

// The earnings chart and the plan ring share this year, hence the new slices before the redraw.
// During a read the redraw does nothing, and the year shows when the read ends.
void RevenueScreen::setRevenueYear(int year)
{
    _revenueYear = year;
    _buildPlanRevenueFromSupabase();
    _redraw();
}

// The slices do not depend on this year and are left alone.
void RevenueScreen::setAdmissionsYear(int year)
{
    _admissionsYear = year;
    _redraw();
}

// No month means the whole year.
void RevenueScreen::setSelectedMonth(std::optional<int> month)
{
    // Going from no month to no month changes nothing, so the ring is not rebuilt.
    if (!month && !_selectedMonth)
        return;
    _selectedMonth = month;
    _buildPlanRevenueFromSupabase();
    // Only the plan ring and its legend show the month: the other charts stay as they are.
    if (!_loading)
        _redrawPlans();
}

// --- Reads -----------------------------------------------------------------------------

QCoro::Task<> RevenueScreen::_loadRevenueFromSupabase()
{
    QPointer<RevenueScreen> self(this);
    // Each read takes the next number. If read 1 is still waiting when read 2 starts, the counter
    // stands at 2, and read 1 finds on its return that it is no longer the newest and leaves
    // without touching the screen.
    const quint64 run = ++_readRun;
    _setLoading(true);
    std::optional<QString> failure;
    std::optional<Row> row;
    try {
        co_await _store.fetchRealtimeDashboardStats();
        // The next call goes through the member _store, so the screen must be known to exist
        // before it.
        if (!self)
            co_return;
        row = co_await _store.readRevenueStats();
        qDebug().noquote() << QStringLiteral("📊 RAW STATS ROW: ")
                + (row ? QString::fromUtf8(Json::serialize(QVariant(*row))) : QStringLiteral("null"));
    } catch (const std::exception &e) {
        // The failure is only noted here. It is shown after the check below, so the error of an
        // overtaken read is dropped just like its answer.
        failure = QString::fromUtf8(e.what());
    }
    if (!self || run != _readRun)
        co_return; // a newer read owns the screen now
    // An answer without a row and without an error leaves the figures of the last good read in
    // place.
    if (row) {
        _stats = row;
        _syncSelectedYears();
        _buildPlanRevenueFromSupabase();
    }
    // Has to come before _showError and _redraw, because _redraw returns at once while loading is
    // on.
    _setLoading(false);
    if (failure) {
        qDebug().noquote() << QStringLiteral("Revenue calculation failed: ") + *failure;
        _showError(*failure);
        co_return;
    }
    _redraw();
}

QCoro::Task<> RevenueScreen::_calculateRevenueNow()
{
    // A press during a running recalculation or read is ignored.
    if (_loading)
        co_return;
    QPointer<RevenueScreen> self(this);
    _setLoading(true);
    try {
        co_await _store.recalculateRevenue();
    } catch (const std::exception &e) {
        // The screen may have gone during the wait; nothing of it may be touched before this test,
        // in the failure path as well.
        if (!self)
            co_return;
        const QString error = QString::fromUtf8(e.what());
        qDebug().noquote() << QStringLiteral("Revenue calculation failed: ") + error;
        _setLoading(false);
        _showError(error);
        co_return;
    }
    if (!self)
        co_return;
    // Loading is still on at this point. The read takes it over and switches it off at its end, so
    // the spinner stays up from the press to the new figures.
    co_await _loadRevenueFromSupabase();
}

// --- Drawing ---------------------------------------------------------------------------

void RevenueScreen::_setLoading(bool loading)
{
    _loading = loading;
    m_calculate->setEnabled(!loading);
    // Switching loading off does not change the page, so whoever does it must follow with _redraw
    // or _showError, or the spinner stays up.
    if (loading)
        m_stack->setCurrentIndex(0);
}

// With a row on screen the figures stay and the failure is a snack bar; without one the
// body shows the error and a retry.
void RevenueScreen::_showError(const QString &error)
{
    if (_stats) {
        m_stack->setCurrentIndex(2);
        // Draws only when loading is already off, which both callers see to before they report an
        // error.
        _redraw();
        ui::SnackBar bar;
        bar.text = QStringLiteral("Revenue calculation failed: ") + error;
        bar.background = ui::Theme::color(ui::Token::Error);
        ui::OverlayManager::of(this)->showSnackBar(bar);
        return;
    }
    m_error->setText(QStringLiteral("Could not load the revenue figures.\n") + error);
    m_stack->setCurrentIndex(1);
}

// Does nothing during a read, as the spinner covers the figures then; the end of the read draws
// them. Refilling the year boxes is part of _redrawEarnings.
void RevenueScreen::_redraw()
{
    if (_loading)
        return;
    _syncSelectedYears();
    m_stack->setCurrentIndex(2);
    _redrawCards();
    _redrawEarnings();
    _redrawAdmissions();
    _redrawPlans();
}

void RevenueScreen::_redrawCards()
{
    const double growth = growthPercent(_stats);
    m_growth->setText(growthText(growth));
    // No change counts as growth: 0 is shown in green with a plus sign.
    m_growth->setStyleSheet(QStringLiteral("background: transparent; color: %1;")
                                .arg(growth >= 0 ? QStringLiteral("#22C55E") : QStringLiteral("#EF4444")));
    // Today's figure comes from the store's dashboard statistics, while growth and total come from
    // the revenue row.
    const double today = Rows::number(_store.dashboardStats.value(QStringLiteral("todayRevenue")));
    m_today->setText(_store.formatCurrency(Rows::roundHalfAway(today)));
    m_total->setText(_store.formatCurrency(Rows::number(statsValue(_stats, QStringLiteral("totalRevenue")))));
}

void RevenueScreen::_redrawEarnings()
{
    const QList<int> years = availableYears();
    QList<ui::DropDownEntry> entries;
    for (int y : years)
        entries.append({ QString::number(y), y });
    // Refilling the boxes can raise valueChanged. The flag tells the handlers set up in _build
    // that this is no choice of the user, which would otherwise start another redraw from within
    // this one.
    _syncingYears = true;
    for (ui::DropDown *d : { m_earningsYear, m_planYear }) {
        d->setEntries(entries);
        d->setValue(_revenueYear);
    }
    m_admissionsYear->setEntries(entries);
    m_admissionsYear->setValue(_admissionsYear);
    _syncingYears = false;

    QChart *chart = m_earnings->chart();
    clearChart(chart);
    const QList<double> values = monthlyEarnings(_stats, _revenueYear);
    const QColor green(0x22, 0xC5, 0x5E);
    // The upper line carries the amounts and the lower one runs along 0, so the area between them
    // is filled down to the axis.
    auto *upper = new QLineSeries;
    auto *lower = new QLineSeries;
    auto *dots = new QScatterSeries;
    for (int m = 1; m <= 12; ++m) {
        upper->append(m, values.at(m - 1));
        lower->append(m, 0);
        dots->append(m, values.at(m - 1));
    }
    upper->setPen(QPen(green, 3));
    auto *area = new QAreaSeries(upper, lower);
    area->setPen(QPen(green, 3));
    QLinearGradient fill(0, 0, 0, 1);
    // Makes the gradient run from 0 to 1 over the shape's own height, so it fades out at the
    // bottom whatever the amounts are.
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0, QColor(0x22, 0xC5, 0x5E, 110));
    fill.setColorAt(1, QColor(0x22, 0xC5, 0x5E, 0));
    area->setBrush(fill);
    chart->addSeries(area);
    // The dots are the points the pointer finds: each tells its month's amount.
    dots->setMarkerSize(9);
    dots->setColor(green);
    dots->setBorderColor(green);
    chart->addSeries(dots);
    // Copied into the handler so that the tip names the year that was drawn.
    const int year = _revenueYear;
    connect(dots, &QScatterSeries::hovered, m_earnings, [this, year](const QPointF &point, bool on) {
        // The point's x is the month number as a floating-point value. Rounding and clamping turn
        // it into a month from 1 to 12 for the abbreviation.
        const int month = std::clamp(int(std::lround(point.x())), 1, 12);
        hoverTip(m_earnings, on,
            screenhelpers::monthAbbreviation(month) + QLatin1Char(' ') + QString::number(year)
                + QStringLiteral(": ") + _store.formatCurrency(point.y()));
    });
    auto *x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (int m = 1; m <= 12; ++m)
        x->append(screenhelpers::monthAbbreviation(m), m);
    // Leaves some room before January (1) and after December (12), so their dots do not sit on the
    // edge of the plot.
    x->setRange(0.6, 12.4);
    x->setGridLineVisible(false);
    attachAxes(chart, { area, dots }, x,
        valueAxis(values, false, [this](double v) { return _store.formatCurrency(v); }));
}

void RevenueScreen::_redrawAdmissions()
{
    QChart *chart = m_admissions->chart();
    clearChart(chart);
    const QList<double> values = monthlyAdmissions(_stats, _admissionsYear);
    auto *set = new QBarSet(QStringLiteral("Admissions"));
    for (double v : values)
        set->append(v);
    set->setColor(QColor(0x60, 0xA5, 0xFA));
    set->setBorderColor(QColor(0x60, 0xA5, 0xFA));
    auto *series = new QBarSeries;
    series->append(set);
    series->setBarWidth(0.35);
    chart->addSeries(series);
    // The handler keeps its own copy of the values, as the local list is gone by the time the
    // pointer arrives. Bars are counted from 0, so index 2 is March; value() gives 0 for an index
    // outside the list.
    connect(set, &QBarSet::hovered, m_admissions, [this, values](bool on, int index) {
        const qint64 count = qint64(std::lround(values.value(index)));
        hoverTip(m_admissions, on,
            screenhelpers::monthAbbreviation(index + 1) + QStringLiteral(": ") + QString::number(count)
                + (count == 1 ? QStringLiteral(" admission") : QStringLiteral(" admissions")));
    });
    // Bars are matched to categories by position, so the names must be added in the same January
    // to December order as the values.
    auto *x = new QBarCategoryAxis;
    for (int m = 1; m <= 12; ++m)
        x->append(screenhelpers::monthAbbreviation(m));
    x->setGridLineColor(QColor(255, 255, 255, 20));
    // Counts ask for whole marks, so the conversion to an integer for the label drops nothing.
    attachAxes(
        chart, { series }, x, valueAxis(values, true, [](double v) { return QString::number(qint64(v)); }));
}

// Draws the ring and the legend from _planSlices, and can run alone when just the month changed.
// The month chip is set first, so it is right even when there are no slices and the method ends
// early.
void RevenueScreen::_redrawPlans()
{
    m_monthChip->setText(
        (_selectedMonth ? screenhelpers::monthAbbreviation(*_selectedMonth) : QStringLiteral("All"))
        + QStringLiteral("  ▾"));
    QChart *chart = m_plans->chart();
    clearChart(chart);
    // A layout item does not own its widget. Both are deleted, or the old legend lines would stay
    // on the card.
    while (QLayoutItem *item = m_legend->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool any = !_planSlices.isEmpty();
    m_plans->setVisible(any);
    m_noPlans->setVisible(!any);
    if (!any)
        return;
    auto *pie = new QPieSeries;
    pie->setHoleSize(0.5);
    pie->setPieSize(0.95);
    qint64 sum = 0;
    for (const Slice &s : std::as_const(_planSlices))
        sum += s.amount;
    for (const Slice &s : std::as_const(_planSlices)) {
        const QString percent = slicePercent(s, _planSlices);
        QPieSlice *slice = pie->append(percent, double(s.amount));
        slice->setColor(s.color);
        slice->setBorderColor(ui::Theme::color(ui::Token::Card));
        slice->setBorderWidth(2);
        // With a total of 1000, a slice of 60 is labelled and one of 59 is not.
        slice->setLabelVisible(sum > 0 && double(s.amount) / double(sum) >= kLabelledShare);
        slice->setLabelColor(Qt::white);
        slice->setLabelFont(ui::Theme::font(10, QFont::DemiBold));
        slice->setLabelPosition(QPieSlice::LabelInsideNormal);
        // The text is put together now and copied into the handler, because the slice it describes
        // belongs to a list that the next read or choice replaces.
        const QString tip = s.label + QStringLiteral(": ") + _store.formatCurrency(double(s.amount))
            + QStringLiteral(" (") + percent + QLatin1Char(')');
        connect(slice, &QPieSlice::hovered, m_plans, [this, tip](bool on) { hoverTip(m_plans, on, tip); });
    }
    chart->addSeries(pie);
    int index = 0;
    // Same order as the ring, so planLegend0 belongs to the first slice.
    for (const Slice &s : std::as_const(_planSlices)) {
        auto *line = new QWidget(m_legend->parentWidget());
        line->setObjectName(QStringLiteral("planLegend%1").arg(index++));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 2, 0, 2);
        auto *dot = new QLabel(line);
        dot->setFixedSize(10, 10);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(s.color.name()));
        row->addWidget(dot);
        auto *name
            = dashboard_parts::dataLabel(QStringLiteral("planLegendLabel"), s.label, 13, QFont::Normal);
        row->addWidget(name, 1);
        row->addWidget(textLabel(QStringLiteral("planLegendAmount"), _store.formatCurrency(double(s.amount)),
            13, QFont::DemiBold));
        row->addWidget(textLabel(QStringLiteral("planLegendPercent"), slicePercent(s, _planSlices), 12,
            QFont::Normal, QStringLiteral("rgba(255,255,255,170)")));
        m_legend->addWidget(line);
    }
}

// Builds one card and hands its figure label back through `value`; _redrawCards writes the figure
// there later. The accent colours both the icon and the figure.
QWidget *RevenueScreen::_summaryCard(const QColor &accent, const QString &objectName, const QString &caption,
    const QString &title, QLabel **value, QWidget *parent)
{
    QWidget *box = card(objectName, parent);
    box->setMinimumHeight(118);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(ui::iconPixmap(ui::Icon::Chart, 20, accent, devicePixelRatioF()));
    icon->setStyleSheet(QStringLiteral("background: transparent;"));
    head->addWidget(icon);
    head->addWidget(textLabel(objectName + QStringLiteral("Title"), title, 12, QFont::DemiBold,
                        QStringLiteral("rgba(255,255,255,190)")),
        1);
    column->addLayout(head);
    *value = textLabel(
        objectName + QStringLiteral("Value"), QStringLiteral("0"), 20, QFont::Bold, accent.name());
    column->addWidget(*value);
    column->addWidget(textLabel(objectName + QStringLiteral("Caption"), caption, 11, QFont::Normal,
        QStringLiteral("rgba(255,255,255,130)")));
    column->addStretch(1);
    return box;
}

// Creates the widgets once, with the connections of the controls; the redraw methods fill them
// afterwards. The pages must be added in the order loading, error, figures, since the other
// methods choose them by the numbers 0, 1 and 2.
void RevenueScreen::_build()
{
    QVBoxLayout *page = dashboard_parts::pageColumn(this);
    QHBoxLayout *barRow = dashboard_parts::pageBar(this, page, QStringLiteral("revenueBar"), 56, true);
    QWidget *bar = barRow->parentWidget();
    barRow->setContentsMargins(8, 0, 8, 0);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("revenueBack"));
    back->setIcon(ui::makeIcon(ui::Icon::Back, Qt::white));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, [this] {
        if (ui::Navigator *nav = ui::Navigator::of(this))
            nav->pop();
    });
    barRow->addWidget(back);
    auto *chartIcon = new QLabel(bar);
    chartIcon->setPixmap(ui::iconPixmap(ui::Icon::Chart, 22, QColor(0x22, 0xC5, 0x5E), devicePixelRatioF()));
    barRow->addWidget(chartIcon);
    barRow->addWidget(
        textLabel(QStringLiteral("revenueTitle"), QStringLiteral("Revenue Overview"), 18, QFont::DemiBold),
        1);
    m_calculate = new QToolButton(bar);
    m_calculate->setObjectName(QStringLiteral("calculateNow"));
    m_calculate->setIcon(ui::makeIcon(ui::Icon::Refresh, Qt::white));
    m_calculate->setIconSize(QSize(22, 22));
    m_calculate->setAutoRaise(true);
    m_calculate->setToolTip(QStringLiteral("Calculate Now"));
    // The task is dropped on purpose: it goes on by itself after the handler returns and deals
    // with its own errors.
    connect(m_calculate, &QToolButton::clicked, this, [this] { (void)_calculateRevenueNow(); });
    barRow->addWidget(m_calculate);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("revenueStack"));
    page->addWidget(m_stack, 1);

    // The pages are made in the stack and filled once in place: a tree made apart and then
    // moved in is styled again as a whole.
    // 0: loading
    auto *loading = new QWidget(m_stack);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new ui::Spinner(QStringLiteral("revenueSpinner"), 36, 3.5), 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_stack->addWidget(loading);

    // 1: the first read failed
    auto *failed = new QWidget(m_stack);
    auto *failedColumn = new QVBoxLayout(failed);
    failedColumn->addStretch(1);
    m_error = textLabel(QStringLiteral("revenueError"), QString(), 15, QFont::Normal);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    failedColumn->addWidget(m_error);
    auto *retry = new QPushButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("revenueRetry"));
    retry->setCursor(Qt::PointingHandCursor);
    // Reads the stored figures again; unlike the button in the bar, it does not ask for a
    // recalculation.
    connect(retry, &QPushButton::clicked, this, [this] { (void)_loadRevenueFromSupabase(); });
    failedColumn->addSpacing(12);
    failedColumn->addWidget(retry, 0, Qt::AlignHCenter);
    failedColumn->addStretch(1);
    m_stack->addWidget(failed);

    // 2: the figures
    auto *scroll = new QScrollArea(m_stack);
    scroll->setObjectName(QStringLiteral("revenueScroll"));
    // The body takes the width of the view, which suits the horizontal scroll bar being switched
    // off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("revenueBody"));
    scroll->setWidget(body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(16);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(_summaryCard(QColor(0x22, 0xC5, 0x5E), QStringLiteral("growthCard"),
        QStringLiteral("This Month vs Last"), QStringLiteral("GROWTH"), &m_growth, body));
    cards->addWidget(_summaryCard(QColor(0x60, 0xA5, 0xFA), QStringLiteral("todayRevenueCard"),
        QStringLiteral("Expected"), QStringLiteral("TODAY'S REVENUE"), &m_today, body));
    cards->addWidget(_summaryCard(QColor(0xF5, 0x9E, 0x0B), QStringLiteral("totalRevenueCard"),
        QStringLiteral("All Time"), QStringLiteral("TOTAL REVENUE"), &m_total, body));
    column->addLayout(cards);

    // Makes a titled card with a year box in its head row and adds it to the page. The year box
    // goes back through `year`; the returned column already holds the head row as its first item,
    // and the caller adds the content below it.
    const auto section = [&](const QString &objectName, const QString &title, ui::DropDown **year) {
        QWidget *box = card(objectName, body);
        auto *inner = new QVBoxLayout(box);
        inner->setContentsMargins(14, 12, 14, 12);
        auto *head = new QHBoxLayout;
        head->addWidget(textLabel(objectName + QStringLiteral("Title"), title, 13, QFont::Bold), 1);
        *year = new ui::DropDown(objectName + QStringLiteral("Year"));
        (*year)->setMinimumWidth(100);
        head->addWidget(*year);
        inner->addLayout(head);
        column->addWidget(box);
        return std::pair { box, inner };
    };

    auto [earningsBox, earningsColumn]
        = section(QStringLiteral("monthlyEarnings"), QStringLiteral("MONTHLY EARNINGS"), &m_earningsYear);
    m_earnings = chartView(QStringLiteral("earningsChart"), 200);
    earningsColumn->addWidget(m_earnings);
    Q_UNUSED(earningsBox);

    auto [admissionsBox, admissionsColumn] = section(
        QStringLiteral("admissionsPerMonth"), QStringLiteral("ADMISSIONS PER MONTH"), &m_admissionsYear);
    m_admissions = chartView(QStringLiteral("admissionsChart"), 220);
    admissionsColumn->addWidget(m_admissions);
    Q_UNUSED(admissionsBox);

    auto [plansBox, plansColumn]
        = section(QStringLiteral("revenueByPlan"), QStringLiteral("REVENUE BY PLAN"), &m_planYear);
    m_monthChip = new QToolButton;
    m_monthChip->setObjectName(QStringLiteral("planMonthChip"));
    m_monthChip->setCursor(Qt::PointingHandCursor);
    m_monthChip->setStyleSheet(QStringLiteral(
        "QToolButton { background: %1; color: white; border-radius: 14px; padding: 4px 12px; }")
                                   .arg(ui::Theme::css(ui::Token::InputFill)));
    // Item 0 is the head row made by `section`, with the title at 0 and the year box at 1.
    // Inserting at 1 puts the chip between them. A change to the order in `section` has to be
    // followed here.
    static_cast<QHBoxLayout *>(plansColumn->itemAt(0)->layout())->insertWidget(1, m_monthChip);
    connect(m_monthChip, &QToolButton::clicked, this, [this] { (void)_pickMonth(); });
    m_plans = chartView(QStringLiteral("plansChart"), 220);
    plansColumn->addWidget(m_plans);
    // Takes the place of the ring when there are no slices; _redrawPlans shows one or the other.
    m_noPlans = textLabel(QStringLiteral("noRevenueData"), QStringLiteral("No revenue data found."), 14,
        QFont::Normal, QStringLiteral("rgba(255,255,255,170)"));
    m_noPlans->setAlignment(Qt::AlignCenter);
    m_noPlans->setMinimumHeight(60);
    plansColumn->addWidget(m_noPlans);
    m_legend = new QVBoxLayout;
    m_legend->setSpacing(2);
    plansColumn->addLayout(m_legend);
    Q_UNUSED(plansBox);
    column->addStretch(1);

    // This box and the plan section's box both set the shared _revenueYear, and the redraw brings
    // the other box into line. The tests skip the refill by _redrawEarnings, an empty value and
    // the year already in force.
    connect(m_earningsYear, &ui::DropDown::valueChanged, this, [this](const QVariant &v) {
        if (!_syncingYears && v.isValid() && v.toInt() != _revenueYear)
            setRevenueYear(v.toInt());
    });
    connect(m_planYear, &ui::DropDown::valueChanged, this, [this](const QVariant &v) {
        if (!_syncingYears && v.isValid() && v.toInt() != _revenueYear)
            setRevenueYear(v.toInt());
    });
    // Admissions have a year of their own, so this box moves neither of the other two.
    connect(m_admissionsYear, &ui::DropDown::valueChanged, this, [this](const QVariant &v) {
        if (!_syncingYears && v.isValid() && v.toInt() != _admissionsYear)
            setAdmissionsYear(v.toInt());
    });

    m_stack->addWidget(scroll);
    m_stack->setCurrentIndex(0);
}

// Shows the month sheet and waits for its answer, which then goes through setSelectedMonth.
QCoro::Task<> RevenueScreen::_pickMonth()
{
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("monthPickerSheet"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 12, 16, 16);
    column->addWidget(
        textLabel(QStringLiteral("monthPickerTitle"), QStringLiteral("Select Month"), 16, QFont::Bold));
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    // 0 stands for "All" and 1 to 12 for the months, laid out four to a row: May (5) lands in row
    // 1, column 1, and December alone in row 3.
    for (int m = 0; m <= 12; ++m) {
        const QString label = m == 0 ? QStringLiteral("All") : screenhelpers::monthAbbreviation(m);
        // The month in force (or "All") is marked.
        const bool chosen = _selectedMonth ? *_selectedMonth == m : m == 0;
        auto *button = ui::choiceButton(QStringLiteral("monthPick%1").arg(m), label, chosen);
        connect(button, &QPushButton::clicked, sheet, [sheet, m] {
            // "All" is sent as an invalid QVariant, not as 0, so a valid answer is a month from 1
            // to 12.
            if (ui::ModalLayer *layer = ui::ModalLayer::of(sheet))
                layer->close(m == 0 ? QVariant() : QVariant(m));
        });
        grid->addWidget(button, m / 4, m % 4);
    }
    column->addLayout(grid);
    ui::ModalOptions options;
    options.objectName = QStringLiteral("monthPickerModal");
    QPointer<RevenueScreen> self(this);
    const QVariant picked = co_await ui::OverlayManager::of(this)->showBottomSheet(sheet, options);
    // The screen may have been closed while the sheet was open.
    if (!self)
        co_return;
    // An invalid answer clears the month, and the ring shows the whole year again.
    setSelectedMonth(picked.isValid() ? std::optional<int>(picked.toInt()) : std::nullopt);
}
