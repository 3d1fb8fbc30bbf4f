#pragma once

#include <QtCore/QString>
#include <QtCore/QTime>

#include <optional>

namespace ui {

// A time of day as people type it: "7", "7:05", "07.05", "705", "19:05", "1905", "7:05 am",
// "7pm", "6:30 P.M.". With "am"/"pm" (or "a"/"p") the hour is 1 to 12 on the 12-hour clock;
// without, 0 to 23 on the 24-hour clock. None for anything else.
std::optional<QTime> readTypedTime(const QString &typed);

// A time as the time picker shows it for editing: the locale's short form, without seconds.
QString typedTimeText(const QTime &time);

} // namespace ui
