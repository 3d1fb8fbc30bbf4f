#pragma once

#include <QFunctionPointer>
#include <QString>

// Parts of the program that link large libraries only a few screens need (charts, the camera,
// PDF pages, the calling codes of phone numbers) are built as libraries of their own beside the
// program's and loaded when first used: a process that never shows those screens never loads
// those libraries, their codecs and their set-up (some 5 MB of a desk's memory).
namespace parts {

// The function `symbol` of the part library `library` (its name without prefix or suffix),
// loaded once from the folder the program's own libraries are in and kept; null when it cannot
// be loaded or has no such function (logged).
QFunctionPointer resolve(const QString &library, const char *symbol);

template<class Function> Function *function(const QString &library, const char *symbol)
{
    return reinterpret_cast<Function *>(resolve(library, symbol));
}

} // namespace parts
