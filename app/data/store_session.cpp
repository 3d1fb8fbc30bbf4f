// The session operations of the stores: sign-in, sign-up, recovery, the post-login reads and
// the one writer of the account's `users` row. Screens call these instead of the client.
#include "data/store.h"
#include "data/store_admin.h"
#include "engine/PluginRegistry.h"
#include "storage/Preferences.h"
#include "supabase/BackendError.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/rest/Filter.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/AppSettings.h"
#include "utils/RowValues.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>

#include <exception>

namespace {

// Gives the auth client for the operations that cannot go on without one. A null client becomes an
// AppError here, before anything is dereferenced. The callers are coroutines, so that error
// reaches a screen when it awaits the returned task.
Supabase::AuthClient &authOf(Supabase::SupabaseClient *client)
{
    if (!client)
        throw AppError(QStringLiteral("The backend client is not ready"));
    return client->auth();
}

// Copies the backend's user into the store's own type, so that callers of currentAccount and
// signInWithPassword need not handle the Supabase one.
AppStore::AccountUser accountOf(const Supabase::User &user)
{
    AppStore::AccountUser account;
    account.id = user.id;
    account.email = user.email;
    account.phone = user.phone;
    account.userMetadata = user.userMetadata;
    // The creation time is taken first as the text the server sent, which keeps its exact form.
    // The parsed date is the fallback, written as ISO text with milliseconds, and createdAt stays
    // empty when neither is there.
    account.createdAt = Rows::text(user.raw.value(QStringLiteral("created_at")));
    if (account.createdAt.isEmpty() && user.createdAt.isValid())
        account.createdAt = user.createdAt.toString(Qt::ISODateWithMs);
    return account;
}

} // namespace

// --- Preferences and keys ----------------------------------------------------------------------

namespace session {

// Looks in the plugin registry first, so an instance registered earlier by other code is the one
// used. Without one, the first call creates it and registers it, and later calls find that same
// object instead of creating a second.
Preferences &preferences()
{
    PluginRegistry &registry = PluginRegistry::instance();
    if (Preferences *registered = registry.find<Preferences>())
        return *registered;
    Preferences *created = createPreferences(&registry);
    registry.add<Preferences>(created);
    return *created;
}

// Records which member is signed in on this computer. An empty memberKey does not simply clear the
// stored key: the key stays when gym, member and account are the same as before, and goes when one
// of them differs.
void saveMemberSession(
    const QString &gymId, const QString &memberId, const QString &phone, const QString &memberKey)
{
    Preferences &prefs = preferences();
    const std::optional<AppStore::AccountUser> account = AppStore::instance().currentAccount();
    // Empty when nobody is signed in to an account. The same empty text takes part in the
    // comparison below and decides whether the account entry is written or removed.
    const QString accountId = account ? account->id : QString();
    // A key names one row: it goes with the member it was saved for.
    const bool sameMember = prefs.boolean(kMemberLoggedIn) && prefs.string(kGymId) == gymId
        && prefs.string(kMemberId) == memberId && prefs.string(kMemberAccount) == accountId;
    // From here on the old values are overwritten, so sameMember has to be worked out before this
    // line. Computed later, it would compare the new values with themselves and a key of the
    // previous member would stay.
    prefs.setValue(kMemberLoggedIn, true);
    prefs.setValue(kGymId, gymId);
    prefs.setValue(kMemberId, memberId);
    prefs.setValue(kPhone, phone);
    if (accountId.isEmpty())
        prefs.remove(kMemberAccount);
    else
        prefs.setValue(kMemberAccount, accountId);
    // Example: member m1 of gym g1 is stored with a key. Saving g1/m1 again under the same account
    // without a key keeps it; saving g1/m2 without a key removes it; a key that is passed in
    // replaces the stored one in both cases.
    if (!memberKey.isEmpty())
        prefs.setValue(kMemberKey, memberKey);
    else if (!sameMember)
        prefs.remove(kMemberKey);
}

QCoro::Task<> performGlobalLogout()
{
    co_await AppStore::instance().performGlobalLogout();
}

// Suspends the awaiting coroutine for ms milliseconds while the event loop goes on running. The
// timer lives in the coroutine's frame, so it exists until the wait is over.
QCoro::Task<> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

QString nowText()
{
    return Rows::isoLocal(Clock::now());
}

} // namespace session

// --- The account and its sign-ins ---------------------------------------------------------------

std::optional<AppStore::AccountUser> AppStore::currentAccount() const
{
    if (!client)
        return std::nullopt;
    const std::optional<Supabase::User> user = client->auth().currentUser();
    if (!user)
        return std::nullopt;
    return accountOf(*user);
}

bool AppStore::hasAccountSession() const
{
    return client && client->auth().currentSession().has_value();
}

// The strings are taken by value, here and in the other coroutines, because a reference could
// outlive the caller's text while the task is suspended.
QCoro::Task<AppStore::AccountUser> AppStore::signInWithPassword(QString email, QString password)
{
    const Supabase::Session s = co_await authOf(client).signInWithPassword(email, password);
    co_return accountOf(s.user);
}

// The task carries no account, unlike signInWithPassword. Callers read the account from
// currentAccount or hear of the sign-in through onSignedIn.
QCoro::Task<> AppStore::startGoogleSignIn(QString redirectTo)
{
    co_await authOf(client).signInWithOAuth(QStringLiteral("google"), redirectTo);
}

// Turns the two optional parts of the answer into one outcome. A user without a session means that
// the address still has to be confirmed, neither part means failure, and a session counts as
// signed in.
QCoro::Task<AppStore::SignUpOutcome> AppStore::signUpWithPassword(
    QString email, QString password, QVariantMap metadata)
{
    const Supabase::AuthResponse response
        = co_await authOf(client).signUp(email, password, metadata, session::kLoginCallback);
    if (response.user && !response.session)
        co_return SignUpOutcome::Confirm;
    if (!response.user && !response.session)
        co_return SignUpOutcome::Failed;
    co_return SignUpOutcome::SignedIn;
}

QCoro::Task<> AppStore::resendSignUpMail(QString email)
{
    co_await authOf(client).resend(Supabase::ResendType::Signup, email);
}

QCoro::Task<> AppStore::sendPasswordReset(QString email)
{
    co_await authOf(client).resetPasswordForEmail(email, session::kLoginCallback);
}

QCoro::Task<> AppStore::changeAccountPassword(QString password)
{
    co_await authOf(client).changePassword(password);
}

// True as soon as the auth client holds a last event of whatever kind, so it does not by itself
// say that somebody is signed in.
bool AppStore::hasPastAuthEvent() const
{
    return client && client->auth().lastEvent().has_value();
}

// Calls back with the event's name for a fresh sign-in and also for a refreshed token, so one
// session can trigger signedIn many times and the callback must bear repeats. Without a client the
// returned connection is an empty one, which tests as false.
QMetaObject::Connection AppStore::onSignedIn(QObject *context, std::function<void(const QString &)> signedIn)
{
    if (!client)
        return {};
    return client->auth().onAuthStateChange(
        context, [signedIn](Supabase::AuthEvent event, const std::optional<Supabase::Session> &) {
            if (event == Supabase::AuthEvent::SignedIn || event == Supabase::AuthEvent::TokenRefreshed)
                signedIn(Supabase::authEventName(event));
        });
}

// Takes the client as an argument instead of using a store's own. The callback is copied into the
// handler, so the caller's function object may go away after the call.
QMetaObject::Connection AppStore::onPasswordRecovery(
    Supabase::SupabaseClient *client, QObject *context, std::function<void()> recovery)
{
    if (!client)
        return {};
    return client->auth().onAuthStateChange(
        context, [recovery](Supabase::AuthEvent event, const std::optional<Supabase::Session> &) {
            if (event == Supabase::AuthEvent::PasswordRecovery)
                recovery();
        });
}

// Gives the backend's own words when the server answered with an HTTP error. Other failures, such
// as an AppError or another kind of BackendError, give nullopt, and the caller has to choose its
// own text. The pointer form of dynamic_cast yields null on a mismatch instead of throwing.
std::optional<QString> AppStore::refusalText(const std::exception &error)
{
    if (const auto *backend = dynamic_cast<const Supabase::BackendError *>(&error);
        backend && backend->kind() == Supabase::BackendError::Kind::Http)
        return QString::fromUtf8(backend->what());
    return std::nullopt;
}

// --- Member sign-in -------------------------------------------------------------------------------

QString AppStore::memberLookupDigits(const QString &phone)
{
    QString digits;
    for (QChar c : phone) {
        // Compares with '0' to '9' instead of calling isDigit, which would also accept the digits
        // of other scripts.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    // The length check protects numbers that merely begin with 91. "+91 90000 00000" gives
    // 919000000000, twelve digits, and becomes 9000000000, while the ten digits 9190000000 stay
    // whole.
    if (digits.size() == 12 && digits.startsWith(QLatin1String("91")))
        digits = digits.mid(2);
    return digits;
}

// Signs in with an address built from the phone's digits, then asks _memberEntries for the
// memberships. The result has one entry for each membership that is not blocked and is never
// empty, since the cases without an entry are thrown as errors.
QCoro::Task<RowList> AppStore::loginMember(QString password, QString phone)
{
    if (!client)
        throw AppError(QStringLiteral("Authentication failed"));
    // The store can be destroyed while a request is under way. The guarded pointer turns null
    // then, and it is checked before members are used again.
    QPointer<AppStore> self(this);
    const QString digits = memberLookupDigits(phone);
    const QString email = digits + QLatin1Char('@') + AppSettings::current().memberMailDomain;
    const Supabase::Session signedIn = co_await client->auth().signInWithPassword(email, password);
    if (!self)
        throw AppError(QStringLiteral("Authentication failed"));
    // A sign-in refused after the password was taken (no membership, every one blocked, a
    // read that failed) leaves no session behind: nothing of the account stays signed in on
    // this computer for whoever uses it next.
    std::exception_ptr refused;
    RowList entries;
    try {
        entries = co_await _memberEntries(signedIn.user.id, digits);
    } catch (...) {
        // The error is kept and handled after the handler, because C++ does not allow co_await
        // inside a catch block and the sign-out has to be awaited.
        refused = std::current_exception();
    }
    if (refused) {
        // A sign-out that fails is logged and goes no further, so the caller still gets the
        // refusal that explains why the sign-in did not work.
        try {
            if (self && client)
                co_await client->auth().signOut();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("⚠️ The refused sign-in could not be signed out: ")
                    + QString::fromUtf8(e.what());
        }
        std::rethrow_exception(refused);
    }
    co_return entries;
}

// Finds the phone's memberships in all gyms and shapes them for the caller. No row at all and rows
// that are all blocked are separate errors, because the person needs a different message for each.
QCoro::Task<RowList> AppStore::_memberEntries(QString userId, QString digits)
{
    if (userId.isEmpty())
        throw AppError(QStringLiteral("Authentication failed"));

    // The select brings the related gym along as a nested map under "gyms", so no second request
    // is needed for its name. The phone is compared exactly, so a row stored with a prefix or
    // spaces is not found.
    const auto result = co_await client->from(QStringLiteral("members"))
                            .select(QStringLiteral("*, gyms(name)"))
                            .eq(QStringLiteral("phone"), digits)
                            .execute();
    const RowList rows = result.rows();
    if (rows.isEmpty())
        throw AppError(QStringLiteral("Member record not found for this phone number"));

    RowList entries;
    for (const Row &row : rows) {
        if (Rows::flag(row.value(QStringLiteral("blocked"))))
            continue;
        // The entry starts as a copy of the whole row, so columns not named below are passed on as
        // well. The member's id is present under both "id" and "memberId".
        Row entry = row;
        const QString gymId = Rows::text(row.value(QStringLiteral("gymId")));
        const QString gymName
            = Rows::text(row.value(QStringLiteral("gyms")).toMap().value(QStringLiteral("name"))).trimmed();
        entry.insert(QStringLiteral("gymId"), row.value(QStringLiteral("gymId")));
        entry.insert(QStringLiteral("memberId"), row.value(QStringLiteral("id")));
        entry.insert(QStringLiteral("id"), row.value(QStringLiteral("id")));
        entry.insert(QStringLiteral("phone"), digits);
        // The trimmed gym name comes first, then the gym's id, then the word "Gym". A name of
        // blanks in gym g7 therefore shows as "g7".
        entry.insert(QStringLiteral("gymName"),
            !gymName.isEmpty()     ? gymName
                : !gymId.isEmpty() ? gymId
                                   : QStringLiteral("Gym"));
        entries.append(entry);
    }
    if (entries.isEmpty())
        throw AppError(QStringLiteral("Your account is blocked"));
    co_return entries;
}

// --- The post-login reads ---------------------------------------------------------------------------

QCoro::Task<RowList> AppStore::staffByEmail(QString email)
{
    if (!client || email.isEmpty())
        co_return RowList();
    const auto result = co_await client->from(QStringLiteral("staff"))
                            .select(QStringLiteral("*, gyms(name)"))
                            .ilike(QStringLiteral("email"), Supabase::Like::literal(email))
                            .execute();
    // The pattern cannot hold every character literally ('*'): keep exact matches only.
    RowList matches;
    // Example: a search for "a*b" can also bring back "axxb", since the star matches other
    // characters. The comparison here drops that row and keeps "A*B".
    for (const Row &row : result.rows()) {
        if (Rows::text(row.value(QStringLiteral("email"))).compare(email, Qt::CaseInsensitive) == 0)
            matches.append(row);
    }
    co_return matches;
}

// Searches the address in all gyms and picks the wanted gym afterwards. When several rows fit, the
// first one returned wins.
QCoro::Task<std::optional<Row>> AppStore::staffOfGymByEmail(QString gymId, QString email)
{
    const RowList rows = co_await staffByEmail(email);
    for (const Row &row : rows) {
        if (Rows::text(row.value(QStringLiteral("gymId"))) == gymId)
            co_return row;
    }
    co_return std::nullopt;
}

// A user without a row gives nullopt, while a missing client or a failed request throws. A caller
// can thus take nullopt as "no row yet" and not as an error.
QCoro::Task<std::optional<Row>> AppStore::readAccountRow(QString uid)
{
    if (!client)
        throw AppError(QStringLiteral("The backend client is not ready"));
    const auto result = co_await client->from(QStringLiteral("users"))
                            .select()
                            .eq(QStringLiteral("id"), uid)
                            .maybeSingle()
                            .execute();
    if (!result.hasRow())
        co_return std::nullopt;
    co_return result.row();
}

QCoro::Task<QStringList> AppStore::gymsOwnedBy(QString uid)
{
    if (!client)
        throw AppError(QStringLiteral("The backend client is not ready"));
    const auto owned = co_await client->from(QStringLiteral("gyms"))
                           .select(QStringLiteral("gymId"))
                           .eq(QStringLiteral("ownerUid"), uid)
                           .order(QStringLiteral("createdAt"))
                           .execute();
    QStringList ids;
    for (const Row &row : owned.rows())
        ids.append(Rows::text(row.value(QStringLiteral("gymId"))));
    co_return ids;
}

// Looks for the phone as given and without its "+91", since a member row may hold either form.
// "+919000000000" is searched as itself and as 9000000000. Spaces inside the number stay, unlike
// in memberLookupDigits.
QCoro::Task<std::optional<QString>> AppStore::memberIdForPhone(QString gymId, QString phone)
{
    if (!client)
        throw AppError(QStringLiteral("The backend client is not ready"));
    const QString bare = QString(phone).remove(QStringLiteral("+91")).trimmed();
    QList<Supabase::Condition> phones { Supabase::Condition::eq(QStringLiteral("phone"), phone),
        Supabase::Condition::eq(QStringLiteral("phone"), bare) };
    const auto result = co_await client->from(QStringLiteral("members"))
                            .select(QStringLiteral("id"))
                            .eq(QStringLiteral("gymId"), gymId)
                            .or_(phones)
                            .maybeSingle()
                            .execute();
    if (!result.hasRow())
        co_return std::nullopt;
    co_return Rows::text(result.row().value(QStringLiteral("id")));
}

// --- The account's `users` row -------------------------------------------------------------------------

QCoro::Task<> AdminStore::writeAccountRow(QString uid, Row values, AccountWrite mode)
{
    if (!client)
        throw AppError(QStringLiteral("The backend client is not ready"));
    if (mode == AccountWrite::Upsert) {
        values.insert(QStringLiteral("id"), uid);
        co_await client->from(QStringLiteral("users")).upsert(values).execute();
    } else {
        AccountMatch own; // built before the await (GCC 12 and braced lists inside co_await)
        own.append({ QStringLiteral("id"), uid });
        co_await writeAccountRow(own, values);
    }
}

// Updates the rows that satisfy all the given column and value pairs together.
QCoro::Task<> AdminStore::writeAccountRow(AccountMatch match, Row values)
{
    if (!client)
        throw AppError(QStringLiteral("The backend client is not ready"));
    // With no pairs the loop below would add no filter, and the update would be aimed at the whole
    // table. An empty match is therefore refused before the query is built.
    if (match.isEmpty())
        throw AppError(QStringLiteral("An account row write needs the rows it changes"));
    auto query = client->from(QStringLiteral("users"));
    query.update(values);
    for (const auto &[column, value] : std::as_const(match))
        query.eq(column, value);
    co_await query.execute();
}

// Stores the name first and shows it afterwards, so a write that throws leaves the profile in
// memory as it was.
QCoro::Task<> AdminStore::saveProfileName(QString name)
{
    QPointer<AdminStore> self(this);
    const std::optional<Supabase::User> user = client ? client->auth().currentUser() : std::nullopt;
    // The user is empty when there is no client, so the check stops before the client is
    // dereferenced.
    if (!user || !client->auth().currentSession())
        throw AppError(QStringLiteral("Not authenticated"));
    Row change; // built before the await (GCC 12 and braced lists inside co_await)
    change.insert(QStringLiteral("name"), name);
    co_await writeAccountRow(user->id, change, AccountWrite::Update);
    // The write is already done at this point; a store destroyed meanwhile has no profile left to
    // change.
    if (!self)
        co_return;
    if (!profile)
        profile = Row();
    profile->insert(QStringLiteral("name"), name);
    notifyListeners();
}
