// Tunables of the request path, in one place: how many requests run at once and how long
// one statement may run for each kind of caller.
#pragma once

#include <QByteArray>

struct RequestSettings
{
    // Requests handled at the same time; each handler thread has database connections of
    // its own (two at most: the API role and the administrator). 0 = one per core. One
    // caller holds all of them but one at once (RequestTurns), so at least three: a caller
    // alone still has two requests running at once, and the third is left to the others.
    int workers = 0;
    static constexpr int kMinWorkers = 3;
    static constexpr int kMaxWorkers = 16;

    // Statement time-outs (PostgreSQL interval texts), per request. Anonymous and signed-in
    // callers get what a hosted project gives those roles; the service key and the server's
    // own bookkeeping (auth, storage) are capped too, so no request holds a connection for
    // ever.
    QByteArray anonStatementTimeout = "3s";
    QByteArray userStatementTimeout = "8s";
    QByteArray serviceStatementTimeout = "120s";
    QByteArray adminStatementTimeout = "30s";

    // Reads of more rows than this (a limit or a Range) are bulk reads: they run in a pool
    // of their own of bulkWorkers threads, two fewer than the cores so that short requests
    // always find a free core however many desks load a gym at once (0 = that default).
    int bulkRows = 100;
    int bulkWorkers = 0;
    static constexpr int kMaxBulkWorkers = 8;

    int workerCount() const;
    int bulkWorkerCount() const;
};
