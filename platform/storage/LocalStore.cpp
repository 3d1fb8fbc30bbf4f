/*
 * Keeps named boxes of values in memory and passes each change on to the storage calls that a
 * subclass implements. Opening a box reads its encoded entries, decodes them through the shared
 * adapters and fills the LocalBox; after that, reads are served from memory. A change is checked,
 * written to the store, applied in memory and then announced, in that order, so a failed write
 * leaves memory as it was. Adapters must be registered before the first box opens, because
 * encoding and decoding both depend on them.
 */
#include "LocalStore.h"

// ---- BoxKey ---------------------------------------------------------------------------

BoxKey BoxKey::fromVariant(const QVariant &key)
{
    switch (key.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
        return BoxKey(key.toLongLong());
    case QMetaType::QString:
        return BoxKey(key.toString());
    // Other types, such as double or unsigned 64-bit, are not converted: they give the null key,
    // which check() rejects.
    default:
        return {};
    }
}

QVariant BoxKey::toVariant() const
{
    switch (m_kind) {
    case Kind::Integer:
        return QVariant::fromValue(m_integer);
    case Kind::Text:
        return m_text;
    case Kind::Null:
        break;
    }
    return {};
}

QString BoxKey::toString() const
{
    switch (m_kind) {
    case Kind::Integer:
        return QString::number(m_integer);
    case Kind::Text:
        return QLatin1Char('"') + m_text + QLatin1Char('"');
    case Kind::Null:
        break;
    }
    return QStringLiteral("(no key)");
}

// put() and remove() call this; get() and contains() do not, so a bad key there is simply not
// found.
void BoxKey::check() const
{
    switch (m_kind) {
    case Kind::Null:
        throw StorageError(StorageError::Kind::InvalidUse, QStringLiteral("A box key is missing"));
    case Kind::Integer:
        if (m_integer < 0)
            throw StorageError(StorageError::Kind::InvalidUse,
                QStringLiteral("A box key cannot be negative (%1)").arg(m_integer));
        return;
    case Kind::Text:
        // The limit counts UTF-8 bytes, not characters: 128 letters "é" take 256 bytes and are
        // refused.
        if (m_text.isEmpty() || m_text.toUtf8().size() > 255)
            throw StorageError(
                StorageError::Kind::InvalidUse, QStringLiteral("A text box key has 1 to 255 bytes"));
        return;
    }
}

// ---- LocalBox -------------------------------------------------------------------------

LocalBox::LocalBox(LocalStore *store, const QString &name) : QObject(store), m_store(store), m_name(name)
{ }

void LocalBox::requireOpen() const
{
    if (!m_open)
        throw StorageError(
            StorageError::Kind::InvalidUse, QStringLiteral("The box \"%1\" is closed").arg(m_name));
}

qsizetype LocalBox::size() const
{
    requireOpen();
    return m_entries.size();
}

bool LocalBox::contains(const BoxKey &key) const
{
    requireOpen();
    return m_entries.contains(key);
}

// The fallback is returned only for an absent key, not for an entry that holds a null value.
QVariant LocalBox::get(const BoxKey &key, const QVariant &fallback) const
{
    requireOpen();
    return m_entries.value(key, fallback);
}

QList<BoxKey> LocalBox::keys() const
{
    requireOpen();
    return m_entries.keys();
}

QVariantList LocalBox::values() const
{
    requireOpen();
    return m_entries.values();
}

void LocalBox::put(const BoxKey &key, const QVariant &value)
{
    requireOpen();
    key.check();
    // Encode before anything is written: a value the store cannot hold changes nothing.
    const QByteArray bytes = StoreCodec::encode(value, &m_store->m_adapters);
    // The counter stays above the whole-number keys seen so far: with the counter at 3, key 7
    // moves it to 8, and a later key 2 or a text key leaves it at 8.
    const qint64 next = key.isInteger() ? std::max(m_nextKey, key.integer() + 1) : m_nextKey;
    // This throws when the write fails, so the counter and the entries must not change before it.
    m_store->writeEntry(m_name, key, bytes, next);
    m_nextKey = next;
    // Keep what a later read gives back (qint64 for int, text for a string list, ...).
    m_entries.insert(key, StoreCodec::decode(bytes, &m_store->m_adapters));
    Q_EMIT changed(key);
}

// put() moves the counter past the key just used. If put() throws, the counter stays and the next
// call tries the same key.
BoxKey LocalBox::add(const QVariant &value)
{
    requireOpen();
    const BoxKey key(m_nextKey);
    put(key, value);
    return key;
}

void LocalBox::remove(const BoxKey &key)
{
    requireOpen();
    key.check();
    if (!m_entries.contains(key))
        return;
    m_store->removeEntry(m_name, key);
    // The counter is not lowered: after keys 0 and 1, removing 1 still makes the next add() use 2.
    m_entries.remove(key);
    Q_EMIT changed(key);
}

void LocalBox::clear()
{
    requireOpen();
    m_store->clearBox(m_name);
    m_entries.clear();
    Q_EMIT changed(BoxKey());
}

// ---- LocalStore -----------------------------------------------------------------------

LocalStore::LocalStore(QObject *parent) : QObject(parent)
{ }

LocalStore::~LocalStore() = default;

void LocalStore::checkName(const QString &name)
{
    if (name.isEmpty() || name.size() > 255)
        throw StorageError(
            StorageError::Kind::InvalidUse, QStringLiteral("A box name has 1 to 255 characters"));
}

void LocalStore::registerAdapter(std::shared_ptr<const TypeAdapter> adapter)
{
    // A box opened before its adapters would have failed to read its records, or would
    // read them differently from a later box: adapters come first.
    const QStringList open = openBoxNames();
    // Even with a box open, the very adapter object already registered under its type id is let
    // through; a null one is refused.
    if (!open.isEmpty() && !(adapter && m_adapters.byId(adapter->typeId()) == adapter.get()))
        throw StorageError(StorageError::Kind::InvalidUse,
            QStringLiteral("Adapters are registered before any box opens; \"%1\" is open").arg(open.first()));
    m_adapters.add(std::move(adapter));
}

LocalBox *LocalStore::boxObject(const QString &name)
{
    // The reference points into the map, so assigning the new object also stores it there. The
    // object is a child of the store and is deleted with it.
    LocalBox *&box = m_boxes[name];
    if (!box)
        box = new LocalBox(this, name);
    return box;
}

LocalBox *LocalStore::openBox(const QString &name)
{
    checkName(name);
    LocalBox *box = boxObject(name);
    if (box->m_open)
        return box;
    // Entries and counter are gathered in locals and moved into the box only after every entry has
    // decoded, so a failure leaves the box closed.
    StoredBox stored = readBox(name);
    QMap<BoxKey, QVariant> entries;
    qint64 next = stored.nextKey;
    for (const auto &[key, bytes] : stored.entries) {
        try {
            entries.insert(key, StoreCodec::decode(bytes, &m_adapters));
        } catch (const StorageError &error) {
            // Whatever kind the decoding error had, it becomes Damaged, the kind
            // openBoxSettingAsideDamage() acts on.
            throw StorageError(StorageError::Kind::Damaged,
                QStringLiteral("The box \"%1\" cannot be read: entry %2: %3")
                    .arg(name, key.toString(), error.message()));
        }
        // The stored counter can lag behind the entries; a counter of 2 beside a key 5 becomes 6,
        // so add() cannot overwrite that entry.
        if (key.isInteger())
            next = std::max(next, key.integer() + 1);
    }
    box->m_entries = std::move(entries);
    box->m_nextKey = next;
    box->m_open = true;
    return box;
}

LocalBox *LocalStore::openBoxSettingAsideDamage(const QString &name, QString *damage)
{
    if (damage)
        damage->clear();
    try {
        return openBox(name);
    } catch (const StorageError &error) {
        // Other failures, such as an I/O error, do not show that the entries are bad, so they are
        // passed on and nothing is moved.
        if (error.kind() != StorageError::Kind::Damaged)
            throw;
        if (damage)
            *damage = error.message();
    }
    setAsideBox(name);
    // An error from this second attempt reaches the caller, with *damage already filled.
    return openBox(name);
}

LocalBox *LocalStore::box(const QString &name) const
{
    LocalBox *box = m_boxes.value(name);
    // The map keeps closed boxes too, so finding an object is not enough.
    return box && box->m_open ? box : nullptr;
}

QStringList LocalStore::openBoxNames() const
{
    QStringList names;
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it) {
        if (it.value()->m_open)
            names.append(it.key());
    }
    return names;
}

void LocalStore::closeBox(const QString &name)
{
    LocalBox *box = m_boxes.value(name);
    if (!box || !box->m_open)
        return;
    box->m_open = false;
    box->m_entries.clear();
    // The box is already closed when this is sent: a slot that reads entries gets a StorageError
    // unless it asks isOpen() first.
    Q_EMIT box->changed(BoxKey());
}

void LocalStore::closeAll()
{
    // The names are a copy, so slots that open or close boxes do not disturb the loop.
    for (const QString &name : openBoxNames())
        closeBox(name);
}

void LocalStore::setAsideBox(const QString &name)
{
    checkName(name);
    // Closing first drops the entries in memory, so the box cannot go on showing what the store
    // has moved away. If setAside() then throws, the box stays closed.
    closeBox(name);
    setAside(name);
}

void LocalStore::deleteBoxFromDisk(const QString &name)
{
    checkName(name);
    closeBox(name);
    dropBox(name);
}

void LocalStore::deleteAllBoxes()
{
    closeAll();
    dropAll();
}
