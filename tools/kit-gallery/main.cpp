// kit-gallery --out DIR [--only NAME,...] [--list]
// Renders every registered section of the UI kit offscreen and writes DIR/<name>.png.

#include "Gallery.h"
#include "ui/controls/Motion.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>
#include <QWidget>

// Returns 0 when at least one picture was written or the list was printed. The first picture that
// cannot be saved ends the run with 1.
int main(int argc, char **argv)
{
    // Has to happen before QApplication is constructed, which is when the platform plugin is
    // chosen. A value already set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kit-gallery"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders the UI kit to PNG files."));
    parser.addHelpOption();
    QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the PNG files."),
        QStringLiteral("dir"), QStringLiteral("kit-gallery"));
    QCommandLineOption onlyOption(
        QStringLiteral("only"), QStringLiteral("Comma-separated section names."), QStringLiteral("names"));
    QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("List the sections and exit."));
    parser.addOptions({ outOption, onlyOption, listOption });
    parser.process(app);

    // Applied before any section is built, because the builders read fonts and colours from the
    // theme as they create their widgets.
    ui::Theme::apply(app);
    // Pictures show every control at rest, not halfway through an animation.
    ui::motion::setEnabled(false);

    QTextStream out(stdout);
    const auto sections = gallery::sections();
    if (parser.isSet(listOption)) {
        for (const auto &s : sections) {
            out << s.name << "\t" << s.title << "\n";
        }
        return 0;
    }
    // Without the option the list is empty, which means all sections. Names must match exactly:
    // "02-buttons,,03-fields" selects two.
    const QStringList only = parser.value(onlyOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QDir dir(parser.value(outOption));
    if (!QDir().mkpath(dir.absolutePath())) {
        QTextStream(stderr) << "cannot create " << dir.absolutePath() << "\n";
        return 1;
    }
    int written = 0;
    for (const auto &s : sections) {
        if (!only.isEmpty() && !only.contains(s.name)) {
            continue;
        }
        QWidget *w = s.build();
        // Lets show() lay out and polish the widget without a window appearing, also on a platform
        // with a real screen.
        w->setAttribute(Qt::WA_DontShowOnScreen);
        w->resize(s.size);
        w->show();
        // Gives deferred work time to run before the grab; the country section, for one, opens its
        // sheet from a zero timer.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
        const QString file = dir.filePath(s.name + QStringLiteral(".png"));
        if (!w->grab().save(file)) {
            QTextStream(stderr) << "cannot write " << file << "\n";
            delete w;
            return 1;
        }
        out << file << "\n";
        ++written;
        delete w;
    }
    // A filter that matches no section writes nothing and counts as a failure.
    return written > 0 ? 0 : 1;
}
