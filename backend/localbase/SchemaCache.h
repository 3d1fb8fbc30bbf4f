// What REST needs to know about the exposed schema (public): tables and their columns,
// keys, foreign keys (for embedding) and functions (for rpc). Loaded from the catalog at
// start and again when a request names something the cache does not know.
#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThreadStorage>

#include <memory>

class PgConn;

struct TableInfo
{
    QString name;
    QStringList columns;
    QStringList primaryKey;
    QList<QStringList> uniqueKeys; // primary key included
    bool hasColumn(const QString &c) const { return columns.contains(c); }
};

struct ForeignKey
{
    QString name;
    QString table;
    QStringList columns;
    QString refTable;
    QStringList refColumns;
};

struct FunctionArg
{
    QString name;
    QString type; // SQL type text from format_type()
    bool hasDefault = false;
};

struct FunctionInfo
{
    QString name;
    QList<FunctionArg> args; // input arguments in order
    QString returnType;
    bool returnsSet = false;
    bool returnsVoid = false;
    bool returnsComposite = false;
    QString returnTable; // when the result rows are a public table's rows
    char volatility = 'v';
};

class SchemaCache
{
public:
    bool load(PgConn &db, QString *error);
    const TableInfo *table(const QString &name) const;
    QList<const FunctionInfo *> functions(const QString &name) const;
    const QList<ForeignKey> &foreignKeys() const { return m_fks; }
    bool loaded() const { return m_loaded; }

private:
    QHash<QString, TableInfo> m_tables;
    QHash<QString, QList<FunctionInfo>> m_functions;
    QList<ForeignKey> m_fks;
    bool m_loaded = false;
};

// The cache as request threads share it. A reload publishes a new cache; each thread reads
// the one it took at the start of its request (refresh()), so a reload on another thread
// never changes or frees what a running request looks at.
class SharedSchema
{
public:
    // Loads a new cache and publishes it; the calling thread sees it at once.
    bool load(PgConn &db, QString *error);
    // Takes the latest published cache for the calling thread's next request.
    void refresh();
    const SchemaCache &current();
    // Drops the calling thread's view (before the thread or this object goes away).
    void release() { m_view.setLocalData(nullptr); }
    operator const SchemaCache &() { return current(); }

    const TableInfo *table(const QString &name) { return current().table(name); }
    QList<const FunctionInfo *> functions(const QString &name) { return current().functions(name); }
    const QList<ForeignKey> &foreignKeys() { return current().foreignKeys(); }
    bool loaded() { return current().loaded(); }

private:
    using Snapshot = std::shared_ptr<const SchemaCache>;
    Snapshot published() const;

    mutable QMutex m_mutex;
    Snapshot m_published = std::make_shared<const SchemaCache>();
    QThreadStorage<Snapshot *> m_view;
};
