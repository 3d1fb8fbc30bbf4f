#pragma once

#include <QString>
#include <QVariantMap>

class LocalStore;

// The plans a person keeps on this computer (saved diet plans, his own workout week) belong
// to his account. A logout he asked for removes them with everything else; a sign-out he did
// not ask for (his gym removed or blocked him) sets them aside under his account instead, out
// of sight of anyone else who signs in here, and they come back when he signs in again.
namespace kept_plans {

// The boxes that hold a person's own plans.
QStringList planBoxes();

// Every account's plans set aside, by account id; empty without any (or without a store).
QVariantMap setAside(LocalStore *store);
// What the plan boxes hold now, in the form setAside keeps per account; empty when they
// hold nothing.
QVariantMap currentPlans(LocalStore *store);
// Writes the plans set aside (after the logout emptied the store); nothing when empty.
void writeSetAside(LocalStore *store, const QVariantMap &byAccount);
// Puts the plans set aside for the account back into the plan boxes and forgets them there.
// An entry whose key the box uses already keeps the box's value; a numbered one is added
// under a new number. Returns whether anything came back.
bool restore(LocalStore *store, const QString &accountId);

} // namespace kept_plans
