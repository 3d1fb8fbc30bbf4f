#pragma once

#include "ui/controls/Icons.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace ui {
enum class SnackKind;
}

class QAbstractButton;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QLayout;
class QWidget;
namespace ui {
class Card;
}

// Look and system hand-overs the follow-up lists share.
namespace followup {

// A small tinted button: icon (or a glyph, an emoji, when no icon fits) and label in `color`
// on a faint tint of it.
//
// The widgets below are best made in the card that holds them (`parent`): one made apart is
// styled again when its card takes it.
QAbstractButton *actionButton(const QString &objectName, std::optional<ui::Icon> icon, const QString &glyph,
    const QString &label, const QColor &color, QWidget *parent = nullptr);
// A card that opens to its details on a tap (its buttons keep their own clicks): the header
// row ("<objectName>Header") and the details column ("<objectName>Details"), open when `id`
// is in `expanded`, which follows each tap. `toggled` hears the new state. With `fill`, the
// details are made the first time they show (at once for a card that starts open): a list
// of closed cards makes and styles only their headers.
struct ExpandableCard
{
    ui::Card *card = nullptr;
    QHBoxLayout *head = nullptr;
    QVBoxLayout *details = nullptr;
    bool open = false;
};
// Made in `parent`, the widget of the list that will hold it, so that it is styled once.
ExpandableCard expandableCard(const QString &objectName, const QString &id, QSet<QString> *expanded,
    QWidget *parent, std::function<void(bool)> toggled = {}, std::function<void(QVBoxLayout *)> fill = {});

// The Call, WhatsApp and Renew buttons of a member card ("<prefix>CallButton", ...), and a
// tap on the card opens the member's profile.
struct ActionColours
{
    QColor call;
    QColor whatsApp;
    QColor renew;
};
QHBoxLayout *memberActions(ui::Card *card, const QString &prefix, const QVariantMap &member,
    const QString &phone, const ActionColours &colours, std::function<void()> whatsApp);

// A snack bar over the window of `context` for `ms` milliseconds; red for errors.
void snack(QWidget *context, const QString &text, int ms = 4000, bool error = false,
    const QString &objectName = QStringLiteral("snackBar"));
// The same in the colour of what it tells (a success is green).
void snack(QWidget *context, const QString &text, int ms, ui::SnackKind kind, const QString &objectName);
// Hands a link to the system's application for it; false when the system refused it or no
// launcher is installed.
bool openLink(const QUrl &url);
// A round avatar: the picture at `url` when there is one, else the name's first letter.
QWidget *avatar(const QString &objectName, const QString &url, const QString &name, int diameter,
    const QColor &background = {}, QWidget *parent = nullptr);
// A label for a line of a card.
QLabel *line(
    const QString &text, int size, const QColor &color = {}, bool bold = false, QWidget *parent = nullptr);
// The same for a text that comes from data (a name, a plan, an address, a search): however
// long, it stays inside its card, on one line cut with "…" (or wrapped, with `wrap`).
QLabel *dataLine(const QString &text, int size, const QColor &color = {}, bool bold = false,
    bool wrap = false, QWidget *parent = nullptr);

// The reminder of the due and expiry lists: the member's name ("Member" when blank) and
// phone (else mobile), "No phone number found for this member" without one, the gym's
// name, the dialog "Send Reminder?" with the number masked where the operator may not see
// it, then WhatsApp with the message that `message(name, gym)` writes.
QCoro::Task<> sendReminder(
    QWidget *context, QVariantMap member, std::function<QString(const QString &, const QString &)> message);
// Opens WhatsApp's send link for the number's digits (phone_text::chatDigits) with the
// message: "Invalid WhatsApp number" without digits (no chat reaches the number),
// "Opening WhatsApp..." and then the link, "Unable to open WhatsApp" when the system did not
// take it. True when the link was handed over.
bool launchWhatsAppWithMessage(QWidget *context, const QString &digits, const QString &message);

} // namespace followup
