// The telephone numbering plans of libphonenumber, as a part of its own (country/Countries.cpp):
// the library and the ones it brings (protocol buffers, abseil) are loaded the first time a
// country's calling code is asked for.
#include <QString>
#include <QtGlobal>

#include <phonenumbers/phonenumberutil.h>
#include <string>

// The calling code of the region of this ISO 3166 code; 0 where it has no numbering plan.
extern "C" Q_DECL_EXPORT int karvelloCallingCode(const QString &region)
{
    return i18n::phonenumbers::PhoneNumberUtil::GetInstance()->GetCountryCodeForRegion(region.toStdString());
}

// The ISO 3166 code of the region that owns the numbering plan of this calling code ("ZZ" for
// none).
extern "C" Q_DECL_EXPORT QString karvelloMainRegion(int callingCode)
{
    std::string region;
    i18n::phonenumbers::PhoneNumberUtil::GetInstance()->GetRegionCodeForCountryCode(callingCode, &region);
    return QString::fromStdString(region);
}
