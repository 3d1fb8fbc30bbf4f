// Runs ravolin.exe itself: its resources, a start and close, a second start that hands its
// link to the first, a look-alike window of another program that must not get the link,
// and the exit code and the message box when the engine cannot start.
// Usage: tst_ravolin_exe PATH_TO_RAVOLIN_EXE [case filter]
#include "Win32Window.h"
#include "WinTest.h"

#include <fstream>
#include <iterator>
#include <windows.h>
#include <winver.h>

namespace {

std::wstring ravolinPath;
constexpr DWORD kStartTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 15000;
constexpr char kLink[] = "com.karvello.gym://login-callback?code=secret-code-4711";

std::wstring widen(const std::string &text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size - 1 : 0), L'\0');
    if (size > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
    return wide;
}

// A path handed over from the build (a Unix path under wine) as a Windows path.
std::wstring windowsPath(const std::string &path)
{
    std::wstring wide = widen(path);
    for (wchar_t &c : wide) {
        if (c == L'/')
            c = L'\\';
    }
    return path.starts_with('/') ? L"Z:" + wide : wide;
}

std::wstring tempFile(const wchar_t *prefix)
{
    wchar_t folder[MAX_PATH];
    wchar_t file[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, prefix, 0, file);
    return file;
}

std::string readFile(const std::wstring &path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        text.append(buffer, read);
    CloseHandle(file);
    return text;
}

std::vector<std::string> linesStartingWith(const std::string &text, std::string_view prefix)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with(prefix))
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Keeps this thread's windows answering while the test waits.
void pumpFor(DWORD milliseconds)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return;
        MsgWaitForMultipleObjects(
            0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 50)), QS_ALLINPUT);
    }
}

// A started ravolin.exe whose output goes to a file of its own.
class Ravolin
{
public:
    Ravolin(const std::wstring &program, const std::string &arguments) : log(tempFile(L"rvl"))
    {
        SECURITY_ATTRIBUTES inherit {};
        inherit.nLength = sizeof(inherit);
        inherit.bInheritHandle = TRUE;
        const HANDLE output = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
            &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        std::wstring commandLine
            = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + widen(arguments));
        started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
            nullptr, &startup, &process);
        CloseHandle(output);
    }

    ~Ravolin()
    {
        if (started) {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process.hProcess, 99);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        DeleteFileW(log.c_str());
    }

    // Its main window once it is visible, or none after the timeout.
    HWND VisibleWindow(DWORD timeoutMs = kStartTimeoutMs) const
    {
        const ULONGLONG end = GetTickCount64() + timeoutMs;
        while (GetTickCount64() < end) {
            if (const HWND window = Window(); window && IsWindowVisible(window))
                return window;
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
                return nullptr;
            pumpFor(50);
        }
        return nullptr;
    }

    HWND Window() const
    {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, kWindowClassName, L"Karvello"))) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == process.dwProcessId)
                return window;
        }
        return nullptr;
    }

    // The exit code, or -1 when it is still running after the timeout.
    long ExitCode(DWORD timeoutMs = kExitTimeoutMs) const
    {
        const ULONGLONG end = GetTickCount64() + timeoutMs;
        while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
            if (GetTickCount64() >= end)
                return -1;
            pumpFor(50);
        }
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        return static_cast<long>(code);
    }

    std::string Output() const { return readFile(log); }

    // A dialog box of its own (class "#32770") once it is visible, or none after the timeout.
    HWND OwnDialog(DWORD timeoutMs = kStartTimeoutMs) const
    {
        const ULONGLONG end = GetTickCount64() + timeoutMs;
        while (GetTickCount64() < end) {
            struct Search
            {
                DWORD process;
                HWND found;
            } search { process.dwProcessId, nullptr };
            EnumWindows(
                [](HWND window, LPARAM data) -> BOOL {
                    auto *s = reinterpret_cast<Search *>(data);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(window, &owner);
                    wchar_t className[64] {};
                    GetClassNameW(window, className, 64);
                    if (owner == s->process && IsWindowVisible(window)
                        && std::wstring(className) == L"#32770") {
                        s->found = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            if (search.found)
                return search.found;
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
                return nullptr;
            pumpFor(50);
        }
        return nullptr;
    }

    bool started = false;

private:
    std::wstring log;
    PROCESS_INFORMATION process {};
};

int windowsOfClass()
{
    int count = 0;
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, kWindowClassName, L"Karvello")))
        ++count;
    return count;
}

std::wstring versionString(const std::vector<char> &block, const wchar_t *name)
{
    wchar_t *value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void **>(&value), &length) || !value)
        return {};
    return std::wstring(value, length > 0 ? length - 1 : 0);
}

void resources()
{
    const HMODULE image = LoadLibraryExW(
        ravolinPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!CHECK(image != nullptr))
        return;

        // Icon 101 in six sizes at 32 bits per pixel (256 is written as 0 in the directory).
#pragma pack(push, 2)
    struct IconDirectoryEntry
    {
        BYTE width, height, colours, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
    struct IconDirectory
    {
        WORD reserved, type, count;
        IconDirectoryEntry entries[1];
    };
#pragma pack(pop)
    const HRSRC icon = FindResourceW(image, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    if (CHECK(icon != nullptr)) {
        const auto *directory = static_cast<const IconDirectory *>(LockResource(LoadResource(image, icon)));
        std::vector<int> sizes;
        for (WORD i = 0; i < directory->count; ++i) {
            const IconDirectoryEntry &entry = directory->entries[i];
            sizes.push_back(entry.width == 0 ? 256 : entry.width);
            CHECK_EQ(entry.bitCount, WORD(32));
        }
        CHECK(sizes == std::vector<int>({ 16, 32, 48, 64, 128, 256 }));
    }

    const HRSRC manifestResource
        = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    if (CHECK(manifestResource != nullptr)) {
        const std::string manifest(
            static_cast<const char *>(LockResource(LoadResource(image, manifestResource))),
            SizeofResource(image, manifestResource));
        for (const char *expected : { "level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2<",
                 "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" }) {
            if (!CHECK(manifest.find(expected) != std::string::npos))
                std::printf("  missing in the manifest: %s\n", expected);
        }
    }
    FreeLibrary(image);

    DWORD unused = 0;
    std::vector<char> block(GetFileVersionInfoSizeW(ravolinPath.c_str(), &unused));
    if (CHECK(!block.empty())
        && CHECK(
            GetFileVersionInfoW(ravolinPath.c_str(), 0, static_cast<DWORD>(block.size()), block.data()))) {
        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT length = 0;
        CHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
        CHECK_EQ(fixed->dwFileVersionMS, DWORD(0x00010001));
        CHECK_EQ(fixed->dwFileVersionLS, DWORD(0x00020006));
        CHECK_EQ(fixed->dwProductVersionMS, DWORD(0x00010001));
        CHECK_EQ(fixed->dwProductVersionLS, DWORD(0x00020006));
        const struct
        {
            const wchar_t *name;
            const wchar_t *value;
        } strings[] = {
            { L"ProductName", L"Karvello" },
            { L"FileDescription", L"Karvello" },
            { L"InternalName", L"Karvello" },
            { L"CompanyName", L"com.karvello" },
            { L"FileVersion", L"1.1.2+6" },
            { L"ProductVersion", L"1.1.2+6" },
            { L"OriginalFilename", L"ravolin.exe" },
        };
        for (const auto &string : strings) {
            if (!CHECK(versionString(block, string.name) == string.value))
                std::printf("  version string %ls\n", string.name);
        }
        WORD *translation = nullptr;
        CHECK(VerQueryValueW(
            block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation), &length));
        CHECK(length >= 4 && translation[0] == 0x0409 && translation[1] == 1252);
    }

    // A GUI program: no console of its own.
    std::ifstream file(ravolinPath.c_str(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(bytes.data());
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(bytes.data() + dos->e_lfanew);
    CHECK_EQ(nt->FileHeader.Machine, WORD(IMAGE_FILE_MACHINE_AMD64));
    CHECK_EQ(nt->OptionalHeader.Subsystem, WORD(IMAGE_SUBSYSTEM_WINDOWS_GUI));
}

const std::vector<std::string> kPluginLines = {
    "engine: plug-in DeepLinksPlugin (deep links)",
    "engine: plug-in ConnectivityPlugin (network connectivity)",
    "engine: plug-in FileSelectorPlugin (file selection)",
    "engine: plug-in SecureStoragePlugin (secure storage)",
    "engine: plug-in PermissionsPlugin (permissions)",
    "engine: plug-in PrintingPlugin (printing)",
    "engine: plug-in SharingPlugin (sharing)",
    "engine: plug-in UrlLauncherPlugin (URL launching)",
};

void startsShowsAndCloses()
{
    Ravolin ravolin(ravolinPath, "a \"b c\"");
    if (!CHECK(ravolin.started))
        return;
    const HWND window = ravolin.VisibleWindow();
    if (!CHECK(window != nullptr))
        return;
    CHECK(GetWindow(window, GW_CHILD) != nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    CHECK_EQ(ravolin.ExitCode(), 0L);

    const std::string output = ravolin.Output();
    const std::vector<std::string> started = linesStartingWith(output, "engine: started");
    if (CHECK_EQ(started.size(), size_t(1)))
        CHECK(started.front().ends_with(", 2 entry arguments")); // a and "b c", not the program's name
    CHECK_EQ(linesStartingWith(output, "engine: plug-in"), kPluginLines);
    CHECK_EQ(linesStartingWith(output, "engine: frame drawn").size(), size_t(1));
    CHECK(output.find("frame drawn") > output.find("UrlLauncherPlugin"));
    CHECK_EQ(linesStartingWith(output, "engine: ended").size(), size_t(1));
}

void secondStartForwardsItsLink()
{
    Ravolin first(ravolinPath, "");
    const HWND window = first.VisibleWindow();
    if (!CHECK(window != nullptr))
        return;
    ShowWindow(window, SW_MINIMIZE);
    pumpFor(200);

    Ravolin second(ravolinPath, kLink);
    CHECK_EQ(second.ExitCode(), 0L);
    CHECK_EQ(windowsOfClass(), 1);
    CHECK(second.Output().find("engine:") == std::string::npos); // nothing started
    CHECK(!IsIconic(window)); // restored

    pumpFor(200);
    const std::string output = first.Output();
    CHECK_EQ(linesStartingWith(output, "deep links:"),
        std::vector<std::string> { "deep links: received com.karvello.gym://login-callback" });
    CHECK(output.find("secret-code") == std::string::npos);

    PostMessageW(window, WM_CLOSE, 0, 0);
    CHECK_EQ(first.ExitCode(), 0L);
}

int copiedLinks = 0;

LRESULT CALLBACK lookAlikeProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_COPYDATA) {
        ++copiedLinks;
        return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void lookAlikeOfAnotherProgramGetsNoLink()
{
    WNDCLASSEXW settings {};
    settings.cbSize = sizeof(settings);
    settings.lpfnWndProc = lookAlikeProcedure;
    settings.hInstance = GetModuleHandleW(nullptr);
    settings.lpszClassName = kWindowClassName;
    CHECK(RegisterClassExW(&settings) != 0);
    const HWND lookAlike = CreateWindowExW(0, kWindowClassName, L"Karvello", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
        0, 0, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    CHECK(lookAlike != nullptr);

    {
        Ravolin ravolin(ravolinPath, kLink);
        // It starts as the first instance instead of handing its link over.
        const HWND window = ravolin.VisibleWindow();
        CHECK(window != nullptr);
        CHECK_EQ(copiedLinks, 0);
        if (window)
            PostMessageW(window, WM_CLOSE, 0, 0);
        CHECK_EQ(ravolin.ExitCode(), 0L);
    }

    DestroyWindow(lookAlike);
    UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
}

std::string narrow(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::wstring windowText(HWND window)
{
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The texts of a dialog's static controls (where a message box puts its message).
std::wstring staticTexts(HWND dialog)
{
    std::wstring texts;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t className[64] {};
            GetClassNameW(child, className, 64);
            if (_wcsicmp(className, L"Static") == 0)
                *reinterpret_cast<std::wstring *>(data) += windowText(child) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

void exitsWithOneWithoutEngine()
{
    // A copy of the program without its "data" folder: the engine cannot start.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder
        = std::wstring(temp) + L"ravolin-no-data-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + L"\\ravolin.exe";
    if (!CHECK(CopyFileW(ravolinPath.c_str(), copy.c_str(), FALSE)))
        return;
    {
        Ravolin ravolin(copy, "");
        CHECK(ravolin.started);
        // Before it ends it says why in a box, which waits for its answer.
        const HWND box = ravolin.OwnDialog();
        if (CHECK(box != nullptr)) {
            CHECK(windowText(box) == L"Karvello");
            const std::wstring message = staticTexts(box);
            if (!CHECK(message.find(L"the folder \"data\" is missing") != std::wstring::npos))
                std::printf("  message: %s\n", narrow(message).c_str());
            CHECK_EQ(ravolin.ExitCode(500), -1L); // still waiting for the answer
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        CHECK_EQ(ravolin.ExitCode(), 1L);
        CHECK(ravolin.Output().find("engine: cannot start") != std::string::npos);
        CHECK(linesStartingWith(
                  ravolin.Output(), "ravolin: Karvello cannot start: the folder \"data\" is missing")
                  .size()
            == 1);
        CHECK(linesStartingWith(ravolin.Output(), "engine: plug-in").empty());
    }
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(folder.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::printf("usage: tst_ravolin_exe PATH_TO_RAVOLIN_EXE [case filter]\n");
        return 2;
    }
    ravolinPath = windowsPath(argv[1]);
    return wintest::run(
        {
            { "resources", resources },
            { "startsShowsAndCloses", startsShowsAndCloses },
            { "secondStartForwardsItsLink", secondStartForwardsItsLink },
            { "lookAlikeOfAnotherProgramGetsNoLink", lookAlikeOfAnotherProgramGetsNoLink },
            { "exitsWithOneWithoutEngine", exitsWithOneWithoutEngine },
        },
        argc - 1, argv + 1);
}
