#pragma once

// Running a coroutine to its end in a benchmark's main function: an event loop turns until
// the task has a value or an error, which is thrown again here.
#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <utility>

namespace Bench {

template<typename T> T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    auto driver = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            value = co_await std::move(t);
        } catch (...) {
            error = std::current_exception();
        }
        loop.quit();
    };
    auto d = driver(std::move(task));
    if (!value && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

} // namespace Bench
