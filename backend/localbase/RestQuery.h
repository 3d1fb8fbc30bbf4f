// The REST query grammar (select, filters, logic trees, order, paging) parsed into a tree,
// and the SQL built from it. Identifiers are always quoted and every value is a bound
// parameter: request text never becomes SQL text.
#pragma once

#include "Http.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class SchemaCache;
struct TableInfo;

// A failure answered with PostgREST's error body {code, message, details, hint}.
struct RestError
{
    int status = 400;
    QByteArray code;
    QString message;
    QString details;
    QString hint;
};

struct JsonStep
{
    QString key;
    bool index = false; // ->0
    bool asText = false; // ->>
};

struct Field
{
    QString name;
    QList<JsonStep> path;
    QString outName() const { return path.isEmpty() ? name : path.last().key; }
};

struct Condition
{
    enum Kind { Leaf, And, Or };
    Kind kind = Leaf;
    bool negate = false;
    Field field;
    QString op; // eq, neq, ..., in, is, fts...
    QString opArg; // fts language
    QString value;
    QStringList list; // in
    QList<Condition> children;
};

struct OrderTerm
{
    Field field;
    QString relation; // order=gyms(name).desc
    bool desc = false;
    int nulls = 0; // 0 default, 1 first, 2 last
};

struct SelectItem
{
    enum Kind { Star, Column, Embed };
    Kind kind = Column;
    QString alias;
    Field field;
    QString cast; // SQL type text from our own list
    QString relation;
    QString hint;
    bool inner = false;
    bool spread = false;
    QList<SelectItem> children;
    QString outName() const;
};

struct Level
{
    QList<Condition> where;
    QList<OrderTerm> order;
    qint64 limit = -1;
    qint64 offset = 0;
};

struct RestQuery
{
    QList<SelectItem> select;
    QHash<QString, Level> levels; // "" = the top level; "members", "members.gyms" = embeds
    bool hasSelect = false;

    // Reads select, order, limit, offset, or/and and every filter parameter; keys in
    // 'skip' (columns, on_conflict, rpc arguments) are left alone.
    static RestQuery parse(const QList<QPair<QString, QString>> &query, const QSet<QString> &skip);
    bool hasRootFilter() const { return !levels.value(QString()).where.isEmpty(); }
};

namespace RestGrammar {
QList<SelectItem> parseSelect(const QString &text);
Condition parseFilter(const Field &field, const QString &text); // "not.eq.x"
Condition parseLogic(const QString &key, const QString &text); // or / not.and, "(…)"
QList<OrderTerm> parseOrder(const QString &text);
Field parseField(const QString &text);
QStringList parseColumnList(const QString &text); // columns=, on_conflict=
} // namespace RestGrammar

struct Relationship
{
    QString target;
    bool toOne = false;
    QList<QPair<QString, QString>> join; // parent column, child column
};

class SqlBuilder
{
public:
    SqlBuilder(const SchemaCache &schema, const RestQuery &query) : m_schema(schema), m_q(query) { }

    QList<QByteArray> params;
    QByteArray param(const QString &value);
    QByteArray param(const QByteArray &value);
    QByteArray nextAlias();

    // Select list for rows of 'table' (may be empty for function results) under 'alias'.
    QByteArray selectList(
        const QString &table, const QList<SelectItem> &items, const QByteArray &alias, const QString &path);
    // WHERE conditions of the level at 'path' (filters, !inner embeds, embed null checks);
    // "TRUE" when none.
    QByteArray where(
        const QString &table, const QList<SelectItem> &items, const QByteArray &alias, const QString &path);
    QByteArray orderBy(const QString &table, const QByteArray &alias, const QString &path);
    // LIMIT/OFFSET of a level; maxRows caps the top level.
    QByteArray limitOffset(const QString &path, qint64 maxRows);

    Relationship resolve(const QString &parent, const QString &relation, const QString &hint) const;
    QByteArray column(const QByteArray &alias, const Field &f);
    // The same after checking that 'table' (when known to the schema cache) has the column.
    QByteArray column(const QString &table, const QByteArray &alias, const Field &f);

private:
    QByteArray condition(const Condition &c, const QString &table, const QList<SelectItem> &items,
        const QByteArray &alias, const QString &path);
    QByteArray leaf(const Condition &c, const QString &table, const QList<SelectItem> &items,
        const QByteArray &alias, const QString &path);
    QByteArray embedExists(
        const QString &table, const SelectItem &item, const QByteArray &alias, const QString &path);
    QByteArray joinSql(const Relationship &rel, const QByteArray &parent, const QByteArray &child);

    const SchemaCache &m_schema;
    const RestQuery &m_q;
    void checkColumn(const QString &table, const Field &f) const;

    int m_alias = 0;
    int m_embeds = 0;
};

QString childPath(const QString &path, const QString &name);
