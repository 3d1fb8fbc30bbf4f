#pragma once

#include "json/Row.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QSet>
#include <QTimer>

// A list that holds thousands of rows and keeps widgets only for the rows in view: every
// row has the same height, and scrolling moves a small pool of row widgets and binds them to
// the rows they now show. A widget keeps its row while that very row (shared, not written
// since) stays in view, wherever it moved to; so replacing the rows binds only the widgets of
// rows that are new or changed.
class RowPoolView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    RowPoolView(int rowHeight, int gap, QWidget *parent = nullptr);

    // fromTop: show the rows from the first one (else the list stays where it was).
    void setRows(const RowList &rows, bool fromTop = false);
    const RowList &rows() const { return m_rows; }
    // Binds the widgets showing rows with these keys again.
    void refreshKeys(const QSet<QString> &keys);
    // Binds every widget in view again.
    void rebindAll();
    // The row widgets in view now, top to bottom (tests and the renderer).
    QList<QWidget *> rowWidgetsInView() const;

protected:
    // A new, unbound row widget (a child of the viewport).
    virtual QWidget *createRowWidget() = 0;
    virtual void bindRowWidget(QWidget *widget, const Row &row) = 0;
    // The key that refreshKeys() matches.
    virtual QString rowKey(const Row &row) const = 0;
    // Room below the last row (a footer), and where its top now lies in the viewport.
    void setTrailingSpace(int height);
    virtual void placeTrailing(int top) { Q_UNUSED(top); }

    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Slot
    {
        QWidget *widget = nullptr;
        Row row; // what it was bound to
        bool bound = false;
    };

    void updateRange();
    void placeRows();

    static constexpr int kFirstWidgets = 3;
    static constexpr int kTurnBudgetMs = 8;

    const int m_rowHeight;
    const int m_gap;
    int m_trailing = 0;
    RowList m_rows;
    QList<Slot> m_pool;
    QTimer m_fill; // makes the rest of the screenful's widgets in the next turn
};
