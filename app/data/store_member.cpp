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

// The phone digits the signed-in member account is named by (its address is the national
// digits + "@" + the member mail domain); "" for any other account or without one. The backend
// renames the account when the gym changes the member's phone; the session's copy of the
// address follows at its next renewal.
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

const QString kKeyColumn = QStringLiteral("memberKey");

QString keyOf(const std::optional<Row> &row)
{
    return row ? Rows::text(row->value(kKeyColumn)) : QString();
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
    // Which row is his: the one the session holds, or the one his saved session here names
    // (a restart), by the row's own key, whatever id or phone the gym gave it since. Before
    // either is known, the row under the id.
    QString knownKey;
    if (refresh)
        knownKey = keyOf(memberRecord);
    else if (_savedSessionNames(gymId, memberId))
        knownKey = session::preferences().string(session::kMemberKey);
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
        // A member session belongs to a member account; which member rows are that account's
        // is the backend's to say (the row's phone is the account's number).
        if (signedInMemberDigits(client).isEmpty()) {
            memberRecord.reset();
            throw AppError(QStringLiteral("This member profile does not belong to the signed-in account."));
        }
        const std::optional<Row> found = co_await _readOwnMember(gymId, memberId, knownKey);
        if (!self)
            co_return;
        const QString startedAs = memberId;
        std::optional<QString> movedFrom;
        if (found) {
            const QString nowId = Rows::text(found->value(QStringLiteral("id")));
            if (!nowId.isEmpty() && nowId != memberId) {
                // A desk gave him a new id: his invoices, attendance and card moved with him,
                // and his account goes on. The rest is read under the new id; the session
                // takes it once all is in.
                movedFrom = memberId;
                memberId = nowId;
                qInfo().noquote() << QStringLiteral("🔀 Member moved to the id ") + memberId;
            }
        } else if (refresh) {
            // The member he was a moment ago is gone: the gym removed him. What he saw stays
            // until he is taken to the sign-in.
            memberReadError.clear();
            reportStanding(Standing::Removed);
            refreshUI();
            co_return;
        }
        std::optional<Row> row;
        if (found)
            row = memberSessionRow(*found, memberId);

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

        // The gym corrected his phone: the backend moved his account to the new number, and
        // the session's copy of the account (its address, which a password check and the
        // next start go by) is renewed to say so.
        const QString rowDigits = row ? digitsOf(Rows::text(row->value(QStringLiteral("phone")))) : QString();
        if (!rowDigits.isEmpty() && rowDigits != signedInMemberDigits(client)) {
            try {
                co_await client->auth().refreshSession();
            } catch (const std::exception &e) {
                if (self)
                    qWarning().noquote() << QStringLiteral("⚠️ The session could not be renewed: ")
                            + QString::fromUtf8(e.what());
            }
            if (!self)
                co_return;
        }

        if (movedFrom)
            _takeMemberMove(*movedFrom, memberId);
        members = row ? RowList { *row } : RowList {};
        memberRecord = row;
        if (!rowDigits.isEmpty())
            memberPhone = rowDigits;
        if (row)
            _keepSavedMemberSession(gymId, startedAs, *row);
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

void AppStore::_takeMemberMove(const QString &from, const QString &to)
{
    for (auto it = memberMoves.begin(); it != memberMoves.end(); ++it) {
        if (it.value() == from)
            it.value() = to;
    }
    memberMoves.insert(from, to);
    memberMoves.remove(to); // moved back to an id he had before
    this->memberId = to;
}

bool AppStore::_savedSessionNames(const QString &gymId, const QString &memberId) const
{
    Preferences &prefs = session::preferences();
    if (!prefs.boolean(session::kMemberLoggedIn) || prefs.string(session::kGymId) != gymId
        || prefs.string(session::kMemberId) != memberId)
        return false;
    // Saved by another account: its key names a row that is not this one's.
    const QString savedBy = prefs.string(session::kMemberAccount);
    const std::optional<AccountUser> account = currentAccount();
    return savedBy.isEmpty() || (account && account->id == savedBy);
}

void AppStore::_keepSavedMemberSession(const QString &gymId, const QString &startedAs, const Row &row)
{
    if (!_savedSessionNames(gymId, startedAs))
        return;
    // A restart resumes him on this row: under the id and with the number he has now.
    Preferences &prefs = session::preferences();
    prefs.setValue(session::kMemberId, Rows::text(row.value(QStringLiteral("id"))));
    const QString digits = digitsOf(Rows::text(row.value(QStringLiteral("phone"))));
    if (!digits.isEmpty())
        prefs.setValue(session::kPhone, digits);
    const QString key = Rows::text(row.value(kKeyColumn));
    if (!key.isEmpty())
        prefs.setValue(session::kMemberKey, key);
}

QString AppStore::followedMemberId(const QString &id) const
{
    return memberMoves.value(id, id);
}

QCoro::Task<std::optional<Row>> AppStore::_readOwnMember(QString gymId, QString memberId, QString key)
{
    if (!client)
        co_return std::nullopt;
    QVariantMap args { { QStringLiteral("target_gym_id"), gymId },
        { QStringLiteral("target_member_id"), memberId } };
    if (!key.isEmpty())
        args.insert(QStringLiteral("target_member_key"), key);
    // A read: asked with GET, so a lost answer is asked again as any read is.
    const Supabase::QueryResult result
        = co_await Supabase::QueryBuilder::rpc(client, QStringLiteral("own_member_row"), args, true)
              .execute();
    if (result.data.typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    co_return Row(result.data.toMap());
}

QCoro::Task<> AppStore::followOwnMember()
{
    if (!client || !memberMode || !memberId || memberId->isEmpty() || activeGymId.isEmpty())
        co_return;
    QPointer<AppStore> self(this);
    const QString gymId = activeGymId;
    const QString id = *memberId;
    try {
        const std::optional<Row> held = co_await _readOwnMember(gymId, id, keyOf(memberRecord));
        if (!self || activeGymId != gymId || memberId != id)
            co_return;
        if (held && Rows::text(held->value(QStringLiteral("id"))) == id)
            co_return;
        // Not under his id: the session's own read follows him or finds him gone.
        co_await initForMemberReadOnly(gymId, id, memberPhone.value_or(QString()));
    } catch (const std::exception &e) {
        if (self)
            qWarning().noquote() << QStringLiteral("⚠️ Could not look the member up again: ")
                    + QString::fromUtf8(e.what());
    }
}
