/*
 * A text field that turns typing into searches. Each edit restarts a single-shot timer, whose end,
 * like Enter, leads to searchNow() and from there to the coroutine run(). Edits and searches both
 * raise m_generation, and an answer is passed on only if its number is still the latest.
 */
#include "ui/controls/SearchField.h"

#include "ui/theme/Tokens.h"

#include <QPointer>

#include <exception>

namespace ui {

SearchField::SearchField(const QString &objectName, const QString &hint, QWidget *parent)
    : TextField(objectName, QString(), parent)
{
    setLeadingIcon(Icon::Search);
    setTrailing(Trailing::Clear);
    setHint(hint);
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(duration::SearchDebounce);
    connect(&m_debounce, &QTimer::timeout, this, &SearchField::searchNow);
    connect(this, &TextField::textChanged, this, [this] {
        // Whatever was asked before is stale now.
        ++m_generation;
        m_debounce.start();
    });
    connect(this, &TextField::returnPressed, this, &SearchField::searchNow);
}

void SearchField::setDebounce(int ms)
{
    m_debounce.setInterval(ms);
}

void SearchField::setSearch(Search search)
{
    m_search = std::move(search);
}

void SearchField::searchNow()
{
    // Stops a pending pause, so Enter does not lead to a second search for the same text.
    m_debounce.stop();
    const quint64 generation = ++m_generation;
    const QString query = text().trimmed();
    Q_EMIT searchRequested(query);
    if (m_search) {
        run(query, generation);
    }
}

QCoro::Task<void> SearchField::run(QString query, quint64 generation)
{
    QPointer<SearchField> self(this);
    // The copy lives in the coroutine's frame, so setSearch() during the wait cannot destroy the
    // function being run.
    const Search search = m_search;
    if (m_running++ == 0) {
        Q_EMIT busyChanged(true);
    }
    QVariant results;
    QString failure;
    bool failed = false;
    try {
        results = co_await search(query);
    } catch (const std::exception &e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    // Searches may overlap: busyChanged(false) waits for the last one, stale or not.
    if (--m_running == 0) {
        Q_EMIT busyChanged(false);
    }
    if (generation != m_generation) {
        co_return; // the user typed on: this answer is stale
    }
    if (failed) {
        Q_EMIT searchFailed(query, failure);
    } else {
        Q_EMIT resultsReady(query, results);
    }
}

} // namespace ui
