#pragma once

#include <QValidator>

#include <functional>

namespace ui {

// Keeps what may be typed into a field: characters that are not allowed are dropped and
// the text is cut at the maximum length, also when text is pasted. Unlike a plain
// QValidator it never refuses an edit as a whole, so pasting "98 765-43210" into a digits
// field leaves "9876543210".
class InputFilter : public QValidator
{
    Q_OBJECT
public:
    enum class Kind {
        Any, // every character but line breaks
        Digits, // 0-9
        LettersSpaceDash, // letters, space and "-" (names)
        Decimal, // digits and one "."
    };

    explicit InputFilter(Kind kind, int maxLength = -1, QObject *parent = nullptr);

    static InputFilter *digitsOnly(int maxLength, QObject *parent = nullptr);
    static InputFilter *lettersSpaceDash(int maxLength = 50, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    int maxLength() const { return m_maxLength; }
    // A negative length means no limit. Emits changed(), so a field re-applies the filter.
    void setMaxLength(int maxLength);
    void setUpperCase(bool upper);

    // The text as the filter would leave it.
    QString apply(const QString &text) const;

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    bool allowed(QChar c) const;

    Kind m_kind;
    int m_maxLength;
    bool m_upper = false;
};

} // namespace ui
