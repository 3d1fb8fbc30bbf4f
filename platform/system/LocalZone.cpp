#include "LocalZone.h"

#include <QtGlobal>

#include <ctime>

namespace LocalZone {

void readOnce()
{
#if defined(__GLIBC__)
    if (qEnvironmentVariableIsSet("TZ"))
        return; // the user's own choice, or one made for this process already
    qputenv("TZ", ":/etc/localtime");
    tzset();
#endif
}

} // namespace LocalZone
