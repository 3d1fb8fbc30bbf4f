/*
 * Shows one invoice with its member, plan, amounts and payments, and opens the receipt for it. The
 * invoice comes as the navigator's argument, so it is taken at the first show and not in the
 * constructor. _take merges it with the matching record in store.payments and keeps the result in
 * invoice, from which _rebuild draws the page and which the receipt button passes on. Records can
 * hold the same fact under different keys, hence the key lists in the lookups.
 */
#include "ui/screens/memberportal/MemberOnlyInvoice.h"

#include "data/store.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/nav/Navigator.h"
#include "ui/screens/memberportal/MemberOnlyInvoices.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

using member_only_invoices::firstPresent;

// The keys are tried in the order given, and a value that cannot be read as a date does not end
// the search: with an unreadable "validFrom" and a good "startDate" the latter is returned.
std::optional<QDateTime> firstDate(const QVariantMap &invoice, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (const std::optional<QDateTime> date = AppStore::safeDate(invoice.value(QLatin1String(key))))
            return date;
    }
    return std::nullopt;
}

// A nested copy with text keys: maps inside maps and lists are copied the same way.
QVariant deepCast(const QVariant &value)
{
    // A map can sit in the variant under either of two types; both come out as a QVariantMap, so
    // callers need to handle only one.
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == qMetaTypeId<Row>()) {
        QVariantMap out;
        const QVariantMap in = member_only_invoices::textKeyed(value);
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            out.insert(it.key(), deepCast(it.value()));
        return out;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant &element : value.toList())
            out.append(deepCast(element));
        return out;
    }
    // Anything that is neither a map nor a list, an invalid value included, passes through
    // unchanged.
    return value;
}

QWidget *kv(const QString &objectName, const QString &label, const QString &value, const QString &colour = {},
    bool bold = false)
{
    return memberlook::summaryLine(objectName, label, value, colour, bold);
}

} // namespace

MemberOnlyInvoice::MemberOnlyInvoice(QWidget *parent) : QWidget(parent), store(AppStore::instance())
{
    setObjectName(QStringLiteral("memberOnlyInvoice"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("memberInvoicePage"), QStringLiteral("Invoice "), true, this);
    outer->addWidget(m_page);
}

// Show events come again whenever the page is hidden and shown; m_taken lets only the first one
// read the argument.
void MemberOnlyInvoice::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The route's argument is known once the page is on its navigator.
    if (m_taken)
        return;
    // Set before _take, so a show event arriving while the page is being built cannot start it a
    // second time.
    m_taken = true;
    _take();
}

void MemberOnlyInvoice::_take()
{
    invoice = _tryRefreshLatest(store, member_only_invoices::textKeyed(ui::Navigator::argumentsOf(this)));
    _rebuild();
}

// Works on its own copy of the shown invoice and returns it, unchanged when no record matches. On
// a match the stored values win and keys known only to the argument stay: paid 500 and a note,
// merged with a stored paid 800, give paid 800 and the note.
QVariantMap MemberOnlyInvoice::_tryRefreshLatest(const AppStore &store, QVariantMap shown)
{
    const QString number = Rows::text(shown.value(QStringLiteral("invoiceNo")));
    // Points into store.payments, so the loops below must go over references; the address of a
    // loop copy would dangle after the loop.
    const Row *match = nullptr;
    // An invoice with a number is looked up by number alone: if no record has it, the id is not
    // tried. Of several records with the same number the first is taken.
    if (!number.isEmpty()) {
        for (const Row &row : store.payments) {
            if (Rows::text(firstPresent(row.toMap(), { "invoiceNo", "invoice" })) == number) {
                match = &row;
                break;
            }
        }
    } else {
        const QVariant id = firstPresent(shown, { "id", "receiptId" });
        // Without this check an invoice that has no id could be matched to a record that has none
        // either.
        if (id.isValid()) {
            const QString wanted = Rows::text(id);
            for (const Row &row : store.payments) {
                if (Rows::text(firstPresent(row.toMap(), { "id", "receiptId" })) == wanted) {
                    match = &row;
                    break;
                }
            }
        }
    }
    if (match) {
        // Copied in depth before merging, so that nested maps such as payment entries have text
        // keys as well.
        const QVariantMap latest = deepCast(match->toMap()).toMap();
        for (auto it = latest.cbegin(); it != latest.cend(); ++it)
            shown.insert(it.key(), it.value());
    }
    return shown;
}

// Start and end are resolved separately and may come from different key pairs, such as "planFrom"
// with "endDate". The two key lists run in parallel, so a new pair belongs at the same place in
// both.
std::optional<QDateTime> MemberOnlyInvoice::_resolveStart(const QVariantMap &invoice)
{
    return firstDate(
        invoice, { "validFrom", "planFrom", "startDate", "from", "periodFrom", "membershipFrom" });
}

std::optional<QDateTime> MemberOnlyInvoice::_resolveEnd(const QVariantMap &invoice)
{
    return firstDate(invoice, { "validTo", "planTo", "endDate", "to", "periodTo", "membershipTo" });
}

// Draws everything from invoice and uses the store only for money format and tax label. The title
// is set in place because it lies outside the column, which is cleared and filled again.
void MemberOnlyInvoice::_rebuild()
{
    const QString number = AppStore::resolveInvoiceNo(invoice);
    m_page->titleLabel()->setText(
        number.isEmpty() ? QStringLiteral("Invoice ") : QStringLiteral("Invoice #") + number);
    m_page->clearColumn();
    QVBoxLayout *column = m_page->column();
    column->setSpacing(14);

    // Who and when.
    auto *who = new ui::Card(QStringLiteral("invoiceMemberCard"));
    auto *whoRow = new QHBoxLayout(who);
    whoRow->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    auto *left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(memberlook::text(QStringLiteral("Member"), 12, true, who));
    QString name = Rows::text(firstPresent(invoice, { "memberName", "name" }));
    if (name.isEmpty())
        name = QStringLiteral("Member");
    auto *nameLabel = memberlook::text(name, 17, false, who);
    nameLabel->setObjectName(QStringLiteral("invoiceMemberName"));
    nameLabel->setFont(ui::Theme::font(17, QFont::Bold));
    left->addWidget(nameLabel);
    const QString memberId = Rows::text(firstPresent(invoice, { "memberId", "member" }));
    auto *idLabel = memberlook::text(
        QStringLiteral("ID: ") + (memberId.isEmpty() ? QStringLiteral("—") : memberId), 13, true, who);
    idLabel->setObjectName(QStringLiteral("invoiceMemberId"));
    left->addWidget(idLabel);
    whoRow->addLayout(left, 1);
    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    const std::optional<QDateTime> date = firstDate(invoice, { "date", "time", "createdAt" });
    auto *dateLabel = memberlook::text(
        member_profile_screen::fmtDate(date.value_or(QDateTime::currentDateTime())), 14, false, who);
    dateLabel->setObjectName(QStringLiteral("invoiceDate"));
    dateLabel->setAlignment(Qt::AlignRight);
    right->addWidget(dateLabel);
    const bool extra = member_only_invoices::isExtra(invoice);
    // The purple of an extra invoice is a fixed colour, so unlike the other kind it does not
    // follow the theme.
    right->addWidget(
        pageparts::chip(QStringLiteral("invoiceKindChip"), member_only_invoices::kindLabel(invoice).toUpper(),
            extra ? QColor(0xAF, 0x52, 0xDE) : ui::Theme::color(ui::Token::Primary), who),
        0, Qt::AlignRight);
    whoRow->addLayout(right);
    column->addWidget(who);

    // The plan, its period and the money.
    const member_only_invoices::Amounts money = member_only_invoices::amounts(invoice);
    ui::Card *plan = pageparts::card(QStringLiteral("invoicePlanCard"));
    plan->layout()->addWidget(pageparts::sectionHeading(QStringLiteral("Plan Details"), plan));
    const QString planName = Rows::text(invoice.value(QStringLiteral("plan")));
    auto *planLabel = memberlook::text(planName.isEmpty() ? QStringLiteral("—") : planName, 16, false, plan);
    planLabel->setObjectName(QStringLiteral("invoicePlan"));
    planLabel->setFont(ui::Theme::font(16, QFont::DemiBold));
    plan->layout()->addWidget(planLabel);
    const std::optional<QDateTime> start = _resolveStart(invoice);
    const std::optional<QDateTime> end = _resolveEnd(invoice);
    const auto periodDate = [](const std::optional<QDateTime> &d) {
        return d ? member_profile_screen::fmtDate(d) : QStringLiteral("--");
    };
    // With one date known both lines show, the missing one as "--"; with neither both are left
    // out.
    if (start || end) {
        plan->layout()->addWidget(
            kv(QStringLiteral("invoiceStartDate"), QStringLiteral("Start Date"), periodDate(start)));
        plan->layout()->addWidget(
            kv(QStringLiteral("invoiceEndDate"), QStringLiteral("End Date"), periodDate(end)));
    }
    plan->layout()->addWidget(kv(QStringLiteral("invoicePlanPrice"), QStringLiteral("Plan Price"),
        store.formatCurrency(double(money.price))));
    // Fee, discount and tax appear only when they apply, so a plain invoice goes from the price
    // straight to the total.
    if (money.enrollmentFee >= 1)
        plan->layout()->addWidget(kv(QStringLiteral("invoiceEnrollmentFee"), QStringLiteral("Enrollment Fee"),
            store.formatCurrency(double(money.enrollmentFee))));
    if (money.discount > 0)
        plan->layout()->addWidget(kv(QStringLiteral("invoiceDiscount"), QStringLiteral("Discount"),
            QStringLiteral("-") + store.formatCurrency(double(money.discount))));
    // The rate is shown with one decimal, 18 as "(18.0%)", and the tax is rounded before it is
    // formatted.
    if (money.taxOn && money.rate > 0)
        plan->layout()->addWidget(kv(QStringLiteral("invoiceTax"),
            store.taxLabel + QStringLiteral(" (") + QString::number(money.rate, 'f', 1)
                + QStringLiteral("%)"),
            store.formatCurrency(Rows::roundHalfAway(money.tax))));
    plan->layout()->addWidget(memberlook::summaryDivider());
    // Kept between 0 and the total: 1000 with 300 paid leaves 700, with 1200 paid it leaves 0 and
    // not -200. The inner max holds the upper bound at 0 for a negative total, because std::clamp
    // is undefined when the upper bound is below the lower.
    const qint64 remaining
        = std::clamp<qint64>(money.total - money.paid, 0, std::max<qint64>(0, money.total));
    plan->layout()->addWidget(kv(QStringLiteral("invoiceTotal"), QStringLiteral("Total"),
        store.formatCurrency(double(money.total)), ui::Theme::css(ui::Token::Primary), true));
    plan->layout()->addWidget(kv(QStringLiteral("invoicePaid"), QStringLiteral("Paid"),
        store.formatCurrency(double(money.paid)), ui::Theme::css(ui::Token::Success), true));
    plan->layout()->addWidget(kv(QStringLiteral("invoiceRemaining"), QStringLiteral("Remaining"),
        store.formatCurrency(double(remaining)), ui::Theme::css(ui::Token::Error), true));
    column->addWidget(plan);

    // The payments made on it, in the order they are stored.
    ui::Card *history = pageparts::card(QStringLiteral("invoiceHistoryCard"));
    history->layout()->addWidget(pageparts::sectionHeading(QStringLiteral("Payment History"), history));
    const QVariant entries = firstPresent(invoice, { "paymentsHistory", "history" });
    // A history stored as anything but a list counts as empty and gets the "No payments recorded"
    // line.
    const QVariantList list
        = entries.typeId() == QMetaType::QVariantList ? entries.toList() : QVariantList {};
    if (list.isEmpty()) {
        auto *none = memberlook::text(QStringLiteral("No payments recorded"), 14, true, history);
        none->setObjectName(QStringLiteral("noPaymentsText"));
        history->layout()->addWidget(none);
    }
    for (const QVariant &element : list) {
        const QVariantMap entry = member_only_invoices::textKeyed(element);
        const qint64 amount = invoices_screen::asInt(firstPresent(entry, { "amount", "paid" }));
        const QString mode = Rows::text(firstPresent(entry, { "mode", "paymentMode" }));
        const std::optional<QDateTime> when = firstDate(entry, { "time", "date" });
        // The amount and the mode form the label and the date the value, so 500 paid in cash has
        // its date on the right. All rows share one object name.
        history->layout()->addWidget(kv(QStringLiteral("paymentHistoryRow"),
            store.formatCurrency(double(amount)) + QStringLiteral(" via ")
                + (mode.isEmpty() ? QStringLiteral("—") : mode),
            when ? member_profile_screen::fmtDate(when) : QStringLiteral("—")));
    }
    column->addWidget(history);

    auto *receipt
        = new ui::PrimaryButton(QStringLiteral("viewReceiptButton"), QStringLiteral("View Receipt"), this);
    receipt->setIcon(ui::Icon::Receipt);
    // Invoice is read at the click, not when the button is made, so the receipt gets the merged
    // record. When the page is on no navigator the click does nothing.
    connect(receipt, &QAbstractButton::clicked, this, [this] {
        if (ui::Navigator *nav = ui::Navigator::of(this))
            (void)nav->pushNamed(QStringLiteral("/member_receipt"), invoice);
    });
    column->addWidget(receipt);
    column->addStretch(1);
}
