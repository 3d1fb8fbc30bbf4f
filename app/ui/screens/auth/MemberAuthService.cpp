/*
 * Signs a member in by password under an e-mail address built from his phone digits, then reads
 * the member rows with those same digits and turns them into login entries. The query runs only
 * after a session with a user id came back. A refusal at either step leaves by exception, so a
 * returned list has at least one entry.
 */
#include "MemberAuthService.h"

#include "utils/AppSettings.h"
#include "utils/RowValues.h"

#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "system/AppError.h"

MemberAuthService &MemberAuthService::instance()
{
    static MemberAuthService *service = new MemberAuthService(AppStore::instance().client);
    return *service;
}

MemberAuthService::MemberAuthService(Supabase::SupabaseClient *client)
    : m_client(client)
{
}

QString MemberAuthService::lookupDigits(const QString &phone)
{
    QString digits;
    for (QChar c : phone) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    // The length check keeps a national number that itself begins with 91: 919876543210 becomes
    // 9876543210, while the ten digits 9198765432 stay as they are.
    if (digits.size() == 12 && digits.startsWith(QLatin1String("91")))
        digits = digits.mid(2);
    return digits;
}

// Both texts are taken by value, so they live in the coroutine while it waits.
QCoro::Task<RowList> MemberAuthService::loginMember(QString password, QString phone)
{
    if (!m_client)
        throw AppError(QStringLiteral("Authentication failed"));
    const QString digits = lookupDigits(phone);
    const QString email = digits + QLatin1Char('@') + AppSettings::current().memberMailDomain;
    const Supabase::Session session = co_await m_client->auth().signInWithPassword(email, password);
    if (session.user.id.isEmpty())
        throw AppError(QStringLiteral("Authentication failed"));

    const auto result = co_await m_client->from(QStringLiteral("members"))
                            .select(QStringLiteral("*, gyms(name)"))
                            .eq(QStringLiteral("phone"), digits)
                            .execute();
    const RowList rows = result.rows();
    if (rows.isEmpty())
        throw AppError(QStringLiteral("Member record not found for this phone number"));

    RowList entries;
    // Blocked rows are dropped one by one; the sign-in fails as blocked only when none is left, so
    // two rows with one blocked give one entry.
    for (const Row &row : rows) {
        if (Rows::flag(row.value(QStringLiteral("blocked"))))
            continue;
        Row entry = row;
        const QString gymId = Rows::text(row.value(QStringLiteral("gymId")));
        const QString gymName = Rows::text(row.value(QStringLiteral("gyms")).toMap().value(QStringLiteral("name"))).trimmed();
        entry.insert(QStringLiteral("gymId"), row.value(QStringLiteral("gymId")));
        entry.insert(QStringLiteral("memberId"), row.value(QStringLiteral("id")));
        entry.insert(QStringLiteral("id"), row.value(QStringLiteral("id")));
        entry.insert(QStringLiteral("phone"), digits);
        entry.insert(QStringLiteral("gymName"),
                     !gymName.isEmpty() ? gymName : !gymId.isEmpty() ? gymId : QStringLiteral("Gym"));
        entries.append(entry);
    }
    if (entries.isEmpty())
        throw AppError(QStringLiteral("Your account is blocked"));
    co_return entries;
}
