#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLibrary;

// The entry every application library exports. The host passes its main window (a
// QWidget, handed over as QObject so the engine stays free of widgets) and its
// command-line arguments without the program name. Returns 0 when the application started.
extern "C" {
using AppEntry = int (*)(QObject *window, const QStringList *arguments);
}

// Loads the application library from the data folder and runs its entry.
class Engine
{
public:
    Engine();
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // The data folder beside the program: <program dir>/data
    static QString dataFolder();
    static QString defaultAppLibrary();

    bool load(const QString &libraryPath = defaultAppLibrary());
    int run(QObject *window, const QStringList &arguments);
    QString errorString() const { return m_error; }

private:
    QLibrary *m_library = nullptr;
    AppEntry m_entry = nullptr;
    QString m_error;
};
