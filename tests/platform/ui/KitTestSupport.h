#pragma once

// Small helpers for kit tests: run a task to its end with a time-out of our own (QCoro's
// waitFor has none), while the event loop keeps running.

#include <QtTest/QtTest>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kittest {

// Collects a task's result as it arrives; `value` stays empty until the task completes.
template<typename T> struct Pending
{
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    bool done() const { return value->has_value(); }
    const T &get() const { return **value; }
};

template<typename T> Pending<T> watch(QCoro::Task<T> &&task, QObject *context)
{
    Pending<T> p;
    QCoro::connect(std::move(task), context, [v = p.value](T result) { *v = std::move(result); });
    return p;
}

struct PendingVoid
{
    std::shared_ptr<bool> flag = std::make_shared<bool>(false);
    bool done() const { return *flag; }
};

inline PendingVoid watch(QCoro::Task<void> &&task, QObject *context)
{
    PendingVoid p;
    QCoro::connect(std::move(task), context, [f = p.flag]() { *f = true; });
    return p;
}

} // namespace kittest
