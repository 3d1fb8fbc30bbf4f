// The faces for names in the scripts of India (services/fonts/ScriptFonts.h): the memory and
// time their registration takes, and what showing and printing names in them adds. Run
// offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/fonts/bench_script_fonts
// Prints the resident memory (VmRSS) after each step and the time of the registration.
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

// Resident memory of this process in KiB, from the kernel's status file.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    const QRegularExpressionMatch m = rss.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLong() : -1;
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
    (void)document(QStringLiteral("Asha Rao"));
    const long start = residentKiB();

    QElapsedTimer timer;
    timer.start();
    const QStringList families = scriptfonts::registerAll();
    const double registerMs = timer.nsecsElapsed() / 1e6;
    const long registered = residentKiB();

    paint(QStringLiteral("Asha Rao · Member 42"));
    const long latin = residentKiB();
    paint(QString::fromUtf8("राहुल शर्मा · முருகன் செல்வம்"));
    const long twoScripts = residentKiB();
    paint(QString::fromUtf8("রাহুল · ਰਾਹੁਲ · રાહુલ · ରାହୁଲ · రాహుల్ · ರಾಹುಲ್ · രാഹുൽ · راہل · ᱨᱟᱦᱩᱞ · ꯔꯥꯍꯨꯜ"));
    const long allScripts = residentKiB();
    (void)document(QString::fromUtf8("राहुल शर्मा முருகன்"));
    const long printed = residentKiB();

    std::printf("faces registered: %lld (%s)\n", qint64(families.size()), qPrintable(families.join(", ")));
    std::printf("registration: %.1f ms\n", registerMs);
    const auto step = [start](const char *what, long kib) {
        std::printf("%-44s RSS %7.1f MB  (+%.1f MB)\n", what, kib / 1024.0, (kib - start) / 1024.0);
    };
    step("theme, a Latin text painted and printed:", start);
    step("faces registered:", registered);
    step("Latin text painted again:", latin);
    step("Devanagari and Tamil names painted:", twoScripts);
    step("a name in every other script painted:", allScripts);
    step("a receipt line with both names printed:", printed);
    return 0;
}
