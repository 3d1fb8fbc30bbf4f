#pragma once

#include <QtCore/QStringList>
#include <QtCore/QVariant>

namespace ui {

// The kinds of modal the kit shows; each has its own queue of answers for tests.
enum class ModalKind { Dialog, Confirm, Status, Sheet, Panel, DatePicker, TimePicker, File };

// Test seam: a test queues the next answer for a kind of modal; the next modal of that
// kind then closes at once with it, without being shown. Every modal also records what
// was asked (its object name, or its title), so tests can check which modal came up.
class TestAnswers
{
public:
    static void push(ModalKind kind, const QVariant &answer);
    static bool has(ModalKind kind);
    static QVariant take(ModalKind kind);
    static void clear(); // answers and records of all kinds

    static void recordAsked(ModalKind kind, const QString &what);
    static QStringList asked(ModalKind kind);
};

} // namespace ui
