#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// Every button that hands a link to another program (a WhatsApp chat, a web page, a mail)
// goes through here, so none of them ends in silence on a computer where no program takes
// the link. Call links have their own helper (phone_call), which also offers the number.
namespace link_launch {

// Hands `link` to the system. When nothing here takes it (no launcher, a link of a kind no
// program opens, or the system declining it), the red snack bar `failure` is shown on
// `context`'s window under `objectName`. True when the link was handed over.
bool open(QWidget *context, const QUrl &link, const QString &failure,
    const QString &objectName = QStringLiteral("linkFailedSnackBar"));

// What the WhatsApp buttons say when no program takes the chat link.
inline QString whatsAppFailure()
{
    return QStringLiteral("Unable to open WhatsApp");
}

} // namespace link_launch
