#include "ui/screens/trainer/TrainerRules.h"

#include "data/store.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QSet>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace trainer_rules {

namespace {

bool isTrue(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

bool present(const Row &row, const QString &key)
{
    const QVariant v = row.value(key);
    return v.isValid() && !v.isNull();
}

// The first of the keys that the row carries (not null); invalid when none.
QVariant firstOf(const Row &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString name = QString::fromLatin1(key);
        if (present(row, name))
            return row.value(name);
    }
    return {};
}

double num(const Row &row, std::initializer_list<const char *> keys)
{
    return Rows::number(firstOf(row, keys));
}

QString onlyDigits(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out.append(c);
    }
    return out;
}

bool onDay(const QVariant &value, const QDate &day)
{
    const auto date = AppStore::safeDate(value);
    return date && date->date() == day;
}

} // namespace

Status memberStatus(const Row &member, const QDateTime &now)
{
    if (isTrue(member.value(QStringLiteral("blocked"))))
        return Status::Blocked;
    if (isTrue(member.value(QStringLiteral("vip"))))
        return Status::Vip;
    const auto end = AppStore::safeDate(member.value(QStringLiteral("endDate")));
    if (end && *end < now)
        return Status::Expired;
    if (end && *end > now)
        return Status::Active;
    return Status::Inactive;
}

QString statusLabel(Status status)
{
    switch (status) {
    case Status::Blocked:
        return QStringLiteral("Blocked");
    case Status::Vip:
        return QStringLiteral("VIP");
    case Status::Expired:
        return QStringLiteral("Expired");
    case Status::Active:
        return QStringLiteral("Active");
    case Status::Inactive:
        break;
    }
    return QStringLiteral("Inactive");
}

QString profileStatus(const Row &member, const QDateTime &now)
{
    if (isTrue(member.value(QStringLiteral("blocked"))))
        return QStringLiteral("BLOCKED");
    const auto end = AppStore::safeDate(member.value(QStringLiteral("endDate")));
    if (!isTrue(member.value(QStringLiteral("vip"))) && end && *end < now)
        return QStringLiteral("EXPIRED");
    return QStringLiteral("ACTIVE");
}

qint64 wholeDays(const QDateTime &from, const QDateTime &to)
{
    // Integer division of C++ drops the fraction toward zero.
    return from.msecsTo(to) / (24LL * 3600 * 1000);
}

QString dialDigits(const QString &dialCode)
{
    return QString(dialCode).remove(QLatin1Char('+'));
}

QString internationalDigits(const QString &phone, const QString &dialCode)
{
    const QString digits = onlyDigits(phone);
    const QString code = dialDigits(dialCode);
    return digits.startsWith(code) ? digits : code + digits;
}

std::optional<QString> memberListChatNumber(const QString &phone, const QString &dialCode)
{
    QString digits = onlyDigits(phone);
    if (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    const QString code = dialDigits(dialCode);
    if (!digits.startsWith(code))
        digits.prepend(code);
    if (digits.size() < 12)
        return std::nullopt;
    return QStringLiteral("+") + digits;
}

QString reminderDigits(const QString &phone, const QString &dialCode)
{
    QString number = phone.trimmed();
    if (!number.startsWith(QLatin1Char('+'))) {
        if (number.startsWith(dialDigits(dialCode)))
            number.prepend(QLatin1Char('+'));
        else
            number.prepend(dialCode);
    }
    QString kept;
    for (const QChar c : number) {
        if (c == QLatin1Char('+') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            kept.append(c);
    }
    if (kept.startsWith(QLatin1Char('+')))
        kept.remove(0, 1);
    if (kept.startsWith(QStringLiteral("00")))
        kept.remove(0, 2);
    return kept;
}

QUrl chatLink(const QString &host, const QString &number)
{
    QUrl url(host);
    url.setPath(QStringLiteral("/") + QString::fromLatin1(QUrl::toPercentEncoding(number)), QUrl::StrictMode);
    return url;
}

QUrl sendLink(const QString &host, const QString &digits, const QString &message)
{
    QUrl url(host);
    url.setPath(QStringLiteral("/send"));
    QString query = QStringLiteral("phone=") + QString::fromLatin1(QUrl::toPercentEncoding(digits));
    if (!message.isEmpty())
        query += QStringLiteral("&text=") + QString::fromLatin1(QUrl::toPercentEncoding(message));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

QString reminderMessage(const QString &name, const QString &gymName, const QDateTime &end, const QDate &today)
{
    const QDate endDay = end.date();
    const QString dateText
        = QStringLiteral("%1/%2/%3").arg(endDay.day()).arg(endDay.month()).arg(endDay.year());
    const qint64 c = today.daysTo(endDay);
    QString phrase;
    if (c == -1)
        phrase = QStringLiteral("expired *1 day ago* (on *") + dateText + QStringLiteral("*)");
    else if (c < -1)
        phrase = QStringLiteral("expired *") + QString::number(-c) + QStringLiteral(" days ago* (on *")
            + dateText + QStringLiteral("*)");
    else if (c > 0)
        phrase = QStringLiteral("will expire in *") + screenhelpers::dayCount(c) + QStringLiteral("* (on *")
            + dateText + QStringLiteral("*)");
    else
        phrase = QStringLiteral("expires *today* (on *") + dateText + QStringLiteral("*)");
    return QStringLiteral("Hi ") + name + QStringLiteral(" \U0001F44B,\n\nThis is a friendly reminder from *")
        + gymName + QStringLiteral("*.\nYour membership plan ") + phrase
        + QStringLiteral(".\n\n*Please renew your membership soon to continue your training without "
                         "interruption.*\n\n*Thank you* \U0001F4AA\n");
}

QString cutTitle(const QString &title)
{
    return title.size() > 20 ? title.left(17) + QStringLiteral("...") : title;
}

QString gymTitle(const QVariant &gymName)
{
    const QString name = Rows::text(gymName).trimmed();
    return cutTitle(name.isEmpty() ? QStringLiteral("Gym Dashboard") : name);
}

double invoiceDue(const Row &invoice, const QString &paidFallback)
{
    const double price = num(invoice, { "price", "planPrice", "amount" });
    const double discount = num(invoice, { "discount", "discountAmount" });
    const double enrollment = num(invoice, { "enrollmentFee", "enrollment" });
    const QString paidKey = present(invoice, QStringLiteral("paid")) ? QStringLiteral("paid") : paidFallback;
    const double paid = Rows::number(invoice.value(paidKey));
    const double base = std::clamp(price - discount + enrollment, 0.0, 999999.0);
    const double rate = Rows::number(invoice.value(QStringLiteral("gstRate")));
    double total = base;
    if (isTrue(invoice.value(QStringLiteral("gstEnabled"))) && rate > 0) {
        const double stored = Rows::number(invoice.value(QStringLiteral("gstAmount")));
        total = base + (stored > 0 ? stored : rate / 100.0 * base);
    }
    return std::clamp(total - paid, 0.0, total);
}

qint64 estimateTotalDue(const RowList &payments)
{
    double sum = 0;
    for (const Row &invoice : payments)
        sum += invoiceDue(invoice, QStringLiteral("paidAmount"));
    return qint64(Rows::roundHalfAway(sum));
}

qint64 memberListDue(const RowList &payments, const QString &memberId)
{
    qint64 sum = 0;
    for (const Row &invoice : payments) {
        if (Rows::text(invoice.value(QStringLiteral("memberId"))) == memberId)
            sum += qint64(Rows::roundHalfAway(invoiceDue(invoice, QStringLiteral("amountPaid"))));
    }
    return sum;
}

qint64 activeListDue(const RowList &payments, const QString &memberId)
{
    double sum = 0;
    for (const Row &invoice : payments) {
        if (Rows::text(invoice.value(QStringLiteral("memberId"))) != memberId)
            continue;
        const double due = Rows::number(invoice.value(QStringLiteral("price")))
            - Rows::number(invoice.value(QStringLiteral("paid")));
        sum += std::clamp(due, 0.0, 999999.0);
    }
    return qint64(Rows::roundHalfAway(sum));
}

qint64 todayListDue(const RowList &payments, const QString &memberId)
{
    double sum = 0;
    for (const Row &invoice : payments) {
        if (Rows::text(invoice.value(QStringLiteral("memberId"))) != memberId)
            continue;
        const double price = Rows::number(invoice.value(QStringLiteral("price")));
        const double paid = Rows::number(invoice.value(QStringLiteral("paid")));
        // A negative price leaves no range to fall in: it counts nothing.
        if (price > 0)
            sum += std::clamp(price - paid, 0.0, price);
    }
    return qint64(Rows::roundHalfAway(sum));
}

QStringList todayMemberIds(const RowList &payments, TodayKind kind, const QDate &today)
{
    QStringList ids;
    QSet<QString> seen;
    for (const Row &invoice : payments) {
        const QString memberId = Rows::text(firstOf(invoice, { "memberId", "member" }));
        if (memberId.isEmpty())
            continue;
        const QString type = Rows::text(invoice.value(QStringLiteral("type"))).toLower();
        const bool datedToday = onDay(firstOf(invoice, { "date", "time", "createdAt" }), today);
        bool match = false;
        switch (kind) {
        case TodayKind::Admission:
            match = datedToday
                && (type == QLatin1String("admission")
                    || (type == QLatin1String("due")
                        && onDay(invoice.value(QStringLiteral("updatedAt")), today)));
            break;
        case TodayKind::Renewal:
            match = datedToday && type == QLatin1String("renewal");
            break;
        case TodayKind::DuePaid:
            match = type == QLatin1String("due") && onDay(firstOf(invoice, { "updatedAt", "paidAt" }), today)
                && !datedToday;
            break;
        }
        if (match && !seen.contains(memberId)) {
            seen.insert(memberId);
            ids.append(memberId);
        }
    }
    return ids;
}

int todayEnquiries(const RowList &enquiries, const QDate &today)
{
    return int(std::count_if(enquiries.cbegin(), enquiries.cend(), [&today](const Row &row) {
        return onDay(firstOf(row, { "createdAt", "date" }), today);
    }));
}

} // namespace trainer_rules
