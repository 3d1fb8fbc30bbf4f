#pragma once

#include <QValidator>

#include <functional>

namespace ui {

// Keeps what may be typed into a field. It looks at the user's own edit only (a keystroke,
// a paste, a drop): the rest of the text stays as it was, so a stored text that the filter
// would not have let in ("+91 80 4000 1234" in a digits field) loses no more than what the
// user deletes.
//
// Text fields (digits of a phone number, names): characters of the edit that are not
// allowed are dropped and the edit is cut so the text stays within the maximum length, so
// pasting "98 765-43210" into an empty digits field leaves "9876543210". No field keeps a
// control character (see isDroppedCharacter): a NUL, a tab or a direction mark typed or
// pasted is dropped from every kind of field.
//
// Number fields (amounts, days, rates) never drop a character, because the digits around it
// would join into another number: "999.50" typed into a whole-number field would become
// 99950. The field keeps what the user typed and note() says why it is no number the field
// takes, for the field to show until it reads as one. A pasted text that reads as a number
// ("1,500.50 Rs", "₹1,50,000", "1500/-") is put in as its plain digits.
class InputFilter : public QValidator
{
    Q_OBJECT
public:
    enum class Kind {
        Any, // every character but line breaks and other control characters
        Digits, // 0-9 (identifiers such as phone numbers)
        LettersSpaceDash, // letters, space and "-" (names)
        WholeNumber, // a number without decimals; the maximum counts its digits
        DecimalNumber, // a number with an optional "." and decimals
    };

    explicit InputFilter(Kind kind, int maxLength = -1, QObject *parent = nullptr);

    // Any text on one line: what every field keeps without a filter of its own.
    static InputFilter *plainText(QObject *parent = nullptr);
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

    // The text the field holds now: the next edit is what differs from it. The filter
    // follows what it lets through itself; a field tells it of text set otherwise.
    void setHeldText(const QString &text) { m_held = text; }

    // Number fields: the number `text` reads as, written as the field keeps numbers: its plain
    // digits without leading zeros ("000" is "0", "007" is "7"), a point only with decimals
    // after it ("5." is "5", ".5" is "0.5"), no grouping and no currency mark ("1,500" is
    // "1500"). A text that is no number yet, and the text of other fields, comes back as it is.
    QString normalised(const QString &text) const;

    // Number fields: why `text` is no number the field takes ("Whole numbers only"); empty
    // when it reads as one (or is empty) and for other fields.
    QString note(const QString &text) const;

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

    // What a text means as a number: `text` holds its plain digits (with "." and the
    // decimals as written for a decimal number), or `error` says why it is no number the
    // field takes. Digit grouping by "," or spaces is understood in the international
    // (1,500,000) and the Indian (15,00,000) form; "." is the decimal point. A currency
    // mark before or after the number ("₹", "Rs", "Rs.", an ISO code such as "INR", "/-")
    // is left out; other letters are not a mark ("abc 500" is no number).
    struct Reading
    {
        QString text;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };
    static Reading readNumber(const QString &text, bool wholeOnly, int maxDigits = -1);

    // Whether a text field drops the character (a code point) from what is typed or pasted:
    // the control characters (C0, DEL, C1; line breaks too unless `keepLineBreaks`), line
    // and paragraph separators on one line, the marks and embeddings that turn the direction
    // of text, the other invisible format characters (zero-width space, word joiner,
    // byte-order mark, soft hyphen, ...) and a half of a surrogate pair standing alone.
    // Ordinary text of every script stays, and so do the joiners (ZWJ, ZWNJ) that scripts and
    // emoji sequences need, the tags of emoji flags and the visible number signs that are
    // format characters too.
    static bool isDroppedCharacter(char32_t c, bool keepLineBreaks = false);
    // `text` without the characters isDroppedCharacter names.
    static QString withoutDroppedCharacters(QStringView text, bool keepLineBreaks = false);

private:
    bool allowed(char32_t c) const;
    // The characters of `part` the filter lets in (the number kinds: every one but the
    // dropped ones).
    QString allowedOf(QStringView part) const;
    QString applyNumber(const QString &text, QString *error) const;

    Kind m_kind;
    int m_maxLength;
    bool m_upper = false;
    mutable QString m_held;
};

} // namespace ui
