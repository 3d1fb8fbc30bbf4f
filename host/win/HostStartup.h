#pragma once

#include <string>
#include <vector>
#include <windows.h>

// UTF-8 of a wide text; empty for no text, an empty text, or one that cannot be converted
// (an unpaired surrogate, for example).
std::string WideToUtf8(const wchar_t *text);

// The program's arguments without its own name, as UTF-8 (Windows' quoting rules).
std::vector<std::string> EntryArgumentsFromCommandLine();
std::vector<std::string> EntryArgumentsFromCommandLine(const wchar_t *commandLine);

// Opens a console for a program started under a debugger without one.
void AllocateDebugConsole();

// The main window of a running instance of this program: same class and title, and owned
// by a process whose image is this very program. A look-alike window of another program is
// passed over, so a link is never handed to it.
HWND FindRunningInstance(const wchar_t *title);
bool IsWindowOfThisProgram(HWND window);
