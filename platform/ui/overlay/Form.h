#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace ui {

// A column of fields, each with its own validator and validation text. `validate()` runs
// them all and shows each field's message under it; after a failed validation the fields
// re-check themselves as they change, so an error goes as soon as it is fixed. A field
// widget with an `errorText` property shows its message itself.
class Form : public QWidget
{
    Q_OBJECT
public:
    using Validator = std::function<QString()>; // empty text: valid

    explicit Form(QWidget *parent = nullptr);

    // Adds `field` (owned by the form) with an optional caption above it.
    void addField(QWidget *field, Validator validator = {}, const QString &caption = {});
    // A widget without validation (help text, a switch row).
    void addWidget(QWidget *widget);

    bool validate();
    QString errorText(const QWidget *field) const;
    void clearErrors();

private Q_SLOTS:
    void revalidateSender();

private:
    struct Field
    {
        QWidget *widget = nullptr;
        Validator validator;
        QLabel *error = nullptr;
    };
    bool check(Field &field);

    QVBoxLayout *m_layout;
    QList<Field> m_fields;
    bool m_live = false;
};

} // namespace ui
