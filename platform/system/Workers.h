#pragma once

#include <QThreadPool>

// The threads the application's own work runs on: a list sorted, an index made, a report or
// a receipt written, a table read by a listener, rows let go of.
//
// Not Qt's global pool: Qt's raster painting shares large fills and image conversions out on
// that pool and waits for them, so a window painting behind a large gym's listeners reading
// their tables waited for the pool for hundreds of milliseconds, standing still meanwhile.
namespace Workers {

QThreadPool *pool();

} // namespace Workers
