#include "services/MemberAuthService.h"

#include "data/store.h"

MemberAuthService &MemberAuthService::instance()
{
    static MemberAuthService service(AppStore::instance().client);
    return service;
}

QCoro::Task<RowList> MemberAuthService::loginMember(QString password, QString phone)
{
    // The member's session is the process store's: it signs in on its client and keeps the
    // session there for the member loading screen.
    co_return co_await AppStore::instance().loginMember(password, phone);
}
