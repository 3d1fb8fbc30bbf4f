/*
 * Shows a single invoice as a column of cards and carries out its deletion. _refresh lays the
 * store's cached row over the route argument to get _invoice, and _rebuild draws the cards from
 * it, with amounts() working out the money. The first show starts this; a change in the store or a
 * return from a page above runs it again. _delete awaits DeleteConfirmDialog, whose button wakes
 * by a timer, sends the write under the key in _deleteKey, and decides from the outcome whether
 * the page stays, is refreshed or is popped.
 */
#include "ui/screens/billing/InvoiceScreen.h"

#include "data/desk_edits.h"
#include "data/invoice_amounts.h"
#include "data/member_dues.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/route_names.h"
#include "ui/screens/billing/BillingRows.h"
#include "ui/screens/billing/BillingScreens.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/GonePage.h"
#include "ui/widgets/StatusDialogs.h"
#include "ui/widgets/WriteOutcomeNotice.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace invoice_screen {

// List elements go through the same type check as the argument itself, so a list of plain strings
// such as ["a", "b"] comes out as two empty maps. An absent argument gives an empty map, whose
// keys can be read without a check.
QVariantMap deepCopy(const QVariant &argument)
{
    QVariantMap out;
    if (argument.typeId() != QMetaType::QVariantMap)
        return out;
    const QVariantMap in = argument.toMap();
    for (auto it = in.cbegin(); it != in.cend(); ++it) {
        const QVariant &v = it.value();
        if (v.typeId() == QMetaType::QVariantMap) {
            out.insert(it.key(), deepCopy(v));
        } else if (v.typeId() == QMetaType::QVariantList) {
            QVariantList list;
            for (const QVariant &e : v.toList())
                list.append(deepCopy(e));
            out.insert(it.key(), list);
        } else {
            out.insert(it.key(), v);
        }
    }
    return out;
}

// Builds the dialog in its waiting state. The closing _update() writes the first text and disables
// Delete, so m_text and m_delete must be set before it runs. The answer leaves through
// ui::closeModal, false from Cancel and true from Delete, and reaches the caller of ask().
DeleteConfirmDialog::DeleteConfirmDialog(std::function<void()> action, QWidget *parent)
    : QWidget(parent), _action(std::move(action))
{
    setObjectName(QStringLiteral("deleteConfirmDialog"));
    setMinimumWidth(380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ui::pad::Xl, ui::pad::Xl, ui::pad::Xl, ui::pad::L);
    column->setSpacing(ui::pad::M);
    auto *title = memberlook::text(QStringLiteral("Confirm Delete"), 19);
    title->setObjectName(QStringLiteral("deleteConfirmTitle"));
    title->setFont(ui::Theme::font(19, QFont::DemiBold));
    column->addWidget(title);
    m_text = memberlook::text(QString());
    m_text->setObjectName(QStringLiteral("deleteConfirmText"));
    m_text->setWordWrap(true);
    column->addWidget(m_text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel
        = new ui::OutlinedButton(QStringLiteral("deleteCancelButton"), QStringLiteral("Cancel"), this);
    auto *remove = new ui::PrimaryButton(QStringLiteral("deleteConfirmButton"), QString(), this);
    remove->setDanger(true);
    // As wide as its widest label, so that neither button moves when the label changes.
    remove->setText(QStringLiteral("Wait (%1)").arg(_secondsLeft));
    // sizeHint() follows the text set at the moment, so the width is read once under the waiting
    // label and once under "Delete", and the larger one becomes the minimum.
    const int counting = remove->sizeHint().width();
    remove->setText(QStringLiteral("Delete"));
    remove->setMinimumWidth(qMax(counting, remove->sizeHint().width()));
    m_delete = remove;
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    column->addLayout(buttons);
    connect(cancel, &QAbstractButton::clicked, this, [this] { ui::closeModal(this, false); });
    connect(remove, &QAbstractButton::clicked, this, [this] {
        if (!_canDelete)
            return;
        // ask() defaults to an empty std::function, and calling one throws std::bad_function_call.
        // An action that is given runs before the dialog closes, so it must not destroy the
        // dialog.
        if (_action)
            _action();
        ui::closeModal(this, true);
    });
    // Counting starts when the dialog opens; the timer goes with the dialog.
    _timer.setInterval(1000);
    connect(&_timer, &QTimer::timeout, this, &DeleteConfirmDialog::_tick);
    _timer.start();
    _update();
}

// Runs once a second. _secondsLeft starts at 2: the first tick makes it 1, the second finds 1 and
// sets _canDelete, so the button wakes after two ticks and a count of 0 is never shown. The timer
// has no more work then and is stopped.
void DeleteConfirmDialog::_tick()
{
    if (_secondsLeft == 1) {
        _canDelete = true;
        _timer.stop();
    } else {
        --_secondsLeft;
    }
    _update();
}

void DeleteConfirmDialog::_update()
{
    if (_canDelete) {
        m_text->setText(QStringLiteral("You can now delete this invoice."));
        m_delete->setText(QStringLiteral("Delete"));
        m_delete->setEnabled(true);
    } else {
        m_text->setText(QStringLiteral("Delete button will enable in ") + QString::number(_secondsLeft)
            + QStringLiteral(" second") + (_secondsLeft >= 2 ? QStringLiteral("s") : QString())
            + QStringLiteral("..."));
        m_delete->setText(QStringLiteral("Wait (") + QString::number(_secondsLeft) + QStringLiteral(")"));
        m_delete->setEnabled(false);
    }
}

// The dialog's closing value comes back as a QVariant. An invalid one reads as false through
// toBool(), so a dialog that ends without an answer counts as not confirmed.
QCoro::Task<bool> DeleteConfirmDialog::ask(QWidget *context, std::function<void()> action)
{
    auto *dialog = new DeleteConfirmDialog(std::move(action));
    ui::ModalOptions options;
    options.objectName = QStringLiteral("deleteConfirmModal");
    options.barrierDismissible = false;
    options.maxWidth = 440;
    const QVariant result = co_await ui::OverlayManager::of(context)->showDialog(dialog, options);
    co_return result.toBool();
}

} // namespace invoice_screen

namespace {

using billing_rows::firstOf;
using billing_rows::numberOr0;

using invoices_screen::asInt;

// Only a real boolean counts: a stored 1 or the text "true" gives false here, while
// QVariant::toBool() alone would accept both.
bool isTrue(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
}

QString dateOr(const QVariant &value, const QString &fallback)
{
    const auto d = AppStore::safeDate(value);
    return d ? invoice_screen::formatDate(*d) : fallback;
}

// When the invoice's member joined the gym: the invoice's own `joined` where it has one,
// else the start of the member's admission (his earliest admission invoice this desk holds),
// else the day his member row was made. Never the invoice's own start: a renewal's start is
// no joining.
QVariant memberJoined(const AppStore &store, const QVariantMap &invoice)
{
    const QVariant own = invoice.value(QStringLiteral("joined"));
    if (AppStore::safeDate(own))
        return own;
    const QString memberId = Rows::text(firstOf(invoice, { "memberId", "member" }));
    // Without an id the search below would be wrong: rows whose member id is empty text would
    // compare equal to it and pass as this member's.
    if (memberId.isEmpty())
        return {};
    // The member's own invoices where the ledger holds them ready; else a pass over every
    // invoice of the gym while the page is drawn, each row asked for its member by a column
    // found by place (a pointer compared), only the member's own rows read further.
    static const Row::Column memberIdColumn(QStringLiteral("memberId"));
    static const Row::Column memberColumn(QStringLiteral("member"));
    static const Row::Column typeColumn(QStringLiteral("type"));
    static const Row::Column oldTypeColumn(QStringLiteral("oldType"));
    static const Row::Column startColumn(QStringLiteral("startDate"));
    // Ids stored as text are compared in place, without making a string for the row. An id of
    // another type goes through Rows::text, the same conversion that produced memberId.
    const auto sameMember = [&memberId](const QVariant *value) {
        if (!value)
            return false;
        if (value->typeId() == QMetaType::QString)
            return *static_cast<const QString *>(value->constData()) == memberId;
        return Rows::text(*value) == memberId;
    };
    const auto isAdmission = [](const QVariant *value) {
        return value && Rows::text(*value).compare(QLatin1String("Admission"), Qt::CaseInsensitive) == 0;
    };
    const MemberLedger &ledger = store.ledger();
    // The ledger's answer is kept in a local so that `invoices` can refer to it through the whole
    // loop. The other choice refers to the store's own list, so neither branch copies it again.
    const RowList held = ledger.isReady() ? ledger.invoicesOf(memberId) : RowList();
    const RowList &invoices = ledger.isReady() ? held : store.payments;
    std::optional<QDateTime> admitted;
    for (const Row &row : invoices) {
        const QVariant *id = row.cell(memberIdColumn);
        // `member` is consulted when the row has no memberId cell. Rows of other members drop out
        // here, before their type and start are read.
        if (!sameMember(id ? id : row.cell(memberColumn)))
            continue;
        if (!isAdmission(row.cell(typeColumn)) && !isAdmission(row.cell(oldTypeColumn)))
            continue;
        const std::optional<QDateTime> start = AppStore::safeDate(row.value(startColumn));
        // Keeps the earliest start whatever the order of the rows: after 5 March, a row of 1
        // February replaces it. An admission without a readable start is passed over.
        if (start && (!admitted || *start < *admitted))
            admitted = start;
    }
    if (admitted)
        return *admitted;
    // createdAt is handed back as stored. The Joined row passes it through dateOr, which shows a
    // dash if it does not read as a date.
    if (const Row *member = store.cachedMember(memberId))
        return member->value(QStringLiteral("createdAt"));
    return {};
}

// A label and a value at the two ends of a row.
// A value of a set form (an amount, a date) is as wide as it is; one typed by people (a name,
// an id) stays inside the row however long.
QWidget *pairRow(const QString &objectName, const QString &label, const QString &value,
    const QColor &color = {}, bool bold = false, bool typed = false)
{
    auto *row = new QWidget;
    row->setObjectName(objectName);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(ui::pad::L, 4, ui::pad::L, 4);
    auto *l = memberlook::text(label, 14, !bold);
    l->setObjectName(objectName + QStringLiteral("Label"));
    QLabel *v = typed ? memberlook::text(value, 14) : memberlook::line(value, 14);
    v->setObjectName(objectName + QStringLiteral("Value"));
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->setWordWrap(false);
    if (bold)
        v->setFont(ui::Theme::font(15, QFont::Bold));
    // A default QColor is invalid, so a row made without a colour keeps the look memberlook gave
    // its two texts.
    if (color.isValid()) {
        l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
        v->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    }
    layout->addWidget(l, 1);
    layout->addWidget(v);
    return row;
}

ui::Card *titledCard(const QString &objectName, const QString &title)
{
    ui::Card *card = pageparts::card(objectName);
    auto *heading = memberlook::text(title, 15);
    heading->setFont(ui::Theme::font(15, QFont::DemiBold));
    heading->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, 2);
    pageparts::addToCard(card, heading, false);
    return card;
}

const QColor kPurple(0xBF, 0x5A, 0xF2);
const QColor kCyan(0x64, 0xD2, 0xFF);
const QColor kAmber(0xFF, 0xC1, 0x07);

} // namespace

// Reads the money under its alternative keys and works out what the page shows. Take price 1000,
// enrollment fee 200, discount 100, gstEnabled with a rate of 18, and no stored tax or total: s is
// 1100, tax 198, total 1298, and with 500 paid the due amount is 798.
InvoiceScreen::Amounts InvoiceScreen::amounts(const QVariantMap &invoice)
{
    Amounts a;
    a.price = asInt(firstOf(invoice, { "price", "planPrice" }));
    a.paid = asInt(firstOf(invoice, { "paid", "amount" }));
    a.discount = asInt(invoice.value(QStringLiteral("discount")));
    a.enrollmentFee = asInt(firstOf(invoice, { "enrollmentFee", "enrollment" }));
    // The fee row shows when either flag asks for it, even at 0, and also when a fee is there
    // without a flag, because that fee is part of s below.
    a.feeShown = isTrue(invoice.value(QStringLiteral("includeEnrollment")))
        || isTrue(invoice.value(QStringLiteral("hasEnrollment"))) || a.enrollmentFee != 0;
    a.rate = numberOr0(invoice.value(QStringLiteral("gstRate")));
    const double stored = numberOr0(invoice.value(QStringLiteral("gstAmount")));
    const double s = Rows::clamp(double(a.price + a.enrollmentFee - a.discount), 0, 999999);
    // Tax needs both the flag and a positive rate; with either missing, a stored gstAmount is
    // ignored and a.tax stays 0. When tax applies, a positive stored amount is taken before rate
    // times base.
    a.taxShown = isTrue(invoice.value(QStringLiteral("gstEnabled"))) && a.rate > 0;
    if (a.taxShown)
        a.tax = stored > 0 ? stored : s * a.rate / 100.0;
    // The total as stored, which the remaining amount, the due list and a payment go by.
    const std::optional<double> storedTotal = InvoiceAmounts::storedTotal(invoice);
    a.total = qint64(Rows::roundHalfAway(storedTotal ? *storedTotal : s + a.tax));
    // An overpaid invoice owes 0. The upper bound is itself held at 0 or more, because std::clamp
    // is undefined when its upper bound lies below the lower one, as a negative stored total would
    // make it.
    a.due = std::clamp<qint64>(a.total - a.paid, 0, std::max<qint64>(0, a.total));
    return a;
}

InvoiceScreen::InvoiceScreen(QWidget *parent) : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("invoiceScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page
        = new pageparts::ScrollPage(QStringLiteral("invoicePage"), QStringLiteral("Invoice #"), true, this);
    outer->addWidget(m_page);
    // The id is passed as a function because _invoice is still empty in the constructor; a call
    // reads the id of the invoice shown at that moment.
    gone_page::watchInvoice(this, [this] { return Rows::text(_invoice.value(QStringLiteral("id"))); });
    // The invoice changed here or at another desk (a new one's stored number came), or came
    // back into the store (found stored after its answer was lost): shown as it stands now. The
    // gym's invoices read again whole (a reload) may bring a new one's stored number too.
    connect(&_store, &AppStore::paymentsChanged, this, [this](const RowChanges &changes) {
        const QString id = Rows::text(_invoice.value(QStringLiteral("id")));
        // Before the first show there is nothing to update, and an invoice that is not in the
        // cache leaves the page as it stands.
        const Row *cached = m_hooked && !id.isEmpty() ? _store.cachedInvoice(id) : nullptr;
        if (!cached)
            return;
        const bool numberCame
            = changes.all && AppStore::resolveInvoiceNo(*cached) != AppStore::resolveInvoiceNo(_invoice);
        if (changes.changed.contains(id) || changes.added.contains(id) || numberCame)
            _refresh();
    });
}

// Show events can come repeatedly in a page's life. m_hooked lets the first read and the
// subscription below happen once; without it, further shows would register the callback again and
// one return would refresh the page several times.
void InvoiceScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_hooked)
        return;
    m_hooked = true;
    _refresh();
    // A page closed over this one (a payment, say) may have changed what it shows.
    billingscreens::whenBackOnTop(this, [this] { _refresh(); });
}

// Starts from the route argument each time and lets the cached row win key by key. Keys found only
// in the argument stay, keys that an earlier cached row had and this one lacks disappear, and
// without a cached row the argument alone is shown.
void InvoiceScreen::_refresh()
{
    _invoice = invoice_screen::deepCopy(ui::Navigator::argumentsOf(this));
    // The cached invoice, found by the store's index: by its id (a new invoice has no number
    // until the backend stored it), by its number only when it has no id.
    const QString id = Rows::text(_invoice.value(QStringLiteral("id")));
    const QString number = Rows::text(_invoice.value(QStringLiteral("invoiceNo")));
    const Row *row = !id.isEmpty() ? _store.cachedInvoice(id)
        : number.isEmpty()         ? nullptr
                                   : _store.cachedInvoiceByNumber(number);
    if (row) {
        for (auto it = row->cbegin(); it != row->cend(); ++it)
            _invoice.insert(it.key(), it.value());
    }
    _rebuild();
}

// Draws the page anew from _invoice without changing it. The column has to be cleared first, since
// the cards are appended to it. The buttons are made again too, so their connections belong in
// here.
void InvoiceScreen::_rebuild()
{
    const QVariantMap &inv = _invoice;
    const QString number = AppStore::resolveInvoiceNo(inv);
    m_page->titleLabel()->setText(QStringLiteral("Invoice #") + number);
    m_page->clearColumn();
    QVBoxLayout *column = m_page->column();
    const auto money = [this](double v) { return _store.formatCurrency(v); };

    const QVariant nameValue = firstOf(inv, { "memberName", "name" });
    const QVariant idValue = firstOf(inv, { "memberId", "member" });
    ui::Card *member = titledCard(QStringLiteral("memberDetailsCard"), QStringLiteral("Member Details"));
    pageparts::addToCard(member,
        pairRow(QStringLiteral("memberNameRow"), QStringLiteral("Name"),
            nameValue.isValid() ? Rows::text(nameValue) : QStringLiteral("Unknown"), {}, false, true),
        false);
    pageparts::addToCard(member,
        pairRow(QStringLiteral("memberIdRow"), QStringLiteral("Member ID"),
            idValue.isValid() ? Rows::text(idValue) : QStringLiteral("—"), {}, false, true),
        false);
    pageparts::addToCard(member,
        pairRow(QStringLiteral("joinedRow"), QStringLiteral("Joined"),
            dateOr(memberJoined(_store, inv), QStringLiteral("—"))),
        false);
    column->addWidget(member);

    const QString plan = Rows::text(inv.value(QStringLiteral("plan")));
    const QString type = Rows::text(inv.value(QStringLiteral("type"))).toLower();
    const QString session = Rows::text(firstOf(inv, { "extraSession", "session" })).trimmed();
    // Either sign is enough: the type `extra` or `extras`, or a session text on an invoice of
    // another type. A session of spaces alone was trimmed to nothing and does not count.
    const bool extra
        = type == QLatin1String("extra") || type == QLatin1String("extras") || !session.isEmpty();
    ui::Card *planCard
        = titledCard(QStringLiteral("planDetailsCard"), QStringLiteral("Invoice / Plan Details"));
    {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(ui::pad::L, 4, ui::pad::L, 4);
        QLabel *chip = pageparts::chip(QStringLiteral("invoiceKindChip"),
            extra ? QStringLiteral("EXTRA SESSION") : QStringLiteral("GYM PLAN"),
            extra ? kPurple : ui::Theme::color(ui::Token::Primary));
        layout->addWidget(chip);
        auto *planText = memberlook::text(plan.isEmpty() ? QStringLiteral("No Plan") : plan, 15);
        planText->setObjectName(QStringLiteral("invoicePlanText"));
        layout->addWidget(planText, 1);
        pageparts::addToCard(planCard, row, false);
    }
    // The invoice date comes from `date`, then from `time`, and is the current day when neither
    // can be read.
    std::optional<QDateTime> date = AppStore::safeDate(inv.value(QStringLiteral("date")));
    if (!date)
        date = AppStore::safeDate(inv.value(QStringLiteral("time")));
    pageparts::addToCard(planCard,
        pairRow(QStringLiteral("invoiceDateRow"), QStringLiteral("Invoice Date"),
            invoice_screen::formatDate(date.value_or(Clock::now()))),
        false);
    const auto start = AppStore::safeDate(inv.value(QStringLiteral("startDate")));
    const auto end = AppStore::safeDate(inv.value(QStringLiteral("endDate")));
    pageparts::addToCard(planCard,
        pairRow(QStringLiteral("membershipRow"), QStringLiteral("Membership"),
            start && end ? invoice_screen::formatDate(*start) + QStringLiteral("  →  ")
                    + invoice_screen::formatDate(*end)
                         : QStringLiteral("—")),
        false);
    const Amounts a = amounts(inv);
    pageparts::addToCard(planCard,
        pairRow(QStringLiteral("planPriceRow"), QStringLiteral("Plan Price"), money(double(a.price))), false);
    column->addWidget(planCard);

    ui::Card *mods = titledCard(QStringLiteral("modificationsCard"), QStringLiteral("Invoice Modifications"));
    const QVariantList modifications = inv.value(QStringLiteral("modifications")).toList();
    if (modifications.isEmpty()) {
        auto *none = memberlook::text(QStringLiteral("No changes made"), 14, true);
        none->setObjectName(QStringLiteral("noModificationsText"));
        QFont f = none->font();
        f.setItalic(true);
        none->setFont(f);
        none->setContentsMargins(ui::pad::L, 4, ui::pad::L, ui::pad::M);
        pageparts::addToCard(mods, none, false);
    }
    // An entry that is not a map reads as an empty one, and so becomes a row labelled "Edited"
    // with no date.
    for (const QVariant &entry : modifications) {
        const QVariantMap m = entry.toMap();
        const QVariant desc = m.value(QStringLiteral("desc"));
        pageparts::addToCard(mods,
            pairRow(QStringLiteral("modificationRow"),
                desc.isValid() && !desc.isNull() ? Rows::text(desc) : QStringLiteral("Edited"),
                dateOr(m.value(QStringLiteral("time")), QString())),
            false);
    }
    column->addWidget(mods);

    ui::Card *breakdown = titledCard(QStringLiteral("breakdownCard"), QStringLiteral("Payment Breakdown"));
    pageparts::addToCard(breakdown,
        pairRow(QStringLiteral("breakdownPriceRow"), QStringLiteral("Plan Price"), money(double(a.price))),
        false);
    if (a.discount >= 1) {
        pageparts::addToCard(breakdown,
            pairRow(QStringLiteral("breakdownDiscountRow"), QStringLiteral("Discount"),
                QStringLiteral("-") + money(double(a.discount)), ui::Theme::color(ui::Token::Warning)),
            false);
    }
    if (a.feeShown) {
        pageparts::addToCard(breakdown,
            pairRow(QStringLiteral("breakdownFeeRow"), QStringLiteral("Enrollment Fee"),
                money(double(a.enrollmentFee)), kCyan),
            false);
    }
    // The rate is written with one decimal, so 18 reads "18.0%". Tax is rounded here, while
    // amounts() rounds the sum: a base of 999 at 18 gives 179.82, shown as 180, and 1178.82, shown
    // as 1179. The base is a whole number, so without a stored total the rounded rows still add
    // up.
    if (a.taxShown) {
        pageparts::addToCard(breakdown,
            pairRow(QStringLiteral("breakdownTaxRow"),
                _store.taxLabel + QStringLiteral(" (") + QString::number(a.rate, 'f', 1)
                    + QStringLiteral("%)"),
                money(Rows::roundHalfAway(a.tax)), kAmber),
            false);
    }
    pageparts::addToCard(breakdown,
        pairRow(QStringLiteral("totalAmountRow"), QStringLiteral("Total Amount"), money(double(a.total)),
            ui::Theme::color(ui::Token::Primary), true),
        true);
    pageparts::addToCard(breakdown,
        pairRow(QStringLiteral("paidAmountRow"), QStringLiteral("Paid Amount"), money(double(a.paid)),
            ui::Theme::color(ui::Token::Success)),
        false);
    pageparts::addToCard(breakdown,
        pairRow(QStringLiteral("remainingDueRow"), QStringLiteral("Remaining Due"), money(double(a.due)),
            ui::Theme::color(ui::Token::Error)),
        false);
    auto *historyTitle = memberlook::text(QStringLiteral("Payment History"), 14);
    historyTitle->setFont(ui::Theme::font(14, QFont::DemiBold));
    historyTitle->setContentsMargins(ui::pad::L, ui::pad::S, ui::pad::L, 2);
    pageparts::addToCard(breakdown, historyTitle, true);
    // `history` is used when paymentsHistory is not a list at all. An empty paymentsHistory is
    // still a list, so it is kept and leads to the "No payments recorded" text.
    QVariant historyValue = inv.value(QStringLiteral("paymentsHistory"));
    if (historyValue.typeId() != QMetaType::QVariantList)
        historyValue = inv.value(QStringLiteral("history"));
    const QVariantList history = historyValue.toList();
    if (history.isEmpty()) {
        auto *none = memberlook::text(QStringLiteral("No payments recorded"), 14, true);
        none->setObjectName(QStringLiteral("noPaymentsText"));
        QFont f = none->font();
        f.setItalic(true);
        none->setFont(f);
        none->setContentsMargins(ui::pad::L, 2, ui::pad::L, ui::pad::M);
        pageparts::addToCard(breakdown, none, false);
    }
    for (const QVariant &entry : history) {
        const QVariantMap h = entry.toMap();
        const qint64 amount = asInt(firstOf(h, { "amount", "paid" }));
        const QVariant mode = firstOf(h, { "mode", "paymentMode" });
        pageparts::addToCard(breakdown,
            pairRow(QStringLiteral("paymentHistoryRow"),
                money(double(amount)) + QStringLiteral(" via ")
                    + (mode.isValid() ? Rows::text(mode) : QStringLiteral("—")),
                dateOr(firstOf(h, { "time", "date" }), QStringLiteral("—"))),
            false);
    }
    column->addWidget(breakdown);

    // The buttons lie in a scroll area of their own, so that on a narrow page the strip scrolls
    // sideways and does not force the page wider.
    auto *actions = new QScrollArea;
    actions->setObjectName(QStringLiteral("invoiceActions"));
    actions->setFrameShape(QFrame::NoFrame);
    actions->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    actions->setWidgetResizable(true);
    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, ui::pad::S, 0, ui::pad::S);
    row->setSpacing(ui::pad::M);
    auto *receipt
        = new ui::PrimaryButton(QStringLiteral("viewReceiptButton"), QStringLiteral("View Receipt"));
    receipt->setIcon(ui::Icon::Receipt);
    auto *pay = new ui::PrimaryButton(QStringLiteral("payDuesButton"), QStringLiteral("Pay Dues"));
    pay->setIcon(ui::Icon::Wallet);
    auto *remove
        = new ui::PrimaryButton(QStringLiteral("deleteInvoiceButton"), QStringLiteral("Delete Invoice"));
    remove->setIcon(ui::Icon::Bin);
    remove->setDanger(true);
    row->addWidget(receipt);
    row->addWidget(pay);
    row->addWidget(remove);
    row->addStretch(1);
    // A trainer reads the gym's invoices; taking a payment and deleting an invoice are the
    // desk's, which the backend refuses him: he is not offered them.
    if (AdminStore::operatorIsTrainer()) {
        pay->hide();
        remove->hide();
    }
    actions->setWidget(strip);
    // Measured after the strip is filled and a trainer's buttons are hidden, because a layout
    // leaves hidden widgets out of its size hint.
    actions->setFixedHeight(strip->sizeHint().height() + 4);
    column->addWidget(actions);
    column->addStretch(1);

    // _invoice is read at the press, not when the button is made. The task is dropped, since the
    // refresh after coming back is set up in showEvent and does not wait for it.
    connect(receipt, &QAbstractButton::clicked, this, [this] {
        if (ui::Navigator *nav = ui::Navigator::of(this))
            (void)nav->pushNamed(routes::receipt, _invoice);
    });
    connect(pay, &QAbstractButton::clicked, this, [this] {
        if (ui::Navigator *nav = ui::Navigator::of(this))
            (void)nav->pushNamed(routes::payment, _invoice);
    });
    connect(remove, &QAbstractButton::clicked, this, [this] { (void)_delete(); });
}

// Runs from the question to the end of the write as one coroutine, and the page can be destroyed
// while it waits. After the first co_await `self` tells whether the page still exists; after the
// second, an empty outcome ends the work before a member is touched.
QCoro::Task<> InvoiceScreen::_delete()
{
    QPointer<InvoiceScreen> self(this);
    const bool confirmed = co_await invoice_screen::DeleteConfirmDialog::ask(this);
    if (!self || !confirmed)
        co_return;
    // Copied after the confirmation, so changes that arrived while the dialog was open are in it.
    // A _refresh during the write may replace _invoice, but the request and the success message
    // keep to this copy.
    const Row invoice(_invoice);
    // A deletion confirmed again after its answer was lost goes under the same key.
    if (_deleteKey.isEmpty())
        _deleteKey = WriteKeys::make();
    // Set before the write goes out, since news of the deletion may reach the page ahead of the
    // answer. The ways out below that keep the invoice set it back to false.
    gone_page::deleting(this, true); // this desk's own delete says so its own way
    AppStore &store = _store;
    const QString key = _deleteKey;
    // Captures the row and the key by value and the store by reference, but nothing of the page,
    // so the write can go on without it. The lambda is a coroutine that reads its captures from
    // the closure, so `write` has to live until it ends.
    const std::function<QCoro::Task<>()> write = [&store, invoice, key]() -> QCoro::Task<> {
        co_await store.deleteInvoiceWithRollback(invoice, key);
    };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the invoice");
    texts.stored = QStringLiteral("deleted");
    texts.again = QStringLiteral("Press Delete Invoice to try again.");
    // Sent, the deletion may be done whatever happens to this page: leaving it before the
    // answer says so. A page left meanwhile hears nothing more.
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts);
    if (!outcome)
        co_return;
    // The key named this confirm's deletion; its answer (or the look-up) is known now, so the
    // next confirm is a deletion of its own with a new key (a key found not stored is given up).
    _deleteKey.clear();
    // The invoice is still there, so the page stays with its mark lifted, and pressing Delete
    // Invoice asks again from the start.
    if (outcome->notStored()) {
        gone_page::deleting(this, false);
        co_return;
    }
    // Tested ahead of the general failure, so that a conflict gets its own message and a redraw.
    if (const std::optional<EditConflict> refusal = outcome->failureAs<EditConflict>()) {
        // Another desk changed the invoice meanwhile: it stays, shown as it stands now.
        gone_page::deleting(this, false);
        _refresh();
        memberlook::snack(this, refusal->message(), true, QStringLiteral("deleteInvoiceConflictSnackBar"));
        co_return;
    }
    if (outcome->failed()) {
        // A refusal of the store reads as the store's message after "Exception: ".
        const QString failure = outcome->failureAs<AppError>()
            ? QStringLiteral("Exception: ") + outcome->error
            : outcome->error;
        qWarning().noquote() << QStringLiteral("❌ Failed to delete invoice: ") + failure;
        gone_page::deleting(this, false);
        gone_page::checkInvoice(Rows::text(invoice.value(QStringLiteral("id"))));
        memberlook::snack(this, QStringLiteral("Error deleting invoice: ") + failure, true,
            QStringLiteral("deleteInvoiceErrorSnackBar"));
        co_return;
    }
    // The dialog is not awaited. It is opened before pop(), while this page can still serve as its
    // context. The deleting mark stays set on this path, because the page is about to go.
    showSuccessDialog(this,
        QStringLiteral("Invoice #") + AppStore::resolveInvoiceNo(QVariant(QVariantMap(invoice)))
            + QStringLiteral(" has been removed successfully."),
        QStringLiteral("Invoice Deleted"), std::chrono::milliseconds(1300));
    if (ui::Navigator *nav = ui::Navigator::of(this))
        nav->pop();
}
