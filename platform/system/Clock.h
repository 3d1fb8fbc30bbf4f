#pragma once

#include <QDate>
#include <QDateTime>

// The one source of "now" for the application. Expiry windows, dues and day counts read
// it, so tests can pin the date (fixed) or start the day at a chosen moment and let it run
// (advancing).
class Clock
{
public:
    static QDateTime now();
    static QDate today();

    static void setFixed(const QDateTime &moment);
    static void setAdvancing(const QDateTime &start);
    static void reset(); // back to the system clock
    static bool isOverridden();
};
