// The member portal's read-only session: the member's own rows, no listener, no writes.
#include "data/store.h"
#include "storage/Preferences.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "system/AppError.h"
#include "utils/AppSettings.h"
#include "utils/RowValues.h"

namespace {

QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits.append(c);
    }
    return digits;
}

// The phone digits of the signed-in member account (its address is the national digits
// + "@" + the member mail domain); "" for any other account or without one.
QString signedInMemberDigits(Supabase::SupabaseClient *client)
{
    if (!client)
        return {};
    const auto user = client->auth().currentUser();
    if (!user)
        return {};
    const QString suffix = QLatin1Char('@') + AppSettings::current().memberMailDomain;
    const QString email = user->email.trimmed();
    if (!email.endsWith(suffix, Qt::CaseInsensitive))
        return {};
    const QString local = email.left(email.size() - suffix.size());
    return local == digitsOf(local) ? local : QString();
}

// The member row as the session keeps it: "id" as given, "workoutPlan" a list of copies of
// the stored entries (empty when the stored value is not a list). An entry that is not a
// map fails the load.
Row memberSessionRow(Row row, const QString &memberId)
{
    row.insert(QStringLiteral("id"), memberId);
    QVariantList plan;
    const QVariant stored = row.value(QStringLiteral("workoutPlan"));
    if (stored.typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : stored.toList()) {
            if (entry.typeId() != QMetaType::QVariantMap)
                throw AppError(
                    QStringLiteral("A workout plan entry of member %1 is not a map").arg(memberId));
            plan.append(QVariantMap(entry.toMap()));
        }
    }
    row.insert(QStringLiteral("workoutPlan"), plan);
    return row;
}

} // namespace

QCoro::Task<> AppStore::initForMemberReadOnly(QString gymId, QString memberId, QString phone)
{
    QPointer<AppStore> self(this);
    // Run again for the member it holds (the portal's refresh), the session keeps what it
    // shows until every read is in: a refresh that fails leaves his pass, dues and invoices
    // as they were, with the reason in memberReadError, instead of emptying them.
    // A page that still holds one of his former ids asks for him.
    if (memberMode && activeGymId == gymId)
        memberId = followedMemberId(memberId);
    const bool refresh = memberMode && activeGymId == gymId && this->memberId == memberId;
    // What the session knew of him: how a row under another id is known to be his.
    const QString knownSince
        = refresh && memberRecord ? Rows::text(memberRecord->value(QStringLiteral("createdAt"))) : QString();
    memberMode = true;
    if (!refresh) {
        resetReceiptSettingsCache();
        memberMoves.clear();
    }
    this->memberId = memberId;
    memberPhone = phone;
    activeGymId = gymId;

    if (!refresh) {
        members.clear();
        payments.clear();
        categories.clear();
    }
    enquiries.clear();
    batches.clear();

    qInfo().noquote() << QStringLiteral("👤 MEMBER INIT");
    qInfo().noquote() << QStringLiteral("🏢 gymId = ") + gymId;
    qInfo().noquote() << QStringLiteral("🆔 memberId = ") + memberId;

    try {
        auto memberQuery = client->from(QStringLiteral("members"));
        memberQuery.select()
            .eq(QStringLiteral("gymId"), gymId)
            .eq(QStringLiteral("id"), memberId)
            .maybeSingle();
        const Supabase::QueryResult memberResult = co_await memberQuery.execute();
        if (!self)
            co_return;
        std::optional<Row> found;
        std::optional<QString> movedFrom;
        if (memberResult.hasRow()) {
            found = memberResult.row();
        } else {
            // A desk may have given him a new id: his invoices, attendance and card moved
            // with him, and his account goes on. Only an id that was his is followed: the one
            // this session holds, or the one his saved session here names (a restart).
            Preferences &prefs = session::preferences();
            const bool savedHere = prefs.boolean(session::kMemberLoggedIn)
                && prefs.string(session::kGymId) == gymId && prefs.string(session::kMemberId) == memberId;
            if (refresh || savedHere)
                found = co_await _findMovedMember(gymId, memberId, knownSince);
            if (!self)
                co_return;
            if (found) {
                // The rest is read under his new id; the session takes it once all is in.
                movedFrom = memberId;
                memberId = Rows::text(found->value(QStringLiteral("id")));
                qInfo().noquote() << QStringLiteral("🔀 Member moved to the id ") + memberId;
            }
        }
        std::optional<Row> row;
        if (found) {
            const Row stored = *found;
            // A member session belongs to the member whose account is signed in: the row's
            // phone must be that account's, whatever a saved session or a caller passed.
            const QString accountDigits = signedInMemberDigits(client);
            if (accountDigits.isEmpty()
                || digitsOf(Rows::text(stored.value(QStringLiteral("phone")))) != accountDigits) {
                memberRecord.reset();
                throw AppError(
                    QStringLiteral("This member profile does not belong to the signed-in account."));
            }
            row = memberSessionRow(stored, memberId);
        } else if (refresh) {
            // The member he was a moment ago is gone: the gym removed him. What he saw stays
            // until he is taken to the sign-in.
            memberReadError.clear();
            reportStanding(Standing::Removed);
            refreshUI();
            co_return;
        }

        auto invoiceQuery = client->from(QStringLiteral("payments"));
        invoiceQuery.select().eq(QStringLiteral("gymId"), gymId).eq(QStringLiteral("memberId"), memberId);
        const Supabase::QueryResult invoiceResult = co_await invoiceQuery.execute();
        if (!self)
            co_return;

        auto catalogueQuery = client->from(QStringLiteral("categories"));
        catalogueQuery.select().eq(QStringLiteral("gymId"), gymId);
        const Supabase::QueryResult catalogueResult = co_await catalogueQuery.execute();
        if (!self)
            co_return;

        if (movedFrom)
            _takeMemberMove(gymId, *movedFrom, memberId);
        members = row ? RowList { *row } : RowList {};
        memberRecord = row;
        payments = invoiceResult.rows();
        categories = catalogueResult.rows();

        co_await loadSettings();
        if (!self)
            co_return;
        co_await loadReceiptSettings();
        if (!self)
            co_return;
        memberReadError.clear();
        // The session hears at once when the gym removes or blocks him (the gym's own lists
        // are not followed here).
        if (!refresh || !accessSubscription)
            startAccessListener();
        if (!row)
            reportStanding(Standing::Removed);
        else if (const QVariant blocked = row->value(QStringLiteral("blocked"));
                 blocked.typeId() == QMetaType::Bool && blocked.toBool())
            reportStanding(Standing::Blocked);
    } catch (const std::exception &e) {
        if (self) {
            memberReadError = QString::fromUtf8(e.what());
            refreshUI();
        }
        throw;
    }
    refreshUI();
}

void AppStore::_takeMemberMove(const QString &gymId, const QString &from, const QString &to)
{
    for (auto it = memberMoves.begin(); it != memberMoves.end(); ++it) {
        if (it.value() == from)
            it.value() = to;
    }
    memberMoves.insert(from, to);
    memberMoves.remove(to); // moved back to an id he had before
    this->memberId = to;
    // A restart resumes him under the id he has now.
    Preferences &prefs = session::preferences();
    if (prefs.boolean(session::kMemberLoggedIn) && prefs.string(session::kGymId) == gymId
        && prefs.string(session::kMemberId) == from)
        session::saveMemberSession(gymId, to, prefs.string(session::kPhone));
}

QString AppStore::followedMemberId(const QString &id) const
{
    return memberMoves.value(id, id);
}

QCoro::Task<std::optional<Row>> AppStore::_findMovedMember(QString gymId, QString formerId, QString createdAt)
{
    const QString accountDigits = signedInMemberDigits(client);
    if (!client || accountDigits.isEmpty())
        co_return std::nullopt;
    // The backend shows a member account only the member rows of its own phone.
    auto query = client->from(QStringLiteral("members"));
    query.select().eq(QStringLiteral("gymId"), gymId);
    const Supabase::QueryResult result = co_await query.execute();
    std::optional<Row> match;
    for (const Row &candidate : result.rows()) {
        if (Rows::text(candidate.value(QStringLiteral("id"))) == formerId
            || digitsOf(Rows::text(candidate.value(QStringLiteral("phone")))) != accountDigits)
            continue;
        if (!createdAt.isEmpty() && Rows::text(candidate.value(QStringLiteral("createdAt"))) != createdAt)
            continue;
        if (match)
            co_return std::nullopt; // two rows could be his: neither is taken for him
        match = candidate;
    }
    co_return match;
}

QCoro::Task<> AppStore::followOwnMember()
{
    if (!client || !memberMode || !memberId || memberId->isEmpty() || activeGymId.isEmpty())
        co_return;
    QPointer<AppStore> self(this);
    const QString gymId = activeGymId;
    const QString id = *memberId;
    try {
        auto query = client->from(QStringLiteral("members"));
        query.select(QStringLiteral("id"))
            .eq(QStringLiteral("gymId"), gymId)
            .eq(QStringLiteral("id"), id)
            .maybeSingle();
        const Supabase::QueryResult held = co_await query.execute();
        if (!self || held.hasRow() || activeGymId != gymId || memberId != id)
            co_return;
        // Not under his id: the session's own read follows him or finds him gone.
        co_await initForMemberReadOnly(gymId, id, memberPhone.value_or(QString()));
    } catch (const std::exception &e) {
        if (self)
            qWarning().noquote() << QStringLiteral("⚠️ Could not look the member up again: ")
                    + QString::fromUtf8(e.what());
    }
}
