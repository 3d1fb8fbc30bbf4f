/*
 * Collects a payment on one invoice of a member and writes it through the store. The navigator's
 * argument, an invoice or a member, is read after the first show and turned into copies held by
 * the page: the member, the selected invoice and the unpaid invoices to choose from. _rebuild
 * draws the whole column from those copies, so each change updates them first and then rebuilds.
 * Store signals keep the copies current, and _confirm runs as a coroutine that asks, sends and
 * handles the answer. _recording spans that whole run, so a second payment cannot start meanwhile.
 */
#include "ui/screens/billing/PaymentScreen.h"

#include "data/desk_edits.h"
#include "data/invoice_amounts.h"
#include "data/member_dues.h"
#include "data/store.h"
#include "ui/controls/Avatar.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/InputFilter.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/billing/BillingRows.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/GonePage.h"
#include "ui/widgets/StatusDialogs.h"
#include "ui/widgets/WriteOutcomeNotice.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using billing_rows::firstOf;

// Paid, total and due all pass through here before they are compared or shown, so a fraction left
// over in a stored double cannot make two equal amounts differ.
qint64 rounded(double v)
{
    return qint64(Rows::roundHalfAway(v));
}

// A typed amount as a whole number; 0 when it does not read.
qint64 typedAmount(const QString &text)
{
    // Surrounding blanks are ignored: " 1200 " gives 1200. "12.5", letters and a number too long
    // for 64 bits all fail to read and give 0, which _confirm then refuses as no valid amount.
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

// Builds one cell of the summary, the label on the first line and the value below it. An invalid
// color, the default, leaves the text in its inherited color.
QLabel *figure(
    const QString &objectName, const QString &label, const QString &value, const QColor &color = {})
{
    auto *box = new QLabel;
    box->setObjectName(objectName);
    // Plain text keeps the line break between label and value, and shows any markup characters in
    // a label as typed.
    box->setTextFormat(Qt::PlainText);
    box->setAlignment(Qt::AlignCenter);
    box->setText(label + QLatin1Char('\n') + value);
    box->setFont(ui::Theme::font(15, QFont::DemiBold));
    if (color.isValid())
        box->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return box;
}

} // namespace

// Reads a stored value that may be a number, a text or absent, and never fails: 12.5 and "12.5"
// both give 12.5, while null, "abc" and "1,200" give 0, since the conversion takes no group
// separators.
double PaymentScreen::_safeNum(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    if (Rows::isNumber(value))
        return value.toDouble();
    bool ok = false;
    const double n = Rows::text(value).trimmed().toDouble(&ok);
    return ok ? n : 0;
}

// The one source of the due on this page: cards, summary, prefilled amount, cap and the check in
// _confirm all call it, so they cannot disagree. The figure comes from InvoiceAmounts and is not
// worked out here as total minus paid.
qint64 PaymentScreen::_computeInvoiceDue(const QVariantMap &invoice)
{
    return rounded(InvoiceAmounts::read(invoice).due);
}

// Returns copies of the member's invoices whose paid amount is below the total, newest first. The
// caller may pass rows of other members too, as each row's memberId is checked.
QList<QVariantMap> PaymentScreen::unpaidInvoices(const RowList &payments, const QString &memberId)
{
    QList<QVariantMap> out;
    for (const Row &row : payments) {
        if (Rows::text(row.value(QStringLiteral("memberId"))) != memberId)
            continue;
        const QVariantMap map(row);
        const qint64 paid = rounded(_safeNum(map.value(QStringLiteral("paid"))));
        // The total is looked up under "total" and "price". Both sides are rounded before the
        // comparison, so with a total of 100 a paid amount of 99.6 counts as 100 and the invoice
        // is left out.
        const qint64 total = rounded(_safeNum(firstOf(map, { "total", "price" })));
        if (paid < total)
            out.append(map);
    }
    // Being stable, the sort keeps the incoming order of invoices with the same date and of those
    // without one.
    std::stable_sort(out.begin(), out.end(), [](const QVariantMap &a, const QVariantMap &b) {
        const auto da = AppStore::safeDate(a.value(QStringLiteral("date")));
        const auto db = AppStore::safeDate(b.value(QStringLiteral("date")));
        if (da && db)
            return *da > *db;
        // An invoice with a date goes before one without. Two undated ones compare as equal, which
        // the sort needs for a consistent order.
        return da.has_value() && !db.has_value();
    });
    return out;
}

// Builds the frame and hooks up the watchers; the argument is not read here but after the first
// show. The watchers take functions, not values, because the member and invoice keys are still
// unknown now and may change later.
PaymentScreen::PaymentScreen(QWidget *parent) : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("paymentScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("paymentPage"), QStringLiteral("Collect Payment"), true, this);
    outer->addWidget(m_page);
    _rebuild();
    // A typed amount or a chosen mode is not left behind by back without a word.
    ui::EditTracker::track(this);
    // The member moved to a new id meanwhile is paid for under it.
    gone_page::watchMember(
        this, [this] { return _memberKey(); }, [this](const QString &newId) { _followMember(newId); });
    // The invoice being paid, however the page was opened: one deleted at another desk says so.
    gone_page::watchInvoice(this, [this] { return _invoiceKey(); });
    // Another unpaid invoice of the member deleted meanwhile leaves the choice; a new invoice
    // shown as pending takes the number the database issued it once the store has it.
    connect(&_store, &AppStore::paymentsChanged, this, [this](const RowChanges &changes) {
        if (_unpaidInvoices.isEmpty() && !_selectedInvoice)
            return;
        // The selected invoice is kept in the list even when it was removed, since the invoice
        // watcher above deals with that one.
        const QString selected = _invoiceKey();
        const qsizetype before = _unpaidInvoices.size();
        if (!changes.removed.isEmpty()) {
            _unpaidInvoices.removeIf([&](const QVariantMap &invoice) {
                const QString id = Rows::text(invoice.value(QStringLiteral("id")));
                return id != selected && changes.removed.contains(id);
            });
        }
        const bool numbered = _takeIssuedNumbers();
        // Rebuilds only when something shown has changed, so other payment changes do not disturb
        // the field the user is typing in.
        if (_unpaidInvoices.size() != before || numbered)
            _rebuildKeepingAmount();
    });
}

// Gives the page's copies the invoice numbers the store now holds and returns whether any copy
// changed. Only invoiceNo is taken over, so amounts on the page stay as they were.
bool PaymentScreen::_takeIssuedNumbers()
{
    const auto take = [this](QVariantMap &invoice) {
        if (!AppStore::invoiceNoPending(invoice))
            return false;
        const Row *stored = _store.cachedInvoice(Rows::text(invoice.value(QStringLiteral("id"))));
        // A row the store lacks, or whose number is itself still pending, leaves the copy waiting
        // for a later change.
        if (!stored || AppStore::invoiceNoPending(*stored))
            return false;
        invoice.insert(QStringLiteral("invoiceNo"), stored->value(QStringLiteral("invoiceNo")));
        return true;
    };
    bool taken = false;
    // take is called before the "or", otherwise the first success would short-circuit it and skip
    // the remaining invoices.
    for (QVariantMap &invoice : _unpaidInvoices)
        taken = take(invoice) || taken;
    // The selected invoice is a separate copy, not a reference into the list, so it needs the
    // number as well.
    if (_selectedInvoice)
        taken = take(*_selectedInvoice) || taken;
    return taken;
}

// Rewrites the member's id in every copy, so that a payment confirmed afterwards carries the new
// id. The label is changed in place without a rebuild, which leaves a typed amount and the focus
// alone; it is not found while the member card is not shown.
void PaymentScreen::_followMember(const QString &newId)
{
    if (_member) {
        _member->insert(QStringLiteral("id"), newId);
        _member->insert(QStringLiteral("idStr"), newId);
    }
    if (_selectedInvoice)
        _selectedInvoice->insert(QStringLiteral("memberId"), newId);
    for (QVariantMap &invoice : _unpaidInvoices)
        invoice.insert(QStringLiteral("memberId"), newId);
    if (auto *label = findChild<QLabel *>(QStringLiteral("paymentMemberId")))
        label->setText(QStringLiteral("ID: ") + newId);
}

// Rebuilds without losing what was typed. The text has to be read first, because _rebuild replaces
// the field and fills the new one with the due. A field the user had emptied comes back empty too.
void PaymentScreen::_rebuildKeepingAmount()
{
    const QString typed = m_amount ? m_amount->text() : QString();
    const bool edited = m_amount != nullptr;
    _rebuild();
    if (edited && m_amount)
        m_amount->setText(typed);
}

// The member map can be present but empty, when the page was opened for an invoice whose member is
// not in the store's cache. The id then comes from the invoice's memberId; with neither, the
// result is an empty string.
QString PaymentScreen::_memberKey() const
{
    if (_member && _member->contains(QStringLiteral("id")))
        return Rows::text(_member->value(QStringLiteral("id")));
    return _selectedInvoice ? Rows::text(_selectedInvoice->value(QStringLiteral("memberId"))) : QString();
}

QString PaymentScreen::_invoiceKey() const
{
    return _selectedInvoice ? Rows::text(_selectedInvoice->value(QStringLiteral("id"))) : QString();
}

void PaymentScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times, for instance after being hidden. Reading the argument
    // again would throw away the user's choice of invoice.
    if (m_started)
        return;
    m_started = true;
    // The argument is read once the first frame is up.
    QTimer::singleShot(0, this, &PaymentScreen::_readArgument);
}

// Decides what the page was opened for and fills the copies. An argument that is no map leaves
// them unset, and the rebuild then shows the text for no pending payments.
void PaymentScreen::_readArgument()
{
    const QVariant argument = ui::Navigator::argumentsOf(this);
    if (argument.typeId() == QMetaType::QVariantMap) {
        const QVariantMap copy = argument.toMap();
        // A map with "total" or "invoiceNo" is taken as an invoice: { id, invoiceNo, memberId }
        // goes here, { id, name } is read as a member. The unpaid list stays empty in this branch,
        // so no strip of choices is shown.
        if (copy.contains(QStringLiteral("total")) || copy.contains(QStringLiteral("invoiceNo"))) {
            _selectedInvoice = copy;
            _openedForInvoice = true;
            const QString memberId = Rows::text(copy.value(QStringLiteral("memberId")));
            const Row *member = _store.cachedMember(memberId);
            // An uncached member gives an empty map rather than no value, because _rebuild treats
            // a missing _member as nothing to pay.
            _member = member ? QVariantMap(*member) : QVariantMap();
        } else {
            _member = copy;
            // The member's own invoices by key: a walk over every invoice of the gym would
            // hold the window while the screen opens.
            const QString memberId = Rows::text(copy.value(QStringLiteral("id")));
            _unpaidInvoices = unpaidInvoices(_store.ledger().invoicesOf(memberId), memberId);
            // The list is sorted newest first, so the most recent unpaid invoice is preselected.
            if (!_unpaidInvoices.isEmpty())
                _selectedInvoice = _unpaidInvoices.first();
        }
    }
    _loading = false;
    _rebuild();
}

// Clears the column and builds it again from the page's copies. What exists only in a widget, such
// as a typed amount, is lost unless the caller puts it back; the payment mode and the busy state
// survive because they are members.
void PaymentScreen::_rebuild()
{
    m_page->clearColumn();
    // These pointers refer to widgets of the column just cleared. They stay null on each early
    // return below, which is why code elsewhere tests them before use.
    m_amount = nullptr;
    m_mode = nullptr;
    m_confirm = nullptr;
    QVBoxLayout *column = m_page->column();
    if (_loading) {
        auto *spinner = new ui::Spinner(QStringLiteral("paymentSpinner"));
        column->addStretch(1);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addStretch(1);
        return;
    }
    if (!_member || (!_selectedInvoice && _unpaidInvoices.isEmpty())) {
        auto *empty = memberlook::text(QStringLiteral("No pending payments for this member."), 15, true);
        empty->setObjectName(QStringLiteral("noPendingPaymentsText"));
        empty->setAlignment(Qt::AlignCenter);
        column->addStretch(1);
        column->addWidget(empty);
        column->addStretch(1);
        return;
    }

    // Member card.
    ui::Card *memberCard = pageparts::card(QStringLiteral("paymentMemberCard"));
    {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
        auto *avatar = new QLabel;
        avatar->setFixedSize(48, 48);
        avatar->setAlignment(Qt::AlignCenter);
        const QString photo = Rows::text(_member->value(QStringLiteral("avatarPath")));
        QPixmap picture;
        // A missing file, or one that does not load as a picture, falls through to the person
        // icon.
        if (!photo.isEmpty() && QFileInfo(photo).isFile())
            picture = QPixmap(photo);
        if (!picture.isNull())
            avatar->setPixmap(
                picture.scaled(48, 48, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        else
            avatar->setPixmap(ui::iconPixmap(
                ui::Icon::Person, 28, ui::Theme::color(ui::Token::Label), devicePixelRatioF()));
        layout->addWidget(avatar);
        auto *texts = new QVBoxLayout;
        const QVariant name = _member->value(QStringLiteral("name"));
        auto *nameLabel = memberlook::heading(
            name.isValid() && !name.isNull() ? Rows::text(name) : QStringLiteral("Member"), 16);
        nameLabel->setObjectName(QStringLiteral("paymentMemberName"));
        texts->addWidget(nameLabel);
        auto *idLabel = memberlook::text(
            QStringLiteral("ID: ") + Rows::text(_member->value(QStringLiteral("id"))), 13, true);
        idLabel->setObjectName(QStringLiteral("paymentMemberId"));
        texts->addWidget(idLabel);
        layout->addLayout(texts, 1);
        pageparts::addToCard(memberCard, row, false);
    }
    column->addWidget(memberCard);

    // The member's unpaid invoices to choose from.
    if (!_unpaidInvoices.isEmpty()) {
        auto *strip = new QScrollArea;
        strip->setObjectName(QStringLiteral("unpaidInvoiceStrip"));
        strip->setFrameShape(QFrame::NoFrame);
        strip->setFixedHeight(125);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The inner widget fills the strip when there is room. Its cards have a fixed width, so
        // when they need more than that the strip scrolls sideways instead of squeezing them.
        strip->setWidgetResizable(true);
        auto *inner = new QWidget;
        auto *row = new QHBoxLayout(inner);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(ui::pad::M);
        // The selected invoice is a copy of its own, so its card is recognized by id.
        const QString selectedId
            = _selectedInvoice ? Rows::text(_selectedInvoice->value(QStringLiteral("id"))) : QString();
        for (const QVariantMap &invoice : std::as_const(_unpaidInvoices)) {
            auto *card = new ui::Card(QStringLiteral("unpaidInvoiceCard"));
            card->setFixedWidth(220);
            card->setClickable(true);
            const bool selected = Rows::text(invoice.value(QStringLiteral("id"))) == selectedId;
            card->setProperty("selected", selected);
            if (selected)
                card->setBorderColor(ui::Theme::color(ui::Token::Primary));
            auto *texts = new QVBoxLayout(card);
            texts->setContentsMargins(ui::pad::M, ui::pad::S, ui::pad::M, ui::pad::S);
            texts->setSpacing(2);
            const QVariant plan = invoice.value(QStringLiteral("plan"));
            auto *title = memberlook::text(QStringLiteral("Invoice #") + AppStore::resolveInvoiceNo(invoice)
                    + QStringLiteral(" — ")
                    + (plan.isValid() && !plan.isNull() ? Rows::text(plan) : QStringLiteral("-")),
                13);
            title->setFont(ui::Theme::font(13, QFont::DemiBold));
            texts->addWidget(title);
            texts->addWidget(memberlook::text(QStringLiteral("From: ")
                    + member_profile_screen::fmtDate(
                        AppStore::safeDate(invoice.value(QStringLiteral("startDate")))),
                12, true));
            texts->addWidget(memberlook::text(QStringLiteral("To: ")
                    + member_profile_screen::fmtDate(
                        AppStore::safeDate(invoice.value(QStringLiteral("endDate")))),
                12, true));
            auto *due = memberlook::text(
                _store.formatCurrency(double(_computeInvoiceDue(invoice))) + QStringLiteral(" Due"), 13);
            due->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Error)));
            texts->addWidget(due);
            // The handler holds its own copy of the invoice, so it does not depend on the list
            // staying unchanged. Selecting replaces the chosen invoice and rebuilds, which moves
            // the highlight and refreshes the summary; an amount typed for the previous invoice
            // gives way to this one's due.
            connect(card, &ui::Card::clicked, this, [this, invoice] {
                _selectedInvoice = invoice;
                const qint64 due = _computeInvoiceDue(invoice);
                _rebuild();
                if (m_amount)
                    m_amount->setText(QString::number(due));
            });
            row->addWidget(card);
        }
        row->addStretch(1);
        strip->setWidget(inner);
        column->addWidget(strip);
    }

    // Reached with unpaid invoices but none selected: the strip stands alone until a card is
    // tapped.
    if (!_selectedInvoice) {
        column->addStretch(1);
        return;
    }
    const QVariantMap &invoice = *_selectedInvoice;
    const qint64 due = _computeInvoiceDue(invoice);

    // Summary.
    ui::Card *summary = pageparts::card(QStringLiteral("paymentSummaryCard"));
    {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
        const qint64 total = rounded(_safeNum(firstOf(invoice, { "total", "price" })));
        const qint64 paid = rounded(_safeNum(invoice.value(QStringLiteral("paid"))));
        layout->addWidget(figure(QStringLiteral("summaryTotal"), QStringLiteral("Total"),
                              _store.formatCurrency(double(total))),
            1);
        layout->addWidget(figure(QStringLiteral("summaryPaid"), QStringLiteral("Paid"),
                              _store.formatCurrency(double(paid)), ui::Theme::color(ui::Token::Success)),
            1);
        const QVariant flag = invoice.value(QStringLiteral("gstEnabled"));
        // Only a real boolean true adds the tax note. A text "true" or a number 1 does not.
        const QString dueLabel = flag.typeId() == QMetaType::Bool && flag.toBool()
            ? QStringLiteral("Due (incl. ") + _store.taxLabel + QStringLiteral(")")
            : QStringLiteral("Due");
        layout->addWidget(figure(QStringLiteral("summaryDue"), dueLabel, _store.formatCurrency(double(due)),
                              ui::Theme::color(due < 1 ? ui::Token::Success : ui::Token::Error)),
            1);
        pageparts::addToCard(summary, row, false);
    }
    column->addWidget(summary);

    m_amount = new ui::TextField(QStringLiteral("amountField"), QStringLiteral("Amount to Pay"));
    m_amount->setInputKind(ui::TextField::InputKind::Number);
    m_amount->setInputFilter(ui::InputFilter::wholeNumber());
    // The field is filled before its signal is connected, so this first value does not run through
    // _onAmountEdited. With nothing due it stays empty.
    if (due > 0)
        m_amount->setText(QString::number(due));
    connect(m_amount, &ui::TextField::textChanged, this, &PaymentScreen::_onAmountEdited);
    column->addWidget(m_amount);

    m_mode = new ui::DropDown(QStringLiteral("paymentModeDropDown"), QStringLiteral("Payment Mode"));
    m_mode->setEntries({ { QStringLiteral("Cash"), QStringLiteral("Cash") },
        { QStringLiteral("UPI"), QStringLiteral("UPI") }, { QStringLiteral("Card"), QStringLiteral("Card") },
        { QStringLiteral("Bank Transfer"), QStringLiteral("Bank") } });
    // Restores the mode chosen before the rebuild, and does so before connecting, so that the
    // handler below runs only for later changes.
    m_mode->setValue(_paymentMode);
    connect(m_mode, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        const QString mode = value.toString();
        _paymentMode = mode.isEmpty() ? QStringLiteral("Cash") : mode;
        // An emptied amount is filled with the due again.
        if (m_amount && m_amount->text().isEmpty() && _selectedInvoice) {
            const qint64 due = _computeInvoiceDue(*_selectedInvoice);
            if (due > 0)
                m_amount->setText(QString::number(due));
        }
    });
    column->addWidget(m_mode);

    m_confirm
        = new ui::PrimaryButton(QStringLiteral("confirmPaymentButton"), QStringLiteral("Confirm Payment"));
    // The store may announce changes, and so cause a rebuild, while a payment is under way. The
    // new button must then start out busy as well.
    m_confirm->setBusy(_recording);
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its handle
    // being kept.
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { (void)_confirm(); });
    column->addWidget(m_confirm);
    column->addStretch(1);
}

// Brings the page's copies of the selected invoice up to the stored row, then rebuilds. An empty
// row changes nothing and causes no rebuild.
void PaymentScreen::_takeStoredInvoice(const Row &stored)
{
    if (!_selectedInvoice || stored.isEmpty())
        return;
    const QString id = Rows::text(_selectedInvoice->value(QStringLiteral("id")));
    // Merges key by key: stored values win, and keys the stored row lacks keep their value in the
    // copy.
    const auto merge = [&stored](QVariantMap &invoice) {
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            invoice.insert(it.key(), it.value());
    };
    merge(*_selectedInvoice);
    for (QVariantMap &invoice : _unpaidInvoices) {
        if (Rows::text(invoice.value(QStringLiteral("id"))) == id)
            merge(invoice);
    }
    _rebuild();
}

// Caps the amount while it is typed. With 500 due, typing 5000 turns the field into 500 and says
// so.
void PaymentScreen::_onAmountEdited(const QString &text)
{
    if (!_selectedInvoice || !m_amount)
        return;
    const qint64 due = _computeInvoiceDue(*_selectedInvoice);
    if (typedAmount(text) > due) {
        // Should this change signal again, the amount equals the due and the test above stops it,
        // so the cap does not loop.
        m_amount->setText(QString::number(due));
        m_amount->lineEdit()->setCursorPosition(int(m_amount->text().size()));
        memberlook::snack(this,
            QStringLiteral("Auto-capped to ") + _store.formatCurrency(double(due))
                + QStringLiteral(" (incl. ") + _store.taxLabel + QStringLiteral(")"),
            false, QStringLiteral("autoCappedSnackBar"));
    }
}

// Runs one payment from the press to the closing of the page. Each wait hands control back to the
// event loop, during which the page can be rebuilt or destroyed, so pointers are tested again
// afterwards.
QCoro::Task<> PaymentScreen::_confirm()
{
    // One payment per confirmation: presses while one is on its way do nothing.
    if (_recording || !_selectedInvoice || !m_amount)
        co_return;
    QPointer<PaymentScreen> self(this);
    const qint64 due = _computeInvoiceDue(*_selectedInvoice);
    const qint64 amount = typedAmount(m_amount->text());
    if (amount <= 0) {
        memberlook::snack(
            this, QStringLiteral("Enter valid amount"), false, QStringLiteral("paymentInvalidSnackBar"));
        co_return;
    }
    // Checked here again because the due may have dropped since the amount was typed, after which
    // a rebuild puts the typed amount back.
    if (amount > due) {
        memberlook::snack(this,
            QStringLiteral("Amount cannot exceed due ") + _store.formatCurrency(double(due)), false,
            QStringLiteral("paymentInvalidSnackBar"));
        co_return;
    }
    // Set before the first wait, so that a second press while the question is open returns at the
    // top. Each path that leaves the page open for another try has to reset it.
    _recording = true;
    m_confirm->setBusy(true);
    // Mode and amount are fixed before the question is asked, so what is recorded is exactly what
    // the user agreed to.
    const QString mode = _paymentMode;
    const QString amountText = _store.formatCurrency(double(amount));
    ui::ConfirmDialog question;
    question.title = QStringLiteral("Confirm Payment");
    question.text
        = QStringLiteral("Record ") + amountText + QStringLiteral(" via ") + mode + QStringLiteral("?");
    question.confirmText = QStringLiteral("Confirm");
    question.objectName = QStringLiteral("confirmPaymentDialog");
    const bool yes = co_await ui::OverlayManager::of(this)->confirm(question);
    // The page was destroyed while the question was open; no member may be touched from here.
    if (!self)
        co_return;
    if (!yes) {
        _recording = false;
        if (m_confirm)
            m_confirm->setBusy(false);
        co_return;
    }

    // Copied after the answer, so an invoice number that arrived while the question was open is
    // included.
    const Row invoice(*_selectedInvoice);
    const qint64 paidBefore = rounded(_safeNum(invoice.value(QStringLiteral("paid"))));
    // The key is made as the user confirms; the same payment confirmed again after its answer
    // was lost keeps it, so the backend books it once.
    const QString signature = Rows::text(invoice.value(QStringLiteral("id"))) + QLatin1Char('|')
        + QString::number(amount) + QLatin1Char('|') + mode;
    if (signature != _writeSignature || _writeKey.isEmpty()) {
        _writeSignature = signature;
        _writeKey = WriteKeys::make();
    }
    AppStore &store = _store;
    const QString writeKey = _writeKey;
    const std::function<QCoro::Task<>()> write
        = [&store, invoice, amount, mode, writeKey, paidBefore]() -> QCoro::Task<> {
        const Row updated = co_await store.recordPayment(invoice, amount, mode, writeKey);
        // The store hands the row back unchanged when it holds no such invoice.
        if (rounded(_safeNum(updated.value(QStringLiteral("paid")))) == paidBefore)
            throw AppError(QStringLiteral("Invoice not found"));
    };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the payment of ") + amountText;
    texts.checking = QStringLiteral("the payment");
    texts.again = QStringLiteral("Check it and confirm again to record it.");
    // Sent, the payment may be stored whatever happens to this page: leaving it before the
    // answer says so, never that it is discarded. A page left meanwhile hears nothing more.
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts);
    // Without an outcome the page is not touched any more. Past this point its members are used
    // with no further check of self.
    if (!outcome)
        co_return;
    // The key named this confirm's write; its answer (or the look-up) is known now, so the
    // next confirm is a write of its own with a new key (a key found not stored is given up).
    _writeKey.clear();
    if (outcome->notStored()) {
        // Reset before the refresh below, since the rebuild in _takeStoredInvoice takes the
        // button's busy state from it.
        _recording = false;
        const QString id = Rows::text(invoice.value(QStringLiteral("id")));
        for (const Row &row : std::as_const(_store.payments)) {
            if (Rows::text(row.value(QStringLiteral("id"))) == id) {
                _takeStoredInvoice(row);
                break;
            }
        }
        // Needed when no stored row was found, as no rebuild has then replaced the busy button.
        if (m_confirm)
            m_confirm->setBusy(false);
        // The amount stays as confirmed: pressing Confirm again records that payment.
        if (m_amount && amount <= _computeInvoiceDue(*_selectedInvoice))
            m_amount->setText(QString::number(amount));
        co_return;
    }
    // Tested before the general failure below, so that a conflict shows its own message and the
    // stored invoice instead of the plain error text.
    if (const std::optional<EditConflict> refusal = outcome->failureAs<EditConflict>()) {
        // The payment no longer fits the invoice as stored (another desk collected on it):
        // the screen shows the invoice as it stands now and says why nothing was recorded.
        _recording = false;
        _takeStoredInvoice(refusal->stored());
        memberlook::snack(this, refusal->message(), true, QStringLiteral("paymentConflictSnackBar"));
        co_return;
    }
    if (outcome->failed()) {
        _recording = false;
        if (m_confirm)
            m_confirm->setBusy(false);
        // Another desk may have deleted the member or the invoice meanwhile.
        gone_page::checkMember(_memberKey());
        // Uses the id of the invoice that was sent, taken from the copy made at confirmation.
        gone_page::checkInvoice(Rows::text(invoice.value(QStringLiteral("id"))));
        memberlook::snack(
            this, QStringLiteral("Error: ") + outcome->error, true, QStringLiteral("paymentErrorSnackBar"));
        co_return;
    }
    _writeKey.clear();
    _writeSignature.clear();
    _store.startInvoiceStatsListener();
    // Must come before the pop: the page's edits are tracked, and the amount just paid would
    // otherwise still count as an unsaved one.
    ui::markSaved(this);
    showSuccessDialog(this,
        amountText + QStringLiteral(" has been recorded via ") + mode + QStringLiteral("."),
        QStringLiteral("Payment Successful"), std::chrono::milliseconds(1200));
    // The opener receives true, on this path only. _recording is left set, so no further payment
    // can start while the page closes.
    if (ui::Navigator *nav = ui::Navigator::of(this))
        nav->pop(true);
}
