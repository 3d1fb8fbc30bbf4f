/*
 * Builds a page of three cards from the stores and keeps their labels current. The constructor
 * shows only a spinner; a deferred step opens the preferences box and then calls _build, which
 * creates the cards and records the labels that _refreshFromStore later writes to. Store signals
 * lead to the same refresh, so a regional choice is not written to its label by the picker: it
 * goes to the store, and the label follows when settingsChanged arrives. The pickers and the
 * logout question are coroutines that wait for a modal answer, and check that the page still
 * exists before using it.
 */
#include "ui/screens/settings/YouScreen.h"

#include "data/store.h"
#include "data/store_admin.h"
#include "storage/LocalStore.h"
#include "ui/controls/Display.h"
#include "ui/country/Countries.h"
#include "ui/country/CountryPickerSheet.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/route_names.h"
#include "ui/screens/billing/BillingScreens.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/LogoutLoadingScreen.h"
#include "ui/widgets/WriteOutcomeNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A regional choice goes to the store without waiting; its failure is the store's matter.
QCoro::Task<> chooseLocale(AppStore &store, AppStore::LocaleChoice choice)
{
    // Callers discard the task, so nobody would receive an exception that left this coroutine.
    // Catching it here is what gets the failure into the log.
    try {
        co_await store.updateLocaleSettings(choice);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Regional setting not stored: ")
                + QString::fromUtf8(e.what());
    }
}

QLabel *valueLabel(const QString &objectName)
{
    auto *l = new QLabel;
    l->setObjectName(objectName);
    // Plain text keeps a value from the store from being interpreted as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setFont(ui::Theme::font(15, QFont::DemiBold));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Primary)));
    return l;
}

} // namespace

const QStringList &YouScreen::currencies()
{
    // Built on the first call and shared afterwards, which is why a reference can be returned. The
    // order is the order of the tiles in the picker.
    static const QStringList list = { "INR", "USD", "EUR", "GBP", "RUB", "CNY", "AED", "CAD", "AUD" };
    return list;
}

const QStringList &YouScreen::taxLabels()
{
    static const QStringList list = { "GST", "VAT", "Tax", "IVA", "Sales Tax" };
    return list;
}

// Leaves the page usable but nearly empty: the cards come only from the deferred step, so the
// label pointers are still null and m_counts is empty when the constructor returns.
YouScreen::YouScreen(QWidget *parent) : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("youScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(QStringLiteral("youPage"), QStringLiteral("You"), false, this);
    m_page->appBar()->setStyleSheet(QStringLiteral("background: transparent;"));
    m_gymChip = pageparts::chip(QStringLiteral("gymIdChip"), AdminStore::instance().activeGymId());
    // The chip follows the title.
    auto *bar = static_cast<QHBoxLayout *>(m_page->appBar()->layout());
    // With no stretch on the title, the chip sits directly beside it, and the stretch added at the
    // end takes up the remaining width.
    bar->setStretchFactor(m_page->titleLabel(), 0);
    bar->addWidget(m_gymChip);
    bar->addStretch(1);
    outer->addWidget(m_page);

    m_page->column()->addSpacing(120);
    m_page->column()->addWidget(new ui::Spinner(QStringLiteral("youLoading"), 36), 0, Qt::AlignHCenter);
    // The regional choices are kept in the box "app_prefs": open it first (cards follow
    // whether that worked or not).
    QPointer<YouScreen> self(this);
    // A zero timer runs once control is back in the event loop, so opening the box does not hold
    // up the constructor. With this as context, the call is dropped if the page is destroyed
    // first.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Without a local store the opening is skipped, and an exception is only logged. Both
        // paths still reach _build, so the spinner does not stay because of a storage problem.
        if (LocalStore *local = self->_store.localStore) {
            try {
                local->openBox(QStringLiteral("app_prefs"));
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("⚠️ app_prefs not opened: ")
                        + QString::fromUtf8(e.what());
            }
        }
        self->_build();
    });
    // The member counts and the regional choices.
    connect(&_store, &AppStore::statisticsChanged, this, &YouScreen::_refreshFromStore);
    // Both signals may arrive before the cards exist. The refresh then does nothing, and _build
    // catches up by calling it at its end.
    connect(&_store, &AppStore::settingsChanged, this, &YouScreen::_refreshFromStore);
}

// Replaces the column's content with the three cards. The refresh must come last because the card
// methods create the value labels without text.
void YouScreen::_build()
{
    m_page->clearColumn();
    // The list holds plain pointers to labels of the cards, so entries from an earlier content
    // must go before _statsCard appends new ones.
    m_counts.clear();
    m_page->column()->addWidget(_statsCard());
    m_page->column()->addWidget(_settingsCard());
    m_page->column()->addWidget(_regionalSettingsCard());
    _refreshFromStore();
}

// Copies the current store values into the labels and creates nothing, so it can run as often as
// the signals fire.
void YouScreen::_refreshFromStore()
{
    for (const auto &[label, which] : m_counts) {
        // The number stored beside each label picks the count: the pair with 1 shows the active
        // members, and a value other than 0 or 1 falls to the expired ones.
        const qint64 n = which == 0 ? _store.totalMembersCount()
            : which == 1            ? _store.activeMembersCount()
                                    : _store.expiredMembersCount();
        label->setText(QString::number(n));
    }
    // The three regional labels are null until _regionalSettingsCard has run.
    if (m_currency)
        m_currency->setText(_store.currencyCode);
    if (m_tax)
        m_tax->setText(_store.taxLabel);
    if (m_dial)
        m_dial->setText(_store.countryDialCode);
}

// Creates the three count rows and registers their labels in m_counts; the numbers themselves come
// from _refreshFromStore.
ui::Card *YouScreen::_statsCard()
{
    ui::Card *card = pageparts::card(QStringLiteral("statsCard"));
    struct Row
    {
        const char *name;
        QString title;
        ui::Icon icon;
        QColor color;
    };
    // The position in this list is also the number that selects the count in _refreshFromStore.
    // Moving a row without adapting that choice would put, say, the active count beside "Expired
    // Members".
    const QList<Row> rows = {
        { "totalMembersRow", QStringLiteral("Total Members"), ui::Icon::People,
            ui::Theme::color(ui::Token::Primary) },
        { "activeMembersRow", QStringLiteral("Active Members"), ui::Icon::Check,
            ui::Theme::color(ui::Token::Success) },
        { "expiredMembersRow", QStringLiteral("Expired Members"), ui::Icon::Error,
            ui::Theme::color(ui::Token::Error) },
    };
    for (int i = 0; i < rows.size(); ++i) {
        auto *tile = new ui::ListTile(QString::fromLatin1(rows[i].name), rows[i].title);
        tile->setLeadingIcon(rows[i].icon, rows[i].color);
        QLabel *count = valueLabel(QString::fromLatin1(rows[i].name) + QStringLiteral("Count"));
        // Removes the primary colour set by valueLabel but keeps its font, so only the icon of the
        // row is coloured.
        count->setStyleSheet(QString());
        tile->setTrailing(count);
        tile->setClickable(true);
        m_counts.append({ count, i });
        // The three rows open the same members route, with no filter passed along. Without a
        // navigator the click does nothing.
        connect(tile, &ui::ListTile::clicked, this, [this] {
            if (ui::Navigator *nav = ui::Navigator::of(this))
                (void)nav->pushNamed(routes::members);
        });
        pageparts::addToCard(card, tile, i > 0);
    }
    return card;
}

// Builds the tiles for account, receipts and logout. Whether the account tile appears is decided
// when the card is built.
ui::Card *YouScreen::_settingsCard()
{
    ui::Card *card = pageparts::card(QStringLiteral("youSettingsCard"));
    // Tracks whether the card is still empty, for the last argument of addToCard. An admin's
    // receipt tile follows the account tile and passes true; for others it is the first tile and
    // passes false.
    bool first = true;
    if (AdminStore::instance().isAdmin) {
        ui::ListTile *account = pageparts::navTile(QStringLiteral("accountSettingsTile"), ui::Icon::Person,
            QStringLiteral("Account Settings"), QStringLiteral("Username, password, mobile"));
        connect(account, &ui::ListTile::clicked, this, [this] {
            if (ui::Navigator *nav = ui::Navigator::of(this))
                (void)nav->pushNamed(routes::accountSettings);
        });
        pageparts::addToCard(card, account, false);
        first = false;
    }
    ui::ListTile *receipt = pageparts::navTile(QStringLiteral("receiptSettingsTile"), ui::Icon::Receipt,
        QStringLiteral("Receipt & Invoice Settings"),
        QStringLiteral("Customize invoice & receipt appearance"));
    connect(receipt, &ui::ListTile::clicked, this, [this] {
        if (ui::Navigator *nav = ui::Navigator::of(this))
            (void)nav->push(billingscreens::receiptInvoiceSettings(nav->pageHost()));
    });
    pageparts::addToCard(card, receipt, !first);

    auto *logout = new ui::ListTile(QStringLiteral("logoutTile"), QStringLiteral("Log out"));
    logout->setLeadingIcon(ui::Icon::Back, ui::Theme::color(ui::Token::Error));
    logout->setClickable(true);
    // Looks up the tile's title label by object name, the tile's name followed by "Title". If no
    // such label is found, the title keeps its normal colour and the tile still works.
    if (auto *t = logout->findChild<QLabel *>(QStringLiteral("logoutTileTitle")))
        t->setStyleSheet(
            QStringLiteral("color: %1; font-weight: 600;").arg(ui::Theme::css(ui::Token::Error)));
    connect(logout, &ui::ListTile::clicked, this, [this] { (void)_confirmLogout(); });
    pageparts::addToCard(card, logout, true);
    return card;
}

ui::Card *YouScreen::_regionalSettingsCard()
{
    ui::Card *card = pageparts::card(QStringLiteral("regionalCard"));
    auto *heading = new QLabel(QStringLiteral("REGIONAL SETTINGS"));
    heading->setFont(ui::Theme::font(12, QFont::Bold));
    heading->setProperty("kind", QStringLiteral("secondary"));
    heading->setContentsMargins(ui::pad::L, ui::pad::S, 0, ui::pad::S);
    pageparts::addToCard(card, heading, false);
    // The value parameter is a reference to a pointer, so each call fills the member passed in,
    // such as m_currency, with the new label. The lambda captures locals by reference and is
    // therefore used only inside this method; the action is copied into the connection and lives
    // on.
    auto row = [&](const QString &name, ui::Icon icon, const QString &title, QLabel *&value,
                   std::function<void()> action) {
        auto *tile = new ui::ListTile(name, title);
        tile->setLeadingIcon(icon, ui::Theme::color(ui::Token::Primary));
        value = valueLabel(name + QStringLiteral("Value"));
        tile->setTrailing(value);
        tile->setClickable(true);
        connect(tile, &ui::ListTile::clicked, this, action);
        pageparts::addToCard(card, tile, true);
    };
    row(QStringLiteral("currencyRow"), ui::Icon::Receipt, QStringLiteral("Currency"), m_currency,
        [this] { (void)_showCurrencyPicker(); });
    row(QStringLiteral("taxLabelRow"), ui::Icon::Chart, QStringLiteral("Tax Label"), m_tax,
        [this] { (void)_showTaxLabelPicker(); });
    row(QStringLiteral("dialCodeRow"), ui::Icon::Phone, QStringLiteral("Country Dial Code"), m_dial,
        [this] { (void)_showDialCodeEditor(); });
    return card;
}

// Shared by the currency and tax label pickers. The strings are taken by value because the
// coroutine still needs its own copies after the caller's expression has ended; the flag selects
// both the sheet's name and the setting that is written.
QCoro::Task<> YouScreen::_pickFromList(QString title, QStringList entries, QString current, bool currency)
{
    auto *sheet = new QWidget;
    sheet->setObjectName(currency ? QStringLiteral("currencySheet") : QStringLiteral("taxLabelSheet"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, ui::pad::S, 0, ui::pad::L);
    column->setSpacing(0);
    auto *heading = new QLabel(title);
    heading->setFont(ui::Theme::font(17, QFont::DemiBold));
    heading->setContentsMargins(ui::pad::L, 0, 0, ui::pad::S);
    column->addWidget(heading);
    for (const QString &entry : entries) {
        auto *tile = new ui::ListTile(QStringLiteral("choice_") + entry, entry);
        // The match is exact, so a stored value that is not among the entries leaves the list
        // without a tick.
        if (entry == current) {
            auto *tick = new QLabel;
            tick->setObjectName(QStringLiteral("choiceCheck"));
            tick->setPixmap(ui::iconPixmap(ui::Icon::Check, 20, ui::Theme::color(ui::Token::Primary)));
            tile->setTrailing(tick);
        }
        tile->setClickable(true);
        // The chosen text becomes the sheet's result. A click on "USD" closes it with that string,
        // which is what the waiting code below receives.
        connect(tile, &ui::ListTile::clicked, sheet, [sheet, entry] { ui::closeModal(sheet, entry); });
        column->addWidget(tile);
    }
    ui::ModalOptions options;
    options.objectName = sheet->objectName();
    QPointer<YouScreen> self(this);
    const QVariant picked = co_await ui::OverlayManager::of(this)->showBottomSheet(sheet, options);
    // The page may have been destroyed while the sheet was open, so self is tested before any
    // member is used. A result that is not a string means no entry was picked, and nothing is
    // written.
    if (!self || picked.typeId() != QMetaType::QString)
        co_return;
    // Only one field is filled in, so the request names just the setting that was picked. Picking
    // the entry that already has the tick is sent as well.
    AppStore::LocaleChoice choice;
    if (currency)
        choice.currency = picked.toString();
    else
        choice.tax = picked.toString();
    (void)chooseLocale(_store, choice);
}

QCoro::Task<> YouScreen::_showCurrencyPicker()
{
    const QString title = QStringLiteral("Select Currency");
    const QStringList entries = currencies();
    // Read when the picker opens, so the tick marks the store's value at that moment.
    const QString current = _store.currencyCode;
    co_await _pickFromList(title, entries, current, true);
}

QCoro::Task<> YouScreen::_showTaxLabelPicker()
{
    const QString title = QStringLiteral("Select Tax Label");
    const QStringList entries = taxLabels();
    const QString current = _store.taxLabel;
    // The false flag sends the pick to the tax field; true would store the label as a currency.
    co_await _pickFromList(title, entries, current, false);
}

// Chooses a country but keeps only its dial code. The store's code is first turned back into a
// country, so that the picker can be given a current one.
QCoro::Task<> YouScreen::_showDialCodeEditor()
{
    QPointer<YouScreen> self(this);
    // GCC 12 mishandles temporaries inside a co_await expression: build the argument first.
    QString currentCode;
    if (const std::optional<ui::Country> current = ui::Countries::forDialCode(_store.countryDialCode))
        currentCode = current->code;
    const std::optional<ui::Country> picked = co_await ui::showCountryPicker(this, currentCode);
    // An empty result means no country was chosen, and the stored code stays as it is.
    if (!self || !picked)
        co_return;
    AppStore::LocaleChoice choice;
    // The country itself is not part of the choice. Where countries share a code, as the United
    // States and Canada do with +1, the next opening cannot tell from the code which one was
    // picked.
    choice.dialCode = picked->dialCode();
    (void)chooseLocale(_store, choice);
}

// Asks before logging out and then only pushes the loading page; nothing is cleared from the
// stores here.
QCoro::Task<> YouScreen::_confirmLogout()
{
    // The plain question is prepared first. With unanswered writes the whole dialog is replaced,
    // so texts and object name set here do not carry over unless the replacement sets them too.
    ui::ConfirmDialog d;
    d.title = QStringLiteral("Log out?");
    d.text = QStringLiteral("You will be returned to the login screen.");
    d.confirmText = QStringLiteral("Log out");
    d.cancelText = QStringLiteral("Cancel");
    d.destructive = true;
    d.objectName = QStringLiteral("logoutDialog");
    // A write still without an answer is not left behind unsaid.
    if (const QStringList open = _store.unansweredWrites(); !open.isEmpty())
        d = writeoutcome::logoutWithUnansweredWrites(open);
    QPointer<YouScreen> self(this);
    const bool answer = co_await ui::OverlayManager::of(this)->confirm(d);
    // A refusal leaves everything unchanged. The page can also vanish while the question is open,
    // and looking up its navigator would then use a destroyed widget.
    if (!answer || !self)
        co_return;
    if (ui::Navigator *nav = ui::Navigator::of(this))
        (void)nav->push(new LogoutLoadingScreen(nav->pageHost()));
}
