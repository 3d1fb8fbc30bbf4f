#pragma once

#include "ui/controls/TextField.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <QVariant>

#include <functional>

namespace ui {

// A search box that waits for a pause in typing before it asks, and drops answers that
// arrive for a query the user has already typed past: only the answer for the text now in
// the box reaches resultsReady().
class SearchField : public TextField
{
    Q_OBJECT
public:
    using Search = std::function<QCoro::Task<QVariant>(QString)>;

    explicit SearchField(const QString &objectName, const QString &hint = {}, QWidget *parent = nullptr);

    void setDebounce(int ms);
    int debounce() const { return m_debounce.interval(); }
    // The search to run for a query (trimmed). Without one, only searchRequested() is sent.
    void setSearch(Search search);
    // Asks at once for the current text (e.g. on Enter).
    void searchNow();
    bool isSearching() const { return m_running > 0; }

Q_SIGNALS:
    // After the pause: the query about to be searched.
    void searchRequested(const QString &query);
    // The answer for the query that is still the current one.
    void resultsReady(const QString &query, const QVariant &results);
    // The search of the current query failed.
    void searchFailed(const QString &query, const QString &message);
    void busyChanged(bool busy);

private:
    QCoro::Task<void> run(QString query, quint64 generation);

    QTimer m_debounce;
    Search m_search;
    quint64 m_generation = 0;
    int m_running = 0;
};

} // namespace ui
