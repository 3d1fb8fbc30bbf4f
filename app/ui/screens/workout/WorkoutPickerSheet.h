#pragma once

#include "data/models/WorkoutPlanItem.h"
#include "data/models/WorkoutV2.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class StagedMaker;
class WorkoutLibrary;
namespace ui {
class DropDown;
class SearchField;
} // namespace ui

// Chooses an exercise from the whole library: a search field, a body-part and an
// equipment filter, the matching exercises; tapping one opens its preview, whose
// "Add to Plan" gives the entry back through this sheet.
class WorkoutPickerSheet : public QWidget
{
    Q_OBJECT
public:
    explicit WorkoutPickerSheet(QWidget *parent = nullptr);

    // Opens the picker as a tall bottom sheet; the chosen entry, else nothing.
    static QCoro::Task<std::optional<WorkoutPlanItem>> open(QWidget *context);

    // The exercises the sheet lists for the current query and filters, in catalogue order.
    QList<WorkoutV2> _filteredList() const;
    QList<int> _filteredIndexes() const;
    // Set the query or a filter ("" or none: off) and update the list, as typing and the
    // drop-downs do.
    void setQuery(const QString &text);
    void setBodyPart(const std::optional<QString> &value);
    void setEquipment(const std::optional<QString> &value);
    bool isLoading() const { return loading; }
    // Completes once the library and both filter lists are loaded (or failed).
    QCoro::Task<> ready();

Q_SIGNALS:
    void loadFinished();

private:
    QCoro::Task<> _init();
    QCoro::Task<> _showPreview(int index);
    void _buildResults();
    void _applyFilter();

    WorkoutLibrary &library;
    QString query;
    std::optional<QString> bodyPart;
    std::optional<QString> equipment;
    bool loading = true;
    QString loadError;
    QList<WorkoutV2> allWorkouts;
    QStringList bodyParts;
    QStringList equipments;

    QStackedWidget *m_stack = nullptr;
    QLabel *m_error = nullptr;
    ui::SearchField *m_search = nullptr;
    ui::DropDown *m_bodyPartBox = nullptr;
    ui::DropDown *m_equipmentBox = nullptr;
    QWidget *m_resultsPage = nullptr;
    QVBoxLayout *m_rows = nullptr;
    // The rows made so far, in catalogue order (the rest are on their way), and which of
    // the catalogue the query and filters keep.
    QList<QWidget *> m_rowWidgets;
    QList<bool> m_shown;
    StagedMaker *m_maker = nullptr;
    // Rows made in the sheet's first turn: more than its view shows.
    static constexpr int kFirstRows = 8;
    QLabel *m_empty = nullptr;
    QWidget *m_list = nullptr;
    bool m_busy = false;
};
