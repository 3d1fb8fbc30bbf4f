#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>

// Lets the user choose a file: a picture to open, or where to save a document.
// Every answer is a local path; an empty path means the user cancelled.
class FileSelector : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<QString> openImage(const QString &title) = 0;
    // suggestedName is the file name offered (no folder); filter as "PDF files (*.pdf)".
    virtual QCoro::Task<QString> saveFile(
        const QString &title, const QString &suggestedName, const QString &filter)
        = 0;
};

// Test double: answers from a queue the test fills, and records what was asked.
// An empty queue answers "cancelled".
class QueuedFileSelector : public FileSelector
{
    Q_OBJECT
public:
    using FileSelector::FileSelector;

    struct Request
    {
        enum Kind { OpenImage, SaveFile } kind;
        QString title;
        QString suggestedName;
    };

    void queueAnswer(const QString &path) { m_answers.enqueue(path); }
    QList<Request> requests() const { return m_requests; }

    QCoro::Task<QString> openImage(const QString &title) override
    {
        m_requests.append({ Request::OpenImage, title, {} });
        co_return next();
    }
    QCoro::Task<QString> saveFile(
        const QString &title, const QString &suggestedName, const QString &) override
    {
        m_requests.append({ Request::SaveFile, title, suggestedName });
        co_return next();
    }

private:
    QString next() { return m_answers.isEmpty() ? QString() : m_answers.dequeue(); }
    QQueue<QString> m_answers;
    QList<Request> m_requests;
};
