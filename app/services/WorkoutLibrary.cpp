/*
 * Turns the exercise catalogue into an in-memory list and answers lookups and text searches from
 * it. ensureLoaded reads the text, has a pool thread parse it, and passes the result to
 * setWorkouts, which stores the exercises beside a parallel list of lower-case keys. Searches scan
 * the keys and use the matching positions to pick exercises, so until that first store they find
 * nothing. The filter name lists take a separate path: they are parsed on the calling thread and
 * not kept.
 */
#include "services/WorkoutLibrary.h"

#include "json/Json.h"
#include "system/AppError.h"
#include "system/Workers.h"
#include "utils/AppAssets.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kCatalogue = QStringLiteral("assets/workout/data/workouts_v2.json");

// What the worker hands back: the exercises and their search keys, or the error text.
struct Parsed
{
    QList<WorkoutV2> workouts;
    QString error;
};

// A std::exception from parsing becomes text here, and ensureLoaded throws it again as an AppError
// on the awaiting side. An empty error therefore means success.
Parsed parseOnWorker(const QByteArray &text)
{
    Parsed result;
    try {
        result.workouts = WorkoutLibrary::_parseWorkouts(text);
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
    }
    return result;
}

} // namespace

WorkoutLibrary &WorkoutLibrary::instance()
{
    static WorkoutLibrary library;
    return library;
}

QList<WorkoutV2> WorkoutLibrary::_parseWorkouts(const QByteArray &text)
{
    QVariant decoded;
    try {
        decoded = Json::parse(text);
    } catch (const Json::ParseError &e) {
        throw WorkoutFormatError(std::string("The exercise catalogue is not valid JSON: ") + e.what());
    }
    if (decoded.typeId() != QMetaType::QVariantList)
        throw WorkoutFormatError("The exercise catalogue is not a list");
    const QVariantList items = decoded.toList();
    QList<WorkoutV2> out;
    out.reserve(items.size());
    for (const QVariant &item : items) {
        // One bad element rejects the whole catalogue; no partial list is returned.
        if (item.typeId() != QMetaType::QVariantMap)
            throw WorkoutFormatError("An exercise of the catalogue is not an object");
        out.append(WorkoutV2::fromMap(item.toMap()));
    }
    return out;
}

QCoro::Task<> WorkoutLibrary::ensureLoaded()
{
    if (m_loaded)
        co_return;
    // Only the text goes to the worker and only the list comes back. The job is a named
    // value before the await: GCC 12 destroys temporaries of an awaited expression twice
    // when the coroutine later throws.
    QFuture<Parsed> job = QtConcurrent::run(Workers::pool(), parseOnWorker, AppAssets::read(kCatalogue));
    Parsed parsed = co_await job;
    if (!parsed.error.isEmpty())
        throw AppError(parsed.error);
    setWorkouts(std::move(parsed.workouts));
}

void WorkoutLibrary::setWorkouts(QList<WorkoutV2> workouts)
{
    // The keys must be built before the move empties the argument. Both lists keep the same length
    // and order, since searchIndexes returns positions in m_keys that search uses on m_all.
    m_keys = keysFor(workouts);
    m_all = std::move(workouts);
    m_loaded = true;
}

QList<WorkoutLibrary::SearchKeys> WorkoutLibrary::keysFor(const QList<WorkoutV2> &workouts)
{
    QList<SearchKeys> keys;
    keys.reserve(workouts.size());
    for (const WorkoutV2 &w : workouts) {
        SearchKeys k;
        k.name = w.name.toLower();
        // The values stay separate entries, so a query cannot match across two of them: with
        // "back" and "upper arms", "back upper" finds neither.
        for (const QStringList *list :
            { &w.bodyParts, &w.equipments, &w.targetMuscles, &w.secondaryMuscles }) {
            for (const QString &value : *list)
                k.fields.append(value.toLower());
        }
        keys.append(std::move(k));
    }
    return keys;
}

// The pointer refers into m_all, so it must not be kept across a setWorkouts call; byId returns a
// copy instead.
const WorkoutV2 *WorkoutLibrary::find(const QString &id) const
{
    for (const WorkoutV2 &w : m_all) {
        if (w.id == id)
            return &w;
    }
    return nullptr;
}

std::optional<WorkoutV2> WorkoutLibrary::byId(const QString &id) const
{
    const WorkoutV2 *w = find(id);
    return w ? std::optional<WorkoutV2>(*w) : std::nullopt;
}

QList<int> WorkoutLibrary::searchIndexes(const QString &query) const
{
    // Lower-cased like the keys, so " Press " becomes "press" and matches a name such as "Bench
    // Press".
    const QString q = query.trimmed().toLower();
    QList<int> out;
    out.reserve(m_all.size());
    for (int i = 0; i < m_keys.size(); ++i) {
        const SearchKeys &k = m_keys.at(i);
        bool hit = q.isEmpty() || k.name.contains(q);
        // Skipped when the name already matched and left at the first matching field, so a
        // position is added at most once.
        for (int f = 0; !hit && f < k.fields.size(); ++f)
            hit = k.fields.at(f).contains(q);
        if (hit)
            out.append(i);
    }
    return out;
}

QList<WorkoutV2> WorkoutLibrary::search(const QString &query) const
{
    if (query.trimmed().isEmpty())
        return m_all;
    QList<WorkoutV2> out;
    for (int i : searchIndexes(query))
        out.append(m_all.at(i));
    return out;
}

namespace WorkoutFilters {

QStringList _parseNames(const QByteArray &text)
{
    QVariant decoded;
    try {
        decoded = Json::parse(text);
    } catch (const Json::ParseError &e) {
        throw AppError(QStringLiteral("The filter list is not valid JSON: ") + QString::fromUtf8(e.what()));
    }
    if (decoded.typeId() != QMetaType::QVariantList)
        throw AppError(QStringLiteral("The filter list is not a list"));
    QStringList names;
    // An element that is not an object gives an empty map, so it counts as one with a missing name
    // instead of failing the list.
    for (const QVariant &item : decoded.toList())
        names.append(workout_values::text(item.toMap().value(QStringLiteral("name"))));
    return names;
}

QCoro::Task<QStringList> loadEquipments()
{
    co_return _parseNames(AppAssets::read(QStringLiteral("assets/workout/data/equipments.json")));
}

QCoro::Task<QStringList> loadBodyParts()
{
    co_return _parseNames(AppAssets::read(QStringLiteral("assets/workout/data/bodyparts.json")));
}

} // namespace WorkoutFilters
