#include "ui/controls/ScrollBars.h"

#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariant>

namespace ui {

namespace {

class ScrollBarBalance : public QObject
{
public:
    explicit ScrollBarBalance(QScrollArea *area) : QObject(area), m_area(area)
    {
        area->verticalScrollBar()->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_area->verticalScrollBar()
            && (event->type() == QEvent::Show || event->type() == QEvent::Hide
                || event->type() == QEvent::Resize))
            apply();
        return false;
    }

private:
    void apply()
    {
        QWidget *content = m_area->widget();
        if (!content)
            return;
        const QScrollBar *bar = m_area->verticalScrollBar();
        const int room = bar->isVisibleTo(m_area) ? bar->width() : 0;
        const QMargins margins = content->contentsMargins();
        if (margins.left() != room)
            content->setContentsMargins(room, margins.top(), margins.right(), margins.bottom());
    }

    QPointer<QScrollArea> m_area;
};

} // namespace

void keepCentredBesideScrollBar(QScrollArea *area)
{
    if (!area || area->property("_ui_scrollBarBalance").toBool())
        return;
    area->setProperty("_ui_scrollBarBalance", true);
    new ScrollBarBalance(area);
}

} // namespace ui
