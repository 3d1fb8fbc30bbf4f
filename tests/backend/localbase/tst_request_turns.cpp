// Request threads taken in turns, on their own: how many threads one caller holds at once,
// whose request a freed thread takes next (the caller served least of late, a caller that
// waits for each answer being remembered between its requests), which addresses are one
// caller, that the record of callers stays bounded, and that every request runs once.
#include "RequestTurns.h"

#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <map>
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

// Time that passes only when the test says (microseconds): what a request costs is then the
// test's to choose.
class HandClock
{
public:
    RequestTurns::Clock clock()
    {
        return [this] { return m_now.load(); };
    }
    void pass(qint64 ms) { m_now += ms * 1000; }

private:
    std::atomic<qint64> m_now { 1 };
};

// Requests of named callers, each holding its thread until the test ends it after the time
// it chooses, on a lane of its own. Every step waits until the lane has done what it sets
// off (a start, the bookkeeping of an end), so the order of starts is the lane's alone.
//
// Steps: "a#1" sends caller a's request 1 (a caller "@ADDRESS" is that address's, without an
// account); "-a#1=500" ends it once it runs, 500 ms after it started; "+500" lets 500 ms pass
// with nothing ended.
class Lane
{
public:
    explicit Lane(int threads)
    {
        m_pool.setMaxThreadCount(threads);
        turns = std::make_unique<RequestTurns>(m_pool, m_clock.clock());
    }
    ~Lane()
    {
        for (auto &[name, gate] : m_gates)
            gate->release(1 << 20);
        m_pool.waitForDone();
    }

    void step(const QString &step)
    {
        if (step.startsWith('+')) {
            m_clock.pass(step.mid(1).toLongLong());
        } else if (step.startsWith('-')) {
            const qsizetype at = step.indexOf('=');
            end(step.mid(1, at - 1), step.mid(at + 1).toLongLong());
        } else {
            send(step);
        }
    }

    // Ends every request left, in the order they started, at no cost; the order of all starts.
    QStringList finishAll()
    {
        while (m_ended.size() < m_sent && !QTest::currentTestFailed()) {
            const auto running = [&] {
                const QStringList all = started();
                const auto it = std::find_if(
                    all.cbegin(), all.cend(), [&](const QString &name) { return !m_ended.contains(name); });
                return it == all.cend() ? QString() : *it;
            };
            if (!QTest::qWaitFor([&] { return !running().isEmpty(); }, 60000))
                break;
            end(running(), 0);
        }
        return started();
    }

    QStringList started()
    {
        QMutexLocker lock(&m_mutex);
        return m_started;
    }

    std::unique_ptr<RequestTurns> turns;

private:
    static QByteArray callerOf(const QString &name)
    {
        const QString caller = name.left(name.indexOf('#'));
        return caller.startsWith('@') ? RequestTurns::addressCaller(caller.mid(1)) : caller.toUtf8();
    }

    void send(const QString &name)
    {
        auto gate = std::make_shared<QSemaphore>();
        m_gates[name] = gate;
        const int waiting = turns->waiting();
        const qsizetype before = started().size();
        ++m_sent;
        turns->run(callerOf(name), [this, name, gate] {
            {
                QMutexLocker lock(&m_mutex);
                m_started << name;
            }
            gate->acquire();
        });
        if (turns->waiting() == waiting) // started at once
            QVERIFY(QTest::qWaitFor([&] { return started().size() > before; }, 60000));
    }

    // Ends a running request `ms` after it started (every other running request is charged
    // that time too), and waits for what follows: its end counted and the next start, if any.
    void end(const QString &name, qint64 ms)
    {
        QVERIFY2(started().contains(name), qPrintable(name + " has not started"));
        const int waiting = turns->waiting();
        const qsizetype before = started().size();
        const quint64 finished = turns->finished();
        m_clock.pass(ms);
        m_gates.at(name)->release();
        m_ended.insert(name);
        QVERIFY(QTest::qWaitFor([&] { return turns->finished() > finished; }, 60000));
        if (waiting > 0)
            QVERIFY(QTest::qWaitFor([&] { return started().size() > before; }, 60000));
    }

    QThreadPool m_pool;
    HandClock m_clock;
    std::map<QString, std::shared_ptr<QSemaphore>> m_gates;
    QMutex m_mutex;
    QStringList m_started;
    qsizetype m_sent = 0;
    QSet<QString> m_ended;
};
} // namespace

class TestRequestTurns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void turns_data();
    void turns();
    void servedLeastGoesFirst_data();
    void servedLeastGoesFirst();
    void addressRanges_data();
    void addressRanges();
    void recordsStayBounded();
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
    // a clock that stands still: every request costs nothing, so callers are told apart by
    // the threads they hold and when they last started one
    auto turns = std::make_unique<RequestTurns>(pool, [] { return qint64(1); });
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

void TestRequestTurns::servedLeastGoesFirst_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<QStringList>("steps"); // as Lane takes them
    QTest::addColumn<QStringList>("order"); // every request, in the order they started

    // x holds the thread while the others line up behind it. A newcomer is taken to have been
    // served a second.
    QTest::newRow("a caller that waits for each answer goes after a newcomer")
        << 1 << QStringList { "a#1", "-a#1=3000", "x#1", "a#2", "b#1", "-x#1=10" }
        << QStringList { "a#1", "x#1", "b#1", "a#2" };
    QTest::newRow("but before one when it asked little")
        << 1 << QStringList { "a#1", "-a#1=300", "x#1", "b#1", "a#2", "-x#1=10" }
        << QStringList { "a#1", "x#1", "a#2", "b#1" };

    // Twenty new identities come at once, each with a request nobody knows: an account known
    // to ask little still goes first.
    QStringList steps, order, newcomers;
    for (int i = 1; i <= 20; ++i)
        newcomers << QStringLiteral("n%1#1").arg(i);
    steps << "o#1"
          << "-o#1=5"
          << "x#1" << newcomers << "o#2"
          << "-x#1=10";
    order << "o#1"
          << "x#1"
          << "o#2" << newcomers;
    QTest::newRow("an account that asks little goes ahead of many newcomers") << 1 << steps << order;

    // 40 accounts each sending one heavy request at a time, and an owner whose reads are small:
    // the owner's read, sent last, starts next, and the heavy ones follow, the one whose service
    // has decayed most first.
    steps.clear();
    order.clear();
    QStringList heavyAgain;
    for (int i = 1; i <= 40; ++i) {
        const QString first = QStringLiteral("h%1#1").arg(i);
        steps << first << "-" + first + "=1000";
        order << first;
        heavyAgain << QStringLiteral("h%1#2").arg(i);
    }
    steps << "o#1"
          << "-o#1=5"
          << "x#1" << heavyAgain << "o#2"
          << "-x#1=10";
    order << "o#1"
          << "x#1"
          << "o#2" << heavyAgain;
    QTest::newRow("an account that asks little goes ahead of many heavy ones") << 1 << steps << order;

    // The same on two threads: the read takes the first thread that frees.
    steps.clear();
    order.clear();
    for (int i = 1; i <= 10; ++i) {
        const QString first = QStringLiteral("h%1#1").arg(i);
        steps << first << "-" + first + "=1000";
        order << first;
    }
    steps << "o#1"
          << "-o#1=5"
          << "x#1"
          << "y#1";
    order << "o#1"
          << "x#1"
          << "y#1";
    for (int i = 1; i <= 10; ++i)
        steps << QStringLiteral("h%1#2").arg(i);
    steps << "o#2"
          << "-y#1=10";
    order << "o#2";
    for (int i = 1; i <= 10; ++i)
        order << QStringLiteral("h%1#2").arg(i);
    QTest::newRow("two threads, the small read takes the first freed") << 2 << steps << order;

    QTest::newRow("service decays: a caller long quiet goes ahead of one served just now")
        << 1 << QStringList { "a#1", "-a#1=1000", "+60000", "b#1", "-b#1=100", "x#1", "b#2", "a#2", "-x#1=0" }
        << QStringList { "a#1", "b#1", "x#1", "a#2", "b#2" };

    // Eight addresses of one /64 served 500 ms each are one caller served 4 s: a new address
    // of that /64 is no newcomer and goes after another client's address served 2 s.
    steps.clear();
    order.clear();
    for (int i = 1; i <= 8; ++i) {
        const QString first = QStringLiteral("@2001:db8:7:7::%1#1").arg(i);
        steps << first << "-" + first + "=500";
        order << first;
    }
    steps << "@2001:db8:9:9::1#1"
          << "-@2001:db8:9:9::1#1=2000"
          << "x#1"
          << "@2001:db8:7:7::99#1"
          << "@2001:db8:9:9::1#2"
          << "-x#1=0";
    order << "@2001:db8:9:9::1#1"
          << "x#1"
          << "@2001:db8:9:9::1#2"
          << "@2001:db8:7:7::99#1";
    QTest::newRow("addresses of one range are one caller") << 1 << steps << order;
}

void TestRequestTurns::servedLeastGoesFirst()
{
    QFETCH(int, threads);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, order);
    Lane lane(threads);
    for (const QString &step : std::as_const(steps)) {
        lane.step(step);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(lane.finishAll(), order);
    QCOMPARE(lane.turns->waiting(), 0);
}

void TestRequestTurns::addressRanges_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("oneCaller");
    QTest::newRow("global IPv6, the same /64") << "2001:db8:1:2::5"
                                               << "2001:db8:1:2:ffff::6" << true;
    QTest::newRow("global IPv6, the next /64") << "2001:db8:1:2::5"
                                               << "2001:db8:1:3::5" << false;
    QTest::newRow("link-local, one link") << "fe80::1%eth0"
                                          << "fe80::2%eth0" << true;
    QTest::newRow("link-local, two links") << "fe80::1%eth0"
                                           << "fe80::1%eth1" << false;
    QTest::newRow("unique-local, the same /64") << "fd12:3456:789a:1::5"
                                                << "fd12:3456:789a:1::6" << true;
    QTest::newRow("Teredo, one client's ports") << "2001:0:4136:e378:8000:63bf:3fff:fdd2"
                                                << "2001:0:4136:e378:8000:1:3fff:fdd2" << true;
    QTest::newRow("6to4, /64s of one site") << "2002:cb00:7107:1::5"
                                            << "2002:cb00:7107:2::5" << true;
    QTest::newRow("IPv4, each alone") << "203.0.113.5"
                                      << "203.0.113.6" << false;
    QTest::newRow("IPv4 and the same mapped into IPv6") << "203.0.113.5"
                                                        << "::ffff:203.0.113.5" << true;
    QTest::newRow("loopback, IPv4 and IPv6") << "127.0.0.1"
                                             << "::1" << false;
}

// Callers without an account are counted by the range a sender may take addresses from at
// will, as sign-in guesses are; an address is never taken for an account.
void TestRequestTurns::addressRanges()
{
    QFETCH(QString, address);
    QFETCH(QString, other);
    QFETCH(bool, oneCaller);
    QCOMPARE(RequestTurns::addressCaller(address) == RequestTurns::addressCaller(other), oneCaller);
    const QByteArray range = RequestTurns::addressCaller(address);
    QVERIFY(RequestTurns::accountCaller(range) != range);
    QVERIFY(RequestTurns::accountCaller(range.mid(range.indexOf(':') + 1)) != range);
}

// A flood of callers, each served once, keeps no more records than the bound, and the ones
// served least make room: a heavy caller's record outlives the flood, so a newcomer after it
// still goes first.
void TestRequestTurns::recordsStayBounded()
{
    const qsizetype flood = 3 * RequestTurns::kMaxQuiet;
    HandClock costs; // each flood request costs the lane a millisecond of this clock
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    RequestTurns turns(pool, costs.clock());
    turns.run("heavy", [&] { costs.pass(10000); });
    for (qsizetype i = 0; i < flood; ++i)
        turns.run("flood" + QByteArray::number(i), [&] { costs.pass(1); });
    QVERIFY(QTest::qWaitFor([&] { return turns.finished() == quint64(flood + 1); }, 120000));
    QVERIFY2(turns.remembered() <= RequestTurns::kMaxQuiet, qPrintable(QString::number(turns.remembered())));
    QVERIFY(turns.remembered() > 0);

    std::atomic<int> holding { 0 };
    QSemaphore go;
    QStringList started;
    QMutex mutex;
    const auto job = [&](const QString &name) {
        return [&, name] {
            {
                QMutexLocker lock(&mutex);
                started << name;
            }
            ++holding;
            go.acquire();
        };
    };
    turns.run("holder", job("holder"));
    QVERIFY(QTest::qWaitFor([&] { return holding.load() == 1; }, 60000));
    turns.run("heavy", job("heavy"));
    turns.run("newcomer", job("newcomer"));
    go.release(3);
    QVERIFY(QTest::qWaitFor([&] { return turns.finished() == quint64(flood + 4); }, 60000));
    pool.waitForDone();
    QCOMPARE(started, (QStringList { "holder", "newcomer", "heavy" }));
    QVERIFY(turns.remembered() <= RequestTurns::kMaxQuiet);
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
