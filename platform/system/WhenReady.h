#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <optional>
#include <type_traits>
#include <utility>

// Hands a worker's answer to `context`, on its thread, once the future is ready, unless
// `context` is gone by then: the answer is dropped with it. `done` takes either the result
// or the future itself (to take a large result out of it without a copy). A future that
// was cancelled, or whose work threw, calls nothing.
//
// QFuture::then(context, ...) of this Qt reaches the context from the worker's thread when
// the work ends, even when the context was deleted meanwhile: a screen or a store part
// closed while its worker ran crashed the program.
template<class T, class Done> void whenReady(QObject *context, QFuture<T> future, Done done)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)]() mutable {
            watcher->deleteLater();
            QFuture<T> ready = watcher->future();
            if (ready.isCanceled() || ready.resultCount() == 0)
                return;
            if constexpr (std::is_invocable_v<Done &, QFuture<T>>) {
                done(std::move(ready));
            } else {
                std::optional<T> result;
                try {
                    result.emplace(ready.takeResult());
                } catch (...) {
                    return;
                }
                done(std::move(*result));
            }
        });
    watcher->setFuture(std::move(future));
}
