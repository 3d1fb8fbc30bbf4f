#pragma once

class QScrollArea;
class QString;
class QVBoxLayout;
class QWidget;

// The row list of the pop-up panels.
namespace popups {

// The frameless vertical scroll area that holds a panel's rows. `listHost` and `list` get
// the widget inside it and its column of rows, which ends in a stretch: rows go in before
// the stretch.
QScrollArea *rowList(QWidget *parent, const QString &objectName, QWidget *&listHost, QVBoxLayout *&list);

// Takes every row out of a column made by rowList, leaving its closing stretch.
void clearRows(QVBoxLayout *list);

} // namespace popups
