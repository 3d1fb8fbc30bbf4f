/*
 * Shows a searchable exercise list in a sheet and hands back the plan entry made from the chosen
 * one. The constructor builds a waiting page and a results page, then starts _init, which loads
 * the library and filter names, copies the catalogue and switches pages. Typing and the drop-downs
 * go through the setters into _applyFilter, which marks the catalogue positions to show; rows
 * still being made read the same marks. Row position, mark position and catalogue index must
 * therefore stay equal. A clicked row opens the preview, and an entry coming back from it closes
 * this sheet.
 */
#include "ui/screens/workout/WorkoutPickerSheet.h"

#include "services/WorkoutLibrary.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/Display.h"
#include "ui/controls/SearchField.h"
#include "ui/controls/Selection.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/workout/WorkoutLook.h"
#include "ui/screens/workout/WorkoutPreviewSheet.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/StagedMaker.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// One result: thumbnail, name and the body-part and equipment line; a click opens it.
class PickerRow : public QWidget
{
public:
    PickerRow(const WorkoutV2 &workout, std::function<void()> onClick, QWidget *parent)
        : QWidget(parent), m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("pickerRow"));
        setProperty("workoutId", workout.id);
        setCursor(Qt::PointingHandCursor);
        // Hover tracking makes Qt repaint the row when the pointer enters or leaves; paintEvent
        // depends on that to draw and remove the highlight.
        setAttribute(Qt::WA_Hover);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(ui::pad::S, ui::pad::S, ui::pad::S, ui::pad::S);
        layout->setSpacing(ui::pad::M);
        // The same picture the preview opens with: its animation, else its still.
        layout->addWidget(
            new workout_look::ExerciseMedia(workout_look::mediaCandidates(workout, true, true), 50, 8, this));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // The library's texts stay inside the row, however long.
        auto *name = new ui::DataLabel(
            workout_picker_sheet::capitalize(workout.name), ui::DataLabel::Fit::Elide, this);
        name->setObjectName(QStringLiteral("pickerRowName"));
        name->setFont(ui::Theme::font(15, QFont::DemiBold));
        auto *sub = new ui::DataLabel(
            workout_picker_sheet::bodyAndEquipment(workout), ui::DataLabel::Fit::Elide, this);
        sub->setObjectName(QStringLiteral("pickerRowDetail"));
        sub->setFont(ui::Theme::font(13));
        // The theme's rule for secondary text, not a style sheet parsed for each of the rows.
        sub->setProperty("kind", QStringLiteral("secondary"));
        texts->addWidget(name);
        texts->addWidget(sub);
        layout->addLayout(texts, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release outside the row cancels the click. The last test keeps an empty std::function
        // from being called, which would throw.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // White at alpha 14 of 255, about 5 percent, so the highlight only tints what lies behind
        // the row.
        p.setBrush(QColor(255, 255, 255, 14));
        p.drawRoundedRect(rect(), 10, 10);
    }

private:
    std::function<void()> m_onClick;
};

// Builds a drop-down's entries: the label is capitalised for display, while the value keeps the
// name as loaded, since the filter compares that value. "All" carries an empty string, which
// _filteredIndexes treats as no filter.
QList<ui::DropDownEntry> filterEntries(const QStringList &names)
{
    QList<ui::DropDownEntry> entries { { QStringLiteral("All"), QString() } };
    for (const QString &name : names)
        entries.append({ workout_picker_sheet::capitalize(name), name });
    return entries;
}

// Compares whole names without regard to case: "Upper Arms" matches "upper arms", but "arms" does
// not.
bool listsName(const QStringList &values, const QString &wanted)
{
    const QString w = wanted.toLower();
    for (const QString &v : values) {
        if (v.toLower() == w)
            return true;
    }
    return false;
}

} // namespace

WorkoutPickerSheet::WorkoutPickerSheet(QWidget *parent) : QWidget(parent), library(WorkoutLibrary::instance())
{
    setObjectName(QStringLiteral("workoutPickerSheet"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(ui::pad::Xl, ui::pad::M, ui::pad::Xl, ui::pad::L);
    outer->setSpacing(ui::pad::M);
    // A stacked widget shows the first page added to it, so the waiting page stays in front until
    // _init switches to the results.
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    // Loading: only the progress indicator; a failed load says why and offers a retry.
    auto *waiting = new QWidget;
    auto *waitColumn = new QVBoxLayout(waiting);
    waitColumn->addStretch(1);
    waitColumn->addWidget(
        new ui::Spinner(QStringLiteral("pickerSpinner"), 28, 3, waiting), 0, Qt::AlignHCenter);
    m_error = new QLabel(waiting);
    m_error->setObjectName(QStringLiteral("pickerLoadError"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->hide();
    waitColumn->addWidget(m_error);
    waitColumn->addStretch(1);
    m_stack->addWidget(waiting);

    m_resultsPage = new QWidget;
    auto *column = new QVBoxLayout(m_resultsPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::pad::M);
    auto *heading = new QLabel(QStringLiteral("Pick a Workout"), m_resultsPage);
    heading->setObjectName(QStringLiteral("pickerHeading"));
    heading->setFont(ui::Theme::font(20, QFont::Bold));
    column->addWidget(heading);
    m_search = new ui::SearchField(
        QStringLiteral("pickerSearchField"), QStringLiteral("Search workouts..."), m_resultsPage);
    m_search->setLeadingIcon(ui::Icon::Search);
    column->addWidget(m_search);
    connect(m_search, &ui::TextField::textChanged, this, [this](const QString &text) { setQuery(text); });
    auto *filters = new QHBoxLayout;
    filters->setSpacing(ui::pad::M);
    m_bodyPartBox
        = new ui::DropDown(QStringLiteral("bodyPartFilter"), QStringLiteral("Body Part"), m_resultsPage);
    m_equipmentBox
        = new ui::DropDown(QStringLiteral("equipmentFilter"), QStringLiteral("Equipment"), m_resultsPage);
    filters->addWidget(m_bodyPartBox, 1);
    filters->addWidget(m_equipmentBox, 1);
    column->addLayout(filters);
    connect(m_bodyPartBox, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        // An invalid value means nothing is chosen and becomes nullopt; the "All" entry's empty
        // string ends up with the same effect in the filter.
        setBodyPart(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
    });
    connect(m_equipmentBox, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        setEquipment(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
    });

    auto *scroll = new QScrollArea(m_resultsPage);
    scroll->setObjectName(QStringLiteral("pickerResults"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    m_empty = new QLabel(QStringLiteral("No exercises found"), m_list);
    m_empty->setObjectName(QStringLiteral("pickerEmptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: %1; padding: 40px;").arg(ui::Theme::css(ui::Token::Label)));
    m_empty->hide();
    // The layout keeps the empty text first and the stretch last, with the rows between them.
    // _buildResults inserts at count() - 1 and relies on the stretch being the last item.
    m_rows->addWidget(m_empty);
    m_rows->addStretch(1);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);
    m_stack->addWidget(m_resultsPage);

    // Must exist before _init is called: the coroutine runs inside the constructor until it first
    // suspends, and _buildResults uses the maker.
    m_maker = new StagedMaker(this);
    (void)_init();
}

// Loads the library and both name lists one after another. Until the check of self, only locals
// and the library's shared instance are used after a suspension, because the sheet may be
// destroyed during any of the waits.
QCoro::Task<> WorkoutPickerSheet::_init()
{
    QPointer<WorkoutPickerSheet> self(this);
    m_busy = true;
    QString failure;
    QStringList parts, gear;
    try {
        co_await WorkoutLibrary::instance().ensureLoaded();
        parts = co_await WorkoutFilters::loadBodyParts();
        gear = co_await WorkoutFilters::loadEquipments();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // Cleared before loadFinished goes out on either path, so a ready() called from then on
    // returns at once instead of waiting for a signal that has already passed.
    m_busy = false;
    if (!failure.isEmpty()) {
        // The sheet cannot offer anything without its lists: it says so instead of spinning.
        loadError = failure;
        // On this path loading stays true and the waiting page stays in front, so _applyFilter
        // keeps returning early and no rows are made.
        m_error->setText(QStringLiteral("The exercise library could not be loaded: ") + failure);
        m_error->show();
        Q_EMIT loadFinished();
        co_return;
    }
    // The sheet works on its own list from here on; row and filter indexes refer to positions in
    // it.
    allWorkouts = library.all();
    bodyParts = parts;
    equipments = gear;
    // Has to come before _buildResults: while loading is true _applyFilter returns early, m_shown
    // would stay empty and every row would be made hidden.
    loading = false;
    m_bodyPartBox->setEntries(filterEntries(bodyParts));
    m_equipmentBox->setEntries(filterEntries(equipments));
    _buildResults();
    m_stack->setCurrentWidget(m_resultsPage);
    m_search->lineEdit()->setFocus();
    Q_EMIT loadFinished();
}

// Waits only while _init is under way. When loading ended inside the constructor, or has failed,
// it completes at once.
QCoro::Task<> WorkoutPickerSheet::ready()
{
    if (m_busy)
        co_await qCoro(this, &WorkoutPickerSheet::loadFinished);
}

void WorkoutPickerSheet::_buildResults()
{
    // The old run is stopped before its rows are deleted, so that it cannot add rows to the
    // cleared list and shift positions away from the catalogue indexes.
    m_maker->stop();
    qDeleteAll(m_rowWidgets);
    m_rowWidgets.clear();
    // No rows exist at this point; the call fills m_shown and sets the empty text, so the first
    // rows made already find their marks.
    _applyFilter();
    // The rows come a few per turn, in catalogue order, each shown or hidden by the filter in
    // force when it is made: the sheet opens with its first rows instead of waiting for all.
    m_maker->start(
        allWorkouts.size(),
        [this](qsizetype i) {
            auto *row = new PickerRow(
                allWorkouts.at(i), [this, i] { (void)_showPreview(int(i)); }, m_list);
            row->setVisible(m_shown.value(i));
            // Inserts before the closing stretch. With the empty text and the stretch alone,
            // count() is 2 and the first row goes to 1; the next finds 3 and goes to 2.
            m_rows->insertWidget(m_rows->count() - 1, row);
            m_rowWidgets.append(row);
            return row;
        },
        kFirstRows);
}

// Gives the catalogue positions that pass the query, the body part and the equipment together. An
// unset or empty filter lets everything through, and the order is that of the search result or,
// without a query, of the catalogue.
QList<int> WorkoutPickerSheet::_filteredIndexes() const
{
    // The library's search answers for its own list; the picker lists the same one.
    QList<int> indexes;
    if (!query.isEmpty()) {
        indexes = library.searchIndexes(query);
    } else {
        indexes.reserve(allWorkouts.size());
        for (int i = 0; i < allWorkouts.size(); ++i)
            indexes.append(i);
    }
    QList<int> kept;
    kept.reserve(indexes.size());
    for (int i : std::as_const(indexes)) {
        // The search runs on the library's list, while allWorkouts was taken at load time; an
        // index past its end is dropped because at() requires a valid one.
        if (i >= allWorkouts.size())
            continue;
        const WorkoutV2 &w = allWorkouts.at(i);
        if (bodyPart && !bodyPart->isEmpty() && !listsName(w.bodyParts, *bodyPart))
            continue;
        if (equipment && !equipment->isEmpty() && !listsName(w.equipments, *equipment))
            continue;
        kept.append(i);
    }
    return kept;
}

QList<WorkoutV2> WorkoutPickerSheet::_filteredList() const
{
    QList<WorkoutV2> out;
    for (int i : _filteredIndexes())
        out.append(allWorkouts.at(i));
    return out;
}

// Recomputes the marks for the whole catalogue, then applies them to the rows made so far. If 1
// and 3 of five exercises pass and two rows exist, the marks are no, yes, no, yes, no: row 0
// hides, row 1 shows, and rows 2 to 4 read their marks when made.
void WorkoutPickerSheet::_applyFilter()
{
    // A query or filter set during loading is kept in its field and takes effect when
    // _buildResults calls this again.
    if (loading)
        return;
    const QList<int> shown = _filteredIndexes();
    m_shown = QList<bool>(allWorkouts.size(), false);
    for (int i : shown)
        m_shown[i] = true;
    // Updates are held back so that changing many rows leads to one repaint rather than a flicker
    // of partial states.
    m_list->setUpdatesEnabled(false);
    for (int i = 0; i < m_rowWidgets.size(); ++i)
        m_rowWidgets.at(i)->setVisible(m_shown.at(i));
    // Follows the filter's result and not the rows present, so the text does not appear while
    // matching rows are still to be made.
    m_empty->setVisible(shown.isEmpty());
    m_list->setUpdatesEnabled(true);
}

// Serves both typing and calls from code. When typed, the field already holds the text and is left
// alone; otherwise it is updated with its signals blocked, so that textChanged does not lead back
// here.
void WorkoutPickerSheet::setQuery(const QString &text)
{
    query = text;
    if (m_search->text() != text) {
        const QSignalBlocker quiet(m_search);
        m_search->setText(text);
    }
    _applyFilter();
}

void WorkoutPickerSheet::setBodyPart(const std::optional<QString> &value)
{
    bodyPart = value;
    // Blocks valueChanged while the box is brought in line with the value, since that signal calls
    // this setter.
    const QSignalBlocker quiet(m_bodyPartBox);
    m_bodyPartBox->setValue(value ? QVariant(*value) : QVariant());
    m_bodyPartBox->setAccented(value && !value->isEmpty());
    _applyFilter();
}

void WorkoutPickerSheet::setEquipment(const std::optional<QString> &value)
{
    equipment = value;
    const QSignalBlocker quiet(m_equipmentBox);
    m_equipmentBox->setValue(value ? QVariant(*value) : QVariant());
    // The accent marks a filter that narrows the list, so neither no value nor the empty value of
    // "All" gets it.
    m_equipmentBox->setAccented(value && !value->isEmpty());
    _applyFilter();
}

// Opens the preview for a catalogue index and waits for it. Closing the preview without an entry
// leaves the picker open with its query and filters; an entry closes the picker with that same
// entry as its result.
QCoro::Task<> WorkoutPickerSheet::_showPreview(int index)
{
    QPointer<WorkoutPickerSheet> self(this);
    if (index < 0 || index >= allWorkouts.size())
        co_return;
    const std::optional<WorkoutPlanItem> item
        = co_await WorkoutPreviewSheet::open(this, allWorkouts.at(index), true);
    // The picker may have been destroyed while the preview was open, so self is tested before it
    // is used.
    if (self && item)
        ui::closeModal(self, QVariant::fromValue(*item));
}

QCoro::Task<std::optional<WorkoutPlanItem>> WorkoutPickerSheet::open(QWidget *context)
{
    auto *sheet = new WorkoutPickerSheet;
    const QString objectName = QStringLiteral("workoutPickerModal");
    co_return co_await workout_look::askForEntry(context, sheet, objectName, true);
}
