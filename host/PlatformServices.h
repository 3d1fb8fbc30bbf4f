#pragma once

#include <QString>

class QObject;
class SingleInstance;

// Creates the desktop implementations of the platform services (owned by owner) and
// registers them with the plug-in registry, in the order the application expects:
// deep links, connectivity, file selection, secure storage, permissions, printing,
// sharing, URL launching; then the NFC reader.
void registerPlatformServices(
    QObject *owner, SingleInstance *channel, const QString &initialLink, const QString &executable);
