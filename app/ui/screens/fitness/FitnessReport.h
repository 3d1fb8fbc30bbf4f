#pragma once

#include "models/FitnessFigures.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The one-page A4 fitness report of the calculator: the inputs and results under the
// gym's name, as a PDF document for the print service.
namespace fitness_report {

struct ReportData
{
    QString gymName; // shown in upper case
    QString date; // "dd-MM-yyyy"
    QString memberId; // or "—"
    fitness::FitnessInputs inputs;
    fitness::FitnessFigures figures;
};

// A section of the report: its heading and its bullet lines.
struct Section
{
    QString heading;
    QStringList lines;
    bool accent = false; // the daily target's heading is dark blue
};

// The report's sections in page order, with every figure written as the report writes it.
QList<Section> sections(const ReportData &data);

// The document: A4, 2 cm margins, one page.
QByteArray build(const ReportData &data);

// "Fitness_Report_" + name + "_" + date, where only the letters A-Z and a-z, the digits,
// "_" and "-" of the name are kept: the print service may use the job name as a file name.
QString jobName(const QString &name, const QString &date);

} // namespace fitness_report
