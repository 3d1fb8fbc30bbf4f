// The three home shells driven offscreen on a window frame: tabs with their own stacks,
// the floating bars, the middle button, the system back request and the exit questions.
#include "config/ResponsiveLayout.h"
#include "data/store.h"
#include "theme/AppTheme.h"
#include "ui/anim/Animation.h"
#include "ui/controls/TextField.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/TabNavigators.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/overlay/TestAnswers.h"
#include "ui/screens/billing/ReceiptInvoiceSettingsScreen.h"
#include "ui/screens/memberportal/MemberOnlyAttendance.h"
#include "ui/screens/memberportal/MemberWDayScreen.h"
#include "ui/screens/shell/HomeShell.h"
#include "ui/screens/shell/MemberHome.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

QString pageName(QWidget *page)
{
    if (!page)
        return QStringLiteral("(none)");
    // Built screens are known by their class; plain widgets by their object name.
    const QString className = QString::fromLatin1(page->metaObject()->className());
    return className == QLatin1String("QWidget") ? page->objectName() : className;
}

} // namespace

class ShellsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void ownerBackPopsTwoPagesAtATime();
    void ownerBackFromAnotherTabGoesHomeThenAsks();
    void ownerExitConfirmedClosesTheApplication();
    void ownerTapOnSelectedTabReturnsToItsRoot();
    void ownerTabsKeepTheirPages();
    void ownerTabBuiltOnFirstShowShowsCurrentFigures();
    void ownerMiddleButtonOpensOneFormOverTheShell();
    void ownerTabRoutesOpenInsideTheTab_data();
    void ownerTabRoutesOpenInsideTheTab();
    void memberBackWalksDownThenAsks();
    void memberRoutesAndItsMember();
    void memberPagesRebuiltForANewIdHaveNoBackArrow();
    void trainerBackClosesAtOnceFromTheDeviceRoot();
    void trainerDeviceTabKeepsItsGym();
    void trainerMiddleButtonOnceAtATime();
    void snackBarsSitAboveTheBar();
    void pageFootReachableUnderTheBar_data();
    void pageFootReachableUnderTheBar();
    void escGoesBackOnePageInsideATab();
    void windowNarrowsAfterBeingWide_data();
    void windowNarrowsAfterBeingWide();
    void allMembersFitsTheSmallestWindow();
    void escNeverEndsTheProgram_data();
    void escNeverEndsTheProgram();
    void unsavedSettingsAskBeforeTheyGo();

private:
    template<class Shell> Shell *open(const QVariant &arguments = {});

    std::unique_ptr<ui::AppFrame> m_frame;
};

void ShellsTest::initTestCase()
{
    ui::Animation::setEnabled(false);
    buildAppTheme(*qApp);
}

void ShellsTest::init()
{
    ui::TestAnswers::clear();
    m_frame = std::make_unique<ui::AppFrame>();
    m_frame->resize(900, 700);
    m_frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
}

void ShellsTest::cleanup()
{
    m_frame.reset();
    AppStore::instance().memberMode = false;
    AppStore::instance().memberMoves.clear();
}

template<class Shell> Shell *ShellsTest::open(const QVariant &arguments)
{
    auto *shell = new Shell;
    (void)m_frame->navigator()->push(shell, {}, arguments);
    return shell;
}

void ShellsTest::ownerBackPopsTwoPagesAtATime()
{
    auto *shell = open<HomeShell>();
    ui::Navigator *home = shell->tabNavigator(0);
    for (int i = 0; i < 3; ++i)
        (void)home->pushNamed(QStringLiteral("/members"));
    QCOMPARE(home->depth(), 4);
    ui::TestAnswers::push(ui::ModalKind::Confirm, false);

    QVERIFY(m_frame->requestBack());
    QCOMPARE(home->depth(), 2);
    QVERIFY(m_frame->requestBack());
    QCOMPARE(home->depth(), 1);
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Confirm).isEmpty());
    QVERIFY(m_frame->requestBack());
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Confirm), QStringList { QStringLiteral("exitDialog") });
    // "Cancel" leaves everything as it was.
    QCOMPARE(m_frame->navigator()->currentPage(), shell);
    QCOMPARE(shell->currentIndex(), 0);
}

void ShellsTest::ownerBackFromAnotherTabGoesHomeThenAsks()
{
    auto *shell = open<HomeShell>();
    shell->_onItemTap(3); // "Log"
    QCOMPARE(shell->currentIndex(), 2);
    QCOMPARE(shell->tabs()->currentIndex(), 2);
    QCOMPARE(shell->bar()->selected(), 3);
    QVERIFY(m_frame->requestBack());
    QCOMPARE(shell->currentIndex(), 0);
    QCOMPARE(shell->bar()->selected(), 0);
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Confirm).isEmpty());
    ui::TestAnswers::push(ui::ModalKind::Confirm, false);
    QVERIFY(m_frame->requestBack());
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Confirm).size(), 1);
}

void ShellsTest::ownerExitConfirmedClosesTheApplication()
{
    auto *shell = open<HomeShell>();
    QSignalSpy closing(shell, &ShellBase::closeRequested);
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    QVERIFY(m_frame->requestBack());
    QTRY_COMPARE(closing.count(), 1);
}

void ShellsTest::ownerTapOnSelectedTabReturnsToItsRoot()
{
    auto *shell = open<HomeShell>();
    shell->_onItemTap(1); // "You"
    (void)shell->tabNavigator(1)->pushNamed(QStringLiteral("/accountSettings"));
    QCOMPARE(shell->tabNavigator(1)->depth(), 2);
    shell->bar()->tap(1);
    QCOMPARE(shell->tabNavigator(1)->depth(), 1);
    QCOMPARE(pageName(shell->tabNavigator(1)->currentPage()), QStringLiteral("YouScreen"));
}

void ShellsTest::ownerTabsKeepTheirPages()
{
    auto *shell = open<HomeShell>();
    (void)shell->tabNavigator(0)->pushNamed(QStringLiteral("/plans"));
    QWidget *plans = shell->tabNavigator(0)->currentPage();
    shell->_onItemTap(4); // "Settings"
    QCOMPARE(pageName(shell->tabNavigator(3)->currentPage()), QStringLiteral("SettingsScreen"));
    // Back to the dashboard tab by the back request: its page is still there.
    QVERIFY(m_frame->requestBack());
    QCOMPARE(shell->currentIndex(), 0);
    QCOMPARE(shell->tabNavigator(0)->currentPage(), plans);
}

void ShellsTest::ownerTabBuiltOnFirstShowShowsCurrentFigures()
{
    AppStore &store = AppStore::instance();
    const auto counts = store.memberCounts;
    store.memberCounts.insert(QStringLiteral("total"), 12);
    auto *shell = open<HomeShell>();
    const auto shownTotal = [shell] {
        auto *label = shell->tabNavigator(1)->currentPage()->findChild<QLabel *>(
            QStringLiteral("totalMembersRowCount"));
        return label ? label->text() : QStringLiteral("(no count)");
    };
    // A change while the tab was never shown, then while it is hidden.
    store.memberCounts.insert(QStringLiteral("total"), 13);
    store.notify(StoreArea::statistics);
    shell->_onItemTap(1); // "You"
    QTRY_COMPARE(shownTotal(), QStringLiteral("13"));
    shell->_onItemTap(0);
    store.memberCounts.insert(QStringLiteral("total"), 14);
    store.notify(StoreArea::statistics);
    shell->_onItemTap(1);
    QCOMPARE(shownTotal(), QStringLiteral("14"));
    store.memberCounts = counts;
}

void ShellsTest::ownerMiddleButtonOpensOneFormOverTheShell()
{
    auto *shell = open<HomeShell>();
    shell->bar()->tap(2);
    QVERIFY(shell->isAddOpen());
    QCOMPARE(m_frame->navigator()->depth(), 2);
    QCOMPARE(pageName(m_frame->navigator()->currentPage()), QStringLiteral("MemberFormScreen"));
    QVERIFY(shell->bar()->isCovered());
    QCOMPARE(shell->bar()->selected(), -1);
    // A second press, and the bar while covered, do nothing.
    shell->_onCenterButtonPressed();
    shell->bar()->tap(3);
    QCOMPARE(m_frame->navigator()->depth(), 2);
    QCOMPARE(shell->currentIndex(), 0);
    // Closing the form gives the bar back, on the same tab.
    QVERIFY(m_frame->requestBack());
    QTRY_VERIFY(!shell->isAddOpen());
    QVERIFY(!shell->bar()->isCovered());
    QCOMPARE(shell->bar()->selected(), 0);
}

void ShellsTest::ownerTabRoutesOpenInsideTheTab_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("page");
    QTest::newRow("members") << "/members"
                             << "MembersScreen";
    QTest::newRow("filtered members") << "/members_filtered"
                                      << "MembersFilteredScreen";
    QTest::newRow("member form") << "/memberForm"
                                 << "MemberFormScreen";
    QTest::newRow("receipt settings") << "/receiptInvoiceSettings"
                                      << "ReceiptInvoiceSettingsScreen";
    // The dashboard's expired-members banner and its "Inactive / Left" card.
    QTest::newRow("expiry") << "/expiry"
                            << "ExpiryMembersScreen";
    QTest::newRow("inactive") << "/inactive"
                              << "InactiveMembersScreen";
    QTest::newRow("root name: the tab's root") << "/"
                                               << "DashboardScreen";
    QTest::newRow("unknown") << "/dashboard"
                             << "unknownTabRoutePage";
}

void ShellsTest::ownerTabRoutesOpenInsideTheTab()
{
    QFETCH(QString, name);
    QFETCH(QString, page);
    auto *shell = open<HomeShell>();
    const QVariantMap args { { QStringLiteral("memberId"), QStringLiteral("7") } };
    (void)shell->tabNavigator(0)->pushNamed(name, args);
    QCOMPARE(m_frame->navigator()->depth(), 1);
    QCOMPARE(shell->tabNavigator(0)->depth(), 2);
    QWidget *top = shell->tabNavigator(0)->currentPage();
    QCOMPARE(pageName(top), page);
    QCOMPARE(ui::Navigator::routeOf(top).name, name);
    QCOMPARE(ui::Navigator::routeOf(top).arguments, QVariant(args));
    if (page == QLatin1String("unknownTabRoutePage")) {
        QCOMPARE(
            top->findChild<QLabel *>(QStringLiteral("unknownTabRouteTitle"))->text(), "Unknown: " + name);
        QCOMPARE(top->findChild<QLabel *>(QStringLiteral("unknownTabRouteText"))->text(),
            "No route registered for " + name);
    }
    // Back closes it inside the tab.
    QVERIFY(m_frame->requestBack());
    QCOMPARE(shell->tabNavigator(0)->depth(), 1);
}

void ShellsTest::memberBackWalksDownThenAsks()
{
    auto *shell = open<MemberHome>();
    shell->_onItemTap(2);
    ui::Navigator *attendance = shell->tabNavigator(2);
    (void)attendance->pushNamed(QStringLiteral("/member_invoice"), QVariantMap { { "id", "1" } });
    (void)attendance->pushNamed(QStringLiteral("/member_receipt"), QVariantMap { { "id", "1" } });
    QCOMPARE(attendance->depth(), 3);
    QVERIFY(m_frame->requestBack());
    QCOMPARE(attendance->depth(), 2);
    QVERIFY(m_frame->requestBack());
    QCOMPARE(attendance->depth(), 1);
    QVERIFY(m_frame->requestBack());
    QCOMPARE(shell->currentIndex(), 0);
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Confirm).isEmpty());
    ui::TestAnswers::push(ui::ModalKind::Confirm, false);
    QVERIFY(m_frame->requestBack());
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Confirm), QStringList { QStringLiteral("exitDialog") });
}

void ShellsTest::memberRoutesAndItsMember()
{
    auto *shell = open<MemberHome>(QVariantMap { { QStringLiteral("memberId"), QStringLiteral("42") } });
    QCOMPARE(shell->memberId(), QStringLiteral("42"));
    QCOMPARE(qobject_cast<MemberWDayScreen *>(shell->tabNavigator(1)->currentPage())->memberId(),
        QStringLiteral("42"));
    QCOMPARE(qobject_cast<MemberOnlyAttendance *>(shell->tabNavigator(2)->currentPage())->memberId(),
        QStringLiteral("42"));

    // The dashboard opens the invoice list inside its own tab; the Invoices tab keeps its stack.
    (void)shell->tabNavigator(0)->pushNamed(QStringLiteral("/invoices"), QStringLiteral("42"));
    QCOMPARE(pageName(shell->tabNavigator(0)->currentPage()), QStringLiteral("MemberOnlyInvoices"));
    QCOMPARE(shell->tabNavigator(3)->depth(), 1);

    // An unknown name shows the tab's own page again, on a route without a name.
    (void)shell->tabNavigator(1)->pushNamed(QStringLiteral("/nowhere"));
    QCOMPARE(pageName(shell->tabNavigator(1)->currentPage()), QStringLiteral("MemberWDayScreen"));
    QCOMPARE(ui::Navigator::routeOf(shell->tabNavigator(1)->currentPage()).name, QString());

    // A tap on "Invoices" while it shows an invoice returns it to the list.
    shell->_onItemTap(3);
    (void)shell->tabNavigator(3)->pushNamed(QStringLiteral("/member_invoice"), QVariantMap { { "id", "9" } });
    QCOMPARE(ui::Navigator::argumentsOf(shell->tabNavigator(3)->currentPage()).toMap().value("id").toString(),
        "9");
    shell->bar()->tap(3);
    QCOMPARE(shell->tabNavigator(3)->depth(), 1);
}

// A desk gives the member a new id while his Attendance tab is shown: the tab's page is built
// again for the new id in place of the old one, and stays the tab's first page, without a back
// arrow that would lead nowhere.
void ShellsTest::memberPagesRebuiltForANewIdHaveNoBackArrow()
{
    AppStore &store = AppStore::instance();
    auto *shell = open<MemberHome>(QVariantMap { { QStringLiteral("memberId"), QStringLiteral("42") } });
    shell->_onItemTap(2);
    ui::Navigator *tab = shell->tabNavigator(2);
    const auto backArrow = [tab] {
        QWidget *page = tab->currentPage();
        auto *back = page ? page->findChild<QWidget *>(QStringLiteral("backButton")) : nullptr;
        return back && back->isVisible();
    };
    QVERIFY(tab->currentPage()->isVisible());
    QVERIFY(!backArrow());

    store.memberMode = true;
    store.memberMoves.insert(QStringLiteral("42"), QStringLiteral("43"));
    Q_EMIT store.sessionChanged();
    auto *attendance = qobject_cast<MemberOnlyAttendance *>(tab->currentPage());
    QVERIFY(attendance);
    QCOMPARE(attendance->memberId(), QStringLiteral("43"));
    QCOMPARE(tab->depth(), 1);
    QVERIFY(attendance->isVisible());
    QVERIFY(!backArrow());
    // Back on that tab leaves it for Home, as on any first page.
    QVERIFY(m_frame->requestBack());
    QCOMPARE(shell->currentIndex(), 0);

    // A page opened over it still has its arrow.
    shell->_onItemTap(2);
    (void)tab->pushNamed(QStringLiteral("/member_invoice"), QVariantMap { { "id", "1" } });
    QVERIFY(backArrow());
}

void ShellsTest::trainerBackClosesAtOnceFromTheDeviceRoot()
{
    auto *shell = open<TrainerHomeShell>();
    QSignalSpy closing(shell, &ShellBase::closeRequested);
    shell->_onItemTap(2); // "Device"
    QCOMPARE(shell->currentIndex(), 1);
    (void)shell->tabNavigator(1)->pushNamed(QStringLiteral("/anything"));
    QVERIFY(m_frame->requestBack());
    QCOMPARE(shell->tabNavigator(1)->depth(), 1);
    QCOMPARE(closing.count(), 0);
    QVERIFY(m_frame->requestBack());
    QCOMPARE(closing.count(), 1);
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Confirm).isEmpty());
    QCOMPARE(shell->currentIndex(), 1);
}

void ShellsTest::trainerDeviceTabKeepsItsGym()
{
    AppStore::instance().activeGymId = QStringLiteral("GYM101");
    auto *shell = open<TrainerHomeShell>();
    AppStore::instance().activeGymId = QStringLiteral("GYM202");
    QCOMPARE(shell->tabNavigator(1)->currentPage()->property("gymId").toString(), QStringLiteral("GYM101"));
    QCOMPARE(pageName(shell->tabNavigator(0)->currentPage()), QStringLiteral("TrainerDashboardScreen"));
    AppStore::instance().activeGymId.clear();
}

void ShellsTest::trainerMiddleButtonOnceAtATime()
{
    auto *shell = open<TrainerHomeShell>();
    shell->_onItemTap(1);
    QVERIFY(shell->isAddOpen());
    shell->_onItemTap(1);
    shell->bar()->tap(2);
    QCOMPARE(m_frame->navigator()->depth(), 2);
    QCOMPARE(shell->currentIndex(), 0);
    shell->_onItemTap(7); // not an item: nothing
    QVERIFY(m_frame->navigator()->pop());
    QTRY_VERIFY(!shell->isAddOpen());
    QCOMPARE(shell->bar()->selected(), 0);
}

// A snack bar over a shell sits above its floating bar, in each shell.
void ShellsTest::snackBarsSitAboveTheBar()
{
    auto *shell = open<MemberHome>(QVariantMap { { QStringLiteral("memberId"), QStringLiteral("7") } });
    QTest::qWait(20);
    m_frame->overlays()->showSnackBar({ QStringLiteral("Error: no network") });
    auto *snack = m_frame->findChild<QWidget *>(QStringLiteral("snackBar"));
    QVERIFY(snack);
    const QRect bar(shell->bar()->mapTo(m_frame.get(), QPoint(0, 0)), shell->bar()->size());
    QVERIFY(!snack->geometry().intersects(bar));
    QVERIFY(snack->geometry().bottom() < bar.top());
}

// A button at the very foot of a tab's page (a wizard's "Continue", a list's last row) takes
// its click in every shell, at the window sizes the desk uses: nothing of the floating bar
// lies over the pages.
void ShellsTest::pageFootReachableUnderTheBar_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QSize>("size");
    for (const char *shell : { "owner", "member", "trainer" }) {
        QTest::addRow("%s 1280x720", shell) << QString::fromLatin1(shell) << QSize(1280, 720);
        QTest::addRow("%s maximised", shell)
            << QString::fromLatin1(shell) << QGuiApplication::primaryScreen()->availableGeometry().size();
    }
}

void ShellsTest::pageFootReachableUnderTheBar()
{
    QFETCH(QString, shell);
    QFETCH(QSize, size);
    m_frame->resize(size);
    ShellBase *base = nullptr;
    if (shell == QLatin1String("owner"))
        base = open<HomeShell>();
    else if (shell == QLatin1String("member"))
        base = open<MemberHome>(QVariantMap { { QStringLiteral("memberId"), QStringLiteral("7") } });
    else
        base = open<TrainerHomeShell>();
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    auto *foot = new QPushButton(QStringLiteral("Calculate Results"), page);
    column->addWidget(foot);
    (void)base->tabNavigator(0)->push(page);
    QTest::qWait(20);
    QTRY_VERIFY(foot->isVisible());
    const QPoint centre = foot->mapToGlobal(foot->rect().center());
    QWidget *hit = QApplication::widgetAt(centre);
    QVERIFY2(hit == foot, qPrintable(hit ? hit->objectName() : QStringLiteral("nothing")));
    int clicks = 0;
    connect(foot, &QPushButton::clicked, this, [&clicks] { ++clicks; });
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFromGlobal(centre));
    QCOMPARE(clicks, 1);
}

// Esc goes back one page inside the tab: a profile opened from the member list returns to
// that list (the same page, as it was), not to the dashboard; at the tab's root it is the
// shell's own back request (here the exit question).
void ShellsTest::escGoesBackOnePageInsideATab()
{
    auto *shell = open<HomeShell>();
    ui::Navigator *home = shell->tabNavigator(0);
    (void)home->pushNamed(QStringLiteral("/members"));
    QWidget *list = home->currentPage();
    (void)home->pushNamed(
        QStringLiteral("/memberProfile"), QVariantMap { { QStringLiteral("id"), QStringLiteral("7") } });
    QCOMPARE(home->depth(), 3);
    QVERIFY(m_frame->requestEscape());
    QCOMPARE(home->depth(), 2);
    QCOMPARE(home->currentPage(), list);
    QVERIFY(m_frame->requestEscape());
    QCOMPARE(home->depth(), 1);
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Confirm).isEmpty());
    ui::TestAnswers::push(ui::ModalKind::Confirm, false);
    QVERIFY(m_frame->requestEscape());
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Confirm), QStringList { QStringLiteral("exitDialog") });
}

// The content's largest width (1100 from a 1024 window) is no smallest one: a window made
// wide and then narrow again fits a 1024 × 600 screen, its pages as wide as the window and
// centred in a wide one.
void ShellsTest::windowNarrowsAfterBeingWide_data()
{
    QTest::addColumn<QString>("shell");
    for (const char *shell : { "owner", "member", "trainer" })
        QTest::newRow(shell) << QString::fromLatin1(shell);
}

void ShellsTest::windowNarrowsAfterBeingWide()
{
    QFETCH(QString, shell);
    ShellBase *base = nullptr;
    if (shell == QLatin1String("owner"))
        base = open<HomeShell>();
    else if (shell == QLatin1String("member"))
        base = open<MemberHome>(QVariantMap { { QStringLiteral("memberId"), QStringLiteral("7") } });
    else
        base = open<TrainerHomeShell>();
    QWidget *tabs = base->findChild<ui::TabNavigators *>();
    QVERIFY(tabs);
    const auto place = [&] { return QRect(tabs->mapTo(m_frame.get(), QPoint(0, 0)), tabs->size()); };

    m_frame->resize(1500, 800);
    QTRY_COMPARE(m_frame->width(), 1500);
    QTRY_COMPARE(place().width(), 1100);
    QCOMPARE(place().left(), 200); // centred
    m_frame->resize(1024, 600);
    QTRY_COMPARE(m_frame->size(), QSize(1024, 600));
    QTRY_COMPARE(place().width(), 1024);
    QCOMPARE(place().left(), 0);
    QVERIFY2(m_frame->minimumSizeHint().width() <= 1024,
        qPrintable(QString::number(m_frame->minimumSizeHint().width())));
}

// All Members (its search, chips and three choice boxes in one row) fits the smallest window
// the program allows: in a narrow window its boxes give way instead of holding it wider.
void ShellsTest::allMembersFitsTheSmallestWindow()
{
    auto *shell = open<HomeShell>();
    (void)shell->tabNavigator(0)->pushNamed(QStringLiteral("/members"));
    QWidget *members = shell->tabNavigator(0)->currentPage();
    QVERIFY(members && members->isVisible());
    QCOMPARE(members->objectName(), QStringLiteral("membersScreen"));
    m_frame->resize(683, 600);
    QTRY_COMPARE(m_frame->size(), QSize(683, 600));
    QCoreApplication::processEvents();
    QCOMPARE(m_frame->width(), 683);
    const int smallest = ResponsiveLayout::minimumWindowSize().width();
    QVERIFY2(m_frame->minimumSizeHint().width() <= smallest,
        qPrintable(QString::number(m_frame->minimumSizeHint().width())));
    QVERIFY(
        members->findChild<QWidget *>(QStringLiteral("membersPlan"))->geometry().right() < members->width());
}

// Esc goes back through pages and never ends the program: on the trainer's tabs at their
// root it leaves everything as it is (no exit at once, no question), while the system back,
// Alt+Left, keeps the trainer shell's rule and closes at once.
void ShellsTest::escNeverEndsTheProgram_data()
{
    QTest::addColumn<int>("item"); // the bar item tapped first
    QTest::newRow("Home") << 0;
    QTest::newRow("Device") << 2;
}

void ShellsTest::escNeverEndsTheProgram()
{
    QFETCH(int, item);
    auto *shell = open<TrainerHomeShell>();
    shell->_onItemTap(item);
    QSignalSpy closing(shell, &ShellBase::closeRequested);
    ui::Navigator *tab = shell->tabNavigator(shell->currentIndex());
    (void)tab->push(new QWidget);
    const auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : m_frame.get(), key, modifiers);
    };
    press(Qt::Key_Escape);
    QCOMPARE(tab->depth(), 1);
    press(Qt::Key_Escape);
    press(Qt::Key_Escape);
    QCoreApplication::processEvents();
    QCOMPARE(closing.count(), 0);
    QVERIFY(m_frame->isVisible());
    QCOMPARE(m_frame->navigator()->currentPage(), shell);
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Confirm).isEmpty());
    press(Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE(closing.count(), 1);
}

// Settings typed on a page of a tab and not saved are not dropped without a word, however
// the page is left: Esc, a tap on the tab (which returns it to its first page) and the page's
// back arrow each ask first; "Keep Editing" keeps the page as it was. Left untouched, the
// page goes at once.
void ShellsTest::unsavedSettingsAskBeforeTheyGo()
{
    auto *shell = open<HomeShell>();
    shell->_onItemTap(1); // "You"
    ui::Navigator *you = shell->tabNavigator(1);
    const auto openSettings = [you] {
        (void)you->pushNamed(QStringLiteral("/receiptInvoiceSettings"));
        auto *screen = qobject_cast<ReceiptInvoiceSettingsScreen *>(you->currentPage());
        return screen && QTest::qWaitFor([screen] { return !screen->isStarting(); }, 15000) ? screen
                                                                                            : nullptr;
    };
    const auto pressEsc = [this] {
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : m_frame.get(), Qt::Key_Escape);
    };
    QVERIFY(openSettings());
    pressEsc();
    QTRY_COMPARE(you->depth(), 1);
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Confirm).isEmpty());

    ReceiptInvoiceSettingsScreen *screen = openSettings();
    QVERIFY(screen);
    auto *gymName = screen->findChild<ui::TextField *>(QStringLiteral("gymNameField"));
    QVERIFY(gymName);
    gymName->lineEdit()->setFocus();
    QTest::keyClicks(gymName->lineEdit(), QStringLiteral("Iron Temple"));
    ui::TestAnswers::push(ui::ModalKind::Confirm, false);
    QTest::mouseClick(shell->bar(), Qt::LeftButton, {}, shell->bar()->entryRect(1).center().toPoint());
    QTRY_COMPARE(ui::TestAnswers::asked(ui::ModalKind::Confirm).size(), 1);
    ui::TestAnswers::push(ui::ModalKind::Confirm, false);
    pressEsc();
    QTRY_COMPARE(ui::TestAnswers::asked(ui::ModalKind::Confirm).size(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(you->currentPage(), screen);
    QCOMPARE(gymName->text(), QStringLiteral("Iron Temple"));

    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    auto *arrow = screen->findChild<QAbstractButton *>(QStringLiteral("backButton"));
    QVERIFY(arrow && arrow->isVisible());
    QTest::mouseClick(arrow, Qt::LeftButton);
    QTRY_COMPARE(you->depth(), 1);
    QCOMPARE(
        ui::TestAnswers::asked(ui::ModalKind::Confirm), QStringList(3, QStringLiteral("discardEditsDialog")));
}

QTEST_MAIN(ShellsTest)
#include "tst_shells.moc"
