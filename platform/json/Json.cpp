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
#include <nlohmann/json.hpp>

namespace Json {
namespace {

using njson = nlohmann::json;

QVariant toVariant(const njson &j)
{
    switch (j.type()) {
    case njson::value_t::null:
        return nullValue();
    case njson::value_t::boolean:
        return QVariant(j.get<bool>());
    case njson::value_t::number_integer:
        return QVariant(qint64(j.get<std::int64_t>()));
    case njson::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return QVariant(qint64(u));
        return QVariant(double(u));
    }
    case njson::value_t::number_float:
        return QVariant(j.get<double>());
    case njson::value_t::string: {
        const auto &s = j.get_ref<const std::string &>();
        return QVariant(QString::fromUtf8(s.data(), qsizetype(s.size())));
    }
    case njson::value_t::array: {
        QVariantList list;
        list.reserve(qsizetype(j.size()));
        for (const auto &item : j)
            list.append(toVariant(item));
        return list;
    }
    case njson::value_t::object: {
        QVariantMap map;
        for (auto it = j.begin(); it != j.end(); ++it)
            map.insert(QString::fromStdString(it.key()), toVariant(it.value()));
        return map;
    }
    case njson::value_t::binary:
    case njson::value_t::discarded:
        break;
    }
    return nullValue();
}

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
        return toVariant(njson::parse(text.begin(), text.end()));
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
