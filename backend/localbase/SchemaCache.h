// What REST needs to know about the exposed schema (public): tables and their columns,
// keys, foreign keys (for embedding) and functions (for rpc). Loaded from the catalog at
// start and again when a request names something the cache does not know.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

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
    QList<FunctionArg> args;     // input arguments in order
    QString returnType;
    bool returnsSet = false;
    bool returnsVoid = false;
    bool returnsComposite = false;
    QString returnTable;         // when the result rows are a public table's rows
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
