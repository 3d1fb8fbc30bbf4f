#pragma once

#include <QByteArray>
#include <QVariant>
#include <stdexcept>

// Row JSON <-> QVariant.
//
// Qt's own JSON parser folds 1180.0 into the integer 1180 and writes the double 5.0 as
// "5". Several business rules branch on whether a stored value is whole or decimal, so
// every row that enters or leaves the application goes through these functions, which
// keep whole numbers as qint64 and decimals as double in both directions.
//
// JSON null becomes a null QVariant of type std::nullptr_t (isNull() is true and the key
// stays present in maps); an invalid QVariant is written as null.
namespace Json {

class ParseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QVariant parse(QByteArrayView text);     // throws ParseError
QVariantMap parseObject(QByteArrayView text); // throws ParseError when the top level is no object
QVariantList parseArray(QByteArrayView text); // throws ParseError when the top level is no array

enum class Format { Compact, Indented };
QByteArray serialize(const QVariant &value, Format format = Format::Compact);

QVariant nullValue();
bool isNull(const QVariant &value); // invalid or JSON null

} // namespace Json
