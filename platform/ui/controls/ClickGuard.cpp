#include "ui/controls/ClickGuard.h"

#include <QAbstractButton>
#include <QEvent>

namespace ui {

namespace {

// Eats the double-click event: the button never goes down for it, so the release that
// follows clicks nothing.
class DoubleClickEater : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        return event->type() == QEvent::MouseButtonDblClick;
    }
};

} // namespace

void oneClickPerDoubleClick(QAbstractButton *button)
{
    if (button)
        button->installEventFilter(new DoubleClickEater(button));
}

} // namespace ui
