#pragma once

#include "data/store.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <QWidget>

class CardColumn;
class QLabel;
class QTimer;
class QVBoxLayout;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class ChipGroup;
class DropDown;
class LoadFailure;
class NearEndWatcher;
class TextField;
} // namespace ui

// The active gym's marked-out members, page by page, with a debounced search and filters by
// gender, batch and plan; per member a call, a WhatsApp chat and a renewal.
class InactiveMembersScreen : public QWidget
{
    Q_OBJECT
public:
    // The route's argument may be a map with "gender", "batch" and "plan" to start from.
    explicit InactiveMembersScreen(const QVariant &argument = {}, QWidget *parent = nullptr);

    QString genderFilter() const { return _gender; }
    QString batchFilter() const { return _batch; }
    QString planFilter() const { return _plan; }
    AppStore::MemberSort sort() const { return _sort; }
    QString query() const { return _query; }

    // Empty choices count as "All" (the sort as az); a choice equal to the current one does
    // nothing.
    void _setGender(const QString &gender);
    void _setBatch(const QString &batch);
    void _setPlan(const QString &plan);
    void _setSort(AppStore::MemberSort sort);
    QCoro::Task<> _triggerReload();
    void _confirmWhatsApp(const QVariantMap &member);

private:
    AppStore::MemberFilter _filter() const;
    void _onSearchChanged(const QString &text);
    void _runSearch();
    void _clearSearch();
    void _loadMore();
    void _retry();
    void _fillSelectors();
    void _rebuild();
    void _updateCount();
    QWidget *_memberTile(const Row &row);
    QCoro::Task<> _openWhatsApp(QVariantMap member);

    AppStore &_store;
    QString _query;
    QString _gender = QStringLiteral("All");
    QString _batch = QStringLiteral("All");
    QString _plan = QStringLiteral("All");
    AppStore::MemberSort _sort = AppStore::MemberSort::az;
    pageparts::ScrollPage *m_page = nullptr;
    QLabel *m_count = nullptr;
    ui::TextField *m_search = nullptr;
    QTimer *m_debounce = nullptr;
    ui::ChipGroup *m_genderChips = nullptr;
    ui::DropDown *m_sortBox = nullptr;
    ui::DropDown *m_batchBox = nullptr;
    ui::DropDown *m_planBox = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_empty = nullptr;
    ui::LoadFailure *m_failed = nullptr;
    QWidget *m_more = nullptr;
    ui::NearEndWatcher *m_watcher = nullptr;
    CardColumn *m_tiles = nullptr;
    QStringList m_shownIds;
    bool m_filling = false;
};
