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

// A phone as an operator sees it: whole when the operator may see personal details or the
// text is shorter than 10 characters (blanks and "+" count), else its first 3 characters,
// "XXXX" and its last 3. Give it the member's phone as stored, so one member's number reads
// the same in every list and dialog.
QString shown(const QString &phone, bool maySeePersonalInfo);
// Whether shown() hides part of this phone.
bool isMasked(const QString &phone, bool maySeePersonalInfo);

} // namespace phone_text
