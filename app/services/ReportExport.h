#pragma once

#include "json/Row.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class AppStore;

// The gym report: the cached invoices and members as one CSV file with a section per chosen
// report. It is made from a snapshot of the store's loaded rows, so the making and the writing
// can both run off the UI thread.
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

// What a report is made from: the store's cached members and invoices as they were when it
// was asked for, and that moment. The lists share the store's rows, which are copy-on-write:
// taking them copies nothing, and a change the store makes afterwards gives the store its
// own copies, so another thread may read these while the store goes on changing.
struct ReportSource
{
    RowList members;
    RowList payments;
    QDateTime now;

    static ReportSource of(const AppStore &store); // now: Clock::now()
};

// The rows of the file, headers included. Throws AppError("No matching records found.")
// when no invoice or member row made it into any chosen section. Reads nothing but the
// source: safe on a worker thread.
QList<QStringList> buildReport(const ReportSource &source, const ReportRequest &request);
QList<QStringList> buildReport(const AppStore &store, const ReportRequest &request);
// The file's text: rowsToCsv(buildReport(source, request)) without holding every row's
// fields at once. Throws as buildReport does; safe on a worker thread.
QString buildReportText(const ReportSource &source, const ReportRequest &request);

// A field of text as the file carries it: one starting with "=", "+", "-", "@", a tab or a
// carriage return gets a leading "'", so that a spreadsheet shows it as text instead of
// running it as a formula. The report's amounts held as numbers, and the due it works out,
// are numbers and are written without it.
QString cellText(const QString &text);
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
// The report made straight into its file as writeReport writes buildReportText's text, a
// block at a time (a large gym's text is never held whole); the full path. Throws as
// buildReport does (leaving no file) and as writeReport does. Safe on a worker thread.
QString writeReportFile(
    const QString &folder, const QString &fileName, const ReportSource &source, const ReportRequest &request);

} // namespace report_export
