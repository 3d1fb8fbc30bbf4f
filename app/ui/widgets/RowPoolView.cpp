#include "ui/widgets/RowPoolView.h"

#include <QElapsedTimer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>

RowPoolView::RowPoolView(int rowHeight, int gap, QWidget *parent)
    : QAbstractScrollArea(parent), m_rowHeight(rowHeight), m_gap(gap)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    verticalScrollBar()->setSingleStep(40);
    m_fill.setSingleShot(true);
    m_fill.setInterval(0);
    connect(&m_fill, &QTimer::timeout, this, &RowPoolView::placeRows);
}

void RowPoolView::setRows(const RowList &rows, bool fromTop)
{
    m_rows = rows;
    updateRange();
    if (fromTop) {
        // Placed once below, at the top, rather than first where the list was.
        const QSignalBlocker quiet(verticalScrollBar());
        verticalScrollBar()->setValue(0);
    }
    placeRows();
}

void RowPoolView::refreshKeys(const QSet<QString> &keys)
{
    for (Slot &slot : m_pool) {
        if (slot.bound && keys.contains(rowKey(slot.row)))
            slot.bound = false;
    }
    placeRows();
}

void RowPoolView::rebindAll()
{
    for (Slot &slot : m_pool)
        slot.bound = false;
    placeRows();
}

void RowPoolView::setTrailingSpace(int height)
{
    if (m_trailing == height)
        return;
    m_trailing = height;
    updateRange();
    placeRows();
}

QList<QWidget *> RowPoolView::rowWidgetsInView() const
{
    QList<QWidget *> widgets;
    for (const Slot &slot : m_pool) {
        if (slot.widget->isVisible() || (!slot.widget->isHidden() && !isVisible()))
            widgets.append(slot.widget);
    }
    std::sort(widgets.begin(), widgets.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    return widgets;
}

void RowPoolView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
    placeRows();
}

void RowPoolView::scrollContentsBy(int, int)
{
    placeRows();
}

void RowPoolView::updateRange()
{
    const int stride = m_rowHeight + m_gap;
    const int content = int(m_rows.size()) * stride + m_trailing;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

void RowPoolView::placeRows()
{
    const int stride = m_rowHeight + m_gap;
    const int offset = verticalScrollBar()->value();
    const int width = viewport()->width();
    const int first = std::max(0, offset / stride);
    const int inView = viewport()->height() / stride + 2;
    int last = std::min(int(m_rows.size()), first + inView);
    // The first screenful's widgets are made a few per turn: making and binding a dozen rich
    // rows at once held the window for longer than a frame. The rows not made yet are blank
    // for a turn or two.
    QElapsedTimer turn;
    turn.start();
    int made = 0;
    while (m_pool.size() < last - first) {
        if (made >= kFirstWidgets && turn.elapsed() >= kTurnBudgetMs) {
            last = first + int(m_pool.size());
            m_fill.start();
            break;
        }
        // Bound at once to the row at its place, so that the time taken counts its binding too.
        const Row &row = m_rows.at(first + int(m_pool.size()));
        m_pool.append(Slot { createRowWidget(), row, true });
        bindRowWidget(m_pool.last().widget, row);
        ++made;
    }

    // A widget still bound to a row in view keeps it (wherever that row moved); the others
    // take the rows left over.
    QList<int> slotOf(last - first, -1);
    QList<bool> taken(m_pool.size(), false);
    for (int index = first; index < last; ++index) {
        const Row &row = m_rows.at(index);
        for (int s = 0; s < m_pool.size(); ++s) {
            if (!taken.at(s) && m_pool.at(s).bound && m_pool.at(s).row.isSharedWith(row)) {
                taken[s] = true;
                slotOf[index - first] = s;
                break;
            }
        }
    }
    int nextFree = 0;
    for (int index = first; index < last; ++index) {
        int s = slotOf.at(index - first);
        if (s < 0) {
            while (taken.at(nextFree))
                ++nextFree;
            s = nextFree;
            taken[s] = true;
            Slot &slot = m_pool[s];
            slot.row = m_rows.at(index);
            slot.bound = true;
            bindRowWidget(slot.widget, slot.row);
        }
        QWidget *widget = m_pool.at(s).widget;
        widget->setGeometry(0, index * stride - offset, width, m_rowHeight);
        widget->show();
    }
    for (int s = 0; s < m_pool.size(); ++s) {
        if (!taken.at(s))
            m_pool.at(s).widget->hide();
    }
    placeTrailing(int(m_rows.size()) * stride - offset);
}
