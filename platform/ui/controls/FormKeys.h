#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>

#include <functional>

class QWidget;

namespace ui {

class TextField;

// Enter in a form: in a text field with a later field of the form still to fill (visible,
// enabled, not read-only) it moves on to that field; in the last one it presses the form's
// submit button: the first of `submits` that is visible and enabled and not busy. Fields are
// the kit's text fields inside `form`, in their focus order; fields hidden at the moment
// (another role's form) are skipped. Modal dialogs whose content has one primary button get
// this on their own (ModalLayer).
void submitOnEnter(QWidget *form, const QList<QAbstractButton *> &submits);

// A form-level message about the fields' values (a banner) goes once the user changes any of
// them: `clear` runs on each edit by the user (the next submit checks again). Text set by the
// program (setText) does not count. A field's own error text follows its edits by itself.
void clearOnEdit(const QList<TextField *> &fields, QObject *context, std::function<void()> clear);

} // namespace ui
