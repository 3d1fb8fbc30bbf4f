#pragma once

// Has the C library read the system's time zone once for the whole process.
//
// Every local date-time Qt makes or converts goes through the C library's local-time
// functions, and each of those first has the library check the zone setting again (tzset).
// With TZ unset, glibc checks the zone file on disk there: a system call per date, so a
// list, sort or count over tens of thousands of row dates paid one for each date. Naming
// the same file in TZ (":/etc/localtime", what glibc reads when TZ is unset) gives the same
// zone, read once; every later check compares two texts. A zone set in TZ is kept as it is.
// The process keeps the zone it started with should the machine's zone setting change
// while it runs (daylight-saving changes are in the zone's file and keep working). Does
// nothing with other C libraries.
//
// Call it first in main(), before any thread starts (it changes the environment).
namespace LocalZone {

void readOnce();

} // namespace LocalZone
