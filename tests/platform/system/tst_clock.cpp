#include "system/Clock.h"

#include <QTest>
#include <QThread>

class TstClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { Clock::reset(); }

    void fixedClockStands()
    {
        const QDateTime moment(QDate(2026, 3, 1), QTime(23, 59, 59));
        Clock::setFixed(moment);
        QCOMPARE(Clock::now(), moment);
        QCOMPARE(Clock::today(), QDate(2026, 3, 1));
        QVERIFY(Clock::isOverridden());
    }

    void advancingClockRunsFromItsStart()
    {
        const QDateTime start(QDate(2026, 2, 28), QTime(23, 59, 59, 990));
        Clock::setAdvancing(start);
        QThread::msleep(30);
        QVERIFY(Clock::now() > start);
        QCOMPARE(Clock::today(), QDate(2026, 3, 1)); // crossed midnight
    }

    void resetReturnsToSystemTime()
    {
        Clock::setFixed(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        Clock::reset();
        QVERIFY(!Clock::isOverridden());
        QVERIFY(qAbs(Clock::now().secsTo(QDateTime::currentDateTime())) < 5);
    }
};

QTEST_GUILESS_MAIN(TstClock)
#include "tst_clock.moc"
