#pragma once

#include "data/store.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QVariantMap>
#include <QWidget>

class CardColumn;
class QLabel;
class QVBoxLayout;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class ChipGroup;
class LoadFailure;
class NearEndWatcher;
class TextField;
} // namespace ui

// Members whose membership has ended, or ends within the next 7, 10, 15 or 30 days, page by
// page; a search over all members; per member a call, a WhatsApp reminder and a renewal.
class ExpiryMembersScreen : public QWidget
{
    Q_OBJECT
public:
    // The route's argument may pick the window: "expired", "in7", "in10", "in15", "in30".
    explicit ExpiryMembersScreen(
        AppStore::ExpiryWindow window = AppStore::ExpiryWindow::expired, QWidget *parent = nullptr);
    static AppStore::ExpiryWindow windowFromArgument(const QVariant &argument);

    AppStore::ExpiryWindow window() const { return _window; }
    AppStore::ExpirySort sort() const { return _sort; }
    QList<QVariantMap> shownMembers() const;

    void _selectWindow(AppStore::ExpiryWindow window);
    void _selectSort(AppStore::ExpirySort sort);
    QCoro::Task<> _sendWhatsAppReminder(QVariantMap member);

private:
    bool _isSearching() const { return !_query.isEmpty(); }
    QCoro::Task<> _loadPage(bool reset);
    QCoro::Task<> _onQuery(QString query);
    // The pull-down: the search's first hits again, else the window's first page.
    QCoro::Task<> _onRefresh();
    void _onMembers(const RowChanges &changes);
    void _loadMore();
    void _retry();
    void _rebuild();
    QWidget *_memberCard(const Row &row);

    AppStore &_store;
    AppStore::ExpiryWindow _window;
    AppStore::ExpirySort _sort = AppStore::ExpirySort::earliest;
    QString _query;
    pageparts::ScrollPage *m_page = nullptr;
    ui::TextField *m_search = nullptr;
    QWidget *m_chips = nullptr;
    ui::ChipGroup *m_windowChips = nullptr;
    ui::ChipGroup *m_sortChips = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QWidget *m_empty = nullptr;
    ui::LoadFailure *m_failed = nullptr;
    QWidget *m_more = nullptr;
    ui::NearEndWatcher *m_watcher = nullptr;
    CardColumn *m_cards = nullptr;
    QDate m_cardsDay; // the day the cards' day counts were worked out on
    QStringList m_sourceIds;
};
