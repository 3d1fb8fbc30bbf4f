#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <optional>

namespace ui {

// A one-shot result that a coroutine can await: the kit hands out `task()` when a page or
// a modal opens and calls `complete()` when it closes. The waiter is resumed on the next
// event-loop turn, never from inside the call that closed the page, so the navigator or
// overlay is in a consistent state when the caller's code continues.
template<typename T> class Completion
{
    struct State
    {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    Completion() : m_state(std::make_shared<State>()) { }

    bool isDone() const { return m_state->value.has_value(); }

    // Only the first completion counts; later ones are ignored.
    bool complete(T value) const
    {
        if (m_state->value)
            return false;
        m_state->value = std::move(value);
        if (auto h = std::exchange(m_state->waiter, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
        return true;
    }

    struct Awaiter
    {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
        T await_resume() { return *state->value; }
    };
    Awaiter operator co_await() const { return Awaiter { m_state }; }

    QCoro::Task<T> task() const
    {
        Completion self = *this;
        co_return co_await self;
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace ui
