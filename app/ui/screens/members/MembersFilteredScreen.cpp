/*
 * Shows a list of member cards for a filter such as today's admissions, or for a given set of
 * member ids. Showing the screen passes the route argument to setArgument, which starts a read
 * when the filter or ids differ from those held. The read is a coroutine that fills the rows or
 * the error text, and _rebuild turns that state into a spinner, a failure box, an empty text or
 * cards. Later store changes update the rows held here without a new read. Code that resumes after
 * a wait must first check that the screen still exists and that its run is the latest.
 */
#include "ui/screens/members/MembersFilteredScreen.h"

#include "data/member_dues.h"
#include "data/page_rules.h"
#include "engine/PluginRegistry.h"
#include "system/UrlLauncher.h"
#include "ui/controls/Avatar.h"
#include "ui/controls/Display.h"
#include "ui/controls/Icons.h"
#include "ui/controls/Lists.h"
#include "ui/nav/Navigator.h"
#include "ui/routes/route_names.h"
#include "ui/screens/members/CardColumn.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/members/MembersScreen.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "ui/widgets/PhoneCall.h"
#include "utils/AppSettings.h"
#include "utils/PhoneText.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Keys are tried in the order given, and only missing or null values are passed over. An empty
// text still counts as present: with name "" and memberName "Asha" the result is "", not "Asha".
// When no key fits, the result is an invalid QVariant.
QVariant firstPresent(const Row &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString name = QLatin1String(key);
        if (row.contains(name) && !row.value(name).isNull())
            return row.value(name);
    }
    return {};
}

} // namespace

namespace members_filtered_screen {

// The match is exact and case-sensitive; any other filter, the empty one included, gets the
// general title.
QString titleFor(const QString &filter)
{
    if (filter == QLatin1String("admission"))
        return QStringLiteral("Today's Admissions");
    if (filter == QLatin1String("renewal"))
        return QStringLiteral("Today's Renewals");
    if (filter == QLatin1String("duePaid"))
        return QStringLiteral("Due Paid Today");
    return QStringLiteral("Filtered Members");
}

} // namespace members_filtered_screen

MembersFilteredScreen::~MembersFilteredScreen() = default;

MembersFilteredScreen::MembersFilteredScreen(QWidget *parent) : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("membersFilteredScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new pageparts::ScrollPage(QStringLiteral("membersFilteredPage"), _title, true, this);
    outer->addWidget(page);
    // Kept because the page is built before the argument is known; setArgument replaces the text
    // later.
    m_title = page->titleLabel();
    QVBoxLayout *column = page->column();
    m_spinner = new ui::Spinner(QStringLiteral("membersFilteredSpinner"));
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    auto *cards = new QWidget;
    m_cards = new QVBoxLayout(cards);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(12);
    column->addWidget(cards);
    m_column = new CardColumn(
        m_cards, [this](const Row &row) { return _card(row); }, this);
    m_column->watch(page->scrollArea());
    m_empty = memberlook::text(QStringLiteral("No members found for today."), 15, true);
    m_empty->setObjectName(QStringLiteral("membersFilteredEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(200);
    column->addWidget(m_empty);
    // The box's action runs the fetch again with the filter and ids already held, so setArgument,
    // which ignores an unchanged argument, is not involved.
    m_failed = failed_read::box(
        QStringLiteral("membersFilteredLoadFailure"), [this] { (void)_fetchLiveMembers(); });
    column->addWidget(m_failed);
    column->addStretch(1);
    // Cards show dues from the cached invoices: follow them.
    m_column->followDues(_store);
    // And the members as the store holds them: another desk's change of one shows on its card.
    connect(&_store, &AppStore::membersChanged, this, [this](const RowChanges &changes) {
        // While a read runs the column is given no rows, so there is no card to refresh.
        if (_loading)
            return;
        const auto rowOf = [this](const QString &id) { return _store.cachedMember(id); };
        // The cards are rebuilt only when keepCurrent reports something for the rows held here;
        // changes to other members cost no redraw.
        if (!PageRules::keepCurrent(_rows, changes, rowOf).isEmpty())
            _rebuild();
    });
    _rebuild();
}

void MembersFilteredScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // This runs at every show, also on coming back from a profile; setArgument returns early for
    // the same argument, so the list is not read again.
    setArgument(ui::Navigator::argumentsOf(this));
}

// An argument that is not a map converts to an empty one, which gives an empty filter and no ids.
// The ids are compared in order, so "a, b" followed by "b, a" counts as a new argument and starts
// a read.
void MembersFilteredScreen::setArgument(const QVariant &argument)
{
    const QVariantMap map = argument.toMap();
    const QString filter = Rows::text(map.value(QStringLiteral("filter")));
    QStringList ids;
    for (const QVariant &id : map.value(QStringLiteral("memberIds")).toList())
        ids.append(Rows::text(id));
    if (filter == _filter && ids == _memberIds) {
        // Nothing to read for an empty argument: say so instead of spinning for ever.
        if (filter.isEmpty() && ids.isEmpty() && _loading) {
            _loading = false;
            _rebuild();
        }
        return;
    }
    // Both are stored before the fetch starts, since the fetch takes its filter and ids from these
    // fields.
    _filter = filter;
    _memberIds = ids;
    _title = members_filtered_screen::titleFor(filter);
    m_title->setText(_title);
    (void)_fetchLiveMembers();
}

QCoro::Task<> MembersFilteredScreen::_fetchLiveMembers()
{
    // The screen may be deleted while a read is waiting. The pointer then turns null, so after
    // each wait it is tested before any member is touched, _fetchRun included.
    QPointer<MembersFilteredScreen> self(this);
    // Only the fetch of the arguments shown now may set the rows.
    const quint64 run = ++_fetchRun;
    _loading = true;
    _loadError.clear();
    _rebuild();
    // Without an active gym the store is not asked. Loading has to be ended here, as this return
    // skips the common end below.
    if (_store.activeGymId.isEmpty()) {
        _loading = false;
        _rebuild();
        co_return;
    }
    try {
        // Ids found through the filter stay in this local copy and never reach _memberIds, so a
        // later fetch for the same filter asks for today's ids afresh.
        QStringList ids = _memberIds;
        bool read = true;
        if (ids.isEmpty()) {
            // The copy lives in the coroutine, so it stays the same if setArgument changes _filter
            // during the wait.
            const QString filter = _filter;
            const std::optional<QStringList> found = co_await _store.todaysMemberIds(filter);
            // Say run 1 is waiting when a new argument starts run 2: run 1 resumes, sees 1 against
            // 2 and stops without touching the rows or _loading, which now belong to run 2.
            if (!self || run != _fetchRun)
                co_return;
            read = found && !found->isEmpty();
            if (read)
                ids = *found;
        }
        if (read) {
            const RowList rows = co_await _store.membersWithIds(ids);
            if (!self || run != _fetchRun)
                co_return;
            _rows = rows;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ Live filter fetch failed: ") + QString::fromUtf8(e.what());
        // A failure can also arrive after the screen is gone or a newer run has begun. The warning
        // above uses only the exception, so it may come before this check.
        if (!self || run != _fetchRun)
            co_return;
        // Rows of an earlier read are dropped, so old cards do not stand beside the failure text.
        _rows.clear();
        _loadError = QString::fromUtf8(e.what());
    }
    // Success and failure both end here for the latest run, so the spinner stops in either case.
    _loading = false;
    _rebuild();
}

// Everything visible is derived from _loading, _loadError and _rows, so call this after changing
// any of them. Loading hides the other states; after it, an error keeps the empty text away even
// though there are no rows.
void MembersFilteredScreen::_rebuild()
{
    m_spinner->setVisible(_loading);
    // A failed read is said where the members would be, not taken for a day without any.
    failed_read::show(m_failed, QStringLiteral("the members"), _loading ? QString() : _loadError);
    m_empty->setVisible(!_loading && _rows.isEmpty() && _loadError.isEmpty());
    // The cards of members already shown stay.
    m_column->show(_loading ? RowList() : _rows);
}

// Builds the card for one row, handed to the card column as its maker. Texts come from the row,
// while the due is asked from the store by the member's id.
QWidget *MembersFilteredScreen::_card(const Row &row)
{
    const QString id = Rows::text(row.value(QStringLiteral("id")));
    auto *card = new ui::Card(QStringLiteral("filteredMemberCard"), m_cards->parentWidget());
    card->setClickable(true);
    card->setProperty("memberId", id);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    auto *top = new QHBoxLayout;
    top->setSpacing(ui::pad::M);

    const QString name = Rows::text(firstPresent(row, { "name", "memberName" }));
    auto *avatar = new ui::Avatar(QStringLiteral("filteredMemberAvatar"), 48);
    // A member without a name gets "?" in the avatar but "Member" on the label.
    avatar->setName(name.isEmpty() ? QStringLiteral("?") : name);
    avatar->setSource(Rows::text(firstPresent(row, { "avatarPath", "avatar", "avatarUrl" })).trimmed());
    top->addWidget(avatar, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameLabel = memberlook::text(name.isEmpty() ? QStringLiteral("Member") : name, 15);
    nameLabel->setObjectName(QStringLiteral("filteredMemberName"));
    nameLabel->setFont(ui::Theme::font(15, QFont::DemiBold));
    texts->addWidget(nameLabel);
    const QString phone = Rows::text(row.value(QStringLiteral("phone"))).trimmed();
    // Worked out while the row is at hand, because the button handlers below keep only the phone
    // and this code.
    const QString code = phone_text::callingCodeOf(QVariantMap(row), _store.countryDialCode);
    if (!phone.isEmpty())
        texts->addWidget(memberlook::text(phone, 13, true));
    const QVariant planValue = row.value(QStringLiteral("plan"));
    // The plan may be a nested map or a plain value: a map holding name "Gold" and the bare text
    // "Gold" both show "Plan: Gold".
    const QString plan = planValue.typeId() == QMetaType::QVariantMap
        ? Rows::text(planValue.toMap().value(QStringLiteral("name")))
        : Rows::text(planValue);
    if (!plan.isEmpty())
        texts->addWidget(memberlook::text(QStringLiteral("Plan: ") + plan, 13, true));
    const QString batch = Rows::text(firstPresent(row, { "batch", "batchName" }));
    if (!batch.isEmpty())
        texts->addWidget(memberlook::text(QStringLiteral("Batch: ") + batch, 11, true));
    texts->addWidget(memberlook::text(QStringLiteral("From: ")
            + members_screen::fmt(AppStore::safeDate(row.value(QStringLiteral("startDate"))))
            + QStringLiteral("    To: ")
            + members_screen::fmt(AppStore::safeDate(row.value(QStringLiteral("endDate")))),
        12, true));
    top->addLayout(texts, 1);

    // Dues from the cached invoices of this member.
    const qint64 due = _store.memberDue(id);
    // Zero and negative dues both read "No Due"; from 1 upwards the formatted amount is shown. The
    // colour below uses the same test, so text and colour cannot disagree.
    auto *dueLabel = memberlook::text(
        due < 1 ? QStringLiteral("No Due") : _store.formatCurrency(double(due)) + QStringLiteral(" Due"), 13);
    dueLabel->setObjectName(QStringLiteral("filteredMemberDue"));
    dueLabel->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;")
            .arg(ui::Theme::color(due < 1 ? ui::Token::Success : ui::Token::Error).name()));
    auto *right = new QVBoxLayout;
    right->addWidget(dueLabel, 0, Qt::AlignRight);
    auto *chevron = new QLabel;
    chevron->setPixmap(ui::iconPixmap(ui::Icon::ChevronRight, 18, ui::Theme::color(ui::Token::Label)));
    right->addWidget(chevron, 0, Qt::AlignRight);
    right->addStretch(1);
    top->addLayout(right);
    column->addLayout(top);

    // The phone was trimmed above, so one made only of spaces gives neither a phone line nor
    // buttons.
    if (!phone.isEmpty()) {
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(members_screen::actionButton(QStringLiteral("filteredMemberCall"), ui::Icon::Phone,
            QStringLiteral("Call"), [this, phone, code] { _call(phone, code); }));
        buttons->addWidget(members_screen::actionButton(QStringLiteral("filteredMemberWhatsApp"),
            ui::Icon::Mail, QStringLiteral("WhatsApp"), [this, phone, code] { _openWhatsApp(phone, code); }));
        buttons->addStretch(1);
        column->addLayout(buttons);
    }
    // The handler holds its own copy of the row, since the reference need not outlive this call,
    // and passes it on as the profile's argument. The navigator is looked up at the click; without
    // one the click does nothing.
    connect(card, &ui::Card::clicked, this, [this, row] {
        if (ui::Navigator *nav = ui::Navigator::of(this))
            (void)nav->pushNamed(routes::memberProfile, QVariant(QVariantMap(row)));
    });
    return card;
}

void MembersFilteredScreen::_call(const QString &phone, const QString &code)
{
    phone_call::Texts texts;
    texts.failure = QStringLiteral("Unable to make call");
    phone_call::call(this, phone, code, true, texts);
}

void MembersFilteredScreen::_openWhatsApp(const QString &phone, const QString &code)
{
    const auto digits = phone_text::chatDigits(phone, code);
    // A phone that yields no chat digits ends here with a message, before any link is built.
    if (!digits) {
        memberlook::snack(
            this, QStringLiteral("Invalid phone number"), true, QStringLiteral("membersFilteredSnack"));
        return;
    }
    const QUrl link = phone_text::sendLink(AppSettings::current().whatsAppSendHost, *digits);
    UrlLauncher *launcher = PluginRegistry::instance().find<UrlLauncher>();
    // A missing launcher plugin and a launch that reports failure give the same message. The null
    // test must come first.
    if (!launcher || !launcher->launch(link))
        memberlook::snack(
            this, QStringLiteral("Unable to open WhatsApp"), true, QStringLiteral("membersFilteredSnack"));
}
