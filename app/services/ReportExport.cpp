#include "services/ReportExport.h"

#include "data/store.h"
#include "json/Json.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "system/InPieces.h"
#include "utils/RowValues.h"

#include <QDir>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace report_export {

namespace {

const QString kNoRecords = QStringLiteral("No matching records found.");

// The columns the report reads, found by their place in the row (the rows of a list hold the
// same columns) rather than by a search per field.
const Row::Column kId(QStringLiteral("id"));
const Row::Column kMemberId(QStringLiteral("memberId"));
const Row::Column kName(QStringLiteral("name"));
const Row::Column kPhone(QStringLiteral("phone"));
const Row::Column kPlan(QStringLiteral("plan"));
const Row::Column kTotal(QStringLiteral("total"));
const Row::Column kPaid(QStringLiteral("paid"));
const Row::Column kPaymentMode(QStringLiteral("paymentMode"));
const Row::Column kBatch(QStringLiteral("batch"));
const Row::Column kStartDate(QStringLiteral("startDate"));
const Row::Column kEndDate(QStringLiteral("endDate"));
const Row::Column kVip(QStringLiteral("vip"));

// The value of the column when it holds one (missing and null give none).
const QVariant *held(const Row &row, const Row::Column &column)
{
    const QVariant *v = row.cell(column);
    return v && v->isValid() && !Json::isNull(*v) ? v : nullptr;
}

QString textOr(const Row &row, const Row::Column &column, const QString &missing)
{
    const QVariant *v = held(row, column);
    return v ? valueText(*v) : missing;
}

// A field of text from the row: guarded against being read as a formula.
QString cellOf(const Row &row, const Row::Column &column)
{
    return cellText(textOr(row, column, QString()));
}

// An amount as the due works it out: the number the row holds, read as the file writes it
// (a decimal that is no finite number, a flag or anything else than a numeric text is 0).
double amountOf(const Row &row, const Row::Column &column)
{
    const QVariant *v = held(row, column);
    if (!v)
        return 0;
    if (Rows::isNumber(*v)) {
        const double d = v->toDouble();
        return std::isfinite(d) ? d : 0;
    }
    return Rows::number(QVariant(valueText(*v)));
}

bool planMatches(const Row &row, const ReportRequest &request)
{
    return !request.plan || textOr(row, kPlan, QString()) == *request.plan;
}

// The members of a source by `id`, the first row of an id counting (as a scan finds it).
class MemberIndex
{
public:
    explicit MemberIndex(const RowList &members) : m_members(members)
    {
        m_at.reserve(members.size());
        for (qsizetype i = 0; i < members.size(); ++i) {
            const QString id = Rows::text(members.at(i).value(kId));
            if (!m_at.contains(id))
                m_at.insert(id, i);
        }
    }
    const Row *find(const QString &id) const
    {
        const auto it = m_at.constFind(id);
        return it == m_at.constEnd() ? nullptr : &m_members.at(it.value());
    }

private:
    const RowList &m_members;
    QHash<QString, qsizetype> m_at;
};

// A field appended as csvField gives it, without a copy of the field.
void appendCsvField(QString &out, const QString &field)
{
    bool quote = false;
    for (const QChar c : field) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'"' || u == u'\r' || u == u'\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out += field;
        return;
    }
    out += QLatin1Char('"');
    for (const QChar c : field) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
}

// Where the file's rows go, one field at a time.
class Sink
{
public:
    virtual ~Sink() = default;
    virtual void field(const QString &text) = 0;
    virtual void endRow() = 0;
    void row(const QStringList &fields)
    {
        for (const QString &f : fields)
            field(f);
        endRow();
    }
    // An empty sink of the same kind, for rows made on another thread, and those rows taken
    // back in order: `piece` comes from this sink's piece().
    virtual std::unique_ptr<Sink> piece() const = 0;
    virtual void take(Sink &piece) = 0;
};

// Into rows of fields.
class RowsSink : public Sink
{
public:
    QList<QStringList> rows;
    void field(const QString &text) override { m_row.append(text); }
    void endRow() override
    {
        rows.append(std::move(m_row));
        m_row = QStringList();
    }
    std::unique_ptr<Sink> piece() const override { return std::make_unique<RowsSink>(); }
    void take(Sink &piece) override { rows.append(std::move(static_cast<RowsSink &>(piece).rows)); }

private:
    QStringList m_row;
};

// Straight into the file's text.
class TextSink : public Sink
{
public:
    QString text;
    void field(const QString &f) override
    {
        if (!m_first)
            text += QLatin1Char(',');
        appendCsvField(text, f);
        m_first = false;
    }
    void endRow() override
    {
        text += QLatin1Char('\n');
        m_first = true;
    }
    std::unique_ptr<Sink> piece() const override { return std::make_unique<TextSink>(); }
    void take(Sink &piece) override { text += static_cast<TextSink &>(piece).text; }

private:
    bool m_first = true;
};

// Into a file a block at a time, so that a large gym's text is never held whole. The file is
// opened with the first block written: a report that fails before (no matching records)
// leaves no file and no file error.
class FileSink : public TextSink
{
public:
    explicit FileSink(QSaveFile &file) : m_file(file) { text.reserve(kBlock + 4096); }
    void endRow() override
    {
        TextSink::endRow();
        if (text.size() >= kBlock)
            flush();
    }
    void take(Sink &piece) override
    {
        TextSink::take(piece);
        if (text.size() >= kBlock)
            flush();
    }
    void flush()
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::WriteOnly))
            throw AppError(m_file.errorString());
        m_file.write(text.toUtf8()); // a failed write fails the commit
        text.resize(0); // the room stays for the next block
    }

private:
    static constexpr qsizetype kBlock = qsizetype(1) << 16;
    QSaveFile &m_file;
};

void invoiceFields(Sink &out, const AppStore::DatedRow &invoice, const MemberIndex &members)
{
    const Row &p = invoice.row;
    // Not limited to zero: an overpaid invoice shows what was paid beyond its total.
    const double due = Rows::roundHalfAway(amountOf(p, kTotal) - amountOf(p, kPaid));
    // Amounts the row holds as numbers, and the due worked out here, are written as numbers;
    // an amount held as text is text like any other field.
    const auto amount = [&p](const Row::Column &column) {
        const QVariant *v = held(p, column);
        if (!v)
            return QStringLiteral("0");
        return Rows::isNumber(*v) ? valueText(*v) : cellText(valueText(*v));
    };
    // An invoice the database has not numbered yet has an empty number cell: the column holds
    // numbers, and the file is read by programs as much as by people.
    out.field(AppStore::invoiceNoPending(p) ? QString() : cellText(AppStore::resolveInvoiceNo(p)));
    out.field(cellOf(p, kMemberId));
    out.field(
        cellText(AppStore::invoiceMemberName(p, [&members](const QString &id) { return members.find(id); })));
    out.field(cellOf(p, kPlan));
    out.field(amount(kTotal));
    out.field(amount(kPaid));
    out.field(QString::number(qint64(due)));
    out.field(cellOf(p, kPaymentMode));
    out.field(dateText(invoice.date));
    out.field(cellOf(p, kBatch));
    out.endRow();
}

void memberFields(Sink &out, const Row &m)
{
    const auto date = [&m](const Row::Column &column) {
        const QVariant *v = held(m, column);
        return v ? dateText(AppStore::safeDate(*v)) : QString();
    };
    out.field(cellOf(m, kId));
    out.field(cellOf(m, kName));
    out.field(cellOf(m, kPhone));
    out.field(cellOf(m, kPlan));
    out.field(date(kStartDate));
    out.field(date(kEndDate));
    out.field(Rows::flag(m.value(kVip)) ? QStringLiteral("Yes") : QStringLiteral("No"));
    out.field(cellOf(m, kBatch));
    out.endRow();
}

const QStringList &collectionsHeader()
{
    static const QStringList header { QStringLiteral("Invoice"), QStringLiteral("Member ID"),
        QStringLiteral("Name"), QStringLiteral("Plan"), QStringLiteral("Total"), QStringLiteral("Paid"),
        QStringLiteral("Due"), QStringLiteral("Payment Mode"), QStringLiteral("Last Payment"),
        QStringLiteral("Batch") };
    return header;
}

const QStringList &membersHeader()
{
    static const QStringList header { QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Phone"),
        QStringLiteral("Plan"), QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("VIP"),
        QStringLiteral("Batch") };
    return header;
}

// Hands the file's rows, headers included, to `out`; throws when no record made it into any
// chosen section.
void makeReport(const ReportSource &source, const ReportRequest &request, Sink &out)
{
    qsizetype records = 0;
    if (request.collections) {
        out.row(collectionsHeader());
        const QList<AppStore::DatedRow> invoices = AppStore::paymentsForReport(
            source.members, source.payments, request.batch, request.collectionFilter);
        const MemberIndex members(source.members);
        // The rows are made in pieces on several threads, a few pieces at a time so that only
        // those are held as text, and written in their order.
        constexpr qsizetype kPiece = 2048;
        constexpr qsizetype kAtOnce = 8 * kPiece;
        for (qsizetype from = 0; from < invoices.size(); from += kAtOnce) {
            const qsizetype to = std::min(invoices.size(), from + kAtOnce);
            auto made = inPieces(to - from, kPiece, [&](qsizetype first, qsizetype last) {
                std::pair<std::unique_ptr<Sink>, qsizetype> piece { out.piece(), 0 };
                for (qsizetype i = from + first; i < from + last; ++i) {
                    const AppStore::DatedRow &invoice = invoices.at(i);
                    if (!planMatches(invoice.row, request))
                        continue;
                    invoiceFields(*piece.first, invoice, members);
                    ++piece.second;
                }
                return piece;
            });
            for (auto &[rows, count] : made) {
                out.take(*rows);
                records += count;
            }
        }
    }
    if (request.members) {
        out.row(membersHeader());
        const RowList members
            = AppStore::membersForReport(source.members, source.now, request.batch, request.memberFilter);
        for (const Row &member : members) {
            if (!planMatches(member, request))
                continue;
            memberFields(out, member);
            ++records;
        }
    }
    if (records == 0)
        throw AppError(kNoRecords);
}

} // namespace

ReportSource ReportSource::of(const AppStore &store)
{
    return { store.members, store.payments, Clock::now() };
}

QList<QStringList> buildReport(const ReportSource &source, const ReportRequest &request)
{
    RowsSink rows;
    makeReport(source, request, rows);
    return rows.rows;
}

QList<QStringList> buildReport(const AppStore &store, const ReportRequest &request)
{
    return buildReport(ReportSource::of(store), request);
}

QString buildReportText(const ReportSource &source, const ReportRequest &request)
{
    TextSink text;
    makeReport(source, request, text);
    return text.text;
}

QString cellText(const QString &text)
{
    if (text.isEmpty())
        return text;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return QLatin1Char('\'') + text;
    default:
        return text;
    }
}

QString csvField(const QString &field)
{
    QString out;
    appendCsvField(out, field);
    return out;
}

QString rowsToCsv(const QList<QStringList> &rows)
{
    TextSink text;
    for (const QStringList &row : rows)
        text.row(row);
    return text.text;
}

QString valueText(const QVariant &value)
{
    if (!value.isValid() || Json::isNull(value))
        return {};
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d)) + QStringLiteral(".0");
        return QString::number(d, 'f', QLocale::FloatingPointShortest);
    }
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return Rows::text(value);
}

QString dateText(const std::optional<QDateTime> &moment)
{
    if (!moment || !moment->isValid())
        return {};
    if (moment->timeSpec() == Qt::LocalTime) {
        // The fields written out directly: what the format below gives, without working the
        // format out again for each of tens of thousands of dates.
        const QDate d = moment->date();
        const QTime t = moment->time();
        if (d.year() >= 1 && d.year() <= 9999) {
            QString text(23, Qt::Uninitialized);
            QChar *at = text.data();
            const auto digits = [&at](int value, int count) {
                for (int i = count - 1; i >= 0; --i, value /= 10)
                    at[i] = QChar(u'0' + value % 10);
                at += count;
            };
            const auto put = [&at](char16_t c) { *at++ = QChar(c); };
            digits(d.year(), 4);
            put(u'-');
            digits(d.month(), 2);
            put(u'-');
            digits(d.day(), 2);
            put(u'T');
            digits(t.hour(), 2);
            put(u':');
            digits(t.minute(), 2);
            put(u':');
            digits(t.second(), 2);
            put(u'.');
            digits(t.msec(), 3);
            return text;
        }
    }
    return moment->toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString makeFileName(const QDateTime &now)
{
    return QStringLiteral("gym_report_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss"))
        + QStringLiteral(".csv");
}

QString defaultSaveDirectory()
{
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        downloads = QDir::home().filePath(QStringLiteral("Downloads"));
    return QDir(downloads).filePath(QStringLiteral("Gym Reports"));
}

void ensureFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("Cannot create the folder ") + QDir::toNativeSeparators(folder));
}

QString writeReportFile(
    const QString &folder, const QString &fileName, const ReportSource &source, const ReportRequest &request)
{
    const QString path = QDir(folder).filePath(fileName);
    QSaveFile file(path);
    FileSink sink(file);
    makeReport(source, request, sink);
    sink.flush();
    if (!file.commit())
        throw AppError(file.errorString());
    return path;
}

QString writeReport(const QString &folder, const QString &fileName, const QString &text)
{
    const QString path = QDir(folder).filePath(fileName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(file.errorString());
    file.write(text.toUtf8());
    if (!file.commit())
        throw AppError(file.errorString());
    return path;
}

} // namespace report_export
