// The pooled list under the long lists: a widget per row in view, bound again only when its
// row is new or changed, and never left showing a row it no longer shows.
#include "ui/widgets/RowPoolView.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QThread>

namespace {

// Implements the hooks the view calls for its rows and counts the bindings. Rows are 20 pixels
// high, so a list 200 pixels high shows ten of them.
class CountingList : public RowPoolView
{
public:
    CountingList() : RowPoolView(20, 0) { }
    // Runs on from the first fill, so a test sets it to zero before the change it measures.
    int binds = 0;
    int makeDelayMs = 0; // a costly row widget
    // The texts of the widgets in view, top to bottom.
    QStringList shown() const
    {
        QStringList texts;
        // The cast relies on createRowWidget() making nothing but labels.
        for (QWidget *w : rowWidgetsInView())
            texts << static_cast<QLabel *>(w)->text();
        return texts;
    }

protected:
    QWidget *createRowWidget() override
    {
        // Sleeping blocks the event loop just as building an expensive widget would.
        if (makeDelayMs > 0)
            QThread::msleep(makeDelayMs);
        return new QLabel(viewport());
    }
    void bindRowWidget(QWidget *widget, const Row &row) override
    {
        ++binds;
        static_cast<QLabel *>(widget)->setText(row.value(QStringLiteral("v")).toString());
    }
    // The key is separate from the shown text, so a row can change its text and still be the same
    // row, or move and keep its binding.
    QString rowKey(const Row &row) const override { return row.value(QStringLiteral("k")).toString(); }
};

// Key and text both equal the index: row 3 is k "3", v "3".
RowList makeRows(int count)
{
    RowList rows;
    for (int i = 0; i < count; ++i)
        rows.append(
            Row { { QStringLiteral("k"), QString::number(i) }, { QStringLiteral("v"), QString::number(i) } });
    return rows;
}

// Stops at the last row: of 100 rows, first 95 and count 10 give the texts 95 to 99.
QStringList expected(const RowList &rows, int first, int count)
{
    QStringList texts;
    for (int i = first; i < std::min(int(rows.size()), first + count); ++i)
        texts << rows.at(i).value(QStringLiteral("v")).toString();
    return texts;
}

enum class Change { SameRows, OneInView, OneOutOfView, InsertedAtTop, RemovedAtTop, RefreshOneKey };

} // namespace

class RowPoolViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bindsOnlyWhatChanged_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("binds");
        QTest::newRow("the same rows again") << int(Change::SameRows) << 0;
        QTest::newRow("one row in view changed") << int(Change::OneInView) << 1;
        QTest::newRow("one row out of view changed") << int(Change::OneOutOfView) << 0;
        // The other rows move down by one but keep their keys and contents, so only the new row is
        // bound.
        QTest::newRow("a row inserted at the top") << int(Change::InsertedAtTop) << 1;
        QTest::newRow("the top row removed") << int(Change::RemovedAtTop) << 1; // the row coming into view
        // The rows are set again unchanged, which binds nothing; the single binding comes from
        // refreshKeys().
        QTest::newRow("one key refreshed") << int(Change::RefreshOneKey) << 1;
    }
    void bindsOnlyWhatChanged()
    {
        QFETCH(int, change);
        QFETCH(int, binds);
        CountingList list;
        list.resize(200, 200); // 10 rows in view
        list.show();
        RowList rows = makeRows(100);
        list.setRows(rows);
        // Taken from the list itself, as it may keep more than the ten full rows in view.
        const int inView = int(list.shown().size());
        QVERIFY(inView >= 10);
        list.binds = 0;
        switch (Change(change)) {
        case Change::SameRows:
            break;
        case Change::OneInView:
            rows[3].insert(QStringLiteral("v"), QStringLiteral("3 changed"));
            break;
        case Change::OneOutOfView:
            rows[60].insert(QStringLiteral("v"), QStringLiteral("60 changed"));
            break;
        case Change::InsertedAtTop:
            rows.prepend(Row { { QStringLiteral("k"), QStringLiteral("new") },
                { QStringLiteral("v"), QStringLiteral("new") } });
            break;
        case Change::RemovedAtTop:
            rows.removeFirst();
            break;
        case Change::RefreshOneKey:
            break;
        }
        list.setRows(rows);
        if (Change(change) == Change::RefreshOneKey)
            list.refreshKeys({ QStringLiteral("2") });
        QCOMPARE(list.binds, binds);
        // The count alone would accept a wrong row being bound, so the visible texts are compared
        // too.
        QCOMPARE(list.shown(), expected(rows, 0, inView));
    }

    void rowChangedWhileScrolledAwayShowsWhenBack()
    {
        CountingList list;
        list.resize(200, 200);
        list.show();
        RowList rows = makeRows(100);
        list.setRows(rows);
        const int inView = int(list.shown().size());
        list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
        QCOMPARE(list.shown().last(), QStringLiteral("99"));
        // Row 2 is out of view at this moment, so only scrolling back can bring its new text in.
        rows[2].insert(QStringLiteral("v"), QStringLiteral("2 changed"));
        list.setRows(rows);
        list.verticalScrollBar()->setValue(0);
        QCOMPARE(list.shown(), expected(rows, 0, inView));
        QCOMPARE(list.shown().at(2), QStringLiteral("2 changed"));
    }

    // Costly row widgets are made over a few turns; the screenful ends up whole and in order.
    void costlyRowsArriveOverTurns()
    {
        CountingList list;
        list.makeDelayMs = 4;
        list.resize(200, 200);
        list.show();
        const RowList rows = makeRows(100);
        list.setRows(rows);
        // Read before the event loop runs again: the first turn must stop short of a full screen,
        // and what it has made must already be the top rows in order.
        QVERIFY(list.shown().size() < 10);
        QCOMPARE(list.shown(), expected(rows, 0, int(list.shown().size())));
        QTRY_VERIFY(list.shown().size() >= 10);
        QCOMPARE(list.shown(), expected(rows, 0, int(list.shown().size())));
    }
};

QTEST_MAIN(RowPoolViewTest)
#include "tst_row_pool_view.moc"
