#include "Engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

Engine::Engine() = default;

Engine::~Engine()
{
    // The application's objects live until the process ends; unloading its code while
    // Qt still holds them would leave dangling vtables, so the library stays loaded.
    delete m_library;
}

QString Engine::dataFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
}

QString Engine::defaultAppLibrary()
{
    return QDir(dataFolder()).filePath(QStringLiteral("libapp.so"));
}

bool Engine::load(const QString &libraryPath)
{
    delete m_library;
    m_library = new QLibrary(libraryPath);
    m_library->setLoadHints(QLibrary::PreventUnloadHint);
    if (!m_library->load()) {
        m_error = m_library->errorString();
        return false;
    }
    m_entry = reinterpret_cast<AppEntry>(m_library->resolve("appMain"));
    if (!m_entry) {
        m_error = QStringLiteral("the application library has no entry appMain");
        return false;
    }
    return true;
}

int Engine::run(QObject *window, const QStringList &arguments)
{
    if (!m_entry) {
        m_error = QStringLiteral("no application loaded");
        return -1;
    }
    return m_entry(window, &arguments);
}
