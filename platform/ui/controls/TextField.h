#pragma once

#include "ui/controls/Icons.h"
#include "ui/controls/InputFilter.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;
class QLabel;

namespace ui {

// A filled text field of the dark theme: a floating label that sits in the field while it
// is empty and moves up when it has focus or text, an optional leading icon, an optional
// trailing control (show/hide for hidden text, or a clear button), a suffix text, and a
// line below for a helper or validation text.
//
// The line below keeps its height while its text comes and goes, so nothing under the
// field moves while the user types: it is there from the start for a field that can show
// a message (a validator, a helper text, a number filter, or reserveMessageLine()), and
// it stays once any message was shown. A message too long for one line wraps onto more
// (at most three) instead of being cut.
class TextField : public QWidget
{
    Q_OBJECT
public:
    enum class Trailing { None, PasswordToggle, Clear };
    enum class InputKind { Text, Email, Phone, Number, Name, Password };

    explicit TextField(const QString &objectName, const QString &label = {}, QWidget *parent = nullptr);
    ~TextField() override;

    QString text() const;
    // Sets the text and puts the caret at its end.
    void setText(const QString &text);
    // Sets a stored text as it is, past the input filter (a phone stored with its "+" and
    // blanks): the filter looks at what the user types into it afterwards.
    void setTextAsIs(const QString &text);
    void clear();

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    void setHint(const QString &hint);
    void setLeadingIcon(std::optional<Icon> icon);
    void setTrailing(Trailing trailing);
    void setSuffixText(const QString &suffix);
    void setInputKind(InputKind kind);
    void setReadOnly(bool readOnly);

    // Input filters: the field keeps only what the filter allows of each edit (see
    // InputFilter). The field takes ownership. Changing the filter's maximum trims the
    // current text (a number is never trimmed). A number field keeps what is typed and
    // shows why it is no number under it until it reads as one; once the user leaves it, it
    // shows the number it reads as (InputFilter::normalised).
    void setInputFilter(InputFilter *filter);
    InputFilter *inputFilter() const { return m_filter; }
    void setMaxLength(int maxLength);
    // A phone number's digits: the field takes digits only, no more than `digits` of them as
    // typed (a text already longer is kept, not cut, so a stored number or one typed for
    // another country loses nothing), and while the user types it says how many there are
    // until there are as many as that ("7 of 10 digits", under the field, beside an error
    // the form shows). 0: no count. A stored number goes in with setTextAsIs().
    void setExpectedDigits(int digits);
    int expectedDigits() const { return m_expectedDigits; }
    // The count shown while typing; empty when there are as many digits as expected.
    QString countText() const { return m_count; }

    // Validation: the validator returns an empty text when the value is fine, else the
    // message. validate() runs it and shows the message under the field.
    void setValidator(std::function<QString(const QString &)> validator);
    bool validate();
    QString errorText() const { return m_error; }
    void setErrorText(const QString &error);
    void setHelperText(const QString &helper);
    // For a field whose error the screen sets from outside: keep the line from the start.
    void reserveMessageLine();
    // Why the text of a number field is no number it takes, shown in the message line.
    QString noticeText() const { return m_notice; }
    // False for a number field whose text does not read as a number yet (see noticeText).
    bool readsAsNumber() const { return m_notice.isEmpty(); }
    QString helperText() const { return m_helper; }

    bool isTextHidden() const;
    // True when something listens to returnPressed: Enter in this field is that listener's
    // (a search, a screen's own action), not the form's.
    bool handlesEnterItself() const;
    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *trailingButton() const { return m_trailingButton; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void textChanged(const QString &text);
    void textEdited(const QString &text);
    void returnPressed();
    void editingFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutChildren();
    void updateFloat(bool animate = true);
    void updateTrailing();
    void reapplyFilter();
    int boxHeight() const;
    int messageHeight() const;
    void refreshHeight();
    InputFilter *typingFilter() const;
    bool hasMessage() const;
    QString shownMessage() const;
    bool reservesMessageLine() const;
    void setNotice(const QString &notice);
    void updateCount();

    QLineEdit *m_edit;
    QToolButton *m_trailingButton;
    QLabel *m_suffix;
    QString m_label;
    QString m_error;
    QString m_helper;
    QString m_notice;
    QString m_count;
    int m_expectedDigits = 0;
    bool m_messageShown = false; // a message appeared once: its line stays
    bool m_reserve = false;
    std::optional<Icon> m_leading;
    Trailing m_trailing = Trailing::None;
    QPointer<InputFilter> m_filter;
    InputFilter *m_plain = nullptr; // the filter of a field without one of the screen's
    std::function<QString(const QString &)> m_validator;
    qreal m_float = 0.0; // 0: label rests in the field, 1: label floats above the text
    qreal m_focus = 0.0; // focus ring strength
    bool m_hidden = false;
};

// Gives `field` the focus and scrolls each scroll area around it so that it shows (a field
// whose message the form has just set, below the fold).
void focusField(QWidget *field);

// The first number field of `scope` (shown and enabled) whose text does not read as a
// number yet: it takes the focus and is scrolled into view, its note under it. nullptr when
// every number reads. A form asks it before it saves, so nothing is stored from a text
// the user still sees marked.
TextField *focusUnreadNumber(QWidget *scope);

} // namespace ui
