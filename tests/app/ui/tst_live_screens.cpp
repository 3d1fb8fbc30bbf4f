// Screens of one desk driven offscreen while another desk of the gym works beside it, both on
// the local backend: the process store is loaded as the application loads a gym (its realtime
// listeners live), the other desk is a store of its own. The member list and the profile, the
// workout day editor and the trainer's dashboard show what the other desk changed without a
// refresh, and the day editor's delete acts on the entry as it is stored.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "TestAccounts.h"
#include "data/models/WorkoutPlan.h"
#include "services/WorkoutLibrary.h"
#include "supabase/realtime/RowStream.h"
#include "tst_signup_support.h"
#include "ui/controls/Display.h"
#include "ui/routes/route_names.h"
#include "ui/screens/members/MemberProfileScreen.h"
#include "ui/screens/members/MembersScreen.h"
#include "ui/screens/shell/ShellPages.h"
#include "ui/screens/workout/WorkoutDayDetailScreen.h"
#include "utils/RowValues.h"

#include <QAction>
#include <QLabel>

using namespace screens_test;

namespace {

constexpr int kFeedMs = 15000; // the feed on a loaded 2-core machine

QStringList labels(QWidget *root, const QString &name)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>(name))
        out << label->text();
    return out;
}

// The names on the member list's tiles in view, top to bottom.
QStringList tileNames(MembersScreen *list)
{
    QStringList out;
    for (MemberTile *tile : list->listView()->visibleTiles())
        out << tile->findChild<QLabel *>("memberTileName")->text();
    return out;
}

QVariantMap memberRow(const QString &gym, const QString &id, const QString &name)
{
    const QDateTime now = QDateTime::currentDateTime();
    return { { "gymId", gym }, { "id", id }, { "name", name }, { "nameLower", name.toLower() },
        { "phone", TestAccounts::digits(10) }, { "countryCode", "91" }, { "gender", "Female" },
        { "address", "1 Old Road" }, { "plan", "Monthly" }, { "startDate", Rows::isoLocal(now) },
        { "endDate", Rows::isoLocal(now.addDays(30)) }, { "createdAt", Rows::isoLocal(now.addDays(-3)) } };
}

} // namespace

class LiveScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void memberListAndProfileFollowAnotherDesk();
    void workoutDayFollowsAnotherDesk();
    void trainerDashboardCountsAnotherDesksAdmission();

private:
    std::unique_ptr<Supabase::SupabaseClient> m_otherClient;
    std::unique_ptr<AppStore> m_other; // the desk beside this one
    QString m_gym;
};

void LiveScreensTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    const QString email = uniqueEmail(QStringLiteral("live"));
    m_gym = signInOwnerWithGym(email, QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    AwaitTask::run(client()
                       .from("members")
                       .insert(QVariantList { memberRow(m_gym, "1", "Anna Live"),
                           memberRow(m_gym, "2", "Carl Live"), memberRow(m_gym, "3", "Eve Live") })
                       .execute());
    AwaitTask::run(WorkoutLibrary::instance().ensureLoaded());

    // The other desk: the owner at a second computer.
    m_otherClient = newClient();
    AwaitTask::run(m_otherClient->auth().signInWithPassword(email, QStringLiteral("owner-pass-1")));
    m_other = std::make_unique<AppStore>(m_otherClient.get());
    QVERIFY(AwaitTask::run(m_other->loadGym(m_gym), 60000));
}

void LiveScreensTest::init()
{
    ui::TestAnswers::clear();
    AppStore &store = AppStore::instance();
    QVERIFY(AwaitTask::run(store.loadGym(m_gym), 60000));
    QVERIFY(QTest::qWaitFor(
        [&store] {
            return store.membersSubscription
                && store.membersSubscription->phase() == Supabase::StreamPhase::Live
                && store.paymentsSubscription->phase() == Supabase::StreamPhase::Live;
        },
        kFeedMs));
}

void LiveScreensTest::memberListAndProfileFollowAnotherDesk()
{
    Window w;
    (void)w.nav()->pushNamed(routes::members);
    auto *list = w.page<MembersScreen>();
    QVERIFY(list);
    QTRY_COMPARE(tileNames(list), (QStringList { "Anna Live", "Carl Live", "Eve Live" }));

    // The other desk renames Carl: his tile follows, the others keep theirs.
    QWidget *annaTile = list->listView()->visibleTiles().value(0);
    AppStore::MemberEdit edit;
    edit.oldId = edit.newId = QStringLiteral("2");
    edit.name = QStringLiteral("Carla Live");
    edit.phone = Rows::text(AppStore::instance().cachedMember("2")->value("phone"));
    edit.address = QStringLiteral("2 New Road");
    edit.gender = QStringLiteral("Female");
    AwaitTask::run(m_other->saveMemberEdit(edit));
    QTRY_COMPARE_WITH_TIMEOUT(
        tileNames(list), (QStringList { "Anna Live", "Carla Live", "Eve Live" }), kFeedMs);
    QCOMPARE(list->listView()->visibleTiles().value(0), annaTile);

    // Her profile, open here, follows the other desk's next change of name and address.
    QTest::mouseClick(
        list->listView()->visibleTiles().value(1)->findChild<QWidget *>("memberTileCard"), Qt::LeftButton);
    MemberProfileScreen *profile = nullptr;
    QTRY_VERIFY((profile = w.page<MemberProfileScreen>()));
    QTRY_COMPARE(labels(profile, "profileName"), QStringList { "Carla Live" });
    edit.name = QStringLiteral("Carla Moved");
    edit.address = QStringLiteral("7 Far Lane");
    AwaitTask::run(m_other->saveMemberEdit(edit));
    QTRY_COMPARE_WITH_TIMEOUT(labels(profile, "profileName"), QStringList { "Carla Moved" }, kFeedMs);
    QTRY_COMPARE(labels(profile, "profileAddress"), QStringList { "7 Far Lane" });
    w.shot(QStringLiteral("live-profile"));

    // Back on the list: a member the other desk added joins it in her place by name.
    w.nav()->pop();
    QTRY_COMPARE(w.page<MembersScreen>(), list);
    AwaitTask::run(m_other->client->from("members").insert(memberRow(m_gym, "4", "Bea Live")).execute());
    QTRY_COMPARE_WITH_TIMEOUT(
        tileNames(list), (QStringList { "Anna Live", "Bea Live", "Carla Moved", "Eve Live" }), kFeedMs);
    w.shot(QStringLiteral("live-members"));
    AwaitTask::run(m_other->client->from("members").remove().eq("gymId", m_gym).eq("id", "4").execute());
    QTRY_COMPARE_WITH_TIMEOUT(
        tileNames(list), (QStringList { "Anna Live", "Carla Moved", "Eve Live" }), kFeedMs);
}

void LiveScreensTest::workoutDayFollowsAnotherDesk()
{
    const QList<WorkoutV2> all = WorkoutLibrary::instance().all();
    QVERIFY(all.size() >= 5);
    Window w;
    auto *day = new WorkoutDayDetailScreen(QStringLiteral("1"), QStringLiteral("Day 1"));
    (void)w.nav()->push(day);
    QTRY_VERIFY(day->isLoaded());
    QCOMPARE(day->items().size(), 0);

    // The other desk adds four exercises: this desk's open day lists all four.
    for (int i = 0; i < 4; ++i) {
        const WorkoutPlanItem item { all.at(i).id, i + 1, 10, 60, std::nullopt, QStringLiteral("Day 1"),
            std::nullopt };
        const std::function<bool(QVariantList &)> add = [item](QVariantList &plan) {
            workout_plan::appendExercise(plan, item);
            return true;
        };
        AwaitTask::run(m_other->changeMemberPlan(QStringLiteral("1"), add));
    }
    QTRY_COMPARE_WITH_TIMEOUT(day->items().size(), 4, kFeedMs);
    QTRY_COMPARE(day->findChildren<ui::Card *>("exerciseTile").size(), 4);

    // The third tile's Delete removes that entry from the stored plan, no other.
    QList<QAction *> deletes = day->findChildren<QAction *>("deleteWorkoutAction");
    QCOMPARE(deletes.size(), 4);
    deletes.at(2)->trigger();
    QTRY_COMPARE(day->items().size(), 3);
    const auto stored = [this] {
        const Row row = AwaitTask::run(
            client().from("members").select().eq("gymId", m_gym).eq("id", "1").maybeSingle().execute())
                            .row();
        QStringList ids;
        for (const WorkoutPlanItem &item :
            workout_plan::dayExercises(row.value("workoutPlan").toList(), "Day 1"))
            ids << item.workoutId;
        return ids;
    };
    QTRY_COMPARE(stored(), (QStringList { all.at(0).id, all.at(1).id, all.at(3).id }));
    QVERIFY(w.overlays()->currentSnackBarText().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(
        workout_plan::dayExercises(m_other->getMemberPlan("1"), "Day 1").size(), 3, kFeedMs);

    // The other desk's next addition shows here too.
    const WorkoutPlanItem fifth { all.at(4).id, 5, 5, 30, std::nullopt, QStringLiteral("Day 1"),
        std::nullopt };
    const std::function<bool(QVariantList &)> addFifth = [fifth](QVariantList &plan) {
        workout_plan::appendExercise(plan, fifth);
        return true;
    };
    AwaitTask::run(m_other->changeMemberPlan(QStringLiteral("1"), addFifth));
    QTRY_COMPARE_WITH_TIMEOUT(day->items().size(), 4, kFeedMs);
    QCOMPARE(day->items().last(), fifth);
    w.shot(QStringLiteral("live-workout-day"));
}

void LiveScreensTest::trainerDashboardCountsAnotherDesksAdmission()
{
    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->push(shellpages::trainerDashboard());
    QLabel *admissions = nullptr;
    QTRY_VERIFY((admissions = w.frame->findChild<QLabel *>(QStringLiteral("todayCount_admission"))));
    QTRY_COMPARE(admissions->text(), QStringLiteral("0"));

    // The other desk admits two members today, one after the other.
    for (int i = 0; i < 2; ++i) {
        AppStore::NewMember m;
        m.id = AwaitTask::run(m_other->generateNewMemberIdOnline());
        m.name = QStringLiteral("New Live ") + m.id;
        m.address = QStringLiteral("5 Main St");
        m.gender = QStringLiteral("Male");
        m.countryCode = QStringLiteral("91");
        m.phone = TestAccounts::digits(10);
        m.plan = QStringLiteral("Monthly");
        m.startDate = QDateTime::currentDateTime();
        m.paid = 0;
        AwaitTask::run(m_other->addMemberWithFinancials(m));
        QTRY_COMPARE_WITH_TIMEOUT(admissions->text(), QString::number(i + 1), kFeedMs);
    }
    QTRY_COMPARE(AppStore::instance().todayCounters.value("admissions"), 2);
    w.shot(QStringLiteral("live-trainer-dashboard"));
}

QTEST_MAIN(LiveScreensTest)
#include "tst_live_screens.moc"
