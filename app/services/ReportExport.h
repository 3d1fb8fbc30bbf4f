#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class AppStore;

// The gym report: the cached invoices and members as one CSV file with a section per chosen
// report. Gathering reads only the store's loaded rows; writing is the one step that waits.
namespace report_export {

// What the owner asked for. Filters are the texts the store's report lists take.
struct ReportRequest
{
    bool collections = true;
    bool members = false;
    std::optional<QString> batch; // none: every batch
    std::optional<QString> plan; // none: every plan; else compared exactly
    QString memberFilter = QStringLiteral("total"); // total | active | expired
    QString collectionFilter = QStringLiteral("total"); // total | collected | due
};

// The rows of the file, headers included. Throws AppError("No matching records found.")
// when no invoice or member row made it into any chosen section.
QList<QStringList> buildReport(const AppStore &store, const ReportRequest &request);

// One field: enclosed in double quotes (inner quotes doubled) when it holds a comma, a
// double quote, a carriage return or a line feed; else unchanged.
QString csvField(const QString &field);
// Rows of fields to the file's text: fields joined by ",", every row ended by "\n".
QString rowsToCsv(const QList<QStringList> &rows);
// A row value as the report writes it: whole numbers bare, decimals always with their
// point ("1180.0"), true/false, texts as they are; "" for a missing value.
QString valueText(const QVariant &value);
// Local date and time as yyyy-MM-ddTHH:mm:ss.mmm; "" for none.
QString dateText(const std::optional<QDateTime> &moment);

// "gym_report_" + yyyyMMdd_HHmmss + ".csv".
QString makeFileName(const QDateTime &now);
// The user's downloads folder + "Gym Reports" (not created here).
QString defaultSaveDirectory();
// Creates the folder with its parents; throws AppError when it cannot.
void ensureFolder(const QString &folder);
// Writes the text (UTF-8, no byte-order mark) to folder/fileName, replacing a file of that
// name; the full path. Throws AppError when the file cannot be written.
QString writeReport(const QString &folder, const QString &fileName, const QString &text);

} // namespace report_export
