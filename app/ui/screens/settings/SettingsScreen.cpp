/*
 * Shows a card of navigation tiles built from one table, and edits the enrollment fee in a modal
 * dialog. A click either pushes a page on the surrounding navigator with a slide or opens the fee
 * dialog. The fee travels from the text field through _saveFee to the store, and comes back to the
 * tile's subtitle through _onStore, which also runs on the store's settingsChanged signal. The
 * dialog and the save are separate coroutines: one waits for the dialog to close, the other for
 * the write's answer, and m_savingFee and m_feeKey carry the state of a save between clicks.
 */
#include "ui/screens/settings/SettingsScreen.h"

#include "data/store.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/access/DeviceManagementScreen.h"
#include "ui/screens/access/MachineMembersScreen.h"
#include "ui/screens/billing/BillingScreens.h"
#include "ui/screens/members/MemberScreens.h"
#include "ui/screens/settings/AboutScreen.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/screens/settings/SettingsReportsScreen.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/DialogWait.h"
#include "ui/widgets/WriteOutcomeNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

SettingsScreen::SettingsScreen(QWidget *parent) : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("settingsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page
        = new pageparts::ScrollPage(QStringLiteral("settingsPage"), QStringLiteral("Settings"), false, this);
    outer->addWidget(m_page);

    ui::Card *card = pageparts::card(QStringLiteral("settingsCard"));
    // One tile of the card. The name becomes the tile's object name, and the action is what a
    // click runs.
    struct Entry
    {
        const char *name;
        ui::Icon icon;
        QString title;
        QString subtitle;
        std::function<void()> action;
    };
    // The table's order is the order on screen. The fee entry has an empty subtitle because
    // _onStore fills it in once the tile exists.
    const QList<Entry> entries = {
        { "settingsReports", ui::Icon::Chart, QStringLiteral("Get Reports"),
            QStringLiteral("Export collections, members, and plans"),
            [this] {
                _slideTo([](QWidget *host) { return new SettingsReportsScreen(nullptr, {}, host); });
            } },
        { "settingsEnrollmentFee", ui::Icon::Receipt, QStringLiteral("Enrollment Fee"), QString(),
            [this] { (void)_showEnrollmentFeeDialog(); } },
        { "settingsPlans", ui::Icon::Calendar, QStringLiteral("Plans"),
            QStringLiteral("Add / modify / delete membership plans"),
            [this] { _pushNamedWithSlide(QStringLiteral("/plans")); } },
        { "settingsBatches", ui::Icon::People, QStringLiteral("Batches"),
            QStringLiteral("Add or edit class batches (name + time)"),
            [this] { _slideTo(&memberscreens::batches); } },
        { "settingsDevices", ui::Icon::Settings, QStringLiteral("Device Management"),
            QStringLiteral("Manage hardware gateways & health"),
            [this] {
                // The gym id is read when the tile is clicked, not when the table is built, so the
                // page opens for the gym active at that moment.
                _slideTo([gym = _store.activeGymId](
                             QWidget *host) { return new DeviceManagementScreen(gym, host); });
            } },
        { "settingsAccess", ui::Icon::Lock, QStringLiteral("Access Management"),
            QStringLiteral("Manage Quembra machine & NFC cards"),
            [this] {
                _slideTo([gym = _store.activeGymId](
                             QWidget *host) { return new MachineMembersScreen(gym, std::nullopt, host); });
            } },
        { "settingsInvoices", ui::Icon::Receipt, QStringLiteral("Invoice Management"),
            QStringLiteral("View and manage all member invoices"),
            [this] { _slideTo(&billingscreens::invoices); } },
        { "settingsAbout", ui::Icon::Person, QStringLiteral("About"),
            QStringLiteral("Karvello • Version 1.1.3"),
            [this] { _slideTo([](QWidget *host) { return new AboutScreen(host); }); } },
    };
    bool first = true;
    for (const Entry &e : entries) {
        ui::ListTile *tile = pageparts::navTile(QString::fromLatin1(e.name), e.icon, e.title, e.subtitle);
        // The connection keeps its own copy of the action, so it still works after the local table
        // is gone at the end of the constructor.
        connect(tile, &ui::ListTile::clicked, this, e.action);
        pageparts::addToCard(card, tile, !first);
        first = false;
        // The fee tile is recognised by its title. Changing that title in the table without
        // changing it here leaves m_fee null, and _onStore would then skip the subtitle.
        if (e.title == QLatin1String("Enrollment Fee"))
            m_fee = tile;
    }
    m_page->column()->addWidget(card);
    connect(&_store, &AppStore::settingsChanged, this, &SettingsScreen::_onStore);
    // Run once by hand, since the signal reports only later changes and the fee tile would
    // otherwise start without its amount.
    _onStore();
}

void SettingsScreen::_onStore()
{
    if (m_fee)
        m_fee->setSubtitle(_store.formatCurrency(double(_store.enrollmentFee)));
}

// Takes a factory instead of a finished page because the page needs the navigator's host as its
// parent. The factory runs only after a navigator was found, so without one no page is created and
// the click does nothing.
void SettingsScreen::_slideTo(const std::function<QWidget *(QWidget *)> &make)
{
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav)
        return;
    ui::PushOptions options;
    options.transition = ui::Transition::Slide;
    (void)nav->push(make(nav->pageHost()), options);
}

// Same slide as _slideTo, but for a page known by route name: the navigator resolves the name, so
// this class needs no factory for it.
void SettingsScreen::_pushNamedWithSlide(const QString &name)
{
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav)
        return;
    ui::PushOptions options;
    options.transition = ui::Transition::Slide;
    (void)nav->pushNamed(name, {}, options);
}

QCoro::Task<> SettingsScreen::_showEnrollmentFeeDialog()
{
    m_feeKey.drop(); // a new dialog is a new write
    auto *dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("enrollmentFeeDialog"));
    dialog->setMinimumWidth(360);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(ui::pad::Xl, ui::pad::Xl, ui::pad::Xl, ui::pad::L);
    column->setSpacing(ui::pad::L);
    auto *title = new QLabel(QStringLiteral("Set Enrollment Fee"), dialog);
    title->setFont(ui::Theme::font(19, QFont::DemiBold));
    column->addWidget(title);
    // The label carries the store's currency code as it is when the dialog opens: with INR it
    // reads "Amount (INR)".
    auto *field = new ui::TextField(QStringLiteral("enrollmentFeeField"),
        QStringLiteral("Amount (") + _store.currencyCode + QStringLiteral(")"), dialog);
    field->setInputKind(ui::TextField::InputKind::Number);
    field->setInputFilter(ui::InputFilter::wholeNumber());
    field->setHint(QStringLiteral("Enter enrollment fee"));
    field->setText(QString::number(_store.enrollmentFee));
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("feeCancelButton"));
    cancel->setProperty("kind", QStringLiteral("text"));
    // The closing step is handed over as a callback, so it is the helper that decides when the
    // dialog closes. The dialog is the connection's context, which ends the connection with it.
    connect(cancel, &QPushButton::clicked, dialog,
        [dialog] { ui::cancelAskingForUnanswered(dialog, [dialog] { ui::closeModal(dialog); }); });
    buttons->addWidget(cancel);
    auto *save = new ui::PrimaryButton(QStringLiteral("feeSaveButton"), QStringLiteral("Save"), dialog);
    // The save handler belongs to the screen and can outlive the dialog. The guard turns null when
    // the dialog is destroyed; field is a plain pointer to a child of the dialog, so it may be
    // used only while the guard is set.
    QPointer<QWidget> guard(dialog);
    connect(save, &QAbstractButton::clicked, this, [this, guard, field] { (void)_saveFee(guard, field); });
    buttons->addWidget(save);
    column->addLayout(buttons);

    // Tracking begins after the field was filled with the stored fee, so that prefill is already
    // in place when it starts.
    ui::EditTracker::track(dialog); // a typed fee is not dropped by Esc without a word
    ui::ModalOptions options;
    options.objectName = QStringLiteral("enrollmentFeeModal");
    options.barrierDismissible = true;
    options.maxWidth = 440;
    field->lineEdit()->setFocus();
    co_await ui::OverlayManager::of(this)->showDialog(dialog, options);
}

// Reads the field, sends the fee under the current key and reports the result. The dialog is
// passed as a guarded pointer by value, so the coroutine holds its own copy across the wait.
QCoro::Task<> SettingsScreen::_saveFee(QPointer<QWidget> dialog, ui::TextField *field)
{
    // The dialog is checked before field is touched, and a second click while a save is under way
    // ends here instead of sending another write.
    if (!dialog || m_savingFee)
        co_return;
    bool ok = false;
    // " 500 " gives 500, while an empty text, "12.5" or a number too large for 64 bits leaves ok
    // false and ends in the message below.
    const qint64 fee = field->text().trimmed().toLongLong(&ok);
    ui::OverlayManager *overlays = ui::OverlayManager::of(this);
    if (!ok) {
        ui::SnackBar bar;
        bar.text = QStringLiteral("Please enter a valid amount");
        bar.durationMs = 4000;
        overlays->showSnackBar(bar);
        co_return;
    }
    // Set after the validation, so a rejected text does not block the next click, and before the
    // first wait, so no second click can slip in.
    m_savingFee = true;
    // The button shows the wait until the fee's fate is known, the look-up after an
    // unanswered save included.
    auto waiting = std::make_unique<DialogWait>(
        dialog->findChild<ui::PrimaryButton *>(QStringLiteral("feeSaveButton")));
    AppStore &store = _store;
    const QString key = m_feeKey.take();
    // The coroutine reads fee and key from the lambda object itself, so that object must outlive
    // the call. As a local of this coroutine it stays alive through the wait below. It refers to
    // the store rather than the screen.
    const std::function<QCoro::Task<>()> write
        = [&store, fee, key]() -> QCoro::Task<> { co_await store.setEnrollmentFee(fee, key); };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the enrollment fee");
    texts.stored = QStringLiteral("saved");
    texts.again = QStringLiteral("Press Save to try again.");
    // Sent, the fee may be stored whatever happens to the dialog: leaving it before the answer
    // says so, never that it is discarded. A screen left meanwhile hears nothing more.
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts, dialog);
    if (!outcome)
        co_return;
    // The wait display ends and the flag clears before the outcome is examined, so each path below
    // that leaves the dialog open also leaves Save usable.
    waiting.reset();
    m_savingFee = false;
    m_feeKey.settle(*outcome); // settled: a save after this is a write of its own
    // This outcome returns without a message from here and without closing the dialog.
    if (outcome->notStored())
        co_return;
    if (outcome->failed()) {
        // The fee was not saved: the dialog stays open and says so.
        ui::SnackBar bar;
        bar.text = QStringLiteral("Failed to save enrollment fee: ") + outcome->error;
        bar.background = ui::Theme::color(ui::Token::Error);
        bar.durationMs = 4000;
        bar.objectName = QStringLiteral("feeFailedSnackBar");
        ui::OverlayManager::of(this)->showSnackBar(bar);
        co_return;
    }
    // The dialog may have gone during the wait, so the guard is tested again. The success message
    // below is shown either way.
    if (dialog)
        ui::closeModal(dialog, true);
    ui::SnackBar bar;
    // The amount shown is the store's value after the save, not the number parsed from the field.
    bar.text = QStringLiteral("Enrollment fee set: ") + _store.formatCurrency(double(_store.enrollmentFee));
    bar.durationMs = 4000;
    bar.kind = ui::SnackKind::Success;
    ui::OverlayManager::of(this)->showSnackBar(bar);
    _onStore();
}
