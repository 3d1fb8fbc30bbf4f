#pragma once

#include "storage/StorageError.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QVariant>

#include <memory>

// The local store's binary encoding of values.
//
// Every value is written with a one-byte tag before it:
//   null, false, true, int64 (8 bytes), double (8 bytes IEEE 754), text (length + UTF-8),
//   list (count + values), map (count + text key and value each),
//   record (type id, byte length, then what the record's adapter writes).
// All numbers are little-endian. A record's adapter frames its fields as
//   one byte: the number of fields, then per field one byte: its index, and the value.
// Reading is strict: bytes that end early, an unknown tag or type id, a missing field or
// a field of another type fail the read with a RecordError; nothing is defaulted.

class AdapterRegistry;
class ValueReader;
class ValueWriter;

// Reads and writes one record type. Implement RecordAdapter<T> rather than this.
class TypeAdapter
{
public:
    virtual ~TypeAdapter() = default;
    virtual quint32 typeId() const = 0;
    virtual QMetaType valueType() const = 0;
    virtual void write(ValueWriter &writer, const QVariant &value) const = 0;
    virtual QVariant read(ValueReader &reader) const = 0;
    QString describe() const; // "SavedFood (type 12)"
};

// The fields of one record as read: index -> value. The getters fail with a RecordError
// that names the record type and the field when the field is missing or of another type.
class RecordFields
{
public:
    RecordFields(QString context, QHash<int, QVariant> values);

    bool contains(int index) const { return m_values.contains(index); }
    QVariant value(int index) const; // any type, must be present
    QString text(int index) const;
    qint64 integer(int index) const;
    double real(int index) const;
    bool boolean(int index) const;
    QVariantList list(int index) const;
    QVariantMap map(int index) const;

    // A list whose every element is a record of type T.
    template<class T> QList<T> records(int index) const
    {
        const QVariantList raw = list(index);
        QList<T> result;
        result.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw.at(i).metaType() != QMetaType::fromType<T>())
                throw RecordError(elementError(index, i, QMetaType::fromType<T>(), raw.at(i)));
            result.append(raw.at(i).value<T>());
        }
        return result;
    }

private:
    QVariant require(int index, const char *expected, bool (*accepts)(const QVariant &)) const;
    QString elementError(int index, qsizetype element, QMetaType expected, const QVariant &found) const;

    QString m_context;
    QHash<int, QVariant> m_values;
};

class ValueWriter
{
public:
    explicit ValueWriter(const AdapterRegistry *registry = nullptr);

    void writeValue(const QVariant &value); // throws StorageError (Unsupported)

    // Record framing, for adapters.
    void beginRecord(int fieldCount);
    void writeField(int index, const QVariant &value);

    void writeByte(quint8 byte);
    const QByteArray &bytes() const { return m_bytes; }

private:
    void writeUInt32(quint32 value);
    void writeInt64(qint64 value);
    void writeText(const QString &text);
    void writeList(const QVariantList &list);

    const AdapterRegistry *m_registry;
    QByteArray m_bytes;
    int m_depth = 0;
};

class ValueReader
{
public:
    explicit ValueReader(QByteArrayView bytes, const AdapterRegistry *registry = nullptr);

    QVariant readValue(); // throws RecordError

    // Record framing, for adapters: the count byte, then (index byte, value) that often. A
    // later equal index replaces an earlier one.
    RecordFields readFields();

    quint8 readByte();
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    qsizetype remaining() const { return m_bytes.size() - m_pos; }

private:
    QByteArrayView take(qsizetype count, const char *what);
    quint32 readUInt32(const char *what);
    QString readText(const char *what);
    QString context() const;

    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    const AdapterRegistry *m_registry;
    const TypeAdapter *m_current = nullptr; // the record being read, for messages
    int m_depth = 0;
};

// Type id -> adapter, and C++ type -> adapter. Refuses a second adapter for a taken id or
// type; registering the very same adapter again is accepted and changes nothing.
class AdapterRegistry
{
public:
    void add(std::shared_ptr<const TypeAdapter> adapter); // throws StorageError
    bool contains(quint32 typeId) const { return m_byId.contains(typeId); }
    const TypeAdapter *byId(quint32 typeId) const;
    const TypeAdapter *byType(QMetaType type) const;
    void clear();

private:
    QHash<quint32, std::shared_ptr<const TypeAdapter>> m_byId;
    QHash<int, const TypeAdapter *> m_byType;
};

// Base for an adapter of one C++ record type T (a type Qt knows, Q_DECLARE_METATYPE).
template<class T> class RecordAdapter : public TypeAdapter
{
public:
    explicit RecordAdapter(quint32 typeId) : m_typeId(typeId) { }
    quint32 typeId() const final { return m_typeId; }
    QMetaType valueType() const final { return QMetaType::fromType<T>(); }
    void write(ValueWriter &writer, const QVariant &value) const final
    {
        writeRecord(writer, value.value<T>());
    }
    QVariant read(ValueReader &reader) const final { return QVariant::fromValue(readRecord(reader)); }

protected:
    virtual void writeRecord(ValueWriter &writer, const T &record) const = 0;
    virtual T readRecord(ValueReader &reader) const = 0;

private:
    quint32 m_typeId;
};

namespace StoreCodec {
// One whole stored value: its tagged bytes, with nothing left over on reading.
QByteArray encode(const QVariant &value, const AdapterRegistry *registry);
QVariant decode(QByteArrayView bytes, const AdapterRegistry *registry);
} // namespace StoreCodec
