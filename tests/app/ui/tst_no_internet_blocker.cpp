#include "services/NetworkService.h"
#include "system/Connectivity.h"
#include "ui/anim/Animation.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/NoInternetBlocker.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace std::chrono_literals;

class NoInternetBlockerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ui::AppFrame> frame;
    QPushButton *pageButton = nullptr;
    int clicks = 0;

private Q_SLOTS:
    void initTestCase() { ui::Animation::setEnabled(false); }

    void init()
    {
        clicks = 0;
        frame = std::make_unique<ui::AppFrame>();
        frame->resize(480, 640);
        auto *page = new QWidget;
        page->setAutoFillBackground(true);
        pageButton = new QPushButton(QStringLiteral("Save member"), page);
        pageButton->setGeometry(20, 20, 160, 40);
        connect(pageButton, &QPushButton::clicked, this, [this] { ++clicks; });
        auto *label = new QLabel(QStringLiteral("Members"), page);
        label->setGeometry(20, 300, 300, 40);
        frame->navigator()->push(page);
        frame->show();
    }
    void cleanup() { frame.reset(); }

    // No overlay before the start delay, whatever the network; after it the overlay covers
    // the window and takes the clicks while offline, and lets them through once online.
    void appearsAfterTheDelayAndBlocksClicks()
    {
        FakeConnectivity net;
        net.setState(Connectivity::State::None);
        NetworkService service(&net);
        QVERIFY(!service.isOnline());

        NoInternetBlocker::installAfterDelay(frame->overlays(), service, 300ms);
        QTest::qWait(150);
        QVERIFY(!frame->overlays()->frameLayer());
        QTest::mouseClick(pageButton, Qt::LeftButton);
        QCOMPARE(clicks, 1);

        QTRY_VERIFY(frame->overlays()->frameLayer());
        auto *blocker = qobject_cast<NoInternetBlocker *>(frame->overlays()->frameLayer());
        QVERIFY(blocker);
        QVERIFY(blocker->isVisible());
        QCOMPARE(blocker->geometry(), frame->rect());
        QVERIFY(blocker->isPulseRunning());
        QTRY_VERIFY(frame->overlays()->isInputBlocked());
        QTest::qWait(20); // the manager puts up its input guard on the next turn
        QTest::mouseClick(pageButton, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        // A click on the overlay itself ends there too.
        QTest::mouseClick(blocker, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicks, 1);

        // Back online: the overlay hides, the pulse stops, clicks reach the page.
        net.setReachable(Connectivity::defaultProbeAddresses().first(), true);
        net.setState(Connectivity::State::Connected);
        QTRY_VERIFY(service.isOnline());
        QVERIFY(!blocker->isVisible());
        QVERIFY(!blocker->isPulseRunning());
        QTRY_VERIFY(!frame->overlays()->isInputBlocked());
        QTest::mouseClick(pageButton, Qt::LeftButton);
        QCOMPARE(clicks, 2);
    }

    // An online start puts a hidden overlay that draws nothing; a window closed before the
    // delay ends leaves nothing behind.
    void onlineAndEarlyClose()
    {
        FakeConnectivity net;
        net.setReachable(Connectivity::defaultProbeAddresses().first(), true);
        NetworkService service(&net);
        NoInternetBlocker::installAfterDelay(frame->overlays(), service, 50ms);
        QTRY_VERIFY(frame->overlays()->frameLayer());
        QVERIFY(!frame->overlays()->frameLayer()->isVisible());
        QVERIFY(!frame->overlays()->isInputBlocked());

        ui::AppFrame other;
        NoInternetBlocker::installAfterDelay(other.overlays(), service, 50ms);
        frame.reset(); // nothing of the first window is touched again
        QTest::qWait(100);
        QVERIFY(other.overlays()->frameLayer());
        QCOMPARE(NoInternetBlocker::startDelay, 4000ms);
    }

    // The pulse follows the flag: on when offline, off when online; the flag false draws
    // nothing and takes no input.
    void pulseFollowsTheFlag()
    {
        ui::Animation::setEnabled(true);
        NoInternetBlocker blocker(true);
        QVERIFY(blocker.isPulseRunning());
        blocker.setOffline(true);
        QVERIFY(blocker.isPulseRunning());
        blocker.setOffline(false);
        QVERIFY(!blocker.isPulseRunning());
        QVERIFY(blocker.isHidden());
        blocker.setOffline(true);
        QVERIFY(blocker.isPulseRunning());
        ui::Animation::setEnabled(false);
    }

    // The overlay as it looks: saved for a look when KARVELLO_SHOTS names a folder.
    void renders()
    {
        const QPoint onButton = pageButton->geometry().center() + QPoint(0, 12);
        const QRgb before = frame->grab().toImage().pixel(onButton);
        auto *blocker = new NoInternetBlocker(false);
        frame->overlays()->setFrameLayer(blocker);
        blocker->setOffline(true);
        const QImage shot = frame->grab().toImage();
        QVERIFY(!shot.isNull());
        // The page is dimmed by black at 75 %: its accent button keeps a quarter of its blue.
        const int dimmedBlue = qBlue(shot.pixel(onButton));
        QVERIFY2(qAbs(dimmedBlue - qBlue(before) / 4) <= 3,
            qPrintable(QStringLiteral("%1 vs %2").arg(dimmedBlue).arg(qBlue(before))));
        const QString dir = qEnvironmentVariable("KARVELLO_SHOTS");
        if (!dir.isEmpty())
            QVERIFY(shot.save(dir + QStringLiteral("/no_internet_blocker.png")));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ui::Theme::apply(app);
    NoInternetBlockerTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_no_internet_blocker.moc"
