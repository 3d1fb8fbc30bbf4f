/*
 * Finds functions in libraries loaded at run time from the folder of this code's own library.
 * resolve() keeps each loaded library in a map, so later calls only look up the symbol.
 */
#include "Parts.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QLoggingCategory>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

Q_LOGGING_CATEGORY(lcParts, "karvello.parts")

namespace parts {

namespace {

// The folder of the library this code is in: the program's own libraries, the parts beside.
QString ownFolder()
{
#if defined(Q_OS_WIN)
    // An address inside this code leads to its own module rather than the executable. The
    // reference count is left alone, so there is nothing to release.
    HMODULE module = nullptr;
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&ownFolder), &module)) {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
        // A length of MAX_PATH means the path was cut off, so it counts as not found.
        if (length > 0 && length < MAX_PATH)
            return QFileInfo(QString::fromWCharArray(path, int(length))).absolutePath();
    }
#elif defined(Q_OS_UNIX)
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&ownFolder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
    return {};
}

} // namespace

QFunctionPointer resolve(const QString &library, const char *symbol)
{
    // Loaded once, never unloaded: widgets and objects of a part live on after their use.
    static QHash<QString, QLibrary *> loaded;
    QLibrary *lib = loaded.value(library);
    if (!lib) {
        const QString folder = ownFolder();
        // Without a folder, the bare name leaves the search to the system.
        lib = new QLibrary(folder.isEmpty() ? library : QDir(folder).filePath(library));
        if (!lib->load()) {
            qCWarning(lcParts) << "part" << library << "could not be loaded:" << lib->errorString();
            // A failed load is not remembered, so the next call tries again.
            delete lib;
            return nullptr;
        }
        loaded.insert(library, lib);
    }
    const QFunctionPointer found = lib->resolve(symbol);
    if (!found)
        qCWarning(lcParts) << "part" << library << "has no" << symbol;
    return found;
}

} // namespace parts
