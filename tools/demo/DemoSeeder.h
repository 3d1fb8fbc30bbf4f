#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>

namespace Supabase {
class SupabaseClient;
}

// Fills a running backend with a demo gym, through the same auth and REST endpoints the
// application uses, signed in as the gym's people: the owner writes the gym, its catalogue,
// settings, staff rows, members, invoices and payments; the gateways and the door events,
// which only gateways write, go in with the service key.
//
// Seeding can be repeated: accounts that exist are signed in, rows that exist are kept,
// and only what is missing is written.
struct DemoOptions
{
    QUrl url;
    QString anonKey;
    QString serviceKey;
    QString mailDomain = QStringLiteral("demogym.test"); // owner@, reception@, trainer@
    QString password = QStringLiteral("demo1234"); // of the three staff accounts
    QString phonePrefix = QStringLiteral("98450"); // members: prefix + 5 digits
    int members = 40;
};

struct DemoResult
{
    QString gymId;
    int membersAdded = 0;
    int invoicesAdded = 0;
    bool complete = false; // nothing was missing
};

class DemoSeeder
{
public:
    explicit DemoSeeder(DemoOptions options);
    ~DemoSeeder();

    // Throws Supabase::BackendError or AppError on failure.
    QCoro::Task<DemoResult> run();

private:
    struct State;
    DemoOptions m_options;
    std::unique_ptr<State> m_state;
};
