/*
 * Turns loosely keyed invoice rows into money, a status and a kind, and lists the current member's
 * invoices as cards. The free functions work on the row alone: amounts() feeds status(), and
 * _card() combines both with isExtra() and kindLabel(). The widget keeps no copy of the rows.
 * Store signals and a changed query end in _rebuild(), which empties the list layout, reads the
 * store again, filters by member and then by query, and builds new cards. A click on a card pushes
 * the invoice route with the row that card was built from.
 */
#include "ui/screens/memberportal/MemberOnlyInvoices.h"

#include "data/invoice_amounts.h"
#include "data/store.h"
#include "ui/controls/Display.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/screens/access/AccessLook.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace member_only_invoices {

// The order of the keys is their priority. A zero or an empty text counts as present and stops the
// search: { "price": 0, "planPrice": 500 } gives 0 for the keys price, planPrice.
QVariant firstPresent(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QVariant v = row.value(QLatin1String(key));
        if (v.isValid() && !v.isNull())
            return v;
    }
    return {};
}

namespace {

qint64 whole(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    return invoices_screen::asInt(firstPresent(row, keys));
}

} // namespace

// Example without a stored total or tax: fee 500, price 1000, discount 200 give a subtotal of
// 1300; 18 percent adds 234, so the total is 1534, and with 1000 paid 534 is due.
Amounts amounts(const QVariantMap &invoice)
{
    Amounts money;
    money.price = whole(invoice, { "price", "planPrice" });
    money.discount = whole(invoice, { "discount", "discountAmount" });
    money.enrollmentFee = whole(invoice, { "enrollmentFee", "enrollment" });
    money.paid = whole(invoice, { "paid", "amountPaid", "amount" });
    // A discount above fee plus price ends at 0 instead of a negative subtotal: price 500 with
    // discount 800 counts as 0.
    const double subtotal
        = Rows::clamp(double(money.enrollmentFee + money.price - money.discount), 0, 999999);
    const QVariant flag = invoice.value(QStringLiteral("gstEnabled"));
    // The type is tested before the value, so a number 1 or the text "true" leaves the tax off.
    money.taxOn = flag.typeId() == QMetaType::Bool && flag.toBool();
    money.rate = member_profile_screen::safeNum(invoice.value(QStringLiteral("gstRate")));
    // With a rate of 0 the tax stays 0 while taxOn remains true; taxOn reports the flag alone.
    if (money.taxOn && money.rate > 0) {
        const double stored = member_profile_screen::safeNum(invoice.value(QStringLiteral("gstAmount")));
        money.tax = stored > 0 ? stored : subtotal * money.rate / 100.0;
    }
    // A total stored with the invoice wins over the computed one. The tax above is not adjusted to
    // it, so subtotal plus tax need not equal the total shown.
    const double total = InvoiceAmounts::storedTotal(invoice).value_or(subtotal + money.tax);
    money.total = qint64(Rows::roundHalfAway(total));
    // Taken from the unrounded total and rounded last. An overpaid invoice owes nothing: total
    // 1000 with 1200 paid gives -200, which the clamp lifts to 0.
    money.due = qint64(Rows::roundHalfAway(Rows::clamp(total - double(money.paid), 0, total)));
    return money;
}

// Works on the rounded amounts. Total 1534 with 1000 paid is PARTIAL; with nothing paid it is
// UNPAID.
QString status(const Amounts &money)
{
    // Nothing is due on a zero total either, so the total must be at least 1 here; a zero invoice
    // falls through to UNPAID.
    if (money.due == 0 && money.total >= 1)
        return QStringLiteral("PAID");
    if (money.paid > 0 && money.paid < money.total)
        return QStringLiteral("PARTIAL");
    return QStringLiteral("UNPAID");
}

// A session name is enough by itself, whatever the type says; without one the type decides, in
// upper or lower case.
bool isExtra(const QVariantMap &invoice)
{
    const QString session = Rows::text(firstPresent(invoice, { "extraSession", "session" }));
    return !session.isEmpty()
        || Rows::text(invoice.value(QStringLiteral("type"))).toLower() == QLatin1String("extra");
}

QString kindLabel(const QVariantMap &invoice)
{
    if (!isExtra(invoice))
        return QStringLiteral("Gym");
    // The same lookup as in isExtra(), so an empty session here means that the type alone marked
    // the invoice as extra.
    const QString session = Rows::text(firstPresent(invoice, { "extraSession", "session" }));
    return session.isEmpty() ? QStringLiteral("Extra") : session;
}

// Tests the exact stored type, so other containers are not converted and give an empty map.
QVariantMap textKeyed(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() == qMetaTypeId<Row>())
        return value.value<Row>().toMap();
    return {};
}

} // namespace member_only_invoices

namespace {

// Compares with the words status() returns; a new word there needs a branch here and in
// statusIcon(), or it shows as an error.
QColor statusColor(const QString &status)
{
    if (status == QLatin1String("PAID"))
        return ui::Theme::color(ui::Token::Success);
    if (status == QLatin1String("PARTIAL"))
        return ui::Theme::color(ui::Token::Warning);
    return ui::Theme::color(ui::Token::Error);
}

ui::Icon statusIcon(const QString &status)
{
    if (status == QLatin1String("PAID"))
        return ui::Icon::Check;
    if (status == QLatin1String("PARTIAL"))
        return ui::Icon::Wallet;
    return ui::Icon::Error;
}

} // namespace

// Builds the page and the expired-session text once; _rebuild() then switches between them. It
// uses the page, the row layout and the text without a null check, so all three must exist before
// the first call.
MemberOnlyInvoices::MemberOnlyInvoices(QWidget *parent) : QWidget(parent), store(AppStore::instance())
{
    setObjectName(QStringLiteral("memberOnlyInvoices"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("memberInvoicesPage"), QStringLiteral("Invoices"), true, this);
    outer->addWidget(m_page);

    QVBoxLayout *column = m_page->column();
    column->setSpacing(10);
    m_search = new ui::TextField(QStringLiteral("invoiceSearchField"), QString(), this);
    m_search->setHint(QStringLiteral("Search by invoice #"));
    m_search->setLeadingIcon(ui::Icon::Search);
    m_search->setTrailing(ui::TextField::Trailing::Clear);
    connect(m_search, &ui::TextField::textChanged, this, [this](const QString &text) { setQuery(text); });
    column->addWidget(m_search);
    // The cards get a container of their own, so clearing them leaves the search field, its text
    // and its focus alone while the member types.
    m_list = new QWidget(this);
    m_list->setObjectName(QStringLiteral("memberInvoiceList"));
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(10);
    column->addWidget(m_list);
    column->addStretch(1);

    auto *session = memberlook::text(QStringLiteral("Session expired. Please login again."), 16, true, this);
    session->setObjectName(QStringLiteral("sessionExpiredText"));
    session->setAlignment(Qt::AlignCenter);
    outer->addWidget(session, 1);
    m_sessionText = session;

    // A refresh of the member session or any change of the cached invoices shows at once.
    connect(&store, &AppStore::paymentsChanged, this, [this] { _rebuild(); });
    connect(&store, &AppStore::sessionChanged, this, [this] { _rebuild(); });
    _rebuild();
}

// The trimmed text is what counts: typing a space after "12" changes nothing and rebuilds nothing.
void MemberOnlyInvoices::setQuery(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == query)
        return;
    query = trimmed;
    _rebuild();
}

// Matches any part of the number, ignoring case, and keeps the order of the rows: "42" finds
// "INV-0142".
QList<QVariantMap> MemberOnlyInvoices::_applySearch(const QList<QVariantMap> &rows, const QString &query)
{
    const QString needle = query.toLower();
    if (needle.isEmpty())
        return rows;
    QList<QVariantMap> kept;
    for (const QVariantMap &row : rows) {
        // The card title uses the same resolver, so the search sees the number the member sees.
        if (AppStore::resolveInvoiceNo(row).toLower().contains(needle))
            kept.append(row);
    }
    return kept;
}

// Both filters keep the store's order. _rebuild() checks that there is a member before it calls
// this.
QList<QVariantMap> MemberOnlyInvoices::shownRows() const
{
    const QString memberId = store.memberId.value_or(QString());
    QList<QVariantMap> rows;
    for (const Row &row : store.allPaymentsSorted()) {
        // "member" is read only when "memberId" is missing or null.
        QVariant member = row.value(QStringLiteral("memberId"));
        if (!member.isValid() || member.isNull())
            member = row.value(QStringLiteral("member"));
        if (Rows::text(member) == memberId)
            rows.append(row.toMap());
    }
    return _applySearch(rows, query);
}

void MemberOnlyInvoices::_rebuild()
{
    const bool noMember = store.memberId.value_or(QString()).isEmpty();
    m_page->setVisible(!noMember);
    m_sessionText->setVisible(noMember);
    // Cleared before the early return, so no cards of the previous member stay behind when the
    // session ends.
    pageparts::clearLayout(m_rows);
    if (noMember)
        return;
    const QList<QVariantMap> rows = shownRows();
    if (rows.isEmpty()) {
        m_rows->addSpacing(24);
        auto *empty = memberlook::text(QStringLiteral("No invoices found"), 15, true, m_list);
        empty->setObjectName(QStringLiteral("noInvoicesText"));
        empty->setAlignment(Qt::AlignCenter);
        m_rows->addWidget(empty);
        return;
    }
    for (const QVariantMap &row : rows)
        m_rows->addWidget(_card(row));
}

QWidget *MemberOnlyInvoices::_card(const QVariantMap &row)
{
    const member_only_invoices::Amounts money = member_only_invoices::amounts(row);
    const QString state = member_only_invoices::status(money);
    const QColor colour = statusColor(state);
    const QString number = AppStore::resolveInvoiceNo(row);

    auto *card = new ui::Card(QStringLiteral("memberInvoiceCard"));
    card->setProperty("invoiceNo", number);
    card->setClickable(true);
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(ui::pad::M, ui::pad::M, ui::pad::L, ui::pad::M);
    layout->setSpacing(ui::pad::M);
    layout->addWidget(
        accesslook::roundIcon(QStringLiteral("invoiceStatusIcon"), statusIcon(state), colour, 40, card));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = memberlook::text(QStringLiteral("Invoice #") + number, 16, false, card);
    title->setObjectName(QStringLiteral("invoiceTitle"));
    title->setFont(ui::Theme::font(16, QFont::Bold));
    texts->addWidget(title);
    auto *meta = new QHBoxLayout;
    meta->setSpacing(ui::pad::S);
    const bool extra = member_only_invoices::isExtra(row);
    meta->addWidget(
        pageparts::chip(QStringLiteral("invoiceKindChip"), member_only_invoices::kindLabel(row).toUpper(),
            extra ? QColor(0xAF, 0x52, 0xDE) : ui::Theme::color(ui::Token::Primary), card),
        0, Qt::AlignLeft);
    // The invoice's own date goes first; the creation time stands in when it is missing or null.
    QVariant date = row.value(QStringLiteral("date"));
    if (!date.isValid() || date.isNull())
        date = row.value(QStringLiteral("createdAt"));
    auto *dateLabel = memberlook::text(members_screen::fmt(AppStore::safeDate(date)), 13, true, card);
    dateLabel->setObjectName(QStringLiteral("invoiceDate"));
    meta->addWidget(dateLabel);
    meta->addStretch(1);
    texts->addLayout(meta);
    QString line = QStringLiteral("Paid ") + store.formatCurrency(double(money.paid)) + QStringLiteral(" / ")
        + store.formatCurrency(double(money.total));
    // Follows the tax flag, not the tax amount.
    if (money.taxOn)
        line += QStringLiteral(" (incl. ") + store.taxLabel + QStringLiteral(")");
    auto *amountLine = memberlook::text(line, 13, false, card);
    amountLine->setObjectName(QStringLiteral("invoiceAmountLine"));
    amountLine->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Primary)));
    texts->addWidget(amountLine);
    layout->addLayout(texts, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    auto *statusLabel = memberlook::text(state, 14, false, card);
    statusLabel->setObjectName(QStringLiteral("invoiceStatus"));
    statusLabel->setFont(ui::Theme::font(14, QFont::Bold));
    statusLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    statusLabel->setAlignment(Qt::AlignRight);
    right->addWidget(statusLabel);
    // Left out when nothing is due, which covers paid, overpaid and zero-total invoices.
    if (money.due > 0) {
        auto *due = memberlook::text(
            QStringLiteral("Due ") + store.formatCurrency(double(money.due)), 13, false, card);
        due->setObjectName(QStringLiteral("invoiceDue"));
        due->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Error)));
        due->setAlignment(Qt::AlignRight);
        right->addWidget(due);
    }
    right->addStretch(1);
    layout->addLayout(right);

    // The row is captured by value because the card outlives the list it came from. The navigator
    // is looked up at the click; without one the click does nothing.
    connect(card, &ui::Card::clicked, this, [this, row] {
        if (ui::Navigator *nav = ui::Navigator::of(this))
            (void)nav->pushNamed(QStringLiteral("/member_invoice"), row);
    });
    return card;
}
