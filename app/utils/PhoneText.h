#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// The two things every screen does with a member's or an enquirer's phone text that must
// read the same everywhere: the number a call link carries, and the number shown to an
// operator who may not see personal details. No store, no widget.
namespace phone_text {

// The number a call link carries: the digits of the text, with "+" in front only when the
// text (blanks aside) starts with one. Nothing else of the stored text reaches the link, so
// a "+" inside the number, letters or link syntax never change what is dialled. None for a
// text without digits.
std::optional<QString> dialNumber(const QString &phone);
// "tel:" and dialNumber(); none for a text without digits.
std::optional<QUrl> callLink(const QString &phone);

// The national digit count of a number under a calling code ("+971", "971"): that of the
// country whose numbering plan owns the code, by the table every phone field counts with
// (9 for the United Arab Emirates, Saudi Arabia, Australia, France, Singapore, Sri Lanka
// and South Africa, else 10).
int nationalDigits(const QString &callingCode);

// The calling code a member's number was stored under: the row's `countryCode` when it has
// one, else the gym's dial code. A member row keeps the national digits and the code apart.
QString callingCodeOf(const QVariantMap &member, const QString &gymDialCode);
// A member row's phone text: `phone`, else `mobile`; blanks around it dropped.
QString phoneOf(const QVariantMap &member);

// The whole international number of a stored phone, digits only without "+": the one number
// every chat, call and reminder link and every shown international number is made from.
// `callingCode` is the code the number was stored under (callingCodeOf for a member, the
// gym's for an enquiry). A text that starts with "+" or "00" carries its code and keeps it.
// Any other text is a national number and takes the code in front, a trunk "0" before the
// country's digit count dropped, unless it is longer than the country's count and already
// begins with the code's digits (a number stored whole). None for a text without digits.
std::optional<QString> internationalDigits(const QString &stored, const QString &callingCode);
// internationalDigits() for a chat: none as well when fewer than 8 digits make it up, which
// no chat reaches.
std::optional<QString> chatDigits(const QString &stored, const QString &callingCode);
// "+" and internationalDigits(): the number a confirmation shows and a call link dials.
std::optional<QString> internationalNumber(const QString &stored, const QString &callingCode);

// The number as a profile shows it: internationalNumber() with the calling code apart when
// the number is of that code ("+91 9876543210"), else "+" and the digits ("+447700900123");
// the stored text when it has no digits.
QString withCode(const QString &stored, const QString &callingCode);

// WhatsApp's click-to-chat link, the one every chat button opens: the host, "/" and the
// digits of `number` (an international number, "+" and digits or digits alone). The short link
// takes the number in international form without "+" or any other mark; only digits reach the
// path, so nothing of a stored text can leave the segment. Give it internationalDigits() or
// chatDigits(): a national number here would reach a stranger abroad.
QUrl chatLink(const QString &host, const QString &number);
// WhatsApp's send link: host + "/send?phone=" + the digits of `digits` and, with a message,
// "&text=" + the message encoded as a URI component (spaces as %20).
QUrl sendLink(const QString &host, const QString &digits, const QString &message = {});

// A stored phone as a phone field shows it for editing: the national digits of a number of
// the field's country (the calling code `dialCode`, "+91", or a trunk "0" taken off the
// front when what is left has the country's `expectedDigits`), else every digit it has. So
// the field holds digits only, which the user edits and counts as he types. Empty for a
// text without digits.
QString fieldDigits(const QString &stored, const QString &dialCode, int expectedDigits);

// A phone as an operator sees it: whole when the operator may see personal details, else
// with its middle hidden behind "XXXX": a text of 10 characters or more (blanks and "+"
// count) keeps its first 3 and last 3, a shorter one fewer, so at least 4 characters are
// always hidden ("98XXXX21" for 9 characters, "XXXX" for 5 or fewer). Give it the member's
// phone as stored, so one member's number reads the same in every list and dialog.
QString shown(const QString &phone, bool maySeePersonalInfo);
// Whether shown() hides part of this phone.
bool isMasked(const QString &phone, bool maySeePersonalInfo);
// The number a question before a call, a chat or a reminder shows: the international number
// the link goes to ("+971501234567") when the operator may see personal details, so a member
// of another country is shown with his code; else shown() of the stored phone, masked as every
// list masks it. The stored text when it has no digits.
QString askedNumber(const QString &stored, const QString &callingCode, bool maySeePersonalInfo);

} // namespace phone_text
