/*
 * Looks for a tag on the attached PC/SC readers and answers with its identifier or the reason
 * there is none. Each poll makes a new session and runs pollBlocking() on a pool thread, which
 * opens a context, lists the readers, waits for a state change and reads the tag. The session is
 * shared by that worker and the reader object, and it is how finish() reaches a wait that blocks
 * another thread. Its mutex guards the context handle, so a cancel never meets a handle already
 * released.
 */
#include "NfcReader.h"
#include "Workers.h"

#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>
#include <winscard.h>

// Reader names are handled as 8-bit texts on both systems; Windows names those calls *A.
#ifdef Q_OS_WIN
#define PcscListReaders SCardListReadersA
#define PcscConnect SCardConnectA
#define PcscGetStatusChange SCardGetStatusChangeA
using PcscReaderState = SCARD_READERSTATEA;
#else
#define PcscListReaders SCardListReaders
#define PcscConnect SCardConnect
#define PcscGetStatusChange SCardGetStatusChange
using PcscReaderState = SCARD_READERSTATE;
#endif

// One context per poll, kept here so finish() can cancel the wait from the UI thread.
struct PcscNfcReader::Session
{
    // Held while the context is published, released or cancelled. As finish() sets its flag under
    // the same lock, either the worker sees the flag before publishing or finish() sees the
    // published context.
    std::mutex mutex;
    SCARDCONTEXT context = 0;
    bool hasContext = false;
    // Atomic because the wait loop reads it without taking the mutex.
    std::atomic<bool> finished { false };
};

namespace {

using Outcome = NfcPollResult::Outcome;

NfcPollResult outcome(Outcome kind, const QString &message = {})
{
    return NfcPollResult { kind, {}, message };
}

QString pcscError(LONG rc)
{
#ifdef Q_OS_WIN
    // The unsigned cast keeps a code with its top bit set from printing as a negative number; the
    // width of 8 pads short codes with zeros.
    return QStringLiteral("PC/SC error 0x%1").arg(quint32(rc), 8, 16, QLatin1Char('0'));
#else
    return QString::fromUtf8(pcsc_stringify_error(rc));
#endif
}

bool isNoReader(LONG rc)
{
    return rc == LONG(SCARD_E_NO_SERVICE) || rc == LONG(SCARD_E_NO_READERS_AVAILABLE)
        || rc == LONG(SCARD_E_SERVICE_STOPPED) || rc == LONG(SCARD_E_UNKNOWN_READER)
        || rc == LONG(SCARD_E_READER_UNAVAILABLE);
}

// Reader names as one list; empty when there is none.
std::vector<std::string> readerNames(SCARDCONTEXT context, LONG *rc)
{
    // The first call has no buffer and only asks for the size; the second fills a buffer of that
    // size. On failure the list is empty and rc tells the caller why.
    DWORD size = 0;
    *rc = PcscListReaders(context, nullptr, nullptr, &size);
    if (*rc != SCARD_S_SUCCESS || size == 0)
        return {};
    std::vector<char> buffer(size);
    *rc = PcscListReaders(context, nullptr, buffer.data(), &size);
    if (*rc != SCARD_S_SUCCESS)
        return {};
    std::vector<std::string> names;
    // The names lie one after another, each ended by a zero byte, with an empty name as the end
    // mark: "A\0BC\0\0" gives "A" and "BC".
    for (const char *p = buffer.data(); p < buffer.data() + size && *p; p += std::strlen(p) + 1)
        names.emplace_back(p);
    return names;
}

// Reads the identifier of the tag on the reader (the PC/SC "get data" command FF CA).
NfcPollResult readUid(SCARDCONTEXT context, const std::string &reader)
{
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    // Shared mode lets other programs use the card too. Both protocols are offered, and the one
    // agreed on picks the matching request header for the transmit below.
    LONG rc = PcscConnect(
        context, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    if (rc != SCARD_S_SUCCESS)
        return outcome(Outcome::Failed, pcscError(rc));
    const BYTE command[] = { 0xFF, 0xCA, 0x00, 0x00, 0x00 };
    // Room for 256 data bytes and the two status bytes after them.
    BYTE response[258] = {};
    DWORD length = sizeof(response);
    const SCARD_IO_REQUEST *pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    rc = SCardTransmit(card, pci, command, sizeof(command), nullptr, response, &length);
    // Comes before the check of rc so the card handle is let go on failure as well.
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    if (rc != SCARD_S_SUCCESS)
        return outcome(Outcome::Failed, pcscError(rc));
    // An answer ends in the status bytes 90 00 on success. At least one identifier byte must
    // precede them, and testing the length first keeps length - 2 from wrapping below zero.
    if (length < 3 || response[length - 2] != 0x90 || response[length - 1] != 0x00)
        return outcome(Outcome::Failed, QStringLiteral("the reader could not read the tag's identifier"));
    NfcPollResult result { Outcome::Tag, {}, {} };
    // The status bytes are cut off: 04 A1 B2 C3 90 00 has length 6 and becomes "04A1B2C3".
    result.uid = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(response), int(length - 2)).toHex().toUpper());
    return result;
}

NfcPollResult pollBlocking(const std::shared_ptr<PcscNfcReader::Session> &session, qint64 timeoutMs)
{
    SCARDCONTEXT context = 0;
    LONG rc = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    if (rc != SCARD_S_SUCCESS)
        return outcome(isNoReader(rc) ? Outcome::NoReader : Outcome::Failed, pcscError(rc));
    {
        std::lock_guard lock(session->mutex);
        // finish() may have come while the job was queued or the context was being opened. That
        // context is not published yet, so it is released here directly.
        if (session->finished) {
            SCardReleaseContext(context);
            return outcome(Outcome::Finished);
        }
        session->context = context;
        session->hasContext = true;
    }
    // Every exit after publishing must call this once. Clearing hasContext and releasing under one
    // lock stops finish() from cancelling a dead context.
    const auto release = [&] {
        std::lock_guard lock(session->mutex);
        session->hasContext = false;
        SCardReleaseContext(context);
    };

    const std::vector<std::string> readers = readerNames(context, &rc);
    if (readers.empty()) {
        release();
        // A successful but empty listing also counts as no reader.
        return outcome(
            rc == SCARD_S_SUCCESS || isNoReader(rc) ? Outcome::NoReader : Outcome::Failed, pcscError(rc));
    }
    std::vector<PcscReaderState> states(readers.size());
    for (size_t i = 0; i < readers.size(); ++i) {
        states[i] = {};
        // Points into the strings of readers, which must stay unchanged for as long as states is
        // used.
        states[i].szReader = readers[i].c_str();
        // Claiming to know nothing makes the first wait return at once with the real state, so a
        // tag already lying on a reader is found.
        states[i].dwCurrentState = SCARD_STATE_UNAWARE;
    }
    const QDeadlineTimer deadline(timeoutMs);
    NfcPollResult result = outcome(Outcome::TimedOut);
    for (;;) {
        // Measured anew each round so that other changes do not extend the time-out: with 5000 ms
        // and a change after 1200, the next wait is at most 3800.
        const qint64 left = deadline.remainingTime();
        rc = PcscGetStatusChange(context, DWORD(qMax<qint64>(0, left)), states.data(), DWORD(states.size()));
        // Tested before the other outcomes, so a finish() that coincides with a tag still answers
        // Finished.
        if (session->finished || rc == LONG(SCARD_E_CANCELLED)) {
            result = outcome(Outcome::Finished);
            break;
        }
        if (rc == LONG(SCARD_E_TIMEOUT)) {
            result = outcome(Outcome::TimedOut);
            break;
        }
        if (rc != SCARD_S_SUCCESS) {
            result = outcome(isNoReader(rc) ? Outcome::NoReader : Outcome::Failed, pcscError(rc));
            break;
        }
        bool read = false;
        for (auto &state : states) {
            // A mute card is present but does not respond, so it is passed over. The first usable
            // card in list order ends the poll, even when reading it fails.
            if ((state.dwEventState & SCARD_STATE_PRESENT) && !(state.dwEventState & SCARD_STATE_MUTE)) {
                result = readUid(context, state.szReader);
                read = true;
                break;
            }
            // The reported state becomes the known one, so the next wait blocks until something
            // differs; otherwise it would return at once, over and over. The changed bit is only a
            // report flag and is dropped.
            state.dwCurrentState = state.dwEventState & ~DWORD(SCARD_STATE_CHANGED);
        }
        if (read)
            break;
        if (deadline.hasExpired()) {
            result = outcome(Outcome::TimedOut);
            break;
        }
    }
    release();
    return result;
}

} // namespace

// A session exists from the start, so finish() can lock one even before the first poll.
PcscNfcReader::PcscNfcReader(QObject *parent) : NfcReader(parent), m_session(std::make_shared<Session>())
{ }

PcscNfcReader::~PcscNfcReader()
{
    // Wakes a wait still running; the worker holds its own reference to the session, which
    // therefore outlives this object if needed.
    finish();
}

QCoro::Task<bool> PcscNfcReader::isAvailable()
{
    // Uses a short-lived context of its own, so it neither touches nor disturbs the session of a
    // running poll.
    const bool available = co_await QtConcurrent::run(Workers::pool(), [] {
        SCARDCONTEXT context = 0;
        if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
            return false;
        LONG rc = SCARD_S_SUCCESS;
        const bool any = !readerNames(context, &rc).empty();
        SCardReleaseContext(context);
        return any;
    });
    co_return available;
}

QCoro::Task<NfcPollResult> PcscNfcReader::poll(std::chrono::milliseconds timeout)
{
    // A new poll starts a new session; a finish() of the previous one does not end it.
    auto session = std::make_shared<Session>();
    m_session = session;
    const qint64 timeoutMs = timeout.count();
    // The job and its future are named locals: GCC 12 destroys a capturing lambda written
    // inside a co_await expression twice, which would drop the session's last reference
    // while the worker still uses it.
    const auto job = [session, timeoutMs] { return pollBlocking(session, timeoutMs); };
    QFuture<NfcPollResult> future = QtConcurrent::run(Workers::pool(), job);
    const NfcPollResult result = co_await future;
    co_return result;
}

void PcscNfcReader::finish()
{
    const std::shared_ptr<Session> session = m_session;
    std::lock_guard lock(session->mutex);
    // Set before the cancel so the woken loop finds it. Without a published context the flag alone
    // does the work, at the check in pollBlocking().
    session->finished = true;
    if (session->hasContext)
        SCardCancel(session->context);
}
