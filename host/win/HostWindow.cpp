#include "HostWindow.h"

#include "plugins/HostPlugins.h"

namespace {

struct HostPlugin
{
    const char *registrarName;
    void (*registerWithRegistrar)(engine::PluginRegistrar *registrar);
};

constexpr HostPlugin kHostPlugins[] = {
    { "DeepLinksPlugin", DeepLinksPluginRegisterWithRegistrar },
    { "ConnectivityPlugin", ConnectivityPluginRegisterWithRegistrar },
    { "FileSelectorPlugin", FileSelectorPluginRegisterWithRegistrar },
    { "SecureStoragePlugin", SecureStoragePluginRegisterWithRegistrar },
    { "PermissionsPlugin", PermissionsPluginRegisterWithRegistrar },
    { "PrintingPlugin", PrintingPluginRegisterWithRegistrar },
    { "SharingPlugin", SharingPluginRegisterWithRegistrar },
    { "UrlLauncherPlugin", UrlLauncherPluginRegisterWithRegistrar },
};

} // namespace

void RegisterHostPlugins(engine::Engine *engine)
{
    for (const HostPlugin &plugin : kHostPlugins)
        plugin.registerWithRegistrar(engine->RegistrarForPlugin(plugin.registrarName));
}

HostWindow::HostWindow(const engine::Project &project) : project(project)
{ }

HostWindow::~HostWindow()
{
    // The base destructor closes the window as a plain Win32Window, so the engine ends here.
    controller.reset();
}

bool HostWindow::AfterOpen()
{
    if (!Win32Window::AfterOpen())
        return false;

    const RECT client = ClientRect();
    controller
        = engine::CreateViewController(client.right - client.left, client.bottom - client.top, project);
    if (!controller || !controller->GetEngine() || !controller->GetView()) {
        // A controller without an engine must not be handed the window's messages.
        controller.reset();
        return false;
    }

    RegisterHostPlugins(controller->GetEngine());
    EmbedChild(controller->GetView()->WindowHandle());
    // Shown only once the engine has drawn, so the window never appears empty.
    controller->GetEngine()->SetNextFrameCallback([this] { ShowNormal(); });
    controller->ForceRedraw();
    return true;
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (controller) {
        if (const std::optional<LRESULT> result
            = controller->GetEngine()->HandleTopLevelWindowProc(window, message, wparam, lparam))
            return *result;
    }
    if (message == WM_FONTCHANGE && controller)
        controller->GetEngine()->ReloadSystemFonts();
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void HostWindow::BeforeClose()
{
    // Cleared before the engine ends, so messages sent while its view is torn down do not
    // reach a half-destroyed engine.
    std::unique_ptr<engine::ViewController> ending = std::move(controller);
    ending.reset();
}
