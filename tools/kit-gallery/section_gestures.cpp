/*
 * Registers two gallery pages that show a pull and a swipe caught in mid-gesture. Each builder
 * lays out its widgets, then queues a zero-delay timer whose callback plays synthetic mouse events
 * through drag() and send(). A drag without a release leaves the gesture open, while the one
 * released past the trigger starts a reload that stays pending. The Register objects at the end
 * hand the builders' addresses to the gallery during static initialisation.
 */
#include "Gallery.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>

namespace {

// The gestures are shown part-way, as a finger leaves them: the gallery drags with the
// events a mouse would send.
// The pointer's path is fixed on the screen: the widget under it may move while it drags.
void send(QWidget *w, QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, w->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event can live on the stack and each move is
    // handled before the next position is mapped.
    QApplication::sendEvent(w, &e);
}

// Presses at the widget's centre, moves in four steps and releases only if asked. w must not be
// null and should be laid out by then, since the start point comes from its rect.
void drag(QWidget *w, QPoint by, bool release)
{
    const QPoint from = w->mapToGlobal(w->rect().center());
    send(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // For by = (-140, 0) the moves land 35, 70, 105 and 140 to the left. Step 4 covers the full
    // distance, so the release happens where the last move ended.
    for (int i = 1; i <= 4; ++i)
        send(w, QEvent::MouseMove, from + by * i / 4, Qt::LeftButton);
    // The buttons value is the state after the event, so letting go of the only button carries
    // NoButton.
    if (release)
        send(w, QEvent::MouseButtonRelease, from + by, Qt::NoButton);
}

// For i = 1 this gives inv1, INV-2026-0141, 11 Dec and ₹ 1180. The date stays a real one up to i =
// 21.
ui::ListTile *invoice(int i)
{
    auto *tile = new ui::ListTile(QStringLiteral("inv%1").arg(i), QStringLiteral("INV-2026-0%1").arg(140 + i),
        QStringLiteral("Paid · %1 Dec 2026").arg(10 + i));
    tile->setLeadingIcon(ui::Icon::Receipt);
    tile->setTrailingText(QStringLiteral("₹ %1").arg(1180 * i));
    tile->setClickable(true);
    return tile;
}

// A short list of invoices that can be pulled; `reload` runs on a pull.
QScrollArea *pullList(const QString &name, ui::PullToRefresh::Handler reload)
{
    auto *list = new QScrollArea;
    list->setObjectName(name);
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setFixedHeight(190);
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 1; i <= 4; ++i)
        column->addWidget(invoice(i));
    column->addStretch(1);
    list->setWidget(rows);
    new ui::PullToRefresh(list, std::move(reload));
    return list;
}

ui::Card *exercise(const QString &name, const QString &line)
{
    auto *card = new ui::Card(QStringLiteral("exercise"));
    card->setClickable(true);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    auto *title = new QLabel(name);
    title->setFont(ui::Theme::font(16, QFont::Bold));
    column->addWidget(title);
    auto *sets = new QLabel(line);
    sets->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Primary)));
    column->addWidget(sets);
    return card;
}

// One pointer makes one gesture at a time: each page holds one drag part-way.
QWidget *buildPull()
{
    auto *column = new QVBoxLayout;
    column->setSpacing(ui::pad::M);
    column->addWidget(gallery::caption(QStringLiteral("Let go past the mark: reloading")));
    // The long sleep keeps the reload unfinished, so the list stays in its reloading state. The
    // lambda is a coroutine and captures nothing: captures would live in the lambda object, not in
    // the coroutine frame.
    auto *reloading = pullList(QStringLiteral("reloading"),
        []() -> QCoro::Task<void> { co_await QCoro::sleepFor(std::chrono::hours(1)); });
    column->addWidget(reloading);
    column->addWidget(gallery::caption(QStringLiteral("Pulled down, not yet far enough")));
    auto *pulling = pullList(QStringLiteral("pulling"), []() -> QCoro::Task<void> { co_return; });
    column->addWidget(pulling);
    column->addStretch(1);
    QWidget *page = gallery::page(QStringLiteral("Pull to refresh"), column);
    // Runs from the event loop, after the builder has returned. With page as the context object,
    // the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, page, [reloading, pulling] {
        const int trigger = ui::gesture::kPullTrigger;
        drag(reloading->widget()->findChild<QLabel *>(), QPoint(0, trigger + 40), true);
        // The product comes first because this is integer arithmetic: 3 / 4 on its own would be 0.
        drag(pulling->widget()->findChild<QLabel *>(), QPoint(0, trigger * 3 / 4), false);
    });
    return page;
}

QWidget *buildSwipe()
{
    auto *column = new QVBoxLayout;
    column->setSpacing(ui::pad::M);
    column->addWidget(gallery::caption(QStringLiteral("Swiped part of the way to the left")));
    auto *swiped = new ui::SwipeToDismiss(QStringLiteral("swiped"),
        exercise(QStringLiteral("Bench press"), QStringLiteral("Sets: 4 • Reps: 8 • Rest 90s")),
        ui::SwipeToDismiss::Direction::Left);
    column->addWidget(swiped);
    column->addWidget(gallery::caption(QStringLiteral("At rest")));
    column->addWidget(new ui::SwipeToDismiss(QStringLiteral("resting"),
        exercise(QStringLiteral("Barbell squat"), QStringLiteral("Sets: 5 • Reps: 5")),
        ui::SwipeToDismiss::Direction::Left));
    column->addStretch(1);
    QWidget *page = gallery::page(QStringLiteral("Swipe to delete"), column);
    QTimer::singleShot(0, page, [swiped] {
        // About a third of the page's width: short of the share that deletes.
        drag(swiped->content()->findChild<QLabel *>(), QPoint(-140, 0), false);
    });
    return page;
}

// Passes the builder's address, not a widget: this object is constructed before main() runs, when
// no QApplication exists yet.
gallery::Register pullPage { { QStringLiteral("14-pull-to-refresh"), QStringLiteral("Pull to refresh"), 140,
    { 420, 720 }, &buildPull } };
gallery::Register swipePage { { QStringLiteral("15-swipe-to-delete"), QStringLiteral("Swipe to delete"), 150,
    { 420, 400 }, &buildSwipe } };

} // namespace
