// A stand-in for the UI engine, for the Windows build while no Windows build of the engine
// and the application library is available. It checks the project's asset folder, runs a
// view window that draws a plain frame, reports that frame once, records the plug-ins that
// register and gives their window delegates the first look at the top-level messages. Every
// step is traced on the error stream ("engine: ..."), which the host's console shows.
#include "engine/Engine.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <shellscalingapi.h>

namespace engine {
namespace {

constexpr wchar_t kViewClassName[] = L"KARVELLO_ENGINE_VIEW";
// Lies in the WM_APP range, which Windows leaves to applications. ForceRedraw posts it and
// viewProcedure answers it.
constexpr UINT kDrawFrameMessage = WM_APP + 1;

// Works like printf: the arguments must match the format, and a std::string has to go in through
// c_str(). Each line is flushed at once, so it is not left in a buffer if the process ends
// abruptly.
void trace(const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("engine: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    va_end(arguments);
}

std::wstring programFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    // A result equal to the buffer size means the path was cut off. A path of 300 characters first
    // returns 260, the buffer grows to 520, and the second call returns 300. A failed call returns
    // 0, which ends the loop with an empty path.
    while (
        (length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size())
        path.resize(path.size() * 2);
    path.resize(length);
    return path.substr(0, path.find_last_of(L"\\/"));
}

bool isFolder(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so a missing path
    // would pass as a folder without the first test.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class StandInEngine;

class StandInRegistrar : public PluginRegistrar
{
public:
    StandInRegistrar(StandInEngine &engine, std::string name) : engine(engine), name(std::move(name)) { }
    void AddPlugin(std::string_view kind) override;
    void AddTopLevelWindowDelegate(WindowMessageDelegate delegate) override;

private:
    // The engine owns its registrars, so this reference stays valid for as long as the registrar
    // exists.
    StandInEngine &engine;
    std::string name;
};

class StandInEngine : public Engine
{
public:
    PluginRegistrar *RegistrarForPlugin(const std::string &pluginName) override
    {
        // The lookup adds an empty entry for a new name, which is filled just below. Asking again
        // for the same name returns the same registrar; it belongs to the engine, and the caller
        // must not delete it.
        std::unique_ptr<StandInRegistrar> &registrar = registrars[pluginName];
        if (!registrar)
            registrar = std::make_unique<StandInRegistrar>(*this, pluginName);
        return registrar.get();
    }

    void SetNextFrameCallback(std::function<void()> callback) override { nextFrame = std::move(callback); }

    void ReloadSystemFonts() override { trace("system fonts reloaded"); }

    std::optional<LRESULT> HandleTopLevelWindowProc(
        HWND window, UINT message, WPARAM wparam, LPARAM lparam) override
    {
        // Delegates are asked in the order they registered, and the first value ends the search. A
        // delegate must not register another one during this loop, since a growing vector would
        // invalidate it.
        for (const WindowMessageDelegate &delegate : delegates) {
            if (std::optional<LRESULT> result = delegate(window, message, wparam, lparam))
                return result;
        }
        return std::nullopt;
    }

    void FrameDrawn()
    {
        trace("frame drawn");
        // Taken out before it is called, so it runs once and may itself set a callback for a later
        // frame. The explicit null is needed because a moved-from std::function has no specified
        // content.
        std::function<void()> callback = std::move(nextFrame);
        nextFrame = nullptr;
        if (callback)
            callback();
    }

    std::vector<WindowMessageDelegate> delegates;

private:
    std::map<std::string, std::unique_ptr<StandInRegistrar>> registrars;
    std::function<void()> nextFrame;
};

void StandInRegistrar::AddPlugin(std::string_view kind)
{
    // A string_view need not end in a null, so its length is passed along with the pointer.
    trace("plug-in %s (%.*s)", name.c_str(), static_cast<int>(kind.size()), kind.data());
}

void StandInRegistrar::AddTopLevelWindowDelegate(WindowMessageDelegate delegate)
{
    engine.delegates.push_back(std::move(delegate));
}

class StandInView : public View
{
public:
    HWND WindowHandle() const override { return window; }
    HWND window = nullptr;
};

class StandInController : public ViewController
{
public:
    ~StandInController() override
    {
        // The view window goes first: messages sent during DestroyWindow still find the
        // controller, and its engine and view members are destroyed only after this body.
        if (view.window)
            DestroyWindow(view.window);
        trace("ended");
    }
    Engine *GetEngine() override { return &engine; }
    View *GetView() override { return view.window ? &view : nullptr; }
    // The frame is drawn from the message loop, as an engine presents it after a redraw.
    void ForceRedraw() override { PostMessageW(view.window, kDrawFrameMessage, 0, 0); }

    StandInEngine engine;
    StandInView view;
};

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *controller = reinterpret_cast<StandInController *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case kDrawFrameMessage:
        InvalidateRect(window, nullptr, TRUE);
        // Null for messages that arrive during CreateWindowExW, as the pointer is stored only
        // after that call.
        if (controller)
            controller->engine.FrameDrawn();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint also marks the area as valid; without it Windows would keep sending WM_PAINT.
        const HDC context = BeginPaint(window, &paint);
        const HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x12, 0x12));
        FillRect(context, &paint.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

void registerViewClass()
{
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSEXW settings {};
    settings.cbSize = sizeof(settings);
    settings.lpfnWndProc = viewProcedure;
    settings.hInstance = GetModuleHandleW(nullptr);
    settings.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    settings.lpszClassName = kViewClassName;
    // Set only on success, so a failed registration is tried again when the next view is created.
    registered = RegisterClassExW(&settings) != 0;
}

} // namespace

std::unique_ptr<ViewController> CreateViewController(int width, int height, const Project &project)
{
    // The path is built from the program's folder, so the current directory of the process does
    // not matter. This folder is the only project path checked here.
    const std::wstring assets = programFolder() + L"\\" + project.assetsPath;
    if (!isFolder(assets)) {
        trace("cannot start: the asset folder is missing");
        return nullptr;
    }
    registerViewClass();
    auto controller = std::make_unique<StandInController>();
    // Created without a parent of its own; the host embeds it into its window.
    controller->view.window = CreateWindowExW(0, kViewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width,
        height, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!controller->view.window) {
        trace("cannot create the view (error %lu)", GetLastError());
        return nullptr;
    }
    // The window keeps a raw pointer. Moving the unique_ptr out to the caller leaves the object
    // where it is, and the controller's destructor destroys the window before the object goes.
    SetWindowLongPtrW(controller->view.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller.get()));
    trace("started: view %dx%d, %zu entry arguments", width, height, project.entrypointArguments.size());
    return controller;
}

UINT DpiForMonitor(HMONITOR monitor)
{
    UINT dpiX = 0;
    UINT dpiY = 0;
    // Falls back in steps: the monitor's effective DPI, then that of the whole screen, then the
    // default of 96. The result is therefore above 0, as scaling a window by it requires.
    if (monitor && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) && dpiX > 0)
        return dpiX;
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

// The stand-in writes through the C runtime's streams, which the host has just reopened.
void ResyncOutputStreams()
{
    std::fflush(stderr);
}

} // namespace engine
