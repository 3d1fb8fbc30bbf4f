#pragma once

#include <QWidget>

class QLabel;

// A read-only page about the product: mission, audience, data handling, the running
// version and the publisher's privacy and data-deletion links. Opened from the settings
// hub only.
class AboutScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AboutScreen(QWidget *parent = nullptr);

    QString versionText() const;
    // The platform's answer to the version query (tests give one directly).
    void setVersion(const QString &version, const QString &buildNumber);

private:
    QLabel *m_version;
};
