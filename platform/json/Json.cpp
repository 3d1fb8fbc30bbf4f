#include "Json.h"

#include "Row.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QTime>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Json {
namespace {

using njson = nlohmann::json;

// Builds the QVariant tree straight from the parser's events (no intermediate DOM), and
// shares one QString per distinct object key, so a page of rows with the same columns
// allocates each column name once. In rows mode the top level must be an array of objects,
// and each of those objects goes straight into a Row (no QVariantMap in between).
class VariantBuilder
{
public:
    using string_t = njson::string_t;
    using binary_t = njson::binary_t;

    explicit VariantBuilder(bool rows = false, const RowHook *eachRow = nullptr)
        : m_rowsMode(rows), m_eachRow(eachRow)
    { }

    QVariant take() { return std::move(m_root); }
    QList<Row> takeRows() { return std::move(m_rows); }

    bool null() { return add(nullValue()); }
    bool boolean(bool v) { return add(QVariant(v)); }
    bool number_integer(njson::number_integer_t v) { return add(QVariant(qint64(v))); }
    bool number_unsigned(njson::number_unsigned_t v)
    {
        if (v <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return add(QVariant(qint64(v)));
        return add(QVariant(double(v)));
    }
    bool number_float(njson::number_float_t v, const string_t &) { return add(QVariant(double(v))); }
    bool string(string_t &v) { return add(QVariant(QString::fromUtf8(v.data(), qsizetype(v.size())))); }
    bool binary(binary_t &) { return add(nullValue()); }
    bool start_object(std::size_t)
    {
        if (m_rowsMode && m_stack.size() == 1) {
            m_stack.push_back(Frame { Kind::Row, {}, {}, {}, nullptr });
            m_cells.clear();
            return true;
        }
        if (m_rowsMode && m_stack.empty())
            throw ParseError("invalid JSON: expected an array of rows");
        m_stack.push_back(Frame { Kind::Object, {}, {}, {}, nullptr });
        return true;
    }
    bool key(string_t &k)
    {
        Frame &top = m_stack.back();
        if (top.kind == Kind::Row) {
            auto it = m_names.find(k);
            if (it == m_names.end())
                it = m_names.emplace(k, Row::intern(QString::fromUtf8(k.data(), qsizetype(k.size())))).first;
            top.name = it->second;
            return true;
        }
        auto it = m_keys.find(k);
        if (it == m_keys.end())
            it = m_keys.emplace(k, QString::fromUtf8(k.data(), qsizetype(k.size()))).first;
        top.key = it->second;
        return true;
    }
    bool end_object()
    {
        if (m_stack.back().kind == Kind::Row) {
            m_stack.pop_back();
            Row row = Row::fromInterned(m_cells, m_shape);
            if (m_eachRow && *m_eachRow)
                (*m_eachRow)(row);
            m_rows.append(std::move(row));
            return true;
        }
        QVariant v(std::move(m_stack.back().map));
        m_stack.pop_back();
        return add(std::move(v));
    }
    bool start_array(std::size_t)
    {
        m_stack.push_back(Frame { Kind::Array, {}, {}, {}, nullptr });
        return true;
    }
    bool end_array()
    {
        if (m_rowsMode && m_stack.size() == 1) {
            m_stack.pop_back();
            return true;
        }
        QVariant v(std::move(m_stack.back().list));
        m_stack.pop_back();
        return add(std::move(v));
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e)
    {
        throw ParseError(std::string("invalid JSON: ") + e.what());
    }

private:
    enum class Kind { Object, Array, Row };
    struct Frame
    {
        Kind kind;
        QVariantMap map;
        QVariantList list;
        QString key;
        const QString *name; // the column of a row's next cell
    };

    bool add(QVariant &&v)
    {
        if (m_stack.empty()) {
            if (m_rowsMode)
                throw ParseError("invalid JSON: expected an array of rows");
            m_root = std::move(v);
            return true;
        }
        Frame &top = m_stack.back();
        switch (top.kind) {
        case Kind::Row:
            m_cells.emplace_back(top.name, std::move(v));
            break;
        case Kind::Object:
            top.map.insert(top.key, std::move(v));
            break;
        case Kind::Array:
            if (m_rowsMode && m_stack.size() == 1)
                throw ParseError("invalid JSON: expected an array of rows");
            top.list.append(std::move(v));
            break;
        }
        return true;
    }

    bool m_rowsMode;
    const RowHook *m_eachRow;
    std::vector<Frame> m_stack;
    std::unordered_map<std::string, QString> m_keys;
    std::unordered_map<std::string, const QString *> m_names;
    std::vector<std::pair<const QString *, QVariant>> m_cells; // the row being read
    Row::Shape m_shape; // the column order of the rows read so far
    QVariant m_root;
    QList<Row> m_rows;
};

njson fromVariant(const QVariant &v);

njson fromQJson(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double: {
        const QVariant var = v.toVariant(); // keeps qlonglong where Qt stored one
        return fromVariant(var);
    }
    case QJsonValue::String:
        return v.toString().toStdString();
    case QJsonValue::Array: {
        njson arr = njson::array();
        for (const auto &item : v.toArray())
            arr.push_back(fromQJson(item));
        return arr;
    }
    case QJsonValue::Object: {
        njson obj = njson::object();
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            obj[it.key().toStdString()] = fromQJson(it.value());
        return obj;
    }
    default:
        return nullptr;
    }
}

njson fromVariant(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return nullptr;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
        return std::int64_t(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return std::uint64_t(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return nullptr;
        return d;
    }
    case QMetaType::QString:
        return v.toString().toStdString();
    case QMetaType::QByteArray:
        return v.toByteArray().toStdString();
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toStdString();
    case QMetaType::QTime:
        return v.toTime().toString(Qt::ISODateWithMs).toStdString();
    case QMetaType::QDateTime:
        return v.toDateTime().toString(Qt::ISODateWithMs).toStdString();
    case QMetaType::QUrl:
        return v.toUrl().toString().toStdString();
    case QMetaType::QUuid:
        return v.toUuid().toString(QUuid::WithoutBraces).toStdString();
    case QMetaType::QStringList: {
        njson arr = njson::array();
        for (const auto &s : v.toStringList())
            arr.push_back(s.toStdString());
        return arr;
    }
    case QMetaType::QVariantList: {
        njson arr = njson::array();
        for (const auto &item : v.toList())
            arr.push_back(fromVariant(item));
        return arr;
    }
    case QMetaType::QVariantMap: {
        njson obj = njson::object();
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            obj[it.key().toStdString()] = fromVariant(it.value());
        return obj;
    }
    case QMetaType::QVariantHash: {
        njson obj = njson::object();
        const QVariantHash m = v.toHash();
        for (auto it = m.begin(); it != m.end(); ++it)
            obj[it.key().toStdString()] = fromVariant(it.value());
        return obj;
    }
    case QMetaType::QJsonValue:
        return fromQJson(v.toJsonValue());
    case QMetaType::QJsonObject:
        return fromQJson(QJsonValue(v.toJsonObject()));
    case QMetaType::QJsonArray:
        return fromQJson(QJsonValue(v.toJsonArray()));
    case QMetaType::QJsonDocument: {
        const auto doc = v.toJsonDocument();
        return doc.isArray() ? fromQJson(QJsonValue(doc.array())) : fromQJson(QJsonValue(doc.object()));
    }
    default:
        break;
    }
    // A row type with a converter to a map (Row) is written as its map.
    if (v.typeId() >= QMetaType::User
        && QMetaType::canConvert(v.metaType(), QMetaType::fromType<QVariantMap>()))
        return fromVariant(QVariant(v.toMap()));
    if (v.canConvert<QVariantList>() && v.typeId() != QMetaType::QString)
        return fromVariant(QVariant(v.toList()));
    if (v.canConvert<QString>())
        return v.toString().toStdString();
    return nullptr;
}

} // namespace

QVariant nullValue()
{
    return QVariant::fromValue(nullptr);
}

bool isNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

static std::optional<QVariant> parseInOnePass(QByteArrayView text);

QVariant parse(QByteArrayView text)
{
    // Most texts are read in one pass; the general parser takes what that reader leaves.
    if (std::optional<QVariant> value = parseInOnePass(text))
        return std::move(*value);
    return parseGeneral(text);
}

QVariant parseGeneral(QByteArrayView text)
{
    try {
        VariantBuilder builder;
        njson::sax_parse(text.begin(), text.end(), &builder);
        return builder.take();
    } catch (const njson::exception &e) {
        throw ParseError(std::string("invalid JSON: ") + e.what());
    }
}

QVariantMap parseObject(QByteArrayView text)
{
    const QVariant v = parse(text);
    if (v.typeId() != QMetaType::QVariantMap)
        throw ParseError("invalid JSON: expected an object");
    return v.toMap();
}

QVariantList parseArray(QByteArrayView text)
{
    const QVariant v = parse(text);
    if (v.typeId() != QMetaType::QVariantList)
        throw ParseError("invalid JSON: expected an array");
    return v.toList();
}

namespace {

// A page of rows (or any one value: value()) read in one pass over the bytes: strings are taken as they stand
// where they hold no escape, numbers converted in place, column names looked up by position (rows of a page
// share their columns and their order). It reads the JSON the server sends; anything it does not know how to
// take as exactly the general parser would (an escape it does not handle, a number beyond 64 bits, a
// malformed text, deep nesting) makes it give up, and the general parser reads the page instead, with its own
// results and errors.
class FastRows
{
public:
    explicit FastRows(QByteArrayView text, const RowHook &eachRow)
        : p(text.data()), end(text.data() + text.size()), m_eachRow(eachRow)
    { }

    std::optional<QList<Row>> rows()
    {
        QList<Row> out;
        std::vector<std::pair<const QString *, QVariant>> cells;
        Row::Shape shape;
        ws();
        const bool read = eat('[') && elements(']', [&] {
            ws();
            if (!eat('{'))
                return false;
            cells.clear();
            qsizetype index = 0;
            if (!elements('}', [&] {
                    QByteArrayView key;
                    QVariant value;
                    ws();
                    if (!rawKey(key))
                        return false;
                    const QString *name = column(index++, key);
                    if (!colon() || !parseValue(value, 0))
                        return false;
                    cells.emplace_back(name, std::move(value));
                    return true;
                }))
                return false;
            Row row = Row::fromInterned(cells, shape);
            if (m_eachRow)
                m_eachRow(row);
            out.append(std::move(row));
            return true;
        });
        ws();
        if (!read || p != end)
            return std::nullopt;
        return out;
    }

    // Any one value, the whole text.
    std::optional<QVariant> value()
    {
        QVariant out;
        const bool read = parseValue(out, 0);
        ws();
        if (!read || p != end)
            return std::nullopt;
        return out;
    }

private:
    static constexpr int kMaxDepth = 200;

    // The elements of an array or the members of an object up to `close` (the opening
    // bracket read already), each read by `one`; false on any fault.
    template<typename One> bool elements(char close, One &&one)
    {
        ws();
        if (eat(close))
            return true;
        for (;;) {
            if (!one())
                return false;
            ws();
            if (eat(close))
                return true;
            if (!eat(','))
                return false;
        }
    }
    bool colon()
    {
        ws();
        return eat(':');
    }

    void ws()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }
    bool eat(char c)
    {
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    bool literal(const char *word, qsizetype n)
    {
        if (end - p < n || std::memcmp(p, word, size_t(n)) != 0)
            return false;
        p += n;
        return true;
    }

    // A string without escapes, as its raw bytes (valid UTF-8, no control characters).
    bool rawString(QByteArrayView &out, bool &plain)
    {
        if (!eat('"'))
            return false;
        const char *start = p;
        bool ascii = true;
        while (p < end) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"') {
                out = QByteArrayView(start, p - start);
                ++p;
                plain = true;
                return ascii || out.isValidUtf8();
            }
            if (c == '\\') {
                plain = false;
                p = start - 1; // back at the opening quote, for escapedString
                return true;
            }
            if (c < 0x20)
                return false;
            ascii = ascii && c < 0x80;
            ++p;
        }
        return false;
    }
    bool rawKey(QByteArrayView &out)
    {
        bool plain = false;
        return rawString(out, plain) && plain;
    }

    const QString *column(qsizetype index, QByteArrayView key)
    {
        if (index < qsizetype(m_columns.size()) && m_columns[size_t(index)].first == key)
            return m_columns[size_t(index)].second;
        for (const auto &[name, interned] : m_columns) {
            if (name == key)
                return interned;
        }
        const QString *interned = Row::intern(QString::fromUtf8(key));
        if (index == qsizetype(m_columns.size()))
            m_columns.emplace_back(key.toByteArray(), interned);
        return interned;
    }

    // Any string; a key (shared) shares one QString per distinct text.
    bool string(QString &out, bool shared)
    {
        QByteArrayView raw;
        bool plain = false;
        if (!rawString(raw, plain))
            return false;
        if (!plain)
            return escapedString(out);
        if (!shared) {
            if (raw.size() > kSharedValueBytes) {
                out = QString::fromUtf8(raw);
                return true;
            }
            // Short values repeat down a page (a type, a plan, a payment mode, the gym's id,
            // a date the row carries in several columns): rows of the page share one QString
            // per distinct text instead of holding a copy each. The views point into the
            // page's text, which outlives this reader.
            auto it = m_values.constFind(raw);
            if (it == m_values.constEnd())
                it = m_values.insert(raw, QString::fromUtf8(raw));
            out = *it;
            return true;
        }
        auto it = m_keys.constFind(raw.toByteArray());
        if (it == m_keys.constEnd())
            it = m_keys.insert(raw.toByteArray(), QString::fromUtf8(raw));
        out = *it;
        return true;
    }

    // A string with escapes: the common ones and \uXXXX with surrogate pairs.
    bool escapedString(QString &out)
    {
        ++p; // the opening quote
        QByteArray bytes;
        while (p < end) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"') {
                ++p;
                if (!QByteArrayView(bytes).isValidUtf8())
                    return false;
                out = QString::fromUtf8(bytes);
                return true;
            }
            if (c < 0x20)
                return false;
            if (c != '\\') {
                bytes.append(char(c));
                ++p;
                continue;
            }
            if (++p == end)
                return false;
            const char escape = *p++;
            // the escapes that stand for one character
            static constexpr std::pair<char, char> kSingle[] = { { '"', '"' }, { '\\', '\\' }, { '/', '/' },
                { 'b', '\b' }, { 'f', '\f' }, { 'n', '\n' }, { 'r', '\r' }, { 't', '\t' } };
            const auto single = std::find_if(std::begin(kSingle), std::end(kSingle),
                [escape](const std::pair<char, char> &e) { return e.first == escape; });
            if (single != std::end(kSingle)) {
                bytes.append(single->second);
                continue;
            }
            if (escape != 'u')
                return false;
            char32_t code = 0;
            if (!hex4(code))
                return false;
            if (code >= 0xD800 && code <= 0xDBFF) {
                char32_t low = 0;
                if (!literal("\\u", 2) || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                return false;
            }
            bytes.append(QString::fromUcs4(&code, 1).toUtf8());
        }
        return false;
    }
    bool hex4(char32_t &code)
    {
        if (end - p < 4)
            return false;
        for (int i = 0; i < 4; ++i) {
            const char c = *p++;
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= char32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= char32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= char32_t(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // A number as JSON writes it; integers that fit 64 bits stay integers.
    bool number(QVariant &out)
    {
        const char *start = p;
        eat('-');
        if (p == end)
            return false;
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        } else {
            return false;
        }
        bool integer = true;
        if (p < end && *p == '.') {
            integer = false;
            ++p;
            const char *digits = p;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            if (p == digits)
                return false;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            integer = false;
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            const char *digits = p;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            if (p == digits)
                return false;
        }
        if (integer) {
            qint64 v = 0;
            const auto [ptr, ec] = std::from_chars(start, p, v);
            if (ec != std::errc() || ptr != p)
                return false; // beyond 64 bits: the general parser decides
            out = QVariant(v);
            return true;
        }
        double d = 0;
        const auto [ptr, ec] = std::from_chars(start, p, d);
        if (ec != std::errc() || ptr != p || !std::isfinite(d))
            return false;
        out = QVariant(d);
        return true;
    }

    bool parseValue(QVariant &out, int depth)
    {
        ws();
        if (p == end || depth > kMaxDepth)
            return false;
        switch (*p) {
        case '"': {
            QString text;
            if (!string(text, false))
                return false;
            out = QVariant(std::move(text));
            return true;
        }
        case '{': {
            ++p;
            QVariantMap map;
            const bool read = elements('}', [&] {
                QString key;
                QVariant value;
                ws();
                if (!string(key, true) || !colon() || !parseValue(value, depth + 1))
                    return false;
                map.insert(key, std::move(value));
                return true;
            });
            if (!read)
                return false;
            out = QVariant(std::move(map));
            return true;
        }
        case '[': {
            ++p;
            QVariantList list;
            const bool read = elements(']', [&] {
                QVariant value;
                if (!parseValue(value, depth + 1))
                    return false;
                list.append(std::move(value));
                return true;
            });
            if (!read)
                return false;
            out = QVariant(std::move(list));
            return true;
        }
        case 't':
            out = QVariant(true);
            return literal("true", 4);
        case 'f':
            out = QVariant(false);
            return literal("false", 5);
        case 'n':
            out = nullValue();
            return literal("null", 4);
        default:
            return number(out);
        }
    }

    const char *p;
    const char *end;
    std::vector<std::pair<QByteArray, const QString *>> m_columns; // in the order first seen
    QHash<QByteArray, QString> m_keys; // keys of nested objects, one QString each
    static constexpr qsizetype kSharedValueBytes = 40;
    const RowHook &m_eachRow;
    QHash<QByteArrayView, QString> m_values; // short string values, one QString each
};

} // namespace

static std::optional<QVariant> parseInOnePass(QByteArrayView text)
{
    static const RowHook noHook;
    return FastRows(text, noHook).value();
}

QList<Row> parseRows(QByteArrayView text, const RowHook &eachRow)
{
    if (std::optional<QList<Row>> rows = FastRows(text, eachRow).rows())
        return std::move(*rows);
    try {
        VariantBuilder builder(true, &eachRow);
        // Anything but an array at the top level is refused by the builder; an empty text
        // by the parser.
        if (!njson::sax_parse(text.begin(), text.end(), &builder))
            throw ParseError("invalid JSON: expected an array of rows");
        return builder.takeRows();
    } catch (const njson::exception &e) {
        throw ParseError(std::string("invalid JSON: ") + e.what());
    }
}

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The text of a JSON string starting at text[at] == '"', without its quotes; at ends past the
// closing quote. Escapes are left as they are (column names have none).
QByteArrayView rawString(QByteArrayView text, qsizetype &at)
{
    const qsizetype start = ++at;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\\') {
            at += 2;
            continue;
        }
        if (c == '"')
            return text.sliced(start, at++ - start);
        ++at;
    }
    throw ParseError("invalid JSON: unterminated string");
}

} // namespace

PageShape scanPage(QByteArrayView text, const QList<QByteArray> &columns)
{
    PageShape shape;
    qsizetype at = 0;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    if (at == text.size() || text[at] != '[')
        throw ParseError("invalid JSON: expected an array");
    ++at;
    // Inside the array: depth 1; inside one of its objects: depth 2. Only the keys of the
    // top-level objects (depth 2) are looked at.
    int depth = 1;
    bool expectKey = false; // at depth 2, the next string is a key
    qsizetype column = -1; // the asked column whose value is being read
    qsizetype valueStart = -1;
    QList<QByteArray> current(columns.size());
    const auto endValue = [&](qsizetype end) {
        if (column >= 0) {
            QByteArrayView v = text.sliced(valueStart, end - valueStart);
            while (!v.isEmpty() && isSpace(v.back()))
                v.chop(1);
            current[column] = v.toByteArray();
        }
        column = -1;
    };
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            const QByteArrayView s = rawString(text, at);
            if (depth == 2 && expectKey) {
                expectKey = false;
                column = -1;
                for (qsizetype i = 0; i < columns.size(); ++i) {
                    if (s == columns.at(i))
                        column = i;
                }
                while (at < text.size() && isSpace(text[at]))
                    ++at;
                if (at == text.size() || text[at] != ':')
                    throw ParseError("invalid JSON: expected ':'");
                ++at;
                while (at < text.size() && isSpace(text[at]))
                    ++at;
                valueStart = at;
            }
            continue;
        }
        switch (c) {
        case '{':
            if (depth == 1) {
                ++shape.count;
                current = QList<QByteArray>(columns.size());
                expectKey = true;
            }
            ++depth;
            break;
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            if (depth == 2 && c == '}')
                endValue(at);
            if (--depth == 0) {
                shape.lastValues = current;
                return shape;
            }
            break;
        case ',':
            if (depth == 2) {
                endValue(at);
                expectKey = true;
            }
            break;
        default:
            break;
        }
        ++at;
    }
    throw ParseError("invalid JSON: unterminated array");
}

QByteArrayView lastElement(QByteArrayView text)
{
    qsizetype end = text.size();
    while (end > 0 && isSpace(text[end - 1]))
        --end;
    if (end == 0 || text[end - 1] != ']')
        throw ParseError("invalid JSON: expected an array");
    --end; // the closing bracket
    while (end > 0 && isSpace(text[end - 1]))
        --end;
    // Backwards from the element's last character: outside strings, the first quote met is
    // a string's closing one, and its opening one is the nearest quote before it that is
    // not escaped (preceded by an even number of backslashes).
    int depth = 0;
    qsizetype at = end;
    while (at > 0) {
        const char c = text[at - 1];
        if (c == '"') {
            qsizetype open = at - 1;
            for (;;) {
                open = text.first(open).lastIndexOf('"');
                if (open < 0)
                    throw ParseError("invalid JSON: unterminated string");
                qsizetype slashes = 0;
                while (open - slashes > 0 && text[open - slashes - 1] == '\\')
                    ++slashes;
                if (slashes % 2 == 0)
                    break;
            }
            at = open;
            continue;
        }
        if (c == '}' || c == ']') {
            ++depth;
        } else if (c == '{' || c == '[') {
            if (depth == 0) {
                if (c == '{')
                    throw ParseError("invalid JSON: expected an array");
                return text.sliced(at, end - at).trimmed(); // at the array's own bracket
            }
            if (--depth == 0)
                return text.sliced(at - 1, end - at + 1);
        } else if (c == ',' && depth == 0) {
            return text.sliced(at, end - at).trimmed();
        }
        --at;
    }
    throw ParseError("invalid JSON: expected an array");
}

QByteArray serialize(const QVariant &value, Format format)
{
    const njson j = fromVariant(value);
    // Invalid UTF-8 in a QString cannot occur (QString is UTF-16), so replacing is only a
    // guard for QByteArray values.
    const std::string s
        = j.dump(format == Format::Indented ? 2 : -1, ' ', false, njson::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.typeId() != b.typeId())
        return false;
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.size() != y.size())
            return false;
        for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j) {
            if (i.key() != j.key() || !sameValue(i.value(), j.value()))
                return false;
        }
        return true;
    }
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameValue(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    return a == b;
}

} // namespace Json
