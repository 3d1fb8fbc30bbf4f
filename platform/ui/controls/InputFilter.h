#pragma once

#include <QValidator>

#include <functional>

namespace ui {

// Keeps what may be typed into a field. Text fields (digits of a phone number, names):
// characters that are not allowed are dropped and the text is cut at the maximum length,
// also when text is pasted, so pasting "98 765-43210" into a digits field leaves
// "9876543210".
//
// Number fields (amounts, days, rates) never drop a separator, because that changes the
// number: "999.50" would become 99950. What is typed or pasted is read as the number it
// means ("1,500.50 Rs", "₹1,50,000", "1500/-"), and the field keeps that number as plain
// digits; text that is no such number, a fraction in a whole-number field, a number longer
// than the maximum, or a comma typed after the digits (it may be meant as a decimal comma)
// is refused: the field keeps what it had and refused() tells why, for the field to show.
class InputFilter : public QValidator
{
    Q_OBJECT
public:
    enum class Kind {
        Any, // every character but line breaks
        Digits, // 0-9 (identifiers such as phone numbers)
        LettersSpaceDash, // letters, space and "-" (names)
        WholeNumber, // a number without decimals; the maximum counts its digits
        DecimalNumber, // a number with an optional "." and decimals
    };

    explicit InputFilter(Kind kind, int maxLength = -1, QObject *parent = nullptr);

    static InputFilter *digitsOnly(int maxLength, QObject *parent = nullptr);
    static InputFilter *lettersSpaceDash(int maxLength = 50, QObject *parent = nullptr);
    // Amounts, days, counts: whole numbers of at most maxDigits digits (-1: any).
    static InputFilter *wholeNumber(int maxDigits = -1, QObject *parent = nullptr);
    // Rates and measures.
    static InputFilter *decimalNumber(QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    bool isNumber() const { return m_kind == Kind::WholeNumber || m_kind == Kind::DecimalNumber; }
    int maxLength() const { return m_maxLength; }
    // A negative length means no limit. Emits changed(), so a field re-applies the filter.
    void setMaxLength(int maxLength);
    void setUpperCase(bool upper);

    // The text as the filter would leave it. A number field gives the number's plain
    // digits, or the text unchanged when it is no number it could take (nothing typed by
    // the program is ever turned into another value).
    QString apply(const QString &text) const;

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

    // What a text means as a number: `text` holds its plain digits (with "." and the
    // decimals as written for a decimal number), or `error` says why it is no number the
    // field takes. Digit grouping by "," or spaces is understood in the international
    // (1,500,000) and the Indian (15,00,000) form; "." is the decimal point. A currency
    // mark before or after the number ("₹", "Rs", "Rs.", "INR", "/-") is left out.
    struct Reading
    {
        QString text;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };
    static Reading readNumber(const QString &text, bool wholeOnly, int maxDigits = -1);

Q_SIGNALS:
    // An edit of a number field was refused; `message` says why.
    void refused(const QString &message) const;

private:
    bool allowed(QChar c) const;
    QString applyNumber(const QString &text, QString *error) const;

    Kind m_kind;
    int m_maxLength;
    bool m_upper = false;
};

} // namespace ui
