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

InputFilter *InputFilter::plainText(QObject *parent)
{
    return new InputFilter(Kind::Any, -1, parent);
}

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

bool InputFilter::isDroppedCharacter(char32_t c, bool keepLineBreaks)
{
    if (c == U'\n' || c == 0x2028 || c == 0x2029)
        return !keepLineBreaks;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true; // C0 (tab and carriage return among them), DEL, C1
    if (c >= 0xD800 && c <= 0xDFFF)
        return true; // half of a surrogate pair without its other half
    if (QChar::category(c) != QChar::Other_Format)
        return false;
    // Format characters that are part of ordinary text: the joiners of scripts and emoji,
    // the tags of emoji flags (not the deprecated language tag), the number signs drawn
    // before digits in Arabic, Syriac and Kaithi.
    if (c == 0x200C || c == 0x200D || (c >= 0xE0020 && c <= 0xE007F))
        return false;
    if ((c >= 0x0600 && c <= 0x0605) || c == 0x06DD || c == 0x070F || c == 0x0890 || c == 0x0891
        || c == 0x08E2 || c == 0x110BD || c == 0x110CD)
        return false;
    return true;
}

QString InputFilter::withoutDroppedCharacters(QStringView text, bool keepLineBreaks)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            if (!isDroppedCharacter(QChar::surrogateToUcs4(c, text.at(i + 1)), keepLineBreaks)) {
                out.append(c);
                out.append(text.at(i + 1));
            }
            ++i;
            continue;
        }
        if (!isDroppedCharacter(c.unicode(), keepLineBreaks))
            out.append(c);
    }
    return out;
}

bool InputFilter::allowed(char32_t c) const
{
    if (isDroppedCharacter(c))
        return false;
    switch (m_kind) {
    case Kind::Any:
        return true;
    case Kind::Digits:
        return c >= U'0' && c <= U'9';
    case Kind::LettersSpaceDash: {
        // Letters with their combining marks and joiners, so a name in any script reads as
        // written (the vowel signs of Devanagari or Tamil are marks, not letters).
        if (c == U' ' || c == U'-' || c == 0x200C || c == 0x200D)
            return true;
        switch (QChar::category(c)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            return true;
        default:
            return false;
        }
    }
    case Kind::WholeNumber:
    case Kind::DecimalNumber:
        return true; // a number field keeps what is typed (see note())
    }
    return false;
}

QString InputFilter::allowedOf(QStringView part) const
{
    QString out;
    out.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part.at(i);
        if (c.isHighSurrogate() && i + 1 < part.size() && part.at(i + 1).isLowSurrogate()) {
            if (allowed(QChar::surrogateToUcs4(c, part.at(i + 1)))) {
                out.append(c);
                out.append(part.at(i + 1));
            }
            ++i;
            continue;
        }
        if (allowed(c.unicode()))
            out.append(c);
    }
    return out;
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
        return applyNumber(withoutDroppedCharacters(text), &error);
    }
    QString out = allowedOf(text);
    if (m_upper) {
        out = out.toUpper();
    }
    if (m_maxLength >= 0 && out.size() > m_maxLength) {
        out.truncate(m_maxLength);
        if (!out.isEmpty() && out.back().isHighSurrogate())
            out.chop(1);
    }
    return out;
}

QString InputFilter::normalised(const QString &text) const
{
    if (!isNumber())
        return text;
    const Reading reading
        = readNumber(withoutDroppedCharacters(text), m_kind == Kind::WholeNumber, m_maxLength);
    if (!reading.ok() || reading.text.isEmpty())
        return text;
    const qsizetype point = reading.text.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? reading.text : reading.text.left(point);
    const QString fraction = point < 0 ? QString() : reading.text.mid(point + 1);
    while (whole.size() > 1 && whole.front() == QLatin1Char('0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    return fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction;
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
    Edit edit = editOf(m_held, input, pos);
    // The edit takes whole characters: a pair of surrogates is never cut apart at its ends
    // (an emoji typed after one that begins with the same half).
    if (edit.start > 0 && edit.start < input.size() && input.at(edit.start).isLowSurrogate()
        && input.at(edit.start - 1).isHighSurrogate()) {
        --edit.start;
        ++edit.length;
    }
    const qsizetype end = edit.start + edit.length;
    if (end > 0 && end < input.size() && input.at(end).isLowSurrogate()
        && input.at(end - 1).isHighSurrogate())
        ++edit.length;
    if (isNumber()) {
        // No number is written with control characters: they go, and what is left is the
        // number as typed.
        const QString kept = withoutDroppedCharacters(QStringView(input).mid(edit.start, edit.length));
        if (kept.size() != edit.length) {
            input = input.left(edit.start) + kept + input.mid(edit.start + edit.length);
            pos = int(edit.start + kept.size());
            edit.length = kept.size();
        }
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
    QString added = allowedOf(QStringView(input).mid(edit.start, edit.length));
    if (m_upper)
        added = added.toUpper();
    if (m_maxLength >= 0) {
        // Only the edit is cut to the room left: a longer text already there is not.
        const qsizetype rest = input.size() - edit.length;
        added.truncate(qMax<qsizetype>(0, m_maxLength - rest));
        if (!added.isEmpty() && added.back().isHighSurrogate())
            added.chop(1);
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
