#pragma once

#include "data/store.h"

#include <QObject>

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

Q_SIGNALS:
    void changed();
};
