#pragma once

#include "storage/LocalStore.h"

// Test double of the local store: boxes kept in memory as their encoded bytes, so the
// values still go through the adapters. Tests can plant bytes and make writes fail.
class MemoryLocalStore : public LocalStore
{
    Q_OBJECT
public:
    explicit MemoryLocalStore(QObject *parent = nullptr);

    void setStoredBytes(const QString &box, const BoxKey &key, const QByteArray &bytes);
    QByteArray storedBytes(const QString &box, const BoxKey &key) const;
    QStringList storedBoxNames() const { return m_boxes.keys(); }
    QStringList setAsideBoxNames() const { return m_aside.keys(); }
    void setFailWrites(bool fail) { m_failWrites = fail; }

protected:
    StoredBox readBox(const QString &box) override;
    void writeEntry(const QString &box, const BoxKey &key, const QByteArray &bytes, qint64 nextKey) override;
    void removeEntry(const QString &box, const BoxKey &key) override;
    void clearBox(const QString &box) override;
    void dropBox(const QString &box) override;
    void setAside(const QString &box) override;
    void dropAll() override;

private:
    void failIfAsked() const;

    struct Box
    {
        QMap<BoxKey, QByteArray> entries;
        qint64 nextKey = 0;
    };
    QMap<QString, Box> m_boxes;
    QMap<QString, Box> m_aside;
    bool m_failWrites = false;
};
