#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ui {

// A country as the phone entries show it.
struct Country
{
    QString code; // ISO 3166-1 alpha-2, "IN"
    QString name; // English common name, "India"
    int callingCode = 0; // 91
    QString flag; // the flag emoji

    QString dialCode() const { return QStringLiteral("+") + QString::number(callingCode); }
    bool operator==(const Country &other) const { return code == other.code; }
};

// The countries that have a calling code: names and flags from the system's ISO 3166
// table (iso-codes), calling codes from libphonenumber. Loaded once, sorted by name.
class Countries
{
public:
    static const QList<Country> &all();
    static std::optional<Country> byCode(const QString &alpha2);
    // The country for a calling code: the one whose numbering plan owns it (US for 1, RU
    // for 7, GB for 44), else the first of the list with that code. "+91", "91" and 91
    // are all accepted.
    static std::optional<Country> forCallingCode(int callingCode);
    static std::optional<Country> forDialCode(const QString &dialCode);
    // The country whose numbering plan owns the calling code (US for 1, RU for 7).
    static std::optional<Country> mainForCallingCode(int callingCode);
    // The system locale's country code ("IN"), empty when the locale names none.
    static QString localeRegion();
    // Case-insensitive match on the name, the two-letter code or the calling code.
    static bool matches(const Country &country, const QString &query);
};

} // namespace ui
