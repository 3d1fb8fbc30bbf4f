#include "ui/controls/InputFilter.h"

namespace ui {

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
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    case Kind::LettersSpaceDash:
        return c.isLetter() || c == QLatin1Char(' ') || c == QLatin1Char('-');
    case Kind::Decimal:
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.');
    }
    return false;
}

QString InputFilter::apply(const QString &text) const
{
    QString out;
    out.reserve(text.size());
    bool seenDot = false;
    for (QChar c : text) {
        if (!allowed(c)) {
            continue;
        }
        if (m_kind == Kind::Decimal && c == QLatin1Char('.')) {
            if (seenDot) {
                continue;
            }
            seenDot = true;
        }
        out.append(c);
    }
    if (m_upper) {
        out = out.toUpper();
    }
    if (m_maxLength >= 0 && out.size() > m_maxLength) {
        out.truncate(m_maxLength);
    }
    return out;
}

QValidator::State InputFilter::validate(QString &input, int &pos) const
{
    // Keep the caret after the same characters it was after.
    const QString before = apply(input.left(pos));
    const QString filtered = apply(input);
    input = filtered;
    pos = qMin(before.size(), filtered.size());
    return Acceptable;
}

void InputFilter::fixup(QString &input) const
{
    input = apply(input);
}

} // namespace ui
