#pragma once

#include <string>
#include <windows.h>

// The class name of the main window; the single-instance test looks for it as well.
inline constexpr wchar_t kWindowClassName[] = L"KARVELLO_RAVOLIN_WINDOW";

// A top-level window of one fixed class per process, scaled to the DPI of its monitor, with
// a title bar that follows the user's app mode and one child filling its client area.
class Win32Window
{
public:
    struct Point
    {
        int x;
        int y;
    };
    struct Size
    {
        unsigned int width;
        unsigned int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window, hidden; true when it exists and AfterOpen succeeded.
    bool Open(const std::wstring &title, const Point &origin, const Size &size);
    void Close();
    // Shows the window normally; returns whether it was visible before.
    bool ShowNormal();
    void EmbedChild(HWND content);
    RECT ClientRect() const;
    void SetQuitWhenClosed(bool quitWhenClosed);
    HWND WindowHandle() const { return windowHandle; }

    // The outer rectangle Open creates for a logical origin and size on a monitor of that DPI.
    static RECT ScaledWindowRect(const Point &origin, const Size &size, UINT dpi);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool AfterOpen();
    virtual void BeforeClose();

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static void ApplyTitleBarTheme(HWND window);

    bool quitWhenClosed = false;
    HWND windowHandle = nullptr;
    HWND childHandle = nullptr;
};
