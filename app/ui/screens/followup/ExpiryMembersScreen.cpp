/*
 * Lists members by how soon their membership ends, with a choice of window, sort order and search.
 * Two lists in the store feed it: the expiry pages, or the search hits while a query is set. Input
 * changes the query, window or sort and starts a read; _rebuild then filters the current source
 * and hands the rows to the card column. The store's change signals lead to the same rebuild.
 * Reads are coroutines that can outlast the widget, so a QPointer is checked after a wait before
 * the screen is touched again.
 */
#include "ui/screens/followup/ExpiryMembersScreen.h"

#include "data/member_status.h"
#include "system/Clock.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/controls/Lists.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/screens/followup/FollowUpLook.h"
#include "ui/screens/followup/FollowUpRules.h"
#include "ui/screens/members/CardColumn.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "utils/RowValues.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using namespace expiry_members_screen;
using Window = AppStore::ExpiryWindow;
using Sort = AppStore::ExpirySort;

// Route arguments are matched against these keys, the chips take their object names from them, and
// the order here is the order of the chips.
const QList<std::pair<Window, QString>> &windows()
{
    static const QList<std::pair<Window, QString>> all = { { Window::expired, QStringLiteral("expired") },
        { Window::in7, QStringLiteral("in7") }, { Window::in10, QStringLiteral("in10") },
        { Window::in15, QStringLiteral("in15") }, { Window::in30, QStringLiteral("in30") } };
    return all;
}

// Takes nothing but a real boolean true: a missing key, the number 1 or the text "true" gives
// false, and the row stays in the list.
bool flag(const Row &row, const char *key)
{
    const QVariant v = row.value(QLatin1String(key));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// Trimmed before the test, so a phone made of blanks falls through to the mobile; with neither,
// the result is empty.
QString phoneOf(const QVariantMap &row)
{
    const QString phone = Rows::text(row.value(QStringLiteral("phone"))).trimmed();
    return phone.isEmpty() ? Rows::text(row.value(QStringLiteral("mobile"))).trimmed() : phone;
}

// The coloured edge of a card, rounded with the card's left corners. Painted: a style sheet of
// each card's own was parsed and matched again for every card of the list.
class Stripe : public QWidget
{
public:
    Stripe(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color) { setFixedWidth(5); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        constexpr qreal kRadius = 12;
        QPainterPath edge;
        // The shape is 12 px wider than the widget. At a width of 5 it spans 17, so its right
        // corners begin to curve at x = 5, just past the clip, and the stripe keeps a straight
        // right side.
        edge.addRoundedRect(QRectF(0, 0, width() + kRadius, height()), kRadius, kRadius);
        p.setClipRect(rect());
        p.fillPath(edge, m_color);
    }

private:
    QColor m_color;
};

// Day and month carry no leading zero: 5 March 2025 becomes 5/3/2025.
QString slashDate(const QDateTime &date)
{
    const QDate d = date.date();
    return QString::number(d.day()) + QLatin1Char('/') + QString::number(d.month()) + QLatin1Char('/')
        + QString::number(d.year());
}

} // namespace

// Takes the key itself or a map holding it under "window". Case and outer blanks don't matter, so
// " IN7 " gives in7; an empty, missing or unknown key falls back to expired.
AppStore::ExpiryWindow ExpiryMembersScreen::windowFromArgument(const QVariant &argument)
{
    QString name = argument.toString();
    if (argument.typeId() == QMetaType::QVariantMap)
        name = argument.toMap().value(QStringLiteral("window")).toString();
    for (const auto &[window, key] : windows()) {
        if (key.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return window;
    }
    return Window::expired;
}

ExpiryMembersScreen::ExpiryMembersScreen(AppStore::ExpiryWindow window, QWidget *parent)
    : QWidget(parent), _store(AppStore::instance()), _window(window)
{
    setObjectName(QStringLiteral("expiryMembersScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("expiryPage"), QStringLiteral("Member Expiry"), true, this);
    outer->addWidget(m_page);
    QVBoxLayout *column = m_page->column();

    m_search = new ui::TextField(QStringLiteral("expirySearchField"));
    m_search->setHint(QStringLiteral("Search by name, ID, phone, invoice..."));
    m_search->setLeadingIcon(ui::Icon::Search);
    m_search->setTrailing(ui::TextField::Trailing::Clear);
    m_search->setFixedHeight(44);
    column->addWidget(m_search);

    m_chips = new QWidget;
    auto *chipColumn = new QVBoxLayout(m_chips);
    chipColumn->setContentsMargins(0, 0, 0, 0);
    auto *windowRow = new QHBoxLayout;
    m_windowChips = new ui::ChipGroup(ui::ChipGroup::Mode::Single, this);
    for (const auto &[value, key] : windows()) {
        auto *chip = new ui::Chip(QStringLiteral("expiryWindowChip_") + key, windowText(value));
        m_windowChips->addChip(chip, int(value));
        windowRow->addWidget(chip);
    }
    windowRow->addStretch(1);
    chipColumn->addLayout(windowRow);
    auto *sortRow = new QHBoxLayout;
    m_sortChips = new ui::ChipGroup(ui::ChipGroup::Mode::Single, this);
    auto *earliest = new ui::Chip(QStringLiteral("expirySortChip_earliest"), QStringLiteral("Earliest"));
    auto *oldest = new ui::Chip(QStringLiteral("expirySortChip_oldest"), QStringLiteral("Oldest"));
    m_sortChips->addChip(earliest, int(Sort::earliest));
    m_sortChips->addChip(oldest, int(Sort::oldest));
    sortRow->addWidget(earliest);
    sortRow->addWidget(oldest);
    sortRow->addStretch(1);
    chipColumn->addLayout(sortRow);
    column->addWidget(m_chips);
    // The chips get their starting values before the signals are connected, so setting them up
    // starts no read.
    m_windowChips->setValue(int(_window));
    m_sortChips->setValue(int(_sort));
    connect(m_windowChips, &ui::ChipGroup::selectionChanged, this,
        [this] { _selectWindow(Window(m_windowChips->value().toInt())); });
    connect(m_sortChips, &ui::ChipGroup::selectionChanged, this,
        [this] { _selectSort(Sort(m_sortChips->value().toInt())); });

    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, ui::pad::S, 0, 0);
    m_rows->setSpacing(12);
    column->addWidget(rows);
    m_cards = new CardColumn(
        m_rows, [this](const Row &row) { return _memberCard(row); }, this);
    m_cards->watch(m_page->scrollArea());

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("expiryEmptyState"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    auto *icon = new QLabel;
    icon->setPixmap(ui::iconPixmap(ui::Icon::Person, 48, ui::Theme::color(ui::Token::Hint)));
    icon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(icon);
    auto *emptyText
        = followup::line(QStringLiteral("No members found"), 15, ui::Theme::color(ui::Token::Label));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    m_empty->setMinimumHeight(180);
    column->addWidget(m_empty);
    m_failed = failed_read::box(QStringLiteral("expiryLoadFailure"), [this] { _retry(); });
    column->addWidget(m_failed);
    m_more = new ui::Spinner(QStringLiteral("expiryMoreSpinner"));
    column->addWidget(m_more, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Compared after trimming: typing a blank after "ann" leaves the query as it is and starts no
    // new search.
    connect(m_search, &ui::TextField::textChanged, this, [this](const QString &text) {
        const QString query = text.trimmed();
        if (query != _query)
            (void)_onQuery(query);
    });

    m_watcher = new ui::NearEndWatcher(m_page->scrollArea(), 200, this);
    new ui::PullToRefresh(m_page->scrollArea(), [this] { return _onRefresh(); });
    m_watcher->setAskWhenNotFilled(false);
    connect(m_watcher, &ui::NearEndWatcher::loadMore, this, &ExpiryMembersScreen::_loadMore);
    connect(&_store, &AppStore::membersChanged, this, &ExpiryMembersScreen::_onMembers);
    connect(&_store, &AppStore::settingsChanged, this, &ExpiryMembersScreen::_rebuild);

    (void)_loadPage(true);
    // A QCoro task runs at once up to its first wait, so this draws the state the store is in
    // after the read was started; _loadPage rebuilds again when it ends.
    _rebuild();
}

QList<QVariantMap> ExpiryMembersScreen::shownMembers() const
{
    QList<QVariantMap> out;
    for (const Row &row : m_cards->rows())
        out.append(QVariantMap(row));
    return out;
}

// The screen can be closed while the store reads. The task still goes on, and the QPointer, null
// by then, keeps _rebuild from running on a deleted object.
QCoro::Task<> ExpiryMembersScreen::_loadPage(bool reset)
{
    QPointer<ExpiryMembersScreen> self(this);
    const Sort sort = _sort;
    const Window window = _window;
    co_await _store.loadExpiryPage(reset, sort, window);
    if (self)
        _rebuild();
}

// The query is set before the first rebuild, so the source changes and the chips hide or return
// ahead of the read. An emptied query loads the window's first page again.
QCoro::Task<> ExpiryMembersScreen::_onQuery(QString query)
{
    QPointer<ExpiryMembersScreen> self(this);
    _query = query;
    _rebuild();
    if (query.isEmpty())
        co_await _loadPage(true);
    else
        co_await _store.searchMembers(query, true);
    if (self)
        _rebuild();
}

// After _loadPage nothing of the screen is touched, so that branch needs no check of its own; the
// search branch rebuilds here and does need one.
QCoro::Task<> ExpiryMembersScreen::_onRefresh()
{
    if (!_isSearching()) {
        co_await _loadPage(true);
        co_return;
    }
    QPointer<ExpiryMembersScreen> self(this);
    const QString query = _query;
    co_await _store.searchMembers(query, true);
    if (self)
        _rebuild();
}

// Callers other than the chips may use this, so it also brings the chip in line. Should setting
// the chip signal a change, the call comes back with _window already equal and ends at the first
// test.
void ExpiryMembersScreen::_selectWindow(AppStore::ExpiryWindow window)
{
    if (window == _window)
        return;
    _window = window;
    if (m_windowChips->value().toInt() != int(window))
        m_windowChips->setValue(int(window));
    _rebuild();
    (void)_loadPage(true);
}

// Works as _selectWindow does. _rebuild doesn't sort: rows keep the order of the store's list, so
// the new order shows once that list has been read again.
void ExpiryMembersScreen::_selectSort(AppStore::ExpirySort sort)
{
    if (sort == _sort)
        return;
    _sort = sort;
    if (m_sortChips->value().toInt() != int(sort))
        m_sortChips->setValue(int(sort));
    _rebuild();
    (void)_loadPage(true);
}

// Goes on with whichever list is shown. The search is called without the true that _onQuery and
// _onRefresh pass to start over.
void ExpiryMembersScreen::_loadMore()
{
    if (_isSearching()) {
        const QString query = _query;
        (void)_store.searchMembers(query);
    } else {
        (void)_loadPage(false);
    }
}

// With no source rows there is nothing to go on from, so it starts from the top; otherwise it asks
// for the next page.
void ExpiryMembersScreen::_retry()
{
    if (m_sourceIds.isEmpty())
        (void)_onRefresh();
    else
        _loadMore();
    _rebuild(); // the read runs: the failure goes until it ends
}

// m_sourceIds also names the rows _rebuild filtered out, so a member who loses the blocked mark,
// for instance, comes back into view. The size test catches rows that joined or left the source
// without a touched id.
void ExpiryMembersScreen::_onMembers(const RowChanges &changes)
{
    const RowList &source = _isSearching() ? _store.pagedMembers : _store.pagedExpiryMembers;
    if (changes.all || !changes.added.isEmpty() || changes.touches(m_sourceIds)
        || source.size() != m_sourceIds.size())
        _rebuild();
}

void ExpiryMembersScreen::_rebuild()
{
    const bool searching = _isSearching();
    m_chips->setVisible(!searching);
    const RowList &source = searching ? _store.pagedMembers : _store.pagedExpiryMembers;
    const bool loading = searching ? _store.membersLoading : _store.expiryLoading;
    const bool hasMore = searching ? _store.membersHasMore : _store.expiryHasMore;
    const QDate today = Clock::today();

    m_sourceIds.clear();
    RowList shown;
    for (const Row &row : source) {
        m_sourceIds.append(Rows::text(row.value(QStringLiteral("id"))));
        if (flag(row, "markedOut") || flag(row, "vip") || flag(row, "blocked"))
            continue;
        // The windows of every list and count.
        const MemberStatus::Standing standing = MemberStatus::of(row, today);
        // A row without a day count can't be placed in an expiry list. It is dropped from searches
        // too, as are the marks above; the window test below applies outside a search alone.
        if (!standing.daysLeft)
            continue;
        if (!searching && standing.window != _window)
            continue;
        shown.append(row);
    }
    // The cards of members already shown stay, unless their day counts are a day old.
    if (m_cardsDay != today) {
        // Emptying the column makes it build new cards. Otherwise, on a screen left open past
        // midnight, a member who had 3 days left yesterday would keep the badge made for 3 instead
        // of 2.
        m_cards->show({});
        m_cardsDay = today;
    }
    m_cards->show(shown);
    // A failed read is said where the rows would be, never taken for an empty list.
    const QString error = searching ? _store.membersReadError : _store.expiryReadError;
    const bool failed = !loading && !error.isEmpty();
    failed_read::show(m_failed, QStringLiteral("the members"), failed ? error : QString());
    // No rows means "none found" only after a read that ended well, so loading and failure both
    // hide this text.
    m_empty->setVisible(shown.isEmpty() && !loading && !failed);
    m_more->setVisible(hasMore && !shown.isEmpty() && !failed);
    m_watcher->setLoading(loading);
    // After a failure the watcher is told there is no more, so scrolling doesn't repeat the
    // failing read; _retry is the way on.
    m_watcher->setHasMore(hasMore && !failed);
    m_watcher->recheck();
}

QWidget *ExpiryMembersScreen::_memberCard(const Row &row)
{
    const QVariantMap member(row);
    // Dereferenced without a test: a row may come here only with an endDate that safeDate can
    // read.
    const QDateTime end = *AppStore::safeDate(member.value(QStringLiteral("endDate")));
    const int days
        = int(MemberStatus::daysLeft(member.value(QStringLiteral("endDate")), Clock::today()).value_or(0));
    const QColor red = ui::Theme::color(ui::Token::Error);
    const QColor orange = ui::Theme::color(ui::Token::Warning);
    // A plan ending today has expired, as everywhere.
    const QColor accent = days <= 0 ? red : orange;
    const QColor dim = ui::Theme::color(ui::Token::Label);

    auto *card = new ui::Card(QStringLiteral("expiryCard"), m_rows->parentWidget());
    card->setProperty("memberId", Rows::text(member.value(QStringLiteral("id"))));
    auto *outer = new QHBoxLayout(card);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *stripe = new Stripe(accent, card);
    outer->addWidget(stripe);
    auto *v = new QVBoxLayout;
    v->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    v->setSpacing(ui::pad::S);
    outer->addLayout(v, 1);

    auto *h = new QHBoxLayout;
    h->setSpacing(ui::pad::M);
    const QString name = Rows::text(member.value(QStringLiteral("name")));
    h->addWidget(followup::avatar(QStringLiteral("expiryAvatar"),
                     Rows::text(member.value(QStringLiteral("avatarUrl"))),
                     name.isEmpty() ? QStringLiteral("?") : name, 44, QColor(), card),
        0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // A missing or null name becomes "Member". An empty string stays empty here, though the avatar
    // shows "?" for it.
    const QVariant nameValue = member.value(QStringLiteral("name"));
    texts->addWidget(
        followup::dataLine(nameValue.isValid() && !nameValue.isNull() ? name : QStringLiteral("Member"), 15,
            QColor(), true, false, card));
    // The idStr wins over the plain id. A row with id 42 and neither idStr nor plan reads "ID: 42
    // • -".
    QString id = Rows::text(member.value(QStringLiteral("idStr")));
    if (id.isEmpty())
        id = Rows::text(member.value(QStringLiteral("id")));
    QString plan = Rows::text(member.value(QStringLiteral("plan")));
    if (plan.isEmpty())
        plan = QStringLiteral("-");
    texts->addWidget(followup::dataLine(
        QStringLiteral("ID: ") + id + QStringLiteral(" • ") + plan, 13, dim, false, false, card));
    auto *ends = followup::line(QStringLiteral("Ends: ") + fmt(end), 13, dim, false, card);
    ends->setObjectName(QStringLiteral("expiryCardEnds"));
    texts->addWidget(ends);
    h->addLayout(texts, 1);
    auto *badge = followup::line(badgeText(days), 13, accent, true, card);
    badge->setObjectName(QStringLiteral("expiryBadge"));
    h->addWidget(badge, 0, Qt::AlignTop);
    v->addLayout(h);
    v->addWidget(pageparts::divider(card));

    const followup::ActionColours colours { ui::Theme::color(ui::Token::Primary),
        ui::Theme::color(ui::Token::Success), orange };
    // The row is captured by value, so the button sends for the member as the card was built. The
    // card sits inside this screen, so the captured this is there as long as the button is.
    v->addLayout(followup::memberActions(card, QStringLiteral("expiry"), member, phoneOf(member), colours,
        [this, member] { (void)_sendWhatsAppReminder(member); }));
    return card;
}

// Words the expiry text, then leaves asking and sending to followup::sendReminder. An end date
// that can't be read gives "-" as the date.
QCoro::Task<> ExpiryMembersScreen::_sendWhatsAppReminder(QVariantMap member)
{
    const std::optional<QDateTime> end = AppStore::safeDate(member.value(QStringLiteral("endDate")));
    const int days
        = int(MemberStatus::daysLeft(member.value(QStringLiteral("endDate")), Clock::today()).value_or(0));
    const QString dateText = end ? slashDate(*end) : QStringLiteral("-");
    const QString text = phrase(days, dateText);
    // Holds its own copy of the text and takes name and gym later, because sendReminder calls it
    // after waiting for the gym's name.
    const std::function<QString(const QString &, const QString &)> message
        = [text](const QString &name, const QString &gym) { return reminderMessage(name, gym, text); };
    co_await followup::sendReminder(this, member, message);
}
