#include "SessionAdapter.h"

#include "config/route_names.h"
#include "data/store_admin.h"
#include "ui/widgets/MyApp.h"
#include "utils/RowValues.h"

#include "engine/PluginRegistry.h"
#include "storage/Preferences.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/rest/Filter.h"
#include "system/Clock.h"
#include "ui/nav/Navigator.h"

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
    timer.start(ms);
    co_await timer;
}

QString nowText()
{
    return Rows::isoLocal(Clock::now());
}

// Stand-in until the store's member session lands: the fields the member pages read.
QCoro::Task<> initForMemberReadOnly(QString gymId, QString memberId, QString phone)
{
    AppStore &store = AppStore::instance();
    store.memberMode = true;
    store.memberId = memberId;
    store.memberPhone = phone;
    store.activeGymId = gymId;
    store.refreshUI();
    co_return;
}

// Stand-in until the store's global logout lands: forgets the operator and the member
// session even when the sign-out fails, clears the preferences and opens the sign-in screen.
QCoro::Task<> performGlobalLogout()
{
    qInfo().noquote() << QStringLiteral("🚪 Starting Robust Global Logout (100% App Reset)...");
    AppStore &store = AppStore::instance();
    store.memberMode = false;
    store.memberId.reset();
    store.memberPhone.reset();
    store.memberRecord.reset();
    store.activeGymId.clear();
    AdminStore::instance().clearOperatorContext();
    try {
        co_await AdminStore::instance().logout();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ AdminStore logout failed: ") + QString::fromUtf8(e.what());
    }
    try {
        if (Supabase::SupabaseClient *c = client())
            co_await c->auth().signOut();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Supabase signOut failed: ") + QString::fromUtf8(e.what());
    }
    try {
        preferences().clear();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Preferences not cleared: ") + QString::fromUtf8(e.what());
    }
    store.refreshUI();
    if (ui::NavigatorKey *key = navigatorKey(); key && key->isMounted())
        (void)key->currentNavigator()->pushNamedAndRemoveUntil(routes::phoneAuth, {}, {});
}

QCoro::Task<RowList> staffByEmail(QString email)
{
    Supabase::SupabaseClient *c = client();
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
    const RowList rows = co_await staffByEmail(email);
    for (const Row &row : rows) {
        if (Rows::text(row.value(QStringLiteral("gymId"))) == gymId)
            co_return row;
    }
    co_return std::nullopt;
}

} // namespace session
