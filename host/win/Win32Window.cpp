/*
 * Ties one native top-level window to a C++ object and routes that window's messages to it. Open
 * registers the shared window class if needed, creates the window scaled for its monitor and then
 * calls the AfterOpen hook. While the window is being created, WM_NCCREATE stores the object with
 * the handle, so later messages reach the virtual HandleMessage. Closing may start in Close or
 * with a WM_DESTROY from the system; both paths meet in Close, which calls BeforeClose first. The
 * class registration and the object count are shared without a lock, so windows belong on one
 * thread.
 */
#include "Win32Window.h"

#include "engine/Engine.h"
#include "resources/resource.h"

#include <dwmapi.h>

namespace {

// Counts window objects, not open windows: the class stays registered while any exists.
int liveWindowCount = 0;

struct WindowClassRecord
{
    bool classRegistered = false;
};

WindowClassRecord &windowClass()
{
    static WindowClassRecord record;
    return record;
}

constexpr DWORD kUseImmersiveDarkMode = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void registerWindowClass(WNDPROC procedure)
{
    WNDCLASSEXW settings {};
    settings.cbSize = sizeof(settings);
    settings.style = CS_HREDRAW | CS_VREDRAW;
    settings.lpfnWndProc = procedure;
    settings.hInstance = GetModuleHandleW(nullptr);
    settings.hIcon = LoadIconW(settings.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    settings.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    settings.lpszClassName = kWindowClassName;
    RegisterClassExW(&settings);
}

void enableNonClientDpiScaling(HWND window)
{
    // Looked up at run time because older Windows lacks this export; the step is then skipped. The
    // call belongs in WM_NCCREATE, where WindowProcedure makes it.
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScalingFunction = BOOL(WINAPI *)(HWND);
    // Through void(*)(): the one function type a cast may pass through without a warning.
    const auto function = reinterpret_cast<EnableNonClientDpiScalingFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (function)
        function(window);
    FreeLibrary(user32);
}

} // namespace

Win32Window::Win32Window()
{
    ++liveWindowCount;
}

Win32Window::~Win32Window()
{
    // Lowered before Close, so that Close sees 0 for the last object and unregisters the class.
    // Virtual calls made from here reach this class's own BeforeClose and HandleMessage, so a
    // derived class must release its resources in its own destructor.
    --liveWindowCount;
    Close();
}

RECT Win32Window::ScaledWindowRect(const Point &origin, const Size &size, UINT dpi)
{
    // Dividing by 96.0 keeps the fraction: 144 DPI gives 1.5, so origin 10,10 and size 1280x720
    // become left 15, top 15, right 1935, bottom 1095. The casts drop the remainder: at 120 DPI an
    // origin of 10 becomes 12.
    const double scale = dpi / 96.0;
    const int x = static_cast<int>(origin.x * scale);
    const int y = static_cast<int>(origin.y * scale);
    const int width = static_cast<int>(size.width * scale);
    const int height = static_cast<int>(size.height * scale);
    return RECT { x, y, x + width, y + height };
}

bool Win32Window::Open(const std::wstring &title, const Point &origin, const Size &size)
{
    Close();

    WindowClassRecord &record = windowClass();
    if (!record.classRegistered) {
        registerWindowClass(WindowProcedure);
        record.classRegistered = true;
    }

    const HMONITOR monitor = MonitorFromPoint(POINT { origin.x, origin.y }, MONITOR_DEFAULTTONEAREST);
    const RECT frame = ScaledWindowRect(origin, size, engine::DpiForMonitor(monitor));

    // The object travels as the creation parameter. WM_NCCREATE sets windowHandle before this call
    // returns, so AfterOpen can already use it.
    const HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, frame.left,
        frame.top, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
        GetModuleHandleW(nullptr), this);
    if (!window)
        return false;

    ApplyTitleBarTheme(window);
    return AfterOpen();
}

void Win32Window::Close()
{
    // May run more than once for one window: DestroyWindow sends WM_DESTROY, whose handler calls
    // Close again, and Open calls Close before there is a window. An override of BeforeClose must
    // accept that.
    BeforeClose();
    if (windowHandle) {
        DestroyWindow(windowHandle);
        windowHandle = nullptr;
    }
    if (liveWindowCount == 0) {
        UnregisterClassW(kWindowClassName, nullptr);
        windowClass().classRegistered = false;
    }
}

bool Win32Window::ShowNormal()
{
    return ShowWindow(windowHandle, SW_SHOWNORMAL) != 0;
}

void Win32Window::EmbedChild(HWND content)
{
    childHandle = content;
    // Comes before the move, because MoveWindow places a child relative to its parent's client
    // area.
    SetParent(content, windowHandle);
    const RECT client = ClientRect();
    MoveWindow(
        content, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
    SetFocus(content);
}

RECT Win32Window::ClientRect() const
{
    RECT client {};
    GetClientRect(windowHandle, &client);
    return client;
}

void Win32Window::SetQuitWhenClosed(bool quit)
{
    quitWhenClosed = quit;
}

bool Win32Window::AfterOpen()
{
    return true;
}

void Win32Window::BeforeClose()
{ }

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // The system is already destroying the window; clearing the handle keeps Close from
        // calling DestroyWindow again.
        windowHandle = nullptr;
        Close();
        if (quitWhenClosed)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        // Taking the suggested rectangle changes the window's size, and the WM_SIZE that follows
        // refits the child.
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
            suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (childHandle) {
            const RECT client = ClientRect();
            MoveWindow(childHandle, client.left, client.top, client.right - client.left,
                client.bottom - client.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Handled here because DefWindowProcW would put the focus on the top-level window instead
        // of the child.
        if (childHandle)
            SetFocus(childHandle);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto *creation = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->windowHandle = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Messages sent before WM_NCCREATE find no stored object and get the default handling.
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::ApplyTitleBarTheme(HWND window)
{
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
            &lightTheme, &size)
        != ERROR_SUCCESS)
        return;
    // A stored 0 stands for dark mode. If the value cannot be read, the function has already
    // returned and the title bar keeps its look.
    const BOOL dark = lightTheme == 0;
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}
