#pragma once

#include <QList>
#include <QObject>
#include <QString>

// Shares a file (a receipt, a report) together with a short text.
class Sharer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // False when the file does not exist or the system refused to show it.
    virtual bool shareFile(const QString &filePath, const QString &text) = 0;
};

// Test double: records what was shared.
class RecordingSharer : public Sharer
{
    Q_OBJECT
public:
    using Sharer::Sharer;

    struct Shared
    {
        QString filePath;
        QString text;
    };

    bool shareFile(const QString &filePath, const QString &text) override
    {
        m_shared.append({ filePath, text });
        return m_result;
    }
    void setResult(bool result) { m_result = result; }
    QList<Shared> shared() const { return m_shared; }

private:
    QList<Shared> m_shared;
    bool m_result = true;
};
