#pragma once

#include "ui/controls/Buttons.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QScrollArea>

#include <functional>

class QAbstractScrollArea;
class QLabel;
class QVBoxLayout;

namespace ui {

class Spinner;

// Watches a scrolling view and asks for more when the view is within `threshold` px of
// its end. It asks once per approach: not again while a load runs (setLoading) or when
// there is nothing more (setHasMore(false)). When the rows do not fill the view (nothing
// to scroll) it asks as well, so a filtered page that shows few rows pulls the next page
// instead of reporting "nothing found" too early.
class NearEndWatcher : public QObject
{
    Q_OBJECT
public:
    NearEndWatcher(QAbstractScrollArea *view, int threshold, QObject *parent = nullptr);

    int threshold() const { return m_threshold; }
    void setThreshold(int px);
    // Some lists ask only after the user has scrolled (position above 0).
    void setRequireScrolled(bool require);
    // Off: a view that does not fill up does not ask on its own.
    void setAskWhenNotFilled(bool ask);

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    void setHasMore(bool hasMore);
    bool hasMore() const { return m_hasMore; }

    // Checks the position now (after rows were added, for instance). Deferred to the next
    // turn of the event loop so the view's range is up to date.
    void recheck();

Q_SIGNALS:
    void loadMore();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void check();

    QPointer<QAbstractScrollArea> m_view;
    int m_threshold;
    bool m_requireScrolled = false;
    bool m_askWhenNotFilled = true;
    bool m_loading = false;
    bool m_hasMore = true;
    bool m_recheckQueued = false;
};

// A vertical list of row widgets that asks for more rows near its end and shows a spinner
// row while they load.
class InfiniteList : public QScrollArea
{
    Q_OBJECT
public:
    explicit InfiniteList(const QString &objectName, int threshold = 200, QWidget *parent = nullptr);

    void addRow(QWidget *row);
    void clearRows();
    int rowCount() const;
    QWidget *row(int index) const;
    // Shown in place of rows when there are none and nothing is loading.
    void setEmptyText(const QString &text);

    void setLoading(bool loading);
    void setHasMore(bool hasMore);
    NearEndWatcher *watcher() const { return m_watcher; }

Q_SIGNALS:
    void loadMore();

private:
    void updateFooter();

    QWidget *m_content;
    QVBoxLayout *m_rows;
    QWidget *m_footer;
    Spinner *m_spinner;
    QLabel *m_empty;
    NearEndWatcher *m_watcher;
};

// What a list shows where its rows would be when reading them failed: what could not be
// loaded, the failure's own text in smaller print, and a "Retry" button (a click, or Enter
// or Space once it has the focus). A list whose read failed says so here instead of staying
// blank or claiming that there is nothing to show.
class LoadFailure : public QWidget
{
    Q_OBJECT
public:
    explicit LoadFailure(const QString &objectName, QWidget *parent = nullptr);

    // title: what failed ("Could not load the members."); reason: why, as the failure says.
    void setFailure(const QString &title, const QString &reason);
    QString title() const;
    QString reason() const;
    QAbstractButton *retryButton() const;
    // Asks for a retry when the failure is shown (not hidden), as the button does: a list
    // whose read failed reads again when the connection returns.
    void retryIfShown();

Q_SIGNALS:
    void retryRequested();

private:
    QLabel *m_title;
    QLabel *m_reason;
    QAbstractButton *m_retry;
};

// Runs a reload's handler to its end; a failure is logged, not passed on (the list keeps what
// it showed). The refresh button and the pull-down share it.
QCoro::Task<void> runRefresh(std::function<QCoro::Task<void>()> handler);

// A refresh button: runs an asynchronous reload and spins until it has finished; presses
// and F5 during a reload are ignored. F5 works while the host widget's window is active.
class RefreshButton : public KitButton
{
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<void>()>;

    explicit RefreshButton(const QString &objectName, QWidget *parent = nullptr);

    void setHandler(Handler handler);
    // F5 anywhere inside `host` (a page) triggers the refresh.
    void bindShortcut(QWidget *host);
    bool isRefreshing() const { return m_refreshing; }
    // Starts a refresh unless one is running; completes when it has finished.
    QCoro::Task<void> refresh();

    QSize sizeHint() const override;

Q_SIGNALS:
    void refreshStarted();
    void refreshFinished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Handler m_handler;
    bool m_refreshing = false;
    qreal m_angle = 0.0;
    QTimer m_spin;
};

} // namespace ui
