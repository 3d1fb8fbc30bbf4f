#pragma once

#include "Workers.h"

#include <QThreadPool>

#include <utility>

// Lets go of a large value (a table of shared rows, an index of keys) on a worker instead of
// the window's thread: dropping the last copy of a list of tens of thousands of rows touches
// every row's count, which is long enough to be felt. The value must be safe to destroy on
// another thread (implicitly shared rows and strings are: their counts are atomic).
template<class T> void releaseOnWorker(T value)
{
    Workers::pool()->start([held = std::move(value)]() mutable { T gone = std::move(held); });
}
