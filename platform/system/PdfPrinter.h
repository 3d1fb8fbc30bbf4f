#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

// Prints a finished PDF document, or shows it in a print preview from which the user can
// print it. Both throw AppError when the bytes are not a readable PDF.
class PdfPrinter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // True when the document went to a printer; false when the user cancelled.
    virtual QCoro::Task<bool> print(const QByteArray &pdf, const QString &jobName) = 0;
    // Completes when the preview is closed; true when the user printed from it.
    virtual QCoro::Task<bool> preview(const QByteArray &pdf, const QString &jobName) = 0;
};

// Test double: records the documents and answers with a chosen result.
class RecordingPdfPrinter : public PdfPrinter
{
    Q_OBJECT
public:
    using PdfPrinter::PdfPrinter;

    struct Job
    {
        bool preview;
        QString name;
        QByteArray pdf;
    };

    QCoro::Task<bool> print(const QByteArray &pdf, const QString &jobName) override
    {
        m_jobs.append({ false, jobName, pdf });
        co_return m_result;
    }
    QCoro::Task<bool> preview(const QByteArray &pdf, const QString &jobName) override
    {
        m_jobs.append({ true, jobName, pdf });
        co_return m_result;
    }
    void setResult(bool result) { m_result = result; }
    QList<Job> jobs() const { return m_jobs; }

private:
    QList<Job> m_jobs;
    bool m_result = true;
};
