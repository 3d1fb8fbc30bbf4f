#include "ui/screens/trainer/TrainerMemberLists.h"

#include "data/store_admin.h"
#include "system/Clock.h"
#include "system/Workers.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/controls/Lists.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/screens/trainer/TrainerLook.h"
#include "ui/screens/trainer/TrainerRules.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "ui/widgets/PhoneCall.h"
#include "utils/AppSettings.h"
#include "utils/PhoneText.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kPhone = QStringLiteral("phone");
const QString kEndDate = QStringLiteral("endDate");
const QString kStartDate = QStringLiteral("startDate");

// Keys are column names or Row::Column (a column found by its place, for passes over every
// member).
template<class Key> bool isTrue(const Row &row, const Key &key)
{
    const QVariant v = row.value(key);
    return v.typeId() == QMetaType::Bool && v.toBool();
}

template<class Key> QString lowerText(const Row &row, const Key &key)
{
    return Rows::text(row.value(key)).toLower();
}

QString textOr(const Row &row, const QString &key, const QString &fallback)
{
    const QVariant v = row.value(key);
    return v.isValid() && !v.isNull() ? Rows::text(v) : fallback;
}

bool searchHit(const Row &row, const QString &search, bool withPhone)
{
    if (search.isEmpty())
        return true;
    static const Row::Column name(kName), id(kId), phone(kPhone);
    const QString needle = search.toLower();
    return lowerText(row, name).contains(needle) || lowerText(row, id).contains(needle)
        || (withPhone && lowerText(row, phone).contains(needle));
}

bool genderHit(const Row &row, const QString &gender)
{
    static const Row::Column column(QStringLiteral("gender"));
    return gender == QLatin1String("All") || lowerText(row, column) == gender.toLower();
}

// A stable sort on a key read once per row, not once per comparison.
template<class KeyOf, class Less> void sortByKey(RowList &rows, KeyOf keyOf, Less less)
{
    using Key = decltype(keyOf(rows.first()));
    QList<std::pair<Key, Row>> keyed;
    keyed.reserve(rows.size());
    for (const Row &row : std::as_const(rows))
        keyed.append({ keyOf(row), row });
    std::stable_sort(
        keyed.begin(), keyed.end(), [&less](const std::pair<Key, Row> &a, const std::pair<Key, Row> &b) {
            return less(a.first, b.first);
        });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        rows[i] = keyed.at(i).second;
}

void sortByName(RowList &rows, bool ascending)
{
    sortByKey(
        rows,
        [](const Row &row) {
            static const Row::Column name(kName);
            return lowerText(row, name);
        },
        [ascending](const QString &x, const QString &y) { return ascending ? x < y : y < x; });
}

QString fmt(const QVariant &value)
{
    return members_screen::fmt(AppStore::safeDate(value));
}

// A centred text (and glyph) for a list with nothing to show.
QWidget *emptyView(const QString &objectName, const QString &text, const QString &glyph = {})
{
    auto *box = new QWidget;
    box->setObjectName(objectName);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 64, 0, 0);
    if (!glyph.isEmpty()) {
        auto *icon = trainerlook::text(glyph, 48, false, trainerlook::grey());
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
    }
    // The text may repeat a search typed by the user.
    auto *label = trainerlook::dataText(text, 15, false, trainerlook::grey(), nullptr, true);
    label->setObjectName(objectName + QStringLiteral("Text"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return box;
}

ui::TextField *searchField(const QString &objectName, const QString &hint, bool clearButton)
{
    auto *field = new ui::TextField(objectName, QString());
    field->setHint(hint);
    field->setLeadingIcon(ui::Icon::Search);
    field->setTrailing(clearButton ? ui::TextField::Trailing::Clear : ui::TextField::Trailing::None);
    return field;
}

// Chips "All", "Male", "Female"; `chosen` gets the label tapped.
QHBoxLayout *genderChips(QObject *owner, const std::function<void(const QString &)> &chosen)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(ui::pad::S);
    auto *group = new ui::ChipGroup(ui::ChipGroup::Mode::Single, owner);
    for (const QString &label : { QStringLiteral("All"), QStringLiteral("Male"), QStringLiteral("Female") }) {
        auto *chip = new ui::Chip(QStringLiteral("genderChip") + label, label);
        group->addChip(chip, label);
        row->addWidget(chip);
    }
    group->setValue(QStringLiteral("All"));
    QObject::connect(group, &ui::ChipGroup::selectionChanged, owner,
        [group, chosen] { chosen(group->value().toString()); });
    return row;
}

ui::DropDown *sortDropDown(const QStringList &labels)
{
    auto *drop = new ui::DropDown(QStringLiteral("sortDropDown"));
    QList<ui::DropDownEntry> entries;
    const QList<AppStore::MemberSort> values = { AppStore::MemberSort::az, AppStore::MemberSort::za,
        AppStore::MemberSort::newest, AppStore::MemberSort::oldest };
    for (int i = 0; i < values.size(); ++i)
        entries.append({ labels.at(i), int(values.at(i)) });
    drop->setEntries(entries);
    drop->setValue(int(AppStore::MemberSort::az));
    drop->setMinimumWidth(130);
    return drop;
}

QWidget *dateLines(const Row &row, bool vipEnd, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(trainerlook::dataText(
        QStringLiteral("Plan: ") + textOr(row, QStringLiteral("plan"), QStringLiteral("N/A")), 12, false,
        trainerlook::grey(), box));
    column->addWidget(trainerlook::text(
        QStringLiteral("From: ") + fmt(row.value(kStartDate)), 12, false, trainerlook::grey(), box));
    const QString to
        = vipEnd && isTrue(row, QStringLiteral("vip")) ? QStringLiteral("VIP") : fmt(row.value(kEndDate));
    column->addWidget(trainerlook::text(QStringLiteral("To: ") + to, 12, false, trainerlook::grey(), box));
    return box;
}

// What every tile shows besides its row: the day its standing is read on and the gym's
// rights; with a due, the due as shown.
QString tileState(const AppStore &store, std::optional<qint64> due = std::nullopt)
{
    QString state = Clock::today().toString(Qt::ISODate)
        + (store.trainerCanCallMembers ? QStringLiteral("|call|") : QStringLiteral("|-|"));
    if (due)
        state += store.formatCurrency(double(*due));
    return state;
}

// The accent strip at a status card's edge, painted: a style sheet of its own on every card
// gave each card of a long list a style of its own to make.
class AccentStrip : public QWidget
{
public:
    AccentStrip(const QColor &colour, QWidget *parent) : QWidget(parent), m_colour(colour)
    {
        setFixedWidth(4);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

QLabel *elidedName(const QString &name, QWidget *parent, int size = 15)
{
    // Cut with "…" where the tile is narrow; the whole name shows where the pointer rests.
    auto *label = trainerlook::dataText(name, size, true, {}, parent);
    label->setObjectName(QStringLiteral("memberName"));
    return label;
}

} // namespace

// --- The shared frame ---------------------------------------------------------------------

TrainerMemberList::TrainerMemberList(
    const QString &objectName, const QString &title, bool centredTitle, QWidget *parent)
    : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(objectName);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(objectName + QStringLiteral("Page"), title, centredTitle, this);
    outer->addWidget(m_page);
    QVBoxLayout *column = m_page->column();
    m_header = new QVBoxLayout;
    m_header->setSpacing(ui::pad::S);
    column->addLayout(m_header);
    auto *listHost = new QWidget;
    listHost->setObjectName(QStringLiteral("trainerMemberList"));
    m_listHost = listHost;
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(ui::pad::S);
    m_tiles = std::make_unique<TileColumn>(m_list);
    column->addWidget(listHost);
    m_failed = failed_read::box(QStringLiteral("trainerListLoadFailure"), [this] {
        _nearEnd(); // the next page, or the first one of an empty list
        _rebuild(); // the read runs: the failure goes until it ends
    });
    column->addWidget(m_failed);
    m_hint = trainerlook::text(QString(), 12, false, trainerlook::grey());
    m_hint->setObjectName(QStringLiteral("scrollHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    column->addWidget(m_hint);
    column->addStretch(1);

    QScrollBar *bar = scrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this](int) {
        if (m_tiles->built() < _shown.size()) {
            if (_nearBuiltEnd(_lookAhead()))
                _grow();
        } else if (scrollBar()->maximum() > 0 && _nearBuiltEnd(_nearEndMargin()) && _pageError().isEmpty()) {
            _nearEnd();
        }
    });
    // The store tells of a change once per area (a page of members brings all of them): the
    // list is made again once, after the last.
    for (auto changed : { &AppStore::membersChanged, &AppStore::paymentsChanged })
        connect(&_store, changed, this, [this] { _rebuildSoon(); });
    connect(&_store, &AppStore::settingsChanged, this, [this] { _rebuildSoon(); });
    // Each new height of the list is looked at once the layout settled: tiles still wanted
    // just below the view are built then, a few each turn.
    connect(bar, &QScrollBar::rangeChanged, this,
        [this] { QTimer::singleShot(0, this, [this] { _fillView(); }); });
}

QCoro::Task<> TrainerMemberList::_refresh()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(800));
}

QString TrainerMemberList::_hint() const
{
    return _limit() >= 0 && _limit() < _matching ? QStringLiteral("Scroll to load more") : QString();
}

QScrollBar *TrainerMemberList::scrollBar() const
{
    return m_page->scrollArea()->verticalScrollBar();
}

int TrainerMemberList::_lookAhead() const
{
    // The tiles of one more view's height below the view are ready before they are reached.
    return std::max(_nearEndMargin(), m_page->scrollArea()->viewport()->height());
}

bool TrainerMemberList::_nearBuiltEnd(int margin) const
{
    const QScrollBar *bar = scrollBar();
    return bar->maximum() <= 0 || bar->value() >= bar->maximum() - margin;
}

void TrainerMemberList::_rebuildSoon()
{
    trainerlook::once(this, _rebuildPosted, [this] { _rebuild(); });
}

void TrainerMemberList::_rebuild()
{
    if (!_rowsReady())
        return;
    const RowList rows = _rows();
    _matching = int(rows.size());
    const int limit = _limit();
    const RowList shown = limit < 0 ? rows : rows.mid(0, limit);
    // A page that could not be read is said below the rows (in their place when there are
    // none); it is no reason to spin, nor to claim that nothing was found.
    const QString failure = _pageError();
    failed_read::show(m_failed, QStringLiteral("the members"), failure);
    // "Nothing found" only once no page can bring more rows.
    const bool pending = failure.isEmpty() && _pagesPending() && (_pageLoading() || _pageRows() != _askedAt);
    const QString hint = _hint();
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());
    _afterRebuild();

    const bool placeholderStays = shown.isEmpty() && m_placeholder && pending && _placeholderPending;
    if (m_placeholder && !placeholderStays) {
        delete m_list->takeAt(m_list->indexOf(m_placeholder));
        m_placeholder->hide();
        m_placeholder->deleteLater();
        m_placeholder = nullptr;
    }
    // The tiles of unchanged members are kept; as many as before (at least a first view's
    // worth), and never more new ones in one turn than a few views' worth: the rest come as
    // the list is scrolled.
    QList<TileColumn::Entry> entries;
    entries.reserve(shown.size());
    for (const Row &row : shown)
        entries.append({ Rows::text(row.value(kId)), row });
    _shown = shown;
    m_tiles->show(entries, std::max(kFirstTiles, m_tiles->built()), kMostNewTiles, _stateOf(), _maker());

    if (shown.isEmpty() && !placeholderStays && failure.isEmpty())
        _showPlaceholder(pending);
    QTimer::singleShot(0, this, [this] { _fillView(); });
}

QString TrainerMemberList::_pageError() const
{
    return _pageRows() < 0 || _pageLoading() ? QString() : _store.membersReadError;
}

void TrainerMemberList::_showPlaceholder(bool pending)
{
    m_placeholder = pending ? new ui::Spinner(QStringLiteral("trainerListSpinner")) : _emptyView();
    _placeholderPending = pending;
    if (pending)
        m_list->addWidget(m_placeholder, 0, Qt::AlignHCenter);
    else
        m_list->addWidget(m_placeholder);
}

void TrainerMemberList::_grow()
{
    m_tiles->grow(kMoreTiles, _stateOf(), _maker());
}

TileColumn::State TrainerMemberList::_stateOf() const
{
    return [this](const Row &row) { return _tileState(row); };
}

TileColumn::Make TrainerMemberList::_maker()
{
    return [this](const Row &row) { return _tile(row); };
}

void TrainerMemberList::_fillView()
{
    if (!isVisible())
        return;
    // Tiles just below the view are built ahead of the scrolling, a few each turn (the next
    // look comes with the list's new height).
    // The first tiles are made once the list is shown: they show with the events that follow
    // and are laid out level by level after that. The list is first looked at once they stand
    // laid out, as when they were made before the list was shown (else it would seem too
    // short to scroll and ask for more).
    if (_firstLook) {
        if (m_tiles->built() > 0 && !m_tiles->last()->isVisible()) {
            QTimer::singleShot(0, this, [this] { _fillView(); });
            return;
        }
        _firstLook = false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    if (m_tiles->built() < _shown.size()) {
        if (_nearBuiltEnd(_lookAhead()))
            _grow();
        return;
    }
    // Rows that cannot fill the view can never be scrolled to their end; ask on their behalf
    // while more may come.
    if (scrollBar()->maximum() > 0)
        return;
    if (_pagesPending() && !_pageLoading() && _pageRows() != _askedAt) {
        _askedAt = _pageRows();
        _nearEnd();
    } else if (_limit() >= 0 && _matching > _limit()) {
        _nearEnd();
    }
}

// --- All members --------------------------------------------------------------------------

TrainerMembersScreen::TrainerMembersScreen(QWidget *parent)
    : TrainerMemberList(QStringLiteral("trainerMembersScreen"), QStringLiteral("All Members"), false, parent)
{
    m_activeBadge = trainerlook::badge(QStringLiteral("activeCountBadge"), QString(), trainerlook::blue());
    page()->addBarWidget(m_activeBadge);
    new ui::PullToRefresh(page()->scrollArea(), &TrainerMemberList::_refresh);

    m_search = searchField(QStringLiteral("memberSearchField"), QStringLiteral("Search members"), true);
    header()->addWidget(m_search);
    connect(m_search, &ui::TextField::textChanged, this, [this](const QString &text) {
        const QString trimmed = text.trimmed();
        if (trimmed == _filters.search)
            return;
        // Keys typed before the list is made again are looked for together.
        _filters.search = trimmed;
        _visibleCount = 10;
        _rebuildSoon();
    });

    auto *chips = genderChips(
        this, [this](const QString &gender) { _setFilter([this, gender] { _filters.gender = gender; }); });
    chips->addStretch(1);
    ui::DropDown *sort = sortDropDown(
        { QStringLiteral("A→Z"), QStringLiteral("Z→A"), QStringLiteral("Newest"), QStringLiteral("Oldest") });
    connect(sort, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        const auto chosen = value.isValid() ? AppStore::MemberSort(value.toInt()) : AppStore::MemberSort::az;
        _setFilter([this, chosen] { _filters.sort = chosen; });
    });
    chips->addWidget(sort);
    header()->addLayout(chips);

    auto *drops = new QHBoxLayout;
    m_batch = new ui::DropDown(QStringLiteral("batchDropDown"));
    m_plan = new ui::DropDown(QStringLiteral("planDropDown"));
    drops->addWidget(m_batch, 1);
    drops->addWidget(m_plan, 1);
    header()->addLayout(drops);
    connect(m_batch, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        const QString batch = value.isValid() ? value.toString() : QStringLiteral("All");
        _setFilter([this, batch] { _filters.batch = batch; });
    });
    connect(m_plan, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        const QString plan = value.isValid() ? value.toString() : QStringLiteral("All");
        _setFilter([this, plan] { _filters.plan = plan; });
    });

    auto *statusBar = new QHBoxLayout;
    m_status = new ui::ChipGroup(ui::ChipGroup::Mode::Single, this);
    for (const auto &[label, key] : { std::pair { QStringLiteral("All"), QStringLiteral("all") },
             std::pair { QStringLiteral("Active"), QStringLiteral("active") },
             std::pair { QStringLiteral("Expired"), QStringLiteral("expired") },
             std::pair { QStringLiteral("Blocked"), QStringLiteral("blocked") } }) {
        auto *chip = new ui::Chip(QStringLiteral("statusChip") + label, label);
        m_status->addChip(chip, key);
        statusBar->addWidget(chip, 1);
    }
    m_status->setValue(QStringLiteral("all"));
    connect(m_status, &ui::ChipGroup::selectionChanged, this, [this] {
        const QString key = m_status->value().toString();
        _setFilter([this, key] { _filters.status = key; });
    });
    header()->addLayout(statusBar);
    header()->addWidget(pageparts::divider());

    connect(&_store, &AppStore::statisticsChanged, this, [this] { _updateCounts(); });
    connect(&_store, &AppStore::catalogueChanged, this, [this] { _updateChoices(); });
    _updateChoices();
    _updateCounts();
    // The tiles are made once the page stands in its window (the turn after it was put
    // there): made now, they would be styled again as the page is moved into the window.
    _rebuildSoon();
}

void TrainerMembersScreen::_setFilter(const std::function<void()> &change)
{
    change();
    _visibleCount = 10;
    _rebuild();
}

void TrainerMembersScreen::_loadMore()
{
    _visibleCount += 10;
    _rebuild();
}

void TrainerMembersScreen::_updateCounts()
{
    m_activeBadge->setText(QStringLiteral("Active ") + QString::number(_store.activeMembersCount())
        + QStringLiteral(" / ") + QString::number(_store.totalMembersCount()));
    const QList<qint64> counts = { _store.totalMembersCount(), _store.activeMembersCount(),
        _store.expiredMembersCount(), _store.blockedMembersCount() };
    const QList<ui::Chip *> chips = m_status->chips();
    for (int i = 0; i < chips.size() && i < counts.size(); ++i)
        chips.at(i)->setCount(int(counts.at(i)));
}

void TrainerMembersScreen::_updateChoices()
{
    const QSignalBlocker batchBlock(m_batch);
    const QSignalBlocker planBlock(m_plan);
    QList<ui::DropDownEntry> batches { { QStringLiteral("All Batches"), QStringLiteral("All") } };
    for (const QString &name : _store.batchNames())
        batches.append({ name, name });
    m_batch->setEntries(batches);
    // A batch that left the list still filters until another choice is made; the drop-down
    // then shows "All Batches".
    m_batch->setValue(_store.batchNames().contains(_filters.batch) ? _filters.batch : QStringLiteral("All"));
    QList<ui::DropDownEntry> plans { { QStringLiteral("All Plans"), QStringLiteral("All") } };
    for (const QString &name : _store.planNames())
        plans.append({ name, name });
    m_plan->setEntries(plans);
    m_plan->setValue(_filters.plan);
}

RowList TrainerMembersScreen::filterMembers(
    const RowList &members, const Filters &filters, const QDateTime &now, trainer_rules::StandingMemo *memo)
{
    static const Row::Column markedOut(QStringLiteral("markedOut")), plan(QStringLiteral("plan")),
        batch(QStringLiteral("batch"));
    const QString planWanted = filters.plan.toLower();
    const bool byStatus = filters.status != QLatin1String("all");
    const bool byName = filters.sort == AppStore::MemberSort::az || filters.sort == AppStore::MemberSort::za;
    const QDate today = now.date();
    // With a memo, the standings and the order of names are the list's kept ones: the rows
    // are read in name order and the matching ones come out sorted.
    const QList<MemberStatus::Standing> *standings
        = memo && byStatus ? &memo->ofList(members, today) : nullptr;
    const QList<qsizetype> *order
        = memo && byName ? &memo->byName(members, filters.sort == AppStore::MemberSort::az) : nullptr;
    RowList rows;
    for (qsizetype i = 0; i < members.size(); ++i) {
        const qsizetype at = order ? order->at(i) : i;
        const Row &row = members.at(at);
        if (isTrue(row, markedOut))
            continue;
        if (!searchHit(row, filters.search, true) || !genderHit(row, filters.gender))
            continue;
        if (filters.plan != QLatin1String("All") && lowerText(row, plan) != planWanted)
            continue;
        if (filters.batch != QLatin1String("All") && Rows::text(row.value(batch)) != filters.batch)
            continue;
        if (byStatus) {
            // The chips filter by the status every screen shows (a blocked VIP is blocked).
            const trainer_rules::Status status
                = standings ? standings->at(at).status : MemberStatus::of(row, today).status;
            if (filters.status == QLatin1String("active") && status != trainer_rules::Status::Active
                && status != trainer_rules::Status::Vip)
                continue;
            if (filters.status == QLatin1String("expired") && status != trainer_rules::Status::Expired)
                continue;
            if (filters.status == QLatin1String("blocked") && status != trainer_rules::Status::Blocked)
                continue;
        }
        rows.append(row);
    }
    switch (filters.sort) {
    case AppStore::MemberSort::az:
    case AppStore::MemberSort::za:
        if (!order)
            sortByName(rows, filters.sort == AppStore::MemberSort::az);
        break;
    case AppStore::MemberSort::newest:
    case AppStore::MemberSort::oldest: {
        const bool newest = filters.sort == AppStore::MemberSort::newest;
        // Members without a start date compare equal to every other member.
        sortByKey(
            rows, [](const Row &row) { return AppStore::safeDate(row.value(kStartDate)); },
            [newest](const std::optional<QDateTime> &x, const std::optional<QDateTime> &y) {
                if (!x || !y)
                    return false;
                return newest ? *x > *y : *x < *y;
            });
        break;
    }
    }
    return rows;
}

RowList TrainerMembersScreen::_rows() const
{
    return filterMembers(_store.members, _filters, Clock::now(), &_standings);
}

bool TrainerMembersScreen::_rowsReady()
{
    // Sorting thousands of names took the better part of a turn: a list of members not sorted
    // yet is sorted by a worker, on a copy of the list, and kept for every list after.
    const bool byName
        = _filters.sort == AppStore::MemberSort::az || _filters.sort == AppStore::MemberSort::za;
    const bool ascending = _filters.sort == AppStore::MemberSort::az;
    const RowList &members = _store.members;
    if (!byName || members.size() < kOrderInPlaceLimit || _standings.hasByName(members, ascending))
        return true;
    if (_ordering.constData() == members.constData() && _ordering.size() == members.size())
        return false; // asked already
    _ordering = members;
    (void)[](QPointer<TrainerMembersScreen> self, RowList rows, bool ascending)->QCoro::Task<>
    {
        // Made apart from the co_await: a lambda holding rows as a temporary of the awaited
        // expression is destroyed twice by this compiler.
        QFuture<QList<qsizetype>> work = QtConcurrent::run(Workers::pool(),
            [rows, ascending] { return trainer_rules::StandingMemo::readByName(rows, ascending); });
        QList<qsizetype> order = co_await work;
        if (!self)
            co_return;
        self->_standings.keepByName(rows, ascending, std::move(order));
        if (self->_ordering.constData() == rows.constData())
            self->_ordering = {};
        self->_rebuildSoon();
    }
    (this, members, ascending);
    return false;
}

QWidget *TrainerMembersScreen::_emptyView() const
{
    return emptyView(QStringLiteral("noMembersFound"), QStringLiteral("No members found"));
}

QString TrainerMembersScreen::_tileState(const Row &row) const
{
    return tileState(_store, _due(Rows::text(row.value(kId))));
}

QWidget *TrainerMembersScreen::_tile(const Row &row)
{
    const QString id = Rows::text(row.value(kId));
    const QString name = textOr(row, kName, QStringLiteral("Unknown"));
    const trainer_rules::Status status = trainer_rules::memberStatus(row, Clock::today());
    const qint64 due = _due(id);

    auto *card = trainerlook::memberCard(QStringLiteral("trainerMemberTile"), id, listHost());
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    auto *top = new QHBoxLayout;
    top->setSpacing(ui::pad::M);
    top->addWidget(trainerlook::avatar(QStringLiteral("memberAvatar"),
        Rows::text(row.value(QStringLiteral("avatarUrl"))), trainerlook::initial(name), 34, {}, card));
    auto *middle = new QVBoxLayout;
    middle->setSpacing(2);
    middle->addWidget(elidedName(name, card));
    middle->addWidget(
        trainerlook::dataText(QStringLiteral("ID: ") + (row.contains(kId) ? id : QStringLiteral("-")), 12,
            false, trainerlook::grey(), card));
    middle->addWidget(dateLines(row, true, card));
    top->addLayout(middle, 1);
    auto *right = new QVBoxLayout;
    auto *dueLabel = trainerlook::text(_store.formatCurrency(double(due)), 14, true,
        due < 1 ? trainerlook::green() : trainerlook::red(), card);
    dueLabel->setObjectName(QStringLiteral("memberDue"));
    dueLabel->setAlignment(Qt::AlignRight);
    right->addWidget(dueLabel);
    const QColor colour = status == trainer_rules::Status::Blocked ? trainerlook::red()
        : status == trainer_rules::Status::Active                  ? trainerlook::green()
        : status == trainer_rules::Status::NoEnd                   ? trainerlook::grey()
                                                                   : trainerlook::orange();
    right->addWidget(trainerlook::badge(QStringLiteral("memberStatusBadge"),
                         trainer_rules::statusLabel(status), colour, card),
        0, Qt::AlignRight);
    right->addStretch(1);
    top->addLayout(right);
    column->addLayout(top);
    if (_store.trainerCanCallMembers) {
        auto *buttons = new QHBoxLayout;
        auto *call = trainerlook::callButton(QStringLiteral("memberCallButton"), card);
        auto *chat = trainerlook::whatsAppButton(
            QStringLiteral("memberWhatsAppButton"), QStringLiteral("WhatsApp"), card);
        connect(call, &QPushButton::clicked, this, [this, row] { _call(row); });
        connect(chat, &QPushButton::clicked, this, [this, row] { (void)_confirmWhatsApp(row); });
        buttons->addWidget(call);
        buttons->addStretch(1);
        buttons->addWidget(chat);
        column->addLayout(buttons);
    }
    connect(card, &ui::Card::clicked, this, [this, row] { trainerlook::openMember(this, row); });
    return card;
}

void TrainerMembersScreen::_call(const Row &member)
{
    phone_call::call(this, Rows::text(member.value(kPhone)),
        phone_text::callingCodeOf(QVariantMap(member), _store.countryDialCode),
        _store.trainerCanSeePersonalInfo);
}

QCoro::Task<> TrainerMembersScreen::_confirmWhatsApp(Row member)
{
    QPointer<TrainerMembersScreen> self(this);
    QString phone = Rows::text(member.value(kPhone));
    if (phone.isEmpty())
        phone = Rows::text(member.value(QStringLiteral("mobile")));
    const QString code = phone_text::callingCodeOf(QVariantMap(member), _store.countryDialCode);
    const std::optional<QString> digits = phone_text::chatDigits(phone, code);
    if (!digits) {
        trainerlook::snack(
            this, QStringLiteral("Invalid phone number"), 4000, QStringLiteral("invalidPhoneSnackBar"));
        co_return;
    }
    const QString name = member.contains(kName) && !member.value(kName).isNull()
        ? Rows::text(member.value(kName))
        : QStringLiteral("this member");
    // The number is shown as the personal-details right allows; the full number is opened.
    // Masked, the member's own number reads as in every other list; whole, the number opened.
    const QString shown = phone_text::askedNumber(phone.trimmed(), code, _store.trainerCanSeePersonalInfo);
    const QString text = QStringLiteral("Chat with ") + name + QStringLiteral("?\n\nNumber: ") + shown;
    // The question's texts are built before the wait (not inside the co_await).
    auto question = trainerlook::ask(this, QStringLiteral("Open WhatsApp?"), text, QStringLiteral("Open"),
        QStringLiteral("openWhatsAppDialog"));
    const bool yes = co_await question;
    if (!yes || !self)
        co_return;
    if (!trainerlook::launch(phone_text::chatLink(AppSettings::current().whatsAppChatHost, *digits)))
        trainerlook::snack(
            this, QStringLiteral("Unable to open WhatsApp."), 4000, QStringLiteral("whatsAppFailedSnackBar"));
}

// --- Active members -----------------------------------------------------------------------

TrainerActiveMemberScreen::TrainerActiveMemberScreen(QWidget *parent)
    : TrainerMemberList(
        QStringLiteral("trainerActiveMemberScreen"), QStringLiteral("Active Members"), false, parent)
{
    new ui::PullToRefresh(page()->scrollArea(), &TrainerMemberList::_refresh);
    auto *search
        = searchField(QStringLiteral("activeSearchField"), QStringLiteral("Search active members"), false);
    header()->addWidget(search);
    connect(search, &ui::TextField::textChanged, this, [this](const QString &text) {
        const QString trimmed = text.trimmed();
        if (trimmed == _search)
            return;
        _search = trimmed;
        _visibleCount = 10;
        // Keys typed before the list is made again are looked for together; an empty list
        // names the search it did not find (its view is made anew).
        _rebuildSoon();
    });
    auto *chips = genderChips(this, [this](const QString &gender) {
        _gender = gender;
        _rebuild();
    });
    chips->addStretch(1);
    ui::DropDown *sort = sortDropDown(
        { QStringLiteral("A–Z"), QStringLiteral("Z–A"), QStringLiteral("Newest"), QStringLiteral("Oldest") });
    connect(sort, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        _sort = value.isValid() ? AppStore::MemberSort(value.toInt()) : AppStore::MemberSort::az;
        _rebuild();
    });
    chips->addWidget(sort);
    header()->addLayout(chips);
    header()->addWidget(pageparts::divider());

    (void)_store.loadMemberPage(true);
    // The tiles come the turn after the page was put in its window (see the members list).
    _rebuildSoon();
}

RowList TrainerActiveMemberScreen::activeMembers(const RowList &paged, const QString &search,
    const QString &gender, AppStore::MemberSort sort, const QDateTime &now, trainer_rules::StandingMemo *memo)
{
    static const Row::Column markedOut(QStringLiteral("markedOut"));
    const bool byName = sort == AppStore::MemberSort::az || sort == AppStore::MemberSort::za;
    const QDate today = now.date();
    // With a memo, the rows are read in the kept order of names and come out sorted.
    const QList<MemberStatus::Standing> *standings = memo ? &memo->ofList(paged, today) : nullptr;
    const QList<qsizetype> *order
        = memo && byName ? &memo->byName(paged, sort == AppStore::MemberSort::az) : nullptr;
    RowList rows;
    for (qsizetype i = 0; i < paged.size(); ++i) {
        const qsizetype at = order ? order->at(i) : i;
        const Row &row = paged.at(at);
        if (isTrue(row, markedOut))
            continue;
        const trainer_rules::Status status
            = standings ? standings->at(at).status : MemberStatus::of(row, today).status;
        if (status != trainer_rules::Status::Active && status != trainer_rules::Status::Vip)
            continue;
        if (searchHit(row, search, true) && genderHit(row, gender))
            rows.append(row);
    }
    if (byName) {
        if (!order)
            sortByName(rows, sort == AppStore::MemberSort::az);
    } else {
        const bool newest = sort == AppStore::MemberSort::newest;
        // A missing start date counts as the earliest of all.
        const QDateTime earliest(QDate(0, 1, 1), QTime(0, 0));
        sortByKey(
            rows,
            [&earliest](
                const Row &row) { return AppStore::safeDate(row.value(kStartDate)).value_or(earliest); },
            [newest](const QDateTime &x, const QDateTime &y) { return newest ? x > y : x < y; });
    }
    return rows;
}

RowList TrainerActiveMemberScreen::_rows() const
{
    return activeMembers(_store.pagedMembers, _search, _gender, _sort, Clock::now(), &_standings);
}

void TrainerActiveMemberScreen::_nearEnd()
{
    (void)_store.loadMemberPage();
    _visibleCount += 10;
    _rebuild();
}

bool TrainerActiveMemberScreen::_pagesPending() const
{
    return _store.membersHasMore || _store.membersLoading;
}

QWidget *TrainerActiveMemberScreen::_emptyView() const
{
    // "No active members" would be untrue of a search that found none of them.
    if (!_search.isEmpty())
        return emptyView(QStringLiteral("noActiveMembers"),
            screenhelpers::noMatchText(QStringLiteral("active members"), _search));
    return emptyView(QStringLiteral("noActiveMembers"), QStringLiteral("No active members"));
}

QString TrainerActiveMemberScreen::_tileState(const Row &row) const
{
    return tileState(_store, _due(Rows::text(row.value(kId))));
}

QWidget *TrainerActiveMemberScreen::_tile(const Row &row)
{
    const QString id = Rows::text(row.value(kId));
    const QString name = textOr(row, kName, QStringLiteral("Unknown"));
    const qint64 due = _due(id);
    const std::optional<qint64> left = MemberStatus::of(row, Clock::today()).daysLeft;

    auto *card = trainerlook::memberCard(QStringLiteral("activeMemberTile"), id, listHost());
    auto *top = new QHBoxLayout(card);
    top->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    top->setSpacing(ui::pad::M);
    top->addWidget(trainerlook::avatar(QStringLiteral("memberAvatar"),
        Rows::text(row.value(QStringLiteral("avatarUrl"))), trainerlook::initial(name), 28, {}, card));
    auto *middle = new QVBoxLayout;
    middle->setSpacing(2);
    middle->addWidget(elidedName(name, card));
    middle->addWidget(dateLines(row, false, card));
    top->addLayout(middle, 1);
    auto *right = new QVBoxLayout;
    auto *dueLabel = trainerlook::text(_store.formatCurrency(double(due)), 14, true,
        due < 1 ? trainerlook::green() : trainerlook::red(), card);
    dueLabel->setObjectName(QStringLiteral("memberDue"));
    dueLabel->setAlignment(Qt::AlignRight);
    right->addWidget(dueLabel);
    QLabel *days = nullptr;
    if (!left) {
        days = trainerlook::badge(
            QStringLiteral("daysLeftBadge"), QStringLiteral("-"), trainerlook::grey(), card);
    } else {
        const QColor colour
            = *left <= 3 ? trainerlook::red() : (*left <= 7 ? trainerlook::orange() : trainerlook::green());
        days = trainerlook::badge(QStringLiteral("daysLeftBadge"),
            screenhelpers::dayCount(*left) + QStringLiteral(" left"), colour, card);
    }
    right->addWidget(days, 0, Qt::AlignRight);
    right->addStretch(1);
    top->addLayout(right);
    connect(card, &ui::Card::clicked, this, [this, row] { trainerlook::openMember(this, row); });
    return card;
}

// --- Members status -----------------------------------------------------------------------

TrainerExpiredMembersScreen::TrainerExpiredMembersScreen(QWidget *parent)
    : TrainerMemberList(
        QStringLiteral("trainerExpiredMembersScreen"), QStringLiteral("Members Status"), false, parent)
{
    auto *search
        = searchField(QStringLiteral("statusSearchField"), QStringLiteral("Search by name or ID..."), false);
    header()->addWidget(search);
    connect(search, &ui::TextField::textChanged, this, [this](const QString &text) {
        const QString trimmed = text.trimmed();
        if (trimmed == _search)
            return;
        _search = trimmed;
        // Keys typed before the list is made again are looked for together; an empty list
        // names the search it did not find (its view is made anew).
        _rebuildSoon();
    });
    auto *windows = new QHBoxLayout;
    m_windows = new ui::ChipGroup(ui::ChipGroup::Mode::Single, this);
    const QList<std::pair<QString, ExpiryWindow>> entries
        = { { QStringLiteral("EXPIRED"), ExpiryWindow::expired },
              { QStringLiteral("IN 7 DAYS"), ExpiryWindow::in7 },
              { QStringLiteral("IN 10 DAYS"), ExpiryWindow::in10 },
              { QStringLiteral("IN 15 DAYS"), ExpiryWindow::in15 },
              { QStringLiteral("IN 30 DAYS"), ExpiryWindow::in30 } };
    for (const auto &[label, window] : entries) {
        auto *chip = new ui::Chip(QStringLiteral("windowChip") + QString::number(int(window)), label);
        m_windows->addChip(chip, int(window));
        windows->addWidget(chip);
    }
    windows->addStretch(1);
    m_windows->setValue(int(_window));
    connect(m_windows, &ui::ChipGroup::selectionChanged, this,
        [this] { setWindow(ExpiryWindow(m_windows->value().toInt())); });
    header()->addLayout(windows);

    auto *sortRow = new QHBoxLayout;
    m_sorts = new ui::ChipGroup(ui::ChipGroup::Mode::Single, this);
    for (const auto &[label, sort] : { std::pair { QStringLiteral("LATEST"), ExpirySort::latest },
             std::pair { QStringLiteral("OLDEST"), ExpirySort::oldest } }) {
        auto *chip = new ui::Chip(QStringLiteral("sortToggle") + label, label);
        m_sorts->addChip(chip, int(sort));
        sortRow->addWidget(chip);
    }
    m_sorts->setValue(int(_sort));
    connect(m_sorts, &ui::ChipGroup::selectionChanged, this, [this] {
        _sort = ExpirySort(m_sorts->value().toInt());
        _rebuild();
    });
    sortRow->addStretch(1);
    m_results = trainerlook::text(QString(), 13, true, trainerlook::grey());
    m_results->setObjectName(QStringLiteral("resultsCount"));
    sortRow->addWidget(m_results);
    header()->addLayout(sortRow);

    (void)_store.loadMemberPage(true);
    // The tiles come the turn after the page was put in its window (see the members list).
    _rebuildSoon();
}

void TrainerExpiredMembersScreen::setWindow(ExpiryWindow window)
{
    _window = window;
    if (m_windows->value().toInt() != int(window))
        m_windows->setValue(int(window));
    _rebuild();
}

RowList TrainerExpiredMembersScreen::windowMembers(const RowList &paged, ExpiryWindow window, ExpirySort sort,
    const QString &search, const QDate &today, trainer_rules::StandingMemo *memo)
{
    QList<std::pair<QDateTime, Row>> kept;
    const QList<MemberStatus::Standing> *standings = memo ? &memo->ofList(paged, today) : nullptr;
    for (qsizetype i = 0; i < paged.size(); ++i) {
        const Row &row = paged.at(i);
        // The windows every list and count uses; VIP, blocked, marked-out members and
        // members without an end fall in none.
        MemberStatus::Standing read;
        const MemberStatus::Standing &standing
            = standings ? standings->at(i) : (read = MemberStatus::of(row, today));
        const bool inWindow = standing.window && int(*standing.window) == int(window);
        if (inWindow && searchHit(row, search, false))
            kept.append({ *standing.end, row });
    }
    std::stable_sort(kept.begin(), kept.end(), [sort](const auto &a, const auto &b) {
        return sort == ExpirySort::latest ? a.first < b.first : a.first > b.first;
    });
    RowList rows;
    rows.reserve(kept.size());
    for (const auto &entry : kept)
        rows.append(entry.second);
    return rows;
}

RowList TrainerExpiredMembersScreen::_rows() const
{
    return windowMembers(_store.pagedMembers, _window, _sort, _search, Clock::now().date(), &_standings);
}

void TrainerExpiredMembersScreen::_nearEnd()
{
    (void)_store.loadMemberPage();
}

bool TrainerExpiredMembersScreen::_pagesPending() const
{
    return _store.membersHasMore || _store.membersLoading;
}

void TrainerExpiredMembersScreen::_afterRebuild()
{
    m_results->setText(QString::number(matchingCount()) + QStringLiteral(" Results"));
}

QWidget *TrainerExpiredMembersScreen::_emptyView() const
{
    // A search that found nobody says so, not that everybody is up to date.
    if (!_search.isEmpty())
        return emptyView(QStringLiteral("noMatchingMembers"),
            screenhelpers::noMatchText(QStringLiteral("members"), _search));
    return emptyView(
        QStringLiteral("membersUpToDate"), QStringLiteral("All members are up to date"), QStringLiteral("✔"));
}

QString TrainerExpiredMembersScreen::_tileState(const Row &) const
{
    return tileState(_store);
}

QWidget *TrainerExpiredMembersScreen::_tile(const Row &row)
{
    const QString name = textOr(row, kName, QStringLiteral("Member"));
    const QString id = Rows::text(row.value(kId));
    const QString phone = Rows::text(row.value(kPhone));
    const qint64 d = MemberStatus::of(row, Clock::today()).daysLeft.value_or(0);
    const bool expired = d <= 0;
    const QColor accent = expired ? trainerlook::red() : trainerlook::amber();

    auto *card = trainerlook::memberCard(QStringLiteral("statusMemberCard"), id, listHost());
    auto *outer = new QHBoxLayout(card);
    outer->setContentsMargins(0, 0, ui::pad::L, 0);
    outer->addWidget(new AccentStrip(accent, card));
    auto *column = new QVBoxLayout;
    column->setContentsMargins(ui::pad::M, ui::pad::M, 0, ui::pad::M);
    auto *top = new QHBoxLayout;
    top->setSpacing(ui::pad::M);
    top->addWidget(trainerlook::avatar(QStringLiteral("memberAvatar"),
        Rows::text(row.value(QStringLiteral("avatarUrl"))), trainerlook::initial(name, false), 28, accent,
        card));
    auto *middle = new QVBoxLayout;
    middle->addWidget(elidedName(name, card));
    middle->addWidget(trainerlook::dataText(QStringLiteral("ID: ") + id + QStringLiteral(" • ")
            + textOr(row, QStringLiteral("plan"), QStringLiteral("-")),
        12, false, trainerlook::grey(), card));
    top->addLayout(middle, 1);
    // A plan ending today is expired from today on, like everywhere else.
    const QString badge = !expired
        ? QString(QStringLiteral("IN ") + QString::number(d) + QStringLiteral(" DAYS"))
        : d == 0 ? QStringLiteral("TODAY")
                 : QString(QString::number(-d) + QStringLiteral("d AGO"));
    top->addWidget(trainerlook::badge(QStringLiteral("expiryBadge"), badge, accent, card));
    column->addLayout(top);
    if (_store.trainerCanCallMembers && !phone.isEmpty()) {
        auto *buttons = new QHBoxLayout;
        auto *call = trainerlook::callButton(QStringLiteral("statusCallButton"), card);
        auto *chat = trainerlook::whatsAppButton(
            QStringLiteral("statusWhatsAppButton"), QStringLiteral("WhatsApp"), card);
        connect(call, &QPushButton::clicked, this, [this, row] { _launchCall(row); });
        connect(chat, &QPushButton::clicked, this, [this, row] { (void)_launchWhatsApp(row); });
        buttons->addWidget(call, 1);
        buttons->addWidget(chat, 1);
        column->addLayout(buttons);
    }
    outer->addLayout(column, 1);
    connect(card, &ui::Card::clicked, this, [this, row] { trainerlook::openMember(this, row); });
    return card;
}

void TrainerExpiredMembersScreen::_launchCall(const Row &member)
{
    phone_call::call(this, Rows::text(member.value(kPhone)),
        phone_text::callingCodeOf(QVariantMap(member), _store.countryDialCode),
        _store.trainerCanSeePersonalInfo);
}

QCoro::Task<> TrainerExpiredMembersScreen::_launchWhatsApp(Row member)
{
    QPointer<TrainerExpiredMembersScreen> self(this);
    QString name = Rows::text(member.value(kName)).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Member");
    QString phone = Rows::text(member.value(kPhone));
    if (phone.isEmpty())
        phone = Rows::text(member.value(QStringLiteral("mobile")));
    phone = phone.trimmed();
    const bool maySee
        = trainer_rules::granted(_store.trainerCanSeePersonalInfo, AdminStore::instance().isAdmin, true);
    if (phone.isEmpty()) {
        trainerlook::snack(this, QStringLiteral("No phone number found for this member"), 4000,
            QStringLiteral("noPhoneSnackBar"));
        co_return;
    }
    const QString code = phone_text::callingCodeOf(QVariantMap(member), _store.countryDialCode);
    // The number the reminder goes to, with the member's own calling code.
    const QString shown = phone_text::askedNumber(phone, code, maySee);
    const QString digits = phone_text::chatDigits(phone, code).value_or(QString());
    const QString gymName = co_await _store.getGymName();
    if (!self)
        co_return;
    const auto end = AppStore::safeDate(member.value(kEndDate));
    if (!end)
        co_return;
    const QString message = trainer_rules::reminderMessage(name, gymName, *end, Clock::now().date());
    const QString text = QStringLiteral("Open WhatsApp to send reminder to ") + name
        + QStringLiteral("?\n\nNumber: ") + shown;
    // The question's texts are built before the wait (not inside the co_await).
    auto question = trainerlook::ask(this, QStringLiteral("Send Reminder?"), text, QStringLiteral("Send"),
        QStringLiteral("sendReminderDialog"));
    const bool yes = co_await question;
    if (!yes || !self)
        co_return;
    co_await _launchWhatsAppWithMessage(digits, message);
}

QCoro::Task<> TrainerExpiredMembersScreen::_launchWhatsAppWithMessage(QString phone, QString message)
{
    // `phone` is already reduced to the digits the link carries; none when no chat takes it.
    if (phone.isEmpty()) {
        trainerlook::snack(
            this, QStringLiteral("Invalid WhatsApp number"), 4000, QStringLiteral("invalidWhatsAppSnackBar"));
        co_return;
    }
    trainerlook::snack(
        this, QStringLiteral("Opening WhatsApp..."), 1000, QStringLiteral("openingWhatsAppSnackBar"));
    if (!trainerlook::launch(phone_text::sendLink(AppSettings::current().whatsAppSendHost, phone, message))) {
        qDebug().noquote() << QStringLiteral("❌ WhatsApp launch failed: ")
                + QStringLiteral("the link was not opened");
        trainerlook::snack(
            this, QStringLiteral("Unable to open WhatsApp"), 4000, QStringLiteral("whatsAppFailedSnackBar"));
    }
    co_return;
}
