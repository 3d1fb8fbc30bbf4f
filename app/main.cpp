// The application's entry, run by the host's engine.
#include "ui/widgets/PlaceholderPage.h"

#include <QVBoxLayout>
#include <QMainWindow>
#include <QStringList>

extern "C" Q_DECL_EXPORT int appMain(QObject *window, const QStringList *arguments)
{
    Q_UNUSED(arguments); // the host's arguments are handed over but not read
    auto *host = qobject_cast<QWidget *>(window);
    if (!host)
        return 1;
    auto *root = new PlaceholderPage(QStringLiteral("Karvello"));
    if (auto *mainWindow = qobject_cast<QMainWindow *>(host)) {
        mainWindow->setCentralWidget(root);
    } else {
        if (!host->layout())
            new QVBoxLayout(host);
        host->layout()->addWidget(root);
    }
    return 0;
}
