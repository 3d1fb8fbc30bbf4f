/*
 * Keeps a stack of pages in m_entries, the last one on top, in step with the PageStack that
 * displays them. The push variants all end in pushEntry(), which gives the entry a Completion
 * whose task the caller awaits; removeEntry() takes an entry out and completes it with a result.
 * Named routes are turned into pages by resolve() first. pop() and popUntil() act at once, while
 * maybePop() and maybePopToRoot() go through leaveAskingForEdits() when a page may hold edits.
 * Back requests offer the page's handler the first say and then fall back on maybePop().
 */
#include "ui/nav/Navigator.h"

#include "ui/anim/Animation.h"
#include "ui/controls/FormKeys.h"
#include "ui/nav/PageStack.h"
#include "ui/nav/PageTransition.h"
#include "ui/nav/UnsavedEdits.h"

#include <QtCore/QLoggingCategory>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace ui {

Q_LOGGING_CATEGORY(lcNav, "karvello.ui.nav")

namespace {

// The holder has no meta-object of its own, so findChildren<BackHandlerHolder *> would
// match every child of a page: it is looked up by this name.
const QString kBackHandlerName = QStringLiteral("_ui_backHandler");

// Holds a page's back handler; a child of the page, so it goes with it.
class BackHandlerHolder : public QObject
{
public:
    BackHandlerHolder(QObject *parent, std::function<bool()> h) : QObject(parent), handler(std::move(h))
    {
        setObjectName(kBackHandlerName);
    }
    std::function<bool()> handler;
};

QWidget *defaultUnknownPage(const RouteSettings &settings)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("unknownRoutePage"));
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(QStringLiteral("No route registered for ") + settings.name, page);
    label->setObjectName(QStringLiteral("unknownRouteText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    return page;
}

// Whatever is not Slide fades. Transition::None does not get this far, because both callers skip
// the animation for it.
PageTransition::Kind kindFor(Transition t, bool in)
{
    if (t == Transition::Slide)
        return in ? PageTransition::Kind::SlideIn : PageTransition::Kind::SlideOut;
    return in ? PageTransition::Kind::FadeIn : PageTransition::Kind::FadeOut;
}

// The source of the back request being answered; set for the length of one request.
BackSource g_backSource = BackSource::System;

// Restores the previous source instead of a fixed one, so a request made while another is being
// answered leaves the outer one's source intact. The destructor does this on every return path.
class BackSourceScope
{
public:
    explicit BackSourceScope(BackSource source) : m_previous(g_backSource) { g_backSource = source; }
    ~BackSourceScope() { g_backSource = m_previous; }
    BackSourceScope(const BackSourceScope &) = delete;
    BackSourceScope &operator=(const BackSourceScope &) = delete;

private:
    BackSource m_previous;
};

} // namespace

Navigator::Navigator(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new PageStack(this);
    m_stack->setObjectName(QStringLiteral("navigatorStack"));
    layout->addWidget(m_stack);
    m_transition = new PageTransition(this);
}

Navigator::~Navigator()
{
    // Whoever still waits on a page hears that it is gone.
    for (auto &entry : m_entries)
        entry.done.complete(QVariant());
}

void Navigator::setRoutes(const QHash<QString, RouteBuilder> &routes)
{
    m_routes = routes;
}

void Navigator::addRoute(const QString &name, RouteBuilder builder)
{
    m_routes.insert(name, std::move(builder));
}

void Navigator::setGeneratedRouteHandler(RouteGenerator generator)
{
    m_generator = std::move(generator);
}

void Navigator::setUnknownRouteHandler(RouteBuilder builder)
{
    m_unknown = std::move(builder);
}

void Navigator::setDefaultTransition(Transition transition)
{
    // Default here would refer to itself, so it is stored as Fade, and effective() can hand the
    // stored value straight to pushEntry().
    m_defaultTransition = transition == Transition::Default ? Transition::Fade : transition;
}

// The key and the navigator point at each other. The old key is unlinked first so that it no
// longer leads here; a null key only unlinks.
void Navigator::setKey(NavigatorKey *key)
{
    if (m_key)
        m_key->m_navigator = nullptr;
    m_key = key;
    if (key)
        key->m_navigator = this;
}

Transition Navigator::effective(Transition t) const
{
    return t == Transition::Default ? m_defaultTransition : t;
}

// Tries the route table, then the generator, then the unknown-route handler, then the built-in
// page. A builder or generator that gives no page passes the request on, so the returned route
// always has one.
Route Navigator::resolve(const QString &name, const QVariant &arguments)
{
    const RouteSettings opened { name, arguments };
    // Builders get m_stack as the host, but the entry is stored without it: `opened` leaves it
    // out, and it is cleared from a generated route below.
    const RouteSettings asked { name, arguments, m_stack };
    if (auto it = m_routes.constFind(name); it != m_routes.constEnd() && *it) {
        if (QWidget *page = (*it)(asked))
            return Route { page, opened, Transition::Default };
    }
    if (m_generator) {
        if (auto route = m_generator(asked); route && route->page) {
            route->settings.host = nullptr;
            return *route;
        }
    }
    qCInfo(lcNav) << "no route registered for" << name;
    QWidget *page = m_unknown ? m_unknown(asked) : nullptr;
    return Route { page ? page : defaultUnknownPage(opened), opened, Transition::Default };
}

// A null page completes at once with a null result and leaves the stack as it was. Callers that go
// on to remove other entries must check for that themselves.
Completion<QVariant> Navigator::pushEntry(Route route, Transition transition)
{
    Completion<QVariant> done;
    if (!route.page) {
        qCWarning(lcNav) << "push of a null page ignored";
        done.complete(QVariant());
        return done;
    }
    // The caller's transition wins, then the route's own, then the navigator's default. A route
    // marked Slide pushed with Default slides; pushed with Fade, it fades.
    if (route.transition != Transition::Default && transition == Transition::Default)
        transition = route.transition;
    transition = effective(transition);

    QWidget *below = currentPage();
    const bool animate = below && isVisible() && transition != Transition::None && Animation::enabled();
    QPixmap belowShot;
    // Taken before the new page becomes the current one, while the page below is still on show.
    if (animate)
        belowShot = below->grab();

    Entry entry;
    entry.page = route.page;
    entry.settings = route.settings;
    entry.done = done;
    entry.transition = transition;
    m_entries.append(entry);
    // Enter on the page moves through its fields and then presses its one primary button.
    enterScope(route.page);
    m_stack->addWidget(route.page);
    m_stack->setCurrentWidget(route.page);

    if (animate) {
        // The layout may not have sized the new page yet, and the grab below needs it at its final
        // size.
        route.page->resize(m_stack->size());
        m_transition->run(kindFor(transition, true), belowShot, route.page->grab());
    }
    Q_EMIT pagePushed(route.page);
    Q_EMIT currentChanged(route.page);
    Q_EMIT stackChanged();
    return done;
}

// The entry leaves m_entries before any signal goes out, so a slot for pagePopped() already sees
// the shorter stack. An entry whose page is already gone still completes, so its waiter is not
// left hanging.
void Navigator::removeEntry(int index, const QVariant &result)
{
    Entry entry = m_entries.takeAt(index);
    if (entry.page) {
        m_stack->removeWidget(entry.page);
        entry.page->hide();
        // Deferred because the pop may come from the page's own code, such as a button's click
        // handler, which must be able to return first. Slots for pagePopped() also still get a
        // live page.
        entry.page->deleteLater();
        Q_EMIT pagePopped(entry.page);
    }
    entry.done.complete(result);
}

// Needs at least two entries, since it reads the one below the top. It leaves stackChanged() to
// the caller, which may have removed other entries too.
void Navigator::popTop(const QVariant &result, bool animate)
{
    const Entry &top = m_entries.last();
    QWidget *leaving = top.page;
    QWidget *revealed = m_entries.at(m_entries.size() - 2).page;
    animate = animate && leaving && revealed && isVisible() && top.transition != Transition::None
        && Animation::enabled();
    QPixmap leavingShot;
    if (animate)
        leavingShot = leaving->grab();
    // `top` refers into m_entries and is no longer valid after removeEntry(), so the transition is
    // copied out first.
    const Transition transition = top.transition;
    if (revealed)
        m_stack->setCurrentWidget(revealed);
    removeEntry(int(m_entries.size()) - 1, result);
    if (animate)
        m_transition->run(kindFor(transition, false), revealed->grab(), leavingShot);
    Q_EMIT currentChanged(revealed);
}

QCoro::Task<QVariant> Navigator::push(QWidget *page, PushOptions options, const QVariant &arguments)
{
    return pushEntry(
        Route { page, RouteSettings { QString(), arguments }, Transition::Default }, options.transition)
        .task();
}

QCoro::Task<QVariant> Navigator::pushNamed(
    const QString &name, const QVariant &arguments, PushOptions options)
{
    return pushEntry(resolve(name, arguments), options.transition).task();
}

// The new page goes on first and the old top is then taken from under it, so the page further down
// is never revealed. From [A, B], opening C gives [A, B, C], and removing index 3 - 2 = 1 leaves
// [A, C]. On an empty stack this is a plain push.
QCoro::Task<QVariant> Navigator::pushReplacementNamed(
    const QString &name, const QVariant &arguments, const QVariant &result, PushOptions options)
{
    const bool hadTop = !m_entries.isEmpty();
    auto done = pushEntry(resolve(name, arguments), options.transition);
    if (hadTop && m_entries.size() >= 2)
        removeEntry(int(m_entries.size()) - 2, result);
    // pushEntry() already emitted this while the old page was still listed; listeners hear it
    // again now that the page is gone.
    Q_EMIT stackChanged();
    return done.task();
}

QCoro::Task<QVariant> Navigator::pushReplacement(QWidget *page, const QVariant &result, PushOptions options)
{
    const bool hadTop = !m_entries.isEmpty();
    auto done = pushEntry(Route { page, {}, Transition::Default }, options.transition);
    // A null page pushes nothing. Without the check on `page`, the entry removed would be the one
    // below the present top.
    if (hadTop && m_entries.size() >= 2 && page)
        removeEntry(int(m_entries.size()) - 2, result);
    Q_EMIT stackChanged();
    return done.task();
}

QCoro::Task<QVariant> Navigator::pushNamedAndRemoveUntil(
    const QString &name, const QVariant &arguments, RoutePredicate keep, PushOptions options)
{
    return pushRemoving(resolve(name, arguments), keep, options.transition).task();
}

QCoro::Task<QVariant> Navigator::pushAndRemoveUntil(QWidget *page, RoutePredicate keep, PushOptions options)
{
    return pushRemoving(Route { page, {}, Transition::Default }, keep, options.transition).task();
}

// From [A, B, C], pushing D with a predicate that keeps A removes C, then B, and leaves [A, D]. An
// empty predicate keeps nothing below the new page. Going downwards means that a removal does not
// shift the indices still to be visited.
Completion<QVariant> Navigator::pushRemoving(Route route, const RoutePredicate &keep, Transition transition)
{
    const int below = int(m_entries.size());
    auto done = pushEntry(std::move(route), transition);
    if (int(m_entries.size()) == below)
        return done; // nothing was pushed: leave the stack as it is
    // Remove from just under the new page downwards until a page is kept.
    for (int i = below - 1; i >= 0; --i) {
        const Entry &e = m_entries.at(i);
        if (keep && keep(RouteInfo { e.settings, i, e.page }))
            break;
        removeEntry(i, QVariant());
    }
    Q_EMIT stackChanged();
    return done;
}

// Goes at once, without asking about edits or running the page's back handler; maybePop() is the
// variant that asks.
bool Navigator::pop(const QVariant &result)
{
    if (!canPop())
        return false;
    popTop(result, true);
    Q_EMIT stackChanged();
    return true;
}

// True means that the request was taken up, not that the page has gone: the pop happens in the
// callback.
bool Navigator::maybePop(const QVariant &result)
{
    if (!canPop())
        return false;
    QPointer<Navigator> self(this);
    QPointer<QWidget> top = currentPage();
    leaveAskingForEdits(top, [self, top, result] {
        // Only the page that was asked about goes, and only while it is still on top.
        if (self && top && self->currentPage() == top)
            self->pop(result);
    });
    return true;
}

bool Navigator::hasUnsavedEdits() const
{
    return ui::asksBeforeLeaving(currentPage());
}

void Navigator::maybePopToRoot()
{
    QWidget *edited = nullptr;
    // Stops above index 0, because the root page stays and so has nothing to lose.
    for (int i = int(m_entries.size()) - 1; i > 0 && !edited; --i) {
        if (ui::asksBeforeLeaving(m_entries.at(i).page))
            edited = m_entries.at(i).page;
    }
    if (!edited) {
        popToRoot();
        return;
    }
    QPointer<Navigator> self(this);
    leaveAskingForEdits(edited, [self] {
        if (self)
            self->popToRoot();
    });
}

// From [A, B, C, D] with a predicate that keeps B, the target is 1: C is removed quietly, then D
// is popped with its transition. The search stops at index 0 whatever the predicate says, so the
// root is never removed. If the top itself matches, nothing happens.
void Navigator::popUntil(const RoutePredicate &keep)
{
    int target = int(m_entries.size()) - 1;
    while (target > 0) {
        const Entry &e = m_entries.at(target);
        if (keep && keep(RouteInfo { e.settings, target, e.page }))
            break;
        --target;
    }
    if (target >= int(m_entries.size()) - 1)
        return;
    // Pages between the target and the top go without a show; the top one animates.
    while (int(m_entries.size()) - 2 > target)
        removeEntry(int(m_entries.size()) - 2, QVariant());
    popTop(QVariant(), true);
    Q_EMIT stackChanged();
}

void Navigator::popToRoot()
{
    popUntil(isFirst());
}

RoutePredicate Navigator::isFirst()
{
    return [](const RouteInfo &info) { return info.isFirst(); };
}

RoutePredicate Navigator::withName(const QString &name)
{
    return [name](const RouteInfo &info) { return info.settings.name == name; };
}

BackSource Navigator::backSource()
{
    return g_backSource;
}

// A handler that returns true ends the request; one that returns false lets the normal pop go
// ahead. The handler is asked even when nothing can be popped, so a root page can answer back too.
bool Navigator::handleBack(BackSource source)
{
    const BackSourceScope scope(source);
    if (QWidget *top = currentPage()) {
        const auto holders
            = top->findChildren<BackHandlerHolder *>(kBackHandlerName, Qt::FindDirectChildrenOnly);
        for (auto *holder : holders) {
            if (holder->handler && holder->handler())
                return true;
        }
    }
    return maybePop();
}

bool Navigator::backOnePage()
{
    const BackSourceScope scope(BackSource::Escape);
    QWidget *top = currentPage();
    if (!top)
        return false;
    // A navigator shown inside the top page (a shell's selected tab) goes back first.
    const auto inner = top->findChildren<Navigator *>();
    for (Navigator *nav : inner) {
        // Visibility picks out the tab being shown. The check on of() keeps to navigators directly
        // inside this one; deeper ones are reached by the recursive call.
        if (nav->isVisibleTo(top) && Navigator::of(nav) == this && nav->backOnePage())
            return true;
    }
    // Checked before the handlers, unlike in handleBack(): a page that cannot be left is not asked
    // here, and false lets the caller try something else.
    if (!canPop())
        return false;
    const auto holders = top->findChildren<BackHandlerHolder *>(kBackHandlerName, Qt::FindDirectChildrenOnly);
    for (auto *holder : holders) {
        if (holder->handler && holder->handler())
            return true;
    }
    return maybePop();
}

// A page has one handler at a time: setting another replaces it, and an empty function just
// removes it.
void Navigator::setBackHandler(QWidget *page, std::function<bool()> handler)
{
    const auto old = page->findChildren<BackHandlerHolder *>(kBackHandlerName, Qt::FindDirectChildrenOnly);
    qDeleteAll(old);
    if (handler)
        new BackHandlerHolder(page, std::move(handler));
}

QWidget *Navigator::pageHost() const
{
    return m_stack;
}

QWidget *Navigator::currentPage() const
{
    return m_entries.isEmpty() ? nullptr : m_entries.last().page.data();
}

QWidget *Navigator::pageAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).page.data() : nullptr;
}

RouteSettings Navigator::currentSettings() const
{
    return m_entries.isEmpty() ? RouteSettings {} : m_entries.last().settings;
}

// Listed from the bottom up. A page opened with push() has an empty name here.
QStringList Navigator::routeNames() const
{
    QStringList names;
    for (const auto &e : m_entries)
        names << e.settings.name;
    return names;
}

bool Navigator::isTransitionRunning() const
{
    return m_transition->isRunning();
}

int Navigator::indexOfPage(const QWidget *page) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).page == page)
            return i;
    }
    return -1;
}

// The search starts at the parent, so a navigator never finds itself. rootOf() relies on this to
// climb one level per step and to end.
Navigator *Navigator::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<Navigator *>(w))
            return nav;
    }
    return nullptr;
}

Navigator *Navigator::rootOf(const QWidget *widget)
{
    Navigator *found = nullptr;
    for (Navigator *nav = of(widget); nav; nav = of(nav))
        found = nav;
    return found;
}

// The innermost navigator that lists an ancestor wins. For a label inside a page, the label itself
// is not listed, so the walk goes up until it meets the page. A widget outside any listed page
// gives empty settings.
RouteSettings Navigator::routeOf(const QWidget *widget)
{
    // Walk up to the page: the widget whose navigator lists it.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (Navigator *nav = of(w)) {
            const int i = nav->indexOfPage(w);
            if (i >= 0)
                return nav->m_entries.at(i).settings;
        }
    }
    return {};
}

} // namespace ui
