// The faces for names in the scripts of India (services/fonts/ScriptFonts.h): the memory and
// time their registration takes, and what showing and printing names in them adds. Run
// offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/fonts/bench_script_fonts
// Prints the resident memory (VmRSS, and RssAnon: what is not pages of files) after each
// step, and the time of the registration.
#include "services/fonts/ScriptFonts.h"
#include "services/pdf/PdfLayer.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <cstdio>

namespace {

// Resident memory of this process in KiB, from the kernel's status file: all of it, and the
// part that is not pages of files (the faces' own pages are the program's file pages).
struct Resident
{
    long all = -1;
    long anonymous = -1;
};

Resident resident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromLatin1(status.readAll());
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    static const QRegularExpression anon(QStringLiteral("RssAnon:\\s+(\\d+) kB"));
    const QRegularExpressionMatch a = rss.match(text);
    const QRegularExpressionMatch b = anon.match(text);
    return { a.hasMatch() ? a.captured(1).toLong() : -1, b.hasMatch() ? b.captured(1).toLong() : -1 };
}

void paint(const QString &text)
{
    QImage image(900, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setPen(Qt::white);
    p.setFont(ui::Theme::font(15));
    p.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
}

QByteArray document(const QString &name)
{
    pdf::Canvas canvas(pdf::Margins {}, QStringLiteral("bench"));
    canvas.text(QRectF(0, 0, canvas.width(), 40), QStringLiteral("BILL TO ") + name, canvas.font(12));
    return canvas.finish();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ui::Theme::apply(app);
    paint(QStringLiteral("Asha Rao · Member 42"));
    const Resident start = resident();

    QElapsedTimer timer;
    timer.start();
    const QStringList families = scriptfonts::registerAll();
    const double registerMs = timer.nsecsElapsed() / 1e6;
    const Resident registered = resident();

    paint(QStringLiteral("Asha Rao · Member 42"));
    (void)document(QStringLiteral("Asha Rao")); // the document layer's first use
    const Resident latin = resident();
    paint(QString::fromUtf8("राहुल शर्मा · முருகன் செல்வம்"));
    const Resident twoScripts = resident();
    paint(QString::fromUtf8("রাহুল · ਰਾਹੁਲ · રાહુલ · ରାହୁଲ · రాహుల్ · ರಾಹುಲ್ · രാഹുൽ · راہل · ᱨᱟᱦᱩᱞ · ꯔꯥꯍꯨꯜ"));
    const Resident allScripts = resident();
    (void)document(QString::fromUtf8("राहुल शर्मा முருகன்"));
    const Resident printed = resident();

    std::printf("faces registered: %lld (%s)\n", qint64(families.size()), qPrintable(families.join(", ")));
    std::printf("registration: %.1f ms\n", registerMs);
    const auto step = [start](const char *what, const Resident &r) {
        std::printf("%-46s RSS %6.1f MB (+%.1f), not file pages %6.1f MB (+%.1f)\n", what, r.all / 1024.0,
            (r.all - start.all) / 1024.0, r.anonymous / 1024.0, (r.anonymous - start.anonymous) / 1024.0);
    };
    step("theme, a Latin text painted:", start);
    step("faces registered:", registered);
    step("Latin text painted, a Latin receipt printed:", latin);
    step("Devanagari and Tamil names painted:", twoScripts);
    step("a name in every other script painted:", allScripts);
    step("a receipt line with both names printed:", printed);
    return 0;
}
