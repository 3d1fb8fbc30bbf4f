/*
 * Fills a Supabase backend with a demonstration gym: accounts, settings, plans, members with their
 * invoices, enquiries, door devices and attendance. The work is one long coroutine, run(), which
 * keeps its clients, gym id, invoice counter and clock in State. The owner must be signed in
 * before his gym can be found or created, and the gym's number then goes into the timestamps used
 * as ids. Names and prices come from the tables at the top, and the member's index decides by
 * modulo arithmetic what he gets, so nothing is random. Repeated runs skip finished members and
 * rewrite settings, plans and batches.
 */
#include "DemoSeeder.h"

#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "system/AppError.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

using Supabase::BackendError;
using Supabase::SupabaseClient;

namespace {

// Dates as the application writes them: local clock, no zone, milliseconds.
QString iso(const QDateTime &t)
{
    // Each field has a fixed width, so comparing two of these strings as text also orders them by
    // time.
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// A valid variant that holds a nullptr, which Qt's JSON conversion turns into null. The rows use
// it to set a column to null explicitly, which differs from leaving the key out of a merging
// upsert.
QVariant null()
{
    return QVariant::fromValue(nullptr);
}

// llround takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3. Discounts and taxes
// go through here to stay whole numbers, which keeps the totals built from them whole too.
qint64 roundHalfAway(double v)
{
    return static_cast<qint64>(std::llround(v));
}

// The length in days works in both directions: run() subtracts it from a chosen end date to find
// the start of a period, and adds it to a start to write endDate. The price is a whole amount
// before fee, discount and tax.
struct Plan
{
    const char *name;
    int days;
    int price;
};

// The order matters. run() picks index 3 for every fourth member and index 0 to 2 by the member
// number modulo 3, so moving an entry changes the plan, price and period of the members seeded
// after that.
const Plan kPlans[] = {
    { "Monthly", 30, 1200 },
    { "Quarterly", 90, 3300 },
    { "Half Yearly", 180, 6000 },
    { "Yearly", 365, 10000 },
};

// Both tables reach the catalogue as sessions of the "extras" row. The first yoga entry is also
// the plan billed for extra sessions in run(), so it has to stay the one meant for that.
const Plan kYogaPlans[] = { { "Yoga Monthly", 30, 800 }, { "Yoga Quarterly", 90, 2100 } };
const Plan kPtPlans[] = { { "PT 12 Sessions", 30, 4500 } };

// The times are 24-hour HH:mm text and go into the row unchanged.
struct Batch
{
    const char *name;
    const char *from;
    const char *to;
};

// Members take an entry by their number modulo 3, so at least three entries are needed. The name
// serves as the row's id as well, so renaming a batch adds a new row on the next run and leaves
// the old one behind.
const Batch kBatches[] = {
    { "Morning", "06:00", "08:00" },
    { "Afternoon", "12:00", "14:00" },
    { "Evening", "18:00", "20:00" },
};

// Shared by members and enquiries. For an enquiry the address field carries the visitor's remark,
// which run() writes to the comments column.
struct Person
{
    const char *name;
    const char *gender;
    const char *address;
};

// Entry i - 1 becomes the member with id i. Inserting a name in the middle shifts the later ones,
// so a gym seeded before would keep its old names under those ids; add new names at the end.
const Person kMembers[] = {
    { "Aarav Sharma", "Male", "12 MG Road, Bengaluru" },
    { "Priya Nair", "Female", "44 Indiranagar 2nd Stage, Bengaluru" },
    { "Rohan Gupta", "Male", "7 Koramangala 5th Block, Bengaluru" },
    { "Ananya Iyer", "Female", "19 Jayanagar 4th Block, Bengaluru" },
    { "Vikram Singh", "Male", "3 HSR Layout Sector 2, Bengaluru" },
    { "Sneha Reddy", "Female", "88 Whitefield Main Road, Bengaluru" },
    { "Arjun Patel", "Male", "21 BTM Layout, Bengaluru" },
    { "Kavya Menon", "Female", "5 Malleshwaram 8th Cross, Bengaluru" },
    { "Aditya Rao", "Male", "60 Banashankari 3rd Stage, Bengaluru" },
    { "Meera Joshi", "Female", "14 Basavanagudi, Bengaluru" },
    { "Karan Malhotra", "Male", "9 Frazer Town, Bengaluru" },
    { "Divya Pillai", "Female", "33 Yelahanka New Town, Bengaluru" },
    { "Siddharth Kumar", "Male", "71 Electronic City Phase 1, Bengaluru" },
    { "Neha Kapoor", "Female", "2 Richmond Town, Bengaluru" },
    { "Rahul Verma", "Male", "17 RT Nagar, Bengaluru" },
    { "Pooja Desai", "Female", "25 Hebbal Kempapura, Bengaluru" },
    { "Manish Choudhary", "Male", "40 Marathahalli, Bengaluru" },
    { "Ishita Bose", "Female", "11 Bellandur, Bengaluru" },
    { "Nikhil Agarwal", "Male", "56 Sarjapur Road, Bengaluru" },
    { "Riya Sen", "Female", "8 Domlur Layout, Bengaluru" },
    { "Harsh Vardhan", "Male", "29 Rajajinagar, Bengaluru" },
    { "Tanvi Kulkarni", "Female", "15 Vijayanagar, Bengaluru" },
    { "Abhishek Das", "Male", "63 Ulsoor, Bengaluru" },
    { "Shreya Ghosh", "Female", "6 Cox Town, Bengaluru" },
    { "Varun Bhat", "Male", "38 JP Nagar 6th Phase, Bengaluru" },
    { "Nandini Hegde", "Female", "47 Sadashivanagar, Bengaluru" },
    { "Yash Thakur", "Male", "10 Kalyan Nagar, Bengaluru" },
    { "Aishwarya Shetty", "Female", "22 Banaswadi, Bengaluru" },
    { "Kunal Mishra", "Male", "31 Old Airport Road, Bengaluru" },
    { "Lakshmi Krishnan", "Female", "4 Cunningham Road, Bengaluru" },
    { "Dev Saxena", "Male", "52 Hennur Road, Bengaluru" },
    { "Sanya Arora", "Female", "18 Brookefield, Bengaluru" },
    { "Pranav Jain", "Male", "27 Kengeri Satellite Town, Bengaluru" },
    { "Roshni Fernandes", "Female", "13 Langford Town, Bengaluru" },
    { "Gaurav Yadav", "Male", "45 Nagarbhavi, Bengaluru" },
    { "Anjali Mehta", "Female", "36 Wilson Garden, Bengaluru" },
    { "Sameer Khan", "Male", "20 Shivajinagar, Bengaluru" },
    { "Deepika Rao", "Female", "57 Hosur Road, Bengaluru" },
    { "Rajesh Iyengar", "Male", "1 Lavelle Road, Bengaluru" },
    { "Fatima Sheikh", "Female", "26 Austin Town, Bengaluru" },
};
// Upper limit for the requested number of members, worked out from the table so that it follows
// when names are added.
constexpr int kNamedMembers = int(sizeof(kMembers) / sizeof(kMembers[0]));

// The third field is the remark here, not an address. The position in the table also sets how many
// days ago the visit was and the last digits of the phone number.
const Person kEnquiries[] = {
    { "Rakesh Pandey", "Male", "Looking for a quarterly plan, evening batch." },
    { "Sonal Tiwari", "Female", "Asked about yoga sessions and trainer timings." },
    { "Imran Qureshi", "Male", "Wants personal training for weight loss." },
    { "Bhavna Shah", "Female", "Will visit with a friend on Saturday." },
    { "Tarun Chawla", "Male", "Asked for the student discount." },
    { "Geeta Rawat", "Female", "Interested in the morning batch." },
};

// Days from today to each member's end date: expired long ago and recently, ending today,
// in the 7/10/15/30-day windows, and well in the future.
const int kEndOffsets[] = { -45, -12, -3, 0, 2, 5, 9, 13, 20, 27, 40, 75, 120, 200, 310 };

// Indexed by the member number modulo 3, so member 3 pays in cash, member 1 by UPI and member 2 by
// card at admission.
const char *kModes[] = { "Cash", "UPI", "Card" };

} // namespace

// What run() works out early and needs until its end. It lives in the seeder rather than in the
// coroutine, so the DemoSeeder object has to outlive the task that run() returns.
struct DemoSeeder::State
{
    // Holds the owner's session after sign-in; the gym's rows are read and written through it,
    // apart from devices and attendance.
    std::unique_ptr<SupabaseClient> owner;
    // Built with the service key and never signed in. Only the device and attendance rows go
    // through it.
    std::unique_ptr<SupabaseClient> service;
    QString ownerUid;
    QString gymId;
    int gymNumber = 0;
    // The number proposed for the next invoice. It starts at 1 and is raised above the highest
    // number found in the gym's payments before the first invoice is written.
    qint64 nextInvoiceNo = 1;
    // Taken once at the start of run(). All offsets are counted from this moment, so a run that
    // passes midnight still works with one date.
    QDateTime now;
    QDate today;
};

DemoSeeder::DemoSeeder(DemoOptions options)
    : m_options(std::move(options)), m_state(std::make_unique<State>())
{ }

// Defined here because the unique_ptr can only destroy State where the type is complete.
DemoSeeder::~DemoSeeder() = default;

namespace {

// Serves both kinds of client: the clients that sign in get the anon key, the service client gets
// the service key through the same setting. Each call returns a separate client, so a sign-in on
// one does not replace the session of another.
std::unique_ptr<SupabaseClient> makeClient(const QUrl &url, const QString &key)
{
    Supabase::SupabaseSettings s;
    s.baseUrl = url;
    s.anonKey = key;
    // With the refresh off, the session obtained at sign-in has to last for the whole run.
    s.autoRefreshToken = false;
    return std::make_unique<SupabaseClient>(s);
}

// Signs in, or signs the account up when it does not exist yet.
QCoro::Task<QString> signInOrUp(
    SupabaseClient &client, QString email, QString password, QString fullName, QString role)
{
    // The strings are taken by value because a coroutine keeps its own copies across a suspension,
    // while the client is a reference and must live until the task is done.
    try {
        const Supabase::Session session = co_await client.auth().signInWithPassword(email, password);
        co_return session.user.id;
    } catch (const BackendError &e) {
        // Without a connection a sign-up would fail as well, so network errors go straight to the
        // caller. Any other refusal is read as an account that does not exist yet and falls
        // through to the sign-up, which stands after the block because C++ does not allow co_await
        // inside a handler.
        if (e.isNetwork())
            throw;
    }
    const QVariantMap metadata { { QStringLiteral("full_name"), fullName },
        { QStringLiteral("role"), role } };
    const Supabase::AuthResponse answer = co_await client.auth().signUp(email, password, metadata);
    // A sign-up can succeed without a session when the address must be confirmed first. The seeder
    // cannot go on then, as the later requests need a signed-in client.
    if (!answer.session)
        throw AppError(QStringLiteral("The account %1 waits for its confirmation mail; start localbase with "
                                      "--autoconfirm for the demo")
                           .arg(email));
    co_return answer.session->user.id;
}

// Builds a device address of six octets: 02, which marks a locally administered address, four
// bytes of the seed's SHA-1 and the device number. The same seed and number give the same address
// on each run, which lets the device upsert recognise its own rows.
QString mac(const QString &seed, int n)
{
    const QByteArray h = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha1);
    QStringList parts { QStringLiteral("02") };
    // The cast to quint8 matters where char is signed: a byte above 7F would otherwise be
    // formatted as a negative number and break the two-digit form.
    for (int i = 0; i < 4; ++i)
        parts << QString::number(quint8(h[i]), 16).rightJustified(2, QLatin1Char('0')).toUpper();
    // The number has two hex digits to fill, so it must stay between 0 and 255; device 1 ends in
    // 01.
    parts << QString::number(n, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(':'));
}

QVariantMap planEntry(const Plan &p)
{
    return { { QStringLiteral("name"), QString::fromLatin1(p.name) },
        { QStringLiteral("days"), qint64(p.days) }, { QStringLiteral("price"), qint64(p.price) } };
}

} // namespace

// Runs from top to bottom with one request at a time. An error from the backend leaves through the
// task, and the rows written up to then stay; the next run finds its gym through the owner's users
// row and continues from what is stored.
QCoro::Task<DemoResult> DemoSeeder::run()
{
    State &st = *m_state;
    const DemoOptions &o = m_options;
    DemoResult result;
    // Checked before the first request, so a wrong prefix leaves nothing behind. Five digits plus
    // the five added per person make the ten-digit phone numbers used below.
    if (o.phonePrefix.size() != 5
        || !std::all_of(o.phonePrefix.begin(), o.phonePrefix.end(), [](QChar c) { return c.isDigit(); }))
        throw AppError(QStringLiteral("The phone prefix must be 5 digits"));

    st.now = QDateTime::currentDateTime();
    st.today = st.now.date();
    st.owner = makeClient(o.url, o.anonKey);
    st.service = makeClient(o.url, o.serviceKey);
    SupabaseClient &owner = *st.owner;

    const QString ownerEmail = QStringLiteral("owner@") + o.mailDomain;
    const QString receptionEmail = QStringLiteral("reception@") + o.mailDomain;
    const QString trainerEmail = QStringLiteral("trainer@") + o.mailDomain;
    const QString ownerName = QStringLiteral("Arjun Mehta");
    const QString ownerPhone = QStringLiteral("+91") + o.phonePrefix + QStringLiteral("90000");

    // Staff accounts first, each on its own client (sign-up signs the client in).
    {
        // These two clients are dropped at the end of the block. Only the accounts are wanted
        // here; the matching staff rows are written later by the owner.
        auto c = makeClient(o.url, o.anonKey);
        co_await signInOrUp(
            *c, receptionEmail, o.password, QStringLiteral("Ritu Sharma"), QStringLiteral("Staff"));
        auto t = makeClient(o.url, o.anonKey);
        co_await signInOrUp(
            *t, trainerEmail, o.password, QStringLiteral("Vikas Thakur"), QStringLiteral("Staff"));
    }
    // From here on the owner client carries his session, which the requests for the gym below
    // depend on. The returned id links the users row and the gym to the account.
    st.ownerUid = co_await signInOrUp(owner, ownerEmail, o.password, ownerName, QStringLiteral("Admin"));

    // The owner's gym: the one his users row names, else a new one as the application
    // makes it (next free GYMnnn, default settings "app", empty plan catalogue).
    const auto userRow = co_await owner.from(QStringLiteral("users"))
                             .select()
                             .eq(QStringLiteral("id"), st.ownerUid)
                             .maybeSingle()
                             .execute();
    // A missing users row, or one without gyms, gives an empty list and leads to the branch that
    // creates a gym. With several gyms the first one is used.
    const QVariantList owned = userRow.row().value(QStringLiteral("ownedGyms")).toList();
    if (!owned.isEmpty()) {
        st.gymId = owned.first().toString();
    } else {
        const auto gyms
            = co_await owner.from(QStringLiteral("gyms")).select(QStringLiteral("gymId")).execute();
        // Starts one above the highest number among the gyms this account can see. With GYM002 and
        // GYM007 the first try is GYM008; an id without digits fails the conversion and is passed
        // over.
        qint64 next = 1;
        for (const Row &g : gyms.rows()) {
            QString digits = g.value(QStringLiteral("gymId")).toString();
            digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
            bool ok = false;
            const qint64 n = digits.toLongLong(&ok);
            if (ok && n + 1 > next)
                next = n + 1;
        }
        // Other owners' gyms are not visible: a taken id shows as a duplicate key.
        for (int attempt = 0;; ++attempt, ++next) {
            // Padded to at least three digits and not cut: 8 gives GYM008 and 1000 gives GYM1000.
            const QString id
                = QStringLiteral("GYM") + QString::number(next).rightJustified(3, QLatin1Char('0'));
            try {
                {
                    // (built outside co_await: GCC 12 cannot keep an initializer list across it)
                    auto pending = owner.from(QStringLiteral("gyms"))
                                       .insert(QVariantMap { { QStringLiteral("gymId"), id },
                                           { QStringLiteral("name"), QStringLiteral("Iron Temple Fitness") },
                                           { QStringLiteral("ownerUid"), st.ownerUid },
                                           { QStringLiteral("createdAt"), iso(st.now) } })
                                       .execute();
                    co_await std::move(pending);
                }
                st.gymId = id;
                break;
            } catch (const BackendError &e) {
                // 23505 is PostgreSQL's code for a unique violation, the only error that moves on
                // to the next number. Other errors end the run, and so does the duplicate met at
                // attempt 5000, which keeps the loop finite.
                if (e.code() != QLatin1String("23505") || attempt >= 5000)
                    throw;
            }
        }
        {
            // Keys set here and not named by the settings upsert further down, such as themeMode
            // and the notify flags, keep these values. gstEnabled and enrollmentFee are replaced
            // there in the same run.
            auto pending = owner.from(QStringLiteral("settings"))
                               .upsert(QVariantMap { { QStringLiteral("gymId"), st.gymId },
                                           { QStringLiteral("id"), QStringLiteral("app") },
                                           { QStringLiteral("darkMode"), false },
                                           { QStringLiteral("themeMode"), QStringLiteral("system") },
                                           { QStringLiteral("gstEnabled"), false },
                                           { QStringLiteral("gstRate"), 18.0 },
                                           { QStringLiteral("enrollmentFee"), qint64(0) },
                                           { QStringLiteral("notifyExpired"), true },
                                           { QStringLiteral("notifyDue"), true },
                                           { QStringLiteral("notifyTrainerActivity"), false } },
                                   QStringLiteral("gymId,id"))
                               .execute();
            co_await std::move(pending);
        }
        {
            auto pending = owner.from(QStringLiteral("categories"))
                               .upsert(QVariantMap { { QStringLiteral("gymId"), st.gymId },
                                           { QStringLiteral("id"), QStringLiteral("Gym") },
                                           { QStringLiteral("plans"), QVariantList {} } },
                                   QStringLiteral("gymId,id"))
                               .execute();
            co_await std::move(pending);
        }
        {
            // Written after the gym and its basic rows, since ownedGyms is what the lookup above
            // reads on the next run. Once this row is stored, later runs reuse the gym and skip
            // this branch.
            auto pending
                = owner.from(QStringLiteral("users"))
                      .upsert(QVariantMap { { QStringLiteral("id"), st.ownerUid },
                          { QStringLiteral("name"), ownerName }, { QStringLiteral("phone"), ownerPhone },
                          { QStringLiteral("role"), QStringLiteral("admin") },
                          { QStringLiteral("activeRole"), QStringLiteral("admin") },
                          { QStringLiteral("activeGymId"), st.gymId },
                          { QStringLiteral("allowedGyms"), QVariantList { st.gymId } },
                          { QStringLiteral("ownedGyms"), QVariantList { st.gymId } },
                          { QStringLiteral("updatedAt"), iso(st.now) } })
                      .execute();
            co_await std::move(pending);
        }
    }
    result.gymId = st.gymId;
    {
        // Also needed for a gym found through the users row, whose number was not worked out in
        // this run. toInt() gives 0 when no digits are left or the number is too large.
        QString digits = st.gymId;
        digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        st.gymNumber = digits.toInt();
    }
    const QString &gym = st.gymId;
    // Conflict target for tables whose ids are unique only within a gym. Ids such as "app", "Gym"
    // or member "1" occur in each seeded gym and would collide without the gymId part.
    const QString gymKey = QStringLiteral("gymId,id");

    // Ids that are creation times in milliseconds are keys across all gyms: the gym's
    // number goes into the seconds and milliseconds so two demo gyms never share one.
    const int msPart = st.gymNumber % 1000;
    const int secPart = (st.gymNumber / 1000) % 60;
    // Turns a day and a minute of that day into a time that carries the gym's mark. For gym 7,
    // minute 541 becomes 09:01:00.007. Callers must use different minutes for rows of one table on
    // the same day, because the result becomes an id.
    auto stamp = [&](const QDate &day, int minuteOfDay) {
        return QDateTime(day, QTime(0, 0)).addSecs(qint64(minuteOfDay) * 60 + secPart).addMSecs(msPart);
    };

    // Settings, catalogue, batches: whole rows, written again on every run (merging upserts).
    {
        // The fee of 500 and the rate of 18 are repeated as plain numbers in the invoice
        // arithmetic below. Change them together, or the seeded invoices will not agree with the
        // gym's settings.
        auto pending
            = owner.from(QStringLiteral("settings"))
                  .upsert(QVariantMap { { QStringLiteral("gymId"), gym },
                              { QStringLiteral("id"), QStringLiteral("app") },
                              { QStringLiteral("gstEnabled"), true }, { QStringLiteral("gstRate"), 18.0 },
                              { QStringLiteral("enrollmentFee"), qint64(500) },
                              { QStringLiteral("currencyCode"), QStringLiteral("INR") },
                              { QStringLiteral("taxLabel"), QStringLiteral("GST") },
                              { QStringLiteral("countryDialCode"), QStringLiteral("+91") },
                              { QStringLiteral("trainerCanSeePersonalInfo"), false },
                              { QStringLiteral("trainerCanCallMembers"), true } },
                      gymKey)
                  .execute();
        co_await std::move(pending);
    }
    {
        // A second settings row, for the printed receipt. Its cgst and sgst of 9 each add up to
        // the gstRate of 18 in the "app" row.
        auto pending
            = owner.from(QStringLiteral("settings"))
                  .upsert(
                      QVariantMap { { QStringLiteral("gymName"), QStringLiteral("Iron Temple Fitness") },
                          { QStringLiteral("gstNumber"), QStringLiteral("29ABCDE1234F1Z5") },
                          { QStringLiteral("address"),
                              QStringLiteral("2nd Floor, 100 Feet Road, Indiranagar, Bengaluru 560038") },
                          { QStringLiteral("contactPhone"), QStringLiteral("+91 80 4000 1234") },
                          { QStringLiteral("contactEmail"), ownerEmail },
                          { QStringLiteral("comments"),
                              QStringLiteral(
                                  "Fees once paid are not refundable.\nThank you for training with us!") },
                          { QStringLiteral("enableGst"), true }, { QStringLiteral("cgst"), 9.0 },
                          { QStringLiteral("sgst"), 9.0 }, { QStringLiteral("updatedAt"), iso(st.now) },
                          { QStringLiteral("gymId"), gym },
                          { QStringLiteral("id"), QStringLiteral("receipt") } },
                      gymKey)
                  .execute();
        co_await std::move(pending);
    }
    {
        // One row holds the normal plans, the other nests the yoga and training plans under named
        // sessions. Both lists are written whole, so plans edited in the demo go back to the
        // tables on the next run.
        QVariantList gymPlans;
        for (const Plan &p : kPlans)
            gymPlans << planEntry(p);
        QVariantList yoga, pt;
        for (const Plan &p : kYogaPlans)
            yoga << planEntry(p);
        for (const Plan &p : kPtPlans)
            pt << planEntry(p);
        {
            auto pending
                = owner.from(QStringLiteral("categories"))
                      .upsert(
                          QVariantList { QVariantMap { { QStringLiteral("gymId"), gym },
                                             { QStringLiteral("id"), QStringLiteral("Gym") },
                                             { QStringLiteral("plans"), gymPlans } },
                              QVariantMap { { QStringLiteral("gymId"), gym },
                                  { QStringLiteral("id"), QStringLiteral("extras") },
                                  { QStringLiteral("sessions"),
                                      QVariantList {
                                          QVariantMap { { QStringLiteral("name"), QStringLiteral("Yoga") },
                                              { QStringLiteral("plans"), yoga } },
                                          QVariantMap {
                                              { QStringLiteral("name"), QStringLiteral("Personal Training") },
                                              { QStringLiteral("plans"), pt } } } },
                                  { QStringLiteral("plans"), QVariantList {} } } },
                          gymKey)
                      .execute();
            co_await std::move(pending);
        }
        QVariantList batches;
        for (const Batch &b : kBatches)
            batches << QVariantMap { { QStringLiteral("id"), QString::fromLatin1(b.name) },
                { QStringLiteral("gymId"), gym }, { QStringLiteral("name"), QString::fromLatin1(b.name) },
                { QStringLiteral("from"), QString::fromLatin1(b.from) },
                { QStringLiteral("to"), QString::fromLatin1(b.to) } };
        co_await owner.from(QStringLiteral("batches")).upsert(batches, gymKey).execute();
    }

    // Staff rows, one per account, unless the gym has them already.
    {
        // The check goes by email because the row id is made from today's date: a run on another
        // day would produce a new id, and the upsert alone would then add the same person twice.
        const auto staff = co_await owner.from(QStringLiteral("staff"))
                               .select(QStringLiteral("email"))
                               .eq(QStringLiteral("gymId"), gym)
                               .execute();
        QSet<QString> have;
        for (const Row &r : staff.rows())
            have.insert(r.value(QStringLiteral("email")).toString().toLower());
        // n is the minute after nine o'clock in the staff id, so it must differ between the
        // entries: 1 gives 09:01 and 2 gives 09:02.
        struct S
        {
            QString email, name, phone, role, type;
            int n;
        };
        const S wanted[] = {
            { receptionEmail, QStringLiteral("Ritu Sharma"),
                QStringLiteral("+91") + o.phonePrefix + QStringLiteral("90001"), QStringLiteral("reception"),
                QStringLiteral("admin_like"), 1 },
            { trainerEmail, QStringLiteral("Vikas Thakur"),
                QStringLiteral("+91") + o.phonePrefix + QStringLiteral("90002"), QStringLiteral("trainer"),
                QStringLiteral("trainer"), 2 },
        };
        for (const S &s : wanted) {
            if (have.contains(s.email))
                continue;
            {
                auto pending
                    = owner.from(QStringLiteral("staff"))
                          .upsert(QVariantMap {
                              { QStringLiteral("id"),
                                  QString::number(stamp(st.today, 9 * 60 + s.n).toMSecsSinceEpoch()) },
                              { QStringLiteral("gymId"), gym }, { QStringLiteral("name"), s.name },
                              { QStringLiteral("email"), s.email }, { QStringLiteral("phone"), s.phone },
                              { QStringLiteral("role"), s.role }, { QStringLiteral("staffType"), s.type } })
                          .execute();
                co_await std::move(pending);
            }
        }
    }

    // Members with their invoices. A member whose row and first invoice exist is complete.
    QSet<QString> memberIds, billed;
    {
        // Both sets are read once before the loop. They describe the state before this run and are
        // not updated while members are added.
        const auto m = co_await owner.from(QStringLiteral("members"))
                           .select(QStringLiteral("id"))
                           .eq(QStringLiteral("gymId"), gym)
                           .execute();
        for (const Row &r : m.rows())
            memberIds.insert(r.value(QStringLiteral("id")).toString());
        const auto p = co_await owner.from(QStringLiteral("payments"))
                           .select(QStringLiteral("memberId,invoiceNo"))
                           .eq(QStringLiteral("gymId"), gym)
                           .execute();
        for (const Row &r : p.rows()) {
            billed.insert(r.value(QStringLiteral("memberId")).toString());
            // Ends up one above the highest stored number, or stays at 1 for a gym without
            // payments. A payment without a number counts as 0 and changes nothing.
            st.nextInvoiceNo
                = std::max(st.nextInvoiceNo, r.value(QStringLiteral("invoiceNo")).toLongLong() + 1);
        }
    }
    // Goes into each log row as the acting person, so the seeded history looks as if the owner had
    // done it all.
    const QVariantMap operatorCtx { { QStringLiteral("uid"), st.ownerUid },
        { QStringLiteral("name"), ownerName }, { QStringLiteral("role"), QStringLiteral("admin") },
        { QStringLiteral("phone"), ownerPhone } };
    // Callers pass temporaries by reference, and some of them end before the returned task is
    // awaited. That holds because a QCoro task starts running at the call, and the parameters are
    // read only while the row is built, before the first suspension. Do not use them after the
    // co_await.
    auto log = [&](const QString &action, const QString &target, const QString &targetId, const QString &name,
                   const QString &phone, const QVariantMap &meta, const QDateTime &at) -> QCoro::Task<> {
        {
            auto pending
                = owner.from(QStringLiteral("logs"))
                      .insert(QVariantMap { { QStringLiteral("gymId"), gym },
                          { QStringLiteral("action"), action }, { QStringLiteral("target"), target },
                          { QStringLiteral("targetId"), targetId }, { QStringLiteral("targetName"), name },
                          { QStringLiteral("targetPhone"), phone },
                          { QStringLiteral("operator"), operatorCtx }, { QStringLiteral("meta"), meta },
                          { QStringLiteral("createdAt"), iso(at) } })
                      .execute();
            co_await std::move(pending);
        }
    };

    // A request for 0 members still gives one, and 100 gives as many as there are names, which
    // keeps kMembers[i - 1] in range.
    const int count = std::clamp(o.members, 1, kNamedMembers);
    for (int i = 1; i <= count; ++i) {
        // Plain numbers as ids, unique only together with the gym. The attendance rows below rely
        // on members being numbered 1 to count.
        const QString id = QString::number(i);
        // Runs of fewer than ten members get no VIP, so that small sets still consist of members
        // with plans and invoices.
        const bool vip = i > count - 2 && count >= 10; // the last two
        // A VIP gets no invoice at all, so for him the row alone counts as finished; asking for a
        // payment would write him again on each run. A normal member whose invoice is absent goes
        // through the whole body again.
        if (memberIds.contains(id) && (vip || billed.contains(id)))
            continue;
        const Person &person = kMembers[i - 1];
        // The first test is true when i modulo 4 is 1, which gives members 1, 5 and 9 the yearly
        // plan. The others go by i modulo 3: member 2 gets index 2, Half Yearly, and member 3 gets
        // index 0, Monthly.
        const Plan &plan = kPlans[(i * 7) % 4 == 3 ? 3 : (i % 3)];
        const QString name = QString::fromUtf8(person.name);
        // Ten digits, with the member number padded to five: member 7 gets the prefix followed by
        // 00007. The staff numbers start at 90000 and stay clear of this range.
        const QString phone = o.phonePrefix + QString::number(i).rightJustified(5, QLatin1Char('0'));
        // Every fourth member has no batch, to show that case in the lists too.
        const QString batch = i % 4 == 0 ? QString() : QString::fromLatin1(kBatches[i % 3].name);
        // Two members joined today; the others' periods end at the offsets above, and no
        // period starts after today.
        const bool joinedToday = i == count - 6 || i == count - 7;
        // Stepping by 4 through 15 offsets meets each of them once in 15 members, as 4 and 15
        // share no factor. The cap makes a period start at least two days ago: member 3 draws 120,
        // but a monthly plan limits it to 28, so his 30 days began two days ago. Joined today
        // means the end lies a full plan length ahead.
        const int endOffset = joinedToday
            ? plan.days
            : std::min(kEndOffsets[(i * 4) % int(std::size(kEndOffsets))], plan.days - 2);
        // Members 5, 10, 15 and so on. VIPs are left out because they have neither an end date nor
        // an invoice to renew.
        const bool renewed = !vip && i % 5 == 0;
        // The current period, and for a renewed member the admission period before it.
        const QDate periodStart = st.today.addDays(endOffset - plan.days);
        const QDate admissionDay = renewed ? periodStart.addDays(-plan.days) : periodStart;
        // The minute differs by three per member, which keeps the ids made from it apart on a
        // shared day. The second value stops a time from lying in the future: member 34 admitted
        // today would be stamped 08:42, but a run at 08:00 puts him at 07:26.
        const QDateTime admittedAt = std::min(stamp(admissionDay, 7 * 60 + i * 3), st.now.addSecs(-60 * i));
        const QDateTime startAt
            = renewed ? std::min(stamp(periodStart, 7 * 60 + i * 3), st.now.addSecs(-60 * i)) : admittedAt;
        // Years run from 1975 to 2004, and days stop at 28 so that the date exists in each month.
        QDate birth(1975 + (i * 11) % 30, 1 + (i * 5) % 12, 1 + (i * 13) % 28);
        if (i == 3)
            birth = QDate(1994, st.today.month(), st.today.day()); // a birthday today
        // Reached when the run falls on 29 February, a day that 1994 does not have.
        if (!birth.isValid())
            birth = QDate(1990, 3, 1);

        // Describes the admission period, even for a renewed member; the renewal step moves
        // startDate and endDate on afterwards. nameLower, phoneStr and idStr are copies of other
        // columns and must follow them if those change.
        QVariantMap member { { QStringLiteral("id"), id }, { QStringLiteral("name"), name },
            { QStringLiteral("address"), QString::fromUtf8(person.address) },
            { QStringLiteral("gender"), QString::fromLatin1(person.gender) },
            { QStringLiteral("countryCode"), QStringLiteral("91") }, { QStringLiteral("phone"), phone },
            { QStringLiteral("plan"), QString::fromLatin1(plan.name) },
            { QStringLiteral("extraSession"), null() }, { QStringLiteral("extraPlan"), null() },
            { QStringLiteral("vip"), vip }, { QStringLiteral("birthdate"), birth.toString(Qt::ISODate) },
            { QStringLiteral("nameLower"), name.toLower().trimmed() },
            { QStringLiteral("phoneStr"), phone.trimmed() }, { QStringLiteral("idStr"), id.trimmed() },
            { QStringLiteral("startDate"), iso(admittedAt) },
            { QStringLiteral("endDate"), vip ? null() : QVariant(iso(admittedAt.addDays(plan.days))) },
            { QStringLiteral("createdAt"), iso(admittedAt) },
            { QStringLiteral("updatedAt"), iso(admittedAt) }, { QStringLiteral("gymId"), gym } };
        // Left out instead of set to null, so the upsert does not touch the column for a member
        // without a batch.
        if (!batch.isEmpty())
            member.insert(QStringLiteral("batch"), batch);
        co_await owner.from(QStringLiteral("members")).upsert(member, gymKey).execute();
        ++result.membersAdded;
        co_await log(
            QStringLiteral("New_Member_Added"), QStringLiteral("MEMBER"), id, name, phone, {}, admittedAt);
        // VIPs end here: no invoice, renewal or extra session, and their endDate was written as
        // null.
        if (vip)
            continue;

        // Admission invoice, amounts as the add form works them out.
        const bool withFee = i % 3 == 0;
        // The percentage goes to the members with a yearly plan, as both use i modulo 4 equal to
        // 1. They are odd numbers, and tax is charged on even ones, so at admission no invoice has
        // both a percentage discount and tax.
        const bool percent = i % 4 == 1;
        const bool tax = i % 2 == 0;
        const qint64 fee = withFee ? 500 : 0;
        // The fee joins the price before discount and tax. Member 9: 10000 + 500 = 10500, less 10
        // percent, 1050, gives 9450 without tax. Member 14: 6000 less the fixed 200 is 5800, plus
        // 18 percent, 1044, gives 6844.
        const qint64 base = plan.price + fee;
        const qint64 discount = percent ? roundHalfAway(base * 10 / 100.0) : (i % 7 == 0 ? 200 : 0);
        const qint64 taxable = base - discount;
        const qint64 gst = tax ? roundHalfAway(taxable * 18.0 / 100.0) : 0;
        const qint64 total = taxable + gst;
        // Most pay in full; some pay part, a few nothing at admission.
        qint64 paid = total;
        // Half the total, cut down to full hundreds by integer division. Member 7 owes 3100, half
        // is 1550, and he pays 1500.
        if (i % 6 == 1)
            paid = (total / 2 / 100) * 100;
        else if (i % 11 == 0)
            paid = 0;
        const QString mode = QString::fromLatin1(kModes[i % 3]);
        const QString date = iso(admittedAt);
        // Stays empty when nothing was paid, so the history holds no entry with an amount of 0.
        QVariantList history;
        if (paid >= 1)
            history << QVariantMap { { QStringLiteral("amount"), paid }, { QStringLiteral("mode"), mode },
                { QStringLiteral("time"), date } };
        // The id is the admission time in milliseconds, the same moment as date and startDate.
        // This map is kept after the first write, because a later payment changes some keys and
        // sends the whole row again.
        QVariantMap invoice { { QStringLiteral("id"), QString::number(admittedAt.toMSecsSinceEpoch()) },
            { QStringLiteral("invoiceNo"), st.nextInvoiceNo++ }, { QStringLiteral("memberId"), id },
            { QStringLiteral("memberName"), name }, { QStringLiteral("type"), QStringLiteral("Admission") },
            { QStringLiteral("date"), date }, { QStringLiteral("startDate"), date },
            { QStringLiteral("endDate"), iso(admittedAt.addDays(plan.days)) },
            { QStringLiteral("plan"), QString::fromLatin1(plan.name) }, { QStringLiteral("vip"), false },
            { QStringLiteral("batch"), batch.isEmpty() ? null() : QVariant(batch) },
            { QStringLiteral("price"), qint64(plan.price) }, { QStringLiteral("extraSession"), null() },
            { QStringLiteral("extraPlan"), null() }, { QStringLiteral("extraPrice"), qint64(0) },
            { QStringLiteral("enrollmentFee"), fee },
            { QStringLiteral("discountType"),
                percent ? QStringLiteral("percent") : QStringLiteral("amount") },
            { QStringLiteral("discount"), discount }, { QStringLiteral("subtotal"), base },
            { QStringLiteral("gstEnabled"), tax }, { QStringLiteral("gstRate"), 18.0 },
            { QStringLiteral("gstAmount"), double(gst) }, { QStringLiteral("total"), double(total) },
            { QStringLiteral("paid"), paid }, { QStringLiteral("paymentMode"), mode },
            { QStringLiteral("remaining"), double(std::clamp<qint64>(total - paid, 0, 999999)) },
            { QStringLiteral("updatedAt"), date }, { QStringLiteral("paymentsHistory"), history },
            { QStringLiteral("gymId"), gym } };
        {
            // The database issues the number (the one named is a stand-in): the later payment
            // writes the row back with the number it was stored under.
            const auto stored
                = co_await owner.from(QStringLiteral("payments")).upsert(invoice).select().execute();
            // If no row comes back, the proposed number stays in the map.
            if (!stored.rows().isEmpty())
                invoice[QStringLiteral("invoiceNo")]
                    = stored.rows().first().value(QStringLiteral("invoiceNo"));
        }
        ++result.invoicesAdded;

        // A later payment against a partly paid admission: some clear it, some pay part.
        if (paid < total && (i % 12 == 1 || i % 12 == 7 || i % 11 == 0)) {
            // Ten days and an hour after admission, or fewer days when the member joined more
            // recently. It is held to 30 seconds before now, which is still after the admission,
            // as that lies at least a minute back.
            const QDateTime at
                = std::min(admittedAt.addDays(std::min(10, int(admittedAt.daysTo(st.now)))).addSecs(3600),
                    st.now.addSecs(-30));
            const bool clears = i % 12 != 7;
            // Member 7 still owes 1600, pays half of it, 800, and stays partial with 2300 paid.
            // Member 1 owes 4500 and clears it, and member 11, who paid nothing at first, pays his
            // whole total here.
            const qint64 amount = clears ? total - paid : std::max<qint64>(1, (total - paid) / 2);
            history << QVariantMap { { QStringLiteral("amount"), amount },
                { QStringLiteral("mode"), QStringLiteral("UPI") }, { QStringLiteral("time"), iso(at) } };
            invoice.remove(QStringLiteral("remaining")); // the backend works it out
            // The map holds its own copy of the list from the time it was built, so the extended
            // history has to be put in again.
            invoice[QStringLiteral("paymentsHistory")] = history;
            invoice[QStringLiteral("paid")] = paid + amount;
            invoice[QStringLiteral("oldType")] = QStringLiteral("Admission");
            invoice[QStringLiteral("type")] = QStringLiteral("Due");
            invoice[QStringLiteral("paymentMode")] = QStringLiteral("UPI");
            invoice[QStringLiteral("time")] = iso(at);
            invoice[QStringLiteral("status")] = clears ? QStringLiteral("paid") : QStringLiteral("partial");
            if (clears)
                invoice[QStringLiteral("paidAt")] = iso(at);
            invoice[QStringLiteral("updatedAt")] = iso(at);
            // The id is unchanged, so this merges into the invoice stored above. That is why
            // invoicesAdded is not raised for it.
            co_await owner.from(QStringLiteral("payments")).upsert(invoice).execute();
            {
                // The log names the invoice by its number, so it has to come after the stored
                // number was copied back into the map.
                auto pending = log(QStringLiteral("ADD_PAYMENT"), QStringLiteral("PAYMENT"),
                    invoice.value(QStringLiteral("invoiceNo")).toString(), name, phone,
                    { { QStringLiteral("amount"), amount },
                        { QStringLiteral("mode"), QStringLiteral("UPI") } },
                    at);
                co_await std::move(pending);
            }
        }

        // Renewal for the members on their second period.
        if (renewed) {
            // The renewal begins on the first day of the current period, one plan length after the
            // admission, which also gives its invoice a different id.
            const QString rdate = iso(startAt);
            // Renewals carry tax and no fee or discount, whatever the admission had, and are paid
            // in full. For member 10 that is 3300 + 594 = 3894.
            const qint64 rgst = roundHalfAway(plan.price * 18.0 / 100.0);
            const qint64 rtotal = plan.price + rgst;
            {
                auto pending
                    = owner.from(QStringLiteral("payments"))
                          .upsert(QVariantMap {
                              { QStringLiteral("id"), QString::number(startAt.toMSecsSinceEpoch()) },
                              { QStringLiteral("invoiceNo"), st.nextInvoiceNo++ },
                              { QStringLiteral("memberId"), id }, { QStringLiteral("memberName"), name },
                              { QStringLiteral("type"), QStringLiteral("Renewal") },
                              { QStringLiteral("date"), rdate }, { QStringLiteral("startDate"), rdate },
                              { QStringLiteral("endDate"), iso(startAt.addDays(plan.days)) },
                              { QStringLiteral("plan"), QString::fromLatin1(plan.name) },
                              { QStringLiteral("vip"), false },
                              { QStringLiteral("batch"), batch.isEmpty() ? null() : QVariant(batch) },
                              { QStringLiteral("price"), qint64(plan.price) },
                              { QStringLiteral("extraSession"), null() },
                              { QStringLiteral("extraPlan"), null() },
                              { QStringLiteral("extraPrice"), qint64(0) },
                              { QStringLiteral("enrollmentFee"), qint64(0) },
                              { QStringLiteral("gstEnabled"), true }, { QStringLiteral("gstRate"), 18.0 },
                              { QStringLiteral("gstAmount"), double(rgst) },
                              { QStringLiteral("total"), double(rtotal) }, { QStringLiteral("paid"), rtotal },
                              { QStringLiteral("paymentMode"), QStringLiteral("Card") },
                              { QStringLiteral("discountType"), QStringLiteral("amount") },
                              { QStringLiteral("discount"), qint64(0) },
                              { QStringLiteral("paymentsHistory"),
                                  QVariantList { QVariantMap { { QStringLiteral("amount"), rtotal },
                                      { QStringLiteral("mode"), QStringLiteral("Card") },
                                      { QStringLiteral("time"), rdate } } } },
                              { QStringLiteral("updatedAt"), rdate }, { QStringLiteral("gymId"), gym } })
                          .execute();
                co_await std::move(pending);
            }
            ++result.invoicesAdded;
            {
                // An update and not an upsert, so that only the period and session columns change.
                // createdAt keeps the admission date.
                auto pending
                    = owner.from(QStringLiteral("members"))
                          .update({ { QStringLiteral("plan"), QString::fromLatin1(plan.name) },
                              { QStringLiteral("startDate"), rdate },
                              { QStringLiteral("endDate"), iso(startAt.addDays(plan.days)) },
                              { QStringLiteral("extraSession"), null() },
                              { QStringLiteral("extraPlan"), null() }, { QStringLiteral("markedOut"), false },
                              { QStringLiteral("updatedAt"), rdate } })
                          .eq(QStringLiteral("gymId"), gym)
                          .eq(QStringLiteral("id"), id)
                          .execute();
                co_await std::move(pending);
            }
            {
                auto pending = log(QStringLiteral("RENEW_MEMBER"), QStringLiteral("MEMBER"), id, name, phone,
                    { { QStringLiteral("plan"), QString::fromLatin1(plan.name) },
                        { QStringLiteral("paid"), rtotal } },
                    startAt);
                co_await std::move(pending);
            }
        }

        // An extra session for a few active members.
        if (i % 9 == 2 && endOffset > 0) {
            const Plan &xp = kYogaPlans[0];
            // Ten minutes after the start of the current period, because the invoice for that
            // period already uses startAt as its id.
            const QDateTime at = startAt.addSecs(600);
            const qint64 xgst = roundHalfAway(xp.price * 18.0 / 100.0);
            // The session costs 800 plus 144 tax, 944 in all. Even member numbers pay that at
            // once; odd ones pay 400 and leave 544 open.
            const qint64 xpaid = i % 2 == 0 ? xp.price + xgst : 400;
            const QString xdate = iso(at);
            {
                auto pending
                    = owner.from(QStringLiteral("payments"))
                          .upsert(
                              QVariantMap { { QStringLiteral("id"), QString::number(at.toMSecsSinceEpoch()) },
                                  { QStringLiteral("invoiceNo"), st.nextInvoiceNo++ },
                                  { QStringLiteral("memberId"), id }, { QStringLiteral("memberName"), name },
                                  { QStringLiteral("type"), QStringLiteral("extra") },
                                  { QStringLiteral("extraSession"), QStringLiteral("Yoga") },
                                  { QStringLiteral("extraPlan"), QString::fromLatin1(xp.name) },
                                  { QStringLiteral("extraPrice"), qint64(xp.price) },
                                  { QStringLiteral("plan"), QString::fromLatin1(xp.name) },
                                  { QStringLiteral("price"), qint64(xp.price) },
                                  { QStringLiteral("discountType"), QStringLiteral("amount") },
                                  { QStringLiteral("discount"), qint64(0) },
                                  { QStringLiteral("subtotal"), qint64(xp.price) },
                                  { QStringLiteral("gstEnabled"), true }, { QStringLiteral("gstRate"), 18.0 },
                                  { QStringLiteral("gstAmount"), double(xgst) },
                                  { QStringLiteral("total"), double(xp.price + xgst) },
                                  { QStringLiteral("paid"), xpaid },
                                  { QStringLiteral("remaining"),
                                      double(std::clamp<qint64>(xp.price + xgst - xpaid, 0, 999999)) },
                                  { QStringLiteral("paymentMode"), QStringLiteral("Cash") },
                                  { QStringLiteral("startDate"), xdate },
                                  { QStringLiteral("endDate"), iso(at.addDays(xp.days)) },
                                  { QStringLiteral("date"), xdate }, { QStringLiteral("updatedAt"), xdate },
                                  { QStringLiteral("paymentsHistory"),
                                      QVariantList { QVariantMap { { QStringLiteral("amount"), xpaid },
                                          { QStringLiteral("mode"), QStringLiteral("Cash") },
                                          { QStringLiteral("time"), xdate } } } },
                                  { QStringLiteral("gymId"), gym } })
                          .execute();
                co_await std::move(pending);
            }
            ++result.invoicesAdded;
        }

        // One blocked and one marked-out member.
        if (i == count - 3 || i == count - 4) {
            // Comes after the renewal, which sets markedOut to false and would undo the flag for a
            // renewed member. The attendance below uses the same count - 3 to have the blocked
            // member turned away at the door.
            const QString flag = i == count - 3 ? QStringLiteral("blocked") : QStringLiteral("markedOut");
            {
                auto pending = owner.from(QStringLiteral("members"))
                                   .update({ { flag, true } })
                                   .eq(QStringLiteral("gymId"), gym)
                                   .eq(QStringLiteral("id"), id)
                                   .execute();
                co_await std::move(pending);
            }
        }
    }

    // Walk-in enquiries, when the gym has none.
    {
        // One row is enough to know that there are enquiries, so the query stops at the first. If
        // there is one, none of the list is added.
        const auto e = co_await owner.from(QStringLiteral("enquiries"))
                           .select(QStringLiteral("id"))
                           .eq(QStringLiteral("gymId"), gym)
                           .limit(1)
                           .execute();
        if (e.rows().isEmpty()) {
            int n = 0;
            for (const Person &p : kEnquiries) {
                // Goes back three days per entry and moves 17 minutes on: the first is today at
                // 10:00, the second three days ago at 10:17. The day alone already makes the ids
                // differ.
                const QDateTime at = stamp(st.today.addDays(-n * 3), 10 * 60 + n * 17);
                // Ten digits again: the 9, the last four digits of the prefix and 70000 upwards.
                const QString phone
                    = QStringLiteral("9") + o.phonePrefix.right(4) + QString::number(70000 + n);
                {
                    auto pending = owner.from(QStringLiteral("enquiries"))
                                       .insert(QVariantMap {
                                           { QStringLiteral("id"), QString::number(at.toMSecsSinceEpoch()) },
                                           { QStringLiteral("name"), QString::fromUtf8(p.name) },
                                           { QStringLiteral("gender"), QString::fromLatin1(p.gender) },
                                           { QStringLiteral("phone"), phone },
                                           { QStringLiteral("address"), QStringLiteral("Bengaluru") },
                                           { QStringLiteral("comments"), QString::fromUtf8(p.address) },
                                           { QStringLiteral("createdAt"), iso(at) },
                                           { QStringLiteral("gymId"), gym } })
                                       .execute();
                    co_await std::move(pending);
                }
                ++n;
            }
        }
    }

    // Gateways and door events are written by the gateways, not by the application. Their
    // addresses are on this machine, so removing one in the demo sends its wipe nowhere else.
    // No machine stands behind these rows, so they were last seen a day ago and read offline:
    // a gate command is never left for them. The gateway that answers is the stand-in the
    // demo starts, once it is approved under Device Management.
    SupabaseClient &service = *st.service;
    {
        // Both parts go into the device addresses, so demos with another gym or another mail
        // domain get devices of their own.
        const QString seed = gym + QLatin1Char('|') + o.mailDomain;
        const QDateTime seen = st.now.addDays(-1);
        {
            // Existing devices are skipped instead of merged, unlike the settings above. A gateway
            // approved or renamed during a demo therefore keeps that state when the seeder runs
            // again.
            auto pending = service.from(QStringLiteral("quembra_devices"))
                               .upsert(
                                   QVariantList {
                                       QVariantMap { { QStringLiteral("device_id"), mac(seed, 1) },
                                           { QStringLiteral("gymId"), gym },
                                           { QStringLiteral("status"), QStringLiteral("approved") },
                                           { QStringLiteral("device_name"), QStringLiteral("Front Door") },
                                           { QStringLiteral("ip_address"), QStringLiteral("127.0.0.1:8041") },
                                           { QStringLiteral("firmware_version"), QStringLiteral("2.3.1") },
                                           { QStringLiteral("last_seen"), iso(seen) },
                                           { QStringLiteral("approved_at"), iso(st.now.addDays(-30)) } },
                                       QVariantMap { { QStringLiteral("device_id"), mac(seed, 2) },
                                           { QStringLiteral("gymId"), gym },
                                           { QStringLiteral("status"), QStringLiteral("pending") },
                                           { QStringLiteral("device_name"), null() },
                                           { QStringLiteral("ip_address"), QStringLiteral("127.0.0.1:8042") },
                                           { QStringLiteral("firmware_version"), QStringLiteral("2.3.1") },
                                           { QStringLiteral("last_seen"), iso(seen) },
                                           { QStringLiteral("approved_at"), null() } } },
                                   QStringLiteral("device_id"), /*ignoreDuplicates=*/true)
                               .execute();
            co_await std::move(pending);
        }

        // Attendance is written only for a gym that has none, so a second run adds no visits and
        // does not fill in the days since the first.
        const auto a = co_await service.from(QStringLiteral("attendance"))
                           .select(QStringLiteral("id"))
                           .eq(QStringLiteral("gymId"), gym)
                           .limit(1)
                           .execute();
        if (a.rows().isEmpty()) {
            QVariantList rows;
            for (int day = 6; day >= 0; --day) {
                for (int i = 1; i <= count; ++i) {
                    // Leaves out each member every third day, at a different point for neighbours:
                    // member 1 is absent five and two days ago, member 2 four days and one day
                    // ago.
                    if ((i + day) % 3 == 0)
                        continue; // not everybody comes every day
                    // Seven minutes apart from 06:00 on, so member 1 comes at 06:07 and member 40
                    // at 10:40. The modulo would wrap arrivals after 14 hours, which takes member
                    // number 120.
                    const QDateTime at = QDateTime(st.today.addDays(-day), QTime(6, 0))
                                             .addSecs(qint64(i) * 420 % (14 * 3600));
                    // Matters for today only: visits later than the time of the run are dropped.
                    if (at > st.now)
                        continue;
                    // Member 3 two days ago is one of the few more: 3 * 7 + 2 is 23.
                    const bool denied
                        = i == count - 3 || (i * 7 + day) % 23 == 0; // the blocked member, and a few more
                    rows << QVariantMap { { QStringLiteral("gymId"), gym },
                        { QStringLiteral("memberId"), QString::number(i) },
                        { QStringLiteral("date"), iso(at) },
                        { QStringLiteral("status"),
                            denied ? QStringLiteral("DENIED") : QStringLiteral("GRANTED") },
                        { QStringLiteral("method"),
                            i % 5 == 0 ? QStringLiteral("MANUAL") : QStringLiteral("NFC") } };
                }
            }
            // The list is empty when no arrival passed the filters, and the request is then left
            // out.
            if (!rows.isEmpty())
                co_await service.from(QStringLiteral("attendance")).insert(rows).execute();
        }
    }

    // True when this run had no member or invoice to write, so a first run that fills the gym
    // reports false. Staff, enquiries, devices and attendance do not count towards it.
    result.complete = result.membersAdded == 0 && result.invoicesAdded == 0;
    co_return result;
}
