#pragma once

#include "Workers.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

// Works `work(first, last)` over the items [0, count) in pieces of `pieceSize` items, the
// pieces shared between the calling thread and the shared pool's free threads, and returns
// the pieces' results in the pieces' order. For the long passes over every row of a large gym
// (tens of thousands of invoices), whose time goes mostly to waiting for rows to come from
// memory: several threads wait at once. `work` runs on several threads at once, so it may
// only read what they share. The calling thread takes pieces too, so a call from a pool
// thread cannot wait on a full pool.
template<class Work> auto inPieces(qsizetype count, qsizetype pieceSize, const Work &work)
{
    using Result = std::invoke_result_t<const Work &, qsizetype, qsizetype>;
    struct Piece
    {
        qsizetype first;
        qsizetype last;
        Result result;
    };
    std::vector<Piece> pieces;
    pieceSize = std::max<qsizetype>(1, pieceSize);
    for (qsizetype first = 0; first < count; first += pieceSize)
        pieces.push_back({ first, std::min(count, first + pieceSize), Result() });
    if (pieces.size() == 1)
        pieces.front().result = work(pieces.front().first, pieces.front().last);
    else if (pieces.size() > 1)
        QtConcurrent::blockingMap(
            Workers::pool(), pieces, [&work](Piece &p) { p.result = work(p.first, p.last); });
    std::vector<Result> results;
    results.reserve(pieces.size());
    for (Piece &p : pieces)
        results.push_back(std::move(p.result));
    return results;
}
