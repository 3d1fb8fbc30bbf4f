// The frame and the shared outcome dialogs, driven offscreen: the first page, the start
// delay before the frame layer, dialogs that close themselves (and their page), and the
// narrowest window, which cuts no amount.
#include "config/ResponsiveLayout.h"
#include "data/store.h"
#include "theme/AppTheme.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/routes.h"
#include "ui/screens/fitness/FitnessResultsScreen.h"
#include "ui/widgets/MyApp.h"
#include "ui/widgets/StatusDialogs.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QTest>

using namespace std::chrono_literals;

class AppFrameTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void firstPageAndScreenshot();
    void frameLayerOnlyAfterStartDelay();
    void statusDialogClosesAfterTwoSeconds();
    void successDialogClosesItselfThenThePage_data();
    void successDialogClosesItselfThenThePage();
    void narrowestWindowCutsNoAmount();
    void longDataHoldsNoWindowWidth_data();
    void longDataHoldsNoWindowWidth();

private:
    std::unique_ptr<MyApp> showApp();
};

void AppFrameTest::initTestCase()
{
    // Animations stay on: the checks below wait for their end states.
    buildAppTheme(*qApp);
}

namespace {

// A page that only names itself.
QWidget *namedPage(const QString &name)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("namedPage"));
    auto *label = new QLabel(name, page);
    label->setObjectName(QStringLiteral("namedPageTitle"));
    return page;
}

} // namespace

std::unique_ptr<MyApp> AppFrameTest::showApp()
{
    // A route table of its own: "/" and every other name open a page naming the route.
    auto app = std::make_unique<MyApp>([](ui::Navigator *navigator) {
        navigator->addRoute(
            QStringLiteral("/"), [](const ui::RouteSettings &) { return namedPage("Karvello"); });
        navigator->setUnknownRouteHandler(
            [](const ui::RouteSettings &settings) { return namedPage(settings.name); });
    });
    app->resize(1100, 700);
    app->show();
    app->start();
    return app;
}

void AppFrameTest::firstPageAndScreenshot()
{
    auto app = showApp();
    QTRY_COMPARE(app->navigator()->routeNames(), QStringList { QStringLiteral("/") });
    QVERIFY(navigatorKey()->isMounted());
    QCOMPARE(navigatorKey()->currentNavigator(), app->navigator());
    QCOMPARE(app->title(), QStringLiteral("Ravolin"));

    // A name the table does not hold goes to its unknown-route handler.
    (void)app->navigator()->pushNamed(QStringLiteral("/members"));
    QTRY_COMPARE(app->navigator()->routeNames().size(), 2);
    QCOMPARE(app->navigator()->currentPage()->findChild<QLabel *>(QStringLiteral("namedPageTitle"))->text(),
        QStringLiteral("/members"));
    app->navigator()->pop();
    QTRY_COMPARE(app->navigator()->routeNames().size(), 1);

    const QString out = qEnvironmentVariable("KARVELLO_SCREENSHOT_DIR", QDir::tempPath());
    QVERIFY(app->grab().save(QDir(out).filePath(QStringLiteral("app-first-page.png"))));
}

void AppFrameTest::frameLayerOnlyAfterStartDelay()
{
    auto app = showApp();
    app->setFrameLayerFactory([] {
        auto *layer = new QWidget;
        layer->setObjectName(QStringLiteral("offlineLayer"));
        return layer;
    });
    QVERIFY(!app->startupDelayDone());
    QTest::qWait(500);
    QVERIFY(!app->frame()->overlays()->frameLayer());
    QTRY_VERIFY_WITH_TIMEOUT(app->startupDelayDone(), MyApp::kStartupDelayMs + 1000);
    QVERIFY(app->frame()->overlays()->frameLayer());
    QCOMPARE(app->frame()->overlays()->frameLayer()->objectName(), QStringLiteral("offlineLayer"));
}

void AppFrameTest::statusDialogClosesAfterTwoSeconds()
{
    auto app = showApp();
    QTRY_COMPARE(app->navigator()->routeNames().size(), 1);
    ui::OverlayManager *overlays = app->frame()->overlays();
    showStatusDialog(app->navigator()->currentPage(), QStringLiteral("Could not save"));
    QCOMPARE(overlays->modalCount(), 1);
    auto *title = overlays->topModal()->findChild<QLabel *>(QStringLiteral("outcomeTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Action Failed"));
    QVERIFY(!overlays->topModal()->isDismissible()); // a click outside does not close it
    QTest::qWait(1500);
    QCOMPARE(overlays->modalCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(overlays->modalCount(), 0, 2000);
}

void AppFrameTest::successDialogClosesItselfThenThePage_data()
{
    QTest::addColumn<bool>("goBack");
    QTest::addColumn<int>("pagesAfter");
    QTest::newRow("goBackToDashboard") << true << 1;
    QTest::newRow("dialog only") << false << 2;
}

void AppFrameTest::successDialogClosesItselfThenThePage()
{
    QFETCH(bool, goBack);
    QFETCH(int, pagesAfter);
    auto app = showApp();
    QTRY_COMPARE(app->navigator()->routeNames().size(), 1);
    QWidget *page = namedPage(QStringLiteral("Member Form"));
    (void)app->navigator()->push(page);
    QTRY_COMPARE(app->navigator()->routeNames().size(), 2);

    ui::OverlayManager *overlays = app->frame()->overlays();
    showSuccessDialog(page, QStringLiteral("Details have been saved successfully."),
        QStringLiteral("Member Saved"), 1300ms, goBack);
    QCOMPARE(overlays->modalCount(), 1);
    QCOMPARE(overlays->topModal()->findChild<QLabel *>(QStringLiteral("outcomeTitle"))->text(),
        QStringLiteral("Member Saved"));
    QTest::qWait(1000);
    QCOMPARE(overlays->modalCount(), 1); // still there at 1 s of 1.3 s
    QTRY_COMPARE_WITH_TIMEOUT(overlays->modalCount(), 0, 1500);
    QTRY_COMPARE(app->navigator()->routeNames().size(), pagesAfter);
}

// The program's window dragged as narrow as it goes over an invoice of a long plan name:
// it stops at the smallest width the program allows (or what the page needs), every amount
// and date shows whole inside it, and the page runs off no edge.
void AppFrameTest::narrowestWindowCutsNoAmount()
{
    AppStore::instance().currencyCode = QStringLiteral("INR");
    QMainWindow window; // as the host program holds the application
    auto *app = new MyApp([](ui::Navigator *navigator) { routes::installRootRoutes(*navigator); });
    window.setCentralWidget(app);
    window.resize(1280, 720);
    window.show();
    const QVariantMap invoice { { "id", "7" }, { "invoiceNo", qint64(7) }, { "memberId", "42" },
        { "memberName", "Asha Verma" }, { "type", "Admission" }, { "date", "2026-03-01T10:00:00" },
        { "startDate", "2026-03-01T00:00:00" }, { "endDate", "2027-02-28T00:00:00" },
        { "plan", "Platinum Annual Membership with Personal Training and Diet Consultation" },
        { "price", qint64(365) }, { "paid", qint64(0) }, { "discount", qint64(0) }, { "gstEnabled", false } };
    (void)app->navigator()->pushNamed(QStringLiteral("/invoice"), invoice);
    QTRY_VERIFY(window.findChild<QLabel *>(QStringLiteral("totalAmountRowValue")));

    window.resize(300, 300);
    QTRY_VERIFY(window.width() >= ResponsiveLayout::minimumWindowSize().width());
    QVERIFY(window.height() >= ResponsiveLayout::minimumWindowSize().height());
    QApplication::processEvents();
    auto *scroll = window.findChild<QScrollArea *>(QStringLiteral("invoicePageScroll"));
    QVERIFY(scroll);
    QVERIFY2(scroll->widget()->width() <= scroll->viewport()->width(),
        qPrintable(
            QStringLiteral("%1 in %2").arg(scroll->widget()->width()).arg(scroll->viewport()->width())));
    for (const char *name : { "planPriceRowValue", "totalAmountRowValue", "remainingDueRowValue",
             "membershipRowValue", "invoiceDateRowValue" }) {
        auto *label = window.findChild<QLabel *>(QLatin1String(name));
        QVERIFY2(label, name);
        const int need = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(label->width() >= need, qPrintable(QString::fromLatin1(name) + ": " + label->text()));
        const QRect inWindow(label->mapTo(&window, QPoint(0, 0)), label->size());
        QVERIFY2(
            inWindow.left() >= 0 && inWindow.right() < window.width(), qPrintable(QString::fromLatin1(name)));
    }
    QVERIFY(window.findChild<QLabel *>(QStringLiteral("planPriceRowValue"))
                ->text()
                .endsWith(QStringLiteral("365")));
}

// Pages showing texts and figures of any length (a name or a plan of thousands of letters
// without a blank, figures calculated from huge inputs) hold the window no wider than the same
// pages with short ones: the texts wrap or are cut with "…" inside the page, which runs off
// no edge. (A plain label asks for its whole text's width, and the window keeps the smallest
// width its page asks for: one long name held it wider than the screen.)
void AppFrameTest::longDataHoldsNoWindowWidth_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("invoice") << "invoice";
    QTest::newRow("fitness results") << "fitness";
}

void AppFrameTest::longDataHoldsNoWindowWidth()
{
    QFETCH(QString, page);
    AppStore::instance().currencyCode = QStringLiteral("INR");
    const auto open = [&page](ui::Navigator *nav, const QString &text, double measure) {
        if (page == QLatin1String("invoice")) {
            const QVariantMap invoice { { "id", "7" }, { "invoiceNo", qint64(7) }, { "memberId", text },
                { "memberName", text }, { "type", "Admission" }, { "date", "2026-03-01T10:00:00" },
                { "startDate", "2026-03-01T00:00:00" }, { "endDate", "2027-02-28T00:00:00" },
                { "plan", text }, { "price", qint64(365) }, { "paid", qint64(0) }, { "discount", qint64(0) },
                { "gstEnabled", false } };
            (void)nav->pushNamed(QStringLiteral("/invoice"), invoice);
        } else {
            fitness::FitnessInputs in;
            in.name = text;
            in.age = 30;
            in.heightCm = 170;
            in.weightKg = measure;
            in.waistCm = 80;
            in.neckCm = 38;
            (void)nav->push(new FitnessResultsScreen(in, nav->pageHost()));
        }
    };
    const auto leastWidth = [&open](const QString &text, double measure, QMainWindow &window) {
        auto *app = new MyApp([](ui::Navigator *navigator) { routes::installRootRoutes(*navigator); });
        window.setCentralWidget(app);
        window.resize(700, 600);
        window.show();
        open(app->navigator(), text, measure);
        QTest::qWait(200); // the page is built and laid out over a few turns
        return window.minimumWidth();
    };
    QMainWindow shortData;
    const int least = leastWidth(QStringLiteral("Asha Verma"), 70, shortData);
    QMainWindow longData;
    QCOMPARE(leastWidth(QString(5000, QLatin1Char('W')), 1e40, longData), least);
    QCOMPARE(longData.width(), 700);
    // Nothing runs off the right edge of a page that scrolls up and down only.
    for (QScrollArea *scroll : longData.findChildren<QScrollArea *>()) {
        if (!scroll->isVisible() || !scroll->widget()
            || scroll->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            continue;
        QVERIFY2(scroll->widget()->width() <= scroll->viewport()->width(),
            qPrintable(scroll->objectName()
                + QStringLiteral(": %1 in %2")
                      .arg(scroll->widget()->width())
                      .arg(scroll->viewport()->width())));
    }
}

QTEST_MAIN(AppFrameTest)
#include "tst_app_frame.moc"
