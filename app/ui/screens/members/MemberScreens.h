#pragma once

class QWidget;

// The pages of the member and catalogue screens, for the route tables, the shells and the
// settings hub.
namespace memberscreens {
QWidget *memberForm(QWidget *parent = nullptr);
QWidget *plans(QWidget *parent = nullptr);
QWidget *batches(QWidget *parent = nullptr);
// The member list, the list behind one of today's figures, and one member's profile; each
// reads its route's argument itself.
QWidget *members(QWidget *parent = nullptr);
QWidget *membersFiltered(QWidget *parent = nullptr);
QWidget *memberProfile(QWidget *parent = nullptr);
} // namespace memberscreens
