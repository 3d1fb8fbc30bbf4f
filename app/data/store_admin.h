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

    // The gym of the operator's profile; "" without one.
    QString activeGymId() const;
    // The signed-in account's id; "" when signed out.
    QString uid() const;

    void notifyListeners();

    // --- Operator, gyms and account rows (store_admin.cpp) ------------------------------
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

    // --- Staff and attendance (store_staff.cpp) -----------------------------------------


Q_SIGNALS:
    void changed();

public:
    // --- Uploads (store_uploads.cpp) ----------------------------------------------------
    // Bucket "gym_uploads". Uploads overwrite an object of the same path.
    static QString uploadBucket();
    static QString memberAvatarPath(const QString &gymId, const QString &memberId);
    // Stores the photo at members/<gym>/<member>/avatar.jpg and its link (with "?t=<ms>")
    // in the member row and both caches. The link, or none when any step failed (logged).
    QCoro::Task<std::optional<QString>> uploadMemberAvatarAndSave(QString gymId, QString localFilePath,
                                                                  QString memberId);
    // A new object receipt/<gym>/<uid>_<ms>_signature.png; its public link, or none.
    QCoro::Task<std::optional<QString>> uploadReceiptSignature(QByteArray pngBytes, QString gymId, QString uid);
    // Removes the photo (a missing one is no failure) and clears `avatarUrl`; never fails.
    QCoro::Task<> deleteMemberAvatarFull(QString gymId, QString memberId);
};
