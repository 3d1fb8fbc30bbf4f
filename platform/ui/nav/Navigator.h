#pragma once

#include "ui/nav/Completion.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QStackedWidget;

namespace ui {

class NavigatorKey;
class PageTransition;

// What a page was opened with: the route's name (empty for a page pushed as a widget)
// and its arguments (rows and argument maps are QVariantMaps).
struct RouteSettings
{
    QString name;
    QVariant arguments;
    // Only while a builder runs: the widget the page will live in. A page made as its child
    // is put on the stack as it is; one made without a parent is moved in, and with the
    // application's style sheet Qt then polishes each of its widgets again and sends each a
    // style change (a tenth of a screen's opening).
    QWidget *host = nullptr;
};

enum class Transition {
    Default, // the navigator's default (see setDefaultTransition)
    None,
    Fade, // cross-fade of the new page over the old one
    Slide, // the new page slides in from the right, back out to the right on pop
};

// Where a back request comes from. Esc goes back through pages only: it never ends the
// program. The system back (Alt+Left, the mouse back button) follows each shell's own rule.
enum class BackSource {
    System,
    Escape,
};

struct PushOptions
{
    Transition transition = Transition::Default;
};

// A page built by a generated-route hook: it may carry other settings than the ones asked
// for (a hook can open a page that carries neither the name nor the arguments).
struct Route
{
    QWidget *page = nullptr;
    RouteSettings settings;
    Transition transition = Transition::Default;
};

using RouteBuilder = std::function<QWidget *(const RouteSettings &)>;
using RouteGenerator = std::function<std::optional<Route>(const RouteSettings &)>;
// One page of a stack as a predicate sees it (bottom is index 0).
struct RouteInfo
{
    RouteSettings settings;
    int index = 0;
    QWidget *page = nullptr;
    bool isFirst() const { return index == 0; }
};
using RoutePredicate = std::function<bool(const RouteInfo &)>;

// A stack of pages with named routes. Each push returns a task that completes with the
// page's result when it leaves the stack (null when it is removed without one). The
// navigator owns its pages; covered pages stay alive with their state. Screens never see
// the stacked widget underneath: they find their navigator with `Navigator::of(this)`.
class Navigator : public QWidget
{
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // --- Route table ---------------------------------------------------------------
    void setRoutes(const QHash<QString, RouteBuilder> &routes);
    void addRoute(const QString &name, RouteBuilder builder);
    // Asked for a name that is not in the table; nullopt means "nothing here".
    void setGeneratedRouteHandler(RouteGenerator generator);
    // Asked when neither the table nor the hook knows a name. Without one, a plain page
    // naming the route is shown.
    void setUnknownRouteHandler(RouteBuilder builder);
    void setDefaultTransition(Transition transition);
    Transition defaultTransition() const { return m_defaultTransition; }

    // --- Pushing ---------------------------------------------------------------------
    // The first page pushed becomes the root and is shown without a transition.
    QCoro::Task<QVariant> push(QWidget *page, PushOptions options = {}, const QVariant &arguments = {});
    QCoro::Task<QVariant> pushNamed(
        const QString &name, const QVariant &arguments = {}, PushOptions options = {});
    // Replaces the page on top; the replaced page's task completes with `result`.
    QCoro::Task<QVariant> pushReplacementNamed(const QString &name, const QVariant &arguments = {},
        const QVariant &result = {}, PushOptions options = {});
    QCoro::Task<QVariant> pushReplacement(
        QWidget *page, const QVariant &result = {}, PushOptions options = {});
    // Removes pages from the top until `keep` accepts one (a null predicate removes them
    // all: "clear the stack"), then pushes. Removed pages' tasks complete with null.
    QCoro::Task<QVariant> pushNamedAndRemoveUntil(const QString &name, const QVariant &arguments = {},
        RoutePredicate keep = {}, PushOptions options = {});
    QCoro::Task<QVariant> pushAndRemoveUntil(
        QWidget *page, RoutePredicate keep = {}, PushOptions options = {});

    // --- Popping ---------------------------------------------------------------------
    bool canPop() const { return m_entries.size() > 1; }
    // Pops the top page with `result`; refuses (false) when it is the only page.
    bool pop(const QVariant &result = {});
    // The user leaves the top page (back, a back arrow): popped at once, or when it holds
    // unsaved edits (setUnsavedEdits) after "Discard". False when it is the only page.
    bool maybePop(const QVariant &result = {});
    // Whether leaving the top page asks first: it holds unsaved edits or a write without an
    // answer yet.
    bool hasUnsavedEdits() const;
    // popToRoot for the user (a tap on a shell's tab): when a page above the first holds
    // unsaved edits or an unanswered write, asks first and pops only on the user's word.
    void maybePopToRoot();
    // Pops until `keep` accepts the top page or only the root is left.
    void popUntil(const RoutePredicate &keep);
    void popToRoot();
    static RoutePredicate isFirst();
    static RoutePredicate withName(const QString &name);

    // System back: the page on top gets the first word through its back handler (true:
    // handled); otherwise the top page is popped when it can be. False: nothing happened.
    bool handleBack(BackSource source = BackSource::System);
    // `handler` returns true when it handled the request (a shell driving its tabs, a page
    // that must not be left). It lives as long as `page`.
    static void setBackHandler(QWidget *page, std::function<bool()> handler);
    // Back by exactly one page (Esc): the innermost navigator shown that can go back pops
    // its top page (a shell's selected tab before the window's stack), after that page's
    // back handler had the first word. False when no navigator shown can go back; the
    // caller then makes it a system back request (the shell's own answer at a tab's root).
    bool backOnePage();
    // Where the back request being answered now came from (System outside one): a back
    // handler that would end the program does not for Esc.
    static BackSource backSource();

    // --- Introspection ---------------------------------------------------------------
    int depth() const { return int(m_entries.size()); }
    QWidget *currentPage() const;
    // The widget pages live in: a page made as its child goes on the stack without the
    // restyle of every widget that moving it in costs (see RouteSettings::host).
    QWidget *pageHost() const;
    QWidget *pageAt(int index) const;
    RouteSettings currentSettings() const;
    QStringList routeNames() const; // bottom to top; empty names for unnamed pages
    bool isTransitionRunning() const;

    // The nearest navigator above `widget` (nullptr when none).
    static Navigator *of(const QWidget *widget);
    // The outermost navigator above `widget`.
    static Navigator *rootOf(const QWidget *widget);
    // The route of the page that contains `widget`, in its nearest navigator.
    static RouteSettings routeOf(const QWidget *widget);
    static QVariant argumentsOf(const QWidget *widget) { return routeOf(widget).arguments; }

    void setKey(NavigatorKey *key);

Q_SIGNALS:
    void pagePushed(QWidget *page);
    void pagePopped(QWidget *page);
    // The page on top changed: a page was pushed over `page`'s predecessor or `page` was
    // revealed by a pop. Screens that re-read their data when they come back listen here.
    void currentChanged(QWidget *page);
    void stackChanged();

private:
    struct Entry
    {
        QPointer<QWidget> page;
        RouteSettings settings;
        Completion<QVariant> done;
        Transition transition = Transition::None;
    };

    Route resolve(const QString &name, const QVariant &arguments);
    Completion<QVariant> pushEntry(Route route, Transition transition);
    Completion<QVariant> pushRemoving(Route route, const RoutePredicate &keep, Transition transition);
    void removeEntry(int index, const QVariant &result);
    void popTop(const QVariant &result, bool animate);
    Transition effective(Transition t) const;
    int indexOfPage(const QWidget *page) const;

    QStackedWidget *m_stack = nullptr;
    PageTransition *m_transition = nullptr;
    QList<Entry> m_entries;
    QHash<QString, RouteBuilder> m_routes;
    RouteGenerator m_generator;
    RouteBuilder m_unknown;
    Transition m_defaultTransition = Transition::Fade;
    QPointer<NavigatorKey> m_key;
};

// A global handle on a navigator, usable where no page is at hand (the application's
// `navigatorKey`). Holds no ownership: it is empty until a navigator attaches, and again
// after that navigator is gone.
class NavigatorKey : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Navigator *currentNavigator() const { return m_navigator; }
    bool isMounted() const { return !m_navigator.isNull(); }

private:
    friend class Navigator;
    QPointer<Navigator> m_navigator;
};

} // namespace ui
