/*
 * Checks the application's route tables from two sides. One side opens names on a real navigator
 * that init() builds anew for each test and data row, then compares the page's class and the name
 * and arguments the route carries. The other side reads the application's .cpp files as text:
 * routeConstants() resolves the constants, navigationCalls() collects the calls that open a page
 * by name and decides which navigator each goes through, and navigatedNamesAreRegistered() looks
 * each name up in the matching table. That side needs the source tree named in the environment,
 * and what it cannot resolve goes into one shared list of problems that fails the test at the end.
 */
#include "ui/anim/Animation.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/TabNavigators.h"
#include "ui/parts/ScreenParts.h"
#include "ui/routes/route_names.h"
#include "ui/routes/routes.h"
#include "ui/screens/shell/MemberHome.h"
#include "ui/screens/shell/ShellPages.h"

#include <QDirIterator>
#include <QLabel>
#include <QRegularExpression>
#include <QtTest>

namespace {

// One place in the sources that opens a page by name.
struct NavigationCall
{
    QString file; // relative to the source tree
    // Counted from 1, so that file and line together point at the call in an editor.
    int line = 0;
    QString name;
    bool throughRoot = false; // the window's navigator, else the nearest one (a shell's tab)
};

// A file that cannot be opened reads as empty text, so callers see no matches rather than an
// error. The minimum number of calls asserted in navigatedNamesAreRegistered() is what notices a
// scan that read nothing.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The names of routes::… as route_names.h spells them.
QHash<QString, QString> routeConstants(const QString &sourceDir)
{
    QHash<QString, QString> names;
    const QString text = readFile(sourceDir + QStringLiteral("/app/ui/routes/route_names.h"));
    static const QRegularExpression literal(
        QStringLiteral("inline const QString (\\w+) = QStringLiteral\\(\"([^\"]*)\"\\);"));
    // Literals go in before the aliases, because an alias takes its value from this same hash.
    for (const auto &m : literal.globalMatch(text))
        names.insert(m.captured(1), m.captured(2));
    // The word must be followed directly by a semicolon, so a QStringLiteral line cannot match
    // here. Aliases resolve in the order of the text: an alias of another alias finds its value
    // only if that one stands above it.
    static const QRegularExpression alias(QStringLiteral("inline const QString (\\w+) = (\\w+);"));
    for (const auto &m : alias.globalMatch(text))
        names.insert(m.captured(1), names.value(m.captured(2)));
    return names;
}

// Every call of the application that opens a page by name (push…Named, directly or through
// a screen's own helper that takes the name), with the navigator it goes through. A function
// is read from one line that starts with "}" to the next: the sources are formatted so.
QList<NavigationCall> navigationCalls(const QString &sourceDir, QStringList *problems)
{
    const QHash<QString, QString> constants = routeConstants(sourceDir);
    // Captures the first argument of the call. The routes:: and QStringLiteral forms stand before
    // the bare word, since \w+ tried first would stop after "routes". Because \s* also crosses
    // line ends, a call whose argument is wrapped onto the next line still matches.
    static const QRegularExpression pushCall(
        QStringLiteral("\\b(?:pushNamed|pushReplacementNamed|pushNamedAndRemoveUntil|withName)\\s*\\(\\s*("
                       "routes::\\w+|QStringLiteral\\(\"[^\"]*\"\\)|\\w+)"));
    // An optional class qualifier is passed over, so "void Foo::openPage(" captures "openPage",
    // the name by which the screen's other methods call it.
    static const QRegularExpression definedName(QStringLiteral("(?:\\w+::)?(\\w+)\\s*\\("));
    QList<NavigationCall> calls;
    // Walks the subdirectories too, but takes .cpp files only: a call written inline in a header
    // is not collected.
    QDirIterator it(sourceDir + QStringLiteral("/app"), { QStringLiteral("*.cpp") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The relative path serves both the messages and the later test for the member portal's
        // directory.
        const QString file = QDir(sourceDir).relativeFilePath(path);
        if (file.endsWith(QLatin1String("routes/routes.cpp")))
            continue; // the table itself
        const QStringList lines = readFile(path).split(QLatin1Char('\n'));
        // Functions of the file: [first line, last line].
        QList<QPair<int, int>> functions;
        int start = 0;
        for (int i = 0; i < lines.size(); ++i) {
            // Any line with "}" in its first column ends a range, so closing lines of types and
            // namespaces do as well. With such lines at indexes 4 and 9 the ranges are 0 to 4 and
            // 5 to 9; includes and comments above a function belong to its range.
            if (lines[i].startsWith(QLatin1Char('}'))) {
                functions.append({ start, i });
                start = i + 1;
            }
        }
        // Both ends of a range are inclusive, hence the + 1 in the length.
        auto bodyOf
            = [&](QPair<int, int> f) { return lines.mid(f.first, f.second - f.first + 1).join('\n'); };
        // Decides from the whole function body, not from the single call: true for the window's
        // navigator, false for the nearest one. A function that mentions both kinds or neither
        // gives no answer and leaves a problem behind, which fails the test, so a new way of
        // reaching a navigator has to be added to these patterns.
        auto kindOf = [&](const QString &body, const QString &where) -> std::optional<bool> {
            const bool root = body.contains(QLatin1String("rootOf("))
                || body.contains(QLatin1String("navigatorKey"))
                || body.contains(QLatin1String("currentNavigator()"))
                || body.contains(QLatin1String("navigator()->"));
            const bool nearest = body.contains(QLatin1String("Navigator::of("));
            // Equal flags mean both kinds were found or neither was; only when exactly one is set
            // does root alone give the answer.
            if (root == nearest) {
                problems->append(where + QStringLiteral(": cannot tell which navigator opens the page"));
                return std::nullopt;
            }
            return root;
        };
        // First the screen's own helpers that push a name they are given.
        QHash<QString, bool> helpers;
        for (const auto &f : functions) {
            const QString body = bodyOf(f);
            for (const auto &m : pushCall.globalMatch(body)) {
                const QString arg = m.captured(1);
                // A constant or a literal is a complete call and is left to the second pass. What
                // remains is a bare word, a name handed in from outside, which makes the enclosing
                // function a helper.
                if (arg.startsWith(QLatin1String("routes::"))
                    || arg.startsWith(QLatin1String("QStringLiteral")))
                    continue;
                // The helper's name: the first "Name(" of the function's opening lines.
                for (int i = f.first; i <= f.second; ++i) {
                    const auto d = definedName.match(lines[i]);
                    // Indented lines, preprocessor lines and comments can also hold "Name(", so
                    // only a line starting in the first column with code counts as the function's
                    // opening.
                    if (d.hasMatch() && !lines[i].startsWith(QLatin1Char(' '))
                        && !lines[i].startsWith(QLatin1Char('#'))
                        && !lines[i].startsWith(QLatin1String("//"))) {
                        // When the navigator is unclear, kindOf() has already noted the problem
                        // and the helper stays out of the set.
                        if (auto kind = kindOf(body, file + QStringLiteral(":") + QString::number(i + 1)))
                            helpers.insert(d.captured(1), *kind);
                        break;
                    }
                }
            }
        }
        // Turns a captured argument into the route name. A constant that route_names.h does not
        // define becomes "?routes::x", a name that fails the table lookup later instead of
        // vanishing. A bare word gives an empty string, which callers skip.
        auto nameOf = [&](const QString &arg) -> QString {
            if (arg.startsWith(QLatin1String("routes::")))
                return constants.value(arg.mid(8), QStringLiteral("?") + arg);
            // The opening QStringLiteral(" is 16 characters long and the closing quote and bracket
            // are 2 more. For "/due" the argument has 22 characters, so mid(16, 4) gives /due.
            if (arg.startsWith(QLatin1String("QStringLiteral(\"")))
                return arg.mid(16, arg.size() - 18);
            return QString();
        };
        QStringList helperNames = helpers.keys();
        // With no helpers the pattern must match nothing, which (?!) guarantees. An empty
        // alternation in its place would match after any function name and count ordinary calls as
        // helper calls.
        const QRegularExpression helperCall(helperNames.isEmpty()
                ? QStringLiteral("(?!)")
                : QStringLiteral("\\b(%1)\\s*\\(\\s*(routes::\\w+|QStringLiteral\\(\"[^\"]*\"\\))")
                      .arg(helperNames.join('|')));
        for (const auto &f : functions) {
            const QString body = bodyOf(f);
            // Turns an offset in the joined body into a line counted from 1. For a function
            // starting at index 40, a match after two line breaks is 40 + 2 + 1 = 43.
            auto lineOf = [&](qsizetype offset) { return f.first + int(body.left(offset).count('\n')) + 1; };
            for (const auto &m : pushCall.globalMatch(body)) {
                const QString name = nameOf(m.captured(1));
                // An empty name is the push inside a helper, which is counted where the helper is
                // called. The start route "/" is left out of the check.
                if (name.isEmpty() || name == QLatin1String("/"))
                    continue;
                const int line = lineOf(m.capturedStart());
                if (auto kind = kindOf(body, file + QStringLiteral(":") + QString::number(line)))
                    calls.append({ file, line, name, *kind });
            }
            // A call to a helper takes the helper's navigator, since the calling function may not
            // mention one at all. The helper's own definition does not match, because a constant
            // or literal must follow the bracket.
            for (const auto &m : helperCall.globalMatch(body)) {
                const QString name = nameOf(m.captured(2));
                if (!name.isEmpty() && name != QLatin1String("/"))
                    calls.append({ file, lineOf(m.capturedStart()), name, helpers.value(m.captured(1)) });
            }
        }
    }
    return calls;
}

// Gives one string for either outcome, so the data rows can expect a class name or the unknown
// page's whole message in the same column.
QString pageTitle(QWidget *page)
{
    if (!page)
        return QStringLiteral("(no page)");
    if (page->objectName() == QLatin1String("unknownRoutePage"))
        return QStringLiteral("unknown: ")
            + page->findChild<QLabel *>(QStringLiteral("unknownRouteText"))->text();
    return page->metaObject()->className();
}

} // namespace

class RoutesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ui::Navigator> nav;

private Q_SLOTS:
    // The tests read the current page directly after a push, without waiting for a transition.
    void initTestCase() { ui::Animation::setEnabled(false); }

    // Qt Test runs this before each test function and each data row. The splash page is the bottom
    // of the stack, so a page opened by a test stands at depth 2, and "gym-7" is the active gym
    // that accessTakesTheActiveGym() looks for.
    void init()
    {
        nav = std::make_unique<ui::Navigator>();
        nav->resize(400, 600);
        routes::installRootRoutes(*nav, { [] { return QStringLiteral("gym-7"); } });
        nav->pushNamed(routes::splash);
    }

    void cleanup() { nav.reset(); }

    // An invalid QVariant stands for no arguments. The last two columns tell the cases apart: a
    // table or unknown route carries the name and arguments it was asked for, while an auth link
    // leaves both empty.
    void opens_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("routeName"); // what the opened route carries
        QTest::addColumn<QVariant>("routeArguments");

        const QVariantMap postLoginArgs { { QStringLiteral("role"), QStringLiteral("Staff") },
            { QStringLiteral("phone"), QStringLiteral("9876543210") },
            { QStringLiteral("gymId"), QStringLiteral("g1") } };
        const QVariantMap member { { QStringLiteral("id"), QStringLiteral("m1") } };
        QTest::newRow("splash") << "/" << QVariant() << "SplashVideoScreen"
                                << "/" << QVariant();
        QTest::newRow("home") << "/home" << QVariant() << "HomeShell"
                              << "/home" << QVariant();
        QTest::newRow("member profile with its row")
            << "/memberProfile" << QVariant(member) << "MemberProfileScreen"
            << "/memberProfile" << QVariant(member);
        QTest::newRow("filtered members") << "/members_filtered" << QVariant() << "MembersFilteredScreen"
                                          << "/members_filtered" << QVariant();
        QTest::newRow("post-login by name keeps its arguments")
            << "/postLogin" << QVariant(postLoginArgs) << "PostLoginHandlerScreen"
            << "/postLogin" << QVariant(postLoginArgs);
        // Arguments are passed in on purpose here and an invalid QVariant is expected back, which
        // shows that the auth link drops them.
        QTest::newRow("login callback code")
            << "/login-callback?code=abc" << QVariant(postLoginArgs) << "PostLoginHandlerScreen"
            << "" << QVariant();
        QTest::newRow("access token in fragment")
            << "/cb#access_token=t&type=bearer" << QVariant() << "PostLoginHandlerScreen"
            << "" << QVariant();
        QTest::newRow("recovery") << "/reset#type=recovery" << QVariant() << "PostLoginHandlerScreen"
                                  << "" << QVariant();
        QTest::newRow("signup") << "/x?type=signup" << QVariant() << "PostLoginHandlerScreen"
                                << "" << QVariant();
        // The unknown page's route keeps the full requested name, query included.
        QTest::newRow("a token alone is unknown")
            << "/x?token=abc" << QVariant() << "unknown: ⚠️ No route registered for /x?token=abc"
            << "/x?token=abc" << QVariant();
        QTest::newRow("code without its question mark is unknown")
            << "/x&code=abc" << QVariant() << "unknown: ⚠️ No route registered for /x&code=abc"
            << "/x&code=abc" << QVariant();
        QTest::newRow("unknown") << "/nowhere" << QVariant()
                                 << "unknown: ⚠️ No route registered for /nowhere"
                                 << "/nowhere" << QVariant();
    }

    // Names in the table open their page with the caller's arguments; auth links open a
    // fresh router without name or arguments; anything else opens the unknown-route page.
    void opens()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, arguments);
        QFETCH(QString, page);
        QFETCH(QString, routeName);
        QFETCH(QVariant, routeArguments);
        nav->pushNamed(name, arguments);
        // The splash page from init() plus the one just opened; an auth link must add a single
        // page as well.
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(pageTitle(nav->currentPage()), page);
        QCOMPARE(nav->currentSettings().name, routeName);
        QCOMPARE(nav->currentSettings().arguments, routeArguments);
    }

    // Every name of the table opens its page, in the table's order: the built screens by
    // their class, the others as pages that name themselves.
    void everyRouteOpensItsPage()
    {
        // The order is part of the check, so a route added to or moved in the table needs the same
        // change here, and a new one also an entry in the hash of classes below.
        const QStringList expected { "/", "/home", "/memberHome", "/dashboard", "/members", "/memberForm",
            "/memberProfile", "/plans", "/invoices", "/invoice", "/due", "/payment", "/editInvoice",
            "/extrasInvoice", "/editMember", "/revenue", "/receipt", "/receiptInvoiceSettings",
            "/members_filtered", "/accountSettings", "/enquiry", "/expiry", "/inactive", "/phoneAuth",
            "/signup", "/verifyEmail", "/forgotPassword", "/postLogin", "/access", "/accessCard", "/devices",
            "/attendanceLog", "/dietPlan", "/savedDietPlans", "/fitnessCalculator", "/workoutPlan" };
        QStringList names;
        for (const auto &entry : routes::globalRoutes())
            names.append(entry.first);
        QCOMPARE(names, expected);
        // Every route opens its screen.
        const QHash<QString, QString> built { { "/", "SplashVideoScreen" }, { "/home", "HomeShell" },
            { "/memberHome", "MemberHome" }, { "/phoneAuth", "PhoneLoginScreen" },
            { "/postLogin", "PostLoginHandlerScreen" }, { "/accountSettings", "AccountSettingsScreen" },
            { "/signup", "EmailSignUpScreen" }, { "/verifyEmail", "EmailVerificationScreen" },
            { "/forgotPassword", "ForgotPasswordScreen" }, { "/memberForm", "MemberFormScreen" },
            { "/plans", "PlansScreen" }, { "/invoices", "InvoicesScreen" }, { "/invoice", "InvoiceScreen" },
            { "/payment", "PaymentScreen" }, { "/receipt", "ReceiptScreen" },
            { "/receiptInvoiceSettings", "ReceiptInvoiceSettingsScreen" }, { "/dietPlan", "DietPlanScreen" },
            { "/savedDietPlans", "SavedDietPlansScreen" },
            { "/fitnessCalculator", "FitnessCalculatorScreen" }, { "/workoutPlan", "WorkoutDaysScreen" },
            { "/access", "MachineMembersScreen" }, { "/accessCard", "MachineMembersScreen" },
            { "/devices", "DeviceManagementScreen" }, { "/attendanceLog", "AttendanceScreen" },
            { "/editInvoice", "EditInvoiceScreen" }, { "/extrasInvoice", "ExtrasSheet" },
            { "/editMember", "EditMemberSheet" }, { "/due", "DueMembersScreen" },
            { "/enquiry", "EnquiryScreen" }, { "/expiry", "ExpiryMembersScreen" },
            { "/inactive", "InactiveMembersScreen" }, { "/dashboard", "DashboardScreen" },
            { "/revenue", "RevenueScreen" }, { "/members", "MembersScreen" },
            { "/memberProfile", "MemberProfileScreen" }, { "/members_filtered", "MembersFilteredScreen" } };
        // Pages pile up without being popped, and each is opened without arguments, so every
        // screen in the table has to cope with being built from its name alone.
        for (const QString &name : expected) {
            nav->pushNamed(name);
            // Checked before the comparison so that a name without an entry is reported by name,
            // not as a mismatch with an empty class.
            QVERIFY2(built.contains(name), qPrintable(name));
            QCOMPARE(nav->currentPage()->metaObject()->className(), built.value(name));
        }
    }

    // The revenue and receipt screens are parts loaded when they first open: a part that is
    // missing, or lacks its page, gives a page of the same name that says so.
    void unloadablePartGivesAPageSayingSo_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QByteArray>("symbol");
        // Each row breaks one thing only: this one pairs a missing library with the revenue page's
        // symbol, the next pairs the revenue library with a symbol it lacks.
        QTest::newRow("no such part")
            << QStringLiteral("appnosuchpart") << QByteArray("karvelloRevenueScreen");
        QTest::newRow("part without that page")
            << QStringLiteral("apprevenue") << QByteArray("karvelloNoSuchScreen");
    }
    void unloadablePartGivesAPageSayingSo()
    {
        QFETCH(QString, library);
        QFETCH(QByteArray, symbol);
        // Also an expectation: Qt Test fails the test if no warning starting with "part " arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^part .*")));
        // The host owns the page as its parent, so the page is deleted with it when the test
        // returns.
        QWidget host;
        QWidget *page
            = screenparts::page(library, symbol.constData(), &host, QStringLiteral("RevenueScreen"));
        QVERIFY(page);
        QCOMPARE(page->parentWidget(), &host);
        QCOMPARE(page->objectName(), QStringLiteral("RevenueScreen"));
        const QList<QLabel *> labels = page->findChildren<QLabel *>();
        // A single label means the replacement page holds the message and no leftover content.
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first()->text(), QStringLiteral("This page could not be opened on this computer."));
        // The part that is there still gives its page.
        QCOMPARE(screenparts::revenue(&host)->metaObject()->className(), "RevenueScreen");
    }

    // Every name the application opens is in the table of the navigator it opens it on: the
    // window's table for the window's navigator; the owner shell's tab table as well for a
    // page that opens it through its nearest navigator (inside a tab it stays there), unless
    // the page lives outside the shells (sign-in and start pages); the member shell's tab
    // table for the member portal's pages.
    void navigatedNamesAreRegistered()
    {
        const QString sourceDir = qEnvironmentVariable("KARVELLO_SOURCE_DIR");
        // Stops here on a wrong path, since scanning a missing directory would simply yield no
        // files.
        QVERIFY2(QFileInfo(sourceDir + QStringLiteral("/app")).isDir(),
            "KARVELLO_SOURCE_DIR names no source tree");
        QStringList problems;
        const QList<NavigationCall> calls = navigationCalls(sourceDir, &problems);
        // The scan sees the navigation it must: the dashboard's lists and the sign-in's pages.
        QVERIFY(calls.size() > 20);
        // One known call is asked for with its navigator, so a scan that finds names but sorts the
        // navigators wrongly fails too.
        QVERIFY(std::any_of(calls.cbegin(), calls.cend(),
            [](const NavigationCall &c) { return c.name == routes::expiry && !c.throughRoot; }));

        // root holds the names in the window's table; rootOnly holds those of the start, shell and
        // auth groups, which the owner's tab table is not required to have.
        QSet<QString> root, rootOnly;
        for (const auto &entry : routes::globalRoutes())
            root.insert(entry.first);
        routes::RouteTable outside;
        // Only the names are read from this table and no page is built from it, so the second
        // argument can stay empty.
        routes::addStartRoutes(outside, {});
        routes::addShellRoutes(outside, {});
        routes::addAuthRoutes(outside, {});
        for (const auto &entry : outside)
            rootOnly.insert(entry.first);
        // Kept in a variable because both iterators below must come from the same list; two calls
        // would return two lists.
        const QStringList ownerNames = shellpages::ownerTabRouteNames();
        const QSet<QString> ownerTab(ownerNames.cbegin(), ownerNames.cend());

        // The member shell's table, asked of a real tab: an unknown name opens the tab's own
        // page on a route without a name.
        ui::AppFrame frame;
        auto *member = new MemberHome;
        (void)frame.navigator()->push(member);
        ui::Navigator *memberTab = member->tabNavigator(0);
        // The current route must be read before popToRoot(), which removes it. Going back to the
        // root gives each question the same starting point and keeps pages from piling up in the
        // tab.
        auto inMemberTab = [memberTab](const QString &name) {
            (void)memberTab->pushNamed(name);
            const bool known = memberTab->currentSettings().name == name;
            memberTab->popToRoot();
            return known;
        };

        for (const NavigationCall &call : calls) {
            const QString where = call.file + QStringLiteral(":") + QString::number(call.line)
                + QStringLiteral(" opens ") + call.name;
            // Calls are sorted first by navigator, then by the caller's directory, and last by the
            // name opened.
            if (call.throughRoot) {
                if (!root.contains(call.name))
                    problems.append(where + QStringLiteral(" on the window, whose table lacks it"));
            } else if (call.file.contains(QLatin1String("/memberportal/"))) {
                if (!inMemberTab(call.name))
                    problems.append(where + QStringLiteral(" in a member tab, whose table lacks it"));
            } else if (!rootOnly.contains(call.name)) {
                // A page outside the member portal can be shown in an owner tab or directly on the
                // window, so its name must be in both tables, and one call can add two problems.
                // The exemption for rootOnly goes by the name being opened, not by the file that
                // opens it.
                if (!ownerTab.contains(call.name))
                    problems.append(where + QStringLiteral(" in an owner tab, whose table lacks it"));
                if (!root.contains(call.name))
                    problems.append(where + QStringLiteral(" on the window, whose table lacks it"));
            } else if (!root.contains(call.name)) {
                problems.append(where + QStringLiteral(" on the window, whose table lacks it"));
            }
        }
        // Problems are collected and shown together, so one run lists every unregistered name and
        // every unclear navigator.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    // The machine screen takes the gym active when it is built; none active: empty.
    void accessTakesTheActiveGym()
    {
        nav->pushNamed(routes::access);
        QCOMPARE(nav->currentPage()->property("gymId").toString(), QStringLiteral("gym-7"));

        // Separate navigators are used because the source of the active gym is handed over when
        // the routes are installed.
        ui::Navigator bare;
        routes::installRootRoutes(bare, { [] { return QString(); } });
        bare.pushNamed(routes::access);
        // Compared as a QVariant, not as text: a missing property would be an invalid QVariant,
        // which toString() would also turn into an empty string.
        QCOMPARE(bare.currentPage()->property("gymId"), QVariant(QString()));
        // Installing the routes without any source of the gym must give the same empty string as a
        // source that returns one.
        ui::Navigator noStore;
        routes::installRootRoutes(noStore);
        noStore.pushNamed(routes::access);
        QCOMPARE(noStore.currentPage()->property("gymId"), QVariant(QString()));
    }
};

QTEST_MAIN(RoutesTest)
#include "tst_routes.moc"
