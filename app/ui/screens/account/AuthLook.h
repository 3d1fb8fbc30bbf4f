#pragma once

#include "ui/controls/Icons.h"

#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ui {
class TextField;
}

// The look the sign-up, verification, password-reset and new-password pages share with
// the sign-in page: the dark page with two soft glows, a centred column at most 420 px
// wide that scrolls when the window is short, filled fields with a leading icon and the
// red error banner. Fields and the e-mail check are the sign-in page's own
// (auth::makeInput, auth::isValidEmail).
namespace authlook {

class AuthPage : public QWidget
{
    Q_OBJECT
public:
    explicit AuthPage(const QString &objectName, QWidget *parent = nullptr);

    // The centred column the page's content goes into.
    QVBoxLayout *column() const { return m_column; }
    QWidget *columnHost() const { return m_columnHost; }
    // The entry animation: the column fades in and slides up from 4 % of its height.
    void playEntry();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QScrollArea *m_scroll;
    QWidget *m_columnHost;
    QVBoxLayout *m_column;
};

// The red banner under the fields; hidden while it has no text. Its height change is
// animated over 220 ms.
class ErrorBanner : public QWidget
{
    Q_OBJECT
public:
    explicit ErrorBanner(const QString &objectName, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
};

// A message box in the success (green, tick) or failure (red, error icon) style.
class MessageBox : public QWidget
{
    Q_OBJECT
public:
    explicit MessageBox(const QString &objectName, QWidget *parent = nullptr);
    void setMessage(const QString &text, bool success);
    QString text() const;
    bool isSuccess() const { return m_success; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_icon;
    QLabel *m_label;
    bool m_success = true;
};

// What the pages show when the backend cannot be reached.
QString networkErrorText();

// A password field (lock icon, hidden text, show/hide toggle).
ui::TextField *passwordInput(const QString &objectName, const QString &label, QWidget *parent = nullptr);

// The rules a new password and its confirmation must meet (both trimmed): the text to show
// for the first one broken, empty when they pass.
QString passwordProblem(const QString &password, const QString &confirmation);

// A card (rounded, the card colour) holding part of a page.
QWidget *formCard(const QString &objectName, QWidget *parent = nullptr);

// An icon in a round tinted disc (envelope, lock).
QLabel *iconDisc(ui::Icon icon, const QColor &color, int diameter = 72, QWidget *parent = nullptr);

// Title and line of a page header.
QLabel *title(const QString &text, int size = 24, QWidget *parent = nullptr);
QLabel *subtitle(const QString &text, QWidget *parent = nullptr);

// The logo "assets/mylogo.png" at the given height on a round glow.
QWidget *logo(int height, QWidget *parent = nullptr);

} // namespace authlook
