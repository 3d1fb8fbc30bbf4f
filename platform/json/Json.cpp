#include "Json.h"

#include "Row.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QTime>
#include <QUrl>
#include <QUuid>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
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

    explicit VariantBuilder(bool rows = false) : m_rowsMode(rows) { }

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
            m_rows.append(Row::fromInterned(m_cells));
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
    std::vector<Frame> m_stack;
    std::unordered_map<std::string, QString> m_keys;
    std::unordered_map<std::string, const QString *> m_names;
    std::vector<std::pair<const QString *, QVariant>> m_cells; // the row being read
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

QVariant parse(QByteArrayView text)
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

QList<Row> parseRows(QByteArrayView text)
{
    try {
        VariantBuilder builder(true);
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

QByteArray serialize(const QVariant &value, Format format)
{
    const njson j = fromVariant(value);
    // Invalid UTF-8 in a QString cannot occur (QString is UTF-16), so replacing is only a
    // guard for QByteArray values.
    const std::string s
        = j.dump(format == Format::Indented ? 2 : -1, ' ', false, njson::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace Json
