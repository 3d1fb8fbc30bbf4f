#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Hands a link to the application that the system chose for it: tel: links, WhatsApp chat
// links, web pages, mail.
class UrlLauncher : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // True when the link is well formed and of a kind the system can open.
    virtual bool canLaunch(const QUrl &url) const = 0;
    // True when the system accepted the link.
    virtual bool launch(const QUrl &url) = 0;

    // The schemes the application ever hands over.
    static bool isLaunchableScheme(const QUrl &url);
};

// Test double: records every launched link and answers with a chosen result.
class RecordingUrlLauncher : public UrlLauncher
{
    Q_OBJECT
public:
    using UrlLauncher::UrlLauncher;

    bool canLaunch(const QUrl &url) const override { return m_accept && isLaunchableScheme(url); }
    bool launch(const QUrl &url) override
    {
        m_launched.append(url);
        return canLaunch(url);
    }

    void setAccepting(bool accept) { m_accept = accept; }
    QList<QUrl> launched() const { return m_launched; }
    void clear() { m_launched.clear(); }

private:
    QList<QUrl> m_launched;
    bool m_accept = true;
};
