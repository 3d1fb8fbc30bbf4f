/*
 * Supports the start of the program: turns the command line into UTF-8 arguments, opens a console
 * for debugging, words and shows a failed start, and finds the window of an instance that already
 * runs. The search walks the windows of the right class and title and keeps the first whose
 * process runs the same image file as this one. Image paths come from a single lookup that yields
 * an empty text on failure, and an empty path is not accepted as a match.
 */
#include "HostStartup.h"

#include "Win32Window.h"
#include "engine/Engine.h"

#include <cstdio>
#include <io.h>
#include <iostream>
#include <shellapi.h>

std::string WideToUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    const int size
        = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // The size counts the terminating null: "ab" gives 3, so the string below gets 2 bytes. 0
    // means a failed conversion and 1 an empty text; both must leave before size - 1 is used as a
    // length.
    if (size <= 1)
        return {};
    std::string utf8(static_cast<size_t>(size - 1), '\0');
    const int converted = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text,
        static_cast<int>(wcslen(text)), utf8.data(), size - 1, nullptr, nullptr);
    if (converted == 0)
        return {};
    return utf8;
}

std::vector<std::string> EntryArgumentsFromCommandLine()
{
    return EntryArgumentsFromCommandLine(GetCommandLineW());
}

std::vector<std::string> EntryArgumentsFromCommandLine(const wchar_t *commandLine)
{
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(commandLine, &count);
    if (!arguments)
        return {};
    std::vector<std::string> utf8;
    // Index 0 is the program's name. An argument that cannot be converted stays in the list as an
    // empty string, so those after it keep their positions.
    for (int i = 1; i < count; ++i)
        utf8.push_back(WideToUtf8(arguments[i]));
    LocalFree(arguments);
    return utf8;
}

void AllocateDebugConsole()
{
    if (!AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    engine::ResyncOutputStreams();
}

namespace {

std::wstring processImagePath(HANDLE process)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(path.size());
        if (QueryFullProcessImageNameW(process, 0, path.data(), &size)) {
            path.resize(size);
            return path;
        }
        // Only a buffer that is too small is worth another try. The length doubles from 260 to 520
        // and on up to 33280, where the second test ends the loop.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

std::wstring ownImagePath()
{
    return processImagePath(GetCurrentProcess());
}

bool isFolder(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

std::wstring ProgramPath()
{
    return ownImagePath();
}

std::wstring StartFailureText(const std::wstring &programPath)
{
    // For D:\App\x.exe the folder is D:\App and the name x.exe. A path without a separator, an
    // empty one included, gives the folder "." and is itself the name.
    const size_t slash = programPath.find_last_of(L"\\/");
    const std::wstring folder
        = slash == std::wstring::npos ? std::wstring(L".") : programPath.substr(0, slash);
    const std::wstring name = slash == std::wstring::npos ? programPath : programPath.substr(slash + 1);
    if (!isFolder(folder + L"\\data"))
        return L"Karvello cannot start: the folder \"data\" is missing beside " + name + L" in " + folder
            + L". Install Karvello again to restore it.";
    return L"Karvello cannot start: the application in the folder \"data\" beside " + name + L" in " + folder
        + L" could not be started. Install Karvello again to repair it.";
}

void ShowStartFailure(const std::wstring &text)
{
    std::fprintf(stderr, "ravolin: %s\n", WideToUtf8(text.c_str()).c_str());
    std::fflush(stderr);
    MessageBoxW(nullptr, text.c_str(), L"Karvello", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

bool IsWindowOfThisProgram(HWND window)
{
    DWORD processId = 0;
    if (!GetWindowThreadProcessId(window, &processId) || processId == 0)
        return false;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return false;
    const std::wstring image = processImagePath(process);
    CloseHandle(process);
    const std::wstring own = ownImagePath();
    // Both paths may be empty after a failed lookup, and two empty texts would compare as equal,
    // so that is ruled out first. TRUE ignores case, as file names on Windows usually do.
    return !image.empty() && !own.empty()
        && CompareStringOrdinal(
               image.c_str(), static_cast<int>(image.size()), own.c_str(), static_cast<int>(own.size()), TRUE)
        == CSTR_EQUAL;
}

HWND FindRunningInstance(const wchar_t *title)
{
    HWND candidate = nullptr;
    // Passing the last candidate resumes the search behind it, so a window of another program does
    // not hide a real match further on.
    while ((candidate = FindWindowExW(nullptr, candidate, kWindowClassName, title))) {
        if (IsWindowOfThisProgram(candidate))
            return candidate;
    }
    return nullptr;
}
