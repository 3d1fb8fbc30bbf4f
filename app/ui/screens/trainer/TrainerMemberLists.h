#pragma once

#include "data/store.h"
#include "json/Row.h"
#include "ui/screens/trainer/TileColumn.h"
#include "ui/screens/trainer/TrainerRules.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <memory>

class QLabel;
class QScrollBar;
class QVBoxLayout;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class ChipGroup;
class DropDown;
class LoadFailure;
class TextField;
} // namespace ui

// The frame the trainer's member lists share: an app bar over a scrolling column with the
// list's own header, the tiles of the matching rows and a hint under them. Rows come from
// the store; a store notification keeps the tile of every row that did not change and
// shows the same besides its row (dues, rights: _tileState), and builds only the others.
// Tiles are built as the view reaches them, a few at a time, so a long list never builds
// hundreds of cards in one go.
class TrainerMemberList : public QWidget
{
    Q_OBJECT
public:
    // The rows that get tiles, in order; the first tileCount() of them have theirs now, the
    // others get theirs as the list is scrolled toward them.
    const RowList &shownRows() const { return _shown; }
    int tileCount() const { return int(m_tiles->built()); }
    // Every row that passes the filters (before the visible count).
    int matchingCount() const { return _matching; }
    QScrollBar *scrollBar() const;

protected:
    TrainerMemberList(const QString &objectName, const QString &title, bool centredTitle, QWidget *parent);

    // The rows that pass the list's filters, in order.
    virtual RowList _rows() const = 0;
    // Whether _rows() can answer now; when not, the list asked for what it lacks (read off
    // the UI thread) and is made again once that came. The tiles shown stay until then.
    virtual bool _rowsReady() { return true; }
    virtual QWidget *_tile(const Row &row) = 0;
    // What a row's tile shows besides the row itself (its due, the rights, the day): a tile
    // is built again when this changed.
    virtual QString _tileState(const Row &row) const = 0;
    // How many tiles at most; -1: every matching row.
    virtual int _limit() const { return -1; }
    // The view wants more rows: near its end, or too short to scroll.
    virtual void _nearEnd() = 0;
    virtual int _nearEndMargin() const = 0;
    // More server pages may still bring matching rows: the view asks for them while it
    // cannot be scrolled, and shows "nothing found" only once none is left.
    virtual bool _pagesPending() const { return false; }
    // Whether a page is being read now, and how many rows the store's pages hold (-1: the
    // list reads no pages).
    virtual bool _pageLoading() const { return false; }
    virtual int _pageRows() const { return -1; }
    virtual QWidget *_emptyView() const = 0;
    // "Scroll to load more" while the visible count hides matching rows.
    QString _hint() const;
    virtual void _afterRebuild() { }
    // The pull-down of a list that has no load of its own (its rows follow the store): the
    // indicator shows for 800 ms and nothing is read.
    static QCoro::Task<> _refresh();

    void _rebuild();
    // A rebuild once the event in hand is over, however many changes come before it.
    void _rebuildSoon();
    QVBoxLayout *header() const { return m_header; }
    // The parent of the tiles: a tile made with it is styled once, when first shown.
    QWidget *listHost() const { return m_listHost; }
    pageparts::ScrollPage *page() const { return m_page; }

    // A member's due as the store's ledger gives it (kept there while his invoices stay).
    qint64 _due(const QString &memberId) const { return _store.memberDue(memberId); }

    AppStore &_store;
    // The standings of the rows the list is made from, shared by the lists: a list opened
    // again reads what the last one read while the rows stay the same.
    trainer_rules::StandingMemo &_standings = trainer_rules::StandingMemo::shared();

private:
    // Tiles built at first, at most built anew in one rebuild, and added at a time as the
    // view nears the last built one. A view holds three to six tiles: the turn that opens a
    // list or changes its filter builds about a view's worth, and the tiles below come in
    // the turns after it (each tile built, styled and laid out costs about a millisecond).
    static constexpr qsizetype kFirstTiles = 6;
    static constexpr qsizetype kMostNewTiles = 8;
    static constexpr qsizetype kMoreTiles = 8;

    void _fillView();
    int _lookAhead() const;
    // Builds the tiles of the next rows that have none yet.
    void _grow();
    // Whether the end of the built tiles is within `margin` px below the view.
    bool _nearBuiltEnd(int margin) const;
    void _showPlaceholder(bool pending);
    // Why the store's member pages could not be read: none while a page is read, or for a
    // list that reads no pages.
    QString _pageError() const;

    RowList _shown;
    TileColumn::State _stateOf() const;
    TileColumn::Make _maker();

    // The tiles of the first rows of _shown.
    std::unique_ptr<TileColumn> m_tiles;
    bool _rebuildPosted = false;
    // Until the list was looked at once with its first tiles laid out.
    bool _firstLook = true;
    // The spinner or the empty view standing in for tiles while _shown is empty.
    QWidget *m_placeholder = nullptr;
    bool _placeholderPending = false;
    int _matching = 0;
    // The page rows held when the view last asked by itself: it asks again only once a page
    // brought rows, so a failing read is not asked for in a loop.
    int _askedAt = -2;
    pageparts::ScrollPage *m_page = nullptr;
    QVBoxLayout *m_header = nullptr;
    QWidget *m_listHost = nullptr;
    QVBoxLayout *m_list = nullptr;
    ui::LoadFailure *m_failed = nullptr;
    QLabel *m_hint = nullptr;
};

// "All Members": every cached member of the gym, filtered and sorted on the client, ten
// more tiles each time the list is scrolled near its end.
class TrainerMembersScreen : public TrainerMemberList
{
    Q_OBJECT
public:
    explicit TrainerMembersScreen(QWidget *parent = nullptr);

    struct Filters
    {
        QString search;
        QString gender = QStringLiteral("All");
        QString batch = QStringLiteral("All");
        QString plan = QStringLiteral("All");
        QString status = QStringLiteral("all");
        AppStore::MemberSort sort = AppStore::MemberSort::az;
    };
    static RowList filterMembers(const RowList &members, const Filters &filters, const QDateTime &now,
        trainer_rules::StandingMemo *memo = nullptr);
    int visibleCount() const { return _visibleCount; }
    void _loadMore();
    QCoro::Task<> _confirmWhatsApp(Row member);
    void _call(const Row &member);

protected:
    RowList _rows() const override;
    bool _rowsReady() override;
    QWidget *_tile(const Row &row) override;
    QString _tileState(const Row &row) const override;
    int _limit() const override { return _visibleCount; }
    void _nearEnd() override { _loadMore(); }
    int _nearEndMargin() const override { return 120; }
    QWidget *_emptyView() const override;

private:
    void _setFilter(const std::function<void()> &change);
    void _updateCounts();
    void _updateChoices();

    Filters _filters;
    // Up to this many members are sorted by name at once on the UI thread.
    static constexpr qsizetype kOrderInPlaceLimit = 2000;
    // The gym's members whose order of names is being read off the UI thread.
    RowList _ordering;
    int _visibleCount = 10;
    QLabel *m_activeBadge = nullptr;
    ui::TextField *m_search = nullptr;
    ui::DropDown *m_batch = nullptr;
    ui::DropDown *m_plan = nullptr;
    ui::ChipGroup *m_status = nullptr;
};

// "Active Members": the active members among the store's member pages; the next page is
// asked for near the end of the list.
class TrainerActiveMemberScreen : public TrainerMemberList
{
    Q_OBJECT
public:
    explicit TrainerActiveMemberScreen(QWidget *parent = nullptr);

    static RowList activeMembers(const RowList &paged, const QString &search, const QString &gender,
        AppStore::MemberSort sort, const QDateTime &now, trainer_rules::StandingMemo *memo = nullptr);
    int visibleCount() const { return _visibleCount; }

protected:
    RowList _rows() const override;
    QWidget *_tile(const Row &row) override;
    QString _tileState(const Row &row) const override;
    int _limit() const override { return _visibleCount; }
    void _nearEnd() override;
    int _nearEndMargin() const override { return 120; }
    bool _pagesPending() const override;
    bool _pageLoading() const override { return _store.membersLoading; }
    int _pageRows() const override { return int(_store.pagedMembers.size()); }
    QWidget *_emptyView() const override;

private:
    QString _search;
    QString _gender = QStringLiteral("All");
    AppStore::MemberSort _sort = AppStore::MemberSort::az;
    int _visibleCount = 10;
};

// "Members Status": members whose plan has ended or ends within 7, 10, 15 or 30 days, from
// the store's member pages, with the call and WhatsApp reminder actions.
class TrainerExpiredMembersScreen : public TrainerMemberList
{
    Q_OBJECT
public:
    enum class ExpiryWindow { expired, in7, in10, in15, in30 };
    enum class ExpirySort { latest, oldest };
    explicit TrainerExpiredMembersScreen(QWidget *parent = nullptr);

    static RowList windowMembers(const RowList &paged, ExpiryWindow window, ExpirySort sort,
        const QString &search, const QDate &today, trainer_rules::StandingMemo *memo = nullptr);
    void setWindow(ExpiryWindow window);
    QCoro::Task<> _launchWhatsApp(Row member);
    QCoro::Task<> _launchWhatsAppWithMessage(QString phone, QString message);
    void _launchCall(const Row &member);

protected:
    RowList _rows() const override;
    QWidget *_tile(const Row &row) override;
    QString _tileState(const Row &row) const override;
    void _nearEnd() override;
    int _nearEndMargin() const override { return 200; }
    bool _pagesPending() const override;
    bool _pageLoading() const override { return _store.membersLoading; }
    int _pageRows() const override { return int(_store.pagedMembers.size()); }
    QWidget *_emptyView() const override;
    void _afterRebuild() override;

private:
    QString _search;
    ExpiryWindow _window = ExpiryWindow::expired;
    ExpirySort _sort = ExpirySort::latest;
    QLabel *m_results = nullptr;
    ui::ChipGroup *m_windows = nullptr;
    ui::ChipGroup *m_sorts = nullptr;
};
