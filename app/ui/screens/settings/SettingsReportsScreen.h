#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

class AppStore;
class QLabel;
class QWidget;
namespace ui {
class ChipGroup;
class DropDown;
class PrimaryButton;
} // namespace ui
namespace pageparts {
class ScrollPage;
}

// "Download Reports": the owner picks the collections and/or members report, a batch, a plan
// and a status filter per report, and gets one CSV file of the loaded rows in the downloads
// folder's "Gym Reports".
class SettingsReportsScreen : public QWidget
{
    Q_OBJECT
public:
    // folder: where the file goes; empty: the user's downloads folder + "Gym Reports".
    explicit SettingsReportsScreen(
        AppStore *store = nullptr, const QString &folder = {}, QWidget *parent = nullptr);

    void _loadLists();
    QCoro::Task<> _exportSelectedReports();
    QString _defaultSaveDirectory() const;

    QStringList batchList() const { return _batchList; }
    QStringList planList() const { return _planList; }
    bool isBusy() const { return _busy; }
    bool isDone() const { return _done; }
    // The file the last export wrote ("" before one succeeded).
    QString lastFile() const { return _lastFile; }

private:
    void _build();
    void _syncFilterBlocks();
    void _setButton();

    AppStore &_store;
    QString _folder;
    QStringList _batchList;
    QStringList _planList;
    bool _busy = false;
    bool _done = false;
    QString _lastFile;

    pageparts::ScrollPage *m_page = nullptr;
    ui::ChipGroup *m_reports = nullptr;
    ui::ChipGroup *m_memberFilter = nullptr;
    ui::ChipGroup *m_collectionFilter = nullptr;
    ui::DropDown *m_batch = nullptr;
    ui::DropDown *m_plan = nullptr;
    QWidget *m_memberBlock = nullptr;
    QWidget *m_collectionBlock = nullptr;
    ui::PrimaryButton *m_button = nullptr;
};
