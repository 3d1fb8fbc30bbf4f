#pragma once

class LocalStore;

// An earlier version kept the diet plans and workout week of an account signed out without
// asking for it (his gym removed or blocked him) on the computer, in a box of their own, and
// put them back in the live boxes at that account's next sign-in, refused or not. An account
// whose access ended now leaves nothing behind (its boxes go at its sign-out, as at any
// logout), and what that version kept goes at start-up.
namespace kept_plans {

// Deletes the box of plans that version kept, with every entry in it; nothing when there is
// none. Throws a StorageError when the store cannot be written.
void dropLeftovers(LocalStore &store);

} // namespace kept_plans
