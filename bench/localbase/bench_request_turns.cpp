// What taking turns costs a request, the request itself aside: CPU time per request of the
// bookkeeping (a request queued, taken, charged its service time) for one caller alone and
// among many, and of telling which caller a request without an account is.
//   bench_request_turns [REQUESTS]
// The lane's one thread is held while the requests queue, then runs them back to back, so
// the figure holds no wake-up of a thread: only the turns' own work and an empty request.
#include "RequestTurns.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <cstdio>
#include <ctime>

namespace {
double cpuMicros()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// CPU microseconds per request of `requests` spread over `callers`, with `remembered` quiet
// callers served earlier on record.
double perRequest(int requests, int callers, int remembered)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    RequestTurns turns(pool);
    for (int i = 0; i < remembered; ++i)
        turns.run("quiet" + QByteArray::number(i), [] {});
    pool.waitForDone();
    QList<QByteArray> names;
    for (int i = 0; i < callers; ++i)
        names << "account:" + QByteArray::number(i);
    QSemaphore held;
    turns.run("holder", [&] { held.acquire(); });
    const double start = cpuMicros();
    for (int i = 0; i < requests; ++i)
        turns.run(names[i % callers], [] {});
    held.release();
    pool.waitForDone();
    return (cpuMicros() - start) / requests;
}

template<typename F> double perCall(int calls, F &&f)
{
    const double start = cpuMicros();
    for (int i = 0; i < calls; ++i)
        f(i);
    return (cpuMicros() - start) / calls;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? atoi(argv[1]) : 200000;
    std::printf("turn_one_caller %.3f us\n", perRequest(requests, 1, 0));
    std::printf("turn_40_callers %.3f us\n", perRequest(requests, 40, 0));
    std::printf("turn_40_callers_%d_on_record %.3f us\n", int(RequestTurns::kMaxQuiet),
        perRequest(requests, 40, int(RequestTurns::kMaxQuiet)));
    std::printf("turn_many_callers %.3f us\n", perRequest(requests, requests, 0));
    size_t sink = 0;
    std::printf("caller_of_ipv4 %.3f us\n", perCall(requests, [&](int i) {
        sink += size_t(RequestTurns::addressCaller(QStringLiteral("203.0.113.%1").arg(i % 250)).size());
    }));
    std::printf("caller_of_ipv6 %.3f us\n", perCall(requests, [&](int i) {
        sink += size_t(
            RequestTurns::addressCaller(QStringLiteral("2001:db8:1:2::%1").arg(i % 250, 0, 16)).size());
    }));
    return sink == 0;
}
