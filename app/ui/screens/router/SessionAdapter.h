#pragma once

#include "data/store.h"

#include <QCoro/QCoroTask>
#include <QString>

class Preferences;
namespace Supabase {
class SupabaseClient;
}

// What the sign-in, router and loading pages share: the preferences store, the backend
// client, the member session's keys, the store's member session and global logout, and the
// router's staff look-ups by the account's e-mail.
namespace session {

// The member session's preference keys (written by the member loading and the router,
// read by the splash, cleared by the logout).
inline const QString kMemberLoggedIn = QStringLiteral("memberLoggedIn");
inline const QString kGymId = QStringLiteral("gymId");
inline const QString kMemberId = QStringLiteral("memberId");
inline const QString kPhone = QStringLiteral("phone");
// The role an e-mail or Google sign-in was started with.
inline const QString kIntendedOAuthRole = QStringLiteral("intended_oauth_role");

// The process's preferences: the one registered with the plug-in registry (tests register
// one in memory), else the settings file, registered on first use.
Preferences &preferences();

// The process-wide backend client; null when none was set up.
Supabase::SupabaseClient *client();

// Saves the member session in the preferences, in the order the splash relies on.
void saveMemberSession(const QString &gymId, const QString &memberId, const QString &phone);

// AppStore.initForMemberReadOnly.
QCoro::Task<> initForMemberReadOnly(QString gymId, QString memberId, QString phone);

// AppStore.performGlobalLogout: never fails; ends on the sign-in screen with nothing behind.
QCoro::Task<> performGlobalLogout();

// The staff rows (with the gym's name) whose e-mail is the given one, ignoring letter case
// and matching the text literally.
QCoro::Task<RowList> staffByEmail(QString email);

// The staff row of the gym whose e-mail is the signed-in account's; none when there is none.
QCoro::Task<std::optional<Row>> staffOfGymByEmail(QString gymId, QString email);

// Waits `ms` on the event loop.
QCoro::Task<> pause(int ms);

// "Now" as rows store it: local ISO-8601 text without a zone.
QString nowText();

} // namespace session
