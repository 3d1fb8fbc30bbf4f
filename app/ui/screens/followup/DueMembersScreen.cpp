#include "ui/screens/followup/DueMembersScreen.h"

#include "data/desk_edits.h"
#include "data/member_dues.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "system/AppError.h"
#include "ui/controls/Display.h"
#include "ui/controls/Lists.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/route_names.h"
#include "ui/screens/followup/FollowUpLook.h"
#include "ui/screens/followup/FollowUpRules.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/screens/trainer/TrainerLook.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "ui/widgets/WriteOutcomeNotice.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

using namespace due_members_screen;

const QString kHighest = QStringLiteral("Highest Due");
const QString kRecent = QStringLiteral("Most Recent");
const QString kOldest = QStringLiteral("Oldest");

// Cards made in the turn that lists the invoices (those kept from before besides), and in
// each turn after it until every invoice has its card.
constexpr qsizetype kCardsAtOnce = 6;
constexpr qsizetype kCardsPerTurn = 4;

QColor purple()
{
    return QColor(0xAF, 0x52, 0xDE);
}

QColor blue()
{
    return ui::Theme::color(ui::Token::Primary);
}

QDateTime dateOf(const QVariantMap &invoice)
{
    return AppStore::safeDate(invoice.value(QStringLiteral("date")))
        .value_or(QDateTime(QDate(-1, 1, 1), QTime(0, 0)));
}

QString historyTime(const QVariant &value)
{
    const std::optional<QDateTime> time = AppStore::safeDate(value);
    if (!time)
        return QStringLiteral("-");
    const QDate d = time->date();
    return QString::number(d.day()) + QLatin1Char('-') + QString::number(d.month()) + QLatin1Char('-')
        + QString::number(d.year());
}

} // namespace

DueMembersScreen::DueMembersScreen(QWidget *parent)
    : QWidget(parent), _store(AppStore::instance()), _sort(kHighest)
{
    setObjectName(QStringLiteral("dueMembersScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(QStringLiteral("duePage"), QStringLiteral("Due Members"), true, this);
    outer->addWidget(m_page);
    QVBoxLayout *column = m_page->column();

    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("dueSummaryHolder"));
    auto *headerLayout = new QVBoxLayout(m_header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_header);

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(ui::pad::M);
    m_search = new ui::TextField(QStringLiteral("dueSearchField"));
    m_search->setHint(QStringLiteral("Search by name, ID, or invoice no."));
    m_search->setLeadingIcon(ui::Icon::Search);
    m_search->setFixedHeight(44);
    searchRow->addWidget(m_search, 1);
    m_sortBox = new ui::DropDown(QStringLiteral("dueSortDropDown"));
    m_sortBox->setEntries({ { kHighest, kHighest }, { kRecent, kRecent }, { kOldest, kOldest } });
    m_sortBox->setValue(kHighest);
    m_sortBox->setMinimumWidth(170);
    searchRow->addWidget(m_sortBox);
    column->addLayout(searchRow);

    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, ui::pad::S, 0, 0);
    m_rows->setSpacing(10);
    m_cards = std::make_unique<TileColumn>(m_rows);
    column->addWidget(rows);
    // It may repeat the search typed.
    m_empty = followup::dataLine(QStringLiteral("🎉 No dues pending!"), 16);
    m_empty->setObjectName(QStringLiteral("dueEmptyText"));
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(200);
    column->addWidget(m_empty);
    m_failed = failed_read::box(QStringLiteral("dueLoadFailure"), [this] { _retry(); });
    column->addWidget(m_failed);
    m_more = new ui::Spinner(QStringLiteral("dueMoreSpinner"));
    column->addWidget(m_more, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(m_search, &ui::TextField::textChanged, this, [this](const QString &text) {
        if (text.isEmpty())
            (void)_store.loadInvoicePage(true, true);
        // Typed keys arriving in one turn make the list once.
        _rebuildSoon();
    });
    connect(m_sortBox, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        const QString picked = value.toString();
        _sort = picked.isEmpty() ? kHighest : picked;
        _rebuild();
    });

    // Pages whose invoices are all filtered out are skipped: the watcher also asks while
    // the rows do not fill the view.
    m_watcher = new ui::NearEndWatcher(m_page->scrollArea(), 200, this);
    connect(m_watcher, &ui::NearEndWatcher::loadMore, this, [this] {
        if (!_isSearching())
            (void)_store.loadInvoicePage(false, true);
    });
    connect(&_store, &AppStore::paymentsChanged, this, &DueMembersScreen::_onPayments);
    connect(&_store, &AppStore::membersChanged, this, &DueMembersScreen::_onMembers);
    connect(&_store, &AppStore::statisticsChanged, this, &DueMembersScreen::_rebuildHeader);
    connect(&AdminStore::instance(), &AdminStore::sessionChanged, this, &DueMembersScreen::_rebuildSoon);
    connect(&_store, &AppStore::settingsChanged, this, &DueMembersScreen::_rebuildSoon);

    _store.startInvoiceStatsListener();
    (void)_store.loadInvoicePage(true, true);
    _rebuildHeader();
    _rebuild();
}

bool DueMembersScreen::_isSearching() const
{
    return !m_search->text().trimmed().isEmpty();
}

bool DueMembersScreen::_canCall() const
{
    return AdminStore::instance().isAdmin || _store.trainerCanCallMembers;
}

void DueMembersScreen::_onPayments(const RowChanges &changes)
{
    QStringList ids;
    for (const QVariantMap &row : std::as_const(m_shown))
        ids.append(Rows::text(row.value(QStringLiteral("id"))));
    // A page load, a reset or a change of a listed invoice; other invoices of the gym do
    // not show here.
    if (changes.all || !changes.added.isEmpty() || changes.touches(ids)
        || m_loadedCount != _store.pagedInvoices.size())
        _rebuildSoon();
    else
        m_watcher->setLoading(_store.invoicesLoading);
}

void DueMembersScreen::_onMembers(const RowChanges &changes)
{
    if (changes.touches(m_shownMembers))
        _rebuildSoon();
}

void DueMembersScreen::_rebuildSoon()
{
    // A page of invoices tells of members, invoices and settings at once: the list is made
    // again once, after the last of them.
    trainerlook::once(this, m_rebuildPosted, [this] { _rebuild(); });
}

void DueMembersScreen::_retry()
{
    (void)_store.loadInvoicePage(m_loadedCount <= 0, true);
    _rebuild(); // the read runs: the failure goes until it ends
}

void DueMembersScreen::_rebuildHeader()
{
    auto *layout = static_cast<QVBoxLayout *>(m_header->layout());
    pageparts::clearLayout(layout);
    if (!_store.invoiceStatsLoaded) {
        // While the backend does not answer the figures do not come either: the list's
        // failure below says why, and the listener brings them once it answers again.
        if (!m_headerWaits)
            return;
        layout->addWidget(new ui::Spinner(QStringLiteral("dueSummarySpinner")), 0, Qt::AlignHCenter);
        return;
    }
    const QVariantMap due = _store.invoiceStats.value(QStringLiteral("due")).toMap();
    const double total = member_profile_screen::safeNum(due.value(QStringLiteral("totalAmount")));
    const qint64 members = invoices_screen::asInt(due.value(QStringLiteral("members")));
    const qint64 invoices = invoices_screen::asInt(due.value(QStringLiteral("invoices")));

    auto *box = new ui::Card(QStringLiteral("dueSummary"));
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    auto *left = new QVBoxLayout;
    left->addWidget(followup::line(QStringLiteral("Total Pending"), 13, ui::Theme::color(ui::Token::Label)));
    auto *amount = followup::line(
        _store.formatCurrency(Rows::roundHalfAway(total)), 24, ui::Theme::color(ui::Token::Error), true);
    amount->setObjectName(QStringLiteral("duePendingAmount"));
    left->addWidget(amount);
    h->addLayout(left, 1);
    auto *right = new QVBoxLayout;
    auto *caption
        = followup::line(QStringLiteral("Members / Invoices"), 13, ui::Theme::color(ui::Token::Label));
    caption->setAlignment(Qt::AlignRight);
    right->addWidget(caption);
    auto *counts = followup::line(
        QString::number(members) + QStringLiteral(" / ") + QString::number(invoices), 18, QColor(), true);
    counts->setObjectName(QStringLiteral("dueCounts"));
    counts->setAlignment(Qt::AlignRight);
    right->addWidget(counts);
    h->addLayout(right);
    layout->addWidget(box);
}

QVariantMap DueMembersScreen::_memberOf(const QVariantMap &invoice) const
{
    const QString id = Rows::text(invoice.value(QStringLiteral("memberId")));
    if (id.isEmpty())
        return {};
    // Found by key: a card per due, each looking up its member among the whole gym's.
    const Row *member = _store.cachedMember(id);
    return member ? QVariantMap(*member) : QVariantMap();
}

void DueMembersScreen::_rebuild()
{
    const QString query = m_search->text().trimmed().toLower();
    m_loadedCount = _store.pagedInvoices.size();

    // Each listed invoice with its order's keys, read once.
    struct Listed
    {
        QVariantMap invoice;
        Row row;
        qint64 due = 0;
        QDateTime date;
    };
    QList<Listed> listed;
    const bool byDate = _sort == kRecent || _sort == kOldest;
    for (const Row &row : _store.pagedInvoices) {
        // Nothing owing is never listed: such an invoice is passed over before it is copied.
        const qint64 due = Dues::ofInvoice(row);
        if (due <= 0)
            continue;
        const QVariantMap invoice(row);
        const QString memberId = Rows::text(invoice.value(QStringLiteral("memberId")));
        const Row *member = _store.cachedMember(memberId);
        const bool vip = member && member->value(QStringLiteral("vip")).toBool();
        if (!isListed(invoice, vip))
            continue;
        if (!query.isEmpty()) {
            const bool hit = _store.resolveMemberName(invoice).toLower().contains(query)
                || memberId.toLower().contains(query)
                || AppStore::resolveInvoiceNo(invoice).toLower().contains(query);
            if (!hit)
                continue;
        }
        listed.append({ invoice, row, due, byDate ? dateOf(invoice) : QDateTime() });
    }
    if (byDate) {
        const bool latestFirst = _sort == kRecent;
        std::stable_sort(listed.begin(), listed.end(), [latestFirst](const Listed &a, const Listed &b) {
            return latestFirst ? a.date > b.date : a.date < b.date;
        });
    } else {
        std::stable_sort(
            listed.begin(), listed.end(), [](const Listed &a, const Listed &b) { return a.due > b.due; });
    }

    m_shown.clear();
    m_shownMembers.clear();
    QList<TileColumn::Entry> entries;
    entries.reserve(listed.size());
    for (const Listed &entry : std::as_const(listed)) {
        m_shown.append(entry.invoice);
        m_shownMembers.append(Rows::text(entry.invoice.value(QStringLiteral("memberId"))));
        entries.append({ Rows::text(entry.invoice.value(QStringLiteral("id"))), entry.row });
    }
    // The card of an invoice and member that did not change is kept (a page of invoices
    // adds the new ones' cards only). The cards of a first view are made now, the others a few
    // per turn after: the whole list made, laid out and painted in the turn that opened it held
    // the window.
    m_cards->show(
        entries, entries.size(), kCardsAtOnce, [this](const Row &invoice) { return _cardState(invoice); },
        [this](const Row &invoice) { return _memberCard(QVariantMap(invoice)); });
    _growSoon();
    const bool shownEmpty = entries.isEmpty();
    const bool more = !_isSearching() && _store.invoicesHasMore;
    // A search that found nothing says so; "No dues pending!" is only for a list that has
    // none. The search runs over the loaded pages alone, so with more pages it says that too.
    if (_isSearching()) {
        m_empty->setText(screenhelpers::noMatchText(QStringLiteral("dues"), m_search->text())
            + (_store.invoicesHasMore ? QStringLiteral(" among those loaded") : QString()));
    } else {
        m_empty->setText(QStringLiteral("🎉 No dues pending!"));
    }
    // A failed read is said where the rows would be, never taken for an empty list.
    const bool failed = !_store.invoicesLoading && !_store.invoicesReadError.isEmpty();
    failed_read::show(m_failed, QStringLiteral("the dues"), failed ? _store.invoicesReadError : QString());
    m_empty->setVisible(
        shownEmpty && !_store.invoicesLoading && !failed && (_isSearching() || !_store.invoicesHasMore));
    m_more->setVisible(more && !failed);
    m_watcher->setLoading(_store.invoicesLoading);
    // The next page is read once every card of this one is made.
    m_moreToRead = more && !failed;
    m_watcher->setHasMore(m_moreToRead && m_cards->built() == m_cards->count());
    m_watcher->recheck();
    if (m_headerWaits == failed) {
        m_headerWaits = !failed;
        _rebuildHeader();
    }
}

QString DueMembersScreen::_cardState(const Row &invoice) const
{
    // A card shows its member's name and picture and the reminder under the calling right.
    const Row *member = _store.cachedMember(Rows::text(invoice.value(QStringLiteral("memberId"))));
    return AppStore::resolveMemberName(invoice, [this](const QString &id) { return _store.cachedMember(id); })
        + QLatin1Char('|') + (member ? Rows::text(member->value(QStringLiteral("avatarUrl"))) : QString())
        + QLatin1Char('|') + (_canCall() ? QStringLiteral("call") : QString()) + QLatin1Char('|')
        + _store.formatCurrency(0);
}

void DueMembersScreen::_growSoon()
{
    if (m_growPosted || m_cards->built() >= m_cards->count())
        return;
    m_growPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_growPosted = false;
        m_cards->grow(
            kCardsPerTurn, [this](const Row &invoice) { return _cardState(invoice); },
            [this](const Row &invoice) { return _memberCard(QVariantMap(invoice)); });
        if (m_cards->built() < m_cards->count()) {
            _growSoon();
            return;
        }
        m_watcher->setHasMore(m_moreToRead);
        m_watcher->recheck();
    });
}

QWidget *DueMembersScreen::_memberCard(const QVariantMap &invoice)
{
    const QString id = Rows::text(invoice.value(QStringLiteral("id")));
    const QVariantMap member = _memberOf(invoice);
    const bool extras = isExtras(invoice);
    const QColor tint = extras ? purple() : blue();
    const QColor red = ui::Theme::color(ui::Token::Error);
    const QColor dim = ui::Theme::color(ui::Token::Label);

    auto chevron = std::make_shared<QLabel *>(nullptr);
    // The payment history and the buttons are made when the card first opens: a page of
    // closed cards makes and styles their headers alone.
    const auto fill = [this, invoice, red](QVBoxLayout *d) { _fillDetails(d, invoice, red); };
    const followup::ExpandableCard parts = followup::expandableCard(
        QStringLiteral("dueCard"), id, &m_expanded, m_rows->parentWidget(),
        [chevron, dim](bool open) {
            (*chevron)->setPixmap(
                ui::iconPixmap(open ? ui::Icon::ChevronDown : ui::Icon::ChevronRight, 20, dim));
        },
        fill);
    ui::Card *card = parts.card;
    card->setProperty("invoiceId", id);
    card->setBorderColor(QColor(tint.red(), tint.green(), tint.blue(), 90));
    QHBoxLayout *h = parts.head;
    // Each part made in the header that holds it: one made apart is styled again there.
    QWidget *head = h->parentWidget();
    QColor avatarBack = tint;
    avatarBack.setAlphaF(0.25);
    h->addWidget(followup::avatar(QStringLiteral("dueAvatar"),
                     Rows::text(member.value(QStringLiteral("avatarUrl"))), QString(), 44, avatarBack, head),
        0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = followup::dataLine(_store.resolveMemberName(invoice), 15, QColor(), true, false, head);
    name->setObjectName(QStringLiteral("dueCardName"));
    texts->addWidget(name);
    QString plan = Rows::text(invoice.value(QStringLiteral("plan")));
    if (plan.isEmpty())
        plan = QStringLiteral("-");
    auto *invoiceLine = new QHBoxLayout;
    invoiceLine->setSpacing(0);
    auto *number = followup::dataLine(
        QStringLiteral("Invoice #") + AppStore::resolveInvoiceNo(invoice) + QStringLiteral(" — ") + plan, 13,
        dim, false, false, head);
    number->setObjectName(QStringLiteral("dueCardInvoice"));
    invoiceLine->addWidget(number);
    if (extras) {
        auto *tag = followup::line(QStringLiteral("  (Extras)"), 13, purple(), true, head);
        tag->setObjectName(QStringLiteral("dueCardExtras"));
        invoiceLine->addWidget(tag);
    }
    invoiceLine->addStretch(1);
    texts->addLayout(invoiceLine);
    const auto fmtDate
        = [](const QVariant &value) { return member_profile_screen::fmtDate(AppStore::safeDate(value)); };
    auto *period
        = followup::line(QStringLiteral("From: ") + fmtDate(invoice.value(QStringLiteral("startDate")))
                + QStringLiteral("  •  To: ") + fmtDate(invoice.value(QStringLiteral("endDate"))),
            13, dim, false, head);
    period->setObjectName(QStringLiteral("dueCardPeriod"));
    texts->addWidget(period);
    const double paid = member_profile_screen::safeNum(
        invoice.value(QStringLiteral("paid"), invoice.value(QStringLiteral("amountPaid"))));
    auto *money = followup::line(_store.formatCurrency(double(Dues::ofInvoice(Row(invoice))))
            + QStringLiteral(" Due") + QStringLiteral(" (Paid ")
            + _store.formatCurrency(Rows::roundHalfAway(paid)) + QStringLiteral(" of ")
            + _store.formatCurrency(Rows::roundHalfAway(effectiveTotal(invoice))) + QStringLiteral(")"),
        13, red, true, head);
    money->setObjectName(QStringLiteral("dueCardAmounts"));
    texts->addWidget(money);
    h->addLayout(texts, 1);
    *chevron = new QLabel(head);
    (*chevron)->setPixmap(
        ui::iconPixmap(parts.open ? ui::Icon::ChevronDown : ui::Icon::ChevronRight, 20, dim));
    h->addWidget(*chevron, 0, Qt::AlignTop);

    return card;
}

void DueMembersScreen::_fillDetails(QVBoxLayout *d, const QVariantMap &invoice, const QColor &red)
{
    const QColor dim = ui::Theme::color(ui::Token::Label);
    const QList<QVariantMap> history = historyEntries(invoice);
    if (!history.isEmpty()) {
        d->addWidget(pageparts::divider());
        d->addWidget(followup::line(QStringLiteral("Payment History"), 14, QColor(), true));
        for (const QVariantMap &entry : history) {
            QString mode = Rows::text(entry.value(QStringLiteral("mode")));
            if (mode.isEmpty())
                mode = QStringLiteral("-");
            auto *amount = followup::line(
                _store.formatCurrency(member_profile_screen::safeNum(entry.value(QStringLiteral("amount"))))
                    + QStringLiteral(" via ") + mode,
                13);
            amount->setObjectName(QStringLiteral("dueHistoryEntry"));
            d->addWidget(amount);
            d->addWidget(followup::line(historyTime(entry.value(QStringLiteral("time"))), 12, dim));
        }
    }
    auto *actions = new QHBoxLayout;
    actions->setSpacing(ui::pad::S);
    if (_canCall()) {
        auto *remind = followup::actionButton(QStringLiteral("dueReminderButton"), std::nullopt,
            QStringLiteral("💬"), QStringLiteral("Send Reminder"), ui::Theme::color(ui::Token::Success));
        connect(remind, &QAbstractButton::clicked, this, [this, invoice] { (void)_sendReminder(invoice); });
        actions->addWidget(remind);
    }
    // Taking a payment and deleting an invoice are the desk's: a trainer, whom the backend
    // refuses both, follows the dues and sends reminders only.
    if (!AdminStore::operatorIsTrainer()) {
        auto *pay = followup::actionButton(
            QStringLiteral("duePayButton"), ui::Icon::Wallet, QString(), QStringLiteral("Pay"), blue());
        connect(pay, &QAbstractButton::clicked, this, [this, invoice] { (void)_pay(invoice); });
        actions->addWidget(pay);
        auto *remove = followup::actionButton(
            QStringLiteral("dueDeleteButton"), ui::Icon::Bin, QString(), QStringLiteral("Delete"), red);
        connect(remove, &QAbstractButton::clicked, this, [this, invoice] { (void)_deleteInvoice(invoice); });
        actions->addWidget(remove);
    }
    actions->addStretch(1);
    d->addLayout(actions);
}

QCoro::Task<> DueMembersScreen::_pay(QVariantMap invoice)
{
    QPointer<DueMembersScreen> self(this);
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav)
        co_return;
    const QVariant argument(invoice);
    const QVariant result = co_await nav->pushNamed(routes::payment, argument);
    if (self && result.isValid() && !result.isNull())
        _rebuild();
}

QCoro::Task<> DueMembersScreen::_deleteInvoice(QVariantMap invoice)
{
    QPointer<DueMembersScreen> self(this);
    ui::ConfirmDialog dialog;
    dialog.title = QStringLiteral("Confirm Delete");
    dialog.text = QStringLiteral("Delete Invoice #") + AppStore::resolveInvoiceNo(invoice)
        + QStringLiteral(" permanently?");
    dialog.confirmText = QStringLiteral("Confirm");
    dialog.destructive = true;
    dialog.objectName = QStringLiteral("dueDeleteDialog");
    const bool yes = co_await ui::OverlayManager::of(this)->confirm(dialog);
    if (!self || !yes)
        co_return;
    const Row row(invoice);
    // A deletion confirmed again after its answer was lost goes under the same key.
    const QString id = Rows::text(invoice.value(QStringLiteral("id")));
    if (_deleteKeys.value(id).isEmpty())
        _deleteKeys.insert(id, WriteKeys::make());
    const QString key = _deleteKeys.value(id);
    AppStore &store = _store;
    const std::function<QCoro::Task<>()> write
        = [&store, row, key]() -> QCoro::Task<> { co_await store.deleteInvoiceWithRollback(row, key); };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the invoice");
    texts.stored = QStringLiteral("deleted");
    texts.again = QStringLiteral("Press Delete to try again.");
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts);
    if (!outcome)
        co_return;
    // The key named this confirm's deletion; its answer (or the look-up) is known now, so the
    // next confirm is a deletion of its own with a new key (a key found not stored is given up).
    _deleteKeys.remove(id);
    if (outcome->failed()) {
        // A refusal of another desk's change reads as it is; one of the store's after "Exception: ".
        const bool storeRefusal
            = !outcome->failureAs<EditConflict>() && outcome->failureAs<AppError>().has_value();
        const QString failure
            = storeRefusal ? QStringLiteral("Exception: ") + outcome->error : outcome->error;
        followup::snack(this, failure, 4000, true, QStringLiteral("dueDeleteErrorSnackBar"));
    }
    _rebuild();
}

QCoro::Task<> DueMembersScreen::_sendReminder(QVariantMap invoice)
{
    // The reminder names the invoice by its number, which the member finds on his receipt: a
    // new invoice the server has not stored yet has none, and nothing goes out until it has.
    if (!_store.invoiceNumberKnown(invoice)) {
        followup::snack(this,
            QStringLiteral("Waiting for the server to store this invoice and give its number. "
                           "The reminder can be sent once it has."),
            4000, false, QStringLiteral("dueReminderWaitsSnackBar"));
        co_return;
    }
    // Its number as the store holds it now (the card may still show it pending).
    const QString id = Rows::text(invoice.value(QStringLiteral("id")));
    const Row *cached = id.isEmpty() ? nullptr : _store.cachedInvoice(id);
    const qint64 due = Dues::ofInvoice(Row(invoice));
    const QString invoiceNo
        = cached ? AppStore::resolveInvoiceNo(*cached) : AppStore::resolveInvoiceNo(invoice);
    const QString dueText = _store.formatCurrency(double(due));
    const std::function<QString(const QString &, const QString &)> message
        = [invoiceNo, dueText](const QString &name, const QString &gym) {
              return reminderMessage(name, invoiceNo, gym, dueText);
          };
    const QVariantMap member = _memberOf(invoice);
    co_await followup::sendReminder(this, member, message);
}
