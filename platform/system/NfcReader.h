#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQueue>
#include <QString>

#include <chrono>

// One answer of a poll for a tag.
struct NfcPollResult
{
    enum class Outcome {
        Tag, // a tag was read: uid holds its identifier (upper-case hex)
        TimedOut, // no tag came within the time-out
        NoReader, // no reader is attached, or no reader service runs
        Finished, // finish() ended the poll
        Failed // the reader reported an error: message says which
    };
    Outcome outcome = Outcome::Failed;
    QString uid;
    QString message;
};

// A tag reader attached to this computer.
class NfcReader : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // True when a reader is attached and its service answers.
    virtual QCoro::Task<bool> isAvailable() = 0;
    // Waits for a tag up to the time-out; the work runs off the UI thread.
    virtual QCoro::Task<NfcPollResult> poll(std::chrono::milliseconds timeout) = 0;
    // Ends a running poll (its answer is Finished) and releases the reader.
    virtual void finish() = 0;
};

// PC/SC readers (pcsclite on Linux, WinSCard on Windows). Reads the tag identifier with
// the reader's GET DATA command.
class PcscNfcReader : public NfcReader
{
    Q_OBJECT
public:
    explicit PcscNfcReader(QObject *parent = nullptr);
    ~PcscNfcReader() override;

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<NfcPollResult> poll(std::chrono::milliseconds timeout) override;
    void finish() override;

    struct Session;

private:
    std::shared_ptr<Session> m_session;
};

// Test double: answers polls from a queue; an empty queue times out.
class FakeNfcReader : public NfcReader
{
    Q_OBJECT
public:
    using NfcReader::NfcReader;

    void setAvailable(bool available) { m_available = available; }
    void queue(const NfcPollResult &result) { m_results.enqueue(result); }
    int finishCount() const { return m_finished; }

    QCoro::Task<bool> isAvailable() override { co_return m_available; }
    QCoro::Task<NfcPollResult> poll(std::chrono::milliseconds) override
    {
        if (!m_available)
            co_return NfcPollResult { NfcPollResult::Outcome::NoReader, {}, {} };
        if (m_results.isEmpty())
            co_return NfcPollResult { NfcPollResult::Outcome::TimedOut, {}, {} };
        co_return m_results.dequeue();
    }
    void finish() override { ++m_finished; }

private:
    bool m_available = true;
    QQueue<NfcPollResult> m_results;
    int m_finished = 0;
};
