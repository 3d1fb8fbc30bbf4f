#include "ui/anim/Animation.h"
#include "ui/nav/Navigator.h"
#include "ui/routes/route_names.h"
#include "ui/routes/routes.h"

#include <QLabel>
#include <QtTest>

namespace {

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
    void initTestCase() { ui::Animation::setEnabled(false); }

    void init()
    {
        nav = std::make_unique<ui::Navigator>();
        nav->resize(400, 600);
        routes::installRootRoutes(*nav, { [] { return QStringLiteral("gym-7"); } });
        nav->pushNamed(routes::splash);
    }

    void cleanup() { nav.reset(); }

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
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(pageTitle(nav->currentPage()), page);
        QCOMPARE(nav->currentSettings().name, routeName);
        QCOMPARE(nav->currentSettings().arguments, routeArguments);
    }

    // Every name of the table opens its page, in the table's order: the built screens by
    // their class, the others as pages that name themselves.
    void everyRouteOpensItsPage()
    {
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
        for (const QString &name : expected) {
            nav->pushNamed(name);
            QVERIFY2(built.contains(name), qPrintable(name));
            QCOMPARE(nav->currentPage()->metaObject()->className(), built.value(name));
        }
    }

    // The machine screen takes the gym active when it is built; none active: empty.
    void accessTakesTheActiveGym()
    {
        nav->pushNamed(routes::access);
        QCOMPARE(nav->currentPage()->property("gymId").toString(), QStringLiteral("gym-7"));

        ui::Navigator bare;
        routes::installRootRoutes(bare, { [] { return QString(); } });
        bare.pushNamed(routes::access);
        QCOMPARE(bare.currentPage()->property("gymId"), QVariant(QString()));
        ui::Navigator noStore;
        routes::installRootRoutes(noStore);
        noStore.pushNamed(routes::access);
        QCOMPARE(noStore.currentPage()->property("gymId"), QVariant(QString()));
    }
};

QTEST_MAIN(RoutesTest)
#include "tst_routes.moc"
