/*
 * Rewrites a finished PDF so that drawn marker squares become ActualText spans around the glyphs
 * between them. markActualText() has readObjects() cut the file into objects by its
 * cross-reference table, inflates compressed streams, lets markContent() swap marker pairs for
 * span operators, and writes the file again with new lengths and offsets. The marker index ties
 * this together: actualTextMarker() tells the canvas where to draw, and markerOperation() builds
 * the bytes to search for from the same place. A layout that readObjects() does not expect gives
 * back the input bytes.
 */
#include "services/pdf/PdfActualText.h"

#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

namespace pdf {

namespace {

constexpr int kMarkerOrigin = -30000; // points: far outside any page

// The marker as the writer puts it down: a filled square on a line of its own.
QByteArray markerOperation(int index, bool end)
{
    // Must match byte for byte what the PDF writer puts down for the square Canvas::marker()
    // fills: index 0 gives "-30000 -30000 1 1 re" for the start and "-30001 -30000 1 1 re" for the
    // end. Changing the 1 by 1 size in only one of the two places would leave the markers unfound.
    const QPointF at = actualTextMarker(index, end);
    return '\n' + QByteArray::number(int(at.x())) + ' ' + QByteArray::number(int(at.y())) + " 1 1 re\nf\n";
}

QByteArray spanStart(const QString &text)
{
    // FEFF is the byte order mark that makes the string UTF-16, big end first. Each code unit
    // follows as four hex digits, so "A" gives FEFF0041, and a surrogate pair gives eight digits.
    // In hex form, brackets in the text need no escaping.
    QByteArray utf16 = "FEFF";
    for (const QChar c : text) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "%04X", unsigned(c.unicode()));
        utf16.append(hex, 4);
    }
    return "/Span <</ActualText <" + utf16 + ">>> BDC\n";
}

// zlib streams, as FlateDecode holds them: qCompress/qUncompress with their four-byte
// size prefix taken off and put on.
QByteArray inflate(const QByteArray &deflated)
{
    QByteArray sized(4, '\0');
    // qUncompress() takes the prefix as an expected size and grows its buffer when more comes out,
    // so a guess will do: 1000 packed bytes give 8000.
    qToBigEndian<quint32>(quint32(std::min<qsizetype>(deflated.size() * 8, 64 * 1024 * 1024)), sized.data());
    return qUncompress(sized + deflated);
}

QByteArray deflate(const QByteArray &plain)
{
    return qCompress(plain).mid(4);
}

struct Object
{
    qint64 offset = 0;
    int number = 0;
    QByteArray bytes;
};

// The objects of a document whose cross-reference table is one section starting at 0, as
// the writer makes it; false when it is not.
bool readObjects(
    const QByteArray &pdf, QList<Object> &objects, qint64 &xrefAt, int &count, QByteArray &trailer)
{
    const qsizetype start = pdf.lastIndexOf("startxref");
    if (start < 0)
        return false;
    bool ok = false;
    xrefAt = pdf.mid(start + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok || xrefAt <= 0 || xrefAt >= start || !pdf.mid(xrefAt).startsWith("xref"))
        return false;
    const qsizetype trailerAt = pdf.indexOf("trailer", xrefAt);
    if (trailerAt < 0 || trailerAt > start)
        return false;
    trailer = pdf.mid(trailerAt, start - trailerAt);
    const QList<QByteArray> lines = pdf.mid(xrefAt, trailerAt - xrefAt).split('\n');
    const QList<QByteArray> section = lines.value(1).trimmed().split(' ');
    if (section.size() != 2 || section.at(0) != "0")
        return false;
    count = section.at(1).toInt(&ok);
    if (!ok || lines.size() < count + 2)
        return false;
    for (int n = 0; n < count; ++n) {
        const QList<QByteArray> entry = lines.at(n + 2).trimmed().split(' ');
        if (entry.size() != 3)
            return false;
        if (entry.at(2) != "n")
            continue;
        Object o;
        o.number = n;
        o.offset = entry.at(0).toLongLong(&ok);
        if (!ok || o.offset <= 0 || o.offset >= xrefAt)
            return false;
        objects.append(o);
    }
    // The table runs by object number, but an object ends where the next one in the file begins,
    // so they are sorted by place first. With offsets 15 and 200 and the table at 350, the two
    // objects take 185 and 150 bytes.
    std::sort(
        objects.begin(), objects.end(), [](const Object &a, const Object &b) { return a.offset < b.offset; });
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const qint64 next = i + 1 < objects.size() ? objects.at(i + 1).offset : xrefAt;
        objects[i].bytes = pdf.mid(objects.at(i).offset, next - objects.at(i).offset);
        if (!objects.at(i).bytes.startsWith(QByteArray(QByteArray::number(objects.at(i).number) + " 0 obj")))
            return false;
    }
    return !objects.isEmpty();
}

// Turns the markers in one page's drawing operations into spans; true when it changed any.
bool markContent(QByteArray &content, const QStringList &texts)
{
    bool changed = false;
    for (int i = 0; i < texts.size(); ++i) {
        const QByteArray begin = markerOperation(i, false);
        const QByteArray end = markerOperation(i, true);
        const qsizetype from = content.indexOf(begin);
        const qsizetype to = from < 0 ? -1 : content.indexOf(end, from);
        if (to < 0)
            continue;
        // The end goes first: it lies behind the start, so replacing it leaves `from` valid
        // although the length changes.
        content.replace(to, end.size(), "\nEMC\n");
        content.replace(from, begin.size(), QByteArray('\n' + spanStart(texts.at(i))));
        changed = true;
    }
    return changed;
}

} // namespace

QPointF actualTextMarker(int index, bool end)
{
    return QPointF(kMarkerOrigin - 2 * index - (end ? 1 : 0), kMarkerOrigin);
}

QByteArray markActualText(const QByteArray &pdf, const QStringList &texts)
{
    if (texts.isEmpty())
        return pdf;
    QList<Object> objects;
    qint64 xrefAt = 0;
    int count = 0;
    QByteArray trailer;
    if (!readObjects(pdf, objects, xrefAt, count, trailer))
        return pdf;

    static const QRegularExpression lengthEntry(QStringLiteral("/Length (\\d+)( 0 R)?"));
    QMap<int, qsizetype> indirectLengths; // object number → the new length it must hold
    bool changed = false;
    for (Object &o : objects) {
        const qsizetype streamAt = o.bytes.indexOf("stream\n");
        const qsizetype endAt = o.bytes.lastIndexOf("\nendstream");
        // "stream\n" has seven bytes. In an empty stream, "stream\nendstream", the one line break
        // serves both searches, endAt is streamAt + 6, and the object is passed over.
        if (streamAt < 0 || endAt < streamAt + 7)
            continue;
        QByteArray dictionary = o.bytes.left(streamAt);
        if (!dictionary.contains("/FlateDecode") || dictionary.contains("/Length1"))
            continue; // not drawing operations (embedded font files carry /Length1)
        QByteArray content = inflate(o.bytes.mid(streamAt + 7, endAt - streamAt - 7));
        if (content.isEmpty() || !markContent(content, texts))
            continue;
        const QByteArray data = deflate(content);
        // Latin-1 makes one character of each byte, so match positions fit the byte array. The
        // second group tells "/Length 812" from "/Length 9 0 R", where object 9 holds the number.
        const QRegularExpressionMatch length = lengthEntry.match(QString::fromLatin1(dictionary));
        if (!length.hasMatch())
            return pdf;
        if (length.capturedLength(2) > 0) {
            indirectLengths.insert(length.captured(1).toInt(), data.size());
        } else {
            dictionary.replace(length.capturedStart(0), length.capturedLength(0),
                QByteArray("/Length " + QByteArray::number(data.size())));
        }
        o.bytes = dictionary + "stream\n" + data + o.bytes.mid(endAt);
        changed = true;
    }
    if (!changed)
        return pdf;
    // Waits until the streams are done, because a length object may stand before or after the
    // stream it belongs to.
    for (Object &o : objects) {
        if (indirectLengths.contains(o.number))
            o.bytes = QByteArray::number(o.number) + " 0 obj\n"
                + QByteArray::number(indirectLengths.value(o.number)) + "\nendobj\n";
    }

    // Written again with a cross-reference table for the new places of the objects.
    QByteArray out = pdf.left(objects.first().offset);
    // Objects keep their numbers, so references between them and the copied trailer still hold;
    // only the offsets are new.
    QMap<int, qint64> offsets;
    for (const Object &o : objects) {
        offsets.insert(o.number, out.size());
        out += o.bytes;
    }
    const qint64 newXref = out.size();
    out += "xref\n0 " + QByteArray::number(count) + "\n";
    for (int n = 0; n < count; ++n) {
        // A table entry is exactly 20 bytes, plus one here for the terminator that append() leaves
        // out. Numbers without an object are written as free.
        char entry[21];
        if (offsets.contains(n))
            std::snprintf(
                entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offsets.value(n)));
        else
            std::snprintf(entry, sizeof entry, "%010d %05d f \n", 0, n == 0 ? 65535 : 0);
        out.append(entry, 20);
    }
    out += trailer + "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    return out;
}

} // namespace pdf
