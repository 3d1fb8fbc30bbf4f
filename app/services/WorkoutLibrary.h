#pragma once

#include "data/models/WorkoutV2.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

#include <optional>

// The process-wide exercise library, read from the shipped catalogue
// ("assets/workout/data/workouts_v2.json") once and kept for the rest of the process,
// across gym changes and logouts. The catalogue is parsed on a worker thread.
class WorkoutLibrary
{
public:
    static WorkoutLibrary &instance();

    // Every exercise in catalogue order; empty until the first successful load.
    const QList<WorkoutV2> &all() const { return m_all; }
    bool loaded() const { return m_loaded; }
    bool isLoaded() const { return m_loaded; }

    // Loads the library once per process; later calls complete at once. A failure is
    // passed on and leaves the library as it was, so the next call tries again.
    QCoro::Task<> ensureLoaded();

    // The catalogue text as a list of exercises; throws on anything that breaks the
    // catalogue's format (not an array, an element that is no object, a value of the
    // wrong type). Touches no shared state: it runs on a worker.
    static QList<WorkoutV2> _parseWorkouts(const QByteArray &text);

    // The first exercise with the id; none when there is none (or nothing is loaded).
    std::optional<WorkoutV2> byId(const QString &id) const;
    const WorkoutV2 *find(const QString &id) const;
    // The exercises whose name, a body part, an equipment or a muscle contains the query
    // (trimmed, any case), in catalogue order; the whole library for an empty query.
    QList<WorkoutV2> search(const QString &query) const;
    // The same as positions into all(), for callers that filter further.
    QList<int> searchIndexes(const QString &query) const;

    // Replaces the content (tests, benchmarks).
    void setWorkouts(QList<WorkoutV2> workouts);

private:
    WorkoutLibrary() = default;

    // Lower-case copies of what search() looks in, one per exercise.
    struct SearchKeys
    {
        QString name;
        QStringList fields; // body parts, equipment, target and secondary muscles, in that order
    };
    static QList<SearchKeys> keysFor(const QList<WorkoutV2> &workouts);

    QList<WorkoutV2> m_all;
    QList<SearchKeys> m_keys;
    bool m_loaded = false;
};

// The equipment and body-part names the exercise picker offers as filters, read from the
// shipped lists on every call.
namespace WorkoutFilters {
QCoro::Task<QStringList> loadEquipments();
QCoro::Task<QStringList> loadBodyParts();
// The "name" of every element of a JSON array, as text ("null" when missing); throws when
// the text is not an array.
QStringList _parseNames(const QByteArray &text);
} // namespace WorkoutFilters
