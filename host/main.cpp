// ravolin: keeps one running instance per user, hands a link given to a second start to
// it, registers the platform services, opens the main window and starts the application
// through the engine.
#include "PlatformServices.h"
#include "engine/Engine.h"
#include "system/DeepLinks.h"
#include "system/HeapTuning.h"
#include "system/LocalZone.h"
#include "system/SingleInstance.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    // A desk reads a whole gym at start-up: the heap is set up for that before anything runs.
    HeapTuning::forLargeLoads();
    // Dates of a whole gym are read and sorted: the local zone is read once, not per date.
    LocalZone::readOnce();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Karvello"));
    QApplication::setOrganizationName(QStringLiteral("Karvello"));

    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    const QString link = DeepLinks::linkFromArguments(arguments);

    SingleInstance instance;
    switch (instance.start(link)) {
    case SingleInstance::Role::Forwarded:
        if (!link.isEmpty())
            std::fprintf(
                stderr, "ravolin: handed %s to the running instance\n", qPrintable(DeepLinks::forLog(link)));
        return 0;
    case SingleInstance::Role::Alone:
        std::fprintf(stderr, "ravolin: no single-instance channel (%s); running on its own\n",
            qPrintable(instance.errorString()));
        break;
    case SingleInstance::Role::Primary:
        break;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Karvello"));
    window.resize(1280, 720);
    // A second start brings this window to the front (its link goes to the deep links).
    QObject::connect(&instance, &SingleInstance::messageReceived, &window, [&window] {
        if (window.isMinimized())
            window.showNormal();
        window.raise();
        window.activateWindow();
    });

    registerPlatformServices(&application, &instance, link, QApplication::applicationFilePath());

    Engine engine;
    if (!engine.load()) {
        std::fprintf(stderr, "ravolin: cannot load the application: %s\n", qPrintable(engine.errorString()));
        return 1;
    }
    if (const int rc = engine.run(&window, arguments); rc != 0) {
        std::fprintf(stderr, "ravolin: the application did not start (%d)\n", rc);
        return rc;
    }
    window.show();
    return QApplication::exec();
}
