#pragma once

#include "json/Row.h"
#include "ui/controls/Icons.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QObject;
class QPushButton;
class QWidget;
namespace ui {
class Card;
}

// Pieces of look and behaviour the trainer's screens share.
namespace trainerlook {

// Opens the trainer's member profile for a member row on the navigator of `from`.
void openMember(QWidget *from, const Row &member);
// Hands a link to the system (the process's link launcher); false when it was not opened.
// Call links go through phone_call::call instead.
bool launch(const QUrl &url);
// A snack bar over the window of `context`, only while `context` is still shown.
void snack(QWidget *context, const QString &text, int durationMs = 4000, const QString &objectName = {});
// A question with "Cancel" and a confirm button; true only for the confirm button.
QCoro::Task<bool> ask(QWidget *context, QString title, QString text, QString confirmText, QString objectName);

// Runs `work` once the event in hand is over, however often it is asked for before then
// (`posted`, the owner's own flag, tells an asked run): a store that tells of several areas
// at once makes a screen again once.
void once(QObject *owner, bool &posted, const std::function<void()> &work);

// Pieces made with their parent are styled once, when first shown: a widget with a style
// sheet of its own that is moved into another parent is styled again on each move (a card of
// a long list, built apart and then put in place, was styled two or three times over).

// A plain label, optionally bold, in a colour (invalid: the theme's text colour).
QLabel *text(const QString &value, int size = 13, bool bold = false, const QColor &color = {},
    QWidget *parent = nullptr);
// The same for a text that comes from data (a name, a plan, an id, a search): however long,
// it stays inside its row, on one line cut with "…" (or wrapped, with `wrap`).
QLabel *dataText(const QString &value, int size = 13, bool bold = false, const QColor &color = {},
    QWidget *parent = nullptr, bool wrap = false);
// A small rounded label tinted with its colour.
QLabel *badge(
    const QString &objectName, const QString &value, const QColor &color, QWidget *parent = nullptr);
// A coloured flat button with an icon glyph and a label (Call, WhatsApp, Message).
QPushButton *contactButton(const QString &objectName, const QString &glyph, const QString &label,
    const QColor &color, QWidget *parent = nullptr);
// The blue "Call" and the green WhatsApp button of a member card.
QPushButton *callButton(const QString &objectName, QWidget *parent = nullptr);
QPushButton *whatsAppButton(
    const QString &objectName, const QString &label = QStringLiteral("WhatsApp"), QWidget *parent = nullptr);
// A clickable card of one member (its id in the property "memberId").
ui::Card *memberCard(const QString &objectName, const QString &memberId, QWidget *parent = nullptr);
// A round picture from a link, or the given letter on `fill`.
QWidget *avatar(const QString &objectName, const QString &url, const QString &letter, int radius,
    const QColor &letterColor = {}, QWidget *parent = nullptr);
// The member's first letter: upper-cased or as stored; "?" when the name is empty.
QString initial(const QString &name, bool upper = true);

// Colours of the trainer's screens beside the theme's tokens.
QColor green();
QColor red();
QColor orange();
QColor amber();
QColor blue();
QColor whatsApp();
QColor grey();

} // namespace trainerlook
