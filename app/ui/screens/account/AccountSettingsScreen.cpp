/*
 * Builds the admin's settings page: gym and account details, a tile leading to staff management,
 * and an editable name. The constructor starts _load(), which draws a spinner, awaits the receipt
 * settings if the store holds none, fills the name field and then calls _rebuild() again for the
 * real cards. Each _rebuild() clears the whole column, while the name field outlives it by being
 * moved out first. Saving goes through _saveAdminName(), whose _saving flag sets the button's look
 * in _updateSaveButton(). Both coroutines check a QPointer to the page after an await, since the
 * page can be destroyed meanwhile.
 */
#include "ui/screens/account/AccountSettingsScreen.h"

#include "data/store.h"
#include "data/store_admin.h"
#include "services/NetworkService.h"
#include "system/AppError.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/account/UserControlScreen.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AuthParts.h"
#include "utils/RowValues.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The value label gets the row's object name plus "Value", so "emailRow" holds "emailRowValue" and
// both can be looked up separately.
QWidget *infoRow(const QString &objectName, ui::Icon icon, const QString &label, const QString &value)
{
    auto *row = new QWidget;
    row->setObjectName(objectName);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(ui::pad::S, ui::pad::M, ui::pad::S, ui::pad::M);
    h->setSpacing(ui::pad::M);
    auto *i = new QLabel;
    i->setPixmap(ui::iconPixmap(icon, 20, ui::Theme::color(ui::Token::Label)));
    h->addWidget(i);
    auto *l = new QLabel(label);
    l->setProperty("kind", QStringLiteral("secondary"));
    h->addWidget(l);
    h->addStretch(1);
    auto *v = new QLabel(value);
    v->setObjectName(objectName + QStringLiteral("Value"));
    // Plain text stops QLabel from guessing the format and rendering markup inside a stored value.
    v->setTextFormat(Qt::PlainText);
    v->setFont(ui::Theme::font(14, QFont::DemiBold));
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    h->addWidget(v);
    return row;
}

} // namespace

AccountSettingsScreen::AccountSettingsScreen(QWidget *parent)
    : QWidget(parent), _admin(AdminStore::instance()), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("accountSettingsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("accountSettingsPage"), QStringLiteral("Settings"), true, this);
    outer->addWidget(m_page);
    // The field lives as long as the page; rebuilds re-parent it into the new card.
    m_name = auth::makeInput(
        QStringLiteral("adminNameField"), QStringLiteral("Admin Full Name"), ui::Icon::Person, this);
    // The field is in no layout yet, so left visible it would float over the page's corner until
    // _rebuild() places it.
    m_name->hide();
    connect(m_name, &ui::TextField::textChanged, this, &AccountSettingsScreen::_updateSaveButton);
    // A name typed and not saved is not left behind by back without a word.
    ui::EditTracker::track(this);

    if (!_admin.isAdmin) {
        // Only the owner uses this page: it closes itself right after its first frame.
        QPointer<AccountSettingsScreen> self(this);
        // A zero timer fires only once control is back in the event loop, so the constructor has
        // finished before the page is popped.
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            if (ui::Navigator *nav = ui::Navigator::of(self))
                nav->pop();
        });
        // With isAdmin false this draws only the spinner, so no account details show before the
        // page closes, and _load() is never started.
        _rebuild();
        return;
    }
    _started = true;
    (void)_load();
}

void AccountSettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
}

QCoro::Task<> AccountSettingsScreen::_load()
{
    _loading = true;
    _rebuild();
    QPointer<AccountSettingsScreen> self(this);
    // Settings already in the store are used as they are. The coroutine then never suspends, and
    // both rebuilds run inside the constructor.
    if (_store.receiptSettings.isEmpty())
        co_await _store.loadReceiptSettings();
    if (!self)
        co_return;
    // Without a profile the field keeps its text. Setting it fires textChanged while m_save is
    // still null from the spinner pass, which _updateSaveButton() tolerates.
    if (_admin.profile)
        m_name->setText(Rows::text(_admin.profile->value(QStringLiteral("name"))));
    _loading = false;
    _rebuild();
}

// Parses ISO text with milliseconds first, then without. Empty text gives "Unknown" and unparsable
// text "Invalid Date", so the caller can pass a missing creation date straight in.
QString AccountSettingsScreen::_formatDate(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Unknown");
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid())
        return QStringLiteral("Invalid Date");
    // Converting to local time can shift the day: "2024-03-05T20:00:00Z" at UTC+5:30 is 01:30 the
    // next morning and shows as "06 Mar 2024". The fixed English locale keeps month names the same
    // on every system.
    return QLocale(QLocale::English).toString(moment.toLocalTime(), QStringLiteral("dd MMM yyyy"));
}

void AccountSettingsScreen::_rebuild()
{
    // The field may sit inside the old profile card, so it has to return to the page before the
    // column is cleared, or it would go away with that card.
    m_name->setParent(this);
    m_name->hide();
    m_page->clearColumn();
    // The old button belonged to the cleared column. Null makes _updateSaveButton() do nothing
    // until a new button is built below, and the spinner branch returns without building one.
    m_save = nullptr;
    QVBoxLayout *column = m_page->column();
    if (_loading || !_admin.isAdmin) {
        column->addSpacing(120);
        column->addWidget(new ui::Spinner(QStringLiteral("accountLoading"), 36), 0, Qt::AlignHCenter);
        return;
    }

    // Workspace information.
    column->addWidget(pageparts::sectionHeading(QStringLiteral("Workspace Information")));
    ui::Card *info = pageparts::card(QStringLiteral("workspaceCard"));
    // Trimming makes a name of only spaces count as empty, so it shows "Not Configured".
    const QString gymName = Rows::text(_store.receiptSettings.value(QStringLiteral("gymName"))).trimmed();
    auto *gymRow = new QWidget;
    auto *gh = new QHBoxLayout(gymRow);
    gh->setContentsMargins(ui::pad::S, ui::pad::S, ui::pad::S, ui::pad::M);
    auto *gi = new QLabel;
    gi->setPixmap(ui::iconPixmap(ui::Icon::Home, 30, ui::Theme::color(ui::Token::Primary)));
    gh->addWidget(gi);
    auto *gt = new QVBoxLayout;
    gt->setSpacing(2);
    auto *gl = new QLabel(QStringLiteral("Active Gym"));
    gl->setProperty("kind", QStringLiteral("secondary"));
    auto *gv = new QLabel(gymName.isEmpty() ? QStringLiteral("Not Configured") : gymName);
    gv->setObjectName(QStringLiteral("activeGymValue"));
    gv->setTextFormat(Qt::PlainText);
    gv->setFont(ui::Theme::font(18, QFont::Bold));
    gt->addWidget(gl);
    gt->addWidget(gv);
    gh->addLayout(gt, 1);
    pageparts::addToCard(info, gymRow, false);

    // With no current account all three strings stay empty, and the rows fall back to "No Email
    // Registered", "No Phone Registered" and, through _formatDate(), "Unknown".
    const std::optional<AppStore::AccountUser> user = _store.currentAccount();
    const QString email = user ? user->email : QString();
    const QString phone = user ? user->phone : QString();
    const QString created = user ? user->createdAt : QString();
    pageparts::addToCard(info,
        infoRow(
            QStringLiteral("gymIdRow"), ui::Icon::Receipt, QStringLiteral("Gym ID"), _admin.activeGymId()),
        true);
    pageparts::addToCard(info,
        infoRow(QStringLiteral("emailRow"), ui::Icon::Mail, QStringLiteral("Email"),
            email.isEmpty() ? QStringLiteral("No Email Registered") : email),
        false);
    pageparts::addToCard(info,
        infoRow(QStringLiteral("mobileRow"), ui::Icon::Phone, QStringLiteral("Mobile"),
            phone.isEmpty() ? QStringLiteral("No Phone Registered") : phone),
        false);
    pageparts::addToCard(info,
        infoRow(
            QStringLiteral("joinedRow"), ui::Icon::Calendar, QStringLiteral("Joined"), _formatDate(created)),
        false);
    column->addWidget(info);

    // Team management.
    column->addWidget(pageparts::sectionHeading(QStringLiteral("Team Management")));
    if (_admin.isAdmin) {
        ui::Card *team = pageparts::card(QStringLiteral("teamCard"));
        ui::ListTile *tile = pageparts::navTile(QStringLiteral("userControlTile"), ui::Icon::People,
            QStringLiteral("Trainer / User Control"), QStringLiteral("Add, edit or remove staff accounts"));
        connect(tile, &ui::ListTile::clicked, this, [this] {
            if (ui::Navigator *nav = ui::Navigator::of(this))
                (void)nav->push(new UserControlScreen(nav->pageHost()));
        });
        pageparts::addToCard(team, tile, false);
        column->addWidget(team);
    }

    // Edit profile.
    column->addWidget(pageparts::sectionHeading(QStringLiteral("Edit Profile")));
    ui::Card *profile = pageparts::card(QStringLiteral("profileCard"));
    // The cast is unchecked and relies on pageparts::card() returning a card whose layout is a
    // QVBoxLayout.
    auto *pv = static_cast<QVBoxLayout *>(profile->layout());
    pv->setSpacing(ui::pad::M);
    // QWidget::setParent() hides the widget even if it was visible before, so the show() after it
    // is required.
    m_name->setParent(profile);
    m_name->show();
    pv->addWidget(m_name);
    auto *save
        = new ui::PrimaryButton(QStringLiteral("saveProfileButton"), QStringLiteral("Save Profile"), profile);
    save->setIcon(ui::Icon::Check);
    save->setFixedHeight(50);
    connect(save, &QAbstractButton::clicked, this, [this] { (void)_saveAdminName(); });
    pv->addWidget(save);
    m_save = save;
    column->addWidget(profile);
    // The new button starts with default looks. This applies the current state, so a rebuild
    // during a save still shows it busy, and an empty name leaves it disabled.
    _updateSaveButton();
}

// Derives the button's text, busy look and enabled state from _saving and the field alone. It runs
// on every text change, after each rebuild and around a save, so it can be called at any time.
void AccountSettingsScreen::_updateSaveButton()
{
    if (!m_save)
        return;
    m_save->setText(_saving ? QStringLiteral("Saving Changes...") : QStringLiteral("Save Profile"));
    m_save->setBusy(_saving);
    m_save->setEnabled(!_saving && !m_name->text().trimmed().isEmpty());
}

// Checks the connection, validates the name, then awaits the store's save. Every early return
// happens before _saving is set, so none of them has to reset it.
QCoro::Task<> AccountSettingsScreen::_saveAdminName()
{
    if (_saving)
        co_return;
    QPointer<AccountSettingsScreen> self(this);
    const bool online = co_await NetworkService::hasInternet();
    if (!self)
        co_return;
    if (!online) {
        _showNoInternetPopup();
        co_return;
    }
    // Read after the connection check, so edits typed during that wait are included. "  Front Desk
    // " is saved as "Front Desk".
    const QString name = m_name->text().trimmed();
    // The button is disabled for a blank name, but the field can be emptied while the connection
    // check is pending, so the test is repeated here.
    if (name.isEmpty()) {
        _showErrorDialog(QStringLiteral("Invalid Name"), QStringLiteral("Name cannot be empty."));
        co_return;
    }
    _saving = true;
    _updateSaveButton();
    // A failed save arrives as an exception. Catching it here lets control reach the reset of
    // _saving below, without which the button would stay busy and disabled.
    try {
        co_await _admin.saveProfileName(name);
        if (self) {
            // Reached only when the save did not throw, so a failed attempt does not mark the edit
            // as saved.
            ui::markSaved(this);
            _showSuccessDialog();
        }
    } catch (const std::exception &e) {
        if (self)
            _showErrorDialog(QStringLiteral("Error"), QString::fromUtf8(e.what()));
    }
    // The page may have gone during the save, and _saving is a member, so this test must come
    // before the reset.
    if (!self)
        co_return;
    _saving = false;
    _updateSaveButton();
}

void AccountSettingsScreen::_showSuccessDialog()
{
    ui::StatusDialog d;
    d.title = QStringLiteral("Updated");
    d.text = QStringLiteral("Admin profile updated successfully.");
    d.kind = ui::StatusKind::Success;
    d.durationMs = 1500;
    d.objectName = QStringLiteral("profileUpdatedDialog");
    (void)ui::OverlayManager::of(this)->showStatus(d);
}

// Shared by the blank name, failed save and no connection cases. The dialog is not awaited, so the
// caller carries on at once.
void AccountSettingsScreen::_showErrorDialog(const QString &title, const QString &message)
{
    ui::MessageDialog d;
    d.title = title;
    d.text = message;
    d.buttons = { { QStringLiteral("OK"), true, ui::ButtonRole::Primary, QStringLiteral("errorOkButton") } };
    d.barrierDismissible = true;
    d.objectName = QStringLiteral("accountErrorDialog");
    (void)ui::OverlayManager::of(this)->showMessage(d);
}

void AccountSettingsScreen::_showNoInternetPopup()
{
    _showErrorDialog(
        QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet and try again."));
}
