/*
 * Builds the logged-in member's home page: profile, pass with dates and dues, quick tools and
 * alerts, shown from the member record the shared store holds. Store signals lead to a comparison
 * of what the page shows with what it last showed, and only a difference clears the column and
 * queues the cards again, one per turn of the event loop. Refreshing asks the store to read again
 * and leaves the redraw to those signals. Work that waits on the store or on a dialog runs in
 * coroutines, which check that the page still exists before touching it again. Pages opened from
 * here come from factories registered through a static setter, so this code needs no knowledge of
 * their classes.
 */
#include "ui/screens/memberportal/MemberDashboardScreen.h"

#include "data/member_status.h"
#include "data/store.h"
#include "system/Clock.h"
#include "ui/controls/Avatar.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/controls/Lists.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/access/AccessLook.h"
#include "ui/screens/memberportal/GlyphPictures.h"
#include "ui/screens/memberportal/MemberOnlyInvoices.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/screens/shell/ShellPages.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/DialogWait.h"
#include "ui/widgets/FailedRead.h"
#include "ui/widgets/Pulsing.h"
#include "ui/widgets/StatusDialogs.h"
#include "utils/PhoneText.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The one set of page factories, shared by all instances of the screen. It is created at first
// use, so setPages can be called at any point of start-up, and it lives until the program ends,
// which lets _fitnessToolsRow keep pointers into it.
MemberDashboardScreen::Pages &pages()
{
    static MemberDashboardScreen::Pages p;
    return p;
}

// Takes several keys because a record may carry the same value under different names, such as the
// member's number under "memberId" or "id". The order of the keys is the order of preference, so
// callers that must agree on a value have to pass them in the same order.
QString textOf(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    return Rows::text(member_only_invoices::firstPresent(row, keys));
}

// Day, month and full year without leading zeros: 5 March 2025 gives "5-3-2025". Used in the
// alerts' sentences, while the cards show their dates through _fmtDate.
QString unpadded(const QDateTime &date)
{
    return QStringLiteral("%1-%2-%3").arg(date.date().day()).arg(date.date().month()).arg(date.date().year());
}

// The common base of the page's texts. The font is set after memberlook::text has made the label,
// because that call takes a size but no weight; an empty colour leaves the label's own colour
// alone.
QLabel *label(const QString &objectName, const QString &text, int size, QFont::Weight weight, QWidget *parent,
    const QString &colour = {})
{
    auto *l = memberlook::text(text, size, false, parent);
    l->setObjectName(objectName);
    l->setFont(ui::Theme::font(size, weight));
    if (!colour.isEmpty())
        l->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    return l;
}

// A label of one line: a heading, a caption, a figure. Its size is worked out once, where a
// wrapping label is measured again at each width its layout tries, and a colour emoji in
// the text is read and decoded anew at every measure.
QLabel *line(const QString &objectName, const QString &text, int size, QFont::Weight weight, QWidget *parent,
    const QString &colour = {})
{
    // A text such as "All clear ✨" becomes a composed label whose emoji is a picture, and the
    // others, such as "days to go", become an ordinary label. An emoji that is the whole text has
    // no space before it, gives -1 and stays ordinary too.
    if (const qsizetype at = glyphpictures::trailingEmojiAt(text); at > 0) {
        QLabel *l = glyphpictures::trailingLine({ text, ui::Theme::font(size, weight) }, at, colour, parent);
        // The outer label carries the name, so a lookup by name finds the same object whichever
        // way the line was built.
        l->setObjectName(objectName);
        return l;
    }
    QLabel *l = label(objectName, text, size, weight, parent, colour);
    // Keeps the text on one line whatever label() chose, so its height does not depend on the
    // width the layout offers.
    l->setWordWrap(false);
    return l;
}

// White at 70 percent, written as a style-sheet colour because label() and line() put their colour
// argument into a style sheet as it stands.
const QString kDimmed = QStringLiteral("rgba(255,255,255,0.7)");

} // namespace

// Takes over just the factories that are filled in, so separate callers can each register their
// own pages without wiping the others. It follows that an empty factory cannot be used to take a
// page away again.
void MemberDashboardScreen::setPages(Pages p)
{
    if (p.fitnessCalculator)
        pages().fitnessCalculator = std::move(p.fitnessCalculator);
    if (p.dietPlan)
        pages().dietPlan = std::move(p.dietPlan);
    if (p.savedDietPlans)
        pages().savedDietPlans = std::move(p.savedDietPlans);
    if (p.logoutLoading)
        pages().logoutLoading = std::move(p.logoutLoading);
}

// --- Rules ----------------------------------------------------------------------------------

std::optional<int> MemberDashboardScreen::daysLeft(const std::optional<QDateTime> &end, const QDateTime &now)
{
    // No end date stays distinct from 0, which means the plan ends today. The pass card shows a
    // dash for the first and the figure 0 for the second.
    if (!end)
        return std::nullopt;
    // Whole calendar days, as every screen counts them.
    return int(MemberStatus::daysLeft(*end, now.date()).value_or(0));
}

// The returned words are also compared as text in _membershipBigCard, which picks the chip's
// colour by "ACTIVE" and "No Plan". Changing a word here means changing it there, or the chip
// falls into the error colour. The switch has no default, so a status added to the enum without
// its own case would be reported as "ACTIVE".
QString MemberDashboardScreen::statusFor(const QVariantMap &member, const QDate &today)
{
    // The status every list shows for the member, in the pass's words.
    switch (MemberStatus::of(Row(member), today).status) {
    case MemberStatus::Status::Blocked:
        return QStringLiteral("BLOCKED");
    case MemberStatus::Status::Expired:
        return QStringLiteral("EXPIRED");
    case MemberStatus::Status::NoEnd:
        return QStringLiteral("No Plan");
    case MemberStatus::Status::Vip:
    case MemberStatus::Status::Active:
        break;
    }
    return QStringLiteral("ACTIVE");
}

// Puts at most one alert about the plan first and then two fixed entries. With 3 days left the
// member reads "expires in 3 day(s)"; with 0 or -2 the plan counts as expired; with 6 or more, or
// without an end date, there is no plan alert. The third value of an entry is its type, by which
// _notificationCard picks icon and colour.
QList<MemberDashboardScreen::Notification> MemberDashboardScreen::_generateMemberNotifications(
    const std::optional<QDateTime> &end, const std::optional<int> &days)
{
    QList<Notification> list;
    // A plan ending today has expired, as the pass above the alerts says: "expiring soon" is
    // for the days before the last one.
    if (end && days && *days >= 1 && *days <= 5) {
        list.append({ QStringLiteral("Membership expiring soon ⏳"),
            QStringLiteral("Your plan expires in %1 day(s) on %2.").arg(*days).arg(unpadded(*end)),
            QStringLiteral("alert") });
    } else if (end && days && *days <= 0) {
        list.append({ QStringLiteral("Membership expired 💀"),
            QStringLiteral("Your membership expired on %1. Time to renew!").arg(unpadded(*end)),
            QStringLiteral("expired") });
    }
    // These two are added in every case, so the alerts card always has rows. _prepareGlyphs relies
    // on them standing after the plan's alert.
    list.append({ QStringLiteral("Karvello News 🚀"),
        QStringLiteral("Exciting features & offers are dropping soon."), QStringLiteral("global") });
    list.append({ QStringLiteral("Gym Updates 📣"),
        QStringLiteral("Check here for the latest vibes from your gym admin."), QStringLiteral("gym") });
    return list;
}

// An absent date becomes "-", so the pass reads "End: -" for a member without an end date.
QString MemberDashboardScreen::_fmtDate(const std::optional<QDateTime> &date)
{
    return date ? member_profile_screen::fmtDdMmYy(*date) : QStringLiteral("-");
}

// Limits the bar's title to 20 characters. A name of exactly 20 is kept whole, while one of 21
// keeps its first 17 and gets three dots, which makes 20 again.
QString MemberDashboardScreen::titleText(const QString &gymName)
{
    return gymName.size() > 20 ? gymName.left(17) + QStringLiteral("...") : gymName;
}

// Returns the first problem found, or nullopt when the form may be sent. Empty fields are tested
// before the comparison, so three empty fields ask for input instead of counting as matching
// passwords. Whether the old password is right is not decided here: that answer comes from the
// store's call in _savePassword.
std::optional<QString> MemberDashboardScreen::passwordFormError(
    const QString &oldPassword, const QString &newPassword, const QString &repeated, bool hasRecord)
{
    if (oldPassword.isEmpty() || newPassword.isEmpty() || repeated.isEmpty())
        return QStringLiteral("All fields are required 🛑");
    if (newPassword != repeated)
        return QStringLiteral("Passwords do not match \U0001F645\u2642\uFE0F");
    // Without a loaded record there is no member whose password could be changed, and the form
    // answers as it does for a refused old password.
    if (!hasRecord)
        return QStringLiteral("Old password is incorrect ❌");
    return std::nullopt;
}

QString MemberDashboardScreen::passwordChangeError(const QString &error)
{
    // The auth service refused the old password: the same words as the form's own check.
    if (error == QLatin1String("Old password is incorrect"))
        return QStringLiteral("Old password is incorrect ❌");
    QString text = error;
    // Cuts the first "Exception: ", which is 11 characters long, together with its space:
    // "Exception: no network" becomes "Error: no network". A text without it is kept whole behind
    // "Error: ".
    const qsizetype at = text.indexOf(QLatin1String("Exception: "));
    if (at >= 0)
        text.remove(at, 11);
    return QStringLiteral("Error: ") + text;
}

// --- Screen ---------------------------------------------------------------------------------

MemberDashboardScreen::MemberDashboardScreen(QWidget *parent) : QWidget(parent), store(AppStore::instance())
{
    setObjectName(QStringLiteral("memberDashboardScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Has to exist before the title, the bar buttons, the pull gesture and _rebuild below, since
    // all of them work on it. The name shown at first is the one m_gymName starts with, until
    // _loadGymName has read the real one.
    m_page
        = new pageparts::ScrollPage(QStringLiteral("memberDashboardPage"), titleText(m_gymName), true, this);
    outer->addWidget(m_page);

    // The gym's name in blue, pink and orange, with a pink glow that swells and fades.
    const GlowingTitle::Look look { QColor(0x3B, 0x82, 0xF6), QColor(0xEC, 0x48, 0x99),
        QColor(0xF9, 0x73, 0x16), QColor(0xFF, 0x2D, 0x95), 0.4, 1.0, 16, 22, 3000 };
    auto *title = new GlowingTitle(QStringLiteral("memberGymTitle"), look);
    QFont titleFont = ui::Theme::font(22, QFont::Black);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title->setFont(titleFont);
    m_page->setTitleLabel(title);

    auto *refresh = accesslook::iconButton(QStringLiteral("memberRefreshButton"), ui::Icon::Refresh,
        ui::Theme::color(ui::Token::OnSurface), QStringLiteral("Refresh"));
    // The returned task is dropped: a QCoro coroutine starts at once and runs on without its Task
    // object. The page can therefore be destroyed while the refresh is still waiting, and
    // _refreshData guards itself against that.
    connect(refresh, &QToolButton::clicked, this, [this] { (void)_refreshData(); });
    m_page->addBarWidget(refresh);
    auto *pull = new ui::PullToRefresh(m_page->scrollArea(), [this] { return _refreshData(); });
    // Pulling is allowed only once a record is shown. Before that the page holds a spinner or the
    // failure box, and the box brings its own retry.
    pull->setCanPull([this] { return store.memberRecord.has_value(); });
    auto *logout = accesslook::iconButton(QStringLiteral("memberLogoutButton"), ui::Icon::Power,
        ui::Theme::color(ui::Token::Error), QStringLiteral("Log out"));
    // A red power button on a faint red disc.
    logout->setStyleSheet(QStringLiteral("QToolButton { border: none; background: rgba(255,69,58,40);"
                                         " border-radius: 20px; }"
                                         "QToolButton:hover { background: rgba(255,69,58,80); }"));
    connect(logout, &QToolButton::clicked, this, [this] { (void)_logoutMember(); });
    m_page->addBarWidget(logout);

    // The store announces every area after each read (the gym's name, a reload) while this
    // member's pass, dues and alerts rarely change: the page, whose texts are slow to lay out
    // (the colour emoji are read again at each measure), is built again only when they did.
    connect(&store, &AppStore::sessionChanged, this, [this] { _rebuildIfChanged(); });
    connect(&store, &AppStore::paymentsChanged, this, [this] { _rebuildIfChanged(); });
    connect(&store, &AppStore::membersChanged, this, [this] { _rebuildIfChanged(); });
    connect(&store, &AppStore::settingsChanged, this, [this] { _rebuildIfChanged(); });
    // The first build comes after the connections, so a change the store announces from here on is
    // compared with the state this build records.
    _rebuild();
    // Runs after _rebuild has queued the cards. A card that needs a picture before its turn has
    // come draws it on the spot, and the queued step then finds it done and skips it.
    _prepareGlyphs();
    (void)_loadGymName();
}

// A prepared picture is found again by its text, font, emoji position and pixel ratio. The texts,
// sizes and weights listed here must therefore equal the ones the cards use: if "Your Pass 🎟️"
// were 18 here and 17 on the card, the card would not find the picture and would draw its own
// while it is being built. The colour plays no part in the lookup.
void MemberDashboardScreen::_prepareGlyphs()
{
    // The lines of the cards that end in an emoji, and the tools' emoji, drawn in the turns
    // after the opening one, beside the cards'.
    QList<glyphpictures::Line> lines {
        { QStringLiteral("Your Pass 🎟️"), ui::Theme::font(17, QFont::Bold) },
        { QStringLiteral("Clear ASAP 🙏"), ui::Theme::font(13, QFont::DemiBold) },
        { QStringLiteral("All clear ✨"), ui::Theme::font(13, QFont::DemiBold) },
        { QStringLiteral("Quick Tools ⚡️"), ui::Theme::font(18, QFont::Bold) },
        { QStringLiteral("Alerts & Vibes 🔔"), ui::Theme::font(17, QFont::Bold) },
    };
    // Only the titles are used, so any date will do. One day left gives the "expiring soon" title
    // and the two fixed ones; -1 gives the "expired" title, and mid(0, 1) takes just that one
    // because the two after it are already in the first list. That makes four titles.
    const QDateTime now = Clock::now();
    for (const Notification &n :
        _generateMemberNotifications(now, 1) + _generateMemberNotifications(now, -1).mid(0, 1))
        lines.append({ n.title, ui::Theme::font(15, QFont::Bold) });
    QList<glyphpictures::Line> glyphs;
    for (const QString &emoji : { QStringLiteral("⚖️"), QStringLiteral("🥗"), QStringLiteral("📋") })
        glyphs.append({ emoji, ui::Theme::font(26) });
    glyphpictures::prepare(this, lines, glyphs);
}

// Prefers the name from the receipt settings, falls back to the store's own lookup when that is
// blank, and to "GYM" when both are empty. The page may be closed during either wait, so self is
// checked after each one before a member is used.
QCoro::Task<> MemberDashboardScreen::_loadGymName()
{
    QPointer<MemberDashboardScreen> self(this);
    co_await store.loadReceiptSettings();
    if (!self)
        co_return;
    QString name = Rows::text(store.receiptSettings.value(QStringLiteral("gymName"))).trimmed();
    if (name.isEmpty()) {
        name = co_await store.getGymName();
        if (!self)
            co_return;
    }
    // Keeps the full name and shortens it only for display, so m_gymName never holds the cut form.
    m_gymName = name.isEmpty() ? QStringLiteral("GYM") : name;
    m_page->titleLabel()->setText(titleText(m_gymName));
}

QCoro::Task<> MemberDashboardScreen::_refreshData()
{
    QPointer<MemberDashboardScreen> self(this);
    // Copies taken before the wait, so the read keeps to one gym and one member even if the
    // store's session changes meanwhile. If one of the three is missing there is nobody to read
    // for, and the refresh ends without a message.
    const QString gymId = store.activeGymId;
    const QString memberId = store.memberId.value_or(QString());
    const QString phone = store.memberPhone.value_or(QString());
    if (gymId.isEmpty() || memberId.isEmpty() || phone.isEmpty())
        co_return;
    try {
        co_await store.initForMemberReadOnly(gymId, memberId, phone);
    } catch (const std::exception &e) {
        // The page says so above what it kept showing (the store's memberReadError), with a
        // retry, for as long as it holds.
        qWarning().noquote() << QStringLiteral("❌ Refreshing the member's details failed: ")
                + QString::fromUtf8(e.what());
        // Leaves without touching the page, which may be gone by now, and this is why no check of
        // self is needed on this path. The gym's name is read again only after a successful
        // refresh.
        co_return;
    }
    if (!self)
        co_return;
    // The cards are not rebuilt from here: that happens through the store's signals and
    // _rebuildIfChanged. Only the title, which is no part of _shownState, has to be set
    // separately.
    co_await _loadGymName();
}

void MemberDashboardScreen::_snack(const QString &text)
{
    memberlook::snack(this, text, true, QStringLiteral("memberDashboardSnackBar"));
}

// Looks for the navigator before calling the factory, because the new page is built inside the
// navigator's host. A factory nobody registered is empty and makes the click do nothing.
void MemberDashboardScreen::_push(const std::function<QWidget *(QWidget *)> &make)
{
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav || !make)
        return;
    (void)nav->push(make(nav->pageHost()));
}

// The invoices page is opened by route name with the record's "id" as its argument, so the record
// has to be loaded first.
void MemberDashboardScreen::_viewInvoices()
{
    if (!store.memberRecord)
        return;
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav)
        return;
    const QVariantMap arguments { { QStringLiteral("memberId"),
        Rows::text(store.memberRecord->value(QStringLiteral("id"))) } };
    (void)nav->pushNamed(QStringLiteral("/invoices"), arguments);
}

// A fingerprint of what the cards are made from, compared as bytes. Anything new that a card reads
// from outside the member record has to be added here, or the page will keep showing the old value
// after it changes.
QByteArray MemberDashboardScreen::_shownState() const
{
    if (!store.memberRecord)
        return QByteArrayLiteral("-\n") + store.memberReadError.toUtf8();
    // The keys stand in the same order as in _membershipBigCard, so the dues compared here are the
    // dues shown there. They are compared as formatted text, which also catches a change of the
    // currency's format.
    const QString memberId = textOf(store.memberRecord->toMap(), { "memberId", "id" });
    const QString dues = store.formatCurrency(double(store.memberDues(memberId).dues));
    // The dial code is part of it because the header's phone number uses it. The date is there
    // because days left and status change at midnight although the record does not; the page then
    // follows at the store's next signal.
    return store.memberRecord->toJson() + '\n' + dues.toUtf8() + '\n' + store.countryDialCode.toUtf8() + '\n'
        + Clock::today().toString(Qt::ISODate).toUtf8() + '\n' + store.memberReadError.toUtf8();
}

// One read can raise several of the store's signals in a row. The first one that finds a
// difference rebuilds and records the new state, and the following ones find it equal and do
// nothing.
void MemberDashboardScreen::_rebuildIfChanged()
{
    if (_shownState() != m_shownState)
        _rebuild();
}

void MemberDashboardScreen::_rebuild()
{
    // Recorded before the cards are made, so a signal that arrives while they are still being
    // added does not start the same build again.
    m_shownState = _shownState();
    // Makes the steps still queued by an earlier build stop. Without the new number they would add
    // their cards to the column just cleared, and the page would show cards twice.
    ++m_buildRun;
    m_page->clearColumn();
    QVBoxLayout *column = m_page->column();
    column->setSpacing(16);
    // A refresh that failed keeps what was shown and says so above it, with a retry; it
    // reads again by itself once the backend answers again.
    ui::LoadFailure *failure = nullptr;
    if (!store.memberReadError.isEmpty()) {
        failure = failed_read::box(
            QStringLiteral("memberRefreshFailure"), [this] { (void)_refreshData(); }, m_page);
        failure->setFailure(QStringLiteral("Could not refresh your details."), store.memberReadError);
        failure->show();
    }
    // With no record there are two cases: a failed read shows the failure box, and no failure
    // means the data is still on its way and a spinner is shown. The stretches above and below
    // keep either one in the middle.
    if (!store.memberRecord) {
        column->addStretch(1);
        if (failure)
            column->addWidget(failure);
        else
            column->addWidget(new ui::Spinner(QStringLiteral("memberDashboardSpinner")), 0, Qt::AlignHCenter);
        column->addStretch(1);
        return;
    }
    if (failure)
        column->addWidget(failure);
    // Record, end date and days are taken once and captured by value, so the cards of one build
    // agree with each other even if the store changes between two turns.
    const QVariantMap member = store.memberRecord->toMap();
    const std::optional<QDateTime> end = AppStore::safeDate(member.value(QStringLiteral("endDate")));
    const std::optional<int> days = daysLeft(end, Clock::now());
    column->addStretch(1);
    // The cards come one per turn, after the turn that opened the page: their texts are slow
    // to lay out, and building, laying out and painting the whole page (or the shell and its
    // first card) in one turn froze the window. A later build drops the steps of an earlier one.
    using Step = std::function<QList<QWidget *>()>;
    // The order of the steps is the order of the cards on the page. Each step returns a list,
    // since the quick tools bring a heading and a row that belong in the same turn.
    QList<Step> steps {
        [this, member] { return QList<QWidget *> { _headerCard(member) }; },
        [this, member, days] { return QList<QWidget *> { _membershipBigCard(member, days) }; },
        [this] {
            return QList<QWidget *> { line(QStringLiteral("quickToolsHeading"),
                                          QStringLiteral("Quick Tools ⚡️"), 18, QFont::Bold, this),
                _fitnessToolsRow() };
        },
        [this, end, days] {
            return QList<QWidget *> { _notificationCard(_generateMemberNotifications(end, days)) };
        },
    };
    // Holds this build's number for comparison in the later turns. If m_buildRun has moved on
    // from, say, 4 to 5, the steps of build 4 return false and are not called again.
    const quint64 run = m_buildRun;
    shellpages::eachTurn(this, [this, run, steps = std::move(steps)]() mutable {
        if (run != m_buildRun || steps.isEmpty())
            return false;
        QVBoxLayout *column = m_page->column();
        for (QWidget *widget : steps.takeFirst()())
            column->insertWidget(column->count() - 1, widget);
        return !steps.isEmpty();
    });
}

QWidget *MemberDashboardScreen::_headerCard(const QVariantMap &member)
{
    auto *card = new ui::Card(QStringLiteral("memberHeaderCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(ui::pad::L, ui::pad::L, ui::pad::L, ui::pad::L);
    layout->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setSpacing(ui::pad::L);
    QString name = Rows::text(member.value(QStringLiteral("name")));
    if (name.isEmpty())
        name = QStringLiteral("Member");
    auto *avatar = new ui::Avatar(QStringLiteral("memberAvatar"), 64, card);
    avatar->setSource(Rows::text(member.value(QStringLiteral("avatarUrl"))));
    top->addWidget(avatar, 0, Qt::AlignTop);
    auto *who = new QVBoxLayout;
    who->setSpacing(4);
    // A long name or address wraps to a few lines and is then cut with "…"; resting the
    // pointer on it shows it whole.
    who->addWidget(
        memberlook::clampLines(label(QStringLiteral("memberName"), name, 20, QFont::Bold, card), 2));
    QString id = textOf(member, { "id", "memberId" });
    if (id.isEmpty())
        id = QStringLiteral("—");
    who->addWidget(pageparts::chip(QStringLiteral("memberIdChip"), QStringLiteral("ID: ") + id, {}, card), 0,
        Qt::AlignLeft);
    // The store's dial code goes into this number, which is why _shownState includes it.
    who->addWidget(label(QStringLiteral("memberPhone"),
        phone_text::withCode(Rows::text(member.value(QStringLiteral("phone"))),
            phone_text::callingCodeOf(QVariantMap(member), store.countryDialCode)),
        14, QFont::Normal, card, kDimmed));
    top->addLayout(who, 1);
    layout->addLayout(top);

    QString birth;
    // The first of these keys that holds a value settles the matter. If that value cannot be read
    // as a date, the birthdate stays empty and is shown as "—", and the later keys are not tried.
    for (const char *key : { "birthdate", "dob", "dateOfBirth", "birthDate" }) {
        const QVariant v = member.value(QLatin1String(key));
        if (v.isValid() && !v.isNull()) {
            if (const std::optional<QDateTime> date = AppStore::safeDate(v))
                birth = _fmtDate(date);
            break;
        }
    }
    const QList<std::tuple<QString, QString, QString, QString>> facts {
        { QStringLiteral("memberGender"), QStringLiteral("👤"), QStringLiteral("Gender"),
            Rows::text(member.value(QStringLiteral("gender"))) },
        { QStringLiteral("memberBirthdate"), QStringLiteral("🎂"), QStringLiteral("Birthdate"), birth },
        { QStringLiteral("memberAddress"), QStringLiteral("📍"), QStringLiteral("Address"),
            Rows::text(member.value(QStringLiteral("address"))) },
    };
    // An empty value keeps its row and shows "—", so the card has the same three facts for each
    // member. The local variable named line hides the helper of that name inside the loop.
    for (const auto &[objectName, emoji, caption, value] : facts) {
        auto *line = label(objectName,
            emoji + QStringLiteral("  ") + caption + QStringLiteral(": ")
                + (value.isEmpty() ? QStringLiteral("—") : value),
            14, QFont::Normal, card);
        layout->addWidget(memberlook::clampLines(line, 3));
    }
    auto *change = new ui::OutlinedButton(
        QStringLiteral("changePasswordButton"), QStringLiteral("Change Password"), card);
    connect(change, &QAbstractButton::clicked, this, [this] { (void)_showChangePasswordDialog(); });
    layout->addWidget(change);
    return card;
}

QWidget *MemberDashboardScreen::_membershipBigCard(const QVariantMap &member, const std::optional<int> &days)
{
    auto *card = new ui::Card(QStringLiteral("membershipCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(ui::pad::L, ui::pad::L, ui::pad::L, ui::pad::L);
    layout->setSpacing(10);

    const QString state = statusFor(member, Clock::today());
    // Green for "ACTIVE", grey for "No Plan" and red for the rest, which are "BLOCKED" and
    // "EXPIRED". The grey's alpha of 178 out of 255 is about the 0.7 of kDimmed.
    const QColor stateColour = state == QLatin1String("ACTIVE") ? ui::Theme::color(ui::Token::Success)
        : state == QLatin1String("No Plan")                     ? QColor(255, 255, 255, 178)
                                                                : ui::Theme::color(ui::Token::Error);
    auto *heading = new QHBoxLayout;
    heading->addWidget(
        line(QStringLiteral("yourPassHeading"), QStringLiteral("Your Pass 🎟️"), 17, QFont::Bold, card));
    heading->addStretch(1);
    heading->addWidget(accesslook::badge(QStringLiteral("passStatusChip"), state, stateColour, card));
    layout->addLayout(heading);

    const QString plan = Rows::text(member.value(QStringLiteral("plan")));
    layout->addWidget(label(QStringLiteral("passPlan"), plan.isEmpty() ? QStringLiteral("N/A") : plan, 24,
        QFont::Bold, card, ui::Theme::css(ui::Token::Primary)));
    const std::optional<QDateTime> start = AppStore::safeDate(member.value(QStringLiteral("startDate")));
    const std::optional<QDateTime> end = AppStore::safeDate(member.value(QStringLiteral("endDate")));
    layout->addWidget(label(QStringLiteral("passDates"),
        QStringLiteral("Start: ") + _fmtDate(start) + QStringLiteral("  •  End: ") + _fmtDate(end), 14,
        QFont::Normal, card, kDimmed));

    // A missing end date becomes -1 and is shown like a plan that has run out: "—" with "inactive"
    // below it. The tile follows the end date and not the status, so a blocked member with 10 days
    // to run still sees 10.
    const int d = days.value_or(-1);
    // Puts a caption and two finished labels into a rounded box. The labels are created with the
    // card as parent, and adding them to the box's layout moves them into the box.
    const auto tile = [card](
                          const QString &objectName, const QString &caption, QLabel *value, QLabel *below) {
        auto *box = new QFrame(card);
        box->setObjectName(objectName);
        // The selector names the box itself, so the background and the round corners are not
        // passed on to the labels inside it.
        box->setStyleSheet(QStringLiteral("#%1 { background: rgba(255,255,255,0.05); border-radius: 12px; }")
                               .arg(objectName));
        auto *l = new QVBoxLayout(box);
        l->setContentsMargins(ui::pad::M, ui::pad::M, ui::pad::M, ui::pad::M);
        l->setSpacing(2);
        l->addWidget(memberlook::text(caption, 13, true, box));
        l->addWidget(value);
        l->addWidget(below);
        return box;
    };
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(ui::pad::M);
    QString caption;
    if (d >= 2)
        caption = QStringLiteral("days to go");
    else if (d == 1)
        caption = QStringLiteral("day left");
    else if (d == 0)
        caption = QStringLiteral("expires today");
    else
        caption = QStringLiteral("inactive");
    // The last day is the day the plan expires (red, as the status says).
    const QString captionColour = ui::Theme::css(d <= 0 ? ui::Token::Error : ui::Token::Success);
    tiles->addWidget(
        tile(QStringLiteral("daysLeftTile"), QStringLiteral("Days Left"),
            line(QStringLiteral("daysLeftValue"), d < 0 ? QStringLiteral("—") : QString::number(d), 26,
                QFont::Bold, card, d < 0 ? kDimmed : QStringLiteral("white")),
            line(QStringLiteral("daysLeftCaption"), caption, 13, QFont::DemiBold, card, captionColour)),
        1);
    // Only an amount above zero is shown in red with the request to pay; zero or less reads "All
    // clear ✨". The caption texts are the ones _prepareGlyphs draws ahead.
    const qint64 dues = store.memberDues(textOf(member, { "memberId", "id" })).dues;
    tiles->addWidget(
        tile(QStringLiteral("totalDuesTile"), QStringLiteral("Total Dues"),
            line(QStringLiteral("totalDuesValue"), store.formatCurrency(double(dues)), 26, QFont::Bold, card,
                dues > 0 ? ui::Theme::css(ui::Token::Error) : QStringLiteral("white")),
            line(QStringLiteral("totalDuesCaption"),
                dues > 0 ? QStringLiteral("Clear ASAP 🙏") : QStringLiteral("All clear ✨"), 13,
                QFont::DemiBold, card, dues > 0 ? ui::Theme::css(ui::Token::Error) : kDimmed)),
        1);
    layout->addLayout(tiles);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(ui::pad::M);
    auto *shop = new ui::OutlinedButton(QStringLiteral("storeButton"), QStringLiteral("Store 🛒"), card);
    shop->setEnabled(false);
    auto *invoices
        = new ui::PrimaryButton(QStringLiteral("invoicesButton"), QStringLiteral("Invoices 🧾"), card);
    connect(invoices, &QAbstractButton::clicked, this, [this] { _viewInvoices(); });
    buttons->addWidget(shop, 1);
    buttons->addWidget(invoices, 1);
    layout->addLayout(buttons);
    return card;
}

QWidget *MemberDashboardScreen::_fitnessToolsRow()
{
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("fitnessToolsRow"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *row = new QWidget;
    row->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ui::pad::M);
    // Holds pointers to the factories and not copies, so a button uses what is registered at the
    // moment of the click, even if setPages ran after this row was built. The pointers stay valid
    // because pages() returns a static object.
    const QList<std::tuple<QString, QString, QString, std::function<QWidget *(QWidget *)> *>> tools {
        { QStringLiteral("bmiToolButton"), QStringLiteral("⚖️"), QStringLiteral("Get BMI"),
            &pages().fitnessCalculator },
        { QStringLiteral("dietPlanToolButton"), QStringLiteral("🥗"), QStringLiteral("Diet Plan"),
            &pages().dietPlan },
        { QStringLiteral("yourPlansToolButton"), QStringLiteral("📋"), QStringLiteral("Your Plans"),
            &pages().savedDietPlans },
    };
    for (const auto &[objectName, emoji, caption, page] : tools) {
        auto *button = new ui::Card(objectName, row);
        button->setClickable(true);
        button->setFixedSize(132, 96);
        auto *l = new QVBoxLayout(button);
        l->setSpacing(4);
        // Same emoji and same size of 26 as in _prepareGlyphs, so the picture drawn ahead can be
        // used.
        QLabel *glyph = glyphpictures::glyph({ emoji, ui::Theme::font(26) }, button);
        glyph->setAlignment(Qt::AlignCenter);
        auto *text = line(objectName + QStringLiteral("Label"), caption, 14, QFont::DemiBold, button);
        text->setAlignment(Qt::AlignCenter);
        l->addWidget(glyph);
        l->addWidget(text);
        std::function<QWidget *(QWidget *)> *factory = page;
        connect(button, &ui::Card::clicked, this, [this, factory] { _push(*factory); });
        layout->addWidget(button);
    }
    layout->addStretch(1);
    area->setWidget(row);
    // Must come after the buttons are added, because the height is taken from the filled row.
    // Buttons 96 high with no margins around them give 96, and 4 more make 100.
    area->setFixedHeight(row->sizeHint().height() + 4);
    return area;
}

QWidget *MemberDashboardScreen::_notificationCard(const QList<Notification> &entries)
{
    auto *card = new ui::Card(QStringLiteral("alertsCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(ui::pad::L, ui::pad::L, ui::pad::L, ui::pad::L);
    layout->setSpacing(10);
    layout->addWidget(
        line(QStringLiteral("alertsHeading"), QStringLiteral("Alerts & Vibes 🔔"), 17, QFont::Bold, card));
    for (const Notification &entry : entries) {
        // The starting values serve the type "global" and any type not named below, so an unknown
        // type still gets a usable row.
        QColor colour = ui::Theme::color(ui::Token::Primary);
        ui::Icon icon = ui::Icon::Info;
        if (entry.type == QLatin1String("expired")) {
            colour = ui::Theme::color(ui::Token::Error);
            icon = ui::Icon::Error;
        } else if (entry.type == QLatin1String("alert")) {
            colour = ui::Theme::color(ui::Token::Warning);
            icon = ui::Icon::Warning;
        } else if (entry.type == QLatin1String("gym")) {
            icon = ui::Icon::Bell;
        }
        // Only the alerts about the member's own plan get a tinted background and a border; the
        // two fixed entries stay plain.
        const bool tinted = entry.type == QLatin1String("expired") || entry.type == QLatin1String("alert");
        auto *row = new QFrame(card);
        row->setObjectName(QStringLiteral("alertRow"));
        row->setProperty("type", entry.type);
        if (tinted) {
            QColor wash = colour;
            wash.setAlphaF(0.12);
            row->setStyleSheet(
                QStringLiteral("#alertRow { background: %1; border: 1px solid %2; border-radius: 12px; }")
                    .arg(wash.name(QColor::HexArgb), colour.name()));
        }
        auto *l = new QHBoxLayout(row);
        l->setContentsMargins(ui::pad::M, ui::pad::S, ui::pad::M, ui::pad::S);
        l->setSpacing(ui::pad::M);
        l->addWidget(
            accesslook::roundIcon(QStringLiteral("alertIcon"), icon, colour, 36, row), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(line(QStringLiteral("alertTitle"), entry.title, 15, QFont::Bold, row));
        auto *message = label(QStringLiteral("alertMessage"), entry.msg, 13, QFont::Normal, row, kDimmed);
        message->setWordWrap(true);
        texts->addWidget(message);
        l->addLayout(texts, 1);
        layout->addWidget(row);
    }
    return card;
}

// Builds the form and shows it as a modal dialog. Cancel closes it directly, while Save hands the
// typed texts to _savePassword, which closes the dialog only when the change has succeeded.
QCoro::Task<> MemberDashboardScreen::_showChangePasswordDialog()
{
    QPointer<MemberDashboardScreen> self(this);
    QVBoxLayout *column = nullptr;
    QWidget *dialog = memberlook::dialogBody(
        QStringLiteral("changePasswordDialog"), QStringLiteral("Change Password 🔐"), &column);
    // Captures column by value, so it has to be defined after dialogBody has filled that pointer
    // in.
    const auto field = [dialog, column](const QString &objectName, const QString &caption) {
        auto *f = new ui::TextField(objectName, caption, dialog);
        f->setInputKind(ui::TextField::InputKind::Password);
        f->setTrailing(ui::TextField::Trailing::PasswordToggle);
        column->addWidget(f);
        return f;
    };
    ui::TextField *oldField = field(QStringLiteral("oldPasswordField"), QStringLiteral("Old Password"));
    ui::TextField *newField = field(QStringLiteral("newPasswordField"), QStringLiteral("New Password"));
    ui::TextField *repeatField
        = field(QStringLiteral("repeatPasswordField"), QStringLiteral("Repeat Password"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("changePasswordCancel"));
    cancel->setProperty("kind", QStringLiteral("text"));
    // _savePassword looks this button up by its object name to show that it is waiting, so the two
    // names must stay equal.
    auto *save = new ui::PrimaryButton(QStringLiteral("changePasswordSave"), QStringLiteral("Save"), dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { ui::closeModal(dialog); });

    connect(save, &QAbstractButton::clicked, this, [this, dialog, oldField, newField, repeatField, save] {
        // A click is passed on only while the button is enabled, so a disabled button starts no
        // second save.
        if (save->isEnabled())
            (void)_savePassword(dialog, oldField->text(), newField->text(), repeatField->text());
    });
    ui::ModalOptions options;
    options.objectName = QStringLiteral("changePasswordDialog");
    options.maxWidth = 460;
    co_await ui::OverlayManager::of(this)->showDialog(dialog, options);
}

QCoro::Task<> MemberDashboardScreen::_logoutMember()
{
    QPointer<MemberDashboardScreen> self(this);
    ui::ConfirmDialog d;
    d.title = QStringLiteral("Log out? ✌️");
    d.text = QStringLiteral("Are you sure you want to bounce?");
    d.confirmText = QStringLiteral("Log out");
    d.cancelText = QStringLiteral("Cancel");
    d.destructive = true;
    d.objectName = QStringLiteral("memberLogoutDialog");
    const bool answer = co_await ui::OverlayManager::of(this)->confirm(d);
    // The answer arrives after a wait in which the page may have been destroyed. Both a "no" and a
    // vanished page end here, before _push uses the page to find its navigator.
    if (!answer || !self)
        co_return;
    // Opens the registered log-out page; no session is ended in this method itself.
    _push(pages().logoutLoading);
}

// The texts are taken by value because the caller passes temporaries and this coroutine outlives
// them. The dialog comes as a QPointer because it can be closed while the store is working.
QCoro::Task<> MemberDashboardScreen::_savePassword(
    QPointer<QWidget> dialog, QString oldPassword, QString newPassword, QString repeated)
{
    QPointer<MemberDashboardScreen> self(this);
    // Spaces around the three entries are dropped before they are checked, so " abc " is sent as
    // "abc" and an entry of blanks alone counts as empty.
    oldPassword = oldPassword.trimmed();
    newPassword = newPassword.trimmed();
    repeated = repeated.trimmed();
    if (const std::optional<QString> problem
        = passwordFormError(oldPassword, newPassword, repeated, store.memberRecord.has_value())) {
        _snack(*problem);
        co_return;
    }
    QString failure;
    try {
        // Lives only inside the try block, so the waiting state ends before a message is shown, on
        // success and on failure alike. If the dialog is already gone, a null button is passed.
        const DialogWait waiting(
            dialog ? dialog->findChild<ui::PrimaryButton *>(QStringLiteral("changePasswordSave")) : nullptr);
        // The new password comes first here, the reverse of the order in passwordFormError and in
        // this method's own parameters. Both are strings, so the compiler would not notice a swap.
        co_await store.memberChangePassword(newPassword, oldPassword);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        // The dialog stays open with what was typed.
        _snack(passwordChangeError(failure));
        co_return;
    }
    store.refreshUI();
    // The dialog may have been closed during the wait while the page is still there. The success
    // message is shown either way, with the page as its parent and not the dialog.
    if (dialog)
        ui::closeModal(dialog);
    showSuccessDialog(this, QStringLiteral("Your password has been changed successfully."),
        QStringLiteral("Password Updated ✨"));
}
