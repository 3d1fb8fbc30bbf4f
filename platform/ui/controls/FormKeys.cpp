/*
 * Gives Enter a meaning inside a scope widget: press the focused button, move to the next field,
 * or press the default action. An EnterScope filter on the scope sees the Enter presses that the
 * focused child ignored, since Qt passes those up the parents. It lists the fields with
 * fieldsInFocusOrder, looks for the next one with takesInput and ends in pressDefault. Fields and
 * buttons are looked up anew at each press, so a form may show, hide or disable them freely; only
 * buttons passed as submits are remembered, through guarded pointers.
 */
#include "ui/controls/FormKeys.h"

#include "ui/controls/Buttons.h"
#include "ui/controls/TextArea.h"
#include "ui/controls/TextField.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace ui {

namespace {

const char *const kDefaultAction = "_ui_defaultAction";
const char *const kCancelAction = "_ui_cancelAction";
// Object name by which enterScope finds the filter already on a scope.
const char *const kScopeName = "_ui_enterScope";

// Only a PrimaryButton can be busy; other buttons count as idle.
bool isBusy(const QAbstractButton *button)
{
    const auto *primary = qobject_cast<const PrimaryButton *>(button);
    return primary && primary->isBusy();
}

// A plain line edit a panel built itself (the time picker's), not the inside of a kit field,
// a combo box or a spin box, which are reached through their owner.
bool isBareLineEdit(QWidget *w)
{
    if (!qobject_cast<QLineEdit *>(w))
        return false;
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<TextField *>(p) || qobject_cast<QComboBox *>(p)
            || qobject_cast<QAbstractSpinBox *>(p))
            return false;
    }
    return true;
}

// What typing goes into: a kit text field's line edit, a text area's editor or a bare line edit.
QWidget *editorOf(QWidget *field)
{
    // The line edit inside a TextField is not bare, so it yields nullptr when asked about itself
    // and each field is listed once, by its outer widget.
    if (auto *f = qobject_cast<TextField *>(field))
        return f->lineEdit();
    if (auto *a = qobject_cast<TextArea *>(field))
        return a->editor();
    if (auto *combo = qobject_cast<QComboBox *>(field))
        return combo; // a choice: Enter on it moves on, but Enter never stops on one
    if (isBareLineEdit(field))
        return field;
    return nullptr;
}

bool takesInput(QWidget *field, const QWidget *scope)
{
    // Visibility is measured up to the scope only, so the answer also holds while the scope itself
    // is not shown yet.
    if (!field->isVisibleTo(scope) || !field->isEnabled())
        return false;
    if (auto *f = qobject_cast<TextField *>(field))
        return !f->lineEdit()->isReadOnly();
    if (auto *a = qobject_cast<TextArea *>(field))
        return !a->editor()->isReadOnly();
    if (isBareLineEdit(field))
        return !static_cast<QLineEdit *>(field)->isReadOnly();
    return false; // a choice has its value already; Enter goes on to what is typed
}

// The fields of the scope in the order Tab walks them (creation order where they are not in
// the focus chain of a shown window yet).
QList<QWidget *> fieldsInFocusOrder(QWidget *scope)
{
    QList<QWidget *> all;
    for (QWidget *w : scope->findChildren<QWidget *>()) {
        // A combo box inside a kit field (none today) would be counted twice.
        if (editorOf(w) && !(qobject_cast<QComboBox *>(w) && qobject_cast<TextField *>(w->parentWidget())))
            all.append(w);
    }
    QList<QWidget *> ordered;
    QWidget *w = scope->nextInFocusChain();
    // The focus chain is a ring through the whole window, so the walk ends back at the scope or
    // once all fields are found.
    while (w && w != scope && ordered.size() < all.size()) {
        for (QWidget *field : std::as_const(all)) {
            // Focus sits on the inner editor, so the chain is matched against that while the outer
            // field is stored.
            if (editorOf(field) == w && !ordered.contains(field))
                ordered.append(field);
        }
        w = w->nextInFocusChain();
    }
    // Fields the walk did not meet go last. With A, B, C in all and a chain that meets C, then A,
    // the result is C, A, B.
    for (QWidget *field : std::as_const(all)) {
        if (!ordered.contains(field))
            ordered.append(field);
    }
    return ordered;
}

// Enter there is the field's own: a search runs, or the screen listens to it.
bool keepsEnter(QWidget *field)
{
    // The object name decides here: a field named "customerSearch" keeps its Enter, so renaming a
    // field can change what Enter does.
    if (field->objectName().contains(QLatin1String("search"), Qt::CaseInsensitive))
        return true;
    auto *f = qobject_cast<TextField *>(field);
    return f && f->handlesEnterItself();
}

// Disabled buttons are included; pressDefault checks for them before clicking.
QList<QAbstractButton *> visibleButtons(QWidget *scope, const std::function<bool(QAbstractButton *)> &accept)
{
    QList<QAbstractButton *> out;
    for (QAbstractButton *b : scope->findChildren<QAbstractButton *>()) {
        if (b->isVisibleTo(scope) && accept(b))
            out.append(b);
    }
    return out;
}

// Drops mnemonics, spaces and punctuation before cancelAction compares: "&Cancel" becomes
// "cancel", while "Close (Esc)" becomes "closeesc" and does not match.
QString bareText(const QAbstractButton *b)
{
    QString out;
    for (const QChar c : b->text()) {
        if (c.isLetter())
            out.append(c.toLower());
    }
    return out;
}

class EnterScope : public QObject
{
public:
    EnterScope(QWidget *scope, const QList<QAbstractButton *> &submits, bool anyControl)
        : QObject(scope), m_scope(scope), m_anyControl(anyControl)
    {
        setObjectName(QString::fromLatin1(kScopeName));
        for (QAbstractButton *b : submits)
            m_submits.append(b);
        scope->installEventFilter(this);
    }

    void setSubmits(const QList<QAbstractButton *> &submits, bool anyControl)
    {
        m_submits.clear();
        for (QAbstractButton *b : submits)
            m_submits.append(b);
        // Once on, this stays on: a later submitOnEnter on a dialog's panel replaces the buttons
        // but does not narrow where Enter works.
        m_anyControl = m_anyControl || anyControl;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_scope || event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad carries KeypadModifier, which is masked out; Shift+Enter or
        // Ctrl+Enter is left alone.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // An Enter not handled goes on to the scope's own key handler and may climb to an
        // enclosing scope.
        if (!handle())
            return false;
        key->accept();
        return true;
    }

private:
    bool handle()
    {
        QWidget *focus = QApplication::focusWidget();
        if (!focus || (focus != m_scope && !m_scope->isAncestorOf(focus)))
            return false;
        // A focused push button: Enter presses it, as Space does.
        if (auto *button = qobject_cast<QAbstractButton *>(focus); button && !button->isCheckable()) {
            // A disabled or busy button still uses up the key, so Enter on it does not fall
            // through to the default action. Checkable buttons skip this branch and are treated as
            // any other control below.
            if (button->isEnabled() && !isBusy(button))
                button->click();
            return true;
        }
        const QList<QWidget *> fields = fieldsInFocusOrder(m_scope);
        qsizetype at = -1;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            // The focus may be on the field itself or on an editor inside it.
            if (fields[i] == focus || fields[i]->isAncestorOf(focus)) {
                at = i;
                break;
            }
        }
        if (at < 0) {
            if (!m_anyControl)
                return false;
            pressDefault();
            return true;
        }
        // Returning true without acting also keeps an enclosing scope from using this Enter.
        if (keepsEnter(fields[at]))
            return true;
        // Looks forward only, with no wrap: from index 2 of five fields it tries 3 and 4, then
        // presses the default action even if field 0 was left empty.
        for (qsizetype i = at + 1; i < fields.size(); ++i) {
            if (takesInput(fields[i], m_scope)) {
                fields[i]->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
        pressDefault();
        return true;
    }

    void pressDefault()
    {
        QAbstractButton *target = nullptr;
        // Given submits replace the search: if none of them is usable, nothing is pressed. With a
        // hidden first and an enabled second button, the second is the target.
        if (m_submits.isEmpty()) {
            target = defaultAction(m_scope);
        } else {
            for (const QPointer<QAbstractButton> &b : std::as_const(m_submits)) {
                if (b && b->isVisibleTo(m_scope) && b->isEnabled()) {
                    target = b;
                    break;
                }
            }
        }
        // Disabled (a countdown, a form not ready) or busy (already saving): nothing.
        if (target && target->isEnabled() && !isBusy(target))
            target->click();
    }

    // The scope is also the parent and deletes this object, so a plain pointer is enough.
    QWidget *m_scope;
    QList<QPointer<QAbstractButton>> m_submits;
    bool m_anyControl;
};

} // namespace

void enterScope(QWidget *scope, const QList<QAbstractButton *> &submits, bool anyControl)
{
    if (!scope)
        return;
    // One filter per scope, as two would compete for the same key. Only direct children are
    // searched, so the filter of a form nested inside is not taken for this one.
    if (auto *existing
        = scope->findChild<EnterScope *>(QString::fromLatin1(kScopeName), Qt::FindDirectChildrenOnly)) {
        existing->setSubmits(submits, anyControl);
        return;
    }
    new EnterScope(scope, submits, anyControl);
}

void submitOnEnter(QWidget *form, const QList<QAbstractButton *> &submits)
{
    enterScope(form, submits, false);
}

void setDefaultAction(QAbstractButton *button)
{
    button->setProperty(kDefaultAction, true);
}

void setCancelAction(QAbstractButton *button)
{
    button->setProperty(kCancelAction, true);
}

// Hidden marks are ignored. Two visible marked buttons give nullptr at once, without trying the
// primary buttons; a disabled button may be returned.
QAbstractButton *defaultAction(QWidget *scope)
{
    if (!scope)
        return nullptr;
    const QList<QAbstractButton *> marked
        = visibleButtons(scope, [](QAbstractButton *b) { return b->property(kDefaultAction).toBool(); });
    if (!marked.isEmpty())
        return marked.size() == 1 ? marked.first() : nullptr;
    const QList<QAbstractButton *> primaries = visibleButtons(
        scope, [](QAbstractButton *b) { return qobject_cast<PrimaryButton *>(b) != nullptr; });
    return primaries.size() == 1 ? primaries.first() : nullptr;
}

// Unlike defaultAction, several candidates are no obstacle: the first one wins, marked buttons
// before named ones.
QAbstractButton *cancelAction(QWidget *scope)
{
    if (!scope)
        return nullptr;
    const QList<QAbstractButton *> marked
        = visibleButtons(scope, [](QAbstractButton *b) { return b->property(kCancelAction).toBool(); });
    if (!marked.isEmpty())
        return marked.first();
    const QList<QAbstractButton *> named = visibleButtons(scope, [](QAbstractButton *b) {
        const QString t = bareText(b);
        return t == QLatin1String("cancel") || t == QLatin1String("close");
    });
    return named.isEmpty() ? nullptr : named.first();
}

// Returns the outer field, not its inner editor.
QWidget *firstInput(QWidget *scope)
{
    if (!scope)
        return nullptr;
    for (QWidget *field : fieldsInFocusOrder(scope)) {
        if (takesInput(field, scope))
            return field;
    }
    return nullptr;
}

void clearOnEdit(const QList<TextField *> &fields, QObject *context, std::function<void()> clear)
{
    // The connections end with the context, so whatever clear captures must live at least as long
    // as that object or the fields.
    for (TextField *field : fields)
        QObject::connect(field, &TextField::textEdited, context, [clear] { clear(); });
}

} // namespace ui
