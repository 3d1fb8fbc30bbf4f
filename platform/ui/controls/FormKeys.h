#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>

#include <functional>

class QWidget;

namespace ui {

class TextField;

// Enter in a scope (a dialog's or sheet's panel, a page, a form): the keys of the scope's
// controls that they do not use themselves arrive here.
// - On a focused push button, Enter presses that button (as Space does).
// - In a text field (or on a drop-down) with a later field of the scope still to type in
//   (visible, enabled, not read-only), it moves on to that field; in the last one it presses
//   the scope's default action, unless that is disabled or busy. Fields to type in are the
//   kit's text fields and text areas in their focus order (a drop-down holds its value
//   already and is passed over); fields hidden at the moment (another role's form) are
//   skipped, and a field whose Enter something else handles (a search, a screen's own
//   action) is left to it.
// - Anywhere else in a dialog or sheet (`anyControl`), Enter presses the default action too;
//   on a page only a field does, so Enter on a chip or a check box does not start a page's
//   action.
// The default action is `submits` when given (the first one visible and enabled), else the
// scope's one button marked as its default (setDefaultAction) or, without one, its one kit
// primary button; with several, Enter in the last field does nothing.
// Modal dialogs, sheets and the navigator's pages are scopes of their own (the kit installs
// them); a form inside a page may be a scope with its own buttons.
void enterScope(QWidget *scope, const QList<QAbstractButton *> &submits = {}, bool anyControl = false);
// A form whose last field presses the first of `submits` that is visible, enabled and not busy.
void submitOnEnter(QWidget *form, const QList<QAbstractButton *> &submits);

// The button Enter presses in its dialog or page when nothing is left to fill.
void setDefaultAction(QAbstractButton *button);
// The button Esc presses in a dialog that a tap beside it does not close (its "Cancel").
void setCancelAction(QAbstractButton *button);
// The scope's default action as Enter finds it (nullptr when none or more than one).
QAbstractButton *defaultAction(QWidget *scope);
// The scope's cancel action: the button marked with setCancelAction, else a visible
// "Cancel" or "Close" button; nullptr when none.
QAbstractButton *cancelAction(QWidget *scope);
// The first field of `scope` that takes typing now (focus order), nullptr when none.
QWidget *firstInput(QWidget *scope);

// A form-level message about the fields' values (a banner) goes once the user changes any of
// them: `clear` runs on each edit by the user (the next submit checks again). Text set by the
// program (setText) does not count. A field's own error text follows its edits by itself.
void clearOnEdit(const QList<TextField *> &fields, QObject *context, std::function<void()> clear);

} // namespace ui
