/*
 * Builds filter conditions as plain values and renders them as query text later. The factories
 * don't throw on a bad column or an unusable value: they keep a problem text in the condition, and
 * problem() finds it anywhere in a tree. Rendering checks nothing, so problem() has to be asked
 * first, as QueryBuilder::where does. topLevel() writes the outermost condition as a key and a
 * value, and treeText() writes everything nested inside an or/and, where quotes keep commas and
 * brackets in a value from being read as syntax.
 */
#include "Filter.h"

#include "supabase/BackendError.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <QUuid>

namespace Supabase {

namespace Filter {

// Chooses the text form by the type the variant holds, not by what it could be converted to, so an
// unlisted type ends in the throw below. compare() and in() catch that and keep its message as the
// condition's problem.
QString valueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return value.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        // Writes the fewest digits that read back as the same double. The default precision of six
        // digits would send 1234567.5 as 1.23457e+06 and compare with another number.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        // The milliseconds must stay: plain ISODate drops them, and a gt or lt would then compare
        // with a slightly earlier time.
        return value.toTime().toString(Qt::ISODateWithMs);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::QUuid:
        return value.toUuid().toString(QUuid::WithoutBraces);
    default:
        break;
    }
    // An invalid variant has no type name, hence the fallback text.
    throw BackendError::request(QStringLiteral("A filter value of type %1 cannot be sent")
                                    .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "null")));
}

// Both the quote and the backslash need escaping; with the quote alone, a text ending in a
// backslash would swallow the closing quote. The text a"b\c becomes "a\"b\\c".
QString quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

// Checks each mark together with its neighbours, so '-' and '>' pass only as parts of an arrow. In
// data->>name the '-' has a '>' after it, and each '>' has a '-' or '>' before it; a-b and a>b are
// refused. The empty name is turned away first because front() and back() need a character.
bool isValidColumn(const QString &column)
{
    if (column.isEmpty())
        return false;
    for (qsizetype i = 0; i < column.size(); ++i) {
        const QChar c = column[i];
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'$' || c == u'.')
            continue;
        if (c == u'-' && i + 1 < column.size() && column[i + 1] == u'>')
            continue;
        if (c == u'>' && i > 0 && (column[i - 1] == u'-' || column[i - 1] == u'>'))
            continue;
        return false;
    }
    // A path may not start or end with a dot, nor stop at an arrow with no key after it.
    return column.front() != u'.' && column.back() != u'.' && !column.endsWith(u'>');
}

} // namespace Filter

namespace Like {

QString literal(const QString &text)
{
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            out += u'\\';
        // The underscore put in for '*' comes after the escape test, so it stays a wildcard, while
        // a typed underscore is escaped: 5%_* becomes 5\%\_ followed by a bare underscore.
        out += c == u'*' ? u'_' : c;
    }
    return out;
}

// The outer percent signs are added after escaping, so they work as wildcards and typed ones
// don't. Empty text gives %%, which matches any text that is not null.
QString contains(const QString &text)
{
    return u'%' + literal(text) + u'%';
}

QString startsWith(const QString &text)
{
    return literal(text) + u'%';
}

} // namespace Like

namespace {

QString isText(Is v)
{
    switch (v) {
    case Is::Null:
        return QStringLiteral("null");
    case Is::NotNull:
        return QStringLiteral("not_null");
    case Is::True:
        return QStringLiteral("true");
    case Is::False:
        return QStringLiteral("false");
    case Is::Unknown:
        return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enum, as each enumerator returns above.
    return QStringLiteral("null");
}

} // namespace

// The common path of the comparison and pattern factories. It goes on after a bad column, so the
// result is always a whole condition that carries its problem along.
Condition Condition::compare(Op op, const QString &column, const QVariant &value)
{
    Condition c;
    c.m_op = op;
    c.m_column = column;
    if (!Filter::isValidColumn(column))
        c.m_problem = QStringLiteral("Invalid column name in a filter: %1").arg(column);
    if (value.isNull() || !value.isValid()) {
        // Only equality has a meaning for null. neq("email", null) becomes Is::Null with the
        // negation set and renders as email=not.is.null; a gt or like without a value is a problem
        // instead.
        if (op == Op::Eq || op == Op::Neq) {
            c.m_op = Op::Is;
            c.m_is = Is::Null;
            c.m_negated = op == Op::Neq;
            return c;
        }
        if (c.m_problem.isEmpty())
            c.m_problem = QStringLiteral("A filter on %1 compares with no value").arg(column);
        return c;
    }
    // Booleans and numbers cannot carry filter syntax and go unquoted inside trees.
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        c.m_plain = true;
        break;
    // Other types that valueText accepts, such as Short or a date, leave m_plain false and are
    // quoted inside a tree.
    default:
        break;
    }
    try {
        c.m_value = Filter::valueText(value);
    } catch (const BackendError &e) {
        // The column's problem, if there is one, was found first and is kept.
        if (c.m_problem.isEmpty())
            c.m_problem = e.message();
    }
    return c;
}

Condition Condition::eq(const QString &column, const QVariant &value)
{
    return compare(Op::Eq, column, value);
}
Condition Condition::neq(const QString &column, const QVariant &value)
{
    return compare(Op::Neq, column, value);
}
Condition Condition::gt(const QString &column, const QVariant &value)
{
    return compare(Op::Gt, column, value);
}
Condition Condition::gte(const QString &column, const QVariant &value)
{
    return compare(Op::Gte, column, value);
}
Condition Condition::lt(const QString &column, const QVariant &value)
{
    return compare(Op::Lt, column, value);
}
Condition Condition::lte(const QString &column, const QVariant &value)
{
    return compare(Op::Lte, column, value);
}
Condition Condition::like(const QString &column, const QString &pattern)
{
    return compare(Op::Like, column, pattern);
}
Condition Condition::ilike(const QString &column, const QString &pattern)
{
    return compare(Op::Ilike, column, pattern);
}

Condition Condition::is(const QString &column, Is value)
{
    Condition c;
    c.m_op = Op::Is;
    c.m_column = column;
    c.m_is = value;
    if (!Filter::isValidColumn(column))
        c.m_problem = QStringLiteral("Invalid column name in a filter: %1").arg(column);
    return c;
}

// Values are turned into text here, so listText() has only strings to quote. A null element is a
// problem because SQL's IN never matches a null by equality. An empty list is accepted and renders
// as in.().
Condition Condition::in(const QString &column, const QVariantList &values)
{
    Condition c;
    c.m_op = Op::In;
    c.m_column = column;
    if (!Filter::isValidColumn(column))
        c.m_problem = QStringLiteral("Invalid column name in a filter: %1").arg(column);
    for (const QVariant &v : values) {
        if (v.isNull() || !v.isValid()) {
            c.m_problem = QStringLiteral("A list filter on %1 holds no value").arg(column);
            continue;
        }
        try {
            c.m_list.append(Filter::valueText(v));
        } catch (const BackendError &e) {
            c.m_problem = e.message();
        }
    }
    return c;
}

// Problems of the children are not copied up; problem() looks for them when asked. An empty list
// is refused here since there would be no branch to write.
Condition Condition::anyOf(const QList<Condition> &conditions)
{
    Condition c;
    c.m_op = Op::Or;
    c.m_children = conditions;
    if (conditions.isEmpty())
        c.m_problem = QStringLiteral("An or-filter needs at least one condition");
    return c;
}

Condition Condition::allOf(const QList<Condition> &conditions)
{
    Condition c;
    c.m_op = Op::And;
    c.m_children = conditions;
    if (conditions.isEmpty())
        c.m_problem = QStringLiteral("An and-filter needs at least one condition");
    return c;
}

// Flips the flag on a copy, so negating twice gives the first condition back. On neq(column,
// null), which is already a negated is-null, it yields a plain is.null.
Condition Condition::negated() const
{
    Condition c = *this;
    c.m_negated = !c.m_negated;
    return c;
}

// Its own problem comes first, then those of the children, depth first in list order.
QString Condition::problem() const
{
    if (!m_problem.isEmpty())
        return m_problem;
    for (const auto &child : m_children) {
        const QString p = child.problem();
        if (!p.isEmpty())
            return p;
    }
    return {};
}

QString Condition::opName() const
{
    switch (m_op) {
    case Op::Eq:
        return QStringLiteral("eq");
    case Op::Neq:
        return QStringLiteral("neq");
    case Op::Gt:
        return QStringLiteral("gt");
    case Op::Gte:
        return QStringLiteral("gte");
    case Op::Lt:
        return QStringLiteral("lt");
    case Op::Lte:
        return QStringLiteral("lte");
    case Op::Like:
        return QStringLiteral("like");
    case Op::Ilike:
        return QStringLiteral("ilike");
    case Op::Is:
        return QStringLiteral("is");
    case Op::In:
        return QStringLiteral("in");
    case Op::Or:
        return QStringLiteral("or");
    case Op::And:
        return QStringLiteral("and");
    }
    return {};
}

// Every element is quoted, numbers included: 1 and 2 give ("1","2"), and a value such as a,b
// remains one element.
QString Condition::listText() const
{
    QStringList parts;
    parts.reserve(m_list.size());
    for (const QVariant &v : m_list)
        parts.append(Filter::quoted(v.toString()));
    return u'(' + parts.join(u',') + u')';
}

// The place of "not." depends on the kind: a tree has it in the key, not.or=(...), and a column
// condition in the value, age=not.gt.5. Children go through treeText() at every depth, since only
// the outermost condition is split into key and value.
QPair<QString, QString> Condition::topLevel() const
{
    const QString neg = m_negated ? QStringLiteral("not.") : QString();
    switch (m_op) {
    case Op::Or:
    case Op::And: {
        QStringList parts;
        for (const auto &child : m_children)
            parts.append(child.treeText());
        return { neg + opName(), u'(' + parts.join(u',') + u')' };
    }
    case Op::Is:
        return { m_column, neg + QStringLiteral("is.") + isText(m_is) };
    case Op::In:
        return { m_column, neg + QStringLiteral("in.") + listText() };
    default:
        return { m_column, neg + opName() + u'.' + m_value.toString() };
    }
}

// Here "not." stands before or/and but after a column: not.and(...) beside age.not.gt.5. An or of
// name equal to a,b and age above 5 is written or(name.eq."a,b",age.gt.5) when nested.
QString Condition::treeText() const
{
    const QString neg = m_negated ? QStringLiteral("not.") : QString();
    switch (m_op) {
    case Op::Or:
    case Op::And: {
        QStringList parts;
        for (const auto &child : m_children)
            parts.append(child.treeText());
        return neg + opName() + u'(' + parts.join(u',') + u')';
    }
    case Op::Is:
        return m_column + u'.' + neg + QStringLiteral("is.") + isText(m_is);
    case Op::In:
        return m_column + u'.' + neg + QStringLiteral("in.") + listText();
    default:
        return m_column + u'.' + neg + opName() + u'.'
            + (m_plain ? m_value.toString() : Filter::quoted(m_value.toString()));
    }
}

} // namespace Supabase
