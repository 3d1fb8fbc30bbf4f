#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace Supabase {

// The values `is` accepts.
enum class Is { Null, NotNull, True, False, Unknown };

// One typed filter condition. Conditions are combined with anyOf/allOf into the `or`
// and `and` trees of a query; every value in them is quoted and escaped when the query is
// built, so no value can add a branch or a list element.
class Condition
{
public:
    enum class Op { Eq, Neq, Gt, Gte, Lt, Lte, Like, Ilike, Is, In, Or, And };

    // A null value in eq/neq means "is null" / "is not null" (SQL's = NULL matches nothing).
    static Condition eq(const QString &column, const QVariant &value);
    static Condition neq(const QString &column, const QVariant &value);
    static Condition gt(const QString &column, const QVariant &value);
    static Condition gte(const QString &column, const QVariant &value);
    static Condition lt(const QString &column, const QVariant &value);
    static Condition lte(const QString &column, const QVariant &value);
    // Patterns: '%' any run, '_' one character ('*' is read as '%' by the server). Use
    // Like::literal/contains/startsWith to match typed text literally.
    static Condition like(const QString &column, const QString &pattern);
    static Condition ilike(const QString &column, const QString &pattern);
    static Condition is(const QString &column, Is value);
    static Condition in(const QString &column, const QVariantList &values);
    static Condition anyOf(const QList<Condition> &conditions); // or(...)
    static Condition allOf(const QList<Condition> &conditions); // and(...)

    Condition negated() const; // not.<...>

    Op op() const { return m_op; }
    bool isNegated() const { return m_negated; }
    QString column() const { return m_column; }

    // The query parameter for a top-level condition: key and value, not yet URL-encoded.
    // Top-level comparison values go verbatim (the server reads everything after the dot).
    QPair<QString, QString> topLevel() const;
    // The text of this condition inside an or/and tree, values quoted.
    QString treeText() const;

    // Empty when the condition can be built; else why not (bad column, unusable value).
    QString problem() const;

private:
    Condition() = default;
    static Condition compare(Op op, const QString &column, const QVariant &value);
    QString opName() const;
    QString listText() const;

    Op m_op = Op::Eq;
    bool m_negated = false;
    QString m_column;
    QVariant m_value;
    bool m_plain = false;
    QVariantList m_list;
    Is m_is = Is::Null;
    QList<Condition> m_children;
    QString m_problem;
};

namespace Filter {

// The text form of a filter value: bool "true"/"false", whole and decimal numbers, dates
// as ISO-8601 (local date-times without an offset, as rows store them), texts as they are.
// Throws BackendError(Request) for lists, maps and other values that are no filter value.
QString valueText(const QVariant &value);

// A value inside a tree or an in-list: always "..." with \ and " escaped.
QString quoted(const QString &text);

// Column names come from the code; anything but letters, digits, _ $ and the path marks
// . -> ->> is refused, so a name can never carry filter syntax.
bool isValidColumn(const QString &column);

} // namespace Filter

namespace Like {

// Escapes the LIKE wildcards so the text matches itself: \ % _ get a backslash. The server
// turns '*' into '%', so a literal '*' can only be matched as one arbitrary character ('_').
QString literal(const QString &text);
QString contains(const QString &text); // "%" + literal + "%"
QString startsWith(const QString &text); // literal + "%"

} // namespace Like
} // namespace Supabase
