#pragma once

#include "ui/nav/Navigator.h"

#include <QList>
#include <QPair>

#include <functional>
#include <optional>

class DeepLinkService;

// The root navigator's route table, the handler that sends an authentication link arriving
// as a route name to the post-login router, and the page for a name nobody handles.
namespace routes {

// What the table needs from the rest of the application when it builds a page.
struct RouteContext
{
    // The active gym's id when the page is built; empty while no gym is active.
    std::function<QString()> activeGymId;
};

using RouteTable = QList<QPair<QString, ui::RouteBuilder>>;

// Every named route of the root navigator with its page builder, in table order: the
// areas' registrations below, one after the other.
RouteTable globalRoutes(const RouteContext &context = {});
void addStartRoutes(RouteTable &table, const RouteContext &context);
void addShellRoutes(RouteTable &table, const RouteContext &context);
void addMemberAndBillingRoutes(RouteTable &table, const RouteContext &context);
void addAccountRoutes(RouteTable &table, const RouteContext &context);
void addFollowUpRoutes(RouteTable &table, const RouteContext &context);
void addAuthRoutes(RouteTable &table, const RouteContext &context);
void addAccessRoutes(RouteTable &table, const RouteContext &context);
void addFitnessRoutes(RouteTable &table, const RouteContext &context);

// True for a route name that carries an authentication result: a code, an access token,
// a recovery or a sign-up confirmation.
bool isAuthLinkName(const QString &name);

// A fresh post-login router page for an authentication link; nothing for any other name.
// The route carries neither the name nor arguments, so the router decides from its own
// sources.
std::optional<ui::Route> generateRoute(const ui::RouteSettings &settings);

// The page for a name neither the table nor the generator knows.
QWidget *unknownRoutePage(const ui::RouteSettings &settings);

// Hands the table and both handlers to the root navigator.
void installRootRoutes(ui::Navigator &navigator, const RouteContext &context = {});

// A login callback link opens the post-login router with nothing beneath it, once the
// root navigator behind `key` exists.
void routeLoginCallbacks(DeepLinkService &service, ui::NavigatorKey *key);

} // namespace routes
