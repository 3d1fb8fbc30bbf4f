/*
 * Reads the relations, keys and functions of the public schema from PostgreSQL's catalog and gives
 * each request thread an unchanging snapshot of them. SharedSchema::load() fills a new
 * SchemaCache, publishes it under the mutex and renews the calling thread's view; other threads
 * keep their shared_ptr until their own refresh(). Lookups return pointers into a snapshot, so a
 * caller may rely on them only until its thread refreshes or releases its view.
 */
#include "SchemaCache.h"

#include "Db.h"

#include <nlohmann/json.hpp>

// Text that is empty or no JSON array gives an empty list. An element that is no string keeps its
// place as a null QString, so lists read side by side by index stay aligned.
static QStringList jsonStrings(const QByteArray &text)
{
    QStringList out;
    const auto j = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (j.is_array())
        for (const auto &e : j)
            out.append(e.is_string() ? QString::fromStdString(e.get<std::string>()) : QString());
    return out;
}

bool SchemaCache::load(PgConn &db, QString *error)
{
    // System columns have an attnum below 1, and dropped columns stay in pg_attribute, so both are
    // filtered out.
    PgResult tables = db.exec(R"SQL(
        SELECT c.relname,
               coalesce((SELECT json_agg(a.attname ORDER BY a.attnum) FROM pg_attribute a
                          WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped), '[]')
          FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
         WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v', 'm', 'p', 'f'))SQL");
    // WITH ORDINALITY keeps the key's own column order, so columns[i] of a foreign key pairs with
    // refColumns[i]. The LEFT JOINs keep primary and unique keys, which reference no table.
    PgResult cons = db.exec(R"SQL(
        SELECT c.conname, c.contype, cl.relname,
               (SELECT json_agg(a.attname ORDER BY k.i) FROM unnest(c.conkey) WITH ORDINALITY k(n, i)
                  JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = k.n),
               ref.relname,
               (SELECT json_agg(a.attname ORDER BY k.i) FROM unnest(c.confkey) WITH ORDINALITY k(n, i)
                  JOIN pg_attribute a ON a.attrelid = c.confrelid AND a.attnum = k.n)
          FROM pg_constraint c
          JOIN pg_class cl ON cl.oid = c.conrelid
          JOIN pg_namespace n ON n.oid = cl.relnamespace
          LEFT JOIN pg_class ref ON ref.oid = c.confrelid
          LEFT JOIN pg_namespace rn ON rn.oid = ref.relnamespace
         WHERE n.nspname = 'public' AND c.contype IN ('p', 'u', 'f')
           AND (c.contype <> 'f' OR rn.nspname = 'public')
         ORDER BY c.conname)SQL");
    // proallargtypes is NULL when every argument is an input; proargtypes then supplies the types.
    // prokind 'f' leaves out aggregates, window functions and procedures.
    PgResult funcs = db.exec(R"SQL(
        SELECT p.proname, p.proretset, p.provolatile, format_type(p.prorettype, NULL),
               t.typtype = 'c' OR p.prorettype = 'record'::regtype,
               p.prorettype = 'void'::regtype,
               coalesce(array_to_json(p.proargnames), '[]'),
               coalesce(array_to_json(p.proargmodes), '[]'),
               (SELECT coalesce(json_agg(format_type(o, NULL) ORDER BY i), '[]')
                  FROM unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) WITH ORDINALITY u(o, i)),
               p.pronargdefaults,
               (SELECT rc.relname FROM pg_class rc JOIN pg_namespace rn ON rn.oid = rc.relnamespace
                 WHERE rc.oid = t.typrelid AND rn.nspname = 'public')
          FROM pg_proc p
          JOIN pg_namespace n ON n.oid = p.pronamespace
          JOIN pg_type t ON t.oid = p.prorettype
         WHERE n.nspname = 'public' AND p.prokind = 'f')SQL");
    // Checked before anything is cleared, so a failed query leaves the earlier contents in place.
    if (!tables.ok() || !cons.ok() || !funcs.ok()) {
        if (error)
            *error = QString::fromUtf8((!tables.ok() ? tables : !cons.ok() ? cons : funcs).message());
        return false;
    }

    m_tables.clear();
    m_functions.clear();
    m_fks.clear();
    for (int i = 0; i < tables.rows(); ++i) {
        TableInfo t;
        t.name = QString::fromUtf8(tables.value(i, 0));
        t.columns = jsonStrings(tables.value(i, 1));
        m_tables.insert(t.name, t);
    }
    for (int i = 0; i < cons.rows(); ++i) {
        const QByteArray type = cons.value(i, 1);
        const QString table = QString::fromUtf8(cons.value(i, 2));
        const QStringList cols = jsonStrings(cons.value(i, 3));
        if (type == "f") {
            m_fks.append({ QString::fromUtf8(cons.value(i, 0)), table, cols,
                QString::fromUtf8(cons.value(i, 4)), jsonStrings(cons.value(i, 5)) });
            continue;
        }
        auto it = m_tables.find(table);
        if (it == m_tables.end())
            continue;
        if (type == "p")
            it->primaryKey = cols;
        it->uniqueKeys.append(cols);
    }
    for (int i = 0; i < funcs.rows(); ++i) {
        FunctionInfo f;
        f.name = QString::fromUtf8(funcs.value(i, 0));
        f.returnsSet = funcs.value(i, 1) == "t";
        f.volatility = funcs.value(i, 2).isEmpty() ? 'v' : funcs.value(i, 2).at(0);
        f.returnType = QString::fromUtf8(funcs.value(i, 3));
        f.returnsComposite = funcs.value(i, 4) == "t";
        f.returnsVoid = funcs.value(i, 5) == "t";
        const QStringList names = jsonStrings(funcs.value(i, 6));
        const QStringList modes = jsonStrings(funcs.value(i, 7));
        const QStringList types = jsonStrings(funcs.value(i, 8));
        const int defaults = funcs.value(i, 9).toInt();
        f.returnTable = QString::fromUtf8(funcs.value(i, 10));
        for (int a = 0; a < types.size(); ++a) {
            // PostgreSQL stores no modes when all arguments are inputs.
            const QString mode = a < modes.size() ? modes[a] : QStringLiteral("i");
            // Only IN, INOUT and VARIADIC arguments are passed by a caller; OUT and TABLE columns
            // are skipped.
            if (mode != "i" && mode != "b" && mode != "v")
                continue;
            f.args.append({ a < names.size() ? names[a] : QString(), types[a], false });
        }
        // Defaults belong to the last input arguments, so they are counted from the end: with
        // three inputs and two defaults, indexes 2 and 1 are marked.
        for (int a = 0; a < defaults && a < f.args.size(); ++a)
            f.args[f.args.size() - 1 - a].hasDefault = true;
        // Overloads share a name, hence a list for each.
        m_functions[f.name].append(f);
    }
    m_loaded = true;
    return true;
}

// Null when the name is unknown.
const TableInfo *SchemaCache::table(const QString &name) const
{
    auto it = m_tables.constFind(name);
    return it == m_tables.constEnd() ? nullptr : &*it;
}

QList<const FunctionInfo *> SchemaCache::functions(const QString &name) const
{
    QList<const FunctionInfo *> out;
    auto it = m_functions.constFind(name);
    if (it != m_functions.constEnd())
        for (const FunctionInfo &f : *it)
            out.append(&f);
    return out;
}

SharedSchema::Snapshot SharedSchema::published() const
{
    QMutexLocker lock(&m_mutex);
    return m_published;
}

// The queries run without the lock, so readers wait only for the pointer swap. A failed load
// leaves the published cache as it was.
bool SharedSchema::load(PgConn &db, QString *error)
{
    auto fresh = std::make_shared<SchemaCache>();
    if (!fresh->load(db, error))
        return false;
    {
        QMutexLocker lock(&m_mutex);
        m_published = fresh;
    }
    refresh();
    return true;
}

// Assigning drops this thread's hold on its old snapshot, which is freed once no other thread
// holds it.
void SharedSchema::refresh()
{
    if (!m_view.hasLocalData())
        m_view.setLocalData(new Snapshot);
    *m_view.localData() = published();
}

// Takes a snapshot only if the thread has none; later calls return the same one until refresh().
// Before the first load it is an empty cache, not null.
const SchemaCache &SharedSchema::current()
{
    if (!m_view.hasLocalData())
        refresh();
    return **m_view.localData();
}
