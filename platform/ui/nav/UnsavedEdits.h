#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>

class QWidget;

namespace ui {

// A page, sheet or dialog that holds edits not saved yet says so here: `hasEdits` is asked
// each time the user leaves it by back (Esc, Alt+Left, the mouse back button, a page's back
// arrow) or dismisses it (Esc, a click beside it, a drag down). While it answers true,
// leaving first asks "Discard changes?" and goes only on "Discard". Closing it on purpose
// (after a save, by its own Cancel button) asks nothing. A null `hasEdits` removes it.
void setUnsavedEdits(QWidget *widget, std::function<bool()> hasEdits);

// Whether `scope` or a widget inside it says it holds unsaved edits. Pages of a navigator
// inside `scope` do not count: leaving one of them is that navigator's question.
bool hasUnsavedEdits(const QWidget *scope);

// Runs `leave` at once when `scope` holds no unsaved edits and no unanswered write;
// otherwise asks first (over the window of `scope`) and runs it only on "Discard" (or, for an
// unanswered write, "Leave anyway"), and only while `scope` is still there. True when it left
// at once.
bool leaveAskingForEdits(QWidget *scope, std::function<void()> leave);

// A page, sheet or dialog whose write was sent and has no answer yet holds one of these for
// as long as the answer (or the look-up after it was lost) is outstanding. Leaving it then
// asks "Not answered yet" (Wait / Leave anyway) instead of "Discard changes?": the write may
// still be stored, so it is never called unsaved. Leaving anyway does not stop the write.
// `what` names the write in a sentence ("the payment of ₹200").
class UnansweredWriteMark
{
public:
    UnansweredWriteMark() = default;
    UnansweredWriteMark(QWidget *widget, const QString &what);
    ~UnansweredWriteMark();
    UnansweredWriteMark(UnansweredWriteMark &&other) noexcept;
    UnansweredWriteMark &operator=(UnansweredWriteMark &&other) noexcept;
    UnansweredWriteMark(const UnansweredWriteMark &) = delete;
    UnansweredWriteMark &operator=(const UnansweredWriteMark &) = delete;
    // The answer came: leaving asks about this write no more.
    void release();

private:
    QPointer<QObject> m_holder;
};

// A form's own Cancel: runs `leave` at once (edits typed are dropped on purpose), but while a
// write the form sent has no answer, asks "Not answered yet" first, as leaving it does.
bool cancelAskingForUnanswered(QWidget *scope, std::function<void()> leave);

// What `scope` or a widget inside it has sent without an answer yet, each named once (pages
// of a navigator inside `scope` do not count, as for unsaved edits).
QStringList unansweredWrites(const QWidget *scope);
// Whether leaving `scope` asks first: unsaved edits or an unanswered write.
bool asksBeforeLeaving(const QWidget *scope);

// Keeps whether the user changed a form since it was filled or last saved: typing in its
// text fields, a choice in its drop-downs, a click on its check boxes, switches and chips.
// Filling the form from code does not count; a picker's answer (a date, a country, a photo)
// counts once the screen says so with markEdited(). It is the form's unsaved-edits check
// (setUnsavedEdits) for as long as it lives, a child of the form.
class EditTracker : public QObject
{
    Q_OBJECT
public:
    // The tracker of `form`, made on first use. Its inputs are watched now, each time the
    // form is shown and when one takes the focus, so fields made after this call (a dialog's,
    // a body built again) count as well.
    static EditTracker *track(QWidget *form);
    // The tracker of the form that holds `inside` (nearest above it); null when none.
    static EditTracker *of(const QWidget *inside);

    bool isEdited() const { return m_edited; }
    void markEdited();
    // The edits were saved (or put back): leaving asks nothing until the next change.
    void markSaved();
    // Watches the inputs under `root` (the form's own are watched already).
    void watch(QWidget *root);

Q_SIGNALS:
    void editedChanged(bool edited);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit EditTracker(QWidget *form);
    void watchOne(QWidget *input);

    QPointer<QWidget> m_form;
    bool m_edited = false;
};

// Marks the form that holds `inside` as edited (a picker's answer); nothing without a tracker.
void markEdited(const QWidget *inside);
// Marks the form that holds `inside` as saved; nothing without a tracker.
void markSaved(const QWidget *inside);

} // namespace ui
