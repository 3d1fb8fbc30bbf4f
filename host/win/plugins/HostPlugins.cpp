/*
 * Registers the host's plug-ins with the engine and carries deep links from a second start of the
 * program to the running one. The second instance picks the link from its command line and sends
 * it as a tagged WM_COPYDATA; in the running instance the delegate added by the deep links plug-in
 * recognises the tag, checks the size and logs a shortened form. Sender and receiver share the tag
 * and the size limit, so both sides must change together. The other plug-ins only announce their
 * kind.
 */
#include "HostPlugins.h"

#include "HostStartup.h"

#include <cstdio>
#include <shellapi.h>

namespace {

// Marks a WM_COPYDATA that carries a link between two instances of this program.
constexpr ULONG_PTR kForwardedLinkTag = 0x4B52564C;
// Links with access tokens run to a few kilobytes; anything far beyond is not a link of ours.
constexpr DWORD kMaxForwardedLinkBytes = 64 * 1024;
// The longest a second start waits for the running instance to answer, in milliseconds.
constexpr UINT kForwardTimeoutMs = 5000;

// The length of the scheme before the first ':' ("scheme:..."), or 0 when the text does not
// start with one. A scheme has two or more characters, so a drive letter ("C:\") is none.
template<typename Char> size_t schemeLength(std::basic_string_view<Char> text)
{
    const size_t colon = text.find(Char(':'));
    if (colon == std::basic_string_view<Char>::npos || colon < 2)
        return 0;
    // The first character must be a letter; later ones may also be digits, '+', '-' or '.'. So
    // "a1:x" gives 2, while "1a:x" gives 0.
    for (size_t i = 0; i < colon; ++i) {
        const Char c = text[i];
        const bool letter = (c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z'));
        const bool other
            = (c >= Char('0') && c <= Char('9')) || c == Char('+') || c == Char('-') || c == Char('.');
        if (!letter && (i == 0 || !other))
            return 0;
    }
    return colon;
}

std::string lowerCase(std::string text)
{
    // Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact whatever
    // the locale.
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::optional<LRESULT> receiveForwardedLink(HWND, UINT message, WPARAM, LPARAM lparam)
{
    if (message != WM_COPYDATA)
        return std::nullopt;
    const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lparam);
    // Without the tag the message is passed on to other handlers. With it the message counts as
    // handled, and FALSE tells the sender that the link was refused.
    if (!data || data->dwData != kForwardedLinkTag)
        return std::nullopt;
    if (!data->lpData || data->cbData == 0 || data->cbData > kMaxForwardedLinkBytes)
        return FALSE;
    // Copied by length, because the sender does not include a terminating null.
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
    // Stops at the first argument that has a scheme and is not an option; index 0, the program's
    // name, is not considered.
    for (int i = 1; i < count && link.empty(); ++i) {
        const std::wstring argument = arguments[i];
        if (!argument.starts_with(L'-') && schemeLength(std::wstring_view(argument)) > 0)
            link = argument;
    }
    LocalFree(arguments);
    return link;
}

std::string DeepLinkForLog(const std::string &link)
{
    const size_t colon = schemeLength(std::string_view(link));
    if (colon == 0)
        return "(unreadable link)";
    const std::string scheme = lowerCase(link.substr(0, colon));
    if (link.compare(colon + 1, 2, "//") != 0)
        return scheme + ":";
    std::string authority = link.substr(colon + 3);
    // Cut at the path, query or fragment before the search for '@', since an '@' further on would
    // be taken for the end of the user part. An authority of u@Host:80 becomes Host:80 and is
    // logged as host.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    // A bracketed IPv6 host contains colons itself, so it is cut after ']' and not at the first
    // ':'. If the ']' is missing, npos + 1 wraps to 0, the host is empty and only the scheme is
    // logged.
    const std::string host
        = lowerCase(authority.starts_with('[') ? authority.substr(0, authority.find(']') + 1)
                                               : authority.substr(0, authority.find(':')));
    if (host.empty())
        return scheme + ":";
    return scheme + "://" + host;
}

bool DeepLinksForwardToInstance(HWND window)
{
    const std::string link = WideToUtf8(DeepLinkFromCommandLine(GetCommandLineW()).c_str());
    // False also covers the plain case of a start without a link. The limit matches the
    // receiver's, so a link it would refuse for its size is not sent.
    if (link.empty() || link.size() > kMaxForwardedLinkBytes)
        return false;
    COPYDATASTRUCT data {};
    data.dwData = kForwardedLinkTag;
    data.cbData = static_cast<DWORD>(link.size());
    data.lpData = const_cast<char *>(link.data());
    DWORD_PTR result = FALSE;
    // The call has to be a send, not a post: Windows copies the data to the other process only for
    // the duration of the message, and link must stay alive until then. A receiver that hangs or
    // does not answer in time gives false.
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
    // This delegate is the receiving end of DeepLinksForwardToInstance; without it the running
    // instance would not recognise a forwarded link.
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
