// ravolin: the Windows program that keeps one running instance, hands a link given to a
// second start to it, opens the main window and runs the UI engine with the application.
#include "HostStartup.h"
#include "HostWindow.h"
#include "plugins/HostPlugins.h"

#include <objbase.h>

namespace {

constexpr wchar_t kTitle[] = L"Karvello";
constexpr Win32Window::Point kOrigin { 10, 10 };
constexpr Win32Window::Size kSize { 1280, 720 };

engine::Project projectFromDataFolder(const std::wstring &data)
{
    engine::Project project;
    project.assetsPath = data + L"\\assets";
    project.icuDataPath = data + L"\\icudtl.dat";
    project.aotLibraryPath = data + L"\\app.so";
    return project;
}

} // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    if (const HWND running = FindRunningInstance(kTitle)) {
        DeepLinksForwardToInstance(running);
        ShowWindow(running, SW_SHOWNORMAL);
        SetForegroundWindow(running);
        return 0;
    }

    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        AllocateDebugConsole();

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    engine::Project project = projectFromDataFolder(L"data");
    project.entrypointArguments = EntryArgumentsFromCommandLine();

    auto window = std::make_unique<HostWindow>(project);
    if (!window->Open(kTitle, kOrigin, kSize)) {
        // Started by a double click there is no console: the user is told why in a box.
        window.reset();
        ShowStartFailure(StartFailureText(ProgramPath()));
        return 1;
    }
    window->SetQuitWhenClosed(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    return 0;
}
