#include "Json.h"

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
#include <unordered_map>
#include <vector>
#include <nlohmann/json.hpp>

namespace Json {
namespace {

using njson = nlohmann::json;

// Builds the QVariant tree straight from the parser's events (no intermediate DOM), and
// shares one QString per distinct object key, so a page of rows with the same columns
// allocates each column name once.
class VariantBuilder
{
public:
    using string_t = njson::string_t;
    using binary_t = njson::binary_t;

    QVariant take() { return std::move(m_root); }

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
        m_stack.push_back(Frame{true, {}, {}, {}});
        return true;
    }
    bool key(string_t &k)
    {
        auto it = m_keys.find(k);
        if (it == m_keys.end())
            it = m_keys.emplace(k, QString::fromUtf8(k.data(), qsizetype(k.size()))).first;
        m_stack.back().key = it->second;
        return true;
    }
    bool end_object()
    {
        QVariant v(std::move(m_stack.back().map));
        m_stack.pop_back();
        return add(std::move(v));
    }
    bool start_array(std::size_t)
    {
        m_stack.push_back(Frame{false, {}, {}, {}});
        return true;
    }
    bool end_array()
    {
        QVariant v(std::move(m_stack.back().list));
        m_stack.pop_back();
        return add(std::move(v));
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e)
    {
        throw ParseError(std::string("invalid JSON: ") + e.what());
    }

private:
    struct Frame
    {
        bool object;
        QVariantMap map;
        QVariantList list;
        QString key;
    };

    bool add(QVariant &&v)
    {
        if (m_stack.empty()) {
            m_root = std::move(v);
            return true;
        }
        Frame &top = m_stack.back();
        if (top.object)
            top.map.insert(top.key, std::move(v));
        else
            top.list.append(std::move(v));
        return true;
    }

    std::vector<Frame> m_stack;
    std::unordered_map<std::string, QString> m_keys;
    QVariant m_root;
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
    if (v.typeId() >= QMetaType::User && QMetaType::canConvert(v.metaType(), QMetaType::fromType<QVariantMap>()))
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

QByteArray serialize(const QVariant &value, Format format)
{
    const njson j = fromVariant(value);
    // Invalid UTF-8 in a QString cannot occur (QString is UTF-16), so replacing is only a
    // guard for QByteArray values.
    const std::string s = j.dump(format == Format::Indented ? 2 : -1, ' ', false,
                                 njson::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace Json
