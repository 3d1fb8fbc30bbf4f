// The dashboard's search pop-up on real widgets, searching a gym on the local backend: it
// finds members by name and id digits and invoices by number, keeps only the latest
// search's rows, and opens what the user picks on the root navigator.
#include "LocalbaseInfo.h"
#include "TestAccounts.h"
#include "data/store.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "ui/anim/Animation.h"
#include "ui/controls/SearchField.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/route_names.h"
#include "ui/routes/routes.h"
#include "ui/screens/popups/SearchPopup.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <chrono>

namespace {

// A members row without its gym, which the caller adds. nameLower is derived from the name so the
// two agree, and an empty phone is stored as JSON null, not as an empty string.
Row member(const QString &id, const QString &name, const QString &phone = {})
{
    return { { "id", id }, { "idStr", id }, { "name", name }, { "nameLower", name.toLower() },
        { "phoneStr", phone.isEmpty() ? Json::nullValue() : QVariant(phone) }, { "plan", "Gold" },
        { "startDate", "2026-01-01T09:00:00.000" }, { "endDate", "2027-01-01T09:00:00.000" } };
}

// Joins title and subtitle into one string per row, such as "Asha Rao|ID: 0042", so a single
// comparison covers the text, the subtitle and the order. The rows must be buttons for the cast to
// hold.
QStringList titles(popups::SearchPopupPanel *panel)
{
    QStringList out;
    for (QWidget *row : panel->rows())
        out << static_cast<QAbstractButton *>(row)->text() + QLatin1Char('|')
                + row->property("subtitle").toString();
    return out;
}

// A page that looks like a dashboard behind the pop-up.
QWidget *dashboardPage()
{
    auto *page = new QWidget;
    page->setObjectName("dashboardPage");
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(24, 24, 24, 24);
    auto *title = new QLabel("Dashboard", page);
    title->setFont(ui::Theme::font(24, QFont::Bold));
    box->addWidget(title);
    // The texts go through fromUtf8 because one of them holds the rupee sign.
    for (const char *text : { "Active members  128", "Expiring this week  9", "Today's revenue  ₹ 12,400" }) {
        auto *card = new QLabel(QString::fromUtf8(text), page);
        card->setMinimumHeight(90);
        card->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 16px; padding: 16px; font-size: 16px;")
                .arg(ui::Theme::css(ui::Token::Card)));
        box->addWidget(card);
    }
    box->addStretch(1);
    return page;
}

} // namespace

// The account, the gym and the store are made once and shared by the tests; the frame and its page
// are new for each. Search state left in the store therefore carries over, and tests that depend
// on it set it themselves.
class SearchPopupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startsEmptyAndFinds_data();
    void startsEmptyAndFinds();
    void blankTextShowsTheStartText();
    void dropsAnAnswerThatArrivesAfterANewerQuery();
    void clearButtonEndsTheMemberSearch();
    void closingEndsTheMemberSearch();
    void memberOpensItsProfileOnTheRootNavigator();
    void invoiceOpensItsPageOnTheRootNavigator();
    void rendersOverAPage();

private:
    popups::SearchPopupPanel *open();
    void type(popups::SearchPopupPanel *panel, const QString &text);

    // Members are destroyed in reverse order, so the frame goes before the store, and the store
    // before the client whose plain pointer it holds.
    std::unique_ptr<TestHttp> m_http;
    std::unique_ptr<Supabase::SupabaseClient> m_client;
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<ui::AppFrame> m_frame;
    // Turns null by itself when the page is deleted, so it does not dangle between tests.
    QPointer<QWidget> m_page;
    QString m_gym;
};

void SearchPopupTest::initTestCase()
{
    ui::Animation::setEnabled(false);
    ui::Theme::apply(*qApp);
    QString error;
    const auto info = LocalbaseInfo::load(&error);
    // Without a running local backend there is nothing to search, so the whole run fails here with
    // the loader's reason.
    if (!info)
        QFAIL(qPrintable(QStringLiteral("no test server: ") + error));
    m_http = std::make_unique<TestHttp>(*info);
    m_client
        = TestAccounts::newOwner(*m_http, QStringLiteral("search"), QStringLiteral("search.test"), &error);
    QVERIFY2(m_client, qPrintable(error));
    m_gym = TestAccounts::newGym(*m_client, QStringLiteral("Search Gym"), 9);
    // The values are picked to overlap: "0042" is Asha's id and also sits inside Ravi's phone
    // number 9000420011, while "Ashwin" shares only "ash" with the query "asha".
    QVariantList members;
    for (Row m : { member("0042", "Asha Rao"), member("17", "Bina Das"),
             member("5", "Ravi Kumar", "9000420011"), member("23", "Ashwin Pillai") }) {
        m.insert("gymId", m_gym);
        members << m;
    }
    AwaitTask::run(m_client->from("members").insert(members).execute());
    // The database issues invoice numbers and never issues one again: 313 invoices made and
    // deleted leave the next number 314, which no member's id or phone holds.
    QVariantList fillers;
    // The fillers belong to member 23, who has no other invoice, so they can be deleted again by
    // that member id.
    for (int i = 0; i < 313; ++i)
        fillers << QVariantMap { { "id", QStringLiteral("filler-%1").arg(i) }, { "gymId", m_gym },
            { "memberId", "23" }, { "date", "2026-01-01T10:00:00.000" }, { "total", 0.0 } };
    AwaitTask::run(m_client->from("payments").insert(fillers).execute());
    // The order of these three steps matters: the fillers use up 313 numbers, the delete clears
    // them, and only then is the real invoice inserted, under member 17, to receive 314.
    AwaitTask::run(m_client->from("payments").remove().eq("gymId", m_gym).eq("memberId", "23").execute());
    const QVariantMap invoice = { { "id", QString::number(QDateTime::currentMSecsSinceEpoch()) },
        { "gymId", m_gym }, { "memberId", "17" }, { "memberName", "Bina Das" },
        { "date", "2026-02-01T10:00:00.000" }, { "total", 1500.0 }, { "remaining", 0 } };
    AwaitTask::run(m_client->from("payments").insert(invoice).execute());

    m_store = std::make_unique<AppStore>(m_client.get());
    // Set before any pop-up opens, so that the store works on the gym filled above.
    m_store->activeGymId = m_gym;
}

void SearchPopupTest::init()
{
    m_frame = std::make_unique<ui::AppFrame>();
    m_frame->resize(480, 800);
    routes::installRootRoutes(*m_frame->navigator());
    // The page is the only one on the navigator, so a result opened by a test brings the depth to
    // 2.
    m_page = dashboardPage();
    (void)m_frame->navigator()->push(m_page);
    m_frame->show();
    m_frame->activateWindow();
    // Qt reports a focus widget only while a window of the application is active, and
    // startsEmptyAndFinds() checks the focus.
    QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
}

void SearchPopupTest::cleanup()
{
    // Comes before the wait below, because taking the frame down is what ends a pop-up that is
    // still open.
    m_frame.reset();
    // Let the closing store calls of the last pop-up finish before the next test.
    QTRY_VERIFY(!m_store->membersLoading);
}

// The panel is looked up under the frame right after the call, so it must exist by the time
// showSearchPopup() returns. The result is null if it does not.
popups::SearchPopupPanel *SearchPopupTest::open()
{
    (void)popups::showSearchPopup(m_page, m_store.get());
    return m_frame->findChild<popups::SearchPopupPanel *>();
}

// Selecting everything first makes the first key replace the old text. The keys arrive one by one,
// as from a user, so the field's pause before searching is part of the test.
void SearchPopupTest::type(popups::SearchPopupPanel *panel, const QString &text)
{
    panel->field()->lineEdit()->selectAll();
    QTest::keyClicks(panel->field()->lineEdit(), text);
}

void SearchPopupTest::startsEmptyAndFinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("member by name") << "asha" << QStringList { "Asha Rao|ID: 0042" };
    // The surrounding spaces must be ignored. Asha matches by id and Ravi by the digits within his
    // phone number.
    QTest::newRow("members by id and phone digits")
        << " 0042 " << QStringList { "Asha Rao|ID: 0042", "Ravi Kumar|ID: 5" };
    // The title shows the number padded to six digits, while the query is the plain 314.
    QTest::newRow("invoice by number") << "314" << QStringList { "000314|Member: Bina Das" };
    QTest::newRow("members before invoices")
        << "bina" << QStringList { "Bina Das|ID: 17", "000314|Member: Bina Das" };
    QTest::newRow("nothing found") << "zz top" << QStringList {};
}

void SearchPopupTest::startsEmptyAndFinds()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    popups::SearchPopupPanel *panel = open();
    QVERIFY(panel);
    QTRY_COMPARE(QApplication::focusWidget(), panel->field()->lineEdit()); // ready to type
    QCOMPARE(panel->bodyText(), QStringLiteral("Start typing to search"));
    // Created before typing so that no signal is missed.
    QSignalSpy shown(panel, &popups::SearchPopupPanel::resultsShown);
    type(panel, text);
    // Several keystrokes must lead to one set of results, not one per key.
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(titles(panel), rows);
    // The body text and the rows exclude each other: with rows shown the text is empty.
    QCOMPARE(panel->bodyText(), rows.isEmpty() ? QStringLiteral("No results found") : QString());
}

void SearchPopupTest::blankTextShowsTheStartText()
{
    popups::SearchPopupPanel *panel = open();
    QSignalSpy shown(panel, &popups::SearchPopupPanel::resultsShown);
    type(panel, "asha");
    QTRY_COMPARE(shown.count(), 1);
    panel->field()->lineEdit()->clear();
    // Spaces alone count as no query, so the start text returns and the earlier results are
    // dropped.
    QTest::keyClicks(panel->field()->lineEdit(), "   ");
    QTRY_COMPARE(panel->bodyText(), QStringLiteral("Start typing to search"));
    QVERIFY(panel->results().isEmpty());
}

void SearchPopupTest::dropsAnAnswerThatArrivesAfterANewerQuery()
{
    popups::SearchPopupPanel *panel = open();
    AppStore *store = m_store.get();
    // The search function refers to this local list, so both searches have to be over before the
    // test returns; the waits at the end see to that.
    QStringList asked;
    // The search for "asha" answers late: after the newer "bina" has been answered.
    panel->setSearch([store, &asked](QString text) -> QCoro::Task<AppStore::SearchResult> {
        // Noted before the delay, so the list shows which searches were started, not which were
        // answered.
        asked << text;
        if (text == QLatin1String("asha"))
            co_await QCoro::sleepFor(std::chrono::milliseconds(900));
        // Both queries get real answers from the store; only the moment of the first one is
        // changed.
        co_return co_await store->searchDashboard(text);
    });
    QSignalSpy requested(panel->field(), &ui::SearchField::searchRequested);
    QSignalSpy shown(panel, &popups::SearchPopupPanel::resultsShown);
    type(panel, "asha");
    QTRY_COMPARE(requested.count(), 1); // the pause passed: "asha" is on its way
    panel->field()->lineEdit()->clear();
    QTest::keyClicks(panel->field()->lineEdit(), "bina");
    // The one signal so far must be for "bina", as the next line confirms, since "asha" is still
    // held back.
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(titles(panel).value(0), QStringLiteral("Bina Das|ID: 17"));
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 2, 3000);
    // 1200 ms covers the 900 ms delay and leaves some time for the search that follows it.
    QTest::qWait(1200); // the late answer for "asha" has come and gone
    QCOMPARE(shown.count(), 1);
    QCOMPARE(titles(panel).value(0), QStringLiteral("Bina Das|ID: 17"));
}

void SearchPopupTest::clearButtonEndsTheMemberSearch()
{
    popups::SearchPopupPanel *panel = open();
    QSignalSpy shown(panel, &popups::SearchPopupPanel::resultsShown);
    type(panel, "asha");
    QTRY_COMPARE(shown.count(), 1);
    // Set by hand so that there is an active member search for the button to end.
    m_store->searchActive = true;
    m_store->searchQuery = QStringLiteral("asha");
    QToolButton *clear = panel->field()->trailingButton();
    QVERIFY(clear && clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    QVERIFY(panel->field()->text().isEmpty());
    QCOMPARE(panel->bodyText(), QStringLiteral("Start typing to search"));
    QVERIFY(!m_store->searchActive);
    QTRY_VERIFY(!m_store->membersLoading);
    // Four is the number of members inserted in initTestCase().
    QTRY_COMPARE(m_store->pagedMembers.size(), 4); // the member list's first page again
}

void SearchPopupTest::closingEndsTheMemberSearch()
{
    // The state is put in place before the pop-up opens, and nothing is typed, so closing alone
    // must clear it.
    m_store->searchActive = true;
    m_store->searchQuery = QStringLiteral("old");
    popups::SearchPopupPanel *panel = open();
    QCOMPARE(m_frame->overlays()->modalCount(), 1);
    QTest::mouseClick(panel->findChild<QToolButton *>("searchPopupClose"), Qt::LeftButton);
    QTRY_COMPARE(m_frame->overlays()->modalCount(), 0);
    // Waited for separately, since the overlay can be gone before the store has been reset.
    QTRY_VERIFY(!m_store->searchActive);
    QVERIFY(m_store->searchQuery.isEmpty());
}

void SearchPopupTest::memberOpensItsProfileOnTheRootNavigator()
{
    popups::SearchPopupPanel *panel = open();
    QSignalSpy shown(panel, &popups::SearchPopupPanel::resultsShown);
    type(panel, "ravi");
    QTRY_COMPARE(shown.count(), 1);
    // "ravi" matches a single member, so the first row is the one wanted.
    QTest::mouseClick(panel->rows().first(), Qt::LeftButton);
    // The dashboard page plus the profile. The pop-up must also be gone, or it would cover the
    // page it opened.
    QTRY_COMPARE(m_frame->navigator()->depth(), 2);
    QTRY_COMPARE(m_frame->overlays()->modalCount(), 0);
    const ui::RouteSettings route = m_frame->navigator()->currentSettings();
    QCOMPARE(route.name, routes::memberProfile);
    // The profile receives the member's row as its arguments, so id and name are read from there.
    QCOMPARE(route.arguments.toMap().value("id").toString(), QStringLiteral("5"));
    QCOMPARE(route.arguments.toMap().value("name").toString(), QStringLiteral("Ravi Kumar"));
}

void SearchPopupTest::invoiceOpensItsPageOnTheRootNavigator()
{
    popups::SearchPopupPanel *panel = open();
    QSignalSpy shown(panel, &popups::SearchPopupPanel::resultsShown);
    type(panel, "314");
    QTRY_COMPARE(shown.count(), 1);
    QTest::mouseClick(panel->rows().first(), Qt::LeftButton);
    QTRY_COMPARE(m_frame->navigator()->depth(), 2);
    const ui::RouteSettings route = m_frame->navigator()->currentSettings();
    QVERIFY(route.name.isEmpty()); // a page route without a name
    // The number travels as a value, 314, not as the padded title "000314".
    QCOMPARE(route.arguments.toMap().value("invoiceNo").toLongLong(), 314);
    // Back returns to the page as it was.
    QVERIFY(m_frame->requestBack());
    QTRY_COMPARE(m_frame->navigator()->depth(), 1);
    // The very same widget must be back, not a page built anew.
    QCOMPARE(m_frame->navigator()->currentPage(), m_page.data());
}

void SearchPopupTest::rendersOverAPage()
{
    // Optional: without a directory no images are written, but the grab and the panel's position
    // are still checked.
    const QString dir = qEnvironmentVariable("KARVELLO_RENDER_DIR");
    popups::SearchPopupPanel *panel = open();
    if (!dir.isEmpty()) {
        // Lets pending layout and paint events run, so the image shows the finished pop-up.
        QCoreApplication::processEvents();
        QVERIFY(m_frame->grab().save(dir + "/search_popup_empty.png"));
    }
    QSignalSpy shown(panel, &popups::SearchPopupPanel::resultsShown);
    type(panel, "bina");
    QTRY_COMPARE(shown.count(), 1);
    QCoreApplication::processEvents();
    const QImage image = m_frame->grab().toImage();
    QVERIFY(!image.isNull());
    if (!dir.isEmpty())
        QVERIFY(image.save(dir + "/search_popup_results.png"));
    // The panel is centred and no wider than 520.
    const QWidget *surface = panel->parentWidget();
    QVERIFY(surface->width() <= 520);
    // One pixel of slack allows for integer rounding: a surface from 0 to 479 in a frame 480 wide
    // has its centre at 239, while half the width is 240.
    QVERIFY(qAbs(surface->geometry().center().x() - m_frame->width() / 2) <= 1);
}

QTEST_MAIN(SearchPopupTest)
#include "tst_search_popup.moc"
