// The notifications pop-up on real widgets: it follows the store's fetch (spinner, then the
// rows), shows each kind of today's events with its colour, icon, text and time, and the
// member's photo when the member is loaded.
#include "LocalbaseInfo.h"
#include "TestAccounts.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "ui/anim/Animation.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/popups/NotificationsPopup.h"
#include "ui/theme/Theme.h"

#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <ctime>

using KindIcon = ui::Icon; // the kinds' icons are the kit's

namespace { } // namespace

// Checks the notifications pop-up through its public panel and tiles, in a window and store made
// anew for each run. Most tests put rows straight into the store with script(), open the pop-up
// with open() and read back what the tiles report. The two backend tests instead write gym data to
// a local server and let the pop-up start the store's own fetch. Those two use a store local to
// the function, so they must drop the window before that store goes out of scope.
class NotificationsPopupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void followsTheFetch();
    // QtTest pairs this with tiles() by the "_data" suffix, and runs init() and cleanup() around
    // each row, so no row sees another's store or window.
    void tiles_data();
    void tiles();
    void photoOfALoadedMember();
    void nothingToday();
    void birthdaysOnlyForWhomMaySeeThem_data();
    void birthdaysOnlyForWhomMaySeeThem();
    void closesByButtonAndBarrier();
    void rendersAScriptedDay();
    void aDayOnTheBackend();
    void deletedMembersLinesKeepTheirNames();

private:
    popups::NotificationsPanel *open();
    void script(const RowList &rows, bool loading = false);
    static RowList scriptedDay();

    // Made once in initTestCase() and lent to each m_store as a raw pointer. It is declared before
    // the store, so it is also destroyed after it.
    std::unique_ptr<Supabase::SupabaseClient> m_client;
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<ui::AppFrame> m_frame;
    // A QPointer turns null by itself when the page is destroyed, so it cannot dangle between two
    // windows.
    QPointer<QWidget> m_page;
    // The folder and the photo in it last as long as the test object, which keeps m_photo readable
    // in every test.
    QTemporaryDir m_dir;
    QString m_photo;
};

// Runs once before the tests. The zone must be set before times are formatted, because tiles are
// compared with fixed text: a row at 09:05:00+00 has to read "09:05 AM" and one at 18:30:00
// without an offset "06:30 PM", which agree only where local time is UTC. The tzset() call makes
// the C library read TZ again.
void NotificationsPopupTest::initTestCase()
{
    // Times below are read on a machine whose local time is UTC.
    qputenv("TZ", "UTC");
    ::tzset();
    ui::Animation::setEnabled(false);
    ui::Theme::apply(*qApp);
    // Nothing listens: no gym, no fetch.
    m_client = std::make_unique<Supabase::SupabaseClient>(
        TestAccounts::settings(TestAccounts::closedPortUrl(), QStringLiteral("test-key")));

    // One flat colour is enough, since the tests only ask whether a photo is shown. If saving
    // fails here, QtTest runs none of the test functions.
    QImage face(96, 96, QImage::Format_ARGB32);
    face.fill(QColor(0xC0, 0x8A, 0x5A));
    m_photo = m_dir.filePath("asha.png");
    QVERIFY(face.save(m_photo));
}

// Runs before each test function and each data row. It makes the store before the window, and
// cleanup() takes them down in the opposite order.
void NotificationsPopupTest::init()
{
    m_store = std::make_unique<AppStore>(m_client.get());
    m_frame = std::make_unique<ui::AppFrame>();
    m_frame->resize(480, 800);
    m_page = new QWidget;
    auto *box = new QVBoxLayout(m_page);
    auto *title = new QLabel("Dashboard", m_page);
    title->setFont(ui::Theme::font(24, QFont::Bold));
    box->addWidget(title);
    for (const char *text : { "Active members  128", "Expiring this week  9", "Due amount  ₹ 4,500" }) {
        auto *card = new QLabel(QString::fromUtf8(text), m_page);
        card->setMinimumHeight(90);
        card->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 16px; padding: 16px; font-size: 16px;")
                .arg(ui::Theme::css(ui::Token::Card)));
        box->addWidget(card);
    }
    // The stretch takes up the spare height, so the title and cards stay at the top of the 800 px
    // window.
    box->addStretch(1);
    (void)m_frame->navigator()->push(m_page);
    m_frame->show();
}

// The window goes first because a pop-up still open in it reads the store. After a backend test
// the frame is already null, and resetting it again does nothing.
void NotificationsPopupTest::cleanup()
{
    m_frame.reset();
    m_store.reset();
}

// Opens the pop-up over the current page with the scripted store, then searches the whole window
// for the panel. The result is null if the window holds no panel. The backend tests do not use
// this, as they need their own store.
popups::NotificationsPanel *NotificationsPopupTest::open()
{
    (void)popups::showNotificationsPopup(m_page, m_store.get());
    return m_frame->findChild<popups::NotificationsPanel *>();
}

// Stands in for a fetch by setting the rows and the loading flag together, then telling listeners
// through refreshUI(). It works before open() to set the starting state, and after it to change a
// panel already on screen. followsTheFetch() checks the panel straight after this call, so the
// update has to arrive without a turn of the event loop.
void NotificationsPopupTest::script(const RowList &rows, bool loading)
{
    m_store->todayNotifications = rows;
    m_store->notificationsLoading = loading;
    m_store->refreshUI();
}

// One row for each of the six known kinds. The rows differ on purpose in form: a lower-case type,
// an id with leading zeros, a space or a "T" before the time, and offsets written as +00, +00:00
// or left out, once with microseconds. Tests pick tiles by position, so the order here matters: 0
// is Asha, 1 Bina, 2 Ravi and 3 Meera.
RowList NotificationsPopupTest::scriptedDay()
{
    return {
        { { "type", "ADMISSION" }, { "memberId", "0042" }, { "memberName", "Asha Rao" },
            { "createdAt", "2024-05-01 09:05:00+00" } },
        { { "type", "renewal" }, { "memberId", "17" }, { "memberName", "Bina Das" },
            { "createdAt", "2024-05-01T10:40:00" } },
        { { "type", "BIRTHDAY" }, { "memberId", "23" }, { "memberName", "Ravi Kumar" },
            { "createdAt", "2024-05-01T00:01:00+00:00" } },
        { { "type", "DUE" }, { "memberId", "31" }, { "memberName", "Meera Iyer" },
            { "createdAt", "2024-05-01T12:15:30.123456+00:00" } },
        { { "type", "EXPIRED" }, { "memberId", "8" }, { "memberName", "Karthik Subramanian Venkataraman" },
            { "createdAt", "2024-05-01T18:30:00" } },
        { { "type", "DELETED" }, { "memberId", "99" }, { "memberName", "Old Member" },
            { "createdAt", "2024-05-01T19:00:00+00" } },
    };
}

void NotificationsPopupTest::followsTheFetch()
{
    // No rows while loading is true must give the spinner; the same empty list with loading false
    // gives the empty text, as nothingToday() checks.
    script({}, true); // the fetch is running
    popups::NotificationsPanel *panel = open();
    QVERIFY(panel);
    QVERIFY(panel->isLoadingShown());
    QVERIFY(panel->tiles().isEmpty());

    // Rows that arrive while the pop-up is open replace the spinner, in the store's order.
    script(scriptedDay());
    QVERIFY(!panel->isLoadingShown());
    const auto tiles = panel->tiles();
    QCOMPARE(tiles.size(), 6);
    QStringList kinds;
    for (auto *t : tiles)
        kinds << t->kind();
    // The second row was scripted as "renewal", so this also shows that kind() reports the type in
    // upper case.
    QCOMPARE(kinds, (QStringList { "ADMISSION", "RENEWAL", "BIRTHDAY", "DUE", "EXPIRED", "DELETED" }));

    // A store notification that changes nothing here keeps the tiles as they are.
    m_store->refreshUI();
    // This compares pointers, not contents: the first tile must be the same widget as before the
    // refresh, so a rebuild with equal rows would not do.
    QCOMPARE(panel->tiles().first(), tiles.first());
}

// Each row gives one raw store row and what its tile must report. Between them they cover the
// fallbacks for a missing name, id, time or type.
void NotificationsPopupTest::tiles_data()
{
    QTest::addColumn<Row>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("memberId");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("icon");

    QTest::newRow("admission in lower case, +00 offset")
        << Row { { "type", "admission" }, { "memberId", "12" }, { "memberName", "Asha" },
               { "createdAt", "2024-05-01 09:05:00+00" } }
        << "Asha"
        << "12"
        << "New admission today"
        << "09:05 AM" << QColor(0x4C, 0xAF, 0x50) << int(KindIcon::PersonAdd);
    // The id is a number here and must come out as the text "7". With no offset the time is taken
    // as local, so 18:30 reads "06:30 PM".
    QTest::newRow("renewal, local time") << Row { { "type", "RENEWAL" }, { "memberId", 7 },
        { "memberName", "Bina" }, { "createdAt", "2024-05-01T18:30:00" } }
                                         << "Bina"
                                         << "7"
                                         << "Membership renewed"
                                         << "06:30 PM" << QColor(0x2D, 0xD4, 0xFF) << int(KindIcon::Refresh);
    // With no memberName the fallback name appears both as the tile's name and inside the message;
    // with no createdAt the time is empty.
    QTest::newRow("birthday without a name")
        << Row { { "type", "BIRTHDAY" }, { "memberId", "3" } } << "Unknown Member"
        << "3"
        << "Unknown Member has a birthday today! Wish them the best 🎉"
        << "" << QColor(0xFF, 0x98, 0x00) << int(KindIcon::Cake);
    QTest::newRow("deleted, no member id")
        << Row { { "type", "DELETED" }, { "memberName", "Gone" }, { "createdAt", "" } } << "Gone"
        << ""
        << "Member profile deleted"
        << "" << QColor(0xF4, 0x43, 0x36) << int(KindIcon::Bin);
    // A createdAt that cannot be parsed leaves the time empty, and the tile is still shown. The
    // mixed-case "Due" must still be matched as that kind.
    QTest::newRow("due, unreadable time") << Row { { "type", "Due" }, { "memberId", "5" },
        { "memberName", "Ravi" }, { "createdAt", "yesterday" } }
                                          << "Ravi"
                                          << "5"
                                          << "Cleared their pending dues"
                                          << "" << QColor(0xFF, 0xD7, 0x00) << int(KindIcon::Wallet);
    QTest::newRow("expired") << Row { { "type", "EXPIRED" }, { "memberId", "9" }, { "memberName", "Meera" },
        { "createdAt", "2024-05-01T23:59:00+00:00" } }
                             << "Meera"
                             << "9"
                             << "Membership expired today"
                             << "11:59 PM" << QColor(0xE9, 0x1E, 0x63) << int(KindIcon::Warning);
    // A type outside the known ones keeps its tile, with a general message, the bell and blue.
    QTest::newRow("unknown kind") << Row { { "type", "PROMO" }, { "memberName", "Asha" } } << "Asha"
                                  << ""
                                  << "Notification update"
                                  << "" << QColor(0x21, 0x96, 0xF3) << int(KindIcon::Bell);
    // An empty row takes every fallback at once and still makes a tile.
    QTest::newRow("no kind at all") << Row {} << "Unknown Member"
                                    << ""
                                    << "Notification update"
                                    << "" << QColor(0x21, 0x96, 0xF3) << int(KindIcon::Bell);
}

void NotificationsPopupTest::tiles()
{
    QFETCH(Row, row);
    QFETCH(QString, name);
    QFETCH(QString, memberId);
    QFETCH(QString, message);
    QFETCH(QString, time);
    QFETCH(QColor, color);
    QFETCH(int, icon);

    script({ row });
    popups::NotificationsPanel *panel = open();
    // Exactly one tile, so an incomplete row is neither dropped nor doubled.
    QCOMPARE(panel->tiles().size(), 1);
    const popups::NotificationTile *tile = panel->tiles().first();
    QCOMPARE(tile->name(), name);
    QCOMPARE(tile->memberId(), memberId);
    QCOMPARE(tile->message(), message);
    QCOMPARE(tile->timeText(), time);
    QCOMPARE(tile->color(), color);
    QCOMPARE(int(tile->icon()), icon);
    // This store has no members loaded, so even a row with a member id has no photo to show.
    QVERIFY(!tile->showsPhoto());
}

void NotificationsPopupTest::photoOfALoadedMember()
{
    // Photos are found through the loaded members by id, not from the notification row. The ids
    // are text and "0042" must match with its zeros. The third member has a path to a file that is
    // never written.
    m_store->members = {
        { { "id", "0042" }, { "name", "Asha Rao" }, { "avatarUrl", m_photo } },
        { { "id", "17" }, { "name", "Bina Das" } },
        { { "id", "31" }, { "name", "Meera Iyer" }, { "avatarUrl", m_dir.filePath("missing.png") } },
    };
    script(scriptedDay());
    popups::NotificationsPanel *panel = open();
    const auto tiles = panel->tiles();
    QVERIFY(tiles.at(0)->showsPhoto()); // loaded member with a photo
    QVERIFY(!tiles.at(1)->showsPhoto()); // loaded, no photo
    QVERIFY(!tiles.at(2)->showsPhoto()); // not among the loaded members
    // photoUrl() still gives the member's path although the file is missing; only showsPhoto()
    // tells whether an image could be read.
    QCOMPARE(tiles.at(3)->photoUrl(), m_dir.filePath("missing.png"));
    QVERIFY(!tiles.at(3)->showsPhoto()); // a photo that cannot be read keeps the icon
}

// A member's birthday is a personal detail: a trainer whom the gym withholds them from is
// not told whose birthday is today; the owner, the desk and a trainer with the right are.
void NotificationsPopupTest::birthdaysOnlyForWhomMaySeeThem_data()
{
    // "role" is the signed-in person's role, "right" the gym's setting for trainers, and "told"
    // whether the birthday row must appear. Reception and the owner run with the setting off and
    // are still told, so it may hold back trainers only.
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("told");
    QTest::newRow("trainer without the right") << "trainer" << false << false;
    QTest::newRow("trainer with the right") << "trainer" << true << true;
    QTest::newRow("reception") << "reception" << false << true;
    QTest::newRow("owner") << "admin" << false << true;
}

void NotificationsPopupTest::birthdaysOnlyForWhomMaySeeThem()
{
    QFETCH(QString, role);
    QFETCH(bool, right);
    QFETCH(bool, told);
    AdminStore &admin = AdminStore::instance();
    // AdminStore is a singleton that outlives init() and cleanup(). The guard puts it back to the
    // owner's state even when a failed check returns early, so a staff role cannot leak into later
    // tests.
    const auto restore = qScopeGuard([&admin] {
        admin.isStaff = false;
        admin.staffRole.reset();
    });
    // The owner is not a staff role: "admin" becomes isStaff false with no staffRole, while the
    // other values set both.
    admin.isStaff = role != QLatin1String("admin");
    admin.staffRole = admin.isStaff ? std::optional<QString>(role) : std::nullopt;
    m_store->trainerCanSeePersonalInfo = right;
    script(scriptedDay());
    popups::NotificationsPanel *panel = open();
    QStringList kinds;
    for (const auto *tile : panel->tiles())
        kinds << tile->kind();
    QCOMPARE(kinds.contains(QStringLiteral("BIRTHDAY")), told);
    // The scripted day has six rows with one birthday, so a trainer without the right must see
    // five: only that row is held back.
    QCOMPARE(kinds.size(), told ? 6 : 5);
    // The owner turns the right on while the trainer has the list open: it follows.
    if (!told) {
        m_store->trainerCanSeePersonalInfo = true;
        // Only the settings area is announced and the rows are not scripted again, so the panel
        // has to redo its filtering on a settings change. The birthday row was in the store all
        // along, which brings the count from 5 back to 6.
        m_store->notify(StoreArea::settings);
        QTRY_COMPARE(panel->tiles().size(), 6);
    }
}

void NotificationsPopupTest::nothingToday()
{
    // An empty list with loading left at false means the fetch is over and found nothing.
    script({});
    popups::NotificationsPanel *panel = open();
    QVERIFY(panel->isEmptyShown());
    auto *text = panel->findChild<QLabel *>("notificationsEmptyText");
    QVERIFY(text && text->isVisible());
    QCOMPARE(text->text(), QStringLiteral("No notifications today 🎉"));
}

void NotificationsPopupTest::closesByButtonAndBarrier()
{
    script(scriptedDay());
    popups::NotificationsPanel *panel = open();
    QCOMPARE(m_frame->overlays()->modalCount(), 1);
    QTest::mouseClick(panel->findChild<QToolButton *>("notificationsClose"), Qt::LeftButton);
    // The check polls while events run, so the layer may go on a later turn than the click.
    QTRY_COMPARE(m_frame->overlays()->modalCount(), 0);

    open();
    QCOMPARE(m_frame->overlays()->modalCount(), 1);
    ui::ModalLayer *layer = m_frame->overlays()->topModal();
    // The point is in the layer's own coordinates. The panel is at most 70 % of the 800 px height,
    // so 560 px, and being centred it leaves about 120 px above it; y = 5 falls on the barrier.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5)); // the barrier, outside the panel
    QTRY_COMPARE(m_frame->overlays()->modalCount(), 0);
    // The rows stay in the store for the next opening.
    QCOMPARE(m_store->todayNotifications.size(), 6);
}

void NotificationsPopupTest::rendersAScriptedDay()
{
    m_store->members = { { { "id", "0042" }, { "name", "Asha Rao" }, { "avatarUrl", m_photo } } };
    script(scriptedDay());
    popups::NotificationsPanel *panel = open();
    // Lets pending layout and paint events run before the window is grabbed.
    QCoreApplication::processEvents();
    const QImage image = m_frame->grab().toImage();
    QVERIFY(!image.isNull());
    const QString dir = qEnvironmentVariable("KARVELLO_RENDER_DIR");
    // The pictures are saved only when the variable names a folder. The empty and loading states
    // are scripted only then too, so in that case the size checks below measure the panel in its
    // loading state.
    if (!dir.isEmpty()) {
        QVERIFY(image.save(dir + "/notifications_popup.png"));
        script({});
        QCoreApplication::processEvents();
        QVERIFY(m_frame->grab().save(dir + "/notifications_popup_empty.png"));
        script({}, true);
        QCoreApplication::processEvents();
        QVERIFY(m_frame->grab().save(dir + "/notifications_popup_loading.png"));
    }
    // Centred, at most 520 wide and 70 % of the window high.
    const QWidget *surface = panel->parentWidget();
    QVERIFY(surface->width() <= 520);
    QVERIFY(surface->height() <= int(m_frame->height() * 0.70));
    // One pixel of slack is for whole-number rounding: a surface at x = 20 and 440 wide has its
    // centre at 239 by QRect, while half of the 480 px window is 240.
    QVERIFY(qAbs(surface->geometry().center().x() - m_frame->width() / 2) <= 1);
}

// A day of the gym written to the local backend: its own triggers and function report it,
// and the pop-up shows the fetch's spinner, then every event in the backend's order.
void NotificationsPopupTest::aDayOnTheBackend()
{
    QString error;
    const auto info = LocalbaseInfo::load(&error);
    // Without a local server the test fails with the reason; it is not skipped.
    if (!info)
        QFAIL(qPrintable(QStringLiteral("no test server: ") + error));
    TestHttp http(*info);
    const auto owner
        = TestAccounts::newOwner(http, QStringLiteral("notes"), QStringLiteral("notes.test"), &error);
    QVERIFY2(owner, qPrintable(error));
    Supabase::SupabaseClient &client = *owner;
    const QString gym = TestAccounts::newGym(client, QStringLiteral("Notes Gym"), 9);

    const QDate today = QDate::currentDate();
    // Builds a time without an offset, counted in days from today: at(0, "20:00:00") on 2024-05-01
    // gives "2024-05-01T20:00:00".
    const auto at = [&](int days, const char *time) -> QString {
        return today.addDays(days).toString(Qt::ISODate) + QLatin1Char('T') + QLatin1String(time);
    };
    // By default a membership runs from 30 days ago to 30 days ahead, so neither end falls today
    // and the member brings only an admission line.
    const auto member = [&](const QString &id, const QString &name) {
        return QVariantMap { { "gymId", gym }, { "id", id }, { "name", name },
            { "nameLower", name.toLower() }, { "startDate", at(-30, "09:00:00") },
            { "endDate", at(30, "09:00:00") } };
    };
    QVariantMap birthday = member("2", "Bina Das");
    birthday.insert("birthdate", QDate(1990, today.month(), qMin(today.day(), 28)).toString(Qt::ISODate));
    QVariantMap expiring = member("3", "Chet Rao");
    // Ending today at 20:00 is what should bring the expiry line, whose time is checked below as
    // "08:00 PM".
    expiring.insert("endDate", at(0, "20:00:00"));
    const QVariantList admitted { member("1", "Asha Rao"), birthday, expiring, member("4", "Dev Old") };
    // All four go in with one insert, and the expected list has their admissions in this same
    // order.
    AwaitTask::run(client.from("members").insert(admitted).execute());
    const QString stamp = at(0, "10:00:00");
    // Payment ids come from the clock in milliseconds; the second payment uses base + 1, so the
    // two cannot clash.
    const qint64 base = QDateTime::currentMSecsSinceEpoch();
    const QVariantMap renewal { { "id", QString::number(base) }, { "gymId", gym }, { "invoiceNo", 1 },
        { "memberId", "1" }, { "memberName", "Asha Rao" }, { "type", "Renewal" }, { "date", stamp },
        { "remaining", 0 } };
    AwaitTask::run(client.from("payments").insert(renewal).execute());
    // This payment starts with 500 owing. Bringing it down to 0 in the update below is what should
    // report a cleared due; the renewal, with nothing owing from the start, must not report one.
    const QVariantMap owing { { "id", QString::number(base + 1) }, { "gymId", gym }, { "invoiceNo", 2 },
        { "memberId", "1" }, { "memberName", "Asha Rao" }, { "type", "Admission" }, { "date", stamp },
        { "remaining", 500 } };
    AwaitTask::run(client.from("payments").insert(owing).execute());
    AwaitTask::run(client.from("payments")
                       .update({ { "remaining", 0 } })
                       .eq("gymId", gym)
                       .eq("id", owing.value("id"))
                       .execute());
    // Deleting the member adds a line of its own and must not take away the admission line from
    // earlier in the day.
    AwaitTask::run(client.from("members").remove().eq("gymId", gym).eq("id", "4").execute());

    // A store of its own, because m_store is tied to the client that has no server. The gym is set
    // before the pop-up opens, since opening it starts the fetch.
    AppStore store(&client);
    store.activeGymId = gym;
    (void)popups::showNotificationsPopup(m_page, &store);
    auto *panel = m_frame->findChild<popups::NotificationsPanel *>();
    QVERIFY(panel);
    // Nothing was scripted here, so the spinner shows that opening the pop-up started the fetch by
    // itself.
    QVERIFY(panel->isLoadingShown());
    QTRY_VERIFY(!store.notificationsLoading);
    QVERIFY(!panel->isLoadingShown());
    QStringList shown;
    for (const popups::NotificationTile *tile : panel->tiles())
        shown << tile->kind() + ' ' + tile->name();
    // The desk's work comes in reverse order of the writes above: deletion, cleared due, renewal,
    // then the admissions. The birthday and the expiry follow at the end, whatever their times.
    const QStringList expected {
        "DELETED Dev Old",
        "DUE Asha Rao",
        "RENEWAL Asha Rao",
        "ADMISSION Asha Rao",
        "ADMISSION Bina Das",
        "ADMISSION Chet Rao",
        "ADMISSION Dev Old",
        "BIRTHDAY Bina Das",
        "EXPIRED Chet Rao",
    };
    QCOMPARE(shown, expected);
    // Index 3 is the first admission, after the deletion, due and renewal lines.
    const popups::NotificationTile *admission = panel->tiles().at(3);
    QCOMPARE(admission->memberId(), QStringLiteral("1"));
    // The admission's time is the moment of the insert, so only its presence can be checked,
    // unlike the fixed end time of the expiry.
    QVERIFY(!admission->timeText().isEmpty());
    QCOMPARE(panel->tiles().at(7)->message(),
        QStringLiteral("Bina Das has a birthday today! Wish them the best 🎉"));
    QCOMPARE(panel->tiles().at(8)->timeText(), QStringLiteral("08:00 PM"));
    // The store is local and would be destroyed on return, before cleanup() gets to the window, so
    // the window is dropped here.
    m_frame.reset(); // the pop-up goes before the store it reads
}

// Member 41 is admitted and deleted, and the freed id goes to a new member, who is renamed
// since: the lines about the deleted member keep the name they were written with and show no
// photo (the new member's is not his), while the new member's own line shows his name and
// photo as they are now.
void NotificationsPopupTest::deletedMembersLinesKeepTheirNames()
{
    QString error;
    const auto info = LocalbaseInfo::load(&error);
    if (!info)
        QFAIL(qPrintable(QStringLiteral("no test server: ") + error));
    TestHttp http(*info);
    const auto owner
        = TestAccounts::newOwner(http, QStringLiteral("reissued"), QStringLiteral("notes.test"), &error);
    QVERIFY2(owner, qPrintable(error));
    Supabase::SupabaseClient &client = *owner;
    const QString gym = TestAccounts::newGym(client, QStringLiteral("Reissued Gym"), 9);
    const QDate today = QDate::currentDate();
    // The id is fixed at 41, so both people made with this share it and only the name tells them
    // apart.
    const auto member = [&](const QString &name) {
        return QVariantMap { { "gymId", gym }, { "id", "41" }, { "name", name },
            { "nameLower", name.toLower() },
            { "startDate", QString(today.toString(Qt::ISODate) + "T09:00:00") },
            { "endDate", QString(today.addDays(30).toString(Qt::ISODate) + "T09:00:00") } };
    };
    // Each step in a later moment than the one before, as a desk's steps are.
    AwaitTask::run(client.from("members").insert(member("Walk Admit One")).execute());
    QTest::qWait(20);
    AwaitTask::run(client.from("members").remove().eq("gymId", gym).eq("id", "41").execute());
    QTest::qWait(20);
    // Only the second holder of the id gets a photo, so a photo on one of the first member's lines
    // would mean the match was made by id alone.
    QVariantMap next = member("Tile Two");
    next.insert("avatarUrl", m_photo);
    AwaitTask::run(client.from("members").insert(next).execute());
    // The rename comes after the admission was recorded, so the new name can reach that line only
    // through the member as loaded now.
    AwaitTask::run(client.from("members")
                       .update({ { "name", "Tile Renamed" }, { "nameLower", "tile renamed" } })
                       .eq("gymId", gym)
                       .eq("id", "41")
                       .execute());

    AppStore store(&client);
    store.activeGymId = gym;
    // The members are loaded before the pop-up opens, because current names and photos are taken
    // from them.
    store.members = AwaitTask::run(AppStore::readGymRows(&client, "members", gym));
    (void)popups::showNotificationsPopup(m_page, &store);
    auto *panel = m_frame->findChild<popups::NotificationsPanel *>();
    QVERIFY(panel);
    QTRY_VERIFY(!store.notificationsLoading);
    QStringList shown;
    // Kind, name, id and photo path go into one string, so a right name with the wrong person's
    // photo still fails the comparison.
    for (const popups::NotificationTile *tile : panel->tiles())
        shown << tile->kind() + ' ' + tile->name() + " #" + tile->memberId() + " photo: " + tile->photoUrl();
    // Newest first. All three lines carry id 41, yet only the current holder's admission takes the
    // loaded name and photo; the other two keep the written name and an empty path.
    const QStringList expected {
        "ADMISSION Tile Renamed #41 photo: " + m_photo,
        "DELETED Walk Admit One #41 photo: ",
        "ADMISSION Walk Admit One #41 photo: ",
    };
    QCOMPARE(shown, expected);
    m_frame.reset(); // the pop-up goes before the store it reads
}

// Makes the QApplication before the test object's slots run, which initTestCase() needs when it
// applies the theme to qApp.
QTEST_MAIN(NotificationsPopupTest)
#include "tst_notifications_popup.moc"
