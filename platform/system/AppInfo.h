#pragma once

#include <QString>

// What the application knows about itself and the machine it runs on.
namespace AppInfo {

// "1.1.2" and "6": the version and build number the program was built with.
QString version();
QString buildNumber();

// The system's IANA time-zone id ("Asia/Kolkata"); "UTC" when the system names none.
QString timeZoneId();

// The two-letter region of the system locale ("IN"); empty when the locale has none.
QString region();

} // namespace AppInfo
