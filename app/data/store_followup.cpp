// The follow-up lists' member operations.

#include "data/store.h"

QCoro::Task<> AppStore::reloadMemberPage(MemberSort sort, MemberFilter filter)
{
    // Whatever ran before (a search, its reveal, an older page) no longer owns the list, so
    // its answer cannot take the place of this selection's first page.
    searchActive = false;
    searchQuery.clear();
    searchResults.clear();
    pagedMembers.clear();
    membersHasMore = true;
    membersLoading = false;
    ++memberListRun;
    co_await loadMemberPage(true, sort, filter);
}
