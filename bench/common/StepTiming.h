#pragma once

// Timing one step of a screen benchmark many times: each step with the layout and paint it
// causes, as median, 99th percentile and slowest in milliseconds, beside the event loop's
// longest stall over all of them (common/StallMeter.h).
#include "common/StallMeter.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace Bench {

struct Timing
{
    double median = 0;
    double p99 = 0;
    double worst = 0;
    double stall = 0;
    double stallCpu = 0;
};

inline Timing measure(int rounds, const std::function<void(int)> &step)
{
    StallMeter meter;
    meter.start();
    std::vector<double> ms;
    ms.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        step(i);
        QApplication::processEvents(); // the layout and paint the change causes
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    Timing out;
    out.stall = meter.stop();
    out.stallCpu = meter.longestCpuMs();
    std::sort(ms.begin(), ms.end());
    out.median = ms[ms.size() / 2];
    out.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    out.worst = ms.back();
    return out;
}

inline void print(const char *what, const Timing &t)
{
    std::printf("%-40s median %7.3f  p99 %7.3f  worst %7.3f  stall %7.3f (cpu %7.3f) ms\n", what, t.median,
        t.p99, t.worst, t.stall, t.stallCpu);
}

} // namespace Bench
