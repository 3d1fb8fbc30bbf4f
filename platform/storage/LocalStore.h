#pragma once

#include "storage/RecordCodec.h"

#include <QMap>
#include <QObject>
#include <QPointer>

class LocalStore;

// The key of one entry in a box: a whole number of 0 or more, or a non-empty text of at
// most 255 UTF-8 bytes. Whole-number keys sort before text keys.
class BoxKey
{
public:
    BoxKey() = default;
    BoxKey(int key) : m_kind(Kind::Integer), m_integer(key) { }
    BoxKey(qint64 key) : m_kind(Kind::Integer), m_integer(key) { }
    BoxKey(const QString &key) : m_kind(Kind::Text), m_text(key) { }
    BoxKey(const char *key) : BoxKey(QString::fromUtf8(key)) { }
    static BoxKey fromVariant(const QVariant &key); // qint64-like or text; else null

    bool isNull() const { return m_kind == Kind::Null; }
    bool isInteger() const { return m_kind == Kind::Integer; }
    bool isText() const { return m_kind == Kind::Text; }
    qint64 integer() const { return m_integer; }
    QString text() const { return m_text; }
    QVariant toVariant() const;
    QString toString() const; // for messages: 7 or "day1"

    // Throws StorageError (InvalidUse) for a null key, a negative number or a bad text.
    void check() const;

    friend bool operator==(const BoxKey &a, const BoxKey &b)
    {
        return a.m_kind == b.m_kind && a.m_integer == b.m_integer && a.m_text == b.m_text;
    }
    friend bool operator<(const BoxKey &a, const BoxKey &b)
    {
        if (a.m_kind != b.m_kind)
            return a.m_kind < b.m_kind;
        return a.isInteger() ? a.m_integer < b.m_integer : a.m_text < b.m_text;
    }

private:
    enum class Kind { Null, Integer, Text };
    Kind m_kind = Kind::Null;
    qint64 m_integer = 0;
    QString m_text;
};

Q_DECLARE_METATYPE(BoxKey)

// One named box: keyed values held in memory once opened and written through to the store
// at every change. Each write is one transaction of the store: either the whole value is
// stored or nothing changes, on disk and in memory. Reading or writing a closed box fails
// with a StorageError. The object lives as long as its store; reopening the box brings the
// same object back to life, so a pointer kept by a screen stays valid.
class LocalBox : public QObject
{
    Q_OBJECT
public:
    QString name() const { return m_name; }
    bool isOpen() const { return m_open; }

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    bool contains(const BoxKey &key) const;
    QVariant get(const BoxKey &key, const QVariant &fallback = {}) const;
    QList<BoxKey> keys() const; // ascending
    QVariantList values() const; // in key order

    void put(const BoxKey &key, const QVariant &value);
    BoxKey add(const QVariant &value); // under the next whole-number key, never used before
    void remove(const BoxKey &key); // an absent key changes nothing
    void clear();

Q_SIGNALS:
    // After every change; a null key when the whole box changed (cleared, closed, deleted).
    void changed(const BoxKey &key);

private:
    friend class LocalStore;
    LocalBox(LocalStore *store, const QString &name);
    void requireOpen() const;

    LocalStore *m_store;
    QString m_name;
    bool m_open = false;
    QMap<BoxKey, QVariant> m_entries;
    qint64 m_nextKey = 0;
};

// Named boxes of keyed values, held in one store file. Values are null, bool, whole
// numbers (64-bit), doubles, texts, lists and text-keyed maps of these, and records of the
// types whose adapters were registered. Adapters are registered before the first box
// opens; a box that cannot be read fails to open with a StorageError of kind Damaged and
// can then be set aside (kept out of the way, not lost) so the application starts.
//
// Every call that fails throws a StorageError. The persistence is the subclass's.
class LocalStore : public QObject
{
    Q_OBJECT
public:
    ~LocalStore() override;

    void registerAdapter(std::shared_ptr<const TypeAdapter> adapter);
    bool isAdapterRegistered(quint32 typeId) const { return m_adapters.contains(typeId); }
    const AdapterRegistry &adapters() const { return m_adapters; }

    LocalBox *openBox(const QString &name); // an open box is returned as it is
    LocalBox *box(const QString &name) const; // nullptr unless open
    // Start-up's form: a box that cannot be read is set aside and opened empty, so the
    // application starts; what was wrong is put in *damage (empty when nothing was).
    LocalBox *openBoxSettingAsideDamage(const QString &name, QString *damage = nullptr);
    bool isBoxOpen(const QString &name) const { return box(name) != nullptr; }
    QStringList openBoxNames() const;
    void closeBox(const QString &name);

    // Moves the stored entries of a box that cannot be read out of the way, keeping them
    // for inspection; the box then opens empty. When the store file itself is damaged, the
    // whole file is set aside and a new one is started.
    void setAsideBox(const QString &name);
    void deleteBoxFromDisk(const QString &name);
    // Closes every box and deletes the store with every box in it, set-aside ones too.
    void deleteAllBoxes();

protected:
    explicit LocalStore(QObject *parent = nullptr);

    struct StoredBox
    {
        QList<QPair<BoxKey, QByteArray>> entries;
        qint64 nextKey = 0;
    };
    virtual StoredBox readBox(const QString &box) = 0;
    // nextKey: the box's key counter after this write.
    virtual void writeEntry(const QString &box, const BoxKey &key, const QByteArray &bytes, qint64 nextKey)
        = 0;
    virtual void removeEntry(const QString &box, const BoxKey &key) = 0;
    virtual void clearBox(const QString &box) = 0;
    virtual void dropBox(const QString &box) = 0;
    virtual void setAside(const QString &box) = 0;
    virtual void dropAll() = 0;

    void closeAll();

private:
    friend class LocalBox;
    static void checkName(const QString &name);
    LocalBox *boxObject(const QString &name);

    AdapterRegistry m_adapters;
    QMap<QString, LocalBox *> m_boxes; // every box ever opened, open or closed
};
