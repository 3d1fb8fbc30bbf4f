/*
 * Turns a QCoro task into a plain call: run starts it, turns a local event loop until it ends or
 * the limit passes, and returns the value or the caught error in an Outcome. The result travels
 * through a State that drive and run share, so a task that ends after the time-out still writes to
 * living memory. spin is for tests that wait for queued work and have no task to wait for.
 */
#pragma once

// Runs a QCoro task to its end inside a test, with a time-out of its own.
#include "supabase/BackendError.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <optional>
#include <type_traits>

namespace TestAsync {

struct Void
{
};

// std::optional cannot hold void, so a task without a result stores an empty Void, and ok() works
// for both.
template<typename T> using ValueOf = std::conditional_t<std::is_void_v<T>, Void, T>;

template<typename T> struct Outcome
{
    std::optional<ValueOf<T>> value;
    std::optional<Supabase::BackendError> error;
    QString otherError;
    bool done = false;
    bool timedOut = false;
    int loopTicks = 0; // turns of a 5 ms timer while waiting: the event loop kept running

    bool ok() const { return value.has_value(); }
    QString describe() const
    {
        if (timedOut)
            return QStringLiteral("timed out");
        if (error)
            return QStringLiteral("BackendError(%1, %2): %3")
                .arg(error->status())
                .arg(error->code(), error->message());
        if (!otherError.isEmpty())
            return QStringLiteral("exception: ") + otherError;
        return QStringLiteral("ok");
    }
};

template<typename T> struct State
{
    Outcome<T> outcome;
    QEventLoop *loop = nullptr;
};

template<typename T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->outcome.value = Void {};
        } else {
            state->outcome.value = co_await std::move(task);
        }
    } catch (const Supabase::BackendError &e) {
        // Caught first so that status and code are kept; other standard exceptions are reduced to
        // their text.
        state->outcome.error = e;
    } catch (const std::exception &e) {
        state->outcome.otherError = QString::fromUtf8(e.what());
    }
    // Set before quit, because a task that never suspends gets here before run has started its
    // loop.
    state->outcome.done = true;
    if (state->loop)
        state->loop->quit();
}

template<typename T> Outcome<T> run(QCoro::Task<T> task, int timeoutMs = 20000)
{
    auto state = std::make_shared<State<T>>();
    QEventLoop loop;
    state->loop = &loop;
    drive(std::move(task), state);
    // Quitting a loop that has not started has no effect on a later exec, so a task that is
    // already done must not enter it: the call would last until the time-out.
    if (!state->outcome.done) {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++state->outcome.loopTicks; });
        ticker.start(5);
        // The loop is the timer's context, so the callback, which refers to local variables,
        // cannot fire after this function has returned.
        QTimer::singleShot(timeoutMs, &loop, [&] {
            state->outcome.timedOut = true;
            loop.quit();
        });
        loop.exec();
    }
    // After a time-out the task may still end later. Without this it would call quit on a loop
    // that no longer exists.
    state->loop = nullptr;
    return state->outcome;
}

// Lets queued calls and timers run for a while.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace TestAsync
