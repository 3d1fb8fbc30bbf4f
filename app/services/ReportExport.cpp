#include "services/ReportExport.h"

#include "data/store.h"
#include "json/Json.h"
#include "system/AppError.h"
#include "utils/RowValues.h"

#include <QDir>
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

// The first of the keys the row holds, read as a date; none when it holds none of them or
// that value does not read.
std::optional<QDateTime> firstDate(const Row &row, std::initializer_list<QString> keys)
{
    for (const QString &key : keys) {
        if (holds(row, key))
            return AppStore::safeDate(row.value(key));
    }
    return std::nullopt;
}

QString textOr(const Row &row, const QString &key, const QString &missing)
{
    return holds(row, key) ? valueText(row.value(key)) : missing;
}

bool planMatches(const Row &row, const ReportRequest &request)
{
    return !request.plan || textOr(row, QStringLiteral("plan"), QString()) == *request.plan;
}

QStringList invoiceFields(const AppStore &store, const Row &p)
{
    const QString total = textOr(p, QStringLiteral("total"), QStringLiteral("0"));
    const QString paid = textOr(p, QStringLiteral("paid"), QStringLiteral("0"));
    // Not limited to zero: an overpaid invoice shows what was paid beyond its total.
    const double due = Rows::roundHalfAway(Rows::number(total) - Rows::number(paid));
    return {
        AppStore::resolveInvoiceNo(p),
        textOr(p, QStringLiteral("memberId"), QString()),
        store.resolveMemberName(p),
        textOr(p, QStringLiteral("plan"), QString()),
        total,
        paid,
        QString::number(qint64(due)),
        textOr(p, QStringLiteral("paymentMode"), QString()),
        dateText(
            firstDate(p, { QStringLiteral("time"), QStringLiteral("date"), QStringLiteral("createdAt") })),
        textOr(p, QStringLiteral("batch"), QString()),
    };
}

QStringList memberFields(const Row &m)
{
    return {
        textOr(m, QStringLiteral("id"), QString()),
        textOr(m, QStringLiteral("name"), QString()),
        textOr(m, QStringLiteral("phone"), QString()),
        textOr(m, QStringLiteral("plan"), QString()),
        dateText(firstDate(m, { QStringLiteral("startDate") })),
        dateText(firstDate(m, { QStringLiteral("endDate") })),
        Rows::flag(m.value(QStringLiteral("vip"))) ? QStringLiteral("Yes") : QStringLiteral("No"),
        textOr(m, QStringLiteral("batch"), QString()),
    };
}

} // namespace

QList<QStringList> buildReport(const AppStore &store, const ReportRequest &request)
{
    QList<QStringList> rows;
    qsizetype records = 0;
    if (request.collections) {
        rows.append({ QStringLiteral("Invoice"), QStringLiteral("Member ID"), QStringLiteral("Name"),
            QStringLiteral("Plan"), QStringLiteral("Total"), QStringLiteral("Paid"), QStringLiteral("Due"),
            QStringLiteral("Payment Mode"), QStringLiteral("Last Payment"), QStringLiteral("Batch") });
        const RowList invoices = store.paymentsForReport(request.batch, request.collectionFilter);
        for (const Row &p : invoices) {
            if (!planMatches(p, request))
                continue;
            rows.append(invoiceFields(store, p));
            ++records;
        }
    }
    if (request.members) {
        rows.append({ QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Phone"),
            QStringLiteral("Plan"), QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("VIP"),
            QStringLiteral("Batch") });
        const RowList members = store.membersForReport(request.batch, request.memberFilter);
        for (const Row &m : members) {
            if (!planMatches(m, request))
                continue;
            rows.append(memberFields(m));
            ++records;
        }
    }
    if (records == 0)
        throw AppError(kNoRecords);
    return rows;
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
    for (const QStringList &row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QString &f : row)
            fields.append(csvField(f));
        out += fields.join(QLatin1Char(','));
        out += QLatin1Char('\n');
    }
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
