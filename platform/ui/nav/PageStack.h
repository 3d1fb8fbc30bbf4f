#pragma once

#include <QtWidgets/QStackedWidget>

namespace ui {

// A stack of pages of which one shows: its smallest size is the shown page's. A plain
// QStackedWidget asks for the largest smallest size of all its pages, so a page covered by
// another, or a tab not selected, would hold the window at its width after the user left it.
class PageStack : public QStackedWidget
{
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
};

} // namespace ui
