/*
 * Builds one list of countries by joining the system's ISO 3166 table with calling codes asked
 * from a separately loaded part, then answers lookups and search queries from it. The list is
 * built on first use and shared from then on, sorted by name. A dial code as typed is reduced to a
 * number, the part names the main region for it, and that region is looked up in the list by its
 * two-letter code.
 */
#include "ui/country/Countries.h"

#include "ui/system/Parts.h"

#include <QCollator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>

namespace ui {

namespace {

// libphonenumber is a part of its own (parts/PhoneNumbersPart.cpp), loaded the first time a
// calling code is asked for.
const QString kPhonePart = QStringLiteral("karvello_phonenumbers");
using CallingCode = int(const QString &region);
using MainRegion = QString(int callingCode);

QString isoTablePath()
{
    const QString relative = QStringLiteral("iso-codes/json/iso_3166-1.json");
    const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
    return found.isEmpty() ? QStringLiteral("/usr/share/") + relative : found;
}

// A flag emoji from the two regional-indicator letters, for rows without one.
QString flagFor(const QString &alpha2)
{
    QString out;
    for (QChar c : alpha2.toUpper()) {
        const char32_t ch = 0x1F1E6 + (c.unicode() - u'A');
        out += QString::fromUcs4(&ch, 1);
    }
    return out;
}

QList<Country> load()
{
    QList<Country> out;
    QFile file(isoTablePath());
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Countries: cannot read the ISO 3166 table %s", qUtf8Printable(file.fileName()));
        return out;
    }
    const QJsonArray rows
        = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("3166-1")).toArray();
    // Without the part the list stays empty, since each country in it must have a positive calling
    // code.
    CallingCode *callingCode = parts::function<CallingCode>(kPhonePart, "karvelloCallingCode");
    if (!callingCode) {
        qWarning("Countries: the calling codes cannot be read on this computer");
        return out;
    }
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        Country c;
        c.code = row.value(QStringLiteral("alpha_2")).toString();
        if (c.code.size() != 2) {
            continue;
        }
        c.callingCode = callingCode(c.code);
        if (c.callingCode <= 0) {
            continue; // no telephone numbering plan (Antarctica, Bouvet Island, …)
        }
        c.name = row.value(QStringLiteral("common_name")).toString();
        if (c.name.isEmpty()) {
            c.name = row.value(QStringLiteral("name")).toString();
        }
        c.flag = row.value(QStringLiteral("flag")).toString();
        if (c.flag.isEmpty()) {
            c.flag = flagFor(c.code);
        }
        out.append(c);
    }
    // A fixed locale keeps the order the same whatever the system language is.
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(out.begin(), out.end(),
        [&collator](const Country &a, const Country &b) { return collator.compare(a.name, b.name) < 0; });
    return out;
}

} // namespace

const QList<Country> &Countries::all()
{
    // Filled once per process, so an empty list after a failed load is kept too and not tried
    // again.
    static const QList<Country> countries = load();
    return countries;
}

std::optional<Country> Countries::byCode(const QString &alpha2)
{
    // The list is compared as it is, so the typed code is brought to upper case: " in " finds
    // "IN".
    const QString code = alpha2.trimmed().toUpper();
    for (const Country &c : all()) {
        if (c.code == code) {
            return c;
        }
    }
    return std::nullopt;
}

std::optional<Country> Countries::forCallingCode(int callingCode)
{
    // A name-sorted list puts American Samoa first among +1 and Kazakhstan first among
    // +7; the owner of the numbering plan is what a user with that code expects.
    if (auto main = mainForCallingCode(callingCode); main && main->callingCode == callingCode) {
        return main;
    }
    // Reached when the part is not there, or its main region is not in the list or has another
    // code; the first by name wins.
    for (const Country &c : all()) {
        if (c.callingCode == callingCode) {
            return c;
        }
    }
    return std::nullopt;
}

std::optional<Country> Countries::forDialCode(const QString &dialCode)
{
    QString digits = dialCode.trimmed();
    if (digits.startsWith(QLatin1Char('+'))) {
        digits.remove(0, 1);
    }
    bool ok = false;
    // "+91" and "91" both give 91; an empty text, a lone "+" or one with letters fails here.
    const int code = digits.toInt(&ok);
    if (!ok || code <= 0) {
        return std::nullopt;
    }
    return forCallingCode(code);
}

std::optional<Country> Countries::mainForCallingCode(int callingCode)
{
    MainRegion *mainRegion = parts::function<MainRegion>(kPhonePart, "karvelloMainRegion");
    return mainRegion ? byCode(mainRegion(callingCode)) : std::nullopt;
}

QString Countries::localeRegion()
{
    const QLocale locale = QLocale::system();
    if (locale.territory() == QLocale::AnyTerritory) {
        return {};
    }
    const QString code = QLocale::territoryToCode(locale.territory());
    // Some territories have a numeric code of three digits, such as "419" for Latin America, which
    // names no single country.
    return code.size() == 2 ? code.toUpper() : QString();
}

bool Countries::matches(const Country &country, const QString &query)
{
    QString q = query.trimmed();
    if (q.isEmpty()) {
        return true;
    }
    if (country.name.contains(q, Qt::CaseInsensitive) || country.code.compare(q, Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (q.startsWith(QLatin1Char('+'))) {
        q.remove(0, 1);
    }
    // Matches the code from its start, so "+9" finds 91 but not 49. A lone "+" is empty by now and
    // matches nothing here.
    return !q.isEmpty() && QString::number(country.callingCode).startsWith(q);
}

} // namespace ui
