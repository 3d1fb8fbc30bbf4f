// The Windows host's code in process, with a recording engine in place of the real one:
// text conversion, argument splitting, DPI scaling, the window class, the first-frame show,
// the plug-in order, engine failure and the message hand-off.
#include "HostStartup.h"
#include "HostWindow.h"
#include "Win32Window.h"
#include "WinTest.h"
#include "plugins/HostPlugins.h"

#include <map>

namespace fake {

UINT dpi = 96;
bool failEngine = false;
std::vector<std::string> log;
std::function<void()> nextFrame;
// Answers top-level messages before the plug-ins' delegates when set.
std::function<std::optional<LRESULT>(UINT)> topLevelHandler;

void reset()
{
    dpi = 96;
    failEngine = false;
    log.clear();
    nextFrame = nullptr;
    topLevelHandler = nullptr;
}

std::vector<std::string> entries(std::string_view prefix)
{
    std::vector<std::string> found;
    for (const std::string &entry : log) {
        if (entry.starts_with(prefix))
            found.push_back(entry);
    }
    return found;
}

class Registrar : public engine::PluginRegistrar
{
public:
    explicit Registrar(std::string name) : name(std::move(name)) { }
    void AddPlugin(std::string_view kind) override
    {
        log.push_back("plugin " + name + " " + std::string(kind));
    }
    void AddTopLevelWindowDelegate(engine::WindowMessageDelegate delegate) override
    {
        delegates.push_back(std::move(delegate));
    }
    std::string name;
    std::vector<engine::WindowMessageDelegate> delegates;
};

class Engine : public engine::Engine
{
public:
    engine::PluginRegistrar *RegistrarForPlugin(const std::string &pluginName) override
    {
        auto &registrar = registrars[pluginName];
        if (!registrar)
            registrar = std::make_unique<Registrar>(pluginName);
        return registrar.get();
    }
    void SetNextFrameCallback(std::function<void()> callback) override { nextFrame = std::move(callback); }
    void ReloadSystemFonts() override { log.push_back("fonts"); }
    std::optional<LRESULT> HandleTopLevelWindowProc(
        HWND window, UINT message, WPARAM wparam, LPARAM lparam) override
    {
        if (topLevelHandler) {
            if (std::optional<LRESULT> result = topLevelHandler(message))
                return result;
        }
        for (auto &[name, registrar] : registrars) {
            for (auto &delegate : registrar->delegates) {
                if (std::optional<LRESULT> result = delegate(window, message, wparam, lparam))
                    return result;
            }
        }
        return std::nullopt;
    }
    std::map<std::string, std::unique_ptr<Registrar>> registrars;
};

class View : public engine::View
{
public:
    HWND WindowHandle() const override { return window; }
    HWND window = nullptr;
};

class Controller : public engine::ViewController
{
public:
    Controller(int width, int height)
    {
        view.window = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
            HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~Controller() override
    {
        DestroyWindow(view.window);
        log.push_back("ended");
    }
    engine::Engine *GetEngine() override { return &engineInstance; }
    engine::View *GetView() override { return &view; }
    void ForceRedraw() override { log.push_back("redraw"); }
    Engine engineInstance;
    View view;
};

} // namespace fake

namespace engine {

std::unique_ptr<ViewController> CreateViewController(int width, int height, const Project &)
{
    if (fake::failEngine)
        return nullptr;
    fake::log.push_back("created " + std::to_string(width) + "x" + std::to_string(height));
    return std::make_unique<fake::Controller>(width, height);
}

UINT DpiForMonitor(HMONITOR)
{
    return fake::dpi;
}

void ResyncOutputStreams()
{ }

} // namespace engine

namespace {

const Win32Window::Point kOrigin { 10, 10 };
const Win32Window::Size kSize { 1280, 720 };

void pumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool classIsRegistered()
{
    WNDCLASSEXW info {};
    info.cbSize = sizeof(info);
    return GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClassName, &info) != 0;
}

void wideToUtf8()
{
    struct Row
    {
        const wchar_t *text;
        std::string utf8;
    };
    const Row rows[] = {
        { nullptr, "" }, { L"", "" }, { L"Karvello", "Karvello" },
        { L"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac" },
        { L"\U0001F4AA", "\xf0\x9f\x92\xaa" }, // a surrogate pair
        { L"a\xD800"
          L"b",
            "" }, // unpaired high surrogate
        { L"\xDC00", "" }, // unpaired low surrogate
    };
    for (const Row &row : rows)
        CHECK_EQ(WideToUtf8(row.text), row.utf8);
}

void entryArguments()
{
    struct Row
    {
        const wchar_t *commandLine;
        std::vector<std::string> arguments;
    };
    const Row rows[] = {
        { L"ravolin.exe a \"b c\"", { "a", "b c" } },
        { L"ravolin.exe", {} },
        { L"\"C:\\Program Files\\Karvello\\ravolin.exe\" --verbose", { "--verbose" } },
        { L"ravolin.exe a \xD800 c", { "a", "", "c" } },
        { L"ravolin.exe com.karvello.gym://login-callback?code=1",
            { "com.karvello.gym://login-callback?code=1" } },
    };
    for (const Row &row : rows)
        CHECK_EQ(EntryArgumentsFromCommandLine(row.commandLine), row.arguments);
    // The program's own name never reaches the list.
    const std::vector<std::string> own = EntryArgumentsFromCommandLine();
    CHECK(own.empty() || own.front().find("tst_win_host") == std::string::npos);
}

void linksForLog()
{
    struct Row
    {
        const char *link;
        std::string logged;
    };
    const Row rows[] = {
        { "com.karvello.gym://login-callback?code=secret", "com.karvello.gym://login-callback" },
        { "COM.Karvello.Gym://Login-Callback#access_token=t", "com.karvello.gym://login-callback" },
        { "https://user:password@Example.com:8443/path?access_token=t", "https://example.com" },
        { "mailto:someone@example.com", "mailto:" },
        { "no link at all", "(unreadable link)" },
        { "C:\\data", "(unreadable link)" },
    };
    for (const Row &row : rows)
        CHECK_EQ(DeepLinkForLog(row.link), row.logged);

    struct Line
    {
        const wchar_t *commandLine;
        std::wstring link;
    };
    const Line lines[] = {
        { L"ravolin.exe --flag C:\\data com.karvello.gym://login-callback?code=1 x:y",
            L"com.karvello.gym://login-callback?code=1" },
        { L"ravolin.exe a \"b c\"", L"" },
        { L"com.karvello.gym://login-callback", L"" }, // the program's own name is no link
    };
    for (const Line &line : lines)
        CHECK(DeepLinkFromCommandLine(line.commandLine) == line.link);
}

void dpiScaling()
{
    struct Row
    {
        UINT dpi;
        RECT expected;
    };
    const Row rows[] = {
        { 96, { 10, 10, 10 + 1280, 10 + 720 } },
        { 120, { 12, 12, 12 + 1600, 12 + 900 } }, // 12.5 truncated
        { 144, { 15, 15, 15 + 1920, 15 + 1080 } },
    };
    for (const Row &row : rows) {
        const RECT scaled = Win32Window::ScaledWindowRect(kOrigin, kSize, row.dpi);
        CHECK(EqualRect(&scaled, &row.expected));

        fake::reset();
        fake::dpi = row.dpi;
        HostWindow window { engine::Project {} };
        CHECK(window.Open(L"Karvello", kOrigin, kSize));
        RECT frame {};
        GetWindowRect(window.WindowHandle(), &frame);
        CHECK_EQ(frame.left, row.expected.left);
        CHECK_EQ(frame.top, row.expected.top);
        CHECK_EQ(frame.right - frame.left, row.expected.right - row.expected.left);
        CHECK_EQ(frame.bottom - frame.top, row.expected.bottom - row.expected.top);
        // The engine's view is made at the client size, not the outer size.
        const RECT client = window.ClientRect();
        CHECK_EQ(fake::entries("created").front(),
            "created " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
    }
    pumpMessages();
}

void windowClassLivesWithTheWindowObjects()
{
    fake::reset();
    CHECK(!classIsRegistered());
    auto first = std::make_unique<Win32Window>();
    auto second = std::make_unique<Win32Window>();
    CHECK(first->Open(L"first", kOrigin, kSize));
    CHECK(second->Open(L"second", kOrigin, kSize));
    CHECK_EQ(GetClassLongPtrW(first->WindowHandle(), GCW_ATOM),
        GetClassLongPtrW(second->WindowHandle(), GCW_ATOM));

    // Reopening tears down the earlier window of that object and keeps the class.
    const HWND before = first->WindowHandle();
    CHECK(first->Open(L"first again", kOrigin, kSize));
    CHECK(!IsWindow(before));
    CHECK(classIsRegistered());

    first.reset();
    CHECK(classIsRegistered()); // the second object still exists
    CHECK(IsWindow(second->WindowHandle()));
    second.reset();
    CHECK(!classIsRegistered());

    // A later window registers the class again.
    Win32Window third;
    CHECK(third.Open(L"third", kOrigin, kSize));
    CHECK(classIsRegistered());
    pumpMessages();
}

void shownOnlyAtTheFirstFrame()
{
    fake::reset();
    HostWindow window { engine::Project {} };
    CHECK(window.Open(L"Karvello", kOrigin, kSize));
    const HWND handle = window.WindowHandle();
    CHECK(!IsWindowVisible(handle));
    CHECK_EQ(fake::log.back(), std::string("redraw"));
    pumpMessages();
    CHECK(!IsWindowVisible(handle));

    // The engine's view fills the client area as a child of the window.
    CHECK_EQ(fake::entries("created").size(), size_t(1));
    HWND view = GetWindow(handle, GW_CHILD);
    CHECK(view != nullptr);
    RECT client = window.ClientRect();
    RECT viewRect {};
    GetClientRect(view, &viewRect);
    CHECK(EqualRect(&client, &viewRect));

    CHECK(static_cast<bool>(fake::nextFrame));
    fake::nextFrame();
    CHECK(IsWindowVisible(handle));

    // Resizing keeps the view filling the client area.
    SetWindowPos(handle, nullptr, 0, 0, 800, 500, SWP_NOMOVE | SWP_NOZORDER);
    client = window.ClientRect();
    GetClientRect(view, &viewRect);
    CHECK(EqualRect(&client, &viewRect));
    pumpMessages();
}

void pluginsRegisteredInOrder()
{
    fake::reset();
    HostWindow window { engine::Project {} };
    CHECK(window.Open(L"Karvello", kOrigin, kSize));
    const std::vector<std::string> expected = {
        "plugin DeepLinksPlugin deep links",
        "plugin ConnectivityPlugin network connectivity",
        "plugin FileSelectorPlugin file selection",
        "plugin SecureStoragePlugin secure storage",
        "plugin PermissionsPlugin permissions",
        "plugin PrintingPlugin printing",
        "plugin SharingPlugin sharing",
        "plugin UrlLauncherPlugin URL launching",
    };
    CHECK_EQ(fake::entries("plugin"), expected);
    pumpMessages();
}

void engineFailureLeavesNothingShown()
{
    fake::reset();
    fake::failEngine = true;
    auto window = std::make_unique<HostWindow>(engine::Project {});
    CHECK(!window->Open(L"Karvello", kOrigin, kSize));
    const HWND handle = window->WindowHandle();
    CHECK(IsWindow(handle));
    CHECK(!IsWindowVisible(handle));
    CHECK(fake::entries("plugin").empty());
    // Messages to the hidden window reach no engine.
    SendMessageW(handle, WM_FONTCHANGE, 0, 0);
    CHECK(fake::entries("fonts").empty());
    window.reset();
    CHECK(!IsWindow(handle));
    pumpMessages();
}

void engineSeesMessagesFirst()
{
    struct Row
    {
        const char *name;
        bool engineHandles;
        size_t fontReloads;
    };
    const Row rows[] = {
        { "not handled by the engine", false, 1 },
        { "handled by the engine", true, 0 },
    };
    for (const Row &row : rows) {
        fake::reset();
        HostWindow window { engine::Project {} };
        CHECK(window.Open(L"Karvello", kOrigin, kSize));
        if (row.engineHandles) {
            fake::topLevelHandler = [](UINT message) -> std::optional<LRESULT> {
                if (message == WM_FONTCHANGE)
                    return 7;
                return std::nullopt;
            };
        }
        const LRESULT result = SendMessageW(window.WindowHandle(), WM_FONTCHANGE, 0, 0);
        CHECK_EQ(result, row.engineHandles ? 7 : 0);
        if (!CHECK_EQ(fake::entries("fonts").size(), row.fontReloads))
            std::printf("  (%s)\n", row.name);
        pumpMessages();
    }
}

void dpiChangeAndActivation()
{
    fake::reset();
    HostWindow window { engine::Project {} };
    CHECK(window.Open(L"Karvello", kOrigin, kSize));
    fake::nextFrame();
    const HWND handle = window.WindowHandle();

    // Moved to another monitor's DPI: the window takes the rectangle Windows suggests.
    RECT suggested { 40, 50, 40 + 1600, 50 + 900 };
    CHECK_EQ(SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested)),
        LRESULT(0));
    RECT frame {};
    GetWindowRect(handle, &frame);
    CHECK(EqualRect(&frame, &suggested));

    // Activation hands the keyboard focus to the engine's view.
    const HWND view = GetWindow(handle, GW_CHILD);
    SetFocus(handle);
    SendMessageW(handle, WM_ACTIVATE, WA_ACTIVE, 0);
    CHECK(GetFocus() == view);
    pumpMessages();
}

void closingEndsTheEngineAndTheLoop()
{
    fake::reset();
    auto window = std::make_unique<HostWindow>(engine::Project {});
    CHECK(window->Open(L"Karvello", kOrigin, kSize));
    window->SetQuitWhenClosed(true);
    DestroyWindow(window->WindowHandle());
    CHECK(window->WindowHandle() == nullptr);
    CHECK_EQ(fake::entries("ended").size(), size_t(1));
    MSG message {};
    CHECK(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    CHECK_EQ(message.wParam, WPARAM(0));
    // The class goes only with the window object.
    CHECK(classIsRegistered());
    window.reset();
    CHECK(!classIsRegistered());
    CHECK_EQ(fake::entries("ended").size(), size_t(1));
}

} // namespace

int main(int argc, char **argv)
{
    return wintest::run(
        {
            { "wideToUtf8", wideToUtf8 },
            { "entryArguments", entryArguments },
            { "linksForLog", linksForLog },
            { "dpiScaling", dpiScaling },
            { "windowClassLivesWithTheWindowObjects", windowClassLivesWithTheWindowObjects },
            { "shownOnlyAtTheFirstFrame", shownOnlyAtTheFirstFrame },
            { "pluginsRegisteredInOrder", pluginsRegisteredInOrder },
            { "engineFailureLeavesNothingShown", engineFailureLeavesNothingShown },
            { "engineSeesMessagesFirst", engineSeesMessagesFirst },
            { "dpiChangeAndActivation", dpiChangeAndActivation },
            { "closingEndsTheEngineAndTheLoop", closingEndsTheEngineAndTheLoop },
        },
        argc, argv);
}
