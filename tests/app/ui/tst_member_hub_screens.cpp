// The member list, the filtered list and the profile driven offscreen on a gym of the local
// backend: search and clear keep the status chip's list, the next page comes near the end,
// the filtered list shows exactly the gym's members of its ids (ids with filter syntax
// included), the profile's refused block is put back and reported, its delete closes the
// profile with true, only the owner is offered the password reset, and a pull on the list
// reloads it once with the indicator up until the reload has ended; the profile shows the name
// on one line and the address on at most two. The cards of a member column stay for rows that
// stay, and a long column is made over several turns.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "PointerDrags.h"
#include "TestAccounts.h"
#include "system/Clock.h"
#include "system/UrlLauncher.h"
#include "tst_signup_support.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/controls/Lists.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/overlay/TestAnswers.h"
#include "ui/screens/members/CardColumn.h"
#include "ui/screens/members/MemberProfileScreen.h"
#include "ui/screens/members/MembersFilteredScreen.h"
#include "ui/screens/members/MembersScreen.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

using namespace screens_test;

namespace {

// A member of the gym; blocked ones end their plan in the future too.
void seedMember(const QString &gym, const QString &id, const QString &name, bool blocked = false)
{
    const QString now = Rows::isoLocal(Clock::now());
    const QVariantMap member = { { "gymId", gym }, { "id", id }, { "name", name },
        { "nameLower", name.toLower() }, { "phone", TestAccounts::digits(10) }, { "plan", "Monthly" },
        { "vip", false }, { "blocked", blocked }, { "gender", "Male" },
        { "startDate", Rows::isoLocal(Clock::now().addDays(-5)) },
        { "endDate", Rows::isoLocal(Clock::now().addDays(25)) }, { "createdAt", now }, { "updatedAt", now } };
    AwaitTask::run(client().from("members").upsert(member).execute());
}

QStringList shownIds(MembersScreen *screen)
{
    QStringList ids;
    for (const Row &row : screen->listView()->rows())
        ids.append(Rows::text(row.value("id")));
    return ids;
}

QVariantMap cachedMember(const QString &id)
{
    for (const Row &row : std::as_const(AppStore::instance().members)) {
        if (Rows::text(row.value("id")) == id)
            return QVariantMap(row);
    }
    return {};
}

QVariantMap storedMember(const QString &gym, const QString &id)
{
    return AwaitTask::run(
        client().from("members").select().eq("gymId", gym).eq("id", id).maybeSingle().execute())
        .row();
}

} // namespace

class MemberHubScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void searchThenClearKeepsTheStatusChip();
    void nextPageNearTheEnd();
    void newQueryStartsAtTheTop_data();
    void newQueryStartsAtTheTop();
    void callsSayWhenNothingDials_data();
    void callsSayWhenNothingDials();
    void extrasSessionShowsItsName_data();
    void extrasSessionShowsItsName();
    void infoCardReadsTheLatestGymInvoice_data();
    void infoCardReadsTheLatestGymInvoice();
    void profileFollowsAWholeReload_data();
    void profileFollowsAWholeReload();
    void profileNameAndAddressKeepTheirLines_data();
    void profileNameAndAddressKeepTheirLines();
    void filteredListShowsExactlyTheGymsIds();
    void refusedBlockIsPutBackAndShown();
    void deleteClosesTheProfileWithTrue();
    void passwordResetOfferedToTheOwnerOnly();
    void statusChipsCountWhatTheyList();
    void pullReloadsTheListOnce();
    void cardColumnMakesOnlyWhatMoved();

private:
    QString m_gym;
    QStringList m_blocked;
};

void MemberHubScreensTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    m_gym = signInOwnerWithGym(uniqueEmail(QStringLiteral("hub")), QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    AppStore::instance().currencyCode = QStringLiteral("INR");
    // 40 members, three of them blocked.
    for (int i = 1; i <= 40; ++i) {
        const QString id = QString::number(i);
        const bool blocked = i % 13 == 0;
        seedMember(m_gym, id, QStringLiteral("Member %1").arg(i, 2, 10, QLatin1Char('0')), blocked);
        if (blocked)
            m_blocked.append(id);
    }
}

void MemberHubScreensTest::init()
{
    ui::TestAnswers::clear();
    AppStore &store = AppStore::instance();
    store.activeGymId = m_gym;
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", m_gym));
    store.payments = AwaitTask::run(AppStore::readGymRows(store.client, "payments", m_gym));
    store.memberCounts = { { "total", 40 }, { "active", 37 }, { "expired", 0 }, { "blocked", 3 } };
}

void MemberHubScreensTest::searchThenClearKeepsTheStatusChip()
{
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/members"));
    auto *screen = w.page<MembersScreen>();
    QVERIFY(screen);
    QTRY_COMPARE_WITH_TIMEOUT(screen->listView()->rows().size(), 25, 10000);
    AppStore &store = AppStore::instance();

    screen->findChild<ui::Chip *>("membersStatusBlocked")->click();
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(screen), m_blocked, 10000);

    // Two letters typed and cleared within the pause: no search runs.
    auto *field = screen->findChild<ui::TextField *>("membersSearchField");
    QTest::keyClicks(field->lineEdit(), "Me");
    field->lineEdit()->clear();
    QTest::qWait(MembersScreen::kDebounceMs + 200);
    QVERIFY(!store.searchActive);

    // A search, then the clear button: the blocked members' first page again.
    QTest::keyClicks(field->lineEdit(), "Member 2");
    QTRY_VERIFY_WITH_TIMEOUT(store.searchActive && !store.membersLoading, 10000);
    QCOMPARE(shownIds(screen), QStringList { "26" });
    auto *clear = field->trailingButton();
    QVERIFY(clear);
    clear->click();
    QTRY_VERIFY_WITH_TIMEOUT(!store.searchActive && !store.membersLoading, 10000);
    QCOMPARE(shownIds(screen), m_blocked);

    // Tapping the chosen chip again changes nothing.
    const quint64 run = store.memberListRun;
    screen->findChild<ui::Chip *>("membersStatusBlocked")->click();
    QTest::qWait(50);
    QCOMPARE(store.memberListRun, run);
}

void MemberHubScreensTest::nextPageNearTheEnd()
{
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/members"));
    auto *screen = w.page<MembersScreen>();
    QTRY_COMPARE_WITH_TIMEOUT(screen->listView()->rows().size(), 25, 10000);
    QTest::qWait(100);
    // No page is asked for while the list is far from its end.
    QCOMPARE(screen->listView()->rows().size(), 25);
    QScrollBar *bar = screen->listView()->verticalScrollBar();
    bar->setValue(bar->maximum() - 100);
    QTRY_COMPARE_WITH_TIMEOUT(screen->listView()->rows().size(), 40, 10000);
    // Only the tiles in view exist, bound to the rows they show.
    const QList<MemberTile *> tiles = screen->listView()->visibleTiles();
    QVERIFY(!tiles.isEmpty() && tiles.size() < 12);
    for (MemberTile *tile : tiles)
        QVERIFY(!tile->memberId().isEmpty());
}

// Another sort, filter or search shows its rows from the first one, wherever the last list
// was scrolled to; the batch selector says what "all" it stands for.
void MemberHubScreensTest::newQueryStartsAtTheTop_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("sort") << "sort";
    QTest::newRow("gender") << "gender";
    QTest::newRow("search") << "search";
}

void MemberHubScreensTest::newQueryStartsAtTheTop()
{
    QFETCH(QString, change);
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/members"));
    auto *screen = w.page<MembersScreen>();
    QTRY_COMPARE_WITH_TIMEOUT(screen->listView()->rows().size(), 25, 10000);
    QCOMPARE(screen->findChild<ui::DropDown *>("membersBatch")->currentText(), QStringLiteral("All Batches"));
    QScrollBar *bar = screen->listView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTRY_COMPARE_WITH_TIMEOUT(screen->listView()->rows().size(), 40, 10000);
    bar->setValue(bar->maximum());
    QVERIFY(bar->value() > 0);
    AppStore &store = AppStore::instance();
    if (change == QLatin1String("sort")) {
        screen->findChild<ui::DropDown *>("membersSort")->setValue(int(AppStore::MemberSort::za));
    } else if (change == QLatin1String("gender")) {
        screen->findChild<ui::Chip *>("membersGenderMale")->click();
    } else {
        QTest::keyClicks(screen->findChild<ui::TextField *>("membersSearchField")->lineEdit(), "Member");
        QTRY_VERIFY_WITH_TIMEOUT(store.searchActive, 10000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!store.membersLoading && !screen->listView()->rows().isEmpty(), 10000);
    QTest::qWait(50);
    QCOMPARE(bar->value(), 0);
}

// Every Call button dials the digits and one leading "+" of the stored phone; where no
// program takes call links the operator gets the number to dial, or the screen's own text.
void MemberHubScreensTest::callsSayWhenNothingDials_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("dialer");
    QTest::addColumn<QString>("snack");
    const QString dial = QStringLiteral("No calling app on this computer. Dial +919845000005 from a phone.");
    QTest::newRow("profile, dialer") << "profile" << true << "Opening dialer...";
    QTest::newRow("profile, none") << "profile" << false << dial;
    QTest::newRow("list, dialer") << "list" << true << QString();
    QTest::newRow("list, none") << "list" << false << dial;
    QTest::newRow("today's list, none") << "filtered" << false << "Unable to make call";
}

void MemberHubScreensTest::callsSayWhenNothingDials()
{
    QFETCH(QString, screen);
    QFETCH(bool, dialer);
    QFETCH(QString, snack);
    // Stored with blanks, a hyphen and a second "+": only the leading one reaches the link.
    const QString id = QStringLiteral("3");
    QVariantMap member = cachedMember(id);
    member.insert("phone", QStringLiteral(" +91 98450-0+0005 "));
    AppStore &store = AppStore::instance();
    for (Row &row : store.members) {
        if (Rows::text(row.value("id")) == id)
            row = Row(member);
    }
    AwaitTask::run(client()
                       .from("members")
                       .update(QVariantMap { { "phone", member.value("phone") } })
                       .eq("gymId", m_gym)
                       .eq("id", id)
                       .execute());
    RecordingUrlLauncher launcher;
    launcher.setAccepting(dialer);
    PluginRegistry::instance().add<UrlLauncher>(&launcher);
    Window w;
    QAbstractButton *call = nullptr;
    if (screen == QLatin1String("profile")) {
        (void)w.nav()->pushNamed(QStringLiteral("/memberProfile"), member);
        QTRY_VERIFY(call = w.frame->findChild<QAbstractButton *>("profileCall"));
    } else if (screen == QLatin1String("list")) {
        (void)w.nav()->pushNamed(QStringLiteral("/members"));
        auto *list = w.page<MembersScreen>();
        QTRY_VERIFY_WITH_TIMEOUT(!AppStore::instance().membersLoading && shownIds(list).contains(id), 10000);
        for (MemberTile *tile : list->listView()->visibleTiles()) {
            if (tile->memberId() == id)
                call = tile->findChild<QAbstractButton *>("memberTileCall");
        }
    } else {
        (void)w.nav()->pushNamed(QStringLiteral("/members_filtered"),
            QVariantMap { { "filter", "admission" }, { "memberIds", QVariantList { id } } });
        QTRY_VERIFY_WITH_TIMEOUT(call = w.frame->findChild<QAbstractButton *>("filteredMemberCall"), 10000);
    }
    QVERIFY(call);
    call->click();
    if (dialer) {
        QCOMPARE(launcher.launched(), QList<QUrl> { QUrl(QStringLiteral("tel:+919845000005")) });
    } else {
        QVERIFY(launcher.launched().isEmpty());
        w.shot(QStringLiteral("call-without-dialer-") + screen);
    }
    QCOMPARE(w.overlays()->currentSnackBarText(), snack);
    w.overlays()->clearSnackBars();
    PluginRegistry::instance().remove(PluginRegistry::nameOf<UrlLauncher>());
}

// An extras invoice's session shows by its name on the profile, also once an edit took the
// invoice's "plan" away and only "extraPlan" names it.
void MemberHubScreensTest::extrasSessionShowsItsName_data()
{
    QTest::addColumn<bool>("edited");
    QTest::newRow("as created") << false;
    QTest::newRow("edited") << true;
}

void MemberHubScreensTest::extrasSessionShowsItsName()
{
    QFETCH(bool, edited);
    const QString id = QStringLiteral("4");
    QVariantMap invoice { { "id", "9904" }, { "invoiceNo", qint64(9904) }, { "memberId", id },
        { "type", "extra" }, { "extraSession", "Personal Training" }, { "extraPlan", "10 Sessions" },
        { "plan", "10 Sessions" }, { "price", qint64(3000) }, { "paid", qint64(3000) },
        { "startDate", Rows::isoLocal(Clock::now()) },
        { "endDate", Rows::isoLocal(Clock::now().addDays(30)) }, { "date", Rows::isoLocal(Clock::now()) } };
    if (edited)
        invoice.remove("plan");
    // Added as the store adds an invoice: the row, then word of it.
    AppStore::instance().payments.append(Row(invoice));
    AppStore::instance().notify(StoreArea::payments, RowChanges::addedRow(QStringLiteral("9904")));
    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/memberProfile"), cachedMember(id));
    QLabel *session = nullptr;
    QTRY_VERIFY(session = w.frame->findChild<QLabel *>("profileInfoSession"));
    QVERIFY2(
        session->text().startsWith(QStringLiteral("Personal Training<br>")), qPrintable(session->text()));
    QVERIFY(session->text().contains(QStringLiteral("10 Sessions")));
    if (!edited) {
        QTest::qWait(300);
        w.shot(QStringLiteral("profile-extras-session"));
    }
}

// One source for the whole information card: the member's latest gym invoice gives the
// plan, the validity, the days left, the status and the end, read by the one status rule,
// whatever the member row says (its plan ends in 25 days). A member whose invoices are all
// extras has no plan there: no days left, no running status.
void MemberHubScreensTest::infoCardReadsTheLatestGymInvoice_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("type"); // of the member's one invoice
    QTest::addColumn<int>("endsIn"); // its end, in days from today
    QTest::addColumn<QStringList>("card"); // plan, validity, days left, status, end
    const QString in12 = member_profile_screen::fmtDate(QDateTime(Clock::today().addDays(12), QTime(0, 0)));
    const QString ago3 = member_profile_screen::fmtDate(QDateTime(Clock::today().addDays(-3), QTime(0, 0)));
    QTest::newRow("extras only") << "5"
                                 << "extra" << 12
                                 << QStringList { "N/A", "-", "-", QStringLiteral("● Inactive"), "-" };
    QTest::newRow("gym plan ending before the row's date")
        << "6"
        << "Renewal" << 12
        << QStringList { "Monthly", "30 days", "12 days", QStringLiteral("● Active"), in12 };
    QTest::newRow("gym plan ended") << "7"
                                    << "Renewal" << -3
                                    << QStringList { "Monthly", "30 days", "-3 days",
                                           QStringLiteral("● Expired"), ago3 };
}

void MemberHubScreensTest::infoCardReadsTheLatestGymInvoice()
{
    QFETCH(QString, id);
    QFETCH(QString, type);
    QFETCH(int, endsIn);
    QFETCH(QStringList, card);
    const QDateTime end(Clock::today().addDays(endsIn), QTime(0, 0));
    const QString invoiceId = QStringLiteral("99") + id;
    const QVariantMap invoice { { "id", invoiceId }, { "invoiceNo", invoiceId.toLongLong() },
        { "memberId", id }, { "type", type }, { "plan", "Monthly" }, { "extraSession", "Personal Training" },
        { "price", qint64(1500) }, { "paid", qint64(1500) },
        { "startDate", Rows::isoLocal(end.addDays(-30)) }, { "endDate", Rows::isoLocal(end) },
        { "date", Rows::isoLocal(end.addDays(-30)) } };
    AppStore::instance().payments.append(Row(invoice));
    AppStore::instance().notify(StoreArea::payments, RowChanges::addedRow(invoiceId));
    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/memberProfile"), cachedMember(id));
    QStringList shown;
    for (const char *cell : { "Plan", "Validity", "DaysLeft", "Status", "Expire" }) {
        QLabel *label = nullptr;
        QTRY_VERIFY(
            label = w.frame->findChild<QLabel *>(QStringLiteral("profileInfo") + QLatin1String(cell)));
        shown.append(label->text());
    }
    QCOMPARE(shown, card);
}

// A reload of the store as a whole redraws the profile when the member's row or invoices
// moved; when nothing it shows moved, the profile stands as it was (a redraw would throw the
// operator's place in the invoice list away).
void MemberHubScreensTest::profileFollowsAWholeReload_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("member row") << QStringLiteral("member");
    QTest::newRow("invoice added") << QStringLiteral("invoice");
    QTest::newRow("nothing") << QString();
}

void MemberHubScreensTest::profileFollowsAWholeReload()
{
    QFETCH(QString, change);
    AppStore &store = AppStore::instance();
    const QString id = QStringLiteral("7");
    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/memberProfile"), cachedMember(id));
    QLabel *title = nullptr;
    QTRY_VERIFY(title = w.frame->findChild<QLabel *>("profileInvoicesTitle"));
    const QString titleBefore = title->text();
    const QPointer<QLabel> phone = w.frame->findChild<QLabel *>("profilePhone");
    QVERIFY(phone);
    if (change == QLatin1String("member")) {
        RowList members = store.members;
        for (Row &row : members) {
            if (Rows::text(row.value(QStringLiteral("id"))) == id)
                row.insert(QStringLiteral("mobile"), QStringLiteral("9000000007"));
        }
        store.members = members;
    } else if (change == QLatin1String("invoice")) {
        store.payments.append(Row { { "id", "9907" }, { "invoiceNo", qint64(9907) }, { "memberId", id },
            { "type", "Renewal" }, { "plan", "Monthly" }, { "price", qint64(500) }, { "paid", qint64(0) },
            { "date", Rows::isoLocal(Clock::now()) } });
    }
    store.refreshUI();
    if (change == QLatin1String("member")) {
        QTRY_VERIFY(w.frame->findChild<QLabel *>("profilePhone")
            && w.frame->findChild<QLabel *>("profilePhone")->text().endsWith(QStringLiteral(" 9000000007")));
    } else if (change == QLatin1String("invoice")) {
        QTRY_VERIFY(w.frame->findChild<QLabel *>("profileInvoicesTitle")
            && w.frame->findChild<QLabel *>("profileInvoicesTitle")->text() != titleBefore);
        QCOMPARE(w.frame->findChildren<ui::Card *>("profileInvoiceCard").size(),
            titleBefore.section(QLatin1Char('('), 1).chopped(1).toInt() + 1);
    } else {
        QTest::qWait(100);
        QVERIFY(phone);
        QVERIFY(phone->isVisible());
    }
}

// The name takes one line and the address at most two, each cut with "…" where longer, the
// whole text shown where the pointer rests; short ones show as they are.
void MemberHubScreensTest::profileNameAndAddressKeepTheirLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << QStringLiteral("Asha Rao") << QStringLiteral("7 Far Lane") << false;
    QTest::newRow("long") << QStringLiteral("Venkata Subramanian ").repeated(12).trimmed()
                          << QStringLiteral("Flat 12, Industrial Estate Road, Sector ").repeated(20).trimmed()
                          << true;
}

void MemberHubScreensTest::profileNameAndAddressKeepTheirLines()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(bool, cut);
    const QString id = QStringLiteral("8");
    for (Row &row : AppStore::instance().members) {
        if (Rows::text(row.value(QStringLiteral("id"))) == id) {
            row.insert(QStringLiteral("name"), name);
            row.insert(QStringLiteral("address"), address);
        }
    }
    const QVariantMap member = cachedMember(id);
    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/memberProfile"), member);
    ui::DataLabel *shownName = nullptr;
    ui::DataLabel *shownAddress = nullptr;
    QTRY_VERIFY((shownName = w.frame->findChild<ui::DataLabel *>("profileName"))
        && (shownAddress = w.frame->findChild<ui::DataLabel *>("profileAddress")));
    QTest::qWait(50);
    const QFontMetrics nameFont = shownName->fontMetrics();
    QVERIFY2(shownName->height() < nameFont.height() + nameFont.lineSpacing(),
        qPrintable(QString::number(shownName->height())));
    const QFontMetrics addressFont = shownAddress->fontMetrics();
    QVERIFY2(shownAddress->height() < addressFont.height() + 2 * addressFont.lineSpacing(),
        qPrintable(QString::number(shownAddress->height())));
    if (cut) // two full lines, the second ending with "…"
        QVERIFY(shownAddress->height() >= addressFont.height() + addressFont.lineSpacing());
    QCOMPARE(shownName->isCut(), cut);
    QCOMPARE(shownAddress->isCut(), cut);
    // Resting the pointer on a cut text shows it whole.
    for (ui::DataLabel *label : { shownName, shownAddress }) {
        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(label, &hover);
        if (cut) // whole, in lines a tooltip keeps on the screen
            QCOMPARE(QToolTip::text().simplified(), label->text().simplified());
        else
            QVERIFY(QToolTip::text().isEmpty() || !QToolTip::isVisible());
        QToolTip::hideText();
    }
    QCOMPARE(shownName->text(), name);
}

void MemberHubScreensTest::filteredListShowsExactlyTheGymsIds()
{
    const QStringList odd = { "a,b", "c)d", "e*f" };
    for (const QString &id : odd)
        seedMember(m_gym, id, QString("Odd " + id));
    // A gym of another owner: its member "a" must not show, whatever the ids ask for.
    auto other = newClient();
    const QString email = uniqueEmail(QStringLiteral("other"));
    QVERIFY(!confirmedAccount(email, "other-pass-1").isEmpty());
    AwaitTask::run(other->auth().signInWithPassword(email, "other-pass-1"));
    const QString otherGym = newGymId();
    AwaitTask::run(other->from("gyms")
                       .insert(QVariantMap { { "gymId", otherGym }, { "name", "Other" },
                           { "ownerUid", other->auth().currentUser()->id } })
                       .execute());
    AwaitTask::run(other->from("members")
                       .insert(QVariantMap { { "gymId", otherGym }, { "id", "a" }, { "name", "Not Ours" } })
                       .execute());

    Window w;
    const QVariantMap argument
        = { { "filter", "admission" }, { "memberIds", QVariantList { "a,b", "c)d", "e*f", "a", "1" } } };
    (void)w.nav()->pushNamed(QStringLiteral("/members_filtered"), argument);
    auto *screen = w.page<MembersFilteredScreen>();
    QVERIFY(screen);
    QCOMPARE(screen->title(), QStringLiteral("Today's Admissions"));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
    QStringList shown;
    for (QWidget *card : screen->findChildren<QWidget *>("filteredMemberCard"))
        shown.append(card->property("memberId").toString());
    shown.sort();
    QCOMPARE(shown, QStringList({ "1", "a,b", "c)d", "e*f" }));
}

void MemberHubScreensTest::refusedBlockIsPutBackAndShown()
{
    const QString id = QStringLiteral("5");
    const QVariantMap before = cachedMember(id);
    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/memberProfile"), before);
    auto *profile = w.page<MemberProfileScreen>();
    QVERIFY(profile);
    QTRY_VERIFY(profile->findChild<QAbstractButton *>("profileBlock"));
    // The store writes into a gym the owner does not own: the backend's rules refuse.
    AppStore::instance().activeGymId = QStringLiteral("GYM000000001");
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    profile->findChild<QAbstractButton *>("profileBlock")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.overlays()->currentSnackBarText().startsWith("Error: "), 10000);
    AppStore::instance().activeGymId = m_gym;
    QCOMPARE(cachedMember(id).value("blocked"), before.value("blocked"));
    QCOMPARE(storedMember(m_gym, id).value("blocked").toBool(), false);
    QCOMPARE(profile->findChild<QAbstractButton *>("profileBlock")->text(), QStringLiteral("Block"));
}

void MemberHubScreensTest::deleteClosesTheProfileWithTrue()
{
    const QString id = QStringLiteral("39");
    Window w;
    (void)w.nav()->push(new QWidget);
    auto closed = w.nav()->pushNamed(QStringLiteral("/memberProfile"), cachedMember(id));
    auto *profile = w.page<MemberProfileScreen>();
    QTRY_VERIFY(profile->findChild<QAbstractButton *>("profileDelete"));
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    profile->findChild<QAbstractButton *>("profileDelete")->click();
    const QVariant result = AwaitTask::run(std::move(closed));
    QCOMPARE(result, QVariant(true));
    QVERIFY(storedMember(m_gym, id).isEmpty());
    QVERIFY(cachedMember(id).isEmpty());
}

void MemberHubScreensTest::passwordResetOfferedToTheOwnerOnly()
{
    AdminStore &admin = AdminStore::instance();
    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/memberProfile"), cachedMember("7"));
    auto *profile = w.page<MemberProfileScreen>();
    QTRY_VERIFY(profile->findChild<QAbstractButton *>("profilePassword"));

    // The owner confirms and is shown the default password once.
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    profile->findChild<QAbstractButton *>("profilePassword")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.frame->findChild<QLabel *>("memberPasswordValue"), 10000);
    QCOMPARE(w.frame->findChild<QLabel *>("memberPasswordValue")->text(), QStringLiteral("123456"));
    w.overlays()->closeAllModals();

    // Reception staff are not offered it.
    admin.isStaff = true;
    admin.isAdmin = false;
    Q_EMIT admin.sessionChanged();
    QTRY_VERIFY(!profile->findChild<QAbstractButton *>("profilePassword"));
    admin.isStaff = false;
    admin.isAdmin = true;
}

void MemberHubScreensTest::statusChipsCountWhatTheyList()
{
    // A gym of its own: members whose plans end yesterday, today at midnight, tonight,
    // tomorrow and in ten days, a VIP and a blocked member.
    AppStore &store = AppStore::instance();
    const QString gym = anotherGymOfTheOwner(QStringLiteral("Status Gym"));
    const QDate today = QDate::currentDate();
    const auto member = [&](const QString &id, const QString &name, int endsIn, const QTime &at,
                            const QVariantMap &flags = {}) {
        QVariantMap row { { "gymId", gym }, { "id", id }, { "name", name }, { "nameLower", name.toLower() },
            { "phone", TestAccounts::digits(10) }, { "plan", "Monthly" }, { "gender", "Male" },
            { "startDate", Rows::isoLocal(QDateTime(today.addDays(endsIn - 30), at)) },
            { "endDate", Rows::isoLocal(QDateTime(today.addDays(endsIn), at)) }, { "vip", false },
            { "blocked", false } };
        for (auto it = flags.cbegin(); it != flags.cend(); ++it)
            row.insert(it.key(), it.value());
        return row;
    };
    AwaitTask::run(
        client()
            .from("members")
            .insert(QVariantList { member("s1", "Ann Yesterday", -1, QTime(18, 0)),
                member("s2", "Ben Midnight", 0, QTime(0, 0)), member("s3", "Cy Tonight", 0, QTime(23, 0)),
                member("s4", "Di Tomorrow", 1, QTime(0, 0)), member("s5", "Ed Later", 10, QTime(9, 0)),
                member("s6", "Flo Vip", -3, QTime(9, 0), { { "vip", true } }),
                member("s7", "Gus Blocked", -3, QTime(9, 0), { { "blocked", true } }) })
            .execute());
    store.activeGymId = gym;
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", gym));
    store.payments = {};
    store.refreshUI();
    AwaitTask::run(store.fetchRealtimeDashboardStats());

    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/members"));
    auto *screen = w.page<MembersScreen>();
    QVERIFY(screen);
    QTRY_COMPARE_WITH_TIMEOUT(screen->listView()->rows().size(), 7, 10000);
    const auto statusOf = [screen](const QString &id) {
        // Only the tiles in view exist; a tile of a row out of view has no status to read.
        for (MemberTile *tile : screen->listView()->findChildren<MemberTile *>()) {
            if (tile->isVisible() && tile->memberId() == id)
                return tile->findChild<QLabel *>("memberTileStatus")->text();
        }
        return QString();
    };
    // The chip's count is the number of members it lists, each labelled as the chip says.
    for (const auto &[chip, label, ids] :
        { std::tuple { "membersStatusExpired", "Expired", QStringList { "s1", "s2", "s3" } },
            std::tuple { "membersStatusActive", "Active", QStringList { "s4", "s5", "s6" } } }) {
        screen->findChild<ui::Chip *>(chip)->click();
        const auto sortedShown = [screen] {
            QStringList shown = shownIds(screen);
            shown.sort();
            return shown;
        };
        QTRY_COMPARE_WITH_TIMEOUT(sortedShown(), ids, 10000);
        const QStringList shown = sortedShown();
        for (const QString &id : shown) {
            const QString status = statusOf(id);
            QVERIFY2(status.isEmpty() || status == label || status == QLatin1String("VIP"),
                qPrintable(id + status));
        }
    }
    QCOMPARE(store.expiredMembersCount(), qint64(3));
    QCOMPARE(store.activeMembersCount(), qint64(3));
    QCOMPARE(store.dashboardStats.value("expired").toLongLong(), qint64(3));

    // Deleting a member whose plan ended today lowers the expired count, never the active.
    QVERIFY(AwaitTask::run(store.deleteMember("s3")));
    QCOMPARE(store.activeMembersCount(), qint64(3));
    QCOMPARE(store.expiredMembersCount(), qint64(2));
}

void MemberHubScreensTest::pullReloadsTheListOnce()
{
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/members"));
    auto *screen = w.page<MembersScreen>();
    QTRY_COMPARE_WITH_TIMEOUT(screen->listView()->rows().size(), 25, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!AppStore::instance().membersLoading, 10000);
    AppStore &store = AppStore::instance();
    auto *pull = screen->listView()->findChild<ui::PullToRefresh *>();
    QVERIFY(pull);
    // What one reload moves the store's list-run counter by, from the refresh button.
    auto *button = screen->findChild<ui::RefreshButton *>("membersRefresh");
    QVERIFY(button);
    quint64 run = store.memberListRun;
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!button->isRefreshing(), 10000);
    const quint64 perReload = store.memberListRun - run;
    QVERIFY(perReload > 0);
    run = store.memberListRun;

    // A member added elsewhere comes first by name once the list is read again.
    seedMember(m_gym, QStringLiteral("0"), QStringLiteral("Member 00"));
    bool readWhenDone = false;
    connect(pull, &ui::PullToRefresh::refreshFinished, this,
        [&] { readWhenDone = !store.membersLoading && shownIds(screen).value(0) == QStringLiteral("0"); });

    // Dragged down by the first tile's text with the mouse.
    MemberTile *tile = screen->listView()->visibleTiles().first();
    const QPoint from = tile->mapTo(w.frame.get(), QPoint(tile->width() / 3, 30));
    const int down = QGuiApplication::styleHints()->startDragDistance() + ui::gesture::kPullTrigger + 30;
    drags::mouse(w.frame.get(), from, from + QPoint(0, down));
    QCOMPARE(store.memberListRun, run + perReload);
    QVERIFY(pull->isRefreshing());
    QVERIFY(pull->indicator()->isVisible());
    QCOMPARE(w.nav()->currentPage(), screen); // the tile under the drag did not open
    QTRY_VERIFY_WITH_TIMEOUT(!pull->isRefreshing(), 10000);
    QVERIFY(readWhenDone);
    QVERIFY(!pull->indicator()->isVisible());
    QCOMPARE(store.memberListRun, run + perReload);

    AwaitTask::run(client().from("members").remove().eq("gymId", m_gym).eq("id", "0").execute());
}

void MemberHubScreensTest::cardColumnMakesOnlyWhatMoved()
{
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    QStringList made;
    CardColumn column(layout, [&](const Row &row) {
        const QString id = Rows::text(row.value("id"));
        made.append(id);
        auto *card = new QLabel(id + QLatin1Char(' ') + Rows::text(row.value("due")));
        card->setObjectName(QStringLiteral("card"));
        return card;
    });
    const auto rowsOf = [](int count, int due = 0) {
        RowList rows;
        for (int i = 0; i < count; ++i)
            rows.append(Row(QVariantMap { { "id", QString::number(i) }, { "due", due } }));
        return rows;
    };
    const auto shown = [&] {
        QStringList out;
        for (int i = 0; i < layout->count(); ++i)
            out.append(static_cast<QLabel *>(layout->itemAt(i)->widget())->text());
        return out;
    };
    // A long column: its first cards at once, the rest on later turns, in order.
    column.show(rowsOf(400));
    QVERIFY(made.size() >= CardColumn::kFirstCards);
    QTRY_VERIFY(column.isComplete());
    QCOMPARE(made.size(), 400);
    QCOMPARE(shown().first(), QStringLiteral("0 0"));
    QCOMPARE(shown().last(), QStringLiteral("399 0"));

    // The same rows read again (equal, not shared): nothing made. A page more: its cards alone.
    made.clear();
    column.show(rowsOf(400));
    QVERIFY(made.isEmpty());
    column.show(rowsOf(410));
    QTRY_VERIFY(column.isComplete());
    QCOMPARE(made.size(), 10);
    QCOMPARE(made.first(), QStringLiteral("400"));

    // A row changed in the middle: its card and those after it; the list cut short loses the rest.
    made.clear();
    RowList rows = rowsOf(410);
    rows[405] = Row(QVariantMap { { "id", "405" }, { "due", 9 } });
    column.show(rows.mid(0, 408));
    QTRY_VERIFY(column.isComplete());
    QCOMPARE(made, QStringList({ "405", "406", "407" }));
    QCOMPARE(shown().size(), 408);
    QCOMPARE(shown().at(405), QStringLiteral("405 9"));

    // Picked cards made again in their places.
    made.clear();
    column.remake([](const Row &row) { return Rows::text(row.value("id")).endsWith(QLatin1String("07")); });
    QCOMPARE(made, QStringList({ "107", "207", "307", "407" }));
    QCOMPARE(shown().at(107), QStringLiteral("107 0"));
    QCOMPARE(shown().size(), 408);
    // Every card picked (every due moved): all made again, in turns.
    made.clear();
    column.remake([](const Row &) { return true; });
    QTRY_VERIFY(column.isComplete());
    QCOMPARE(made.size(), 408);
    QCOMPARE(shown().size(), 408);
    // A new list while the last one is still being made: only the new list's cards stay.
    column.show(rowsOf(300, 1));
    column.show(rowsOf(5, 2));
    QTRY_VERIFY(column.isComplete());
    QCOMPARE(shown(), QStringList({ "0 2", "1 2", "2 2", "3 2", "4 2" }));

    // In a scroll area: cards only a little below the view, more as the list is scrolled.
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(400, 300);
    auto *content = new QWidget;
    auto *inArea = new QVBoxLayout(content);
    area.setWidget(content);
    area.show();
    CardColumn scrolled(inArea, [&](const Row &row) { return new QLabel(Rows::text(row.value("id"))); });
    scrolled.watch(&area);
    scrolled.show(rowsOf(400));
    QTest::qWait(300);
    QVERIFY(!scrolled.isComplete());
    const int before = inArea->count();
    QVERIFY(before >= CardColumn::kFirstCards);
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    QTRY_VERIFY(inArea->count() > before);
    for (int i = 0; i < 200 && !scrolled.isComplete(); ++i) {
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        QTest::qWait(10);
    }
    QVERIFY(scrolled.isComplete());
    QCOMPARE(static_cast<QLabel *>(inArea->itemAt(399)->widget())->text(), QStringLiteral("399"));
}

QTEST_MAIN(MemberHubScreensTest)
#include "tst_member_hub_screens.moc"
