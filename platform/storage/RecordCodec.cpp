/*
 * Turns QVariant values into tagged bytes and back, leaving records to the adapters found in an
 * AdapterRegistry. ValueWriter appends to one buffer; for a type without a tag of its own it
 * writes a record header and hands over to the adapter, whose writeField() calls lead back into
 * writeValue(). ValueReader mirrors this with a nested reader for each record, and readFields()
 * gathers the fields into a RecordFields that checks their types when asked. Writer and reader
 * count their nesting against the same limit.
 */
#include "RecordCodec.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace {

// These numbers are part of the stored bytes. Changing or reusing one makes existing data
// unreadable or misread, so a new kind of value needs a new number.
enum Tag : quint8 {
    TagNull = 0,
    TagFalse = 1,
    TagTrue = 2,
    TagInt = 3,
    TagDouble = 4,
    TagText = 5,
    TagList = 6,
    TagMap = 7,
    TagRecord = 8,
};

// Nesting deeper than this is refused: it guards the reader's stack against damaged bytes
// that claim a list inside a list inside a list ...
constexpr int MaxDepth = 64;

// Names a value's type for error messages. LongLong is the one integer type listed because
// readValue() gives integers as qint64.
QString typeName(const QVariant &value)
{
    if (!value.isValid() || value.metaType().id() == QMetaType::Nullptr)
        return QStringLiteral("null");
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return QStringLiteral("bool");
    case QMetaType::LongLong:
        return QStringLiteral("integer");
    case QMetaType::Double:
        return QStringLiteral("double");
    case QMetaType::QString:
        return QStringLiteral("text");
    case QMetaType::QVariantList:
        return QStringLiteral("list");
    case QMetaType::QVariantMap:
        return QStringLiteral("map");
    default:
        return QString::fromLatin1(value.metaType().name());
    }
}

// Compares the exact type instead of asking whether a conversion exists, so the text "5" does not
// pass for an integer.
bool isTag(const QVariant &value, int type)
{
    return value.metaType().id() == type;
}

// Counts one level for as long as a writeValue() or readValue() call runs, and gives it back on
// return or on an exception. A value inside 63 others is level 64 and passes; one level more
// throws.
struct DepthGuard
{
    explicit DepthGuard(int &depth, bool reading) : m_depth(depth)
    {
        if (++m_depth > MaxDepth) {
            // The destructor does not run for an object whose constructor throws, so the count is
            // taken back here.
            --m_depth;
            const QString text = QStringLiteral("values nested deeper than %1 levels").arg(MaxDepth);
            if (reading)
                throw RecordError(text);
            throw StorageError(StorageError::Kind::Unsupported, QStringLiteral("Cannot store ") + text);
        }
    }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;
    // Refers to the counter of the writer or reader itself, so that nested calls add to the same
    // number.
    int &m_depth;
};

} // namespace

// ---- TypeAdapter ----------------------------------------------------------------------

QString TypeAdapter::describe() const
{
    return QStringLiteral("%1 (type %2)").arg(QString::fromLatin1(valueType().name())).arg(typeId());
}

// ---- RecordFields ---------------------------------------------------------------------

RecordFields::RecordFields(QString context, QHash<int, QVariant> values)
    : m_context(std::move(context)), m_values(std::move(values))
{ }

// The getters all come through here: it fails on a missing field first, then on one that accepts()
// turns down. A null accepts lets any type pass.
QVariant RecordFields::require(int index, const char *expected, bool (*accepts)(const QVariant &)) const
{
    const auto it = m_values.constFind(index);
    if (it == m_values.constEnd())
        throw RecordError(QStringLiteral("%1: field %2 is missing").arg(m_context).arg(index));
    if (accepts && !accepts(*it))
        throw RecordError(QStringLiteral("%1: field %2 is %3, expected %4")
                              .arg(m_context)
                              .arg(index)
                              .arg(typeName(*it), QLatin1String(expected)));
    return *it;
}

// Builds the message for records(), where one element of a list has the wrong type; the element
// number counts from 0.
QString RecordFields::elementError(
    int index, qsizetype element, QMetaType expected, const QVariant &found) const
{
    return QStringLiteral("%1: field %2, element %3 is %4, expected %5")
        .arg(m_context)
        .arg(index)
        .arg(element)
        .arg(typeName(found), QString::fromLatin1(expected.name()));
}

QVariant RecordFields::value(int index) const
{
    // With no check given, a stored null passes too; just a missing field fails.
    return require(index, "", nullptr);
}

QString RecordFields::text(int index) const
{
    return require(index, "text", [](const QVariant &v) { return isTag(v, QMetaType::QString); }).toString();
}

qint64 RecordFields::integer(int index) const
{
    return require(index, "integer", [](const QVariant &v) {
        return isTag(v, QMetaType::LongLong);
    }).toLongLong();
}

double RecordFields::real(int index) const
{
    // An integer is not widened: a field written from an int carries TagInt and fails here, so the
    // adapter has to write a double for it.
    return require(index, "double", [](const QVariant &v) { return isTag(v, QMetaType::Double); }).toDouble();
}

bool RecordFields::boolean(int index) const
{
    return require(index, "bool", [](const QVariant &v) { return isTag(v, QMetaType::Bool); }).toBool();
}

QVariantList RecordFields::list(int index) const
{
    return require(index, "list", [](const QVariant &v) {
        return isTag(v, QMetaType::QVariantList);
    }).toList();
}

QVariantMap RecordFields::map(int index) const
{
    return require(index, "map", [](const QVariant &v) { return isTag(v, QMetaType::QVariantMap); }).toMap();
}

// ---- ValueWriter ----------------------------------------------------------------------

ValueWriter::ValueWriter(const AdapterRegistry *registry) : m_registry(registry)
{ }

void ValueWriter::writeByte(quint8 byte)
{
    m_bytes.append(char(byte));
}

void ValueWriter::writeUInt32(quint32 value)
{
    char buffer[4];
    qToLittleEndian(value, buffer);
    m_bytes.append(buffer, 4);
}

void ValueWriter::writeInt64(qint64 value)
{
    char buffer[8];
    qToLittleEndian(value, buffer);
    m_bytes.append(buffer, 8);
}

void ValueWriter::writeText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The length counts UTF-8 bytes, not characters: "é" is written with length 2. The reader
    // takes exactly that many bytes.
    writeUInt32(quint32(utf8.size()));
    m_bytes.append(utf8);
}

void ValueWriter::writeList(const QVariantList &list)
{
    writeByte(TagList);
    writeUInt32(quint32(list.size()));
    for (const QVariant &element : list)
        writeValue(element);
}

void ValueWriter::writeValue(const QVariant &value)
{
    // Each value counts as a level while it is written, including the fields of a record, because
    // writeField() comes back through here.
    DepthGuard guard(m_depth, false);
    if (!value.isValid() || value.metaType().id() == QMetaType::Nullptr) {
        writeByte(TagNull);
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        writeByte(value.toBool() ? TagTrue : TagFalse);
        return;
    // The integer types share one tag and are widened to 64 bits. An int therefore comes back as a
    // qint64, which is what RecordFields::integer() asks for.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
        writeByte(TagInt);
        writeInt64(value.toLongLong());
        return;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // A larger number would come back negative. 9223372036854775807 is still stored,
        // 9223372036854775808 throws before a byte of it is written.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            throw StorageError(StorageError::Kind::Unsupported,
                QStringLiteral("Cannot store the integer %1: it is larger than 64-bit signed")
                    .arg(value.toULongLong()));
        writeByte(TagInt);
        writeInt64(value.toLongLong());
        return;
    case QMetaType::Float:
    case QMetaType::Double: {
        writeByte(TagDouble);
        const double d = value.toDouble();
        quint64 bits;
        // Copying the bits keeps the double exactly, negative zero included, without casting
        // between pointer types. readValue() does the reverse.
        std::memcpy(&bits, &d, sizeof bits);
        writeInt64(qint64(bits));
        return;
    }
    case QMetaType::QString:
        writeByte(TagText);
        writeText(value.toString());
        return;
    // A QStringList leaves no trace of its type: it is read back as a QVariantList of texts.
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        writeList(value.toList());
        return;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // Turning a hash into a map first puts its keys in sorted order, so their order in the
        // bytes does not depend on the hash.
        const QVariantMap map = value.toMap();
        writeByte(TagMap);
        writeUInt32(quint32(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            writeText(it.key());
            writeValue(it.value());
        }
        return;
    }
    default:
        break;
    }
    // A type without a tag needs an adapter; without a registry no record can be written.
    const TypeAdapter *adapter = m_registry ? m_registry->byType(value.metaType()) : nullptr;
    if (!adapter)
        throw StorageError(StorageError::Kind::Unsupported,
            QStringLiteral("Cannot store a value of type %1: no adapter is registered for it")
                .arg(QString::fromLatin1(value.metaType().name())));
    writeByte(TagRecord);
    writeUInt32(adapter->typeId());
    // The length is known once the adapter has written, so four zero bytes hold its place and are
    // filled in afterwards. The place is kept as an offset because the buffer may move as it
    // grows. For a record at the start, lengthAt is 5 (tag and type id); after a body of 10 bytes
    // the size is 19, and 19 - 5 - 4 gives 10.
    const qsizetype lengthAt = m_bytes.size();
    writeUInt32(0);
    adapter->write(*this, value);
    qToLittleEndian(quint32(m_bytes.size() - lengthAt - 4), m_bytes.data() + lengthAt);
}

// An adapter calls this first, then writeField() exactly fieldCount times: readFields() trusts the
// count byte and reads that many fields.
void ValueWriter::beginRecord(int fieldCount)
{
    if (fieldCount < 0 || fieldCount > 255)
        throw StorageError(StorageError::Kind::Unsupported,
            QStringLiteral("A record has 0 to 255 fields, not %1").arg(fieldCount));
    writeByte(quint8(fieldCount));
}

void ValueWriter::writeField(int index, const QVariant &value)
{
    // The index is stored in one byte; 256 would wrap to 0 and land on another field.
    if (index < 0 || index > 255)
        throw StorageError(
            StorageError::Kind::Unsupported, QStringLiteral("A field index is 0 to 255, not %1").arg(index));
    writeByte(quint8(index));
    writeValue(value);
}

// ---- ValueReader ----------------------------------------------------------------------

ValueReader::ValueReader(QByteArrayView bytes, const AdapterRegistry *registry)
    : m_bytes(bytes), m_registry(registry)
{ }

// Names the record being read, or plain "value" outside of a record, as the start of an error
// message.
QString ValueReader::context() const
{
    return m_current ? m_current->describe() : QStringLiteral("value");
}

// The reading methods all get their bytes here, so this is the one bounds check. It compares with
// what is left instead of adding to m_pos, which cannot overflow, and moves m_pos after the check
// has passed. The result is a view, not a copy: the bytes given to the reader must outlive it.
QByteArrayView ValueReader::take(qsizetype count, const char *what)
{
    if (count < 0 || count > remaining())
        throw RecordError(QStringLiteral("%1: the bytes end inside %2 (%3 needed at offset %4, %5 left)")
                              .arg(context(), QLatin1String(what))
                              .arg(count)
                              .arg(m_pos)
                              .arg(remaining()));
    const QByteArrayView part = m_bytes.sliced(m_pos, count);
    m_pos += count;
    return part;
}

quint8 ValueReader::readByte()
{
    return quint8(take(1, "a byte").at(0));
}

quint32 ValueReader::readUInt32(const char *what)
{
    return qFromLittleEndian<quint32>(take(4, what).data());
}

QString ValueReader::readText(const char *what)
{
    const quint32 length = readUInt32(what);
    return QString::fromUtf8(take(qsizetype(length), what));
}

QVariant ValueReader::readValue()
{
    DepthGuard guard(m_depth, true);
    const quint8 tag = quint8(take(1, "a value tag").at(0));
    switch (tag) {
    case TagNull:
        // A stored null comes back as a valid QVariant holding nullptr, not as an invalid one.
        // writeValue() and typeName() treat the two alike.
        return QVariant::fromValue(nullptr);
    case TagFalse:
        return false;
    case TagTrue:
        return true;
    case TagInt:
        // fromValue() keeps the type qint64, which the exact check in RecordFields::integer()
        // relies on.
        return QVariant::fromValue(qFromLittleEndian<qint64>(take(8, "an integer").data()));
    case TagDouble: {
        const quint64 bits = qFromLittleEndian<quint64>(take(8, "a double").data());
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    case TagText:
        return readText("a text");
    case TagList: {
        const quint32 count = readUInt32("a list");
        // Each element takes at least one byte: a count beyond the bytes left is damage,
        // found before anything is reserved for it.
        if (count > quint64(remaining()))
            take(qsizetype(count), "a list");
        QVariantList list;
        list.reserve(qsizetype(count));
        for (quint32 i = 0; i < count; ++i)
            list.append(readValue());
        return list;
    }
    case TagMap: {
        const quint32 count = readUInt32("a map");
        // The same early check as for a list. It is a loose bound, as an entry takes at least five
        // bytes: four for the key's length and one for the value's tag.
        if (count > quint64(remaining()))
            take(qsizetype(count), "a map");
        QVariantMap map;
        for (quint32 i = 0; i < count; ++i) {
            // The key is read in a statement of its own because C++ does not fix the order in
            // which arguments are evaluated, and the key stands before its value.
            const QString key = readText("a map key");
            map.insert(key, readValue());
        }
        return map;
    }
    case TagRecord: {
        const quint32 typeId = readUInt32("a record's type id");
        const quint32 length = readUInt32("a record's length");
        const TypeAdapter *adapter = m_registry ? m_registry->byId(typeId) : nullptr;
        if (!adapter)
            throw RecordError(QStringLiteral("%1: a record of type %2, for which no adapter is registered")
                                  .arg(context())
                                  .arg(typeId));
        // The adapter gets a reader over this record's bytes alone, so it cannot run on into the
        // value that follows, and m_pos already stands behind the record.
        ValueReader body(take(qsizetype(length), "a record"), m_registry);
        body.m_current = adapter;
        // Carrying the depth over makes nested records count towards the same limit; a fresh
        // reader would start again from 0.
        body.m_depth = m_depth;
        QVariant record = adapter->read(body);
        // An adapter has to use up its record. Bytes left over mean that the writer and the reader
        // disagree about its layout.
        if (!body.atEnd())
            throw RecordError(QStringLiteral("%1: %2 bytes left over after the record")
                                  .arg(adapter->describe())
                                  .arg(body.remaining()));
        return record;
    }
    default:
        // take() has already passed the tag, so its own offset is m_pos - 1. Inside a record,
        // offsets count from the start of that record's body.
        throw RecordError(
            QStringLiteral("%1: unknown value tag %2 at offset %3").arg(context()).arg(tag).arg(m_pos - 1));
    }
}

// The counterpart of beginRecord() and writeField(), for use in an adapter's readRecord(). Fields
// may stand in any order since each carries its index. The context is handed on so that a getter
// failing later can still name the record type.
RecordFields ValueReader::readFields()
{
    const quint8 count = quint8(take(1, "the field count").at(0));
    QHash<int, QVariant> values;
    for (int i = 0; i < count; ++i) {
        const quint8 index = quint8(take(1, "a field index").at(0));
        values.insert(index, readValue());
    }
    return RecordFields(context(), std::move(values));
}

// ---- AdapterRegistry ------------------------------------------------------------------

void AdapterRegistry::add(std::shared_ptr<const TypeAdapter> adapter)
{
    if (!adapter)
        throw StorageError(StorageError::Kind::InvalidUse, QStringLiteral("No adapter given"));
    // Both the id and the type are checked before either table changes, so a refused adapter
    // leaves the registry as it was.
    const auto existing = m_byId.constFind(adapter->typeId());
    if (existing != m_byId.constEnd()) {
        if (existing->get() == adapter.get())
            return;
        throw StorageError(StorageError::Kind::InvalidUse,
            QStringLiteral("Type id %1 is already registered for %2")
                .arg(adapter->typeId())
                .arg(QString::fromLatin1((*existing)->valueType().name())));
    }
    if (const TypeAdapter *other = m_byType.value(adapter->valueType().id()))
        throw StorageError(StorageError::Kind::InvalidUse,
            QStringLiteral("%1 already has an adapter, with type id %2")
                .arg(QString::fromLatin1(adapter->valueType().name()))
                .arg(other->typeId()));
    // This table holds a plain pointer and has to be filled first: the next line moves the shared
    // pointer away, and m_byId then keeps the adapter alive.
    m_byType.insert(adapter->valueType().id(), adapter.get());
    m_byId.insert(adapter->typeId(), std::move(adapter));
}

// The adapter still belongs to the registry; the caller must not delete it or count on it after
// clear().
const TypeAdapter *AdapterRegistry::byId(quint32 typeId) const
{
    const auto it = m_byId.constFind(typeId);
    return it == m_byId.constEnd() ? nullptr : it->get();
}

const TypeAdapter *AdapterRegistry::byType(QMetaType type) const
{
    return m_byType.value(type.id());
}

void AdapterRegistry::clear()
{
    // The plain pointers go first, before the table that keeps their adapters alive.
    m_byType.clear();
    m_byId.clear();
}

// ---- whole values -----------------------------------------------------------------------

QByteArray StoreCodec::encode(const QVariant &value, const AdapterRegistry *registry)
{
    // For example, true becomes the single byte 2, and the text "é" becomes seven bytes: the tag
    // 5, the length 2 in four bytes, and two bytes of UTF-8.
    ValueWriter writer(registry);
    writer.writeValue(value);
    return writer.bytes();
}

QVariant StoreCodec::decode(QByteArrayView bytes, const AdapterRegistry *registry)
{
    ValueReader reader(bytes, registry);
    QVariant value = reader.readValue();
    // A value that reads well but is followed by more bytes is refused as a whole, instead of
    // returning its first part.
    if (!reader.atEnd())
        throw RecordError(QStringLiteral("%1 bytes left over after the value").arg(reader.remaining()));
    return value;
}
