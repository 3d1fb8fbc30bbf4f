#pragma once

// The process's memory as the kernel counts it.
#include <QByteArray>
#include <QFile>

namespace Bench {

// kB from /proc/self/status: "VmHWM:" the peak resident memory, "VmRSS:" the resident memory
// now; -1 where there is no such file.
inline long procKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Starts the peak resident memory ("VmHWM:") again from the memory resident now, so a later
// reading is the peak of what came after; false where the kernel does not allow it.
inline bool restartPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

} // namespace Bench
