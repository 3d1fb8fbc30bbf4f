/*
 * Draws A4 documents into memory and hands the finished bytes to saving, sharing or printing. A
 * Canvas chains a painter to a PDF writer, the writer to a buffer and the buffer to m_bytes;
 * blocks flow down the page by the cursor m_y, which ensureSpace() and newPage() reset. Texts in
 * scripts that need it are drawn between markers and remembered in m_actualTexts, and finish()
 * closes the chain and turns those markers into spans. Measuring and drawing belong before
 * finish(), since it ends the painter and drops the writer. The free functions after the class
 * work on plain bytes and do not need a canvas.
 */
#include "services/pdf/PdfLayer.h"

#include "engine/PluginRegistry.h"
#include "services/fonts/ScriptFonts.h"
#include "services/pdf/PdfActualText.h"
#include "storage/AppDirectories.h"
#include "system/AppError.h"
#include "system/FileSelector.h"
#include "system/PdfPrinter.h"
#include "system/Sharing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QSaveFile>

namespace pdf {

namespace {

const char *const kFontResource = ":/assets/fonts/Roboto-Regular.ttf";

} // namespace

// Compares with ASCII ranges, not QChar::isLetter(), so accented and Indian letters are dropped
// along with dots, slashes and spaces: "A-12/b 7" becomes "A-12b7". Different values can therefore
// give the same name.
QString safeChars(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        const ushort u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
            || u == '_' || u == '-';
        if (keep)
            out.append(c);
    }
    return out;
}

QString safeFileName(const QString &value)
{
    const QString out = safeChars(value);
    return out.isEmpty() ? QStringLiteral("document") : out;
}

QString documentFontFamily()
{
    static QString family;
    // Only a successful load fills the cache; after a failure the next call tries again and throws
    // again.
    if (!family.isEmpty())
        return family;
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontResource));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty())
        throw AppError(QStringLiteral("The document font could not be loaded (")
            + QString::fromLatin1(kFontResource) + QStringLiteral(")"));
    family = families.first();
    return family;
}

QStringList documentFontFamilies()
{
    return QStringList { documentFontFamily() } + scriptfonts::registerAll();
}

namespace {

// A text whose glyphs may stand for several characters at once: anything in a script
// other than the Latin, Greek and Cyrillic alphabets the document font covers one by one.
bool needsActualText(const QString &text)
{
    // Spaces, digits and punctuation count as Common and do not decide anything: "Asha 12" gives
    // false, while a single Devanagari letter anywhere gives true. Code units below 0x0370, where
    // Greek begins, skip the script lookup.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).unicode() < 0x0370)
            continue;
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
            ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
            : char32_t(text.at(i).unicode());
        switch (QChar::script(c)) {
        case QChar::Script_Common:
        case QChar::Script_Inherited:
        case QChar::Script_Latin:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
            break;
        default:
            return true;
        }
    }
    return false;
}

} // namespace

QColor rgb(unsigned int hex)
{
    // Reads 0xRRGGBB: 0x00A6B4 gives 0, 166, 180. Bits above the lowest 24 are ignored, so the
    // colour is opaque.
    return QColor(int((hex >> 16) & 0xFF), int((hex >> 8) & 0xFF), int(hex & 0xFF));
}

Canvas::Canvas(Margins margins, const QString &title) : m_buffer(&m_bytes), m_families(documentFontFamilies())
{
    m_buffer.open(QIODevice::WriteOnly);
    m_writer = std::make_unique<QPdfWriter>(&m_buffer);
    m_writer->setResolution(72); // one painter unit is one point
    m_writer->setTitle(title);
    m_writer->setCreator(QStringLiteral("Karvello"));
    const QPageLayout layout(QPageSize(QSizeF(kA4Width, kA4Height), QPageSize::Point, QStringLiteral("A4")),
        QPageLayout::Portrait, QMarginsF(margins.left, margins.top, margins.right, margins.bottom),
        QPageLayout::Point);
    m_writer->setPageLayout(layout);
    // With the default margins of 40 and 36 points the content area is 515.28 by 769.89.
    // ensureSpace() breaks pages by this height.
    m_width = kA4Width - margins.left - margins.right;
    m_height = kA4Height - margins.top - margins.bottom;
    if (!m_painter.begin(m_writer.get()))
        throw AppError(QStringLiteral("The PDF document could not be started"));
    m_painter.setRenderHint(QPainter::Antialiasing);
}

Canvas::~Canvas()
{
    // A canvas dropped without finish() is still painting, and the painter has to end while its
    // writer exists.
    if (m_painter.isActive())
        m_painter.end();
}

void Canvas::ensureSpace(double points)
{
    // The first test keeps a block taller than a page from leaving an empty page before it. With a
    // height of 769.89 and the cursor at 700, 120 points start a new page; with the cursor at 0,
    // even 900 do not.
    if (m_y > 0 && m_y + points > m_height)
        newPage();
}

void Canvas::newPage()
{
    m_writer->newPage();
    ++m_pages;
    m_y = 0;
}

QFont Canvas::font(double pointSize, bool italic) const
{
    // The families in order: what the document font lacks comes from the script faces.
    QFont f;
    f.setFamilies(m_families);
    f.setPointSizeF(pointSize);
    // Italic is only a flag for drawText(), which takes it off again and slants the upright face.
    f.setItalic(italic);
    f.setKerning(true);
    return f;
}

double Canvas::text(const QRectF &box, const QString &text, const QFont &font, const QColor &color, int flags)
{
    if (!needsActualText(text))
        return drawText(box, text, font, color, flags);
    // The index is the text's position in m_actualTexts, and markActualText() looks for markers by
    // that same position. The list may therefore only grow, and the start marker, the glyphs and
    // the end marker must be drawn in this order. Text drawn through painter() directly gets no
    // markers.
    const int index = int(m_actualTexts.size());
    m_actualTexts.append(text);
    marker(index, false);
    const double height = drawText(box, text, font, color, flags);
    marker(index, true);
    return height;
}

void Canvas::marker(int index, bool end)
{
    m_painter.save();
    // Without the reset, a transform set by the caller would move the square away from the
    // coordinates markerOperation() searches for.
    m_painter.resetTransform();
    m_painter.fillRect(QRectF(actualTextMarker(index, end), QSizeF(1, 1)), Qt::black);
    m_painter.restore();
}

double Canvas::drawText(
    const QRectF &box, const QString &text, const QFont &font, const QColor &color, int flags)
{
    m_painter.setPen(color);
    QRectF used;
    if (!font.italic()) {
        m_painter.setFont(font);
        m_painter.drawText(box, flags, text, &used);
        return used.height();
    }
    // Italic is the one embedded face slanted, so no other font file (a system italic of
    // the same family) ever gets into the document.
    QFont upright = font;
    upright.setItalic(false);
    m_painter.save();
    m_painter.setFont(upright);
    const QPointF pivot(box.left(), box.bottom());
    QTransform slant;
    slant.translate(pivot.x(), pivot.y());
    // Sheared about the bottom left corner of the box, so the bottom edge stays in place and
    // higher points move right: 10 points up shifts by 2.
    slant.shear(-0.2, 0);
    slant.translate(-pivot.x(), -pivot.y());
    // True multiplies the slant onto the current transform instead of replacing it, so one set by
    // the caller still counts.
    m_painter.setTransform(slant, true);
    m_painter.drawText(box, flags, text, &used);
    m_painter.restore();
    return used.height();
}

double Canvas::textHeight(const QString &text, const QFont &font, double width, int flags) const
{
    // Measured on the PDF's own resolution (72 dpi), where the text is drawn.
    const QFontMetricsF metrics(font, m_writer.get());
    // The height of 100000 only leaves room for the lines. Pass the flags that text() will get:
    // the default here wraps, the default there does not, and the heights would differ.
    return metrics.boundingRect(QRectF(0, 0, width, 100000), flags, text).height();
}

double Canvas::textWidth(const QString &text, const QFont &font) const
{
    return QFontMetricsF(font, m_writer.get()).horizontalAdvance(text);
}

void Canvas::box(const QRectF &rect, const QColor &fill, const QColor &border)
{
    m_painter.save();
    // An invalid colour, such as the default border, turns that part off. The frame is centred on
    // the edge, so 0.4 points of it lie outside the rectangle.
    m_painter.setPen(border.isValid() ? QPen(border, 0.8) : QPen(Qt::NoPen));
    m_painter.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
    m_painter.drawRect(rect);
    m_painter.restore();
}

void Canvas::line(double x1, double y1, double x2, double y2, const QColor &color, double width)
{
    m_painter.save();
    m_painter.setPen(QPen(color, width));
    m_painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    m_painter.restore();
}

void Canvas::image(const QRectF &target, const QImage &image)
{
    // Stretches the image to the target; a caller that wants the proportions kept must work them
    // into the rectangle.
    m_painter.drawImage(target, image);
}

QByteArray Canvas::finish()
{
    // The order matters: the painter ends, the writer goes, the buffer closes, and only then do
    // the bytes hold a whole document in which markers can be replaced. Later calls return the
    // same bytes.
    if (!m_finished) {
        m_finished = true;
        m_painter.end();
        m_writer.reset(); // flushes the document into the buffer
        m_buffer.close();
        m_bytes = markActualText(m_bytes, m_actualTexts);
    }
    return m_bytes;
}

// The bytes and the name are taken by value so that they live in the coroutine while the dialog is
// open; the selector is a reference and must outlive the task.
QCoro::Task<QString> saveWithDialog(QByteArray pdf, QString fileName, FileSelector &selector)
{
    const QString path = co_await selector.saveFile(
        QStringLiteral("Save PDF"), fileName, QStringLiteral("PDF files (*.pdf)"));
    if (path.isEmpty())
        co_return QString();
    // QSaveFile writes beside the target and replaces it only at commit(), so a failed or short
    // write leaves an existing file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.commit())
        throw AppError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + out.errorString());
    co_return path;
}

QString sharedFilesFolder()
{
    StandardAppDirectories standard;
    const AppDirectories *dirs = PluginRegistry::instance().find<AppDirectories>();
    if (!dirs)
        dirs = &standard;
    const QString temporary = dirs->path(AppDirectories::Folder::Temporary);
    // Stays empty when there is no temporary folder, so that callers do not end up with a "shared"
    // folder relative to the working directory.
    return temporary.isEmpty() ? QString() : QDir(temporary).filePath(QStringLiteral("shared"));
}

QString writeTempFile(const QByteArray &pdf, const QString &fileName)
{
    // A receipt carries a member's phone and address: it goes to a folder of this user's
    // alone, never to the temporary folder every account of the computer reads.
    const QString folder = sharedFilesFolder();
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The permissions are set on every call, so a folder that already existed is narrowed too. The
    // owner's execute bit is what allows entering it.
    if (folder.isEmpty() || !QDir().mkpath(folder)
        || !QFile::setPermissions(folder, ownerOnly | QFileDevice::ExeOwner))
        throw AppError(QStringLiteral("Cannot make a private folder for shared files"));
    const QString path = QDir(folder).filePath(fileName);
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly))
        out.setPermissions(ownerOnly); // the file being written; the folder keeps others out anyway
    if (!out.isOpen() || out.write(pdf) != pdf.size() || !out.commit())
        throw AppError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + out.errorString());
    QFile::setPermissions(path, ownerOnly);
    return path;
}

void removeSharedFiles()
{
    const QString folder = sharedFilesFolder();
    // isDir() is also true for a link to a folder, hence the second test: a link in this place is
    // left alone. The folder itself goes too, and writeTempFile() makes it again.
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink())
        QDir(folder).removeRecursively();
}

bool shareViaTempFile(const QByteArray &pdf, const QString &fileName, const QString &text, Sharer &sharer)
{
    // The file stays behind after this call; removeSharedFiles() clears it later. If writing
    // throws, nothing is shared.
    return sharer.shareFile(writeTempFile(pdf, fileName), text);
}

QCoro::Task<bool> print(QByteArray pdf, QString jobName, PdfPrinter &printer)
{
    co_return co_await printer.print(pdf, jobName);
}

} // namespace pdf
