/*
 * Gives the sign-in pages one way to the preferences, the backend client and the store. Session
 * work is forwarded to the AppStore singleton, while staff look-ups narrow in stages: the server
 * matches the e-mail pattern, staffByEmail filters its rows again, and staffOfGymByEmail picks one
 * gym's row from them.
 */
#include "SessionAdapter.h"

#include "utils/RowValues.h"

#include "engine/PluginRegistry.h"
#include "storage/Preferences.h"
#include "supabase/SupabaseClient.h"
#include "supabase/rest/Filter.h"
#include "system/Clock.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QtDebug>

namespace session {

Preferences &preferences()
{
    PluginRegistry &registry = PluginRegistry::instance();
    if (Preferences *registered = registry.find<Preferences>())
        return *registered;
    Preferences *created = createPreferences(&registry);
    // Registering the new object lets the next call find it above instead of creating a second
    // one.
    registry.add<Preferences>(created);
    return *created;
}

Supabase::SupabaseClient *client()
{
    return AppStore::instance().client;
}

void saveMemberSession(const QString &gymId, const QString &memberId, const QString &phone)
{
    Preferences &prefs = preferences();
    prefs.setValue(kMemberLoggedIn, true);
    prefs.setValue(kGymId, gymId);
    prefs.setValue(kMemberId, memberId);
    prefs.setValue(kPhone, phone);
}

QCoro::Task<> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    // Started before the await, because awaiting an inactive timer returns at once.
    timer.start(ms);
    co_await timer;
}

QString nowText()
{
    return Rows::isoLocal(Clock::now());
}

QCoro::Task<> initForMemberReadOnly(QString gymId, QString memberId, QString phone)
{
    co_await AppStore::instance().initForMemberReadOnly(gymId, memberId, phone);
}

QCoro::Task<> performGlobalLogout()
{
    co_await AppStore::instance().performGlobalLogout();
}

QCoro::Task<RowList> staffByEmail(QString email)
{
    Supabase::SupabaseClient *c = client();
    // No client and no e-mail both give an empty list, which callers cannot tell from "no such
    // staff".
    if (!c || email.isEmpty())
        co_return RowList();
    const auto result = co_await c->from(QStringLiteral("staff"))
                            .select(QStringLiteral("*, gyms(name)"))
                            .ilike(QStringLiteral("email"), Supabase::Like::literal(email))
                            .execute();
    // The pattern cannot hold every character literally ('*'): keep exact matches only.
    RowList matches;
    for (const Row &row : result.rows()) {
        if (Rows::text(row.value(QStringLiteral("email"))).compare(email, Qt::CaseInsensitive) == 0)
            matches.append(row);
    }
    co_return matches;
}

QCoro::Task<std::optional<Row>> staffOfGymByEmail(QString gymId, QString email)
{
    // One account may be staff in several gyms, so the gym is matched here; the first matching row
    // wins.
    const RowList rows = co_await staffByEmail(email);
    for (const Row &row : rows) {
        if (Rows::text(row.value(QStringLiteral("gymId"))) == gymId)
            co_return row;
    }
    co_return std::nullopt;
}

} // namespace session
