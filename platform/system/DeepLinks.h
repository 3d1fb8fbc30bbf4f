#pragma once

#include "SchemeRegistration.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class SingleInstance;

// Links of the application's own URL scheme that the system hands to the program: the
// link the process was started with, and the links later starts forward to it.
class DeepLinks : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The link this process was started with; empty when none.
    virtual QString initialLink() const = 0;
    // Registers the application's scheme for the current user (again).
    virtual SchemeRegistrationResult registerScheme() = 0;

    // The first argument that looks like a link ("scheme:..." with a scheme of two or more
    // letters, so "C:\..." is not one); arguments starting with '-' are options.
    static QString linkFromArguments(const QStringList &arguments);
    // What may be logged of a link: its scheme and host only; codes and tokens never are.
    static QString forLog(const QString &link);

Q_SIGNALS:
    void linkReceived(const QString &link);
    // A link arrived that could not be read.
    void streamError(const QString &message);
};

// The desktop's deep links: the start link from the command line, later links from the
// single-instance channel, the scheme registered for the given program.
class DesktopDeepLinks : public DeepLinks
{
    Q_OBJECT
public:
    DesktopDeepLinks(SingleInstance *channel, const QString &initialLink, const QString &executable,
        QObject *parent = nullptr);

    QString initialLink() const override { return m_initial; }
    SchemeRegistrationResult registerScheme() override;

private:
    QString m_initial;
    QString m_executable;
};

// Test double: the test delivers links; registration only counts.
class FakeDeepLinks : public DeepLinks
{
    Q_OBJECT
public:
    explicit FakeDeepLinks(const QString &initial = {}, QObject *parent = nullptr)
        : DeepLinks(parent), m_initial(initial)
    { }
    QString initialLink() const override { return m_initial; }
    SchemeRegistrationResult registerScheme() override
    {
        ++m_registrations;
        return { true, {}, {} };
    }
    void deliver(const QString &link) { Q_EMIT linkReceived(link); }
    int registrations() const { return m_registrations; }

private:
    QString m_initial;
    int m_registrations = 0;
};
