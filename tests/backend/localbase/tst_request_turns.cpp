// Request threads taken in turns, on their own: how many threads one caller holds at once,
// whose request a freed thread takes next, and that every request runs once.
#include "RequestTurns.h"

#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QWaitCondition>

#include <memory>

namespace {
// Jobs that hold their thread until let go (one permit of `go` each), and what they did.
class Board
{
public:
    RequestTurns::Job job(const QByteArray &caller, const QString &name)
    {
        return [this, caller, name] {
            {
                QMutexLocker lock(&m_mutex);
                m_started << name;
                m_most[caller] = qMax(m_most[caller], ++m_running[caller]);
                m_mostInAll = qMax(m_mostInAll, ++m_inAll);
                m_changed.wakeAll();
            }
            go.acquire();
            QMutexLocker lock(&m_mutex);
            --m_running[caller];
            --m_inAll;
            ++m_finished;
            m_changed.wakeAll();
        };
    }

    // Waits (60 s at most) until n jobs have started; the names of those that did.
    QStringList startedOnce(int n)
    {
        QMutexLocker lock(&m_mutex);
        while (m_started.size() < n)
            if (!m_changed.wait(&m_mutex, 60000))
                break;
        return m_started;
    }
    bool finishedOnce(int n)
    {
        QMutexLocker lock(&m_mutex);
        while (m_finished < n)
            if (!m_changed.wait(&m_mutex, 60000))
                return false;
        return true;
    }
    int most(const QByteArray &caller)
    {
        QMutexLocker lock(&m_mutex);
        return m_most.value(caller);
    }
    int mostInAll()
    {
        QMutexLocker lock(&m_mutex);
        return m_mostInAll;
    }

    QSemaphore go;

private:
    QMutex m_mutex;
    QWaitCondition m_changed;
    QStringList m_started;
    QHash<QByteArray, int> m_running, m_most;
    int m_inAll = 0, m_mostInAll = 0, m_finished = 0;
};

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}
} // namespace

class TestRequestTurns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void turns_data();
    void turns();
    void everyRequestRunsOnce();
};

void TestRequestTurns::turns_data()
{
    // Jobs are named by caller and number ("a1" is caller a's first) and sent in the order
    // given. The first round starts at once; after that one running job ends at a time, and
    // each round is what starts then.
    QTest::addColumn<int>("threads");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QList<QStringList>>("rounds");
    QTest::newRow("one caller holds all threads but one")
        << 4 << QStringList { "a1", "a2", "a3", "a4", "a5" }
        << QList<QStringList> { { "a1", "a2", "a3" }, { "a4" }, { "a5" } };
    QTest::newRow("another caller takes the thread left")
        << 4 << QStringList { "a1", "a2", "a3", "a4", "a5", "b1" }
        << QList<QStringList> { { "a1", "a2", "a3", "b1" } };
    QTest::newRow("a freed thread goes to the caller holding fewest")
        << 4 << QStringList { "a1", "a2", "a3", "a4", "b1", "b2", "c1" }
        << QList<QStringList> { { "a1", "a2", "a3", "b1" }, { "c1" } };
    QTest::newRow("one thread, callers take turns")
        << 1 << QStringList { "a1", "a2", "a3", "b1", "b2" }
        << QList<QStringList> { { "a1" }, { "b1" }, { "a2" }, { "b2" }, { "a3" } };
    QTest::newRow("two threads, one each")
        << 2 << QStringList { "a1", "a2", "b1", "b2" } << QList<QStringList> { { "a1", "b1" } };
}

void TestRequestTurns::turns()
{
    QFETCH(int, threads);
    QFETCH(QStringList, sent);
    QFETCH(QList<QStringList>, rounds);
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    auto turns = std::make_unique<RequestTurns>(pool);
    QCOMPARE(turns->share(), qMax(1, threads - 1));
    Board board;
    for (const QString &name : std::as_const(sent))
        turns->run(name.left(1).toUtf8(), board.job(name.left(1).toUtf8(), name));

    int started = 0;
    for (qsizetype round = 0; round < rounds.size(); ++round) {
        if (round > 0)
            board.go.release(1);
        const QStringList now = board.startedOnce(started + int(rounds[round].size()));
        QCOMPARE(sorted(now.mid(started)), sorted(rounds[round]));
        started = int(now.size());
    }
    board.go.release(int(sent.size()));
    QVERIFY(board.finishedOnce(int(sent.size())));
    pool.waitForDone();
    QCOMPARE(sorted(board.startedOnce(int(sent.size()))), sorted(sent));
    QVERIFY(board.mostInAll() <= threads);
    for (const QByteArray caller : { "a", "b", "c" })
        QVERIFY2(board.most(caller) <= turns->share(), caller.constData());
    QCOMPARE(turns->waiting(), 0);
}

// Requests of many callers sent from several threads while others end: each runs once, no
// caller ever holds more than its share and the lane never more than its threads.
void TestRequestTurns::everyRequestRunsOnce()
{
    constexpr int kThreads = 4, kCallers = 6, kEach = 40;
    QThreadPool pool;
    pool.setMaxThreadCount(kThreads);
    auto turns = std::make_unique<RequestTurns>(pool);
    Board board;
    board.go.release(kCallers * kEach);
    QThreadPool senders;
    senders.setMaxThreadCount(kCallers);
    for (int c = 0; c < kCallers; ++c) {
        senders.start([&, c] {
            const QByteArray caller = QByteArray(1, char('a' + c));
            for (int i = 0; i < kEach; ++i)
                turns->run(caller, board.job(caller, QString::fromLatin1(caller) + QString::number(i)));
        });
    }
    senders.waitForDone();
    QVERIFY(board.finishedOnce(kCallers * kEach));
    pool.waitForDone();
    const QStringList started = board.startedOnce(kCallers * kEach);
    QCOMPARE(started.size(), kCallers * kEach);
    QCOMPARE(QSet<QString>(started.cbegin(), started.cend()).size(), kCallers * kEach);
    QVERIFY(board.mostInAll() <= kThreads);
    for (int c = 0; c < kCallers; ++c)
        QVERIFY(board.most(QByteArray(1, char('a' + c))) <= turns->share());
    QCOMPARE(turns->waiting(), 0);
}

QTEST_GUILESS_MAIN(TestRequestTurns)
#include "tst_request_turns.moc"
