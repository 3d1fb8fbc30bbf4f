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

// Why the main window could not be opened, as the user is told: the folder "data" missing
// beside the program (programPath), or else the application in it that did not start.
std::wstring StartFailureText(const std::wstring &programPath);
// Tells the user why the program ends before any window of its own: a modal error box
// titled "Karvello" with an OK button, and the same line on the error stream. It returns once
// the box is answered (a test answers it as a user would, by its OK button).
void ShowStartFailure(const std::wstring &text);
// This program's own file.
std::wstring ProgramPath();

// The main window of a running instance of this program: same class and title, and owned
// by a process whose image is this very program. A look-alike window of another program is
// passed over, so a link is never handed to it.
HWND FindRunningInstance(const wchar_t *title);
bool IsWindowOfThisProgram(HWND window);
