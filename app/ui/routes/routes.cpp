/*
 * Assembles the root navigator's table of named pages and hands it over together with two fallback
 * handlers. Area functions append name and builder pairs to one shared list, globalRoutes runs
 * them in a fixed order, and installRootRoutes turns the result into a hash for the navigator.
 * Assembling the table creates no page: a builder makes its page when it is called, from the host
 * and arguments in its RouteSettings. Authentication links take other paths to the same post-login
 * page, either as a route name through generateRoute or as a login callback through
 * routeLoginCallbacks.
 */
#include "ui/routes/routes.h"

#include "services/DeepLinkService.h"
#include "ui/parts/ScreenParts.h"
#include "ui/routes/route_names.h"
#include "ui/screens/access/AccessRoutes.h"
#include "ui/screens/account/AccountSettingsScreen.h"
#include "ui/screens/account/EmailSignUpScreen.h"
#include "ui/screens/account/PasswordScreens.h"
#include "ui/screens/auth/PhoneLoginScreen.h"
#include "ui/screens/billing/BillingScreens.h"
#include "ui/screens/billing/EditInvoiceScreen.h"
#include "ui/screens/billing/ExtrasInvoiceSheet.h"
#include "ui/screens/dashboard/DashboardScreen.h"
#include "ui/screens/fitness/DietPlanScreen.h"
#include "ui/screens/fitness/FitnessCalculatorScreen.h"
#include "ui/screens/fitness/SavedDietPlansScreen.h"
#include "ui/screens/followup/DueMembersScreen.h"
#include "ui/screens/followup/EnquiryScreen.h"
#include "ui/screens/followup/ExpiryMembersScreen.h"
#include "ui/screens/followup/InactiveMembersScreen.h"
#include "ui/screens/members/EditMemberSheet.h"
#include "ui/screens/members/MemberScreens.h"
#include "ui/screens/router/PostLoginHandlerScreen.h"
#include "ui/screens/shell/HomeShell.h"
#include "ui/screens/shell/MemberHome.h"
#include "ui/screens/splash/SplashVideoScreen.h"
#include "ui/screens/workout/WorkoutDaysScreen.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace routes {

namespace {

// Shared by the postLogin table entry and by generateRoute, so a link that arrives as a route name
// opens the same kind of page as the named route.
QWidget *postLoginPage(QWidget *host)
{
    return new PostLoginHandlerScreen(host);
}

} // namespace

// One registration function per area of the application; globalRoutes lists the areas in
// table order. A new screen's route goes into its area's function.

void addStartRoutes(RouteTable &table, const RouteContext &)
{
    table.append(
        { splash, [](const ui::RouteSettings &s) -> QWidget * { return new SplashVideoScreen(s.host); } });
}

void addShellRoutes(RouteTable &table, const RouteContext &)
{
    table.append({ home, [](const ui::RouteSettings &s) -> QWidget * { return new HomeShell(s.host); } });
    table.append(
        { memberHome, [](const ui::RouteSettings &s) -> QWidget * { return new MemberHome(s.host); } });
}

// Most builders here need just the host. The ones that edit something also read the route's
// arguments, either as the raw variant or converted to a map, so a caller has to pass the shape
// that the entry expects.
void addMemberAndBillingRoutes(RouteTable &table, const RouteContext &)
{
    table.append({ dashboard,
        [](const ui::RouteSettings &s) -> QWidget * { return new DashboardScreen(nullptr, s.host); } });
    table.append({ members, [](const ui::RouteSettings &s) { return memberscreens::members(s.host); } });
    // The form opened by name is always the plain form (its one flag false).
    table.append(
        { memberForm, [](const ui::RouteSettings &s) { return memberscreens::memberForm(s.host); } });
    table.append(
        { memberProfile, [](const ui::RouteSettings &s) { return memberscreens::memberProfile(s.host); } });
    table.append({ plans, [](const ui::RouteSettings &s) { return memberscreens::plans(s.host); } });
    table.append({ invoices, [](const ui::RouteSettings &s) { return billingscreens::invoices(s.host); } });
    table.append({ invoice, [](const ui::RouteSettings &s) { return billingscreens::invoice(s.host); } });
    table.append(
        { due, [](const ui::RouteSettings &s) -> QWidget * { return new DueMembersScreen(s.host); } });
    table.append({ payment, [](const ui::RouteSettings &s) { return billingscreens::payment(s.host); } });
    // The variant goes in unconverted, so it is the screen that decides which argument shapes it
    // accepts.
    table.append({ editInvoice,
        [](const ui::RouteSettings &s) -> QWidget * { return new EditInvoiceScreen(s.arguments, s.host); } });
    // QVariant::toMap gives an empty map when the arguments are missing or cannot be read as a
    // map. The sheet is still built in that case and has to cope with a map that has no keys.
    table.append({ extrasInvoice, [](const ui::RouteSettings &s) -> QWidget * {
                      return new ExtrasSheet(s.arguments.toMap(), s.host);
                  } });
    // The same conversion as for the extras sheet: arguments that are not a map arrive as an empty
    // one.
    table.append({ editMember, [](const ui::RouteSettings &s) -> QWidget * {
                      return new EditMemberSheet(s.arguments.toMap(), s.host);
                  } });
    table.append(
        { revenue, [](const ui::RouteSettings &s) -> QWidget * { return screenparts::revenue(s.host); } });
    table.append({ receipt, [](const ui::RouteSettings &s) { return billingscreens::receipt(s.host); } });
    table.append({ receiptInvoiceSettings,
        [](const ui::RouteSettings &s) { return billingscreens::receiptInvoiceSettings(s.host); } });
    table.append({ membersFiltered,
        [](const ui::RouteSettings &s) { return memberscreens::membersFiltered(s.host); } });
}

void addAccountRoutes(RouteTable &table, const RouteContext &)
{
    table.append({ accountSettings,
        [](const ui::RouteSettings &s) -> QWidget * { return new AccountSettingsScreen(s.host); } });
}

void addFollowUpRoutes(RouteTable &table, const RouteContext &)
{
    table.append(
        { enquiry, [](const ui::RouteSettings &s) -> QWidget * { return new EnquiryScreen(s.host); } });
    // The screen takes a window, not a raw argument, so its own static function translates the
    // variant before the constructor runs. New argument forms belong in that function and not in
    // this table.
    table.append({ expiry, [](const ui::RouteSettings &s) -> QWidget * {
                      return new ExpiryMembersScreen(
                          ExpiryMembersScreen::windowFromArgument(s.arguments), s.host);
                  } });
    // Unlike the expiry route, the argument is passed on as it came and is interpreted by the
    // screen.
    table.append({ inactive, [](const ui::RouteSettings &s) -> QWidget * {
                      return new InactiveMembersScreen(s.arguments, s.host);
                  } });
}

void addAuthRoutes(RouteTable &table, const RouteContext &)
{
    table.append(
        { phoneAuth, [](const ui::RouteSettings &s) -> QWidget * { return new PhoneLoginScreen(s.host); } });
    table.append(
        { signup, [](const ui::RouteSettings &s) -> QWidget * { return new EmailSignUpScreen(s.host); } });
    table.append({ verifyEmail,
        [](const ui::RouteSettings &s) -> QWidget * { return new EmailVerificationScreen(s.host); } });
    table.append({ forgotPassword,
        [](const ui::RouteSettings &s) -> QWidget * { return new ForgotPasswordScreen(s.host); } });
    table.append({ postLogin, [](const ui::RouteSettings &s) { return postLoginPage(s.host); } });
}

// Registers one builder for all the access names. The builder chooses the screen from
// settings.name and not from the loop's name, so the navigator must pass on the name under which
// the entry was found.
void addAccessRoutes(RouteTable &table, const RouteContext &context)
{
    // A copy of the function, because the builders run long after this call. The context is a
    // reference and may be the temporary made by a default argument, so capturing it by reference
    // would leave the builders with a dangling one.
    const std::function<QString()> activeGymId = context.activeGymId;
    // Each access screen gets the gym that is active when the page is built.
    for (const QString &name : accessroutes::names()) {
        // The id is asked for inside the builder, so a gym change after registration reaches the
        // next page that is built. Calling an empty std::function throws, hence the test: without
        // a provider the page gets an empty id.
        table.append({ name, [activeGymId](const ui::RouteSettings &settings) -> QWidget * {
                          return accessroutes::page(settings, activeGymId ? activeGymId() : QString());
                      } });
    }
}

// The fitness tools: the member's diet planner, saved plans and calculator (no arguments),
// and the staff's workout plan editor of one member.
void addFitnessRoutes(RouteTable &table, const RouteContext &)
{
    table.append(
        { dietPlan, [](const ui::RouteSettings &s) -> QWidget * { return new DietPlanScreen(s.host); } });
    table.append({ savedDietPlans,
        [](const ui::RouteSettings &s) -> QWidget * { return new SavedDietPlansScreen(s.host); } });
    table.append({ fitnessCalculator,
        [](const ui::RouteSettings &s) -> QWidget * { return new FitnessCalculatorScreen(s.host); } });
    // The weekly workout plan editor of one member.
    table.append(
        { workoutPlan, [](const ui::RouteSettings &settings) -> QWidget * {
             // Resolves the member from either argument shape. A map with "memberId" 12 and "id" 7
             // gives "12", a map with just "id" 7 gives "7", and a plain 7 or "7" gives "7".
             // Missing arguments give an empty string.
             QString memberId;
             if (settings.arguments.typeId() == QMetaType::QVariantMap) {
                 // The inner lookup is the default of the outer one, so "id" counts only when the
                 // key "memberId" is absent. A "memberId" that is present but null does not fall
                 // back.
                 const QVariantMap map = settings.arguments.toMap();
                 memberId = map.value(QStringLiteral("memberId"), map.value(QStringLiteral("id"))).toString();
             } else {
                 memberId = settings.arguments.toString();
             }
             return new WorkoutDaysScreen(memberId, settings.host);
         } });
}

RouteTable globalRoutes(const RouteContext &context)
{
    // The calls below fix the table order. The order also matters if two areas ever register the
    // same name, since installRootRoutes keeps the later entry.
    RouteTable table;
    addStartRoutes(table, context);
    addShellRoutes(table, context);
    addMemberAndBillingRoutes(table, context);
    addAccountRoutes(table, context);
    addFollowUpRoutes(table, context);
    addAuthRoutes(table, context);
    addAccessRoutes(table, context);
    addFitnessRoutes(table, context);
    return table;
}

// A case-sensitive substring search, so a marker counts wherever it stands in the name.
// "/login?code=abc" matches through "?code=", and "app#type=recovery" matches although nothing
// before the marker is checked.
bool isAuthLinkName(const QString &name)
{
    // The first two markers include their separator: "?code=" needs the code to be the first query
    // parameter, and "#access_token=" needs the token to open the fragment. The two type markers
    // have no separator and so match in a query as well as in a fragment.
    static const QLatin1String markers[] = {
        QLatin1String("?code="),
        QLatin1String("#access_token="),
        QLatin1String("type=recovery"),
        QLatin1String("type=signup"),
    };
    for (const QLatin1String &marker : markers) {
        if (name.contains(marker))
            return true;
    }
    return false;
}

// Returning nullopt tells the navigator that this handler has no page for the name. An ordinary
// unregistered name such as "/nowhere" has none of the markers and ends there.
std::optional<ui::Route> generateRoute(const ui::RouteSettings &settings)
{
    if (settings.name.isEmpty() || !isAuthLinkName(settings.name))
        return std::nullopt;
    // Only the page is filled in and the other members keep their defaults, so the link text with
    // its code or token does not travel on with the route.
    ui::Route route;
    route.page = postLoginPage(settings.host);
    return route;
}

// Builds a plain page that shows the requested name. It is created without a parent, unlike the
// table's pages, which get the host, so whoever receives it has to take ownership.
QWidget *unknownRoutePage(const ui::RouteSettings &settings)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("unknownRoutePage"));
    // A plain QWidget used as a child does not paint its palette's window colour by itself.
    // Without this flag the colour set below would have no effect and whatever lies behind would
    // show through.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, ui::Theme::color(ui::Token::Background));
    page->setPalette(palette);

    auto *layout = new QVBoxLayout(page);
    auto *text = new QLabel(QStringLiteral("⚠️ No route registered for ") + settings.name, page);
    text->setObjectName(QStringLiteral("unknownRouteText"));
    // The name is arbitrary text and may be a whole link. With the label's automatic format, a
    // name that looks like HTML would be rendered as rich text instead of being shown literally.
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QPalette textPalette = text->palette();
    textPalette.setColor(QPalette::WindowText, ui::Theme::color(ui::Token::Label));
    text->setPalette(textPalette);
    // Style sheets take precedence over palettes in Qt, so the colour is repeated here to hold
    // even when an ancestor's style sheet sets a label colour.
    text->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Label)));
    layout->addWidget(text);
    return page;
}

// Replaces the navigator's table and both handlers in one go. The context may be a temporary,
// because the builders that need something from it hold their own copy.
void installRootRoutes(ui::Navigator &navigator, const RouteContext &context)
{
    // The ordered list becomes a hash for lookup by name, which drops the table order.
    // QHash::insert overwrites an existing key, so of two entries with one name the later one
    // stays.
    QHash<QString, ui::RouteBuilder> table;
    for (const auto &[name, builder] : globalRoutes(context))
        table.insert(name, builder);
    navigator.setRoutes(table);
    navigator.setGeneratedRouteHandler(&generateRoute);
    navigator.setUnknownRouteHandler(&unknownRoutePage);
}

// Installs a handler that reports whether it could deal with the callback: false while there is no
// mounted navigator to push on, true once the push has been made.
void routeLoginCallbacks(DeepLinkService &service, ui::NavigatorKey *key)
{
    // The service keeps the handler and may outlive the key. The QPointer turns null when the key
    // is destroyed, where a captured raw pointer would dangle.
    QPointer<ui::NavigatorKey> guard(key);
    service.setLoginCallbackHandler([guard]() -> bool {
        // The order of the tests matters: the key must still exist before it can be asked whether
        // it is mounted, and it must be mounted before its navigator is used below.
        if (!guard || !guard->isMounted())
            return false;
        // Every other page goes; the router decides where the signed-in user lands.
        guard->currentNavigator()->pushNamedAndRemoveUntil(postLogin, {}, {});
        // Reports that the router page was pushed. It says nothing about how the login or the
        // router's decision turns out.
        return true;
    });
}

} // namespace routes
