#include "KitTestSupport.h"
#include "ui/anim/Animation.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/TabNavigators.h"

#include <QtWidgets/QLabel>

using kittest::watch;
using ui::Navigator;

namespace {

QWidget *namedPage(const ui::RouteSettings &s)
{
    auto *page = new QLabel(s.name);
    page->setObjectName(QStringLiteral("page:") + s.name);
    return page;
}

void addRoutes(Navigator &nav)
{
    for (const char *name : { "/", "/a", "/b", "/c", "/login" })
        nav.addRoute(QString::fromLatin1(name), namedPage);
}

} // namespace

class NavigatorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ui::Animation::setEnabled(false); }

    // A page's task completes with what it was popped with, and the covered page and its
    // state are the ones shown again.
    void pushNamedCompletesWithPopResult()
    {
        Navigator nav;
        addRoutes(nav);
        nav.pushNamed(QStringLiteral("/"));
        auto *root = nav.currentPage();
        root->setProperty("state", 7);
        QVERIFY(!nav.canPop());
        QVERIFY(!nav.pop(1)); // the root cannot be popped

        QList<QWidget *> shown;
        connect(&nav, &Navigator::currentChanged, this, [&](QWidget *p) { shown << p; });
        const QVariantMap row { { QStringLiteral("id"), 5 }, { QStringLiteral("name"), "Ann" } };
        auto result = watch(nav.pushNamed(QStringLiteral("/a"), row), this);
        QCOMPARE(Navigator::argumentsOf(nav.currentPage()).toMap(), row);
        QVERIFY(nav.canPop());
        QVERIFY(nav.pop(true));
        QTRY_VERIFY(result.done());
        QCOMPARE(result.get(), QVariant(true));
        QCOMPARE(nav.currentPage(), root);
        QCOMPARE(root->property("state").toInt(), 7);
        QCOMPARE(shown.size(), 2); // covered, then shown again
        QCOMPARE(shown.last(), root);
    }

    void unnamedPageAndPopWithoutResult()
    {
        Navigator nav;
        addRoutes(nav);
        nav.pushNamed(QStringLiteral("/"));
        auto *page = new QLabel(QStringLiteral("plain"));
        auto result = watch(nav.push(page, { ui::Transition::Slide }), this);
        QCOMPARE(nav.currentSettings().name, QString());
        QPointer<QWidget> guard(page);
        nav.pop();
        QTRY_VERIFY(result.done());
        QVERIFY(!result.get().isValid());
        QTRY_VERIFY(guard.isNull()); // popped pages are released
    }

    // Resolution order: table, then the generated-route hook, then the unknown page.
    void resolution_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("settingsName");
        QTest::newRow("table") << "/a"
                               << "page:/a"
                               << "/a";
        QTest::newRow("generated") << "/cb?code=x"
                                   << "generated"
                                   << "";
        QTest::newRow("unknown") << "/nowhere"
                                 << "unknownRoutePage"
                                 << "/nowhere";
    }
    void resolution()
    {
        QFETCH(QString, name);
        QFETCH(QString, page);
        QFETCH(QString, settingsName);
        Navigator nav;
        addRoutes(nav);
        nav.setGeneratedRouteHandler([](const ui::RouteSettings &s) -> std::optional<ui::Route> {
            if (!s.name.contains(QLatin1String("?code=")))
                return std::nullopt;
            auto *p = new QWidget;
            p->setObjectName(QStringLiteral("generated"));
            return ui::Route { p, {}, ui::Transition::Default }; // carries no name or arguments
        });
        nav.pushNamed(name, QVariantMap { { QStringLiteral("k"), 1 } });
        QCOMPARE(nav.currentPage()->objectName(), page);
        QCOMPARE(nav.currentSettings().name, settingsName);
        if (page == QLatin1String("unknownRoutePage")) {
            auto *text = nav.currentPage()->findChild<QLabel *>(QStringLiteral("unknownRouteText"));
            QVERIFY(text && text->text().endsWith(name));
        }
    }

    // A builder is handed the widget its page will live in; a page made there is the one
    // shown, covers and uncovers as any other, and the host is not kept in its settings.
    void pageMadeInItsHost()
    {
        QWidget window;
        auto *nav = new Navigator(&window);
        window.resize(400, 300);
        window.show();
        QList<QWidget *> hosts;
        for (const char *name : { "/", "/a" }) {
            nav->addRoute(QString::fromLatin1(name), [&hosts](const ui::RouteSettings &s) -> QWidget * {
                hosts << s.host;
                auto *page = new QLabel(s.name, s.host);
                page->setObjectName(QStringLiteral("page:") + s.name);
                return page;
            });
        }
        nav->pushNamed(QStringLiteral("/"));
        auto *root = nav->currentPage();
        nav->pushNamed(QStringLiteral("/a"));
        QCOMPARE(hosts, (QList<QWidget *> { nav->pageHost(), nav->pageHost() }));
        QCOMPARE(nav->currentPage()->objectName(), QStringLiteral("page:/a"));
        QTRY_VERIFY(nav->currentPage()->isVisible());
        QVERIFY(!root->isVisible());
        QCOMPARE(nav->currentSettings().host, nullptr);
        nav->pop();
        QCOMPARE(nav->currentPage(), root);
        QTRY_VERIFY(root->isVisible());
    }

    // Replacing and clearing the stack: each removed page's waiter hears its result.
    void replacementAndRemoveUntil()
    {
        Navigator nav;
        addRoutes(nav);
        nav.pushNamed(QStringLiteral("/"));
        auto a = watch(nav.pushNamed(QStringLiteral("/a")), this);
        auto b = watch(nav.pushReplacementNamed(QStringLiteral("/b"), {}, QStringLiteral("replaced")), this);
        QCOMPARE(nav.routeNames(), (QStringList { "/", "/b" }));
        QTRY_VERIFY(a.done());
        QCOMPARE(a.get(), QVariant(QStringLiteral("replaced")));

        nav.pushNamed(QStringLiteral("/c"));
        nav.pushNamedAndRemoveUntil(QStringLiteral("/a"), {}, Navigator::withName(QStringLiteral("/")));
        QCOMPARE(nav.routeNames(), (QStringList { "/", "/a" }));
        QTRY_VERIFY(b.done());
        QVERIFY(!b.get().isValid());

        // Clear the stack: nothing is kept, the new page is the only one.
        nav.pushNamedAndRemoveUntil(QStringLiteral("/login"));
        QCOMPARE(nav.routeNames(), QStringList { "/login" });
        QVERIFY(!nav.canPop());
    }

    void popUntil()
    {
        Navigator nav;
        addRoutes(nav);
        for (const char *n : { "/", "/a", "/b", "/c" })
            nav.pushNamed(QString::fromLatin1(n));
        nav.popUntil(Navigator::withName(QStringLiteral("/a")));
        QCOMPARE(nav.routeNames(), (QStringList { "/", "/a" }));
        nav.pushNamed(QStringLiteral("/b"));
        nav.popUntil(Navigator::withName(QStringLiteral("/missing"))); // stops at the root
        QCOMPARE(nav.routeNames(), QStringList { "/" });
    }

    // Each tab keeps its own stack; re-selecting a tab returns it to its root; pages find
    // their own (nested) navigator and the root one above the shell.
    void nestedTabs()
    {
        Navigator root;
        addRoutes(root);
        auto *tabs = new ui::TabNavigators;
        root.push(tabs);
        for (int i = 0; i < 3; ++i) {
            auto *nav = tabs->addNavigator(QStringLiteral("tab%1").arg(i));
            addRoutes(*nav);
            nav->pushNamed(QStringLiteral("/"));
        }
        auto *tab0Page = tabs->navigator(0)->currentPage();
        QCOMPARE(Navigator::of(tab0Page), tabs->navigator(0));
        QCOMPARE(Navigator::rootOf(tab0Page), &root);

        Navigator::of(tab0Page)->pushNamed(QStringLiteral("/a"));
        Navigator::of(tab0Page)->pushNamed(QStringLiteral("/b"));
        tabs->setCurrentIndex(1);
        tabs->navigator(1)->pushNamed(QStringLiteral("/c"));
        QCOMPARE(tabs->navigator(0)->routeNames(), (QStringList { "/", "/a", "/b" }));
        QCOMPARE(root.depth(), 1);

        tabs->setCurrentIndex(0); // switching keeps the stack
        QCOMPARE(tabs->navigator(0)->depth(), 3);
        tabs->setCurrentIndex(0); // re-selecting pops to the root
        QCOMPARE(tabs->navigator(0)->routeNames(), QStringList { "/" });
        QCOMPARE(tabs->navigator(1)->depth(), 2);
    }

    // Back goes to the top page's handler first; a page without one is popped; the root
    // page without a handler leaves everything as it is.
    void backHandling()
    {
        Navigator nav;
        addRoutes(nav);
        nav.pushNamed(QStringLiteral("/"));
        QVERIFY(!nav.handleBack());

        nav.pushNamed(QStringLiteral("/a"));
        int asked = 0;
        bool block = true;
        Navigator::setBackHandler(nav.currentPage(), [&] {
            ++asked;
            return block;
        });
        QVERIFY(nav.handleBack());
        QCOMPARE(nav.depth(), 2);
        block = false; // the handler declines: the page is popped
        QVERIFY(nav.handleBack());
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(asked, 2);
    }

    void keyFollowsNavigator()
    {
        ui::NavigatorKey key;
        QVERIFY(!key.isMounted());
        {
            Navigator nav;
            nav.setKey(&key);
            QCOMPARE(key.currentNavigator(), &nav);
        }
        QVERIFY(!key.isMounted());
    }

    // Waiters on pages still open when the navigator goes away are not left hanging.
    void destroyedNavigatorCompletesWaiters()
    {
        auto *nav = new Navigator;
        addRoutes(*nav);
        nav->pushNamed(QStringLiteral("/"));
        auto r = watch(nav->pushNamed(QStringLiteral("/a")), this);
        delete nav;
        QTRY_VERIFY(r.done());
    }

    // With animation on, a push over a shown navigator runs a snapshot transition that
    // ends by itself; the real pages switch at once.
    void transitionRunsOverSnapshots()
    {
        ui::Animation::setEnabled(true);
        Navigator nav;
        addRoutes(nav);
        nav.resize(400, 300);
        nav.show();
        nav.pushNamed(QStringLiteral("/"));
        nav.pushNamed(QStringLiteral("/a"), {}, { ui::Transition::Slide });
        QCOMPARE(nav.currentSettings().name, QStringLiteral("/a"));
        QVERIFY(nav.isTransitionRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!nav.isTransitionRunning(), 3000);
        nav.pop();
        QVERIFY(nav.isTransitionRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!nav.isTransitionRunning(), 3000);
        ui::Animation::setEnabled(false);
    }
};

QTEST_MAIN(NavigatorTest)
#include "tst_navigator.moc"
