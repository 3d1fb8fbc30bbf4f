#include "system/NfcReader.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;
using Outcome = NfcPollResult::Outcome;

// This machine has no tag reader (and usually no reader service): the PC/SC reader must
// say so plainly instead of failing or waiting out its time-out.
class TstNfcReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noReaderIsReportedCleanly()
    {
        PcscNfcReader reader;
        QVERIFY(!QCoro::waitFor(reader.isAvailable()));
        QElapsedTimer elapsed;
        elapsed.start();
        const NfcPollResult result = QCoro::waitFor(reader.poll(20s));
        QCOMPARE(result.outcome, Outcome::NoReader);
        QVERIFY(result.uid.isEmpty());
        QVERIFY(elapsed.elapsed() < 10000);
        reader.finish(); // finishing without a running poll is harmless
    }

    void finishedReaderCanPollAgain()
    {
        PcscNfcReader reader;
        reader.finish();
        const NfcPollResult result = QCoro::waitFor(reader.poll(1s));
        QCOMPARE(result.outcome, Outcome::NoReader);
    }

    void doubleAnswersFromItsQueue()
    {
        FakeNfcReader reader;
        reader.queue({ Outcome::Tag, QStringLiteral("04A1B2C3"), {} });
        QCOMPARE(QCoro::waitFor(reader.poll(1s)).uid, QStringLiteral("04A1B2C3"));
        QCOMPARE(QCoro::waitFor(reader.poll(1s)).outcome, Outcome::TimedOut);
        reader.setAvailable(false);
        QCOMPARE(QCoro::waitFor(reader.poll(1s)).outcome, Outcome::NoReader);
        reader.finish();
        QCOMPARE(reader.finishCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TstNfcReader)
#include "tst_nfcreader.moc"
