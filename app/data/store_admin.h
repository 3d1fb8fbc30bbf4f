#pragma once

#include "data/store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>

#include <optional>

namespace Supabase {
class SupabaseClient;
}

// The process-wide store of the signed-in operator: profile row, role, operator context,
// staff, trainer, member and attendance lists. A change notifier like AppStore. The
// operations that fill it (profile loading, gym switching, staff, attendance, the log
// writer) build on these fields.
class AdminStore : public QObject
{
    Q_OBJECT
public:
    explicit AdminStore(Supabase::SupabaseClient *client, QObject *parent = nullptr);
    ~AdminStore() override;

    // Created on first use on the client start-up registered with AppStore.
    static AdminStore &instance();
    static bool hasInstance();

    bool isAdmin = false;
    bool isStaff = false;
    std::optional<QString> staffRole;
    std::optional<Row> operatorContext; // {uid, phone, role, name}
    Supabase::SupabaseClient *client = nullptr;
    std::optional<Row> profile; // the operator's `users` row
    QString operatorName;
    QString role;
    RowList trainers;
    RowList staff;
    RowList members;
    RowList attendance;

    // The signed-in operator is one of the gym's trainers (staff with the role "trainer"):
    // the screens offer him only what his role may do.
    bool isTrainer() const { return isStaff && staffRole.value_or(QString()) == QLatin1String("trainer"); }
    // The same of the process's store; false while there is none.
    static bool operatorIsTrainer() { return hasInstance() && instance().isTrainer(); }

    // The gym of the operator's profile; "" without one.
    QString activeGymId() const;
    // The signed-in account's id; "" when signed out.
    QString uid() const;

    // Notifies the listeners of every area, then changed().
    void notifyListeners();
    // Notifies the listeners of one area (staff, attendance, members, session), then changed().
    void notify(StoreArea area, const RowChanges &rows = RowChanges::everything());

    // --- Operator, gyms and account rows (store_admin.cpp) ------------------------------
    // The gym store this operator works on; none: AppStore::instance() (tests set their own).
    AppStore *appStore = nullptr;
    AppStore &app() const;
    // Enters a gym: the profile's gym, the gym load, the operator lists, the receipt
    // settings. Fails to the caller (after logging) when the gym could not be entered; the
    // profile's gym is then set back.
    QCoro::Task<> switchGym(QString gymId);
    QCoro::Task<> loadAllAdminListsForGym(QString gymId);
    QCoro::Task<> loadMembersForGym(QString gymId);
    void setOperatorContext(std::optional<QString> name, QString phone, QString role, QString uid);
    void clearOperatorContext();
    bool hasOperatorContext() const;
    QCoro::Task<> loadUserProfile(QString uid);
    QString profileName() const;
    // The new gym's id; fails when the gym cannot be created.
    QCoro::Task<QString> createGym(QString name);
    // The number after the highest one in the given gym ids (digits only, others skipped).
    static qint64 nextGymNumber(const QStringList &gymIds);
    QCoro::Task<> logout();
    // Optional details of an activity-log row.
    struct LogDetails
    {
        QVariant meta;
        QString targetId;
        QString targetName;
        QString targetPhone;
    };
    // Fails to the caller when the insert fails.
    QCoro::Task<> writeLog(QString action, QString gymId, QString target, LogDetails details = {});
    // The row writeLog inserts, for a write that stores it in the same transaction as itself;
    // none when no one is signed in (nothing is logged then).
    std::optional<QVariantMap> logEntry(
        const QString &action, const QString &gymId, const QString &target, const LogDetails &details) const;

    // ==== The account's `users` row: its one writer (store_session.cpp) ==================
    // Every change of a `users` row made for a sign-in, a workspace, a member session or the
    // account page goes through here. Update changes an existing row only; Upsert creates it
    // or merges into it. Fails to the caller.
    enum class AccountWrite { Update, Upsert };
    QCoro::Task<> writeAccountRow(QString uid, Row values, AccountWrite mode);
    // An update of every `users` row whose columns hold these values (column, value), such
    // as the sessions a removed staff member still has in a gym. Fails to the caller.
    using AccountMatch = QList<QPair<QString, QString>>;
    QCoro::Task<> writeAccountRow(AccountMatch match, Row values);
    // The account page's name change: the signed-in account's row, then the cached
    // profile, then the listeners. Fails with "Not authenticated" when no one is signed in.
    QCoro::Task<> saveProfileName(QString name);
    // ==== End of the account row writer ====================================================

    // --- Staff and attendance (store_staff.cpp) -----------------------------------------
    // The gym's lists; each replaces its list and notifies. Never fail to the caller.
    // A failed read of the staff keeps the list and leaves its reason in staffReadError
    // (empty once it was read).
    QCoro::Task<> loadStaffForGym(QString gymId);
    QString staffReadError;
    QCoro::Task<> loadTrainersForGym(QString gymId);
    QCoro::Task<> loadAttendanceForGym(QString gymId);
    // The staff row of that exact phone, or none; backend failures are passed on.
    QCoro::Task<std::optional<Row>> getStaffByPhone(QString gymId, QString phone);
    // Adds or changes a staff row (the owner's); fails with the rule's message or the
    // backend's error. Staff sign in with their own accounts: no password is stored.
    // seen: the row as the editor showed it; then only the fields changed since are written,
    // and one another desk changed meanwhile to something else fails the save (EditConflict)
    // instead of being written over.
    // writeKey: made when the owner confirmed (none: a new one); the save sent again with it is
    // stored once, and one whose answer never came fails with WriteOutcomeUnknown (its change
    // still shown; undone when found not stored).
    QCoro::Task<> addOrUpdateStaff(
        QString gymId, Row row, std::optional<Row> seen = std::nullopt, QString writeKey = {});
    // Removes the staff row with that id (or phone) and ends its session in the gym; fails
    // only when the operator is not the owner, or with WriteOutcomeUnknown when the answer
    // never came (found out by whether the row is still there); other failures are logged.
    QCoro::Task<> removeStaffById(QString gymId, QString idOrPhone);
    // Replaces the member's rows of that gym in `attendance`; never fails to the caller: a
    // failed read leaves the cached rows and gives its reason (empty once the rows were read).
    QCoro::Task<QString> loadAttendanceForMember(QString gymId, QString memberId);
    // The member's cached attendance of every gym, newest first (rows without a readable
    // date last).
    RowList getAttendanceForMember(const QString &memberId) const;

private:
    static bool _samePhone(const QString &a, const QString &b);
    bool _isAdminPhone(const QString &phone) const;
    bool _isDuplicateStaffPhone(const QString &phone, const QString &id) const;

public:
Q_SIGNALS:
    // Something in the store changed (after the area's own signal).
    void changed();
    void staffChanged(const RowChanges &rows); // staff, trainers
    void attendanceChanged(const RowChanges &rows); // attendance
    void membersChanged(const RowChanges &rows); // members
    void sessionChanged(); // profile, role, operator context

public:
    // --- Uploads (store_uploads.cpp) ----------------------------------------------------
    // Bucket "gym_uploads". Uploads overwrite an object of the same path.
    static QString uploadBucket();
    static QString memberAvatarPath(const QString &gymId, const QString &memberId);
    // Stores the photo at members/<gym>/<member>/avatar.jpg and its link (with "?t=<ms>")
    // in the member row and both caches. The link, or none when any step failed (logged).
    QCoro::Task<std::optional<QString>> uploadMemberAvatarAndSave(
        QString gymId, QString localFilePath, QString memberId);
    // A new object receipt/<gym>/<uid>_<ms>_signature.png; its public link, or none.
    QCoro::Task<std::optional<QString>> uploadReceiptSignature(
        QByteArray pngBytes, QString gymId, QString uid);
    // The bytes behind a photo or signature link (the public-link form the rows keep), read
    // with the session's token since the bucket is private. Throws when they cannot be read.
    QCoro::Task<QByteArray> downloadUpload(QString link);
    // A receipt signature's bytes, or none when there is none or it cannot be read (logged).
    QCoro::Task<std::optional<QByteArray>> fetchReceiptSignature(QString signatureUrl);
    // Removes the photo (a missing one is no failure) and clears `avatarUrl`; never fails.
    QCoro::Task<> deleteMemberAvatarFull(QString gymId, QString memberId);
};
