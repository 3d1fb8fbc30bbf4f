#pragma once

class QWidget;

// The pages of the member and catalogue screens, for the route tables, the shells and the
// settings hub.
namespace memberscreens {
QWidget *memberForm();
QWidget *plans();
QWidget *batches();
} // namespace memberscreens
