/*
 * Keeps queued answers and asked names per modal kind in one process-wide store, so tests share
 * them until clear() is called.
 */
#include "ui/overlay/TestAnswers.h"

#include <QtCore/QHash>
#include <QtCore/QQueue>

namespace ui {

namespace {
struct Store
{
    QHash<int, QQueue<QVariant>> answers;
    QHash<int, QStringList> asked;
};
Store &store()
{
    static Store s;
    return s;
}
constexpr int kMaxRecords = 200;
} // namespace

void TestAnswers::push(ModalKind kind, const QVariant &answer)
{
    store().answers[int(kind)].enqueue(answer);
}

bool TestAnswers::has(ModalKind kind)
{
    const auto it = store().answers.constFind(int(kind));
    // An emptied queue keeps its entry in the hash, so finding the key is not enough.
    return it != store().answers.constEnd() && !it->isEmpty();
}

QVariant TestAnswers::take(ModalKind kind)
{
    auto &queue = store().answers[int(kind)];
    // An empty queue gives an invalid QVariant, as a queued invalid one would; only has() tells
    // them apart.
    return queue.isEmpty() ? QVariant() : queue.dequeue();
}

void TestAnswers::clear()
{
    store().answers.clear();
    store().asked.clear();
}

void TestAnswers::recordAsked(ModalKind kind, const QString &what)
{
    auto &list = store().asked[int(kind)];
    list.append(what);
    // One entry is added per call, so dropping the oldest one keeps the list at 200.
    if (list.size() > kMaxRecords)
        list.removeFirst();
}

QStringList TestAnswers::asked(ModalKind kind)
{
    return store().asked.value(int(kind));
}

} // namespace ui
