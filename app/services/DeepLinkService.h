#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class DeepLinks;

// Sign-in, verification and password-reset flows end in the system browser, which hands
// the result back through a link of the application's own scheme. This service registers
// the scheme for the current user at every start, reads the link the process was started
// with, listens for links a later start forwards, and sends a login callback to the
// post-login router. The backend client turns the callback's code into a session by
// itself; this service only navigates. Links are logged as scheme and host only.
class DeepLinkService : public QObject
{
    Q_OBJECT
public:
    // The process-wide service on the host's registered deep-link source.
    static DeepLinkService &instance();

    // A service on the given source (not owned); null: the registered one, found at init().
    explicit DeepLinkService(DeepLinks *links = nullptr, QObject *parent = nullptr);

    // Registers the scheme, handles the start link, then listens for later links for the
    // life of the process. Never fails to its caller: every failure is logged. A second
    // call does nothing.
    QCoro::Task<void> init();

    // What a login callback does. Returns false when there is nowhere to go yet (no root
    // navigator); the start link is handled before any page exists and never navigates.
    // The route table sets it when the root navigator is built.
    void setLoginCallbackHandler(std::function<bool()> handler);

    // A link of our scheme with host "login-callback", or any link carrying a code or an
    // access token.
    static bool isLoginCallback(const QString &link);

    // Handles one link: a login callback goes to the post-login router, anything else is
    // ignored. Returns true when it navigated.
    bool handleUri(const QString &link);

private:
    void registerProtocol();

    QPointer<DeepLinks> m_links;
    std::function<bool()> m_onLoginCallback;
    bool m_initialised = false;
};
