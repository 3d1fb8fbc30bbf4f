#pragma once

#include "ui/controls/Buttons.h"
#include "ui/controls/Icons.h"
#include "ui/controls/TextField.h"
#include "ui/country/Countries.h"
#include "ui/theme/Tokens.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

// The pieces the sign-in, sign-up, password, account and staff pages share: the e-mail
// pattern, the sign-in's auth-error texts, the national mobile length, the first country of
// a phone entry, the password rules, the field look, the logo, the background glows, a few
// painted controls, and the page look of the account pages (AuthPage, the page start). The
// red error banner is the kit's (ui::ErrorBanner).
namespace auth {

// True when the whole text is an e-mail address of the sign-in screens' pattern: word
// characters, "-" and "." before the "@", dot-separated labels after it, and a last label of
// 2 to 4 word characters or "-". Callers pass the trimmed text.
bool isValidEmail(const QString &text);

// The sign-in screen's text for a refused sign-in: the first known phrase the lower-cased
// message contains decides; any other message is shown as it came.
QString mapAuthError(const QString &message);

// National digits of a mobile number by the country's two-letter code.
int expectedPhoneLength(const QString &countryCode);

// The region code with the retired ones replaced by their successors (BU → MM, ...).
QString modernRegion(const QString &region);

// The member form's first country: by the saved dial code, else by the locale's region,
// else India.
ui::Country initialLoginCountry(const QString &dialCode, const QString &localeRegion);

// The new owner's dialog: by the locale's region first, then by a few dial codes, else India.
ui::Country initialWorkspaceCountry(const QString &localeRegion, const QString &dialCode);

// The look of every field of these screens: floating label, leading icon, dark fill.
ui::TextField *makeInput(
    const QString &objectName, const QString &label, ui::Icon icon, QWidget *parent = nullptr);

// A circle filled with a radial gradient from the colour to transparent; lets pointer
// input through.
class Glow : public QWidget
{
    Q_OBJECT
public:
    Glow(const QColor &color, int diameter, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// The raised full-width button of the sign-in screens: its label followed by a forward
// arrow; a progress ring while busy.
class ArrowButton : public ui::PrimaryButton
{
    Q_OBJECT
public:
    ArrowButton(const QString &objectName, const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "Continue with Google": the Google mark and the label, a small progress ring while busy.
class GoogleButton : public ui::KitButton
{
    Q_OBJECT
public:
    explicit GoogleButton(const QString &objectName, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    bool m_busy = false;
    qreal m_angle = 0;
    QTimer *m_spin;
};

// The country button of a phone row: the flag, "+" and the calling code, a drop-down mark.
class CountryButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CountryButton(const QString &objectName, QWidget *parent = nullptr);
    void setCountry(const ui::Country &country);
    ui::Country country() const { return m_country; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ui::Country m_country;
};

// The product's logo ("mylogo.png" of the application's assets) at the given height; the
// dumbbell icon (fallbackIconSize) in its place when the picture cannot be loaded. With
// `glow`, on a round soft glow of the accent colour 40 px wider than the logo.
QWidget *makeLogo(int height, int fallbackIconSize, QWidget *parent = nullptr, bool glow = false);
// True when the logo picture can be loaded.
bool logoAvailable();
// The logo picture itself: from the folder KARVELLO_ASSETS names, else data/assets beside
// the program or one level up; null when none loads.
QPixmap loadLogo();

// A text link in the accent colour.
QAbstractButton *makeLink(const QString &objectName, const QString &text, QWidget *parent = nullptr);

// A flat text button of a dialog ("Cancel", "Logout") in the given colour.
QAbstractButton *makeTextButton(
    const QString &objectName, const QString &text, ui::Token colour, QWidget *parent = nullptr);

// Two thin lines with "OR" between them.
QWidget *orDivider(QWidget *parent = nullptr);

// The four-colour Google mark in `box`.
void paintGoogleMark(QPainter &painter, const QRectF &box);

// --- The account pages' look ----------------------------------------------------------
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
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void placeColumn();

    QScrollArea *m_scroll;
    QWidget *m_columnHost;
    QVBoxLayout *m_column;
    QVBoxLayout *m_vcentre;
    QSpacerItem *m_top;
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

// The start of a password or verification page: a form card with the icon in its tinted
// disc, the title at 22 and, when given, the line under it. The card's layout (a
// QVBoxLayout) takes the page's fields next.
QWidget *startCard(const QString &objectName, ui::Icon icon, const QString &title, const QString &line = {});

} // namespace auth
