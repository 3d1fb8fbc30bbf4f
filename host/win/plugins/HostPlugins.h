#pragma once

// The platform plug-ins of the Windows host. Each exports one registration function that
// takes the engine's registrar for its name; the host registers them in this order.
#include "engine/Engine.h"

#include <string>

void DeepLinksPluginRegisterWithRegistrar(engine::PluginRegistrar *registrar);
void ConnectivityPluginRegisterWithRegistrar(engine::PluginRegistrar *registrar);
void FileSelectorPluginRegisterWithRegistrar(engine::PluginRegistrar *registrar);
void SecureStoragePluginRegisterWithRegistrar(engine::PluginRegistrar *registrar);
void PermissionsPluginRegisterWithRegistrar(engine::PluginRegistrar *registrar);
void PrintingPluginRegisterWithRegistrar(engine::PluginRegistrar *registrar);
void SharingPluginRegisterWithRegistrar(engine::PluginRegistrar *registrar);
void UrlLauncherPluginRegisterWithRegistrar(engine::PluginRegistrar *registrar);

// Hands the link on this process's command line to the instance that owns window.
// True when that instance took it; false without a link or when it did not answer.
bool DeepLinksForwardToInstance(HWND window);

// The first argument that reads as a link ("scheme:..."), or empty.
std::wstring DeepLinkFromCommandLine(const wchar_t *commandLine);
// A link as it may be logged: scheme and host only, never its path, codes or tokens.
std::string DeepLinkForLog(const std::string &link);
