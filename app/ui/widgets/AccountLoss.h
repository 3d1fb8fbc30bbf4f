#pragma once

class QWidget;

// What a shell does when the signed-in account no longer belongs to its gym (the owner
// removed the staff member, deleted or blocked the member: AppStore::Standing): a dialog says
// so, and the logout takes the user to the sign-in. A shell opened after the store found the
// loss answers it at once.
namespace account_loss {

void follow(QWidget *shell);

} // namespace account_loss
