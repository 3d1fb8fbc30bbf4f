/*
 * Turns the parameters of a REST query string into a tree of selects, filters, orders and limits,
 * then turns that tree into SQL with numbered parameters. RestQuery::parse hands each value to a
 * RestGrammar parser and files the result under the dotted path of its embed, the empty path being
 * the main table. SqlBuilder walks the select tree with the same paths, so each embed's subquery
 * picks up its own modifiers. The SQL text and the params list grow together and belong together.
 * Bad input leaves either stage as a thrown RestError.
 */
#include "RestQuery.h"

#include "Db.h"
#include "Limits.h"
#include "SchemaCache.h"

namespace {

// Nesting of embeds and logic trees is bounded so hostile input cannot exhaust the stack.
constexpr int kMaxDepth = 32;
// Counts the guards alive on this thread. Unwinding runs their destructors, so the count returns
// to its old value even when a parse ends in a thrown error, and the next request on the thread
// starts level.
thread_local int g_depth = 0;
struct DepthGuard
{
    DepthGuard();
    ~DepthGuard() { --g_depth; }
};

[[noreturn]] void parseError(const QString &what, const QString &details)
{
    throw RestError { 400, "PGRST100", QStringLiteral("\"failed to parse %1\"").arg(what), details, {} };
}

DepthGuard::DepthGuard()
{
    // The count is taken back by hand before the throw, because a constructor that throws never
    // gets its destructor run. Without that, each refused query would leave the thread one level
    // closer to the limit.
    if (++g_depth > kMaxDepth) {
        --g_depth;
        parseError(QStringLiteral("query"), QStringLiteral("nesting deeper than %1 levels").arg(kMaxDepth));
    }
}

// Splits at top-level commas, respecting parentheses and double quotes.
QStringList splitTop(const QString &s)
{
    // For "id,members(id,name)" the comma inside the parentheses is met at depth 1 and kept, so
    // the parts are "id" and "members(id,name)". Quotes and backslashes stay in the parts for the
    // later parsers to strip. An empty text gives one empty part, which the callers skip.
    QStringList out;
    int depth = 0;
    bool quoted = false;
    QString cur;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (quoted) {
            cur += c;
            // The escaped character is copied along with its backslash, so an escaped quote does
            // not end the quoted run.
            if (c == '\\' && i + 1 < s.size())
                cur += s[++i];
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        if (c == ',' && depth == 0) {
            out.append(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (depth != 0 || quoted)
        parseError(QStringLiteral("select (%1)").arg(s), QStringLiteral("unbalanced parentheses or quotes"));
    out.append(cur);
    return out;
}

// Maps the cast names a request may use to the type name written into the SQL. A type name cannot
// be a bound parameter and goes into the statement as plain text, so parseSelect lets through just
// the values of this table.
const QHash<QString, QString> &castTypes()
{
    static const QHash<QString, QString> types = {
        { "text", "text" },
        { "varchar", "varchar" },
        { "char", "char" },
        { "int2", "int2" },
        { "smallint", "int2" },
        { "int4", "int4" },
        { "int", "int4" },
        { "integer", "int4" },
        { "int8", "int8" },
        { "bigint", "int8" },
        { "numeric", "numeric" },
        { "decimal", "numeric" },
        { "float4", "float4" },
        { "real", "float4" },
        { "float8", "float8" },
        { "double precision", "float8" },
        { "bool", "bool" },
        { "boolean", "bool" },
        { "date", "date" },
        { "time", "time" },
        { "timestamp", "timestamp" },
        { "timestamptz", "timestamptz" },
        { "json", "json" },
        { "jsonb", "jsonb" },
        { "uuid", "uuid" },
        { "text[]", "text[]" },
        { "int8[]", "int8[]" },
    };
    return types;
}

// Gate for operator names. SqlBuilder::leaf compares the name with its own branches and takes
// whatever is left as wfts, so a name added here needs a branch there too.
const QSet<QString> &operators()
{
    static const QSet<QString> ops = { "eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "match",
        "imatch", "in", "is", "isdistinct", "fts", "plfts", "phfts", "wfts", "cs", "cd", "ov", "sl", "sr",
        "nxr", "nxl", "adj" };
    return ops;
}

// Reads one value of a list or tree at pos: "quoted" (backslash escapes; must be followed
// by , or ) else re-read unquoted), {array literal} when allowed, or a raw run.
QString readValue(const QString &s, int &pos, bool allowBraces)
{
    // pos moves only once the closing quote is found and a comma or parenthesis follows it.
    // Otherwise it still points at the opening quote, and the raw run below reads the same text
    // again with the quotes as ordinary characters.
    if (pos < s.size() && s[pos] == '"') {
        QString v;
        int i = pos + 1;
        bool closed = false;
        for (; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) {
                v += s[++i];
                continue;
            }
            if (s[i] == '"') {
                closed = true;
                break;
            }
            v += s[i];
        }
        if (closed && i + 1 < s.size() && (s[i + 1] == ',' || s[i + 1] == ')')) {
            pos = i + 1;
            return v;
        }
        // not a proper quoted value: fall through and take it raw
    }
    // An array literal such as {a,b} holds commas that would end a raw run, so it is taken whole
    // up to the first closing brace, braces included. Lists pass false for allowBraces, and there
    // a brace is a plain character.
    if (allowBraces && pos < s.size() && s[pos] == '{') {
        const int end = s.indexOf('}', pos);
        if (end < 0)
            parseError(QStringLiteral("logic tree (%1)").arg(s), QStringLiteral("unterminated {"));
        const QString v = s.mid(pos, end - pos + 1);
        pos = end + 1;
        return v;
    }
    // The raw run stops in front of the comma or parenthesis and leaves it for the caller, who
    // decides whether the list or tree goes on. An empty run is a valid empty value.
    const int start = pos;
    while (pos < s.size() && s[pos] != ',' && s[pos] != ')')
        ++pos;
    return s.mid(start, pos - start);
}

// "(a,"b,c", d )" starting at pos (which points at '('); leaves pos after ')'.
QStringList readList(const QString &s, int &pos, const QString &what)
{
    if (pos >= s.size() || s[pos] != '(')
        parseError(what, QStringLiteral("expected \"(\" to start the list"));
    // Leading spaces are skipped only before the first value. "()" returns an empty list, which
    // leaf() turns into FALSE, while "(a,)" gives two values, the second one empty.
    ++pos;
    QStringList out;
    while (pos < s.size() && s[pos] == ' ')
        ++pos;
    if (pos < s.size() && s[pos] == ')') {
        ++pos;
        return out;
    }
    while (true) {
        QString v = readValue(s, pos, false);
        if (pos >= s.size())
            parseError(what, QStringLiteral("expected \",\" or \")\" in the list"));
        if (s[pos] == ')') {
            // spaces before the closing parenthesis are dropped
            if (!v.isEmpty() && s[pos - 1] == ' ')
                while (v.endsWith(' '))
                    v.chop(1);
            out.append(v);
            ++pos;
            return out;
        }
        out.append(v);
        ++pos; // ','
    }
}

// "op.value" / "not.op.value" / "fts(english).value" into c (field already set).
void parseOpAndValue(Condition &c, const QString &text, int &pos, bool inTree, const QString &what)
{
    // The prefix flips the flag on the condition and is not part of the operator;
    // SqlBuilder::condition later wraps the finished test in NOT.
    if (text.mid(pos, 4) == QLatin1String("not.")) {
        c.negate = !c.negate;
        pos += 4;
    }
    // Only the first dot ends the operator, so "gte.1.5" gives the operator gte and the value
    // "1.5". For "fts(english).cat" the part before the dot is split again, leaving opArg
    // "english" and op "fts".
    int dot = text.indexOf('.', pos);
    if (dot < 0)
        parseError(what, QStringLiteral("expected an operator followed by \".\" and a value"));
    QString op = text.mid(pos, dot - pos);
    const int paren = op.indexOf('(');
    if (paren >= 0) {
        if (!op.endsWith(')'))
            parseError(what, QStringLiteral("bad operator modifier"));
        c.opArg = op.mid(paren + 1, op.size() - paren - 2);
        op = op.left(paren);
        if (!op.endsWith(QLatin1String("fts")))
            parseError(what, QStringLiteral("operator modifiers are supported for full-text search only"));
    }
    if (!operators().contains(op))
        parseError(what, QStringLiteral("unknown operator \"%1\"").arg(op));
    c.op = op;
    pos = dot + 1;
    if (op == QLatin1String("in")) {
        c.list = readList(text, pos, what);
        return;
    }
    // Inside a tree the value ends at a comma or closing parenthesis unless it is quoted or in
    // braces. A plain filter owns its whole text, so commas, quotes and parentheses in it are part
    // of the value.
    if (inTree) {
        c.value = readValue(text, pos, true);
    } else {
        c.value = text.mid(pos);
        pos = int(text.size());
    }
    // The word is checked and lowercased here because leaf() compares it with lowercase literals
    // and reads whatever remains as IS UNKNOWN.
    if (op == QLatin1String("is")) {
        const QString v = c.value.toLower();
        if (v != "null" && v != "not_null" && v != "true" && v != "false" && v != "unknown")
            parseError(what, QStringLiteral("is accepts only null, not_null, true, false or unknown"));
        c.value = v;
    }
    // An asterisk stands for the SQL wildcard, so "like.Jo*" matches with the pattern "Jo%". The
    // regular expression operators match and imatch are left alone, since an asterisk has its own
    // meaning there.
    if (op == QLatin1String("like") || op == QLatin1String("ilike"))
        c.value.replace('*', '%');
}

// Reads the field of one condition in a logic tree and leaves pos just after the dot, where the
// operator starts. An unquoted name ends at its first dot, so a name that contains a dot has to be
// quoted.
Field readTreeField(const QString &s, int &pos, const QString &what)
{
    QString raw;
    if (pos < s.size() && s[pos] == '"') {
        const int end = s.indexOf('"', pos + 1);
        if (end < 0)
            parseError(what, QStringLiteral("unterminated quoted field name"));
        // The quotes are kept in raw because parseField needs them to tell a quoted name from a
        // path with arrows.
        raw = s.mid(pos, end - pos + 1);
        pos = end + 1;
        // json arrows may follow a quoted name
        while (pos < s.size() && s[pos] != '.')
            raw += s[pos++];
    } else {
        while (pos < s.size() && s[pos] != '.' && s[pos] != ',' && s[pos] != ')')
            raw += s[pos++];
    }
    if (pos >= s.size() || s[pos] != '.')
        parseError(what, QStringLiteral("expected \"field.operator.value\""));
    ++pos;
    return RestGrammar::parseField(raw);
}

void parseTreeItems(Condition &group, const QString &s, int &pos, const QString &what);

Condition parseTreeItem(const QString &s, int &pos, const QString &what)
{
    bool negate = false;
    // Recognises a nested group by its word together with the opening parenthesis, so a column
    // called "or" in "or.eq.1" is still read as a field. len leaves the parenthesis out, because
    // parseTreeItems expects pos to point at it. kind is set only when the result is true.
    const auto startsTree = [&](int at, Condition::Kind *kind, int *len) {
        if (s.mid(at, 3) == QLatin1String("or(")) {
            *kind = Condition::Or;
            *len = 2;
            return true;
        }
        if (s.mid(at, 4) == QLatin1String("and(")) {
            *kind = Condition::And;
            *len = 3;
            return true;
        }
        return false;
    };
    Condition::Kind kind;
    int len = 0;
    // "not." is consumed here only in front of a group. For a single condition the negation stands
    // after the field, as in "age.not.eq.5", and parseOpAndValue handles it.
    if (s.mid(pos, 4) == QLatin1String("not.") && startsTree(pos + 4, &kind, &len)) {
        negate = true;
        pos += 4;
    }
    if (startsTree(pos, &kind, &len)) {
        Condition group;
        group.kind = kind;
        group.negate = negate;
        pos += len;
        parseTreeItems(group, s, pos, what);
        return group;
    }
    Condition c;
    c.field = readTreeField(s, pos, what);
    parseOpAndValue(c, s, pos, true, what);
    return c;
}

// Reads a parenthesised group into children and leaves pos after its closing parenthesis. It calls
// parseTreeItem, which calls back here for nested groups. "()" fails because an item needs a field
// and an operator, so a parsed group has at least one child and SqlBuilder::condition never writes
// empty parentheses.
void parseTreeItems(Condition &group, const QString &s, int &pos, const QString &what)
{
    DepthGuard depth;
    if (pos >= s.size() || s[pos] != '(')
        parseError(what, QStringLiteral("expected \"(\""));
    ++pos;
    while (true) {
        group.children.append(parseTreeItem(s, pos, what));
        if (pos >= s.size())
            parseError(what, QStringLiteral("expected \",\" or \")\""));
        if (s[pos] == ')') {
            ++pos;
            return;
        }
        if (s[pos] != ',')
            parseError(what, QStringLiteral("unexpected \"%1\" after a condition").arg(s[pos]));
        ++pos;
    }
}

// Reads a limit or offset. Text, a negative number and a number too large for 64 bits are all
// refused; a negative limit must not get through, since limitOffset() takes one to mean that no
// limit was given.
qint64 parseCount(const QString &key, const QString &v)
{
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok || n < 0)
        parseError(QStringLiteral("%1 (%2)").arg(key, v), QStringLiteral("expected a non-negative integer"));
    return n;
}

} // namespace

// This name is the key in the JSON answer and also the segment that addresses an embed in modifier
// keys. With "m:members(id)" the order parameter is therefore "m.order", not "members.order".
QString SelectItem::outName() const
{
    if (!alias.isEmpty())
        return alias;
    if (kind == Embed)
        return relation;
    return field.outName();
}

// Builds the key under which a level is stored and looked up. The parser and the SQL builder must
// form it alike, otherwise a filter on an embed would not be found. The root has the empty path,
// so "members" below it gets no leading dot, and "gyms" below that gives "members.gyms".
QString childPath(const QString &path, const QString &name)
{
    return path.isEmpty() ? name : path + '.' + name;
}

namespace RestGrammar {

// Splits a column name from its JSON path. "data->items->>0" gives the name "data", a step "items"
// that stays JSON, and a step 0 that is returned as text. After a quoted name just an arrow or the
// end of the text is accepted.
Field parseField(const QString &textIn)
{
    Field f;
    QString text = textIn.trimmed();
    int pos = 0;
    if (text.startsWith('"')) {
        const int end = text.indexOf('"', 1);
        if (end < 0)
            parseError(QStringLiteral("field (%1)").arg(text), QStringLiteral("unterminated quote"));
        f.name = text.mid(1, end - 1);
        pos = end + 1;
    } else {
        const int arrow = text.indexOf(QLatin1String("->"));
        f.name = arrow < 0 ? text : text.left(arrow);
        pos = arrow < 0 ? int(text.size()) : arrow;
    }
    while (pos < text.size()) {
        if (text.mid(pos, 2) != QLatin1String("->"))
            parseError(QStringLiteral("field (%1)").arg(text), QStringLiteral("expected \"->\""));
        JsonStep step;
        pos += 2;
        if (pos < text.size() && text[pos] == '>') {
            step.asText = true;
            ++pos;
        }
        int next = text.indexOf(QLatin1String("->"), pos);
        if (next < 0)
            next = int(text.size());
        step.key = text.mid(pos, next - pos);
        if (step.key.startsWith('"') && step.key.endsWith('"') && step.key.size() >= 2)
            step.key = step.key.mid(1, step.key.size() - 2);
        // A key that reads as a 64-bit integer becomes an array index, and column() writes it as a
        // number. Digits too long for 64 bits fail the conversion and stay a text key.
        bool isNum = false;
        step.key.toLongLong(&isNum);
        step.index = isNum;
        if (step.key.isEmpty())
            parseError(QStringLiteral("field (%1)").arg(text), QStringLiteral("empty json key"));
        f.path.append(step);
        pos = next;
    }
    if (f.name.isEmpty())
        parseError(QStringLiteral("field (%1)").arg(text), QStringLiteral("empty field name"));
    return f;
}

// Parses one level of a select and calls itself for what stands in an embed's parentheses. The
// order of the steps matters: the spread dots come off first, then the alias, then an embed is
// told from a column by its parenthesis, and only a column is searched for a cast.
QList<SelectItem> parseSelect(const QString &text)
{
    DepthGuard depth;
    QList<SelectItem> items;
    for (QString part : splitTop(text)) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        SelectItem item;
        if (part == QLatin1String("*")) {
            item.kind = SelectItem::Star;
            items.append(item);
            continue;
        }
        if (part.startsWith(QLatin1String("..."))) {
            item.spread = true;
            part = part.mid(3);
        }
        // alias:rest (a single colon outside quotes, not a cast)
        if (!part.startsWith('"')) {
            // In "day:created::date" the first colon is single, so "day" is the alias and the cast
            // stays in the rest. In "created::date" the first colon belongs to the cast and there
            // is no alias. A colon after the parenthesis belongs to an item inside the embed.
            const int colon = part.indexOf(':');
            const int paren = part.indexOf('(');
            if (colon > 0 && (paren < 0 || colon < paren) && part.mid(colon, 2) != QLatin1String("::")) {
                item.alias = part.left(colon);
                part = part.mid(colon + 1);
            }
        } else {
            const int end = part.indexOf('"', 1);
            if (end > 0 && part.mid(end + 1, 1) == QLatin1String(":")
                && part.mid(end + 1, 2) != QLatin1String("::")) {
                item.alias = part.mid(1, end - 1);
                part = part.mid(end + 2);
            }
        }
        // A part that still begins with a quote is a quoted column name, and a parenthesis in it
        // does not start an embed.
        const int paren = part.startsWith('"') ? -1 : int(part.indexOf('('));
        if (paren >= 0) {
            if (!part.endsWith(')'))
                parseError(QStringLiteral("select (%1)").arg(text),
                    QStringLiteral("expected \")\" after \"%1\"").arg(part));
            QString head = part.left(paren);
            const QString inside = part.mid(paren + 1, part.size() - paren - 2);
            // Catches the forms an aggregate can take: "count()" by its name and "amount.sum()" by
            // the dot in its head.
            if (head.isEmpty() || head == QLatin1String("count") || head.contains('.'))
                throw RestError { 400, "PGRST123",
                    QStringLiteral("Use of aggregate functions is not allowed"), {}, {} };
            // "gyms!gym_id!inner" gives the relation gyms, the hint gym_id and an inner join. The
            // words inner and left are taken as join kinds, so they cannot serve as hints; if
            // several hints are given, the last one counts.
            QStringList bits = head.split('!');
            item.kind = SelectItem::Embed;
            item.relation = bits.takeFirst();
            for (const QString &b : bits) {
                if (b == QLatin1String("inner"))
                    item.inner = true;
                else if (b == QLatin1String("left"))
                    item.inner = false;
                else
                    item.hint = b;
            }
            item.children = parseSelect(inside);
            items.append(item);
            continue;
        }
        if (item.spread)
            parseError(QStringLiteral("select (%1)").arg(text),
                QStringLiteral("only embedded resources can be spread"));
        // The last "::" is used, and the type behind it is trimmed and lowercased before the
        // lookup, so "price::Integer" is cast to int4.
        const int castAt = part.lastIndexOf(QLatin1String("::"));
        if (castAt > 0) {
            const QString t = part.mid(castAt + 2).trimmed().toLower();
            if (!castTypes().contains(t))
                parseError(QStringLiteral("select (%1)").arg(text),
                    QStringLiteral("unsupported cast \"%1\"").arg(t));
            item.cast = castTypes().value(t);
            part = part.left(castAt);
        }
        item.kind = SelectItem::Column;
        item.field = parseField(part);
        items.append(item);
    }
    return items;
}

Condition parseFilter(const Field &field, const QString &text)
{
    Condition c;
    c.field = field;
    int pos = 0;
    parseOpAndValue(c, text, pos, false, QStringLiteral("filter (%1)").arg(text));
    return c;
}

// Parses the value of an or/and parameter, whose key supplies the outermost operator. Any key
// other than "or" counts as "and", so the caller has to pass only logic keys, as RestQuery::parse
// does. The group must fill the whole text.
Condition parseLogic(const QString &key, const QString &text)
{
    Condition group;
    QString k = key;
    if (k.startsWith(QLatin1String("not."))) {
        group.negate = true;
        k = k.mid(4);
    }
    group.kind = k == QLatin1String("or") ? Condition::Or : Condition::And;
    int pos = 0;
    const QString what = QStringLiteral("logic tree (%1)").arg(text);
    parseTreeItems(group, text, pos, what);
    if (pos != text.size())
        parseError(what, QStringLiteral("unexpected text after the closing \")\""));
    return group;
}

QList<OrderTerm> parseOrder(const QString &text)
{
    QList<OrderTerm> out;
    for (QString part : splitTop(text)) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        OrderTerm t;
        QStringList bits;
        // trailing keywords are split off from the right; the field may contain dots only
        // inside quotes or a relation's parentheses
        while (true) {
            // For "name.desc.nullslast" the loop cuts off "nullslast", then "desc", and stops at
            // "name", which has no dot left. A tail that is not a keyword also stops it, so in
            // "gyms(name)" or a quoted name with a dot nothing is lost.
            const int dot = part.lastIndexOf('.');
            if (dot < 0)
                break;
            const QString tail = part.mid(dot + 1);
            if (tail != "asc" && tail != "desc" && tail != "nullsfirst" && tail != "nullslast")
                break;
            bits.prepend(tail);
            part = part.left(dot);
        }
        // With no nulls keyword t.nulls keeps its default and orderBy() adds no NULLS clause,
        // which leaves the placement to PostgreSQL: last for ascending, first for descending.
        for (const QString &b : bits) {
            if (b == "desc")
                t.desc = true;
            else if (b == "nullsfirst")
                t.nulls = 1;
            else if (b == "nullslast")
                t.nulls = 2;
        }
        // "gyms(name)" sorts by a column of a related row; orderBy() accepts this for to-one
        // relationships only.
        const int paren = part.indexOf('(');
        if (paren > 0 && part.endsWith(')')) {
            t.relation = part.left(paren);
            t.field = parseField(part.mid(paren + 1, part.size() - paren - 2));
        } else {
            t.field = parseField(part);
        }
        out.append(t);
    }
    return out;
}

QStringList parseColumnList(const QString &text)
{
    QStringList out;
    for (QString c : text.split(',')) {
        c = c.trimmed();
        if (c.size() >= 2 && c.startsWith('"') && c.endsWith('"'))
            c = c.mid(1, c.size() - 2);
        if (!c.isEmpty())
            out.append(c);
    }
    return out;
}

} // namespace RestGrammar

RestQuery RestQuery::parse(const QList<QPair<QString, QString>> &query, const QSet<QString> &skip)
{
    RestQuery q;
    // The root level is there even when no parameter names it. Other levels come into being
    // through the first modifier that addresses them.
    q.levels.insert(QString(), Level());
    for (const auto &[key, value] : query) {
        // These keys are not filters. Without the skip they would reach the last branch below and
        // be read as conditions on columns of the same name.
        if (skip.contains(key) || key == QLatin1String("columns") || key == QLatin1String("on_conflict"))
            continue;
        if (key == QLatin1String("select")) {
            q.select = RestGrammar::parseSelect(value);
            q.hasSelect = true;
            continue;
        }
        // Split an embed prefix off: "members.order", "members.gyms.status"
        QString path, last = key;
        const bool isLogic = key.endsWith(QLatin1String("or")) || key.endsWith(QLatin1String("and"));
        {
            // the last segment (or "not.or"/"not.and") is the parameter or column
            QStringList segs = key.split('.');
            // "members.gyms.status" splits into the path "members.gyms" and the column "status".
            // "members.not.or" needs its last two segments kept together, which gives the path
            // "members" and the key "not.or".
            int take = 1;
            if (segs.size() >= 2 && segs[segs.size() - 2] == QLatin1String("not") && isLogic)
                take = 2;
            // A key with a JSON arrow is not split, since a dot in it may belong to a JSON key; it
            // is a filter on the main table.
            if (segs.size() > take && !key.contains(QLatin1String("->"))) {
                last = segs.mid(segs.size() - take).join('.');
                path = segs.mid(0, segs.size() - take).join('.');
            }
        }
        // Repeated filters on a level add up and are later joined with AND, as in
        // "age=gte.18&age=lt.65". A repeated order, limit or offset replaces the earlier one.
        Level &lv = q.levels[path];
        if (last == QLatin1String("order")) {
            lv.order = RestGrammar::parseOrder(value);
        } else if (last == QLatin1String("limit")) {
            lv.limit = parseCount(key, value);
        } else if (last == QLatin1String("offset")) {
            lv.offset = parseCount(key, value);
        } else if (last == QLatin1String("or") || last == QLatin1String("and")
            || last == QLatin1String("not.or") || last == QLatin1String("not.and")) {
            lv.where.append(RestGrammar::parseLogic(last, value));
        } else {
            lv.where.append(RestGrammar::parseFilter(RestGrammar::parseField(last), value));
        }
    }
    if (!q.hasSelect) {
        SelectItem star;
        star.kind = SelectItem::Star;
        q.select.append(star);
    }
    // Every embed level named by a modifier must be in the select.
    std::function<bool(const QList<SelectItem> &, const QString &, const QString &)> present
        = [&](const QList<SelectItem> &items, const QString &base, const QString &want) {
              for (const SelectItem &it : items) {
                  if (it.kind != SelectItem::Embed)
                      continue;
                  const QString p = childPath(base, it.outName());
                  if (p == want || (want.startsWith(p + '.') && present(it.children, p, want)))
                      return true;
              }
              return false;
          };
    for (auto it = q.levels.cbegin(); it != q.levels.cend(); ++it) {
        if (!it.key().isEmpty() && !present(q.select, QString(), it.key()))
            throw RestError {
                400, "PGRST108",
                QStringLiteral("'%1' is not an embedded resource in this request").arg(it.key()), {},
                QStringLiteral("Verify that '%1' is included in the 'select' query parameter.").arg(it.key())
            };
    }
    return q;
}

// ---------------------------------------------------------------------------------------

QByteArray SqlBuilder::param(const QByteArray &value)
{
    // The list grows first, so its new size is the number of the value just added, and PostgreSQL
    // counts from $1. A placeholder is tied to its value at this moment; fragments may be put
    // together in any order, but params must not be reordered. A null array is stored as an empty
    // one.
    params.append(value.isNull() ? QByteArray("") : value);
    return '$' + QByteArray::number(params.size());
}

QByteArray SqlBuilder::param(const QString &value)
{
    return param(value.toUtf8());
}

// Each table use in a statement gets a new alias, so a table embedded in itself or reached twice
// stays distinct, and a nested subquery can refer to the outer row without its own alias hiding
// it.
QByteArray SqlBuilder::nextAlias()
{
    return "t" + QByteArray::number(++m_alias);
}

void SqlBuilder::checkColumn(const QString &table, const Field &f) const
{
    // Named in the caller's terms: an unknown column must not surface as PostgreSQL's
    // message about our internal aliases.
    const TableInfo *info = table.isEmpty() ? nullptr : m_schema.table(table);
    if (info && !info->hasColumn(f.name))
        throw RestError { 400, "42703", QStringLiteral("column %1.%2 does not exist").arg(table, f.name), {},
            {} };
}

QByteArray SqlBuilder::column(const QString &table, const QByteArray &alias, const Field &f)
{
    checkColumn(table, f);
    return column(alias, f);
}

QByteArray SqlBuilder::column(const QByteArray &alias, const Field &f)
{
    // Builds the SQL for a field. Leaving identifier quoting aside, "data->items->>0" on alias t1
    // becomes t1.data->$1::text->>0. The cast picks the text form of the arrow operator, while a
    // bare number picks the array form. Each text key adds a parameter.
    QByteArray sql = alias + '.' + quoteIdent(f.name);
    for (const JsonStep &s : f.path) {
        sql += s.asText ? "->>" : "->";
        if (s.index)
            sql += QByteArray::number(s.key.toLongLong());
        else
            sql += param(s.key) + "::text";
    }
    return sql;
}

// Finds the foreign key that links parent and relation, in either direction, and returns the
// column pairs with the parent's column first. Exactly one match is required: none gives PGRST200,
// several give PGRST201 with the key names, from which the caller can choose a hint.
Relationship SqlBuilder::resolve(const QString &parent, const QString &relation, const QString &hint) const
{
    struct Candidate
    {
        Relationship rel;
        const ForeignKey *fk;
    };
    QList<Candidate> found;
    const auto matchesHint = [&](const ForeignKey &fk) {
        return hint.isEmpty() || fk.name == hint || fk.columns.contains(hint)
            || fk.columns == QStringList { hint };
    };
    for (const ForeignKey &fk : m_schema.foreignKeys()) {
        if (!matchesHint(fk))
            continue;
        // many-to-one: the parent holds the key (by target table name, or by the key's column)
        if (fk.table == parent && (fk.refTable == relation || fk.columns == QStringList { relation })) {
            Relationship r;
            r.target = fk.refTable;
            r.toOne = true;
            for (int i = 0; i < fk.columns.size(); ++i)
                r.join.append({ fk.columns[i], fk.refColumns[i] });
            found.append({ r, &fk });
        }
        // one-to-many (one-to-one when the key is unique in the child)
        if (fk.refTable == parent && fk.table == relation) {
            Relationship r;
            r.target = fk.table;
            const TableInfo *child = m_schema.table(fk.table);
            r.toOne = false;
            if (child)
                for (const QStringList &u : child->uniqueKeys)
                    if (QSet<QString>(u.begin(), u.end())
                        == QSet<QString>(fk.columns.begin(), fk.columns.end()))
                        r.toOne = true;
            for (int i = 0; i < fk.columns.size(); ++i)
                r.join.append({ fk.refColumns[i], fk.columns[i] });
            found.append({ r, &fk });
        }
    }
    if (found.isEmpty())
        throw RestError { 400, "PGRST200",
            QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                .arg(parent, relation),
            QStringLiteral("Searched for a foreign key relationship between '%1' and '%2'%3 in the schema "
                           "'public', but no matches were found.")
                .arg(parent, relation,
                    hint.isEmpty() ? QString() : QStringLiteral(" using the hint '%1'").arg(hint)),
            {} };
    if (found.size() > 1) {
        QStringList names;
        for (const Candidate &c : found)
            names << c.fk->name;
        throw RestError { 300, "PGRST201",
            QStringLiteral("Could not embed because more than one relationship was found for '%1' and '%2'")
                .arg(parent, relation),
            names.join(QStringLiteral(", ")),
            QStringLiteral("Try changing '%1' to one of the following: %2. Find the desired relationship in "
                           "the 'details' key.")
                .arg(relation, names.join(QStringLiteral(", "))) };
    }
    return found.first().rel;
}

// Ties a subquery to the current outer row. Every column pair of a composite key must match, so
// the parts are joined with AND.
QByteArray SqlBuilder::joinSql(const Relationship &rel, const QByteArray &parent, const QByteArray &child)
{
    QByteArrayList parts;
    for (const auto &[p, c] : rel.join)
        parts << child + '.' + quoteIdent(c) + " = " + parent + '.' + quoteIdent(p);
    return parts.join(" AND ");
}

QByteArray SqlBuilder::selectList(
    const QString &table, const QList<SelectItem> &items, const QByteArray &alias, const QString &path)
{
    QByteArrayList out;
    for (const SelectItem &it : items) {
        switch (it.kind) {
        case SelectItem::Star:
            out << alias + ".*";
            break;
        case SelectItem::Column: {
            QByteArray e = column(table, alias, it.field);
            if (!it.cast.isEmpty())
                e = "CAST(" + e + " AS " + it.cast.toLatin1() + ')';
            out << e + " AS " + quoteIdent(it.outName());
            break;
        }
        case SelectItem::Embed: {
            // m_embeds belongs to the builder and is not reset between levels, so the limit holds
            // for the whole tree and not for each level.
            if (++m_embeds > localbase::limits::kMaxEmbeds)
                throw RestError { 400, "PGRST100", QStringLiteral("Too many embedded resources"),
                    QStringLiteral("A request may embed at most %1 resources")
                        .arg(localbase::limits::kMaxEmbeds),
                    {} };
            const Relationship rel = resolve(table, it.relation, it.hint);
            const QString cpath = childPath(path, it.outName());
            if (it.spread) {
                if (!rel.toOne)
                    throw RestError { 400, "PGRST100",
                        QStringLiteral("A spread operation on '%1' is not possible").arg(it.relation),
                        QStringLiteral("'%1' is not a to-one relationship").arg(it.relation), {} };
                // Each spread column becomes its own subquery in the parent's select list, since a
                // scalar subquery can return just one column. LIMIT 1 is there because PostgreSQL
                // raises an error if such a subquery returns two rows. With no related row the
                // column is null.
                for (const SelectItem &c : it.children) {
                    if (c.kind != SelectItem::Column)
                        throw RestError { 400, "PGRST100",
                            QStringLiteral("Only columns can be spread from '%1'").arg(it.relation), {}, {} };
                    const QByteArray ca = nextAlias();
                    QByteArray e = column(rel.target, ca, c.field);
                    if (!c.cast.isEmpty())
                        e = "CAST(" + e + " AS " + c.cast.toLatin1() + ')';
                    out << "(SELECT " + e + " FROM public." + quoteIdent(rel.target) + " AS " + ca + " WHERE "
                            + joinSql(rel, alias, ca) + " LIMIT 1) AS " + quoteIdent(c.outName());
                }
                break;
            }
            const QByteArray ca = nextAlias();
            // The nested selectList() writes deeper embeds against this alias, and where() adds
            // the filters stored under this path. where() returns TRUE when there are none, so the
            // AND before it always has a right side.
            const QByteArray inner = "SELECT " + selectList(rel.target, it.children, ca, cpath)
                + " FROM public." + quoteIdent(rel.target) + " AS " + ca + " WHERE " + joinSql(rel, alias, ca)
                + " AND " + where(rel.target, it.children, ca, cpath);
            // A to-one embed becomes a single JSON object, or null when no row matches.
            if (rel.toOne) {
                out << "(SELECT row_to_json(_lb_e) FROM (" + inner + " LIMIT 1) _lb_e) AS "
                        + quoteIdent(it.outName());
            } else {
                // Order and limit sit inside the subquery so that json_agg receives rows already
                // sorted and cut. json_agg over no rows yields NULL, which COALESCE turns into an
                // empty array. The -1 means that no row cap is applied to embeds here.
                out << "COALESCE((SELECT json_agg(_lb_e) FROM (" + inner + orderBy(rel.target, ca, cpath)
                        + limitOffset(cpath, -1) + ") _lb_e), '[]') AS " + quoteIdent(it.outName());
            }
            break;
        }
        }
    }
    // An embed with nothing in its parentheses, such as "members()", returns all columns of its
    // table.
    if (out.isEmpty())
        return alias + ".*";
    return out.join(", ");
}

// Tests whether the embed has at least one row for the outer row. It applies the embed's own
// filters and, through where(), those of inner embeds nested in it. It uses a fresh alias and
// shares nothing with the subquery that fetches the rows, so the filter values are bound a second
// time.
QByteArray SqlBuilder::embedExists(
    const QString &table, const SelectItem &item, const QByteArray &alias, const QString &path)
{
    const Relationship rel = resolve(table, item.relation, item.hint);
    const QByteArray ca = nextAlias();
    const QString cpath = childPath(path, item.outName());
    return "EXISTS (SELECT 1 FROM public." + quoteIdent(rel.target) + " AS " + ca + " WHERE "
        + joinSql(rel, alias, ca) + " AND " + where(rel.target, item.children, ca, cpath) + ')';
}

QByteArray SqlBuilder::where(
    const QString &table, const QList<SelectItem> &items, const QByteArray &alias, const QString &path)
{
    QByteArrayList parts;
    for (const Condition &c : m_q.levels.value(path).where)
        parts << condition(c, table, items, alias, path);
    // An inner embed also limits its parent: with "members!inner(id)" and
    // "members.status=eq.active", parents without an active member are dropped. Otherwise they
    // would stay, with an empty array.
    for (const SelectItem &it : items)
        if (it.kind == SelectItem::Embed && it.inner)
            parts << embedExists(table, it, alias, path);
    if (parts.isEmpty())
        return "TRUE";
    return parts.join(" AND ");
}

// Turns one node of the tree into SQL, recursing into groups. Each group gets its own parentheses,
// so OR inside AND keeps its meaning. NOT follows SQL's three-valued logic: "age=not.eq.5" becomes
// NOT (age = $1), which is null for a null age and so does not match that row.
QByteArray SqlBuilder::condition(const Condition &c, const QString &table, const QList<SelectItem> &items,
    const QByteArray &alias, const QString &path)
{
    QByteArray sql;
    if (c.kind == Condition::Leaf) {
        sql = leaf(c, table, items, alias, path);
    } else {
        QByteArrayList parts;
        for (const Condition &ch : c.children)
            parts << condition(ch, table, items, alias, path);
        sql = '(' + parts.join(c.kind == Condition::Or ? " OR " : " AND ") + ')';
        if (c.negate)
            return "NOT " + sql;
        return sql;
    }
    return c.negate ? "NOT (" + sql + ')' : sql;
}

QByteArray SqlBuilder::leaf(const Condition &c, const QString &table, const QList<SelectItem> &items,
    const QByteArray &alias, const QString &path)
{
    // A filter on an embed itself: only is.null / not.is.null (anti-join / semi-join).
    if (c.field.path.isEmpty()) {
        for (const SelectItem &it : items) {
            if (it.kind == SelectItem::Embed && it.outName() == c.field.name) {
                if (c.op != QLatin1String("is") || (c.value != "null" && c.value != "not_null"))
                    throw RestError { 400, "PGRST120",
                        QStringLiteral("Bad operator on the '%1' embedded resource").arg(c.field.name),
                        QStringLiteral(
                            "Only is null or not is null filters are allowed on embedded resources"),
                        {} };
                const QByteArray exists = embedExists(table, it, alias, path);
                return c.value == "null" ? "NOT " + exists : exists;
            }
        }
    }
    // column() comes before the value's param(), so the keys of a JSON path take the lower
    // parameter numbers.
    const QByteArray col = column(table, alias, c.field);
    const QString &op = c.op;
    if (op == "eq")
        return col + " = " + param(c.value);
    if (op == "neq")
        return col + " <> " + param(c.value);
    if (op == "gt")
        return col + " > " + param(c.value);
    if (op == "gte")
        return col + " >= " + param(c.value);
    if (op == "lt")
        return col + " < " + param(c.value);
    if (op == "lte")
        return col + " <= " + param(c.value);
    if (op == "like")
        return col + " LIKE " + param(c.value);
    if (op == "ilike")
        return col + " ILIKE " + param(c.value);
    if (op == "match")
        return col + " ~ " + param(c.value);
    if (op == "imatch")
        return col + " ~* " + param(c.value);
    if (op == "isdistinct")
        return col + " IS DISTINCT FROM " + param(c.value);
    if (op == "is") {
        if (c.value == "null")
            return col + " IS NULL";
        if (c.value == "not_null")
            return col + " IS NOT NULL";
        if (c.value == "true")
            return col + " IS TRUE";
        if (c.value == "false")
            return col + " IS FALSE";
        return col + " IS UNKNOWN";
    }
    if (op == "in") {
        // PostgreSQL rejects "IN ()" as a syntax error, and no value can be in an empty list, so
        // the test is written as FALSE.
        if (c.list.isEmpty())
            return "FALSE";
        QByteArrayList ps;
        for (const QString &v : c.list)
            ps << param(v);
        return col + " IN (" + ps.join(", ") + ')';
    }
    if (op == "cs")
        return col + " @> " + param(c.value);
    if (op == "cd")
        return col + " <@ " + param(c.value);
    if (op == "ov")
        return col + " && " + param(c.value);
    if (op == "sl")
        return col + " << " + param(c.value);
    if (op == "sr")
        return col + " >> " + param(c.value);
    if (op == "nxr")
        return col + " &< " + param(c.value);
    if (op == "nxl")
        return col + " &> " + param(c.value);
    if (op == "adj")
        return col + " -|- " + param(c.value);
    QByteArray fn = op == "fts" ? "to_tsquery"
        : op == "plfts"         ? "plainto_tsquery"
        : op == "phfts"         ? "phraseto_tsquery"
                                : "websearch_to_tsquery";
    // The configuration is bound before the query text: "fts(english).cat" becomes
    // to_tsquery($1::regconfig, $2) with "english" first. Without a modifier the one-argument form
    // is used, which takes the database's default text search configuration.
    const QByteArray cfg = c.opArg.isEmpty() ? QByteArray() : param(c.opArg) + "::regconfig, ";
    return col + " @@ " + fn + '(' + cfg + param(c.value) + ')';
}

QByteArray SqlBuilder::orderBy(const QString &table, const QByteArray &alias, const QString &path)
{
    const QList<OrderTerm> terms = m_q.levels.value(path).order;
    if (terms.isEmpty())
        return {};
    QByteArrayList parts;
    for (const OrderTerm &t : terms) {
        QByteArray e;
        // A related order sorts by a scalar subquery, so the relationship has to lead to one row
        // at most. No hint can be given here, so a relation reachable through several keys ends in
        // the ambiguity error from resolve().
        if (!t.relation.isEmpty()) {
            const Relationship rel = resolve(table, t.relation, QString());
            if (!rel.toOne)
                throw RestError { 400, "PGRST118",
                    QStringLiteral("A related order on '%1' is not possible").arg(t.relation),
                    QStringLiteral("'%1' is not a to-one relationship").arg(t.relation), {} };
            const QByteArray ca = nextAlias();
            e = "(SELECT " + column(rel.target, ca, t.field) + " FROM public." + quoteIdent(rel.target)
                + " AS " + ca + " WHERE " + joinSql(rel, alias, ca) + " LIMIT 1)";
        } else {
            e = column(table, alias, t.field);
        }
        e += t.desc ? " DESC" : " ASC";
        if (t.nulls == 1)
            e += " NULLS FIRST";
        else if (t.nulls == 2)
            e += " NULLS LAST";
        parts << e;
    }
    return " ORDER BY " + parts.join(", ");
}

// maxRows caps the limit, and a negative maxRows means no cap. With a cap of 1000, no limit or a
// limit of 5000 both give LIMIT 1000, while 10 stays 10. A limit of 0 is written out and returns
// no rows; an offset of 0 is left out because it changes nothing.
QByteArray SqlBuilder::limitOffset(const QString &path, qint64 maxRows)
{
    const Level lv = m_q.levels.value(path);
    qint64 limit = lv.limit;
    if (maxRows >= 0 && (limit < 0 || limit > maxRows))
        limit = maxRows;
    QByteArray s;
    if (limit >= 0)
        s += " LIMIT " + QByteArray::number(limit);
    if (lv.offset > 0)
        s += " OFFSET " + QByteArray::number(lv.offset);
    return s;
}
