// The PC/SC reader against a real PC/SC stack: a private pcscd with the vpcd reader driver
// and a virtual card that answers the UID request.
#include "system/NfcReader.h"
#include "system/Workers.h"
#include "virtual_card_reader.h"

#include <QCoroTask>
#include <QTest>

using namespace std::chrono_literals;
using Outcome = NfcPollResult::Outcome;

class TstPcscVirtualReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsTheVirtualCard()
    {
        const QString missing = virtual_reader::missingPackages();
        if (!missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no virtual reader: install ") + missing));
        virtual_reader::Daemon daemon;
        qputenv("PCSCLITE_CSOCK_NAME", daemon.socketPath().toUtf8());
        QString error;
        QVERIFY2(daemon.start(&error), qPrintable(error));
        virtual_reader::Card card(QByteArray::fromHex("04A1B2C3D4E5F6"));
        QVERIFY(card.insertInto(daemon.readerPort()));
        PcscNfcReader reader;
        QVERIFY(QCoro::waitFor(reader.isAvailable()));
        const NfcPollResult result = QCoro::waitFor(reader.poll(10s));
        QCOMPARE(result.outcome, Outcome::Tag);
        QCOMPARE(result.uid, QStringLiteral("04A1B2C3D4E5F6"));
        QVERIFY(card.uidRequests() >= 1);
        reader.finish();

        // A screen that closes while its scan waits destroys the reader: the wait ends as
        // finished, and the worker lets go of the session only after it is done with it.
        card.remove();
        // The daemon has noticed that the card is gone once a short poll finds none.
        QVERIFY(QTest::qWaitFor(
            [&reader] { return QCoro::waitFor(reader.poll(300ms)).outcome == Outcome::TimedOut; }, 30000));
        for (int round = 0; round < 3; ++round) {
            auto *waitingReader = new PcscNfcReader;
            QCoro::Task<NfcPollResult> waiting = waitingReader->poll(10s);
            // Destroyed once a worker runs its poll (before that it ends as finished too).
            (void)QTest::qWaitFor([] { return Workers::pool()->activeThreadCount() > 0; }, 5000);
            delete waitingReader;
            const NfcPollResult ended = QCoro::waitFor(std::move(waiting));
            QVERIFY2(ended.outcome == Outcome::Finished, qPrintable(ended.message));
        }
    }
};

QTEST_GUILESS_MAIN(TstPcscVirtualReader)
#include "tst_pcsc_virtual_reader.moc"
