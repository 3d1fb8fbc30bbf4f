#pragma once

// The UI engine as the Windows host sees it. The host creates a view controller from a
// project, registers the plug-ins with the controller's engine, embeds the engine's view
// window and lets the engine see every top-level window message first. The engine library
// provides the functions at the end of this file.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace engine {

// What the engine runs. The paths are relative to the folder that holds the program.
struct Project
{
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring aotLibraryPath;
    std::string entrypoint; // empty: the application's default entry point
    std::vector<std::string> entrypointArguments; // UTF-8
};

// Sees a top-level window message before the window does; a value means "handled, with
// this result".
using WindowMessageDelegate = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// Handed to a plug-in's registration function; one per plug-in name.
class PluginRegistrar
{
public:
    virtual ~PluginRegistrar() = default;
    // The plug-in announces itself to the engine under its kind ("deep links", ...).
    virtual void AddPlugin(std::string_view kind) = 0;
    // The plug-in wants the top-level window's messages before the window handles them.
    virtual void AddTopLevelWindowDelegate(WindowMessageDelegate delegate) = 0;
};

class Engine
{
public:
    virtual ~Engine() = default;
    virtual PluginRegistrar *RegistrarForPlugin(const std::string &pluginName) = 0;
    // Called once, after the engine has drawn its next frame.
    virtual void SetNextFrameCallback(std::function<void()> callback) = 0;
    virtual void ReloadSystemFonts() = 0;
    virtual std::optional<LRESULT> HandleTopLevelWindowProc(
        HWND window, UINT message, WPARAM wparam, LPARAM lparam)
        = 0;
};

class View
{
public:
    virtual ~View() = default;
    virtual HWND WindowHandle() const = 0;
};

// Owns a running engine and its view; destroying it ends both.
class ViewController
{
public:
    virtual ~ViewController() = default;
    virtual Engine *GetEngine() = 0;
    virtual View *GetView() = 0;
    virtual void ForceRedraw() = 0;
};

// Starts an engine for the project with a view of the given size. Null when the engine
// cannot start; the reason goes to the error stream.
std::unique_ptr<ViewController> CreateViewController(int width, int height, const Project &project);
// The DPI the engine renders at on that monitor.
UINT DpiForMonitor(HMONITOR monitor);
// Points the engine's own output at the process's current standard streams.
void ResyncOutputStreams();

} // namespace engine
