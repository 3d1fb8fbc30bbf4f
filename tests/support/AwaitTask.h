/*
 * run() starts drive() on the task and, unless that ends at once, spins a nested event loop until
 * drive() or the timer quits it. Both share one State; drive() holds its own shared_ptr to it, so
 * a task that ends after the time-out still has somewhere to write.
 */
#pragma once

// Runs a QCoro task to its end inside a test, with a time-out of its own; rethrows what the
// task threw.
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace AwaitTask {

template<typename T> struct State
{
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
};

template<typename T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value = true;
        } else {
            state->value = co_await std::move(task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

template<typename T> T run(QCoro::Task<T> task, int timeoutMs = 20000)
{
    auto state = std::make_shared<State<T>>();
    auto driver = drive(std::move(task), state);
    // A task that never suspended has already called quit(), which would not stop a loop started
    // afterwards.
    if (!state->done) {
        // The loop is the timer's context: once the State is gone, a late timer calls nothing.
        QTimer::singleShot(timeoutMs, &state->loop, [s = state.get()] { s->loop.quit(); });
        state->loop.exec();
    }
    if (!state->done)
        throw std::runtime_error("task timed out");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

} // namespace AwaitTask
