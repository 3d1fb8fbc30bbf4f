/*
 * Stacks field widgets in a column and pairs each with a validator and a place for its message.
 * validate() runs the validators and switches on live checking; from then on a field's change
 * signal leads to revalidateSender(), which checks that field alone. clearErrors() empties the
 * messages and switches live checking off until the next validate().
 */
#include "ui/overlay/Form.h"

#include <QtCore/QMetaProperty>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace ui {

Form::Form(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("form"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
}

void Form::addField(QWidget *field, Validator validator, const QString &caption)
{
    if (!caption.isEmpty()) {
        auto *label = new QLabel(caption, this);
        label->setObjectName(field->objectName() + QStringLiteral("Caption"));
        m_layout->addWidget(label);
    }
    m_layout->addWidget(field);
    Field f { field, std::move(validator), nullptr };
    // A widget with its own `errorText` property gets no label here; the null `error` is what the
    // other methods later go by.
    if (field->metaObject()->indexOfProperty("errorText") < 0) {
        f.error = new QLabel(this);
        f.error->setObjectName(field->objectName() + QStringLiteral("Error"));
        f.error->setWordWrap(true);
        f.error->setProperty("kind", "error");
        f.error->hide();
        m_layout->addWidget(f.error);
    }
    // Re-check a field whenever its user value changes, once validation has run.
    const QMetaProperty user = field->metaObject()->userProperty();
    // The notify signal is known only at run time, so it is connected by index; the look-up needs
    // revalidateSender() to stay a slot.
    if (user.isValid() && user.hasNotifySignal()) {
        const int slot = metaObject()->indexOfMethod("revalidateSender()");
        if (slot >= 0)
            QMetaObject::connect(field, user.notifySignalIndex(), this, slot);
    }
    m_fields.append(f);
}

void Form::addWidget(QWidget *widget)
{
    m_layout->addWidget(widget);
}

bool Form::check(Field &field)
{
    const QString message = field.validator ? field.validator() : QString();
    if (field.error) {
        field.error->setText(message);
        field.error->setVisible(!message.isEmpty());
    } else {
        field.widget->setProperty("errorText", message);
    }
    return message.isEmpty();
}

bool Form::validate()
{
    m_live = true;
    bool ok = true;
    // check() stands before `ok` so that it runs even after an earlier field failed; otherwise &&
    // would skip it and its message.
    for (auto &field : m_fields)
        ok = check(field) && ok;
    return ok;
}

QString Form::errorText(const QWidget *field) const
{
    for (const auto &f : m_fields) {
        if (f.widget == field)
            return f.error ? f.error->text() : f.widget->property("errorText").toString();
    }
    return {};
}

void Form::clearErrors()
{
    m_live = false;
    for (auto &f : m_fields) {
        if (f.error) {
            f.error->clear();
            f.error->hide();
        } else {
            f.widget->setProperty("errorText", QString());
        }
    }
}

void Form::revalidateSender()
{
    if (!m_live)
        return;
    for (auto &f : m_fields) {
        if (f.widget == sender())
            check(f);
    }
}

} // namespace ui
