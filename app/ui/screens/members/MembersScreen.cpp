/*
 * Shows a scrolling list of members that the store reads page by page, with search, sort and
 * filter choices above it. A changed choice updates a field of the screen and starts a read; the
 * rows do not come back from that call but through the store's membersChanged signal, which hands
 * them to the list view. The list view binds pooled tiles to the rows and asks the screen for each
 * row's due and status as it does so. Presses travel the other way, from tile to list to screen,
 * where coroutines open the profile, the chat or the renewal sheet. Whether the list, its ring,
 * the empty text or the failure box is seen is decided in one place from the store's fields.
 */
#include "ui/screens/members/MembersScreen.h"

#include "data/member_dues.h"
#include "data/member_status.h"
#include "engine/PluginRegistry.h"
#include "system/Clock.h"
#include "system/UrlLauncher.h"
#include "ui/controls/Avatar.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/controls/Lists.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/route_names.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/members/RenewMemberSheet.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "ui/widgets/PhoneCall.h"
#include "utils/AppSettings.h"
#include "utils/PhoneText.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Matches the exact, case-sensitive label text that _describe puts into Look::status. A label not
// listed here, or the empty one of a default Look, comes out grey, so a reworded label has to be
// changed here too.
QColor statusColour(const QString &status)
{
    if (status == QLatin1String("Blocked"))
        return ui::Theme::color(ui::Token::Error);
    if (status == QLatin1String("VIP") || status == QLatin1String("Expired"))
        return ui::Theme::color(ui::Token::Warning);
    if (status == QLatin1String("Active"))
        return ui::Theme::color(ui::Token::Success);
    return QColor(0x9E, 0x9E, 0x9E);
}

QString phoneOf(const QVariantMap &row)
{
    // The mobile number is read when the phone is missing or null; a phone held as empty text
    // counts as present.
    const QVariant phone = row.value(QStringLiteral("phone"));
    if (phone.isValid() && !phone.isNull())
        return Rows::text(phone);
    return Rows::text(row.value(QStringLiteral("mobile")));
}

} // namespace

namespace members_screen {

QUrl whatsAppLink(const QString &digits)
{
    // The host is read from the settings on each call, so a link is built with the host in force
    // at that moment.
    return phone_text::chatLink(AppSettings::current().whatsAppChatHost, digits);
}

void call(QWidget *context, const QVariantMap &member)
{
    // The row and the store's country dial code both go into choosing the calling code, as they do
    // for the chat number in _confirmWhatsApp.
    phone_call::call(context, Rows::text(member.value(QStringLiteral("phone"))),
        phone_text::callingCodeOf(member, AppStore::instance().countryDialCode));
}

// The caller places the button in a layout. Without a parent it belongs to nobody until that
// layout is set on a widget, which then takes it over.
QToolButton *actionButton(const QString &objectName, ui::Icon icon, const QString &label,
    std::function<void()> action, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    const QColor accent = ui::Theme::color(ui::Token::Primary);
    button->setIcon(ui::makeIcon(icon, accent));
    button->setIconSize(QSize(18, 18));
    button->setText(label);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(ui::Theme::font(13, QFont::Medium));
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; padding: 4px 8px; }"
                       "QToolButton:hover { background: rgba(255,255,255,20); border-radius: 8px; }")
            .arg(accent.name()));
    // The button is also the context object, so the connection and its copy of the action go when
    // the button does. Calling an empty std::function would throw, hence the test.
    QObject::connect(button, &QToolButton::clicked, button, [action] {
        if (action)
            action();
    });
    return button;
}

} // namespace members_screen

// --- Tile --------------------------------------------------------------------------------

MemberTile::MemberTile(QWidget *parent) : QWidget(parent)
{
    // The tile is built once with empty labels and filled by bind, as often as the list gives it
    // another member. Whatever depends on the row, colours included, belongs in bind and not here.
    setObjectName(QStringLiteral("memberTile"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new ui::Card(QStringLiteral("memberTileCard"), this);
    m_card->setClickable(true);
    outer->addWidget(m_card);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::S);
    column->setSpacing(4);

    auto *top = new QHBoxLayout;
    top->setSpacing(ui::pad::M);
    m_avatar = new ui::Avatar(QStringLiteral("memberTileAvatar"), 48);
    top->addWidget(m_avatar, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_name = memberlook::text(QString(), 15);
    m_name->setObjectName(QStringLiteral("memberTileName"));
    m_name->setFont(ui::Theme::font(15, QFont::DemiBold));
    texts->addWidget(m_name);
    m_id = memberlook::text(QString(), 12, true);
    m_id->setObjectName(QStringLiteral("memberTileId"));
    texts->addWidget(m_id);
    m_plan = memberlook::text(QString(), 12, true);
    m_plan->setObjectName(QStringLiteral("memberTilePlan"));
    texts->addWidget(m_plan);
    auto *dates = new QHBoxLayout;
    dates->setSpacing(ui::pad::L);
    m_from = memberlook::text(QString(), 12, true);
    m_from->setObjectName(QStringLiteral("memberTileFrom"));
    m_to = memberlook::text(QString(), 12, true);
    m_to->setObjectName(QStringLiteral("memberTileTo"));
    dates->addWidget(m_from);
    dates->addWidget(m_to);
    dates->addStretch(1);
    texts->addLayout(dates);
    // The stretch gives the texts all the width left over by the avatar and the right-hand column,
    // which keeps the due and the status at the right edge.
    top->addLayout(texts, 1);
    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    m_due = memberlook::text(QString(), 14);
    m_due->setObjectName(QStringLiteral("memberTileDue"));
    m_due->setAlignment(Qt::AlignRight);
    right->addWidget(m_due);
    m_status = memberlook::text(QString(), 12);
    m_status->setObjectName(QStringLiteral("memberTileStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    right->addWidget(m_status, 0, Qt::AlignRight);
    right->addStretch(1);
    top->addLayout(right);
    column->addLayout(top);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(ui::pad::S);
    // The action reads m_row when it is pressed, not when it is built. A reused tile therefore
    // reports the member it shows now; capturing a row here would tie the button to the first one.
    buttons->addWidget(members_screen::actionButton(QStringLiteral("memberTileCall"), ui::Icon::Phone,
        QStringLiteral("Call"), [this] { Q_EMIT callPressed(m_row); }));
    buttons->addWidget(members_screen::actionButton(QStringLiteral("memberTileWhatsApp"), ui::Icon::Mail,
        QStringLiteral("WhatsApp"), [this] { Q_EMIT whatsAppPressed(m_row); }));
    buttons->addWidget(members_screen::actionButton(QStringLiteral("memberTileRenew"), ui::Icon::Refresh,
        QStringLiteral("Renew"), [this] { Q_EMIT renewPressed(m_row); }));
    buttons->addStretch(1);
    column->addLayout(buttons);
    // A press on the card itself opens the member, again with the row bound at that moment.
    connect(m_card, &ui::Card::clicked, this, [this] { Q_EMIT opened(m_row); });
}

QString MemberTile::memberId() const
{
    return Rows::text(m_row.value(QStringLiteral("id")));
}

void MemberTile::bind(const Row &row, qint64 due, const QString &statusText, const QString &currencyText)
{
    // Kept whole because memberId and the signals of the tile read from it; the labels alone could
    // not give the row back.
    m_row = row;
    // A missing or null name becomes "Unknown". A name that is present but empty stays empty in
    // the label, and the avatar gets "?" for it below.
    const QString name = row.contains(QStringLiteral("name")) && !row.value(QStringLiteral("name")).isNull()
        ? Rows::text(row.value(QStringLiteral("name")))
        : QStringLiteral("Unknown");
    // Only a value that really is a string is taken as a photo source; anything else, null
    // included, leaves the source empty.
    const QString photo = row.value(QStringLiteral("avatarUrl")).typeId() == QMetaType::QString
        ? row.value(QStringLiteral("avatarUrl")).toString().trimmed()
        : QString();
    m_avatar->setName(name.isEmpty() ? QStringLiteral("?") : name);
    m_avatar->setSource(photo);
    // Cut to 420 pixels, measured in the label's own font. A label asks for the full width of its
    // text, so an uncut long name would push the right-hand column outwards.
    m_name->setText(QFontMetrics(m_name->font()).elidedText(name, Qt::ElideRight, 420));
    const QString id = Rows::text(row.value(QStringLiteral("id")));
    m_id->setText(QStringLiteral("ID: ") + (id.isEmpty() ? QStringLiteral("-") : id));
    const QString plan = Rows::text(row.value(QStringLiteral("plan")));
    m_plan->setText(QStringLiteral("Plan: ") + (plan.isEmpty() ? QStringLiteral("N/A") : plan));
    m_from->setText(QStringLiteral("From: ")
        + members_screen::fmt(AppStore::safeDate(row.value(QStringLiteral("startDate")))));
    // The flag counts only as a real bool: a number 1 or the text "true" in the row does not make
    // a VIP.
    const bool vip = row.value(QStringLiteral("vip")).typeId() == QMetaType::Bool
        && row.value(QStringLiteral("vip")).toBool();
    // A VIP's end date is not shown even when the row has one; the word takes its place.
    m_to->setText(QStringLiteral("To: ")
        + (vip ? QStringLiteral("VIP")
               : members_screen::fmt(AppStore::safeDate(row.value(QStringLiteral("endDate"))))));
    m_due->setText(currencyText);
    // A due of exactly 0 is shown in the success colour and any other amount in the error colour.
    // The sheet is set at each bind because a reused tile still carries the colour of the member
    // before.
    m_due->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;")
                             .arg(ui::Theme::color(due == 0 ? ui::Token::Success : ui::Token::Error).name()));
    const QColor colour = statusColour(statusText);
    QColor tint = colour;
    // The background is the text colour at 18 percent. HexArgb is needed to keep that alpha, which
    // the plain name() drops: the grey 9e9e9e becomes #2e9e9e9e.
    tint.setAlphaF(0.18);
    m_status->setText(statusText);
    m_status->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px;")
                                .arg(colour.name(), tint.name(QColor::HexArgb)));
}

// --- Virtual list ------------------------------------------------------------------------

MemberListView::MemberListView(Describe describe, QWidget *parent)
    : RowPoolView(kTileHeight, kGap, parent), m_describe(std::move(describe))
{
    setObjectName(QStringLiteral("memberList"));
    // The ring is a child of the viewport, like the tiles, so placeTrailing can position it in the
    // same coordinates.
    m_footer = new ui::Spinner(QStringLiteral("memberListSpinner"), 28, 3, viewport());
    m_footer->resize(m_footer->sizeHint());
    m_footer->hide();
}

// Records the wish and reserves room below the last row; the ring itself is shown and moved in
// placeTrailing. An unchanged wish returns early, so callers may repeat it freely without the
// space being set again.
void MemberListView::setFooterVisible(bool visible)
{
    if (m_footerVisible == visible)
        return;
    m_footerVisible = visible;
    setTrailingSpace(visible ? kFooterHeight : 0);
}

QList<MemberTile *> MemberListView::visibleTiles() const
{
    QList<MemberTile *> tiles;
    // The cast holds because createRowWidget makes nothing but MemberTile objects. A second kind
    // of row widget would break it here and in bindRowWidget.
    for (QWidget *widget : rowWidgetsInView())
        tiles.append(static_cast<MemberTile *>(widget));
    return tiles;
}

// Signals of the tile are wired straight to those of the list, once per tile made. The screen
// connects to the list alone and need not know which tiles exist or get reused.
QWidget *MemberListView::createRowWidget()
{
    auto *tile = new MemberTile(viewport());
    connect(tile, &MemberTile::opened, this, &MemberListView::opened);
    connect(tile, &MemberTile::callPressed, this, &MemberListView::callPressed);
    connect(tile, &MemberTile::whatsAppPressed, this, &MemberListView::whatsAppPressed);
    connect(tile, &MemberTile::renewPressed, this, &MemberListView::renewPressed);
    return tile;
}

void MemberListView::bindRowWidget(QWidget *widget, const Row &row)
{
    // Due and status are not part of the row; they are asked for at each bind. Without a callback
    // the tile gets a default Look instead of a call on an empty function.
    const Look look = m_describe ? m_describe(row) : Look();
    static_cast<MemberTile *>(widget)->bind(row, look.due, look.status, look.dueText);
}

QString MemberListView::rowKey(const Row &row) const
{
    // The same id text that _onMembersChanged collects for refreshMembers; the two must stay alike
    // for a changed member to be found.
    return Rows::text(row.value(QStringLiteral("id")));
}

void MemberListView::placeTrailing(int top)
{
    // The ring stays hidden while its space starts below the visible area, even if it is wanted.
    // Otherwise it is centred: in a viewport 400 wide, a ring 28 wide sits at x = 186, and
    // vertically in the middle of kFooterHeight.
    m_footer->setVisible(m_footerVisible && top < viewport()->height());
    if (m_footerVisible)
        m_footer->move(
            (viewport()->width() - m_footer->width()) / 2, top + (kFooterHeight - m_footer->height()) / 2);
}

// --- Screen ------------------------------------------------------------------------------

MembersScreen::MembersScreen(QWidget *parent) : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("membersScreen"));
    // A plain child widget does not paint its own background unless told to; the palette set below
    // then supplies the colour.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::Theme::color(ui::Token::Background));
    setPalette(pal);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(ui::pad::L, ui::pad::S, ui::pad::L, 0);
    outer->setSpacing(ui::pad::S);

    // 1. Title bar.
    auto *bar = new QHBoxLayout;
    m_back = new QToolButton(this);
    m_back->setObjectName(QStringLiteral("membersBack"));
    m_back->setIcon(ui::makeIcon(ui::Icon::Back, ui::Theme::color(ui::Token::OnSurface)));
    m_back->setAutoRaise(true);
    // Hidden until showEvent can ask the navigator whether there is a screen to go back to.
    m_back->hide();
    // The navigator is looked up at the press and may be absent when the screen is not placed
    // inside one.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (ui::Navigator *nav = ui::Navigator::of(this))
            nav->pop();
    });
    bar->addWidget(m_back);
    auto *title = memberlook::text(QStringLiteral("All Members"), 20);
    title->setObjectName(QStringLiteral("membersTitle"));
    title->setFont(ui::Theme::font(20, QFont::DemiBold));
    bar->addWidget(title);
    m_badge = memberlook::text(QString(), 12);
    m_badge->setObjectName(QStringLiteral("membersBadge"));
    m_badge->setStyleSheet(
        QStringLiteral("color: %1; background: rgba(48,209,88,40); border-radius: 10px; padding: 3px 10px;")
            .arg(ui::Theme::color(ui::Token::Success).name()));
    bar->addWidget(m_badge);
    bar->addStretch(1);
    m_refresh = new ui::RefreshButton(QStringLiteral("membersRefresh"), this);
    // The handler waits for _triggerReload, so its task ends when the store's read has ended, not
    // when it was started.
    m_refresh->setHandler([this]() -> QCoro::Task<void> { co_await _triggerReload(); });
    m_refresh->bindShortcut(this);
    bar->addWidget(m_refresh);
    outer->addLayout(bar);

    // 2. Search.
    m_search = new ui::TextField(QStringLiteral("membersSearchField"));
    m_search->setHint(QStringLiteral("Search members"));
    m_search->setLeadingIcon(ui::Icon::Search);
    m_search->setTrailing(ui::TextField::Trailing::Clear);
    m_search->setFixedHeight(44);
    outer->addWidget(m_search);
    connect(m_search, &ui::TextField::textChanged, this, &MembersScreen::_onSearchEdited);
    // Clearing goes through _clearSearch so that the full list is asked for at once, without the
    // typing delay.
    if (QToolButton *clear = m_search->trailingButton())
        connect(clear, &QToolButton::clicked, this, &MembersScreen::_clearSearch);
    // Each edit starts the timer again, so a search runs once, kDebounceMs after the last
    // keystroke, instead of once per letter.
    _debounce.setSingleShot(true);
    _debounce.setInterval(kDebounceMs);
    connect(&_debounce, &QTimer::timeout, this, &MembersScreen::_runSearch);

    // 3. Gender chips and sort; 4. batch and plan.
    auto *choices = new QHBoxLayout;
    choices->setSpacing(ui::pad::S);
    m_gender = new ui::ChipGroup(ui::ChipGroup::Mode::Single, this);
    // The text doubles as the chip's value and goes into the filter as it stands, so rewording a
    // label here changes the query too.
    for (const QString &g : { QStringLiteral("All"), QStringLiteral("Male"), QStringLiteral("Female") }) {
        auto *chip = new ui::Chip(QStringLiteral("membersGender") + g, g);
        m_gender->addChip(chip, g);
        choices->addWidget(chip);
    }
    // Set before the signal is connected, so showing the starting choice does not count as one
    // made by the user. The status chips further down do the same.
    m_gender->setValue(_genderFilter);
    connect(m_gender, &ui::ChipGroup::selectionChanged, this,
        [this] { _setChoice(_genderFilter, m_gender->value().toString()); });
    choices->addSpacing(ui::pad::M);
    // Each entry carries its sort order as an int, because the box hands values back as QVariant;
    // the handler below casts it back to the enum.
    m_sortBox = new ui::DropDown(QStringLiteral("membersSort"));
    m_sortBox->setEntries({ { QStringLiteral("A→Z"), int(AppStore::MemberSort::az) },
        { QStringLiteral("Z→A"), int(AppStore::MemberSort::za) },
        { QStringLiteral("Newest"), int(AppStore::MemberSort::newest) },
        { QStringLiteral("Oldest"), int(AppStore::MemberSort::oldest) } });
    m_sortBox->setValue(int(_sort));
    // The three boxes take their full width where the window has it and give way in a narrow
    // one, the batch and plan names cut with "…": together with the chips they must fit the
    // smallest window the program allows, or this row would hold the window wider.
    m_sortBox->setMinimumWidth(120);
    connect(m_sortBox, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        // A box without a valid value falls back to the az order. Picking the order already in use
        // starts no read.
        const auto sort = value.isValid() ? AppStore::MemberSort(value.toInt()) : AppStore::MemberSort::az;
        if (sort == _sort)
            return;
        _sort = sort;
        _newQuery();
    });
    choices->addWidget(m_sortBox);
    m_batchBox = new ui::DropDown(QStringLiteral("membersBatch"));
    m_batchBox->setMinimumWidth(110);
    // _setChoice gets the field itself by reference, compares the new value with it and starts a
    // query only on a difference.
    connect(m_batchBox, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        _setChoice(_batchFilter, value.isValid() ? value.toString() : QStringLiteral("All"));
    });
    choices->addWidget(m_batchBox);
    m_planBox = new ui::DropDown(QStringLiteral("membersPlan"));
    m_planBox->setMinimumWidth(110);
    connect(m_planBox, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        _setChoice(_planFilter, value.isValid() ? value.toString() : QStringLiteral("All"));
    });
    choices->addWidget(m_planBox);
    choices->addStretch(1);
    outer->addLayout(choices);

    // 5. Status chips with the store's counts.
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(ui::pad::S);
    m_status = new ui::ChipGroup(ui::ChipGroup::Mode::Single, this);
    // The order matters: _updateCounts gives its numbers to the chips by position. The value for
    // no restriction is "all" in small letters here, but "All" for gender, batch and plan.
    const QList<QPair<QString, QString>> statuses = { { QStringLiteral("all"), QStringLiteral("All") },
        { QStringLiteral("active"), QStringLiteral("Active") },
        { QStringLiteral("expired"), QStringLiteral("Expired") },
        { QStringLiteral("blocked"), QStringLiteral("Blocked") } };
    for (const auto &[value, label] : statuses) {
        auto *chip = new ui::Chip(QStringLiteral("membersStatus") + label, label);
        m_status->addChip(chip, value);
        statusRow->addWidget(chip);
    }
    m_status->setValue(_statusFilter);
    connect(m_status, &ui::ChipGroup::selectionChanged, this,
        [this] { _setChoice(_statusFilter, m_status->value().toString()); });
    statusRow->addStretch(1);
    outer->addLayout(statusRow);

    // 6. The list.
    m_list = new MemberListView([this](const Row &row) { return _describe(row); }, this);
    outer->addWidget(m_list, 1);
    m_empty = memberlook::text(QStringLiteral("No members found"), 15, true);
    m_empty->setObjectName(QStringLiteral("membersEmptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->hide();
    // The empty text has the same stretch as the list because it takes the list's place:
    // _updateListState shows at most one of the two.
    outer->addWidget(m_empty, 1);
    m_failed = failed_read::box(QStringLiteral("membersLoadFailure"), [this] { _retry(); });
    outer->addWidget(m_failed);
    // The list, and its empty text in its place, pull down to reload as the refresh button does.
    for (QWidget *surface : { static_cast<QWidget *>(m_list), static_cast<QWidget *>(m_empty) })
        new ui::PullToRefresh(surface, [this]() -> QCoro::Task<void> { co_await _triggerReload(); });
    // The tasks of these handlers are dropped on purpose: a signal cannot wait, and each coroutine
    // runs on by itself.
    connect(m_list, &MemberListView::opened, this, [this](const Row &row) { (void)_openProfile(row); });
    connect(m_list, &MemberListView::callPressed, this,
        [this](const Row &row) { members_screen::call(this, QVariantMap(row)); });
    connect(m_list, &MemberListView::whatsAppPressed, this,
        [this](const Row &row) { (void)_confirmWhatsApp(row); });
    connect(m_list, &MemberListView::renewPressed, this, [this](const Row &row) { (void)_renew(row); });

    m_watcher = new ui::NearEndWatcher(m_list, 200, this);
    m_watcher->setRequireScrolled(true);
    m_watcher->setAskWhenNotFilled(false);
    connect(m_watcher, &ui::NearEndWatcher::loadMore, this, &MembersScreen::_loadMore);

    connect(&_store, &AppStore::membersChanged, this, &MembersScreen::_onMembersChanged);
    // A tile's due follows the invoices of its member alone.
    connect(&_store.ledger(), &MemberLedger::duesChanged, this, &MembersScreen::_onDuesChanged);
    connect(&_store, &AppStore::statisticsChanged, this, &MembersScreen::_updateCounts);
    connect(&_store, &AppStore::catalogueChanged, this, &MembersScreen::_updateSelectors);
    // A due's text is made by the store's formatCurrency when a tile is bound, so tiles already on
    // screen need binding again after a change of settings.
    connect(&_store, &AppStore::settingsChanged, this, [this] { m_list->rebindAll(); });

    // The signals connected above tell of later changes only, so what the store already holds is
    // taken over by hand. Rows from an earlier read are thus on screen while the new first page is
    // fetched.
    _updateCounts();
    _updateSelectors();
    _onMembersChanged(RowChanges::everything());
    const AppStore::MemberFilter filter = _filter();
    (void)_store.showMemberPage(_sort, filter);
    _updateListState(); // the first page is on its way: the list says it reads
}

MembersScreen::~MembersScreen() = default;

void MembersScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Asked at each showing, since whether there is something to go back to depends on the
    // navigator's stack at that time.
    if (ui::Navigator *nav = ui::Navigator::of(this))
        m_back->setVisible(nav->canPop());
}

// Puts the four choices together afresh for each read. Sort order and search text are not part of
// it and are passed separately.
AppStore::MemberFilter MembersScreen::_filter() const
{
    AppStore::MemberFilter filter;
    filter.statusFilter = _statusFilter;
    filter.genderFilter = _genderFilter;
    filter.batchFilter = _batchFilter;
    filter.planFilter = _planFilter;
    return filter;
}

void MembersScreen::_setChoice(QString &field, const QString &value)
{
    // A group with nothing chosen gives an empty value, which means no restriction. The address of
    // the field tells which spelling is needed: an emptied status becomes "all", an emptied gender
    // "All".
    const QString next = value.isEmpty()
        ? (&field == &_statusFilter ? QStringLiteral("all") : QStringLiteral("All"))
        : value;
    // Without this test, setting a box or chip to the choice it already has would read the list
    // again and scroll it to the top.
    if (field == next)
        return;
    field = next;
    _newQuery();
}

// The way in for changed choices and search text. The refresh button, the pull and _retry call
// _triggerReload directly and leave _fromTop alone, so they do not ask for a jump to the first
// row.
void MembersScreen::_newQuery()
{
    // Other choices give other rows: they are shown from the first one, not from where the
    // last list was scrolled to.
    _fromTop = true;
    (void)_triggerReload();
}

// Reads the first page, either of the search or of the plain list. The rows arrive through
// membersChanged. Nothing of the screen is used after the wait, so no check is needed that it
// still exists; code added after a co_await here would need one.
QCoro::Task<> MembersScreen::_triggerReload()
{
    const AppStore::MemberFilter filter = _filter();
    if (!_searchText.isEmpty()) {
        // Copied because the user may go on typing into _searchText while this read is awaited.
        const QString text = _searchText;
        co_await _store.searchMembers(text, true, filter);
    } else {
        const AppStore::MemberSort sort = _sort;
        co_await _store.showMemberPage(sort, filter);
    }
}

void MembersScreen::_onSearchEdited(const QString &text)
{
    // Trimmed, so a box with nothing but spaces counts as no search and _triggerReload takes the
    // plain list.
    _searchText = text.trimmed();
    _debounce.start();
}

void MembersScreen::_runSearch()
{
    // The screen's own first page (with its sort and filters) replaces the store's default
    // one, so the rows shown always match the chips.
    _newQuery();
}

void MembersScreen::_clearSearch()
{
    // A timer still running from the last keystroke would start a second, needless read after the
    // one below.
    _debounce.stop();
    {
        // Without the blocker, clear() would reach _onSearchEdited and start the timer again. As
        // the edit goes unheard, _searchText has to be emptied by hand below.
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    _searchText.clear();
    _newQuery();
}

void MembersScreen::_loadMore()
{
    // Near the end of the list this can be asked for repeatedly. A request during a read, or after
    // the last page, is dropped.
    if (_store.membersLoading || !_store.membersHasMore)
        return;
    const AppStore::MemberFilter filter = _filter();
    if (_store.searchActive) {
        // The box has been edited but its search has not run yet. With "ann" in the store and
        // "anna" in the box, another page of "ann" would be added to a list about to be replaced.
        if (_store.searchQuery != _searchText)
            return;
        // The false asks for a further page, where _triggerReload passes true for the first one;
        // the plain list below does the same through loadMemberPage.
        const QString text = _searchText;
        (void)_store.searchMembers(text, false, filter);
    } else {
        const AppStore::MemberSort sort = _sort;
        (void)_store.loadMemberPage(false, sort, filter);
    }
}

void MembersScreen::_retry()
{
    // With no rows the first page is what failed, so it is read again. With rows on screen the
    // next page is asked for, and those already read stay where they are.
    if (m_list->rows().isEmpty())
        (void)_triggerReload();
    else
        _loadMore();
    _updateListState(); // the read runs: the failure goes until it ends
}

// Turns the store's page rows into the rows of the list, binding as few tiles again as it can. If
// the same members stand in the same places, the changed ones are refreshed; otherwise the list
// gets the new rows as a whole.
void MembersScreen::_onMembersChanged(const RowChanges &changes)
{
    const RowList &source = _store.pagedMembers;
    const RowList &shown = m_list->rows();
    const auto visible = [](const Row &row) {
        // A row is left out only if the mark is a real bool and true; rows without the mark are
        // shown.
        const QVariant out = row.value(QStringLiteral("markedOut"));
        return !(out.typeId() == QMetaType::Bool && out.toBool());
    };
    RowList rows;
    rows.reserve(source.size());
    for (const Row &row : source) {
        if (visible(row))
            rows.append(row);
    }
    // The short way needs equal counts, compared after the marked-out rows are gone. A change that
    // covers everything skips it.
    if (!changes.all && rows.size() == shown.size()) {
        // The same members in the same places (a few rows changed, here or at another desk):
        // only their tiles are bound again.
        const auto idOf = [](const Row &r) { return Rows::text(r.value(QStringLiteral("id"))); };
        QSet<QString> touched;
        bool samePlaces = true;
        // Shown A, B, C and now A, a changed B, C: the places match and only B is touched. With A,
        // C, D the ids differ at the second place, the loop stops and the whole list is set.
        for (qsizetype i = 0; i < rows.size() && samePlaces; ++i) {
            // Rows that share their data are the same row, which is cheap to test; ids are read
            // only where they do not. Same id but separate data means the member's row was
            // replaced.
            samePlaces = rows.at(i).isSharedWith(shown.at(i)) || idOf(rows.at(i)) == idOf(shown.at(i));
            if (samePlaces && !rows.at(i).isSharedWith(shown.at(i)))
                touched.insert(idOf(rows.at(i)));
        }
        if (samePlaces) {
            if (!touched.isEmpty()) {
                // The new rows go in first, so that the refresh after it binds the tiles from them
                // and not from the old ones.
                m_list->setRows(rows);
                m_list->refreshMembers(touched);
            }
            _updateListState();
            return;
        }
    }
    // Unchanged rows keep their tiles: setRows only rebinds what is not the same row.
    m_list->setRows(rows, _fromTop);
    // The flag outlives changes reported while the read still runs, so rows that arrive later are
    // also shown from the top.
    if (!_store.membersLoading)
        _fromTop = false; // the new query's rows are in
    _updateListState();
}

// Decides from the row count and the store's loading, error and has-more fields what is seen. It
// has to run after each change to one of them, which is why the constructor and _retry call it
// right after starting a read.
void MembersScreen::_updateListState()
{
    const bool empty = m_list->rows().isEmpty();
    // A failed read says so below the rows it did get, or in their place; it is never taken
    // for the end of the list, and the list does not ask again on its own until it is retried.
    const bool failed = !_store.membersLoading && !_store.membersReadError.isEmpty();
    // "No members found" needs all four: no rows, no failure, no read running and no further page.
    // While a first page is read the rows are missing too, but the ring is shown instead.
    const bool none = empty && !failed && !_store.membersLoading && !_store.membersHasMore;
    failed_read::show(m_failed, QStringLiteral("the members"), failed ? _store.membersReadError : QString());
    m_empty->setVisible(none);
    // After a failure with 20 rows on screen the list stays and the failure box stands below it;
    // with none, the box takes the list's place.
    m_list->setVisible(!none && !(failed && empty));
    // Its ring also stands in for the rows while the first of them are read: an empty list
    // that is still reading says so, instead of looking as if there were nobody.
    m_list->setFooterVisible(
        (_store.membersHasMore && !empty && !failed) || (empty && _store.membersLoading));
    // The watcher gets both values before recheck, which would otherwise judge by the old state. A
    // failure is passed on as nothing more to load, and that keeps it from asking again by itself.
    m_watcher->setLoading(_store.membersLoading);
    m_watcher->setHasMore(_store.membersHasMore && !failed);
    m_watcher->recheck();
}

void MembersScreen::_onDuesChanged(const QSet<QString> &members, bool all)
{
    // When all is set the member set is not looked at and every tile is bound again; otherwise the
    // refresh is limited to the members named.
    if (all)
        m_list->rebindAll();
    else
        m_list->refreshMembers(members);
}

void MembersScreen::_updateCounts()
{
    // The numbers are asked of the store, not counted from the rows on screen, which hold just the
    // pages read so far.
    m_badge->setText(
        QStringLiteral("Active %1 / %2").arg(_store.activeMembersCount()).arg(_store.totalMembersCount()));
    // In the order of the status chips built in the constructor: all, active, expired, blocked.
    // The loop stops at the shorter of the two lists, so a chip added there without a number here
    // keeps its count unset.
    const QList<qint64> counts = { _store.totalMembersCount(), _store.activeMembersCount(),
        _store.expiredMembersCount(), _store.blockedMembersCount() };
    const QList<ui::Chip *> chips = m_status->chips();
    for (int i = 0; i < chips.size() && i < counts.size(); ++i)
        chips.at(i)->setCount(int(counts.at(i)));
}

void MembersScreen::_updateSelectors()
{
    // "All Batches" and "All Plans" say which choice each selector holds.
    QList<ui::DropDownEntry> batches = { { QStringLiteral("All Batches"), QStringLiteral("All") } };
    // The name is both what is shown and what the filter compares; just the first entry has a
    // value, "All", that differs from its label.
    for (const QString &name : _store.batchNames())
        batches.append({ name, name });
    QList<ui::DropDownEntry> plans = { { QStringLiteral("All Plans"), QStringLiteral("All") } };
    for (const QString &name : _store.planNames())
        plans.append({ name, name });
    {
        // Refilling a box changes its value. Unblocked, that would reach _setChoice as if the user
        // had picked something, and a mere change of the catalogue would start a new query.
        const QSignalBlocker b1(m_batchBox);
        const QSignalBlocker b2(m_planBox);
        m_batchBox->setEntries(batches);
        m_planBox->setEntries(plans);
        const bool batchKnown = std::any_of(batches.cbegin(), batches.cend(),
            [&](const ui::DropDownEntry &e) { return e.value == _batchFilter; });
        m_batchBox->setValue(batchKnown ? _batchFilter : QStringLiteral("All"));
        const bool planKnown = std::any_of(
            plans.cbegin(), plans.cend(), [&](const ui::DropDownEntry &e) { return e.value == _planFilter; });
        m_planBox->setValue(planKnown ? _planFilter : QStringLiteral("All"));
    }
}

// Runs at each bind. The status is worked out against today's date, so a tile left on screen past
// midnight keeps yesterday's status until it is bound again.
MemberListView::Look MembersScreen::_describe(const Row &row)
{
    const QString id = Rows::text(row.value(QStringLiteral("id")));
    MemberListView::Look look;
    look.due = _store.memberDue(id);
    look.dueText = _store.formatCurrency(double(look.due));
    look.status = MemberStatus::label(MemberStatus::of(row, Clock::today()).status);
    return look;
}

// The row is taken by value and lives in the coroutine. The tile it came from may be bound to
// another member while the profile is open.
QCoro::Task<> MembersScreen::_openProfile(Row row)
{
    // The wait lasts as long as the profile is open, and the screen may be gone by then. QPointer
    // turns null in that case, so it is tested before the list is reloaded.
    QPointer<MembersScreen> self(this);
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav)
        co_return;
    const QVariant argument = QVariant(QVariantMap(row));
    const QVariant result = co_await nav->pushNamed(routes::memberProfile, argument);
    if (!self)
        co_return;
    // Only a deleted member (result true) changes the list.
    if (result.typeId() == QMetaType::Bool && result.toBool())
        co_await _triggerReload();
}

QCoro::Task<> MembersScreen::_confirmWhatsApp(Row row)
{
    QPointer<MembersScreen> self(this);
    const QVariantMap member(row);
    // Worked out before the dialog, which shows the number. If no usable number comes out, the
    // user is told so and no question is asked.
    const auto digits
        = phone_text::chatDigits(phoneOf(member), phone_text::callingCodeOf(member, _store.countryDialCode));
    if (!digits) {
        memberlook::snack(this, QStringLiteral("Invalid phone number"), true, QStringLiteral("membersSnack"));
        co_return;
    }
    const QVariant nameValue = row.value(QStringLiteral("name"));
    // The fallback is worded to fit the sentence: "Chat with this member?".
    const QString name
        = nameValue.isValid() && !nameValue.isNull() ? Rows::text(nameValue) : QStringLiteral("this member");
    ui::ConfirmDialog dialog;
    dialog.title = QStringLiteral("Open WhatsApp?");
    dialog.text = QStringLiteral("Chat with ") + name + QStringLiteral("?\n\nNumber: +") + *digits;
    dialog.confirmText = QStringLiteral("Open");
    dialog.objectName = QStringLiteral("membersWhatsAppDialog");
    const bool open = co_await ui::OverlayManager::of(this)->confirm(dialog);
    // The screen is tested as well as the answer, since the lines after this use it as the parent
    // of the message.
    if (!self || !open)
        co_return;
    UrlLauncher *launcher = PluginRegistry::instance().find<UrlLauncher>();
    const QUrl link = members_screen::whatsAppLink(*digits);
    // The launcher is null when no such plugin is registered. That and a launch reporting failure
    // end in the same message.
    if (!launcher || !launcher->launch(link))
        memberlook::snack(
            this, QStringLiteral("Unable to open WhatsApp."), true, QStringLiteral("membersSnack"));
}

// Nothing is reloaded after the sheet closes; the tiles follow when the store reports changed
// members or the ledger changed dues. The screen is not used after the wait, so it needs no guard.
QCoro::Task<> MembersScreen::_renew(Row row)
{
    const QVariantMap member = QVariantMap(row);
    co_await RenewMemberSheet::show(this, member);
}
