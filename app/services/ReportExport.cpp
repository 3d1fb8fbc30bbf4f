#include "services/ReportExport.h"

#include "data/store.h"
#include "json/Json.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QDir>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace report_export {

namespace {

const QString kNoRecords = QStringLiteral("No matching records found.");

bool holds(const Row &row, const QString &key)
{
    const QVariant v = row.value(key);
    return v.isValid() && !Json::isNull(v);
}

QString textOr(const Row &row, const QString &key, const QString &missing)
{
    return holds(row, key) ? valueText(row.value(key)) : missing;
}

// A field of text from the row: guarded against being read as a formula.
QString cellOf(const Row &row, const QString &key)
{
    return cellText(textOr(row, key, QString()));
}

bool planMatches(const Row &row, const ReportRequest &request)
{
    return !request.plan || textOr(row, QStringLiteral("plan"), QString()) == *request.plan;
}

// The members of a source by `id`, the first row of an id counting (as a scan finds it).
class MemberIndex
{
public:
    explicit MemberIndex(const RowList &members) : m_members(members)
    {
        m_at.reserve(members.size());
        for (qsizetype i = 0; i < members.size(); ++i) {
            const QString id = Rows::text(members.at(i).value(QStringLiteral("id")));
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

QStringList invoiceFields(const AppStore::DatedRow &invoice, const MemberIndex &members)
{
    const Row &p = invoice.row;
    const QVariant totalValue = p.value(QStringLiteral("total"));
    const QVariant paidValue = p.value(QStringLiteral("paid"));
    const QString total = textOr(p, QStringLiteral("total"), QStringLiteral("0"));
    const QString paid = textOr(p, QStringLiteral("paid"), QStringLiteral("0"));
    // Not limited to zero: an overpaid invoice shows what was paid beyond its total.
    const double due = Rows::roundHalfAway(Rows::number(total) - Rows::number(paid));
    // Amounts the row holds as numbers, and the due worked out here, are written as numbers;
    // an amount held as text is text like any other field.
    const auto amount = [](const QVariant &value, const QString &text) {
        return Rows::isNumber(value) ? text : cellText(text);
    };
    const QString name
        = AppStore::resolveMemberName(p, [&members](const QString &id) { return members.find(id); });
    return {
        cellText(AppStore::resolveInvoiceNo(p)),
        cellOf(p, QStringLiteral("memberId")),
        cellText(name),
        cellOf(p, QStringLiteral("plan")),
        amount(totalValue, total),
        amount(paidValue, paid),
        QString::number(qint64(due)),
        cellOf(p, QStringLiteral("paymentMode")),
        dateText(invoice.date),
        cellOf(p, QStringLiteral("batch")),
    };
}

QStringList memberFields(const Row &m)
{
    const auto date = [&m](const QString &key) {
        return holds(m, key) ? dateText(AppStore::safeDate(m.value(key))) : QString();
    };
    return {
        cellOf(m, QStringLiteral("id")),
        cellOf(m, QStringLiteral("name")),
        cellOf(m, QStringLiteral("phone")),
        cellOf(m, QStringLiteral("plan")),
        date(QStringLiteral("startDate")),
        date(QStringLiteral("endDate")),
        Rows::flag(m.value(QStringLiteral("vip"))) ? QStringLiteral("Yes") : QStringLiteral("No"),
        cellOf(m, QStringLiteral("batch")),
    };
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

// Hands the file's rows, headers included, one at a time to `take`; throws when no record
// made it into any chosen section.
void makeReport(const ReportSource &source, const ReportRequest &request,
    const std::function<void(const QStringList &row)> &take)
{
    qsizetype records = 0;
    if (request.collections) {
        take(collectionsHeader());
        const QList<AppStore::DatedRow> invoices = AppStore::paymentsForReport(
            source.members, source.payments, request.batch, request.collectionFilter);
        const MemberIndex members(source.members);
        for (const AppStore::DatedRow &p : invoices) {
            if (!planMatches(p.row, request))
                continue;
            take(invoiceFields(p, members));
            ++records;
        }
    }
    if (request.members) {
        take(membersHeader());
        const RowList members
            = AppStore::membersForReport(source.members, source.now, request.batch, request.memberFilter);
        for (const Row &m : members) {
            if (!planMatches(m, request))
                continue;
            take(memberFields(m));
            ++records;
        }
    }
    if (records == 0)
        throw AppError(kNoRecords);
}

void appendRow(QString &out, const QStringList &row)
{
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += csvField(row.at(i));
    }
    out += QLatin1Char('\n');
}

} // namespace

ReportSource ReportSource::of(const AppStore &store)
{
    return { store.members, store.payments, Clock::now() };
}

QList<QStringList> buildReport(const ReportSource &source, const ReportRequest &request)
{
    QList<QStringList> rows;
    makeReport(source, request, [&rows](const QStringList &row) { rows.append(row); });
    return rows;
}

QList<QStringList> buildReport(const AppStore &store, const ReportRequest &request)
{
    return buildReport(ReportSource::of(store), request);
}

QString buildReportText(const ReportSource &source, const ReportRequest &request)
{
    QString out;
    makeReport(source, request, [&out](const QStringList &row) { appendRow(out, row); });
    return out;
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
    const bool quote = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"'))
        || field.contains(QLatin1Char('\r')) || field.contains(QLatin1Char('\n'));
    if (!quote)
        return field;
    QString inner = field;
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString rowsToCsv(const QList<QStringList> &rows)
{
    QString out;
    for (const QStringList &row : rows)
        appendRow(out, row);
    return out;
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
