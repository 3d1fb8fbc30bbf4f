#pragma once

#include <QString>

#include <functional>

class QWidget;

// A page about a member or an invoice that another desk deleted meanwhile: instead of buttons
// that would fail one by one ("Invoice not found", "Member not found") or figures of a row
// that is no more, an opaque cover over the whole page says what happened and offers only
// the way back. The desk learns of the delete from the store (its feed, or a read after an
// action failed).
namespace gone_page {

// `leave` takes the user back; by default the page's sheet or dialog closes, or the page is
// popped from its navigator.
using Leave = std::function<void()>;

// `follow` takes the member's new id when he was moved to one, here or at another desk: the
// page takes it over (and shows it), and watches that id from then on.
using Follow = std::function<void(const QString &newId)>;

// Covers `page` once the store lets go of its member (or invoice). The id is asked for when
// a change comes, so a page whose row it takes later can watch from the start. A member moved
// to a new id is no member gone: the page follows him.
void watchMember(QWidget *page, std::function<QString()> memberId, Follow follow, Leave leave = {});
void watchInvoice(QWidget *page, std::function<QString()> invoiceId, Leave leave = {});

// Covers `page` now (the watches above call these).
void showMemberGone(QWidget *page, Leave leave = {});
void showInvoiceGone(QWidget *page, Leave leave = {});
// A new invoice of this desk that the backend never stored (refused, or found not stored after
// its answer was lost) left the store: the page says so, not that another desk deleted it.
void showInvoiceNotStored(QWidget *page, Leave leave = {});

// After an action on a row failed: asks the backend whether the row is still stored (the desk
// may have missed the delete); a row gone covers its pages through their watch.
void checkMember(const QString &memberId);
void checkInvoice(const QString &invoiceId);

// The page deletes its row itself (and says so its own way): the watch leaves it alone.
void deleting(QWidget *page, bool on);

// Whether the cover is shown over `page`.
bool isCovered(const QWidget *page);

// Leaves every page of the window that says its row is gone, from the top down to the first
// page that is still alive (a sheet of a gone member over his gone profile goes with it).
void leaveGonePages(QWidget *from);

} // namespace gone_page
