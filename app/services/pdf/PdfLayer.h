#pragma once

// Building blocks for the documents the application hands out as PDF (the receipt, the
// fitness report): an A4 canvas in points with the embedded document font, a few drawing
// helpers, the file-name rule for names built from row values, and saving, printing and
// sharing of finished PDF bytes through the platform's services.
//
// How to use it:
//
//     pdf::Canvas canvas(pdf::Margins { 40, 36, 40, 36 }, QStringLiteral("Receipt"));
//     canvas.text(QRectF(0, canvas.y(), canvas.width(), 30), QStringLiteral("GYM"),
//                 canvas.font(28), pdf::rgb(0x00A6B4));
//     canvas.advance(30);               // move the flowing cursor down
//     canvas.ensureSpace(120);          // starts a new page when 120 points do not fit
//     QByteArray bytes = canvas.finish();
//
//     const QString name = QStringLiteral("invoice_") + pdf::safeFileName(number) + ".pdf";
//     co_await pdf::saveWithDialog(bytes, name, selector);  // "Download"
//     pdf::shareViaTempFile(bytes, name, text, sharer);     // "Share"
//
// Coordinates are points (1/72 inch) inside the page margins; (0, 0) is the top-left
// corner of the content area. The font is the TrueType file compiled into the program as
// ":/assets/fonts/Roboto-Regular.ttf", followed by the faces for the scripts of India
// (services/fonts/ScriptFonts.h) for what it lacks; the PDF embeds the glyphs it uses. A
// text in such a script is also told to readers as written (see PdfActualText.h), so a
// name reads back, copies and searches as it was typed.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QFont>
#include <QMarginsF>
#include <QPainter>
#include <QPdfWriter>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>

class FileSelector;
class PdfPrinter;
class Sharer;

namespace pdf {

// A4 in points, portrait.
inline constexpr double kA4Width = 595.28;
inline constexpr double kA4Height = 841.89;

struct Margins
{
    double left = 40;
    double top = 36;
    double right = 40;
    double bottom = 36;
};

// Only [A-Za-z0-9_-] of a value built from row data reach a file or print-job name.
QString safeChars(const QString &value);
// safeChars, where an empty result becomes "document" so the name never starts with a bare
// separator.
QString safeFileName(const QString &value);

// The family of the embedded document font; loads it on first use. Throws AppError when
// the font cannot be loaded.
QString documentFontFamily();
// That family first, then the families of the script faces.
QStringList documentFontFamilies();

QColor rgb(unsigned int hex);

// One PDF document on A4 pages drawn with a painter in points.
class Canvas
{
public:
    explicit Canvas(Margins margins = {}, const QString &title = {});
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    // The content area of a page.
    double width() const { return m_width; }
    double height() const { return m_height; }
    // The flowing cursor: where the next block starts on the current page.
    double y() const { return m_y; }
    void advance(double points) { m_y += points; }
    // Starts a new page when `points` do not fit below the cursor (a block taller than a
    // page is drawn from the top of a fresh page and clipped by the page).
    void ensureSpace(double points);
    void newPage();
    int pageCount() const { return m_pages; }

    // The document font in a size; italic text is drawn as the same face slanted.
    QFont font(double pointSize, bool italic = false) const;
    QPainter &painter() { return m_painter; }
    // The device texts are measured on (72 dpi, as drawn).
    QPaintDevice *device() const { return m_writer.get(); }

    // Text in a box; returns the height the text took (wrapping with Qt::TextWordWrap).
    double text(const QRectF &box, const QString &text, const QFont &font, const QColor &color = Qt::black,
        int flags = Qt::AlignLeft | Qt::AlignTop);
    // The height a text needs in a given width.
    double textHeight(const QString &text, const QFont &font, double width,
        int flags = Qt::AlignLeft | Qt::TextWordWrap) const;
    double textWidth(const QString &text, const QFont &font) const;
    // A rectangle: filled when fill is valid, framed when border is valid (0.8 points wide).
    void box(const QRectF &rect, const QColor &fill, const QColor &border = {});
    void line(double x1, double y1, double x2, double y2, const QColor &color, double width = 0.6);
    void image(const QRectF &target, const QImage &image);

    // Ends the document and returns its bytes; the canvas draws nothing after it.
    QByteArray finish();

private:
    double drawText(
        const QRectF &box, const QString &text, const QFont &font, const QColor &color, int flags);
    void marker(int index, bool end);

    QByteArray m_bytes;
    QBuffer m_buffer;
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
    QStringList m_families;
    QStringList m_actualTexts; // texts drawn between markers, by marker index
    double m_width = 0;
    double m_height = 0;
    double m_y = 0;
    int m_pages = 1;
    bool m_finished = false;
};

// "Download": asks where to save (the suggested file name offered) and writes the bytes
// there. The path written, or an empty text when the user cancelled; throws AppError when
// the file cannot be written.
QCoro::Task<QString> saveWithDialog(QByteArray pdf, QString fileName, FileSelector &selector);
// The folder of the files handed to sharing: "shared" in the application's own temporary
// folder (AppDirectories, the one in the plug-in registry), readable by this user alone.
// Emptied at logout with that folder, and at start-up (removeSharedFiles).
QString sharedFilesFolder();
// Writes the bytes to `fileName` in sharedFilesFolder() (made 0700 when missing), replacing
// a file of that name, readable and writable by the user alone (0600), and returns its path;
// throws AppError when it cannot be written.
QString writeTempFile(const QByteArray &pdf, const QString &fileName);
// Removes sharedFilesFolder() with every file in it: what an earlier run handed to sharing.
void removeSharedFiles();
// "Share": the temporary file handed to the platform's sharing with a text; false when the
// platform refused. Throws AppError when the file cannot be written.
bool shareViaTempFile(const QByteArray &pdf, const QString &fileName, const QString &text, Sharer &sharer);
// "Print": the system's print dialog; true when it went to a printer.
QCoro::Task<bool> print(QByteArray pdf, QString jobName, PdfPrinter &printer);

} // namespace pdf
