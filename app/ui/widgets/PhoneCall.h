#pragma once

#include <QString>

class QWidget;

// Every Call button of the application goes through here, so each one dials the same
// number for the same phone and none of them ends in silence on a computer where no
// program takes call links.
namespace phone_call {

struct Texts
{
    // Shown just before the link is handed over ("Opening dialer..."); empty: nothing.
    QString opening;
    // Shown when no program here takes the link; empty: the number to dial instead.
    QString failure;
};

// Hands the call link of `phone`, stored under `callingCode`, to the system: "tel:" and the
// whole international number (phone_text::internationalNumber), so the member's own
// country is dialled wherever the desk stands. Nothing happens for a phone without digits. When no program
// takes the link the operator is told so, with the number to dial from another phone unless `maySeeNumber` is
// false (the number is then left out, as the lists mask it). True when the link was handed over.
bool call(QWidget *context, const QString &phone, const QString &callingCode, bool maySeeNumber = true,
    const Texts &texts = {});

// The text shown when no program takes call links, for a number the operator may or may
// not see.
QString noDialerText(const QString &number, bool maySeeNumber);

} // namespace phone_call
