#pragma once

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <functional>
#include <stdexcept>

class Row;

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

QVariant parse(QByteArrayView text); // throws ParseError
// The same through the general parser alone: what the one-pass readers must agree with.
QVariant parseGeneral(QByteArrayView text); // throws ParseError
QVariantMap parseObject(QByteArrayView text); // throws ParseError when the top level is no object
QVariantList parseArray(QByteArrayView text); // throws ParseError when the top level is no array

// A JSON array of objects (a page of table rows) straight into rows: each object becomes a
// Row with interned column names, nested objects and arrays stay QVariantMap/QVariantList.
// Safe to call on any thread. Throws ParseError when the text is no array of objects.
// eachRow, when given, sees each row as soon as it is made, before the next one, and may put a
// row of equal value in its place (a reader that holds the rows already keeps its own, and the
// copy's memory serves the next row); a row may be seen more than once.
using RowHook = std::function<void(Row &row)>;
QList<Row> parseRows(QByteArrayView text, const RowHook &eachRow = {});

// What a page of rows is, read without decoding it: the number of elements of the top-level
// array and the JSON text of the named columns' values in its last object (empty when a
// column is missing there). Cheap enough for the thread that received the page; the caller
// checks the decoded page against it. Throws ParseError when the text is no array.
struct PageShape
{
    qsizetype count = 0;
    QList<QByteArray> lastValues; // one per asked column, in the asked order
};
PageShape scanPage(QByteArrayView text, const QList<QByteArray> &columns);

// The JSON text of the last element of a top-level array (empty for an empty array), found
// from the end without walking the rest: with the element count a page's headers give, what
// a caller needs of a large page at once. Throws ParseError when the text is no array; a
// malformed element inside is left to a full parse to find.
QByteArrayView lastElement(QByteArrayView text);

enum class Format { Compact, Indented };
QByteArray serialize(const QVariant &value, Format format = Format::Compact);

QVariant nullValue();
bool isNull(const QVariant &value); // invalid or JSON null
// Whether two values as the reader gives them are the same to the letter: of the same type
// (1180 and 1180.0 differ, where QVariant's own comparison takes them for equal), nested
// arrays and objects alike.
bool sameValue(const QVariant &a, const QVariant &b);

} // namespace Json
