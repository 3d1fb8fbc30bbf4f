#pragma once

#include "ui/controls/Buttons.h"
#include "ui/controls/TextField.h"
#include "ui/country/Countries.h"
#include "ui/theme/Tokens.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QLabel;

// The pieces the authentication screens share: the e-mail pattern, the sign-in's auth-error
// texts, the national mobile length, the first country of a phone entry, the red error
// banner, the field look, the background glows and a few painted controls.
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
ui::TextField *makeInput(const QString &objectName, const QString &label, ui::Icon icon,
                         QWidget *parent = nullptr);

// A full-width banner: faint red fill, red outline, error icon and the text in red at 13 pt.
// setMessage animates its height in and out.
class ErrorBanner : public QWidget
{
    Q_OBJECT
public:
    explicit ErrorBanner(const QString &objectName, QWidget *parent = nullptr);
    void setMessage(const QString &message); // empty: hidden
    QString message() const { return m_message; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text;
    QString m_message;
};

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
// dumbbell icon in its place when the picture cannot be loaded.
QWidget *makeLogo(int height, int fallbackIconSize, QWidget *parent = nullptr);
// True when the logo picture can be loaded.
bool logoAvailable();
// The logo picture itself: from the folder KARVELLO_ASSETS names, else data/assets beside
// the program or one level up; null when none loads.
QPixmap loadLogo();

// A text link in the accent colour.
QAbstractButton *makeLink(const QString &objectName, const QString &text, QWidget *parent = nullptr);

// A flat text button of a dialog ("Cancel", "Logout") in the given colour.
QAbstractButton *makeTextButton(const QString &objectName, const QString &text, ui::Token colour,
                                QWidget *parent = nullptr);

// Two thin lines with "OR" between them.
QWidget *orDivider(QWidget *parent = nullptr);

// Painted marks the kit's icon set has no entry for.
enum class Mark { Info, Shield, Google };
void paintMark(QPainter &painter, const QRectF &box, Mark mark, const QColor &color);
QPixmap markPixmap(Mark mark, int size, const QColor &color);

} // namespace auth
