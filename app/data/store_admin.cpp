#include "data/store_admin.h"

#include "utils/RowValues.h"

#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"

namespace {
AdminStore *&processAdmin()
{
    static AdminStore *store = nullptr;
    return store;
}
} // namespace

AdminStore::AdminStore(Supabase::SupabaseClient *client_, QObject *parent)
    : QObject(parent)
    , client(client_)
{
}

AdminStore::~AdminStore()
{
    if (processAdmin() == this)
        processAdmin() = nullptr;
}

AdminStore &AdminStore::instance()
{
    if (!processAdmin())
        processAdmin() = new AdminStore(AppStore::instance().client);
    return *processAdmin();
}

bool AdminStore::hasInstance()
{
    return processAdmin() != nullptr;
}

QString AdminStore::activeGymId() const
{
    return profile ? Rows::text(profile->value(QStringLiteral("activeGymId"))) : QString();
}

QString AdminStore::uid() const
{
    if (!client)
        return {};
    const auto user = client->auth().currentUser();
    return user ? user->id : QString();
}

void AdminStore::notifyListeners()
{
    try {
        Q_EMIT changed();
    } catch (const std::exception &e) {
        qWarning().noquote() << "⚠️ Store listener failed:" << e.what();
    }
}

// Placeholder bodies until the operator store lands: they keep the application building.
QCoro::Task<> AdminStore::switchGym(QString) { co_return; }
QCoro::Task<> AdminStore::loadAllAdminListsForGym(QString) { co_return; }
QCoro::Task<> AdminStore::loadMembersForGym(QString) { co_return; }
void AdminStore::setOperatorContext(std::optional<QString>, QString, QString, QString) {}
void AdminStore::clearOperatorContext() {}
bool AdminStore::hasOperatorContext() const { return !role.isEmpty() && !operatorName.isEmpty(); }
QCoro::Task<> AdminStore::loadUserProfile(QString) { co_return; }
QString AdminStore::profileName() const { return {}; }
QCoro::Task<QString> AdminStore::createGym(QString) { co_return QString(); }
QCoro::Task<> AdminStore::logout() { co_return; }
QCoro::Task<> AdminStore::writeLog(QString, QString, QString, LogDetails) { co_return; }
