#pragma once

#include "Win32Window.h"
#include "engine/Engine.h"

#include <memory>

// The main window: runs the UI engine in its client area and shows itself once the engine
// has drawn its first frame.
class HostWindow : public Win32Window
{
public:
    explicit HostWindow(const engine::Project &project);
    ~HostWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool AfterOpen() override;
    void BeforeClose() override;

private:
    engine::Project project;
    std::unique_ptr<engine::ViewController> controller;
};

// Registers the eight platform plug-ins with the engine, in the order the application expects.
void RegisterHostPlugins(engine::Engine *engine);
