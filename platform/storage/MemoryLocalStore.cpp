/*
 * Implements the storage calls of LocalStore on maps of encoded bytes, one for live boxes and one
 * for those set aside. Its m_boxes is separate from the base class's map of LocalBox objects.
 */
#include "MemoryLocalStore.h"

MemoryLocalStore::MemoryLocalStore(QObject *parent) : LocalStore(parent)
{ }

// Skips the encoding, the key counter and the write refusal. A box already open keeps its decoded
// copy, so planted bytes show only after it is reopened.
void MemoryLocalStore::setStoredBytes(const QString &box, const BoxKey &key, const QByteArray &bytes)
{
    m_boxes[box].entries.insert(key, bytes);
}

QByteArray MemoryLocalStore::storedBytes(const QString &box, const BoxKey &key) const
{
    return m_boxes.value(box).entries.value(key);
}

void MemoryLocalStore::failIfAsked() const
{
    if (m_failWrites)
        throw StorageError(
            StorageError::Kind::Io, QStringLiteral("The local store failed: writes are refused"));
}

LocalStore::StoredBox MemoryLocalStore::readBox(const QString &box)
{
    StoredBox stored;
    const Box found = m_boxes.value(box);
    stored.nextKey = found.nextKey;
    for (auto it = found.entries.cbegin(); it != found.entries.cend(); ++it)
        stored.entries.append({ it.key(), it.value() });
    return stored;
}

void MemoryLocalStore::writeEntry(
    const QString &box, const BoxKey &key, const QByteArray &bytes, qint64 nextKey)
{
    // Checked before m_boxes[box] can create an entry, so a refused write leaves no empty box
    // behind.
    failIfAsked();
    Box &target = m_boxes[box];
    target.entries.insert(key, bytes);
    target.nextKey = nextKey;
}

void MemoryLocalStore::removeEntry(const QString &box, const BoxKey &key)
{
    failIfAsked();
    m_boxes[box].entries.remove(key);
}

void MemoryLocalStore::clearBox(const QString &box)
{
    failIfAsked();
    m_boxes[box].entries.clear();
}

void MemoryLocalStore::dropBox(const QString &box)
{
    failIfAsked();
    m_boxes.remove(box);
    m_aside.remove(box);
}

void MemoryLocalStore::setAside(const QString &box)
{
    // Replaces an earlier set-aside copy of the same box. The live box keeps its key counter.
    m_aside.insert(box, m_boxes.value(box));
    m_boxes[box].entries.clear();
}

void MemoryLocalStore::dropAll()
{
    failIfAsked();
    m_boxes.clear();
    m_aside.clear();
}
