/*
 * Builds lists that fetch rows page by page, the panel shown when a read fails, and a button that
 * runs an asynchronous reload. Scrolling, range changes and show or resize events lead to check(),
 * which marks the watcher as loading and emits loadMore(). InfiniteList turns that state into a
 * spinner row or an empty text and passes the signal on. The owner then adds rows and calls
 * setLoading(false), without which no further page is asked for. RefreshButton works apart from
 * this: it awaits its handler through runRefresh and holds a busy flag meanwhile.
 */
#include "ui/controls/Lists.h"

#include "ui/controls/Display.h"
#include "ui/controls/Motion.h"
#include "ui/theme/Theme.h"

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>

#include <cmath>
#include <exception>

namespace ui {

NearEndWatcher::NearEndWatcher(QAbstractScrollArea *view, int threshold, QObject *parent)
    : QObject(parent ? parent : view), m_view(view), m_threshold(threshold)
{
    QScrollBar *bar = view->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &NearEndWatcher::check);
    // A range change takes the queued path, so the many changes of one layout pass end in a single
    // check.
    connect(bar, &QScrollBar::rangeChanged, this, &NearEndWatcher::recheck);
    view->installEventFilter(this);
}

bool NearEndWatcher::eventFilter(QObject *watched, QEvent *event)
{
    // check() ignores an invisible view, so becoming visible has to trigger a new one; a resize
    // can leave rows that no longer fill the view.
    if (watched == m_view && (event->type() == QEvent::Show || event->type() == QEvent::Resize)) {
        recheck();
    }
    return QObject::eventFilter(watched, event);
}

void NearEndWatcher::setThreshold(int px)
{
    m_threshold = px;
}

void NearEndWatcher::setRequireScrolled(bool require)
{
    m_requireScrolled = require;
}

void NearEndWatcher::setAskWhenNotFilled(bool ask)
{
    m_askWhenNotFilled = ask;
}

void NearEndWatcher::setLoading(bool loading)
{
    m_loading = loading;
    // The new rows may still leave the end within the threshold, and no scroll would follow to
    // notice it. As the check is queued, a setHasMore(false) later in the same turn still stops
    // it.
    if (!loading) {
        recheck();
    }
}

void NearEndWatcher::setHasMore(bool hasMore)
{
    m_hasMore = hasMore;
    if (hasMore) {
        recheck();
    }
}

void NearEndWatcher::recheck()
{
    if (m_recheckQueued) {
        return;
    }
    m_recheckQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the layouts run, so a range change they cause can queue another
            // check.
            m_recheckQueued = false;
            // Rows added since the last turn change the range only once the pending
            // layout requests have run; read the position after them.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            check();
        },
        Qt::QueuedConnection);
}

void NearEndWatcher::check()
{
    // m_view turns null once the view is destroyed, which matters when the watcher has another
    // parent.
    if (!m_view || m_loading || !m_hasMore || !m_view->isVisible()) {
        return;
    }
    const QScrollBar *bar = m_view->verticalScrollBar();
    const int max = bar->maximum();
    const int value = bar->value();
    // A maximum of 0 means that all the rows fit. The user cannot scroll then, so a list that
    // requires scrolling does not ask here.
    if (max <= 0) {
        if (m_askWhenNotFilled && !m_requireScrolled) {
            m_loading = true;
            Q_EMIT loadMore();
        }
        return;
    }
    if (m_requireScrolled && value <= 0) {
        return;
    }
    // With a maximum of 1000 and a threshold of 200, position 800 asks and 799 does not. A maximum
    // below the threshold asks even at position 0, unless scrolling is required.
    if (value >= max - m_threshold) {
        // Marked as loading until the owner says otherwise, so one approach asks once.
        m_loading = true;
        Q_EMIT loadMore();
    }
}

// ---------------------------------------------------------------------------------------

LoadFailure::LoadFailure(const QString &objectName, QWidget *parent)
    : QWidget(parent), m_title(new QLabel(this)), m_reason(new QLabel(this)),
      m_retry(new OutlinedButton(objectName + QStringLiteral("Retry"), QStringLiteral("Retry"), this))
{
    setObjectName(objectName);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(pad::L, pad::Xl, pad::L, pad::Xl);
    column->setSpacing(pad::S);
    // Given more room than it needs (in place of a whole list), it stands in the middle of it.
    column->addStretch(1);
    auto *icon = new QLabel(this);
    icon->setObjectName(objectName + QStringLiteral("Icon"));
    icon->setPixmap(iconPixmap(Icon::Warning, 36, Theme::color(Token::Error), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    m_title->setObjectName(objectName + QStringLiteral("Title"));
    m_reason->setObjectName(objectName + QStringLiteral("Reason"));
    for (QLabel *label : { m_title, m_reason }) {
        // Failure texts may contain "<" or "&"; plain text shows them literally instead of as
        // markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    m_title->setFont(Theme::font(15, QFont::DemiBold));
    m_reason->setFont(Theme::font(13));
    m_reason->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Token::Label)));
    auto *retry = static_cast<OutlinedButton *>(m_retry);
    retry->setIcon(Icon::Refresh);
    retry->setMinimumWidth(140);
    column->addSpacing(pad::S);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_retry, &QAbstractButton::clicked, this, &LoadFailure::retryRequested);
}

void LoadFailure::setFailure(const QString &title, const QString &reason)
{
    m_title->setText(title);
    m_reason->setText(reason);
    m_reason->setVisible(!reason.isEmpty());
}

QString LoadFailure::title() const
{
    return m_title->text();
}

QString LoadFailure::reason() const
{
    return m_reason->text();
}

QAbstractButton *LoadFailure::retryButton() const
{
    return m_retry;
}

void LoadFailure::retryIfShown()
{
    // isHidden() tests this widget's own flag, not its ancestors, so a panel on a page that is
    // itself out of sight still asks.
    if (!isHidden())
        Q_EMIT retryRequested();
}

// ---------------------------------------------------------------------------------------

InfiniteList::InfiniteList(const QString &objectName, int threshold, QWidget *parent)
    : QScrollArea(parent), m_content(new QWidget), m_rows(new QVBoxLayout(m_content)),
      m_footer(new QWidget(m_content)),
      m_spinner(new Spinner(objectName + QStringLiteral("Spinner"), 28, 3, m_footer)),
      m_empty(new QLabel(m_content))
{
    setObjectName(objectName);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->setObjectName(objectName + QStringLiteral("Content"));
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(pad::S);
    auto *footerRow = new QHBoxLayout(m_footer);
    footerRow->setContentsMargins(0, pad::M, 0, pad::M);
    footerRow->addStretch();
    footerRow->addWidget(m_spinner);
    footerRow->addStretch();
    m_footer->hide();
    m_empty->setObjectName(objectName + QStringLiteral("Empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setProperty("kind", QStringLiteral("secondary"));
    m_empty->setContentsMargins(0, pad::Xl, 0, pad::Xl);
    m_empty->hide();
    // These three items stay last in the layout in this order; the "3" in addRow, clearRows and
    // rowCount stands for them, so adding another means changing it there.
    m_rows->addWidget(m_empty);
    m_rows->addWidget(m_footer);
    m_rows->addStretch(1);
    setWidget(m_content);
    m_watcher = new NearEndWatcher(this, threshold, this);
    // The watcher has already set its loading flag when this runs, so the spinner is up before the
    // owner's slot starts.
    connect(m_watcher, &NearEndWatcher::loadMore, this, [this] {
        updateFooter();
        Q_EMIT loadMore();
    });
}

// The content widget becomes the row's parent. With two rows the layout holds five items, so the
// new row goes in at index 2. A row the caller has hidden explicitly stays hidden but still counts
// in rowCount().
void InfiniteList::addRow(QWidget *row)
{
    // Rows go above the empty text, the footer and the final stretch.
    m_rows->insertWidget(m_rows->count() - 3, row);
    // The layout would show the row only on the next turn of the event loop; show it now
    // so the range the watcher reads already counts it.
    if (!row->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        row->show();
    }
    updateFooter();
    m_watcher->recheck();
}

void InfiniteList::clearRows()
{
    while (m_rows->count() > 3) {
        QLayoutItem *item = m_rows->takeAt(0);
        if (QWidget *w = item->widget()) {
            // Deleted on a later turn, so a row may trigger the clearing from its own signal
            // handler.
            w->deleteLater();
        }
        delete item;
    }
    verticalScrollBar()->setValue(0);
    updateFooter();
}

int InfiniteList::rowCount() const
{
    return m_rows->count() - 3;
}

QWidget *InfiniteList::row(int index) const
{
    // The bounds keep the empty text and the footer from being handed out as rows.
    if (index < 0 || index >= rowCount()) {
        return nullptr;
    }
    return m_rows->itemAt(index)->widget();
}

void InfiniteList::setEmptyText(const QString &text)
{
    m_empty->setText(text);
    updateFooter();
}

void InfiniteList::setLoading(bool loading)
{
    m_watcher->setLoading(loading);
    updateFooter();
}

void InfiniteList::setHasMore(bool hasMore)
{
    m_watcher->setHasMore(hasMore);
    updateFooter();
}

void InfiniteList::updateFooter()
{
    // Once there is nothing more, a loading flag still set shows no spinner, and the empty text
    // may appear. Whatever changes the rows, the text or the watcher's flags must call this
    // afterwards.
    const bool loading = m_watcher->isLoading() && m_watcher->hasMore();
    m_footer->setVisible(loading);
    m_empty->setVisible(!loading && rowCount() == 0 && !m_empty->text().isEmpty());
}

// ---------------------------------------------------------------------------------------

QCoro::Task<void> runRefresh(std::function<QCoro::Task<void>()> handler)
{
    // The handler is a copy: it lives for the whole run even if its owner sets a new one.
    try {
        co_await handler();
    } catch (const std::exception &e) {
        // The exception ends here, so refresh() goes on to reset its busy state after a failed
        // reload.
        qWarning("Refresh failed: %s", e.what());
    }
}

RefreshButton::RefreshButton(const QString &objectName, QWidget *parent)
    : KitButton(objectName, QString(), parent)
{
    setToolTip(tr("Refresh (F5)"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spin.setInterval(16);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // Each 16 ms tick turns the icon by its share of a full circle: a duration of 960 ms would
        // give 6 degrees. The remainder keeps the angle below 360.
        m_angle = std::fmod(m_angle + 360.0 * 16 / duration::Spinner, 360.0);
        update();
    });
    // The returned task is dropped; a QCoro task starts at once and runs on without its handle.
    connect(this, &QAbstractButton::clicked, this, [this] { refresh(); });
}

void RefreshButton::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void RefreshButton::bindShortcut(QWidget *host)
{
    // The host owns the shortcut while the button is the connection's context, so either may be
    // destroyed first. F5 acts when the focus is on the host or inside it.
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F5), host);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { refresh(); });
}

QCoro::Task<void> RefreshButton::refresh()
{
    // A call during a running refresh, or without a handler, completes at once and emits no
    // signals; it does not wait for the running one.
    if (m_refreshing || !m_handler) {
        co_return;
    }
    // The button can be destroyed while the handler is suspended, so no member may be touched
    // after the await until this pointer has been tested.
    QPointer<RefreshButton> self(this);
    m_refreshing = true;
    // With motion off the icon stands still, and its colour alone shows the reload.
    if (motion::enabled()) {
        m_spin.start();
    }
    update();
    Q_EMIT refreshStarted();
    co_await runRefresh(m_handler);
    if (!self) {
        co_return;
    }
    // Reset before refreshFinished(), so a slot of that signal can start the next refresh.
    m_refreshing = false;
    m_spin.stop();
    m_angle = 0;
    update();
    Q_EMIT refreshFinished();
}

QSize RefreshButton::sizeHint() const
{
    return QSize(40, 40);
}

void RefreshButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    const QRectF r(rect());
    if (hovered() || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(Token::Overlay));
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
    }
    const qreal s = 22;
    // Moving the origin to the centre first makes the icon turn about its own middle; its square
    // runs from -11 to 11 on both axes.
    p.translate(r.center());
    p.rotate(m_angle);
    paintIcon(p, QRectF(-s / 2, -s / 2, s, s), Icon::Refresh,
        m_refreshing ? Theme::color(Token::Primary) : Theme::color(Token::Label));
}

} // namespace ui
