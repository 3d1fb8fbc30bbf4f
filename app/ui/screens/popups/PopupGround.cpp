/*
 * Builds the scrolling row column of a pop-up panel and empties it again. Both functions rely on
 * one rule: the column's last item is a stretch.
 */
#include "ui/screens/popups/PopupGround.h"

#include "ui/theme/Tokens.h"

#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace popups {

QScrollArea *rowList(QWidget *parent, const QString &objectName, QWidget *&listHost, QVBoxLayout *&list)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    listHost = new QWidget;
    listHost->setAutoFillBackground(false);
    list = new QVBoxLayout(listHost);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(ui::pad::S);
    // Takes up the spare height, so that few rows stay at the top.
    list->addStretch(1);
    scroll->setWidget(listHost);
    return scroll;
}

void clearRows(QVBoxLayout *list)
{
    // Stops at the stretch; a column without one would keep its last row.
    while (list->count() > 1) {
        QLayoutItem *item = list->takeAt(0);
        if (QWidget *w = item->widget())
            w->deleteLater();
        // takeAt hands over the layout item, while its widget is deleted later by the event loop.
        delete item;
    }
}

} // namespace popups
