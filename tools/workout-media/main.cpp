// workout-media: draws a picture for every exercise of the catalogue.
//
//   workout-media --catalogue workouts_v2.json --out DIR
//
// Each exercise gets DIR/<id>.png: a figure in the movement's pose, the worked body part
// in its colour and the equipment in the hands. The first exercise of a few movements also
// gets DIR/<id>.gif, the figure moving between the two ends of the movement.

#include <QtCore/QBuffer>
#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <array>
#include <cmath>
#include <cstdio>

namespace {

// One catalogue entry as main() reads it. The order of bodyParts matters: the first entry picks
// the colour and helps pick the movement, while all of them decide which parts of the figure are
// highlighted.
struct Exercise
{
    QString id;
    QString name;
    QStringList bodyParts;
    QString equipment;
};

// A figure in a 100 × 100 box: head centre, neck, hip, and both arms and legs.
struct Pose
{
    // Coordinates follow the painter, so y grows downwards: a standing head is at y 20 and the
    // feet at y 88. The poses are brace-initialised by position, so changing the order of these
    // fields means changing mix(), standing() and the flat pose in posesOf() too.
    QPointF head, neck, hip;
    QPointF lElbow, lHand, rElbow, rHand;
    QPointF lKnee, lFoot, rKnee, rFoot;
};

// Linear blend: t = 0 gives a and t = 1 gives b. t is not clamped, so a value outside that range
// would overshoot the ends.
QPointF mix(QPointF a, QPointF b, qreal t)
{
    return a + (b - a) * t;
}

// Blends joint by joint, which lets the two poses of a movement yield any position in between.
// Joints travel in straight lines, so limb lengths may change slightly on the way.
Pose mix(const Pose &a, const Pose &b, qreal t)
{
    return { mix(a.head, b.head, t), mix(a.neck, b.neck, t), mix(a.hip, b.hip, t), mix(a.lElbow, b.lElbow, t),
        mix(a.lHand, b.lHand, t), mix(a.rElbow, b.rElbow, t), mix(a.rHand, b.rHand, t),
        mix(a.lKnee, b.lKnee, t), mix(a.lFoot, b.lFoot, t), mix(a.rKnee, b.rKnee, t),
        mix(a.rFoot, b.rFoot, t) };
}

// Head, torso and legs are fixed here and only the arms vary. Movements that also bend the body
// start from this pose and overwrite single joints.
Pose standing(QPointF lElbow, QPointF lHand, QPointF rElbow, QPointF rHand)
{
    return { { 50, 20 }, { 50, 30 }, { 50, 58 }, lElbow, lHand, rElbow, rHand, { 44, 72 }, { 42, 88 },
        { 56, 72 }, { 58, 88 } };
}

enum class Movement { Press, Pull, Curl, Squat, Hinge, Core, Cardio };

// The tests run from specific to general and the first match wins, so their order is part of the
// result. Only the first body part is looked at, and names are compared in lower case.
Movement movementOf(const Exercise &e)
{
    const QString n = e.name.toLower();
    const QString first = e.bodyParts.value(0);
    // Comes before the body part tests so that a curl is recognised by name whatever it trains. A
    // leg curl is kept out because its motion is not in the arms; with hamstrings as first part it
    // ends up as Hinge.
    if (n.contains(QLatin1String("curl")) && !n.contains(QLatin1String("leg")))
        return Movement::Curl;
    if (first == QLatin1String("cardio") || n.contains(QLatin1String("jack"))
        || n.contains(QLatin1String("burpee")))
        return Movement::Cardio;
    if (first == QLatin1String("abs"))
        return Movement::Core;
    // A deadlift listed under back would otherwise be drawn as a pull, so the name is checked once
    // more before deciding.
    if (first == QLatin1String("back") || n.contains(QLatin1String("row"))
        || n.contains(QLatin1String("pull")))
        return n.contains(QLatin1String("deadlift")) ? Movement::Hinge : Movement::Pull;
    if (first == QLatin1String("hamstrings") || n.contains(QLatin1String("deadlift")))
        return Movement::Hinge;
    if (first == QLatin1String("quads") || first == QLatin1String("glutes")
        || first == QLatin1String("calves"))
        return Movement::Squat;
    // Everything unmatched lands here, including chest, shoulders and triceps exercises without a
    // telling name and entries with no body part at all.
    return Movement::Press;
}

// The two ends of each movement.
std::array<Pose, 2> posesOf(Movement m)
{
    switch (m) {
    case Movement::Press:
        return { standing({ 38, 32 }, { 36, 22 }, { 62, 32 }, { 64, 22 }),
            standing({ 40, 18 }, { 42, 6 }, { 60, 18 }, { 58, 6 }) };
    case Movement::Pull:
        return { standing({ 40, 18 }, { 40, 6 }, { 60, 18 }, { 60, 6 }),
            standing({ 36, 36 }, { 42, 28 }, { 64, 36 }, { 58, 28 }) };
    case Movement::Curl:
        return { standing({ 42, 44 }, { 42, 58 }, { 58, 44 }, { 58, 58 }),
            standing({ 42, 44 }, { 44, 32 }, { 58, 44 }, { 56, 32 }) };
    case Movement::Squat: {
        // The squat keeps the feet of the upright pose. Only the joints assigned below differ,
        // with the hip dropping from y 58 to y 72 and the knees moving outwards.
        Pose up = standing({ 40, 40 }, { 36, 34 }, { 60, 40 }, { 64, 34 });
        Pose down = up;
        down.head = { 50, 40 };
        down.neck = { 50, 50 };
        down.hip = { 50, 72 };
        down.lElbow = { 40, 58 };
        down.lHand = { 34, 52 };
        down.rElbow = { 60, 58 };
        down.rHand = { 66, 52 };
        down.lKnee = { 36, 74 };
        down.rKnee = { 64, 74 };
        return { up, down };
    }
    case Movement::Hinge: {
        // Hip, knees and feet are shared by both ends, so the upper body tips forward around a
        // fixed hip while the hands go from y 58 down to y 72.
        Pose up = standing({ 46, 44 }, { 46, 58 }, { 54, 44 }, { 54, 58 });
        Pose down = up;
        down.head = { 30, 40 };
        down.neck = { 38, 44 };
        down.lElbow = { 38, 58 };
        down.lHand = { 40, 72 };
        down.rElbow = { 42, 58 };
        down.rHand = { 44, 72 };
        return { up, down };
    }
    case Movement::Core: {
        // Lying on the back, knees up; the shoulders curl toward the knees.
        Pose flat { { 16, 74 }, { 24, 76 }, { 52, 78 }, { 22, 70 }, { 16, 64 }, { 26, 70 }, { 20, 64 },
            { 64, 62 }, { 76, 80 }, { 66, 62 }, { 78, 80 } };
        Pose up = flat;
        up.head = { 26, 58 };
        up.neck = { 32, 64 };
        up.lElbow = { 40, 62 };
        up.lHand = { 48, 58 };
        up.rElbow = { 42, 62 };
        up.rHand = { 50, 58 };
        return { flat, up };
    }
    case Movement::Cardio: {
        Pose closed = standing({ 44, 44 }, { 44, 56 }, { 56, 44 }, { 56, 56 });
        Pose open = standing({ 36, 22 }, { 32, 10 }, { 64, 22 }, { 68, 10 });
        open.lKnee = { 38, 72 };
        open.lFoot = { 30, 88 };
        open.rKnee = { 62, 72 };
        open.rFoot = { 70, 88 };
        return { closed, open };
    }
    }
    // Each enumerator returns inside the switch, so this only gives the function a result for a
    // value outside the enum: a figure with hanging arms and two equal ends, hence no motion.
    return { standing({ 42, 44 }, { 42, 58 }, { 58, 44 }, { 58, 58 }),
        standing({ 42, 44 }, { 42, 58 }, { 58, 44 }, { 58, 58 }) };
}

// The table is built on the first call and reused. Keys match exactly, including case; an unknown
// or empty body part gets the neutral grey-blue.
QColor colourOf(const QString &bodyPart)
{
    static const QHash<QString, QColor> colours {
        { QStringLiteral("chest"), QColor(0xe5, 0x39, 0x35) },
        { QStringLiteral("back"), QColor(0x1e, 0x88, 0xe5) },
        { QStringLiteral("shoulders"), QColor(0xfb, 0x8c, 0x00) },
        { QStringLiteral("biceps"), QColor(0x8e, 0x24, 0xaa) },
        { QStringLiteral("triceps"), QColor(0x5e, 0x35, 0xb1) },
        { QStringLiteral("forearms"), QColor(0x00, 0x89, 0x7b) },
        { QStringLiteral("abs"), QColor(0xf4, 0x51, 0x1e) },
        { QStringLiteral("glutes"), QColor(0xd8, 0x1b, 0x60) },
        { QStringLiteral("quads"), QColor(0x43, 0xa0, 0x47) },
        { QStringLiteral("hamstrings"), QColor(0x6d, 0x4c, 0x41) },
        { QStringLiteral("calves"), QColor(0x00, 0xac, 0xc1) },
        { QStringLiteral("cardio"), QColor(0xc6, 0x28, 0x28) },
    };
    return colours.value(bodyPart, QColor(0x54, 0x6e, 0x7a));
}

// Leaves its pen set on the painter. Code that fills a shape afterwards has to set Qt::NoPen
// again, or the shape gets an outline in this colour and width. The brush is not touched.
void line(QPainter &p, QPointF a, QPointF b, const QColor &c, qreal w)
{
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(a, b);
}

// Runs after the figure is drawn, so equipment covers the hands. Positions come from the pose,
// which makes the equipment follow the animation. A name that matches none of the cases draws
// nothing.
void drawEquipment(QPainter &p, const Pose &pose, const QString &equipment)
{
    const QColor metal(0x37, 0x47, 0x4f);
    if (equipment == QLatin1String("dumbbell")) {
        for (QPointF h : { pose.lHand, pose.rHand }) {
            line(p, h - QPointF(5, 0), h + QPointF(5, 0), metal, 2);
            p.setPen(Qt::NoPen);
            p.setBrush(metal);
            p.drawRoundedRect(QRectF(h.x() - 7, h.y() - 3.5, 3, 7), 1, 1);
            p.drawRoundedRect(QRectF(h.x() + 4, h.y() - 3.5, 3, 7), 1, 1);
        }
    } else if (equipment == QLatin1String("barbell")) {
        // The bar is centred between the hands and always level, even where the hands differ in
        // height.
        const QPointF mid = (pose.lHand + pose.rHand) / 2;
        line(p, mid - QPointF(30, 0), mid + QPointF(30, 0), metal, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(metal);
        p.drawRoundedRect(QRectF(mid.x() - 32, mid.y() - 7, 4, 14), 1.5, 1.5);
        p.drawRoundedRect(QRectF(mid.x() + 28, mid.y() - 7, 4, 14), 1.5, 1.5);
    } else if (equipment == QLatin1String("kettlebell")) {
        const QPointF h = pose.rHand;
        p.setPen(QPen(metal, 1.6));
        p.setBrush(Qt::NoBrush);
        // drawArc() takes sixteenths of a degree, so 180 * 16 is a half circle starting at three
        // o'clock: the upper half, which forms the handle above the bell.
        p.drawArc(QRectF(h.x() - 3, h.y() - 3, 6, 6), 0, 180 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(metal);
        p.drawEllipse(QPointF(h.x(), h.y() + 4), 5, 4.5);
    } else if (equipment == QLatin1String("medicine ball")) {
        const QPointF mid = (pose.lHand + pose.rHand) / 2;
        p.setPen(QPen(QColor(0x4e, 0x34, 0x2e), 1));
        p.setBrush(QColor(0x8d, 0x6e, 0x63));
        p.drawEllipse(mid, 7, 7);
    } else if (equipment == QLatin1String("cable")) {
        p.setPen(Qt::NoPen);
        p.setBrush(metal);
        p.drawEllipse(QPointF(90, 10), 4, 4);
        line(p, QPointF(90, 10), pose.rHand, QColor(0x78, 0x90, 0x9c), 1);
        line(p, QPointF(90, 6), QPointF(90, 94), metal, 2);
    } else if (equipment == QLatin1String("machine")) {
        p.setPen(QPen(metal, 2.5));
        // The frame surrounds a figure that is already painted, so it must stay unfilled or it
        // would hide it.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(8, 4, 84, 90), 4, 4);
        line(p, QPointF(8, 94), QPointF(92, 94), metal, 3);
    } else if (equipment == QLatin1String("resistance band")) {
        QPainterPath band;
        band.moveTo(pose.lFoot);
        // The control point lies halfway up between foot and hand and 10 units outwards, which
        // bows the band away from the body. The other side mirrors it.
        band.quadTo(QPointF(pose.lHand.x() - 10, (pose.lHand.y() + pose.lFoot.y()) / 2), pose.lHand);
        band.moveTo(pose.rFoot);
        band.quadTo(QPointF(pose.rHand.x() + 10, (pose.rHand.y() + pose.rFoot.y()) / 2), pose.rHand);
        p.setPen(QPen(QColor(0xff, 0x6f, 0x00), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawPath(band);
    }
}

// One picture of the exercise in `pose`, `side` pixels square.
QImage draw(const Exercise &e, const Pose &pose, int side)
{
    // gif() reads the rows as QRgb values, so the image has to stay in a 32-bit format.
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on everything is in the 100 × 100 box of the poses, line widths included. At side
    // 320 one unit is 3.2 pixels, at 160 it is 1.6, so the still and the animation share the same
    // proportions.
    p.scale(side / 100.0, side / 100.0);
    const QColor accent = colourOf(e.bodyParts.value(0));
    QColor wash = accent;
    wash.setAlpha(34);
    p.setPen(Qt::NoPen);
    p.setBrush(wash);
    p.drawEllipse(QPointF(50, 52), 44, 44);
    line(p, QPointF(8, 94), QPointF(92, 94), QColor(0xcf, 0xd8, 0xdc), 1.2);

    const QColor ink(0x45, 0x5a, 0x64);
    // Two strokes that meet at the middle joint b; the round caps of line() close the bend. A
    // worked limb is drawn thicker as well as coloured.
    auto limb = [&](QPointF a, QPointF b, QPointF c, bool hot) {
        line(p, a, b, hot ? accent : ink, hot ? 5.5 : 4.5);
        line(p, b, c, hot ? accent : ink, hot ? 5.5 : 4.5);
    };
    const QSet<QString> parts(e.bodyParts.begin(), e.bodyParts.end());
    // Several groups can be highlighted at once, but all in the colour of the first body part:
    // chest with triceps paints torso and arms in the chest colour.
    const bool arms = parts.contains(QStringLiteral("biceps")) || parts.contains(QStringLiteral("triceps"))
        || parts.contains(QStringLiteral("forearms")) || parts.contains(QStringLiteral("shoulders"));
    const bool legs = parts.contains(QStringLiteral("quads")) || parts.contains(QStringLiteral("hamstrings"))
        || parts.contains(QStringLiteral("glutes")) || parts.contains(QStringLiteral("calves"));
    const bool torso = parts.contains(QStringLiteral("chest")) || parts.contains(QStringLiteral("back"))
        || parts.contains(QStringLiteral("abs")) || parts.contains(QStringLiteral("cardio"));
    // The arms start 12 % of the way from neck to hip, which is about y 33.4 on a standing figure.
    const QPointF shoulder = mix(pose.neck, pose.hip, 0.12);
    // Later strokes cover earlier ones, so the order is depth: legs, torso, arms, head, then
    // equipment.
    limb(pose.hip, pose.lKnee, pose.lFoot, legs);
    limb(pose.hip, pose.rKnee, pose.rFoot, legs);
    line(p, pose.neck, pose.hip, torso ? accent : ink, torso ? 8 : 6);
    limb(shoulder, pose.lElbow, pose.lHand, arms);
    limb(shoulder, pose.rElbow, pose.rHand, arms);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(pose.head, 6.5, 6.5);
    drawEquipment(p, pose, e.equipment);
    // Painting has to be finished before the image is handed back, as the painter would otherwise
    // still be active on it.
    p.end();
    return image;
}

// --- A small GIF writer: 6×6×6 colour cube, codes kept at 9 bits by clearing often -----

int cubeIndex(QRgb c)
{
    // Rounds a channel from 0–255 to the nearest of six levels: 25 gives 0, 26 gives 1, 128 gives
    // 3 and 255 gives 5. White therefore becomes 5 * 36 + 5 * 6 + 5 = 215.
    auto level = [](int v) { return (v * 5 + 127) / 255; };
    return level(qRed(c)) * 36 + level(qGreen(c)) * 6 + level(qBlue(c));
}

// Packs codes into bytes with the lowest bit first, as GIF expects. Bits that do not yet fill a
// byte wait in m_acc for the next put().
class BitWriter
{
public:
    void put(int code, int width)
    {
        // At most 7 bits are left over from earlier calls, so a 9-bit code brings the accumulator
        // to 16 bits at most, well within 32.
        m_acc |= quint32(code) << m_bits;
        m_bits += width;
        while (m_bits >= 8) {
            m_bytes.append(char(m_acc & 0xff));
            m_acc >>= 8;
            m_bits -= 8;
        }
    }
    // Flushes the last partial byte with zeros in its upper bits. Call it once, after the final
    // put(), since it does not reset the accumulator.
    QByteArray finish()
    {
        if (m_bits > 0)
            m_bytes.append(char(m_acc & 0xff));
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    quint32 m_acc = 0;
    int m_bits = 0;
};

// Low byte first, the order GIF uses for its 16-bit numbers. Only the lower 16 bits of v are kept.
void put16(QByteArray &out, int v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

// Needs at least one frame, and all frames in the size of the first and in a 32-bit format,
// because w and h are taken from the first and used for every row read. delayCs is in hundredths
// of a second.
QByteArray gif(const QList<QImage> &frames, int delayCs)
{
    const int w = frames.first().width();
    const int h = frames.first().height();
    QByteArray out("GIF89a");
    put16(out, w);
    put16(out, h);
    out.append(char(0xf7)); // global colour table of 256 entries
    out.append(char(0));
    out.append(char(0));
    for (int i = 0; i < 256; ++i) {
        // Inverse of cubeIndex(): index 215 gives 5, 5, 5, and 5 * 51 = 255, so white. The 40
        // entries past the cube only fill the table up to 256 and are white too.
        const int r = i < 216 ? i / 36 : 5, g = i < 216 ? (i / 6) % 6 : 5, b = i < 216 ? i % 6 : 5;
        out.append(char(r * 51));
        out.append(char(g * 51));
        out.append(char(b * 51));
    }
    // The length is passed explicitly because the block contains zero bytes, at which a plain C
    // string would end. The two zeros before the terminator are the loop count, where 0 means
    // endless.
    out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loop for ever
    for (const QImage &frame : frames) {
        // Graphic control block: the frame stays in place until the next one is drawn over it,
        // with no transparent colour.
        out.append("\x21\xf9\x04\x04", 4);
        put16(out, delayCs);
        out.append(char(0));
        out.append(char(0));
        out.append(char(0x2c));
        put16(out, 0);
        put16(out, 0);
        put16(out, w);
        put16(out, h);
        out.append(char(0));
        out.append(char(8)); // minimum code size
        BitWriter bits;
        const int clear = 256, end = 257;
        int sinceClear = 0;
        // Codes 0 to 255 are colours, 256 clears the table and 257 ends the data, so 9 bits are
        // needed from the start.
        bits.put(clear, 9);
        for (int y = 0; y < h; ++y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                // A decoder adds a table entry for each code after the first one following a
                // clear, starting at 258. After 250 codes it has reached 506, still below 512,
                // where it would begin to expect 10-bit codes. Raising 250 much further would make
                // the stream unreadable.
                if (sinceClear == 250) {
                    bits.put(clear, 9);
                    sinceClear = 0;
                }
                bits.put(cubeIndex(row[x]), 9);
                ++sinceClear;
            }
        }
        bits.put(end, 9);
        const QByteArray data = bits.finish();
        // GIF carries the data in blocks of at most 255 bytes, each led by its length, and a zero
        // length ends the frame. A 160 × 160 frame takes 25704 codes, or 28917 bytes, and thus 114
        // blocks.
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const qsizetype n = std::min<qsizetype>(255, data.size() - at);
            out.append(char(n));
            out.append(data.mid(at, n));
        }
        out.append(char(0));
    }
    out.append(char(0x3b));
    return out;
}

// Replaces an existing file. A failed open and a short write both give false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOptions(
        { { "catalogue", "The exercise catalogue.", "FILE" }, { "out", "Folder for the pictures.", "DIR" } });
    cli.process(app);
    QFile file(cli.value("catalogue"));
    // Without --catalogue the name is empty and the open fails, so a missing option ends in the
    // same message as an unreadable file. mkpath() also succeeds if the folder already exists.
    if (!file.open(QIODevice::ReadOnly) || !QDir().mkpath(cli.value("out"))) {
        std::fprintf(stderr, "workout-media: needs --catalogue FILE and a writable --out DIR\n");
        return 2;
    }
    const QJsonArray items = QJsonDocument::fromJson(file.readAll()).array();
    const QDir out(cli.value("out"));
    QSet<QString> seen; // movements that have their animation
    int written = 0;
    for (const QJsonValue &value : items) {
        const QJsonObject o = value.toObject();
        Exercise e;
        // WorkoutId wins; id is used when WorkoutId is absent or not a string.
        e.id = o.value(QLatin1String("WorkoutId")).toString(o.value(QLatin1String("id")).toString());
        e.name = o.value(QLatin1String("name")).toString();
        for (const QJsonValue &part : o.value(QLatin1String("bodyParts")).toArray())
            e.bodyParts.append(part.toString());
        e.equipment = o.value(QLatin1String("equipments")).toArray().first().toString();
        // Ids become file names: only plain ones.
        if (e.id.isEmpty() || e.id.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]"))))
            continue;
        const Movement m = movementOf(e);
        const auto ends = posesOf(m);
        if (!writeFile(out.filePath(e.id + QStringLiteral(".png")), [&] {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                // The still shows the movement 65 % of the way to its second end, where the pose
                // is easier to tell from plain standing. For a press the hands are at 22 + (6 -
                // 22) * 0.65 = 11.6.
                draw(e, mix(ends[0], ends[1], 0.65), 320).save(&buffer, "PNG");
                return png;
            }())) {
            std::fprintf(stderr, "workout-media: cannot write %s\n", qPrintable(e.id));
            return 1;
        }
        ++written;
        const QString movementKey = QString::number(int(m));
        if (!seen.contains(movementKey)) {
            seen.insert(movementKey);
            QList<QImage> frames;
            const int steps = 6;
            for (int i = 0; i < steps * 2; ++i) {
                // Twelve frames: t runs 0, 0.2 … 1 and then 1 … 0.2, 0. Each end is thus shown
                // twice in a row, also across the loop, which gives a short pause there.
                const qreal t = i < steps ? qreal(i) / (steps - 1) : qreal(2 * steps - 1 - i) / (steps - 1);
                // The cosine eases the motion: t = 0.2 becomes about 0.095, so the figure starts
                // and stops gently while 0 and 1 stay exact.
                frames.append(draw(e, mix(ends[0], ends[1], (1 - std::cos(t * M_PI)) / 2), 160));
            }
            if (!writeFile(out.filePath(e.id + QStringLiteral(".gif")), gif(frames, 10))) {
                std::fprintf(stderr, "workout-media: cannot write %s.gif\n", qPrintable(e.id));
                return 1;
            }
        }
    }
    // The size of seen equals the number of GIFs written, because a failed write has already left
    // the program with 1.
    std::printf("workout-media: %d pictures, %lld animations\n", written, qint64(seen.size()));
    return 0;
}
