#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

class Preferences;

// The NFC gateway's saved address, kept in the preferences under "esp_address".
class EspService
{
public:
    static inline const QString kAddressKey = QStringLiteral("esp_address");

    // On the given preferences; without any, on the process's (the plug-in registry's).
    explicit EspService(Preferences *preferences = nullptr);

    // The saved address; "" when none is saved or no preferences exist.
    QString address() const;
    // Removes the saved address and nothing else. A failure of the preferences store (none
    // available included) is passed on.
    QCoro::Task<> clearAddress();

private:
    Preferences *preferences() const;
    QPointer<Preferences> m_preferences;
};
