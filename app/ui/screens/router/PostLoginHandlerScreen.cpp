/*
 * Turns a signed-in account into a working session and then replaces itself with a home page. The
 * first show event starts _handleLogin(), which waits for the account, settles role and phone, and
 * takes the path for staff, admin or member; with no role known it restores the one recorded in
 * the account row. The paths write or read that row, load the gym and set who is operating before
 * they go home. Errors end in _fail(), which shows the reason and returns to sign-in. A wait may
 * outlast the page, so the coroutines keep a QPointer to it and test that before using the page
 * again.
 */
#include "PostLoginHandlerScreen.h"

#include "CreateWorkspaceDialog.h"
#include "data/store_admin.h"
#include "json/Json.h"
#include "storage/Preferences.h"
#include "system/AppError.h"
#include "ui/anim/Animation.h"
#include "ui/controls/Display.h"
#include "ui/controls/Icons.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/route_names.h"
#include "ui/screens/shell/HomeShell.h"
#include "ui/screens/shell/MemberHome.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AuthParts.h"
#include "ui/widgets/MyApp.h"
#include "utils/RowValues.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

const QStringList kRoleWords = { QStringLiteral("Admin"), QStringLiteral("Staff"), QStringLiteral("Member") };

// The match is exact and case-sensitive: "Admin" passes, while "admin" or an unknown word gives an
// empty string, which lets _handleLogin() try its next source. The lower-case roles of the account
// row do not go through here.
QString roleWord(const QVariant &value)
{
    const QString text = value.toString();
    return kRoleWords.contains(text) ? text : QString();
}

// A missing value gives an empty list, so a row without "ownedGyms" counts as owning no gym.
QStringList textList(const QVariant &value)
{
    QStringList out;
    for (const QVariant &v : value.toList())
        out.append(Rows::text(v));
    return out;
}

} // namespace

PostLoginHandlerScreen::PostLoginHandlerScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("postLoginScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::Theme::color(ui::Token::Background));
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(22);
    layout->addStretch();
    m_logo = auth::makeLogo(100, 80, this);
    layout->addWidget(m_logo, 0, Qt::AlignHCenter);
    m_ring = new ui::ProgressRing(QStringLiteral("routerRing"), 120, 6, this);
    layout->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_status = new QLabel(_statusText, this);
    m_status->setObjectName(QStringLiteral("routerStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    // The label also shows messages of caught exceptions; plain text keeps Qt from reading markup
    // into them.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(ui::Theme::font(15, QFont::Medium));
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Label)));
    layout->addWidget(m_status);
    m_returning = new QLabel(QStringLiteral("Returning to login..."), this);
    m_returning->setObjectName(QStringLiteral("routerReturning"));
    m_returning->setAlignment(Qt::AlignCenter);
    m_returning->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Hint)));
    m_returning->hide();
    layout->addWidget(m_returning);
    layout->addStretch();
}

void PostLoginHandlerScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A page can be shown more than once, for instance after being hidden, but the login must run
    // a single time. The task started below runs on by itself; this handler does not wait for it.
    if (_started)
        return;
    _started = true;
    // The logo fades in and grows from 80 % over 1 s.
    ui::Animation::fade(m_logo, 0.0, 1.0, 1000, QEasingCurve::OutCubic);
    ui::Animation::scale(m_logo, 0.8, 1.0, 1000, QEasingCurve::OutCubic);
    (void)_handleLogin();
}

// True only while this is the navigator's current page. _updateStatus() and _fail() do nothing
// otherwise, so a login still running behind another page neither changes this one nor navigates
// away.
bool PostLoginHandlerScreen::isShown() const
{
    auto *nav = ui::Navigator::of(this);
    return nav && nav->currentPage() == this;
}

void PostLoginHandlerScreen::_updateStatus(const QString &text, double fraction)
{
    if (!isShown())
        return;
    _statusText = text;
    _progress = fraction;
    // The ring counts to 100 while callers pass a share of 1: 0.3 becomes 30.
    m_ring->setValue(fraction * 100.0);
    // Once _fail() has set an error, later progress texts no longer replace it. An unchanged text
    // is not faded in again.
    if (!_errorText && m_status->text() != text) {
        m_status->setText(text);
        ui::Animation::fade(m_status, 0.0, 1.0, 300);
    }
}

// Shows the reason, waits, then opens sign-in in place of the whole stack. The message is taken by
// value because the coroutine outlives the caller's string.
QCoro::Task<> PostLoginHandlerScreen::_fail(QString message)
{
    if (!isShown())
        co_return;
    QPointer<PostLoginHandlerScreen> self(this);
    qWarning().noquote() << QStringLiteral("❌ Post-login failed: ") + message;
    _errorText = message;
    m_status->setText(message);
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Error)));
    ui::Animation::fade(m_status, 0.0, 1.0, 300);
    m_returning->show();
    // Gives the user time to read the message. The page may be destroyed or left meanwhile, so
    // both are tested again before navigating.
    co_await session::pause(kFailureDelayMs);
    if (!self || !isShown())
        co_return;
    if (auto *nav = ui::Navigator::of(this))
        (void)nav->pushNamedAndRemoveUntil(routes::phoneAuth, {}, {});
}

// Picks the path and is the common catcher for exceptions thrown in the steps it awaits. The staff
// and restore paths go home by themselves; for admin and member the move home is made here.
QCoro::Task<> PostLoginHandlerScreen::_handleLogin()
{
    QPointer<PostLoginHandlerScreen> self(this);
    // C++ does not allow co_await inside a catch block, so the handler only stores the message and
    // _fail() is awaited after it.
    std::optional<QString> failure;
    try {
        _updateStatus(QStringLiteral("Initializing session…"), 0.1);
        // Drops the operator of an earlier session before anything else is decided. The admin and
        // staff paths set a new one; the member path sets none.
        AdminStore::instance().clearOperatorContext();

        AppStore &store = AppStore::instance();
        auto currentUser = [&store] { return store.currentAccount(); };
        std::optional<AppStore::AccountUser> user = currentUser();
        if (!user) {
            _updateStatus(QStringLiteral("Recovering session…"), 0.15);
            // The account may turn up a little late, so it is looked for up to kSessionLooks times
            // with a pause of kSessionLookMs before each look. The loop ends at the first hit.
            for (int i = 0; i < kSessionLooks && !user; ++i) {
                co_await session::pause(kSessionLookMs);
                if (!self)
                    co_return;
                user = currentUser();
            }
        }
        if (!user) {
            co_await _fail(QStringLiteral("Session expired. Please login again."));
            co_return;
        }

        Preferences &prefs = session::preferences();
        const QVariantMap args = ui::Navigator::argumentsOf(this).toMap();
        // The role comes from the first source that holds a known word: the route's arguments,
        // then the role stored before an OAuth sign-in, then the account's metadata. "Staff" in
        // the arguments thus wins over a stored "Admin".
        QString role = roleWord(args.value(QStringLiteral("role")));
        if (role.isEmpty())
            role = roleWord(prefs.value(session::kIntendedOAuthRole));
        if (role.isEmpty())
            role = roleWord(user->userMetadata.value(QStringLiteral("role")));

        QString phone;
        // A phone from the arguments comes without a country code and gets +91 in front:
        // "1234567890" becomes "+911234567890". The metadata's phone and the account's own are
        // used as they are.
        if (args.contains(QStringLiteral("phone")))
            phone = QStringLiteral("+91") + args.value(QStringLiteral("phone")).toString();
        else if (!user->userMetadata.value(QStringLiteral("phone")).toString().isEmpty())
            phone = user->userMetadata.value(QStringLiteral("phone")).toString();
        else
            phone = user->phone;
        const QString email = user->email;

        _updateStatus(QStringLiteral("Verifying ") + (role.isEmpty() ? QStringLiteral("saved") : role)
                + QStringLiteral(" access…"),
            0.2);

        if (role == QLatin1String("Staff")) {
            co_await _staffLookup(*user, email);
        } else if (role == QLatin1String("Admin")) {
            const std::optional<Row> account = co_await store.readAccountRow(user->id);
            if (!self)
                co_return;
            // The stored role is spent here so that it does not steer a later sign-in. It goes
            // only after the read: if that throws, the role is still there for the next try.
            prefs.remove(session::kIntendedOAuthRole);
            // An account without a row is treated like one with an empty row: it owns no gym and
            // gets the dialog for a new workspace.
            const Row row = account.value_or(Row());
            if (textList(row.value(QStringLiteral("ownedGyms"))).isEmpty()) {
                co_await _showProfileCompletionDialog(*user);
                co_return;
            }
            co_await _handleAdmin(user->id, phone, row);
            if (!self)
                co_return;
            _goHomeByRole();
        } else if (role == QLatin1String("Member")) {
            prefs.remove(session::kIntendedOAuthRole);
            // Upper-cased before the lookup, so "gym12" is searched as "GYM12". A missing gym
            // becomes an empty text, which _handleMember() rejects.
            const QString gymId = args.value(QStringLiteral("gymId")).toString().toUpper();
            co_await _handleMember(user->id, phone, gymId);
            if (!self)
                co_return;
            _goHomeMember();
        } else {
            prefs.remove(session::kIntendedOAuthRole);
            co_await _handleAppRestore(*user);
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (self && failure)
        co_await _fail(*failure);
}

// Staff are found by the signed-in account's e-mail only: a phone number in the account's
// metadata is the user's own claim and proves nothing.
QCoro::Task<> PostLoginHandlerScreen::_staffLookup(AppStore::AccountUser user, QString email)
{
    QPointer<PostLoginHandlerScreen> self(this);
    const RowList rows = co_await AppStore::instance().staffByEmail(email);
    if (!self)
        co_return;
    session::preferences().remove(session::kIntendedOAuthRole);
    // One row enters that gym directly, several let the user choose, and none signs the account
    // out with a message.
    if (rows.size() == 1) {
        co_await _setupNewStaffSession(user, rows.first());
        co_return;
    }
    if (rows.size() > 1) {
        co_await _showStaffGymSelectionSheet(user, rows);
        co_return;
    }
    const QString message = QStringLiteral("You are not registered as staff in any gym.");
    co_await session::performGlobalLogout();
    // The logout has opened the sign-in screen already: the reason goes with it.
    if (ui::NavigatorKey *key = navigatorKey(); key && key->isMounted()) {
        ui::SnackBar bar;
        bar.text = message;
        bar.background = ui::Theme::color(ui::Token::Error);
        // The bar goes to the overlay of the application's navigator and not to this page's,
        // because the page may have been removed by the logout.
        ui::OverlayManager::of(key->currentNavigator())->showSnackBar(bar);
    }
    if (!self)
        co_return;
    // Has an effect only if this page is still the current one after the logout; otherwise _fail()
    // returns at once.
    co_await _fail(message);
}

// Expects a row with at least one owned gym, which _handleLogin() has checked. It prepares the
// session only; the caller goes home afterwards.
QCoro::Task<> PostLoginHandlerScreen::_handleAdmin(QString uid, QString phone, Row userRow)
{
    QPointer<PostLoginHandlerScreen> self(this);
    _updateStatus(QStringLiteral("Syncing admin profile…"), 0.3);
    const QStringList owned = textList(userRow.value(QStringLiteral("ownedGyms")));
    const QString active = Rows::text(userRow.value(QStringLiteral("activeGymId")));
    // The recorded gym counts only if it is among the owned ones. With A and B owned, an active
    // gym of B stays B, while C falls back to A.
    const QString gym = !active.isEmpty() && owned.contains(active) ? active : owned.value(0);

    _updateStatus(QStringLiteral("Updating workspace session…"), 0.7);
    const QVariantMap changes { { QStringLiteral("activeRole"), QStringLiteral("admin") },
        { QStringLiteral("activeGymId"), gym }, { QStringLiteral("updatedAt"), session::nowText() } };
    // Awaited before the stores are loaded: if the write throws, no gym is switched and the
    // message reaches _fail() through _handleLogin().
    co_await AdminStore::instance().writeAccountRow(uid, changes, AdminStore::AccountWrite::Update);
    if (!self)
        co_return;

    AdminStore &admin = AdminStore::instance();
    // These two waits work on the store alone, so the page is tested only after the second.
    co_await admin.loadUserProfile(uid);
    co_await admin.switchGym(gym);
    if (!self)
        co_return;
    AppStore::instance().activeGymId = gym;
    const QString name = admin.profileName();
    admin.setOperatorContext(
        name.isEmpty() ? QStringLiteral("Admin") : name, phone, QStringLiteral("admin"), uid);

    _updateStatus(QStringLiteral("Fetching billing settings…"), 0.9);
    co_await AppStore::instance().loadReceiptSettings();
}

QCoro::Task<> PostLoginHandlerScreen::_showProfileCompletionDialog(AppStore::AccountUser user)
{
    QPointer<PostLoginHandlerScreen> self(this);
    std::optional<QPair<QString, QString>> created;
    // The callbacks are made before the dialog exists, so they reach it through this holder,
    // filled in right after construction. They hold it by reference, which works because the
    // coroutine's frame keeps it during the wait below.
    QPointer<QWidget> dialogHolder;
    auto *dialog = new CreateWorkspaceDialog(
        user.userMetadata,
        [&dialogHolder](QString name, QString phone) {
            if (dialogHolder)
                ui::closeModal(dialogHolder, QVariantList { name, phone });
        },
        [&dialogHolder] {
            if (dialogHolder)
                ui::closeModal(dialogHolder, QStringLiteral("cancel"));
        });
    dialogHolder = dialog;
    ui::ModalOptions options;
    options.objectName = QStringLiteral("createWorkspace");
    // A click beside the dialog does not close it, so the user answers with one of the buttons.
    options.barrierDismissible = false;
    const QVariant answer = co_await ui::OverlayManager::of(this)->showDialog(dialog, options);
    if (!self)
        co_return;
    // Creating answers with a list of name and phone. "Cancel" answers with a plain string, which
    // gives an empty list here and so leads to the sign-out.
    const QVariantList values = answer.toList();
    if (values.size() != 2) {
        // "Cancel" (or a dialog closed without a choice): sign out.
        co_await session::performGlobalLogout();
        co_return;
    }
    co_await _createNewAdminWorkspace(user, values.at(0).toString(), values.at(1).toString());
}

// Creates the gym first, since the account row needs its id, then writes the row, loads the stores
// and goes home. It catches its own errors to put "Workspace creation failed: " before the
// message, so they do not reach the handler in _handleLogin().
QCoro::Task<> PostLoginHandlerScreen::_createNewAdminWorkspace(
    AppStore::AccountUser user, QString ownerName, QString phone)
{
    QPointer<PostLoginHandlerScreen> self(this);
    std::optional<QString> failure;
    try {
        _updateStatus(QStringLiteral("Building your workspace…"), 0.4);
        AdminStore &admin = AdminStore::instance();
        // An owner called "Sam" gets a gym named "Sam's Gym".
        const QString gymId = co_await admin.createGym(ownerName + QStringLiteral("'s Gym"));
        if (!self)
            co_return;
        _updateStatus(QStringLiteral("Securing ") + gymId + QStringLiteral("…"), 0.6);
        // The new gym is entered as active, allowed and owned. "ownedGyms" is the field
        // _handleLogin() looks at on the next admin sign-in; with the gym in it, the dialog is not
        // shown again.
        const QVariantMap row { { QStringLiteral("id"), user.id }, { QStringLiteral("name"), ownerName },
            { QStringLiteral("phone"), phone }, { QStringLiteral("role"), QStringLiteral("admin") },
            { QStringLiteral("activeRole"), QStringLiteral("admin") },
            { QStringLiteral("activeGymId"), gymId },
            { QStringLiteral("allowedGyms"), QVariantList { gymId } },
            { QStringLiteral("ownedGyms"), QVariantList { gymId } },
            { QStringLiteral("updatedAt"), session::nowText() } };
        co_await admin.writeAccountRow(user.id, row, AdminStore::AccountWrite::Upsert);
        if (!self)
            co_return;
        co_await admin.loadUserProfile(user.id);
        co_await admin.switchGym(gymId);
        if (!self)
            co_return;
        admin.setOperatorContext(ownerName, phone, QStringLiteral("admin"), user.id);
        _updateStatus(QStringLiteral("Dashboard Ready!"), 1.0);
        _goHomeByRole();
    } catch (const std::exception &e) {
        failure = QStringLiteral("Workspace creation failed: ") + QString::fromUtf8(e.what());
    }
    if (self && failure)
        co_await _fail(*failure);
}

// Records the account as staff of one gym, loads that gym and goes home. Used both for a single
// staff row and for the one chosen in the sheet.
QCoro::Task<> PostLoginHandlerScreen::_setupNewStaffSession(AppStore::AccountUser user, Row staffRow)
{
    QPointer<PostLoginHandlerScreen> self(this);
    _updateStatus(QStringLiteral("Setting up staff access…"), 0.5);
    const QString gymId = Rows::text(staffRow.value(QStringLiteral("gymId")));
    // Lower case matters: _goHomeByRole() compares with "trainer", so a row saying "Trainer" has
    // to arrive as "trainer". A row without a role counts as "staff".
    QString role = Rows::text(staffRow.value(QStringLiteral("role"))).toLower();
    if (role.isEmpty())
        role = QStringLiteral("staff");
    const QVariant name = staffRow.value(QStringLiteral("name"));
    const QVariant phone = staffRow.value(QStringLiteral("phone"));
    // "activeRole" is the general word "staff", which _handleAppRestore() looks for later; the
    // exact role is kept under the gym's id in "staffMemberships". Name and phone are passed on as
    // the variants read from the staff row.
    const QVariantMap row { { QStringLiteral("id"), user.id }, { QStringLiteral("name"), name },
        { QStringLiteral("phone"), phone }, { QStringLiteral("activeRole"), QStringLiteral("staff") },
        { QStringLiteral("activeGymId"), gymId },
        { QStringLiteral("staffMemberships"), QVariantMap { { gymId, role } } },
        { QStringLiteral("updatedAt"), session::nowText() } };
    AdminStore &admin = AdminStore::instance();
    co_await admin.writeAccountRow(user.id, row, AdminStore::AccountWrite::Upsert);
    if (!self)
        co_return;
    co_await admin.loadUserProfile(user.id);
    co_await admin.switchGym(gymId);
    if (!self)
        co_return;
    // The operator gets the exact role, for example "trainer", and not the general "staff" of the
    // account row.
    admin.setOperatorContext(Rows::text(name), Rows::text(phone), role, user.id);
    _updateStatus(QStringLiteral("Welcome to ") + gymId, 1.0);
    _goHomeByRole();
}

// Lets the user choose among several staff rows. A tile closes the sheet with its index in `rows`
// and the logout button with a string; the code after the wait tells them apart by type.
QCoro::Task<> PostLoginHandlerScreen::_showStaffGymSelectionSheet(AppStore::AccountUser user, RowList rows)
{
    QPointer<PostLoginHandlerScreen> self(this);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("staffGymSheetContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 18, 20, 20);
    layout->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("Select Workspace"), content);
    title->setObjectName(QStringLiteral("staffGymSheetTitle"));
    title->setFont(ui::Theme::font(18, QFont::DemiBold));
    layout->addWidget(title);
    auto *text = new QLabel(
        QStringLiteral("You are registered as staff in multiple gyms. Select one to enter."), content);
    text->setObjectName(QStringLiteral("staffGymSheetText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Label)));
    layout->addWidget(text);
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        // The gym's name is nested in the staff row under "gyms"; when it is missing, the gym's id
        // is shown in its place.
        QString gymName = Rows::text(row.value(QStringLiteral("gyms")).toMap().value(QStringLiteral("name")));
        if (gymName.isEmpty())
            gymName = Rows::text(row.value(QStringLiteral("gymId")));
        // Upper case is for display only; the chosen row is passed on unchanged.
        QString role = Rows::text(row.value(QStringLiteral("role"))).toUpper();
        if (role.isEmpty())
            role = QStringLiteral("STAFF");
        auto *tile = new ui::ListTile(
            QStringLiteral("staffGymTile%1").arg(i), gymName, QStringLiteral("Role: ") + role, content);
        tile->setLeadingIcon(ui::Icon::Home, ui::Theme::color(ui::Token::Primary));
        auto *chevron = new QLabel(tile);
        chevron->setPixmap(ui::iconPixmap(ui::Icon::ChevronRight, 18, ui::Theme::color(ui::Token::Label), 2));
        tile->setTrailing(chevron);
        tile->setClickable(true);
        connect(tile, &ui::ListTile::clicked, tile, [tile, i] { ui::closeModal(tile, i); });
        layout->addWidget(tile);
    }
    auto *logout = auth::makeTextButton(
        QStringLiteral("staffGymSheetLogout"), QStringLiteral("Logout"), ui::Token::Error, content);
    connect(logout, &QAbstractButton::clicked, content,
        [content] { ui::closeModal(content, QStringLiteral("logout")); });
    layout->addWidget(logout);

    ui::ModalOptions options;
    options.objectName = QStringLiteral("staffGymSheet");
    // Neither a click outside nor a drag closes the sheet, so the user has to choose a gym or log
    // out.
    options.barrierDismissible = false;
    options.enableDrag = false;
    const QVariant answer = co_await ui::OverlayManager::of(this)->showBottomSheet(content, options);
    if (!self)
        co_return;
    // toInt() reports through isIndex whether the answer converts to a number. Strings are refused
    // in any case, and the range test keeps rows.at() within the list.
    bool isIndex = false;
    const int index = answer.toInt(&isIndex);
    if (answer.typeId() != QMetaType::QString && isIndex && index >= 0 && index < rows.size()) {
        (void)[](QPointer<PostLoginHandlerScreen> self, AppStore::AccountUser user, Row row)->QCoro::Task<>
        {
            // This coroutine is started without being awaited, so its exceptions would not reach
            // _handleLogin(); it therefore catches them and calls _fail() itself. Page, user and
            // row are parameters, which the coroutine's frame keeps, because the lambda itself is
            // a temporary.
            std::optional<QString> failure;
            try {
                if (self)
                    co_await self->_setupNewStaffSession(user, row);
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
            if (self && failure)
                co_await self->_fail(*failure);
        }
        (self, user, rows.at(index));
        // The sheet's coroutine ends here while the setup goes on by itself, so the callers
        // waiting for it finish too.
        co_return;
    }
    // Reached by the logout button and by a close without an answer.
    co_await session::performGlobalLogout();
}

// Links the account to a gym, finds the member by phone in it and loads his data for reading.
// Problems are thrown as AppError; both callers run under the try block of _handleLogin(), which
// passes the text to _fail(). Going home is left to the caller.
QCoro::Task<> PostLoginHandlerScreen::_handleMember(QString uid, QString phone, QString gymId)
{
    QPointer<PostLoginHandlerScreen> self(this);
    // Reached when a member signs in without a gym in the arguments, or when a restored row has no
    // active gym.
    if (gymId.isEmpty())
        throw AppError(QStringLiteral("Gym ID required"));
    _updateStatus(QStringLiteral("Syncing member profile…"), 0.3);
    const QVariantMap row { { QStringLiteral("id"), uid }, { QStringLiteral("phone"), phone },
        { QStringLiteral("activeRole"), QStringLiteral("member") }, { QStringLiteral("activeGymId"), gymId },
        { QStringLiteral("allowedGyms"), QVariantList { gymId } },
        { QStringLiteral("updatedAt"), session::nowText() } };
    co_await AdminStore::instance().writeAccountRow(uid, row, AdminStore::AccountWrite::Upsert);
    if (!self)
        co_return;

    _updateStatus(QStringLiteral("Locating gym membership…"), 0.5);
    const std::optional<QString> found = co_await AppStore::instance().memberIdForPhone(gymId, phone);
    if (!self)
        co_return;
    // No member with this phone in the gym ends the login before any data is loaded or a member
    // session is saved.
    if (!found)
        throw AppError(QStringLiteral("Member record not found for this gym."));
    const QString memberId = *found;

    _updateStatus(QStringLiteral("Downloading fitness data…"), 0.7);
    AppStore &store = AppStore::instance();
    co_await store.initForMemberReadOnly(gymId, memberId, phone);
    if (!self)
        co_return;
    // The row's key goes with the session: a restart finds his row by it.
    session::saveMemberSession(gymId, store.memberId.value_or(memberId), phone,
        store.memberRecord ? Rows::text(store.memberRecord->value(QStringLiteral("memberKey"))) : QString());
    // Short of 1.0, because the caller still has to open the home page.
    _updateStatus(QStringLiteral("Welcome back!"), 0.9);
}

// The owner's gym is the one the gyms table says he owns; the `users` row is the client's
// own record and only names a wish.
QCoro::Task<QString> PostLoginHandlerScreen::ownedGymOrFallback(QString uid, QString gymId)
{
    // An empty wish stays empty, and the caller then loads no gym. Otherwise an owned gym is
    // returned as it is and a foreign one is replaced by the first owned: wish C with A and B
    // owned gives A. With no gym owned the result is empty.
    const QStringList ids = co_await AppStore::instance().gymsOwnedBy(uid);
    if (gymId.isEmpty() || ids.contains(gymId))
        co_return gymId;
    co_return ids.value(0);
}

// Used when no source named a role: the account row says what the user was last time. No row leads
// to the dialog for a new workspace, "member" to the member path, and "admin" or "staff" to the
// steps below; any other role fails.
QCoro::Task<> PostLoginHandlerScreen::_handleAppRestore(AppStore::AccountUser user)
{
    QPointer<PostLoginHandlerScreen> self(this);
    _updateStatus(QStringLiteral("Restoring account profile…"), 0.2);
    const std::optional<Row> account = co_await AppStore::instance().readAccountRow(user.id);
    if (!self)
        co_return;
    if (!account) {
        co_await _showProfileCompletionDialog(user);
        co_return;
    }
    const Row row = *account;
    // Lower-cased before comparing, so "Admin" and "admin" are the same here, unlike in
    // roleWord().
    const QString role = Rows::text(row.value(QStringLiteral("activeRole"))).toLower();
    QString gym = Rows::text(row.value(QStringLiteral("activeGymId")));
    const QString phone = Rows::text(row.value(QStringLiteral("phone")));

    if (role == QLatin1String("member")) {
        co_await _handleMember(user.id, phone, gym);
        if (!self)
            co_return;
        _goHomeMember();
        co_return;
    }
    if (role != QLatin1String("admin") && role != QLatin1String("staff")) {
        co_await _fail(
            QStringLiteral("Invalid user role: ") + (role.isEmpty() ? QStringLiteral("none") : role));
        co_return;
    }
    _updateStatus(QStringLiteral("Syncing gym permissions…"), 0.4);
    AdminStore &admin = AdminStore::instance();
    co_await admin.loadUserProfile(user.id);
    if (!self)
        co_return;

    if (role == QLatin1String("admin")) {
        const QString name = Rows::text(row.value(QStringLiteral("name")));
        admin.setOperatorContext(
            name.isEmpty() ? QStringLiteral("Admin") : name, phone, QStringLiteral("admin"), user.id);
        // The recorded gym is checked against the gyms this user owns before switchGym() is given
        // it.
        gym = co_await ownedGymOrFallback(user.id, gym);
        if (!self)
            co_return;
    } else {
        // The staff row is found again by the account's e-mail, in the recorded gym.
        std::optional<Row> staffRow;
        // Without a recorded gym there is nothing to look in, so staffRow stays empty and the
        // restore fails below.
        if (!gym.isEmpty())
            staffRow = co_await AppStore::instance().staffOfGymByEmail(gym, user.email);
        if (!self)
            co_return;
        if (!staffRow) {
            // JSON nulls take the staff role and the gym out of the account row, so the next
            // restore does not enter the staff path with them again.
            const QVariantMap cleared { { QStringLiteral("activeRole"), Json::nullValue() },
                { QStringLiteral("activeGymId"), Json::nullValue() } };
            co_await admin.writeAccountRow(user.id, cleared, AdminStore::AccountWrite::Update);
            if (!self)
                co_return;
            co_await _fail(QStringLiteral("Staff access session could not be verified."));
            co_return;
        }
        // Name and role come from the staff row just found; only the phone is taken from the
        // account row.
        admin.setOperatorContext(Rows::text(staffRow->value(QStringLiteral("name"))), phone,
            Rows::text(staffRow->value(QStringLiteral("role"))), user.id);
        // The store is asked whether the operator was accepted; if not, no gym is loaded and no
        // home page opens.
        if (!admin.hasOperatorContext()) {
            co_await _fail(QStringLiteral("Staff access session could not be verified."));
            co_return;
        }
    }
    // An admin can arrive here without a gym; the home page then opens with no gym switched.
    if (!gym.isEmpty()) {
        _updateStatus(QStringLiteral("Loading gym records…"), 0.7);
        co_await admin.switchGym(gym);
        if (!self)
            co_return;
    }
    _updateStatus(QStringLiteral("Finalizing dashboard…"), 0.9);
    _goHomeByRole();
}

// Reads the role from AdminStore, so the callers load the profile and set the operator before
// calling it. Without a navigator it does nothing.
void PostLoginHandlerScreen::_goHomeByRole()
{
    const AdminStore &admin = AdminStore::instance();
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav)
        return;
    QWidget *home = nullptr;
    // Only a staff operator with the exact role "trainer" gets the trainer's shell. Admins and
    // other staff get HomeShell, and an unset role counts as not being a trainer.
    if (admin.isStaff && admin.staffRole.value_or(QString()) == QLatin1String("trainer"))
        home = new TrainerHomeShell(nav->pageHost());
    else
        home = new HomeShell(nav->pageHost());
    (void)nav->pushAndRemoveUntil(home, {});
}

void PostLoginHandlerScreen::_goHomeMember()
{
    // Nothing is opened when another page has taken over during the waits.
    if (!isShown())
        return;
    if (auto *nav = ui::Navigator::of(this))
        (void)nav->pushAndRemoveUntil(new MemberHome, {});
}
