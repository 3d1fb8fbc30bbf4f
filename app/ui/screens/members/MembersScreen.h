#pragma once

#include "data/store.h"
#include "ui/controls/Icons.h"
#include "ui/widgets/RowPoolView.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;
namespace ui {
class Avatar;
class Card;
class ChipGroup;
class DropDown;
class LoadFailure;
class NearEndWatcher;
class RefreshButton;
class Spinner;
class TextField;
} // namespace ui

// The helpers of the member list that other member screens share.
namespace members_screen {
// The click-to-chat link of an international number's digits, on the configured host.
QUrl whatsAppLink(const QString &digits);
// Opens the dialer with the row's phone (nothing without one), under the member's own
// calling code; tells the operator over `context` when no program here takes call links.
void call(QWidget *context, const QVariantMap &member);
// A flat accent button: the icon and a label of 13 points.
QToolButton *actionButton(const QString &objectName, ui::Icon icon, const QString &label,
    std::function<void()> action, QWidget *parent = nullptr);
} // namespace members_screen

// One member of the list as a tile: photo, name, id, plan and dates, dues and status, and
// the Call, WhatsApp and Renew buttons. The list reuses tiles for the rows in view.
class MemberTile : public QWidget
{
    Q_OBJECT
public:
    explicit MemberTile(QWidget *parent = nullptr);
    void bind(const Row &row, qint64 due, const QString &statusText, const QString &currencyText);
    const Row &row() const { return m_row; }
    QString memberId() const;

Q_SIGNALS:
    void opened(const Row &row);
    void callPressed(const Row &row);
    void whatsAppPressed(const Row &row);
    void renewPressed(const Row &row);

private:
    Row m_row;
    ui::Card *m_card;
    ui::Avatar *m_avatar;
    QLabel *m_name;
    QLabel *m_id;
    QLabel *m_plan;
    QLabel *m_from;
    QLabel *m_to;
    QLabel *m_due;
    QLabel *m_status;
};

// The member tiles of a list: the pooled list (ui/widgets/RowPoolView.h) with a member tile
// per row in view and a spinner below the last row while more pages exist.
class MemberListView : public RowPoolView
{
    Q_OBJECT
public:
    static constexpr int kTileHeight = 150;
    static constexpr int kGap = 4;
    static constexpr int kFooterHeight = 56;

    // describe: the dues, status and money text of a row, asked when a tile is bound.
    struct Look
    {
        qint64 due = 0;
        QString status;
        QString dueText;
    };
    using Describe = std::function<Look(const Row &)>;

    explicit MemberListView(Describe describe, QWidget *parent = nullptr);

    // Binds the tiles showing these members again.
    void refreshMembers(const QSet<QString> &ids) { refreshKeys(ids); }
    void setFooterVisible(bool visible);
    // The tiles in view now (tests and the renderer).
    QList<MemberTile *> visibleTiles() const;

Q_SIGNALS:
    void opened(const Row &row);
    void callPressed(const Row &row);
    void whatsAppPressed(const Row &row);
    void renewPressed(const Row &row);

protected:
    QWidget *createRowWidget() override;
    void bindRowWidget(QWidget *widget, const Row &row) override;
    QString rowKey(const Row &row) const override;
    void placeTrailing(int top) override;

private:
    Describe m_describe;
    ui::Spinner *m_footer;
    bool m_footerVisible = false;
};

// The gym's full member list: server pages of 25, search, gender, batch, plan and status
// filters and sorts; each tile opens the member's profile.
class MembersScreen : public QWidget
{
    Q_OBJECT
public:
    explicit MembersScreen(QWidget *parent = nullptr);
    ~MembersScreen() override;

    // The reload of the chips, selectors, refresh and clear button: a search with the text
    // when there is one, else the first page under the current sort and filters.
    QCoro::Task<> _triggerReload();
    MemberListView *listView() const { return m_list; }
    QString searchText() const { return _searchText; }
    static constexpr int kDebounceMs = 300;

protected:
    void showEvent(QShowEvent *event) override;

private:
    AppStore::MemberFilter _filter() const;
    void _onSearchEdited(const QString &text);
    void _runSearch();
    void _clearSearch();
    void _loadMore();
    // Reads again what failed: the first page when no rows are shown, else the next one.
    void _retry();
    void _onMembersChanged(const RowChanges &changes);
    void _onDuesChanged(const QSet<QString> &members, bool all);
    void _updateCounts();
    void _updateSelectors();
    void _updateListState();
    void _setChoice(QString &field, const QString &value);
    // A reload under changed choices (filter, sort, search): its rows show from the top.
    void _newQuery();
    MemberListView::Look _describe(const Row &row);
    QCoro::Task<> _openProfile(Row row);
    QCoro::Task<> _confirmWhatsApp(Row row);
    QCoro::Task<> _renew(Row row);

    AppStore &_store;
    QString _searchText;
    QString _genderFilter = QStringLiteral("All");
    QString _batchFilter = QStringLiteral("All");
    QString _planFilter = QStringLiteral("All");
    QString _statusFilter = QStringLiteral("all");
    AppStore::MemberSort _sort = AppStore::MemberSort::az;
    QTimer _debounce;
    bool _fromTop = false; // the next rows replace the list from its top

    QLabel *m_badge = nullptr;
    ui::TextField *m_search = nullptr;
    ui::ChipGroup *m_gender = nullptr;
    ui::ChipGroup *m_status = nullptr;
    QHash<QString, QLabel *> m_statusCounts;
    ui::DropDown *m_sortBox = nullptr;
    ui::DropDown *m_batchBox = nullptr;
    ui::DropDown *m_planBox = nullptr;
    ui::RefreshButton *m_refresh = nullptr;
    MemberListView *m_list = nullptr;
    QLabel *m_empty = nullptr;
    ui::LoadFailure *m_failed = nullptr;
    ui::NearEndWatcher *m_watcher = nullptr;
    QToolButton *m_back = nullptr;
};
