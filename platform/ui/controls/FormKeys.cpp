#include "ui/controls/FormKeys.h"

#include "ui/controls/Buttons.h"
#include "ui/controls/SearchField.h"
#include "ui/controls/TextField.h"

#include <QLineEdit>
#include <QWidget>

namespace ui {

namespace {

bool canTakeInput(const TextField *field, const QWidget *form)
{
    return field->isVisibleTo(form) && field->isEnabled() && !field->lineEdit()->isReadOnly();
}

// The fields of the form in the order Tab walks them (creation order where they are not
// in the focus chain of a shown window yet).
QList<TextField *> fieldsInFocusOrder(QWidget *form)
{
    const QList<TextField *> all = form->findChildren<TextField *>();
    QList<TextField *> ordered;
    QWidget *start = form;
    QWidget *w = start->nextInFocusChain();
    while (w && w != start && ordered.size() < all.size()) {
        for (TextField *field : all) {
            if (field->lineEdit() == w && !ordered.contains(field))
                ordered.append(field);
        }
        w = w->nextInFocusChain();
    }
    for (TextField *field : all) {
        if (!ordered.contains(field))
            ordered.append(field);
    }
    return ordered;
}

bool isBusy(QAbstractButton *button)
{
    if (auto *primary = qobject_cast<PrimaryButton *>(button))
        return primary->isBusy();
    return false;
}

} // namespace

void submitOnEnter(QWidget *form, const QList<QAbstractButton *> &submits)
{
    QList<QPointer<QAbstractButton>> buttons;
    for (QAbstractButton *b : submits)
        buttons.append(b);
    QPointer<QWidget> guard(form);
    const QList<TextField *> fields = form->findChildren<TextField *>();
    for (TextField *field : fields) {
        if (qobject_cast<SearchField *>(field))
            continue; // Enter there searches
        QObject::connect(field, &TextField::returnPressed, form, [guard, field, buttons] {
            if (!guard)
                return;
            const QList<TextField *> ordered = fieldsInFocusOrder(guard);
            const qsizetype at = ordered.indexOf(field);
            for (qsizetype i = at + 1; at >= 0 && i < ordered.size(); ++i) {
                if (canTakeInput(ordered[i], guard)) {
                    ordered[i]->setFocus(Qt::TabFocusReason);
                    return;
                }
            }
            for (const QPointer<QAbstractButton> &b : buttons) {
                if (b && b->isVisibleTo(guard) && b->isEnabled()) {
                    if (!isBusy(b))
                        b->click();
                    return;
                }
            }
        });
    }
}

void clearOnEdit(const QList<TextField *> &fields, QObject *context, std::function<void()> clear)
{
    for (TextField *field : fields)
        QObject::connect(field, &TextField::textEdited, context, [clear] { clear(); });
}

} // namespace ui
