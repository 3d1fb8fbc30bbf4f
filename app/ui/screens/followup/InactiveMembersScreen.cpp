/*
 * Shows inactive members as a scrolling, paged list of cards with a search, filters and a sort
 * order. A change in one of these controls lands in a field, and _triggerReload hands the fields
 * to the shared store. The rows come back through the store's pagedMembers, not as return values,
 * and _rebuild draws the screen from there; the store's change signals can lead to the same
 * redraw. Reads run as coroutines, so the screen may be gone when one ends.
 */
#include "ui/screens/followup/InactiveMembersScreen.h"

#include "data/member_dues.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/controls/Lists.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/followup/FollowUpLook.h"
#include "ui/screens/followup/FollowUpRules.h"
#include "ui/screens/members/CardColumn.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "utils/AppSettings.h"
#include "utils/PhoneText.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Sort = AppStore::MemberSort;
// Serves both as the label of the open choice and as the field value, so a blank filter and a
// picked "All" compare equal.
const QString kAll = QStringLiteral("All");

QString orAll(const QString &value)
{
    return value.trimmed().isEmpty() ? kAll : value;
}

} // namespace

// Builds the controls, connects them and the store, then fills the selectors and starts the first
// read. Connecting before the read means a change it signals finds its handler. The last _rebuild
// does not wait for the read; it shows whatever state the store is in by then.
InactiveMembersScreen::InactiveMembersScreen(const QVariant &argument, QWidget *parent)
    : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("inactiveMembersScreen"));
    // Any argument but a map leaves the fields as they start. A key the map lacks gives an empty
    // text, which orAll turns into "All".
    if (argument.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = argument.toMap();
        _gender = orAll(map.value(QStringLiteral("gender")).toString());
        _batch = orAll(map.value(QStringLiteral("batch")).toString());
        _plan = orAll(map.value(QStringLiteral("plan")).toString());
    }
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("inactivePage"), QStringLiteral("Inactive Members"), true, this);
    outer->addWidget(m_page);
    m_count = pageparts::chip(
        QStringLiteral("inactiveCountBadge"), QString(), ui::Theme::color(ui::Token::Warning));
    m_page->addBarWidget(m_count);
    QVBoxLayout *column = m_page->column();

    // The search and the filters stay whatever the list holds, so a filter that leaves no
    // rows can be taken back.
    m_search = new ui::TextField(QStringLiteral("inactiveSearchField"));
    m_search->setHint(QStringLiteral("Search inactive members"));
    m_search->setLeadingIcon(ui::Icon::Search);
    m_search->setTrailing(ui::TextField::Trailing::Clear);
    m_search->setFixedHeight(44);
    column->addWidget(m_search);
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    // A keystroke starts the timer again, so typing "ann" quickly leads to one search, 300 ms
    // after the last letter.
    m_debounce->setInterval(300);
    connect(m_debounce, &QTimer::timeout, this, &InactiveMembersScreen::_runSearch);
    connect(m_search, &ui::TextField::textChanged, this, &InactiveMembersScreen::_onSearchChanged);
    if (QToolButton *clear = m_search->trailingButton())
        connect(clear, &QToolButton::clicked, this, &InactiveMembersScreen::_clearSearch);

    auto *chipRow = new QHBoxLayout;
    m_genderChips = new ui::ChipGroup(ui::ChipGroup::Mode::Single, this);
    for (const QString &g : { kAll, QStringLiteral("Male"), QStringLiteral("Female") }) {
        auto *chip = new ui::Chip(QStringLiteral("inactiveGenderChip_") + g, g);
        m_genderChips->addChip(chip, g);
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    m_sortBox = new ui::DropDown(QStringLiteral("inactiveSortDropDown"));
    m_sortBox->setEntries({ { QStringLiteral("A→Z"), int(Sort::az) },
        { QStringLiteral("Z→A"), int(Sort::za) }, { QStringLiteral("Newest"), int(Sort::newest) },
        { QStringLiteral("Oldest"), int(Sort::oldest) } });
    m_sortBox->setMinimumWidth(140);
    chipRow->addWidget(m_sortBox);
    column->addLayout(chipRow);
    auto *selectRow = new QHBoxLayout;
    m_batchBox = new ui::DropDown(QStringLiteral("inactiveBatchDropDown"), QStringLiteral("Batch"));
    m_planBox = new ui::DropDown(QStringLiteral("inactivePlanDropDown"), QStringLiteral("Plan"));
    selectRow->addWidget(m_batchBox, 1);
    selectRow->addWidget(m_planBox, 1);
    column->addLayout(selectRow);
    column->addWidget(pageparts::divider());

    connect(m_genderChips, &ui::ChipGroup::selectionChanged, this, [this] {
        if (!m_filling)
            _setGender(m_genderChips->value().toString());
    });
    connect(m_sortBox, &ui::DropDown::valueChanged, this, [this](const QVariant &v) {
        if (!m_filling)
            _setSort(v.isValid() ? Sort(v.toInt()) : Sort::az);
    });
    connect(m_batchBox, &ui::DropDown::valueChanged, this, [this](const QVariant &v) {
        if (!m_filling)
            _setBatch(v.toString());
    });
    connect(m_planBox, &ui::DropDown::valueChanged, this, [this](const QVariant &v) {
        if (!m_filling)
            _setPlan(v.toString());
    });

    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, ui::pad::S, 0, 0);
    m_rows->setSpacing(10);
    column->addWidget(rows);
    m_tiles = new CardColumn(
        m_rows, [this](const Row &row) { return _memberTile(row); }, this);
    m_tiles->watch(m_page->scrollArea());
    m_empty
        = followup::line(QStringLiteral("No inactive members found"), 15, ui::Theme::color(ui::Token::Label));
    m_empty->setObjectName(QStringLiteral("inactiveEmptyText"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(0, 120, 0, 0);
    column->addWidget(m_empty);
    m_failed = failed_read::box(QStringLiteral("inactiveLoadFailure"), [this] { _retry(); });
    column->addWidget(m_failed);
    m_more = new ui::Spinner(QStringLiteral("inactiveMoreSpinner"));
    column->addWidget(m_more, 0, Qt::AlignHCenter);
    column->addStretch(1);

    m_watcher = new ui::NearEndWatcher(m_page->scrollArea(), 200, this);
    m_watcher->setAskWhenNotFilled(false);
    connect(m_watcher, &ui::NearEndWatcher::loadMore, this, &InactiveMembersScreen::_loadMore);
    new ui::PullToRefresh(m_page->scrollArea(), [this] { return _triggerReload(); });
    // Skips changes that cannot alter the list. With 20 rows shown, an edit to a member outside
    // them rebuilds nothing; an added row, a touched row or a store list that grew from 20 to 40
    // does. The last case is how a further page gets its tiles.
    connect(&_store, &AppStore::membersChanged, this, [this](const RowChanges &changes) {
        if (changes.all || !changes.added.isEmpty() || changes.touches(m_shownIds)
            || _store.pagedMembers.size() != m_shownIds.size())
            _rebuild();
    });
    // Dues follow the invoices of each member (only the tiles of those whose dues moved are
    // made again); the count and the selectors' entries follow the statistics and the
    // catalogue.
    m_tiles->followDues(_store);
    connect(&_store, &AppStore::statisticsChanged, this, &InactiveMembersScreen::_updateCount);
    connect(&_store, &AppStore::catalogueChanged, this, &InactiveMembersScreen::_fillSelectors);

    _fillSelectors();
    _updateCount();
    const Sort sort = _sort;
    const AppStore::MemberFilter filter = _filter();
    (void)_store.reloadMemberPage(sort, filter);
    _rebuild();
}

// inactiveOnly is set on each call, so the reads this screen starts are held to inactive members,
// whatever the other filters say.
AppStore::MemberFilter InactiveMembersScreen::_filter() const
{
    AppStore::MemberFilter f;
    f.genderFilter = _gender;
    f.batchFilter = _batch;
    f.planFilter = _plan;
    f.inactiveOnly = true;
    return f;
}

void InactiveMembersScreen::_fillSelectors()
{
    // Silences the selector handlers while entries and values are replaced. Without it, a batch
    // filter missing from the catalogue would set its box to "All", the handler could take that
    // for the user's choice, and the filter would be lost with an extra reload on top.
    m_filling = true;
    m_genderChips->setValue(_gender);
    m_sortBox->setValue(int(_sort));
    QList<ui::DropDownEntry> batches = { { kAll, kAll } };
    for (const QString &b : _store.batchNames())
        batches.append({ b, b });
    m_batchBox->setEntries(batches);
    // Only the display falls back; _batch keeps its value and _filter still sends it. A batch
    // passed in before the catalogue is there shows as "All" until catalogueChanged runs this
    // again and finds the name.
    const QStringList batchNames = _store.batchNames();
    // A filter its selector does not hold shows as "All".
    m_batchBox->setValue(batchNames.contains(_batch) ? _batch : kAll);
    QList<ui::DropDownEntry> plans = { { kAll, kAll } };
    for (const QString &p : _store.planNames())
        plans.append({ p, p });
    m_planBox->setEntries(plans);
    m_planBox->setValue(_store.planNames().contains(_plan) ? _plan : kAll);
    m_filling = false;
}

void InactiveMembersScreen::_updateCount()
{
    // Asks the store for the count instead of measuring the rows, so a search or a filter does not
    // change the badge.
    m_count->setText(QStringLiteral("Inactive / Left: ") + QString::number(_store.markedOutMembersCount()));
}

// The pattern the setters share: an unchanged value ends without a read, and the field is written
// before the selectors and the reload, as both work from it.
void InactiveMembersScreen::_setGender(const QString &gender)
{
    const QString value = orAll(gender);
    if (value == _gender)
        return;
    _gender = value;
    _fillSelectors();
    (void)_triggerReload();
}

void InactiveMembersScreen::_setBatch(const QString &batch)
{
    const QString value = orAll(batch);
    if (value == _batch)
        return;
    _batch = value;
    _fillSelectors();
    (void)_triggerReload();
}

void InactiveMembersScreen::_setPlan(const QString &plan)
{
    const QString value = orAll(plan);
    if (value == _plan)
        return;
    _plan = value;
    _fillSelectors();
    (void)_triggerReload();
}

void InactiveMembersScreen::_setSort(AppStore::MemberSort sort)
{
    if (sort == _sort)
        return;
    _sort = sort;
    _fillSelectors();
    (void)_triggerReload();
}

// Runs the search or the plain list read, whichever the query calls for, then redraws from the
// store. The sort order goes only with the plain read. Filter, query and sort are copied into
// locals, so edits made during the wait do not alter a read under way.
QCoro::Task<> InactiveMembersScreen::_triggerReload()
{
    QPointer<InactiveMembersScreen> self(this);
    const AppStore::MemberFilter filter = _filter();
    const QString query = _query;
    const Sort sort = _sort;
    if (!query.isEmpty())
        co_await _store.searchMembers(query, true, filter);
    else
        co_await _store.reloadMemberPage(sort, filter);
    // The screen can be destroyed during the wait, so nothing of it is touched before this test.
    // When two reads overlap, each redraws from the store's current list.
    if (self)
        _rebuild();
}

void InactiveMembersScreen::_onSearchChanged(const QString &text)
{
    // The query changes at once and only the read waits for the timer; _loadMore relies on this to
    // notice that the text has moved on.
    _query = text.trimmed();
    m_debounce->start();
}

void InactiveMembersScreen::_runSearch()
{
    (void)_triggerReload();
}

void InactiveMembersScreen::_clearSearch()
{
    // A search still waiting in the timer would repeat the read below.
    m_debounce->stop();
    {
        // Blocked so that clearing does not reach _onSearchChanged and start the timer again; that
        // is why _query is emptied by hand afterwards.
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    _query.clear();
    (void)_triggerReload();
}

void InactiveMembersScreen::_loadMore()
{
    const AppStore::MemberFilter filter = _filter();
    if (_store.searchActive) {
        // More rows are asked for only when they belong to the text in the field. If the store
        // holds results for "ann" and the field already says "anna", nothing is read, as the
        // pending search will replace them. Either way the plain pages below are not reached, so
        // they cannot mix with search results.
        if (_store.searchQuery == _query) {
            const QString query = _query;
            (void)_store.searchMembers(query, false, filter);
        }
        return;
    }
    (void)_store.loadMemberPage(false, _sort, filter);
}

void InactiveMembersScreen::_retry()
{
    // With no rows the read starts over; with rows on screen only more of them are asked for, so
    // what is shown stays.
    if (m_shownIds.isEmpty())
        (void)_triggerReload();
    else
        _loadMore();
    _rebuild(); // the read runs: the failure goes until it ends
}

void InactiveMembersScreen::_rebuild()
{
    // The tiles of rows already shown stay.
    m_tiles->show(_store.pagedMembers);
    // Kept in step with the store's list, because the membersChanged handler compares against it
    // and _retry looks at whether it is empty.
    m_shownIds.clear();
    for (const Row &row : _store.pagedMembers)
        m_shownIds.append(Rows::text(row.value(QStringLiteral("id"))));
    // A failed read is said where the rows would be, never taken for an empty list.
    const bool failed = !_store.membersLoading && !_store.membersReadError.isEmpty();
    failed_read::show(
        m_failed, QStringLiteral("the inactive members"), failed ? _store.membersReadError : QString());
    // Empty text, failure box and spinner exclude one another. No rows and an error show only the
    // failure; no rows during a read show none of the three.
    m_empty->setVisible(m_shownIds.isEmpty() && !_store.membersLoading && !failed);
    m_more->setVisible(_store.membersHasMore && !m_shownIds.isEmpty() && !failed);
    m_watcher->setLoading(_store.membersLoading);
    // Reporting no more rows after a failure keeps scrolling from repeating the failed read.
    m_watcher->setHasMore(_store.membersHasMore && !failed);
    m_watcher->recheck();
}

// Called by the card column for a row that needs a tile. The tile is a snapshot: nothing in it
// listens for later edits to the member, so those need a new tile.
QWidget *InactiveMembersScreen::_memberTile(const Row &row)
{
    const QVariantMap member(row);
    const QColor dim = ui::Theme::color(ui::Token::Label);
    auto *card = new ui::Card(QStringLiteral("inactiveTile"), m_rows->parentWidget());
    const QString id = Rows::text(member.value(QStringLiteral("id")));
    card->setProperty("memberId", id);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    v->setSpacing(ui::pad::S);
    auto *h = new QHBoxLayout;
    h->setSpacing(ui::pad::M);
    const QVariant nameValue = member.value(QStringLiteral("name"));
    // A missing or null name reads "Unknown", while an empty text stays empty and only its avatar
    // falls back to "?".
    const bool hasName = nameValue.isValid() && !nameValue.isNull();
    const QString name = hasName ? Rows::text(nameValue) : QStringLiteral("Unknown");
    h->addWidget(followup::avatar(QStringLiteral("inactiveAvatar"),
                     Rows::text(member.value(QStringLiteral("avatarUrl"))),
                     name.isEmpty() ? QStringLiteral("?") : name, 44, QColor(0x42, 0x42, 0x42), card),
        0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(followup::dataLine(name, 15, QColor(), true, false, card));
    const QVariant planValue = member.value(QStringLiteral("plan"));
    texts->addWidget(followup::dataLine(QStringLiteral("Plan: ")
            + (planValue.isValid() && !planValue.isNull() ? Rows::text(planValue) : QStringLiteral("N/A")),
        13, dim, false, false, card));
    texts->addWidget(followup::line(QStringLiteral("From: ")
            + members_screen::fmt(AppStore::safeDate(member.value(QStringLiteral("startDate"))))
            + QStringLiteral("   To: ")
            + members_screen::fmt(AppStore::safeDate(member.value(QStringLiteral("endDate")))),
        13, dim, false, card));
    h->addLayout(texts, 1);
    auto *right = new QVBoxLayout;
    const qint64 due = _store.memberDue(id);
    // Only a due of exactly 0 is green; any other amount takes the error colour.
    auto *dueLabel = followup::line(_store.formatCurrency(double(due)), 14,
        ui::Theme::color(due == 0 ? ui::Token::Success : ui::Token::Error), true, card);
    dueLabel->setObjectName(QStringLiteral("inactiveDue"));
    dueLabel->setAlignment(Qt::AlignRight);
    right->addWidget(dueLabel);
    right->addWidget(pageparts::chip(QStringLiteral("inactiveBadge"), QStringLiteral("Inactive"),
                         ui::Theme::color(ui::Token::Warning), card),
        0, Qt::AlignRight);
    right->addStretch(1);
    h->addLayout(right);
    v->addLayout(h);

    const QColor accent = ui::Theme::color(ui::Token::Primary);
    // The lambda keeps its own copy of the member, so the button does not depend on the row after
    // this method returns. The screen can be captured by pointer because the card sits inside it.
    v->addLayout(followup::memberActions(card, QStringLiteral("inactive"), member,
        Rows::text(member.value(QStringLiteral("phone"))), { accent, accent, accent },
        [this, member] { _confirmWhatsApp(member); }));
    return card;
}

void InactiveMembersScreen::_confirmWhatsApp(const QVariantMap &member)
{
    (void)_openWhatsApp(member);
}

// Takes the member by value: a reference could dangle once the coroutine waits for the dialog and
// its caller has returned.
QCoro::Task<> InactiveMembersScreen::_openWhatsApp(QVariantMap member)
{
    QPointer<InactiveMembersScreen> self(this);
    const std::optional<QString> digits
        = phone_text::chatDigits(Rows::text(member.value(QStringLiteral("phone"))),
            phone_text::callingCodeOf(member, _store.countryDialCode));
    // Tested before the dialog, so the operator is not asked about a chat that has no number to go
    // to.
    if (!digits) {
        followup::snack(this, QStringLiteral("Invalid phone number"), 4000, false,
            QStringLiteral("inactiveInvalidPhoneSnackBar"));
        co_return;
    }
    const QVariant nameValue = member.value(QStringLiteral("name"));
    const QString name
        = nameValue.isValid() && !nameValue.isNull() ? Rows::text(nameValue) : QStringLiteral("this member");
    ui::ConfirmDialog dialog;
    dialog.title = QStringLiteral("Open WhatsApp?");
    dialog.text = QStringLiteral("Chat with ") + name + QStringLiteral(" on WhatsApp?");
    dialog.confirmText = QStringLiteral("Open");
    dialog.objectName = QStringLiteral("inactiveWhatsAppDialog");
    // The screen may close while the dialog waits for its answer, so the guard is tested before
    // the screen is used again.
    const bool yes = co_await ui::OverlayManager::of(this)->confirm(dialog);
    if (!self || !yes)
        co_return;
    // The host is read after the confirmation, so a setting changed meanwhile counts. No message
    // is passed, only the number.
    const QUrl link = phone_text::sendLink(AppSettings::current().whatsAppSendHost, *digits);
    if (!followup::openLink(link))
        followup::snack(this, QStringLiteral("Unable to open WhatsApp"), 4000, true,
            QStringLiteral("inactiveWhatsAppFailedSnackBar"));
}
