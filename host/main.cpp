// ravolin: opens the main window and starts the application through the engine.
#include "engine/Engine.h"

#include <QApplication>
#include <QMainWindow>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Karvello"));
    QApplication::setOrganizationName(QStringLiteral("Karvello"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Karvello"));
    window.resize(1280, 720);

    Engine engine;
    if (!engine.load()) {
        std::fprintf(stderr, "ravolin: cannot load the application: %s\n",
                     qPrintable(engine.errorString()));
        return 1;
    }
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    if (const int rc = engine.run(&window, arguments); rc != 0) {
        std::fprintf(stderr, "ravolin: the application did not start (%d)\n", rc);
        return rc;
    }
    window.show();
    return QApplication::exec();
}
