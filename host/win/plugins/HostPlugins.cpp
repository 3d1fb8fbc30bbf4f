#include "HostPlugins.h"

#include <cstdio>
#include <shellapi.h>

namespace {

// Marks a WM_COPYDATA that carries a link between two instances of this program.
constexpr ULONG_PTR kForwardedLinkTag = 0x4B52564C;
// Links with access tokens run to a few kilobytes; anything far beyond is not a link of ours.
constexpr DWORD kMaxForwardedLinkBytes = 64 * 1024;
constexpr UINT kForwardTimeoutMs = 5000;

bool isSchemeCharacter(wchar_t c, bool first)
{
    const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    if (first)
        return letter;
    return letter || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
}

// "scheme:" with a scheme of two or more characters, so a drive letter ("C:\") is no link.
bool readsAsLink(const std::wstring &argument)
{
    const size_t colon = argument.find(L':');
    if (colon == std::wstring::npos || colon < 2)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(argument[i], i == 0))
            return false;
    }
    return true;
}

std::string toUtf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
        static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
        bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::optional<LRESULT> receiveForwardedLink(HWND, UINT message, WPARAM, LPARAM lparam)
{
    if (message != WM_COPYDATA)
        return std::nullopt;
    const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lparam);
    if (!data || data->dwData != kForwardedLinkTag)
        return std::nullopt;
    if (!data->lpData || data->cbData == 0 || data->cbData > kMaxForwardedLinkBytes)
        return FALSE;
    const std::string link(static_cast<const char *>(data->lpData), data->cbData);
    std::fprintf(stderr, "deep links: received %s\n", DeepLinkForLog(link).c_str());
    std::fflush(stderr);
    return TRUE;
}

void addPlugin(engine::PluginRegistrar *registrar, std::string_view kind)
{
    if (registrar)
        registrar->AddPlugin(kind);
}

} // namespace

std::wstring DeepLinkFromCommandLine(const wchar_t *commandLine)
{
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(commandLine, &count);
    if (!arguments)
        return {};
    std::wstring link;
    for (int i = 1; i < count && link.empty(); ++i) {
        const std::wstring argument = arguments[i];
        if (!argument.starts_with(L'-') && readsAsLink(argument))
            link = argument;
    }
    LocalFree(arguments);
    return link;
}

std::string DeepLinkForLog(const std::string &link)
{
    const size_t colon = link.find(':');
    if (colon == std::string::npos || colon < 2)
        return "(unreadable link)";
    std::string scheme = link.substr(0, colon);
    for (char &c : scheme) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !other)
            return "(unreadable link)";
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (link.compare(colon + 1, 2, "//") != 0)
        return scheme + ":";
    std::string authority = link.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    std::string host;
    if (authority.starts_with('['))
        host = authority.substr(0, authority.find(']') + 1);
    else
        host = authority.substr(0, authority.find(':'));
    for (char &c : host) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (host.empty())
        return scheme + ":";
    return scheme + "://" + host;
}

bool DeepLinksForwardToInstance(HWND window)
{
    const std::string link = toUtf8(DeepLinkFromCommandLine(GetCommandLineW()));
    if (link.empty() || link.size() > kMaxForwardedLinkBytes)
        return false;
    COPYDATASTRUCT data {};
    data.dwData = kForwardedLinkTag;
    data.cbData = static_cast<DWORD>(link.size());
    data.lpData = const_cast<char *>(link.data());
    DWORD_PTR result = FALSE;
    if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
            SMTO_ABORTIFHUNG | SMTO_BLOCK, kForwardTimeoutMs, &result))
        return false;
    return result == TRUE;
}

void DeepLinksPluginRegisterWithRegistrar(engine::PluginRegistrar *registrar)
{
    if (!registrar)
        return;
    registrar->AddPlugin("deep links");
    registrar->AddTopLevelWindowDelegate(receiveForwardedLink);
}

void ConnectivityPluginRegisterWithRegistrar(engine::PluginRegistrar *registrar)
{
    addPlugin(registrar, "network connectivity");
}

void FileSelectorPluginRegisterWithRegistrar(engine::PluginRegistrar *registrar)
{
    addPlugin(registrar, "file selection");
}

void SecureStoragePluginRegisterWithRegistrar(engine::PluginRegistrar *registrar)
{
    addPlugin(registrar, "secure storage");
}

void PermissionsPluginRegisterWithRegistrar(engine::PluginRegistrar *registrar)
{
    addPlugin(registrar, "permissions");
}

void PrintingPluginRegisterWithRegistrar(engine::PluginRegistrar *registrar)
{
    addPlugin(registrar, "printing");
}

void SharingPluginRegisterWithRegistrar(engine::PluginRegistrar *registrar)
{
    addPlugin(registrar, "sharing");
}

void UrlLauncherPluginRegisterWithRegistrar(engine::PluginRegistrar *registrar)
{
    addPlugin(registrar, "URL launching");
}
