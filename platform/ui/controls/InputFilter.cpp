#include "ui/controls/InputFilter.h"

#include <QLocale>
#include <QSet>
#include <QStringList>

namespace ui {

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Spaces people and other programs put between digit groups.
bool isGroupSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009);
}

// The text as the field would already hold it: plain ASCII digits (with one "." for a
// decimal number). Such text is taken as typed, leading zeros included.
bool isPlainNumber(const QString &text, bool wholeOnly)
{
    bool dot = false;
    for (const QChar c : text) {
        if (isAsciiDigit(c))
            continue;
        if (!wholeOnly && c == QLatin1Char('.') && !dot) {
            dot = true;
            continue;
        }
        return false;
    }
    return true;
}

// The ISO 4217 codes of the currencies in use, as the locale data knows them ("INR", "USD").
const QSet<QString> &currencyCodes()
{
    static const QSet<QString> codes = [] {
        QSet<QString> out;
        const QList<QLocale> all
            = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
        for (const QLocale &locale : all) {
            const QString code = locale.currencySymbol(QLocale::CurrencyIsoCode);
            if (code.size() == 3)
                out.insert(code);
        }
        return out;
    }();
    return codes;
}

// Takes one currency mark off the front (atStart) or the end of `s`: a currency sign,
// "Rs", "Rs." or the code of a currency such as "INR" (three other letters are no mark).
void dropCurrencyMark(QString &s, bool atStart)
{
    s = s.trimmed();
    if (s.isEmpty())
        return;
    const QChar edge = atStart ? s.front() : s.back();
    if (edge.category() == QChar::Symbol_Currency) {
        s = atStart ? s.mid(1) : s.chopped(1);
        s = s.trimmed();
        return;
    }
    static const QStringList words = { QStringLiteral("Rs."), QStringLiteral("Rs") };
    for (const QString &word : words) {
        if (atStart ? s.startsWith(word, Qt::CaseInsensitive) : s.endsWith(word, Qt::CaseInsensitive)) {
            s = atStart ? s.mid(word.size()) : s.chopped(word.size());
            s = s.trimmed();
            return;
        }
    }
    if (s.size() > 3) {
        const QString code = atStart ? s.left(3) : s.right(3);
        const QChar next = atStart ? s.at(3) : s.at(s.size() - 4);
        if (!next.isLetter() && currencyCodes().contains(code)) {
            s = atStart ? s.mid(3) : s.chopped(3);
            s = s.trimmed();
        }
    }
}

// Digit groups after the first: all of three (1,500,000) or, in the Indian form, of two
// with the last of three (15,00,000).
bool validGroups(const QStringList &groups)
{
    if (groups.size() == 1)
        return !groups.front().isEmpty();
    const qsizetype first = groups.front().size();
    if (first < 1 || first > 3 || groups.back().size() != 3)
        return false;
    bool western = true;
    bool indian = first <= 2;
    for (qsizetype i = 1; i + 1 < groups.size(); ++i) {
        western = western && groups.at(i).size() == 3;
        indian = indian && groups.at(i).size() == 2;
    }
    return western || indian;
}

// The part of `input` the user's edit put in, against the text the field held before: what
// lies before it and after it is as it was. The caret stands after what was put in.
struct Edit
{
    qsizetype start = 0; // where the edit begins in both texts
    qsizetype length = 0; // its length in `input`
};

Edit editOf(const QString &held, const QString &input, int pos)
{
    const qsizetype caret = qBound(qsizetype(0), qsizetype(pos), input.size());
    const qsizetype tail = input.size() - caret;
    if (tail <= held.size() && QStringView(input).right(tail) == QStringView(held).right(tail)) {
        const qsizetype limit = qMin(caret, held.size() - tail);
        qsizetype start = 0;
        while (start < limit && input.at(start) == held.at(start))
            ++start;
        return { start, caret - start };
    }
    // The caret says nothing here (an undo, a text replaced whole): the longest common
    // beginning and end.
    qsizetype start = 0;
    const qsizetype common = qMin(input.size(), held.size());
    while (start < common && input.at(start) == held.at(start))
        ++start;
    qsizetype end = 0;
    while (end < common - start && input.at(input.size() - 1 - end) == held.at(held.size() - 1 - end))
        ++end;
    return { start, input.size() - start - end };
}

QString shown(const QString &text)
{
    const QString t = text.simplified();
    return t.size() > 24 ? t.left(23) + QChar(0x2026) : t;
}

} // namespace

InputFilter::InputFilter(Kind kind, int maxLength, QObject *parent)
    : QValidator(parent), m_kind(kind), m_maxLength(maxLength)
{ }

InputFilter *InputFilter::digitsOnly(int maxLength, QObject *parent)
{
    return new InputFilter(Kind::Digits, maxLength, parent);
}

InputFilter *InputFilter::lettersSpaceDash(int maxLength, QObject *parent)
{
    return new InputFilter(Kind::LettersSpaceDash, maxLength, parent);
}

InputFilter *InputFilter::wholeNumber(int maxDigits, QObject *parent)
{
    return new InputFilter(Kind::WholeNumber, maxDigits, parent);
}

InputFilter *InputFilter::decimalNumber(QObject *parent)
{
    return new InputFilter(Kind::DecimalNumber, -1, parent);
}

void InputFilter::setMaxLength(int maxLength)
{
    if (m_maxLength == maxLength) {
        return;
    }
    m_maxLength = maxLength;
    Q_EMIT changed();
}

void InputFilter::setUpperCase(bool upper)
{
    if (m_upper == upper) {
        return;
    }
    m_upper = upper;
    Q_EMIT changed();
}

bool InputFilter::allowed(QChar c) const
{
    switch (m_kind) {
    case Kind::Any:
        return c != QLatin1Char('\n') && c != QLatin1Char('\r');
    case Kind::Digits:
        return isAsciiDigit(c);
    case Kind::LettersSpaceDash:
        return c.isLetter() || c == QLatin1Char(' ') || c == QLatin1Char('-');
    case Kind::WholeNumber:
    case Kind::DecimalNumber:
        break;
    }
    return false;
}

InputFilter::Reading InputFilter::readNumber(const QString &text, bool wholeOnly, int maxDigits)
{
    Reading r;
    QString s = text.trimmed();
    if (s.isEmpty())
        return r;
    const QString notNumber = QStringLiteral("Not a number: ") + shown(text);

    if (s.endsWith(QLatin1String("/-")))
        s.chop(2);
    dropCurrencyMark(s, true);
    dropCurrencyMark(s, false);
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QChar(0x2212))) {
        r.error = QStringLiteral("Cannot be negative");
        return r;
    }
    if (s.startsWith(QLatin1Char('+')))
        s = s.mid(1);

    // Digits of any script count as what they are.
    QString body;
    body.reserve(s.size());
    for (const QChar c : s)
        body.append(c.isDigit() ? QChar(QLatin1Char('0').unicode() + c.digitValue()) : c);

    const qsizetype point = body.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? body : body.left(point);
    const QString fraction = point < 0 ? QString() : body.mid(point + 1);
    if (!isPlainNumber(fraction, true)) {
        r.error = notNumber;
        return r;
    }

    QChar separator;
    for (const QChar c : whole) {
        if (isAsciiDigit(c))
            continue;
        const bool groupMark = c == QLatin1Char(',') || isGroupSpace(c);
        const QChar kind = isGroupSpace(c) ? QChar(QLatin1Char(' ')) : c;
        if (!groupMark || (!separator.isNull() && separator != kind)) {
            r.error = notNumber;
            return r;
        }
        separator = kind;
    }
    // A comma typed after the digits is refused, not dropped: in "999,50" it may be meant as
    // a decimal comma, and the digits after it would make another number.
    if (point < 0 && whole.endsWith(QLatin1Char(','))) {
        r.error = QStringLiteral("Type the digits without commas");
        return r;
    }
    QString digits;
    if (!separator.isNull()) {
        QString spaced = whole;
        for (QChar &c : spaced) {
            if (isGroupSpace(c))
                c = QLatin1Char(',');
        }
        const QStringList groups = spaced.split(QLatin1Char(','));
        if (!validGroups(groups)) {
            r.error = notNumber;
            return r;
        }
        digits = groups.join(QString());
    } else {
        digits = whole;
    }
    if (point >= 0 && wholeOnly) {
        // "1,500.00" is a whole number; "999.50" or a decimal point being typed is not.
        bool zeros = !fraction.isEmpty();
        for (const QChar c : fraction)
            zeros = zeros && c == QLatin1Char('0');
        if (!zeros) {
            r.error = QStringLiteral("Whole numbers only");
            return r;
        }
    }
    if (digits.isEmpty() && fraction.isEmpty()) {
        // Only marks, or letters: nothing that reads as a number.
        r.error = notNumber;
        return r;
    }

    if (point >= 0) {
        if (wholeOnly) {
            r.text = digits.isEmpty() ? QStringLiteral("0") : digits;
        } else {
            r.text = (digits.isEmpty() ? QStringLiteral("0") : digits) + QLatin1Char('.') + fraction;
        }
    } else {
        r.text = digits;
    }
    if (maxDigits >= 0 && r.text.size() > maxDigits) {
        r.text.clear();
        r.error = QStringLiteral("At most %1 digits").arg(maxDigits);
    }
    return r;
}

QString InputFilter::applyNumber(const QString &text, QString *error) const
{
    const bool wholeOnly = m_kind == Kind::WholeNumber;
    if (isPlainNumber(text, wholeOnly)) {
        if (m_maxLength >= 0 && text.size() > m_maxLength) {
            *error = QStringLiteral("At most %1 digits").arg(m_maxLength);
            return text;
        }
        return text;
    }
    const Reading reading = readNumber(text, wholeOnly, m_maxLength);
    *error = reading.error;
    return reading.ok() ? reading.text : text;
}

QString InputFilter::apply(const QString &text) const
{
    if (isNumber()) {
        QString error;
        return applyNumber(text, &error);
    }
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (allowed(c)) {
            out.append(c);
        }
    }
    if (m_upper) {
        out = out.toUpper();
    }
    if (m_maxLength >= 0 && out.size() > m_maxLength) {
        out.truncate(m_maxLength);
    }
    return out;
}

QString InputFilter::note(const QString &text) const
{
    if (!isNumber())
        return {};
    const bool wholeOnly = m_kind == Kind::WholeNumber;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (isPlainNumber(t, wholeOnly)) {
        if (m_maxLength >= 0 && t.size() > m_maxLength)
            return QStringLiteral("At most %1 digits").arg(m_maxLength);
        return {};
    }
    const Reading reading = readNumber(t, wholeOnly, m_maxLength);
    if (!reading.ok())
        return reading.error;
    // It means a number, written otherwise than the field keeps it ("1,500", "1500.00" in a
    // whole-number field, "Rs 500"): the field takes the plain digits.
    if (wholeOnly && t.contains(QLatin1Char('.')))
        return QStringLiteral("Whole numbers only");
    if (t.contains(QLatin1Char(',')))
        return QStringLiteral("Type the digits without commas");
    return QStringLiteral("Type the digits only");
}

QValidator::State InputFilter::validate(QString &input, int &pos) const
{
    const Edit edit = editOf(m_held, input, pos);
    if (isNumber()) {
        // Digits of any script count as what they are; the text keeps its length.
        for (qsizetype i = edit.start; i < edit.start + edit.length; ++i) {
            const QChar c = input.at(i);
            if (c.isDigit() && !isAsciiDigit(c))
                input[i] = QChar(QLatin1Char('0').unicode() + c.digitValue());
        }
        // A paste that reads as a number as a whole goes in as its plain digits; anything
        // else stays as typed, its note shown by the field until it reads.
        if (edit.length > 1 && !isPlainNumber(input, m_kind == Kind::WholeNumber)) {
            const Reading reading = readNumber(input, m_kind == Kind::WholeNumber, m_maxLength);
            if (reading.ok() && !reading.text.isEmpty()) {
                // The caret stays after the same digits.
                int kept = 0;
                for (int i = 0; i < pos && i < input.size(); ++i)
                    kept += (input.at(i).isDigit() || input.at(i) == QLatin1Char('.')) ? 1 : 0;
                input = reading.text;
                pos = qMin(kept, int(input.size()));
            }
        }
        m_held = input;
        return Acceptable;
    }
    QString added;
    added.reserve(edit.length);
    for (qsizetype i = edit.start; i < edit.start + edit.length; ++i) {
        if (allowed(input.at(i)))
            added.append(input.at(i));
    }
    if (m_upper)
        added = added.toUpper();
    if (m_maxLength >= 0) {
        // Only the edit is cut to the room left: a longer text already there is not.
        const qsizetype rest = input.size() - edit.length;
        added.truncate(qMax<qsizetype>(0, m_maxLength - rest));
    }
    input = input.left(edit.start) + added + input.mid(edit.start + edit.length);
    pos = int(edit.start + added.size());
    m_held = input;
    return Acceptable;
}

void InputFilter::fixup(QString &input) const
{
    input = apply(input);
}

} // namespace ui
