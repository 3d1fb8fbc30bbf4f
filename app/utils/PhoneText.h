#pragma once

#include <QString>
#include <QUrl>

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

} // namespace phone_text
