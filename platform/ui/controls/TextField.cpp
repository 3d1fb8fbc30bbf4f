/*
 * Paints a single-line input box with a floating label, icons and a message line around a bare
 * QLineEdit. Text passes through an InputFilter, either the field's plain one or one given by the
 * screen; the line edit's textChanged then updates the filter's held text, the number note, the
 * digit count, the label and the trailing button before the field emits its own signal. Note,
 * error, count and helper share one message area, and a change to any of them goes through
 * refreshHeight(), which fixes the height from sizeHint(). Two values from 0 to 1, m_float and
 * m_focus, drive the animated look.
 */
#include "ui/controls/TextField.h"

#include "ui/controls/Motion.h"
#include "ui/controls/Painting.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QtMath>

namespace ui {

namespace {
constexpr int kIconSize = 20;
constexpr int kMessageHeight = 20; // one line, with the gap above it
constexpr int kMessageGap = 3;
constexpr int kMessageLines = 3; // a longer message is cut on its last line
constexpr int kFloatMs = 150;

} // namespace

TextField::TextField(const QString &objectName, const QString &label, QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_trailingButton(new QToolButton(this)),
      m_suffix(new QLabel(this)), m_label(label)
{
    setObjectName(objectName);
    setAttribute(Qt::WA_Hover);
    setFocusProxy(m_edit);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_edit->setObjectName(objectName + QStringLiteral("Edit"));
    m_edit->setFrame(false);
    m_edit->setFont(Theme::font(15));
    // The field paints its own box; the line edit is only the text.
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; margin: 0;"
                       " lineedit-password-character: 8226; }"));
    m_edit->installEventFilter(this);
    // Without a filter of the screen's, the field still keeps one line of plain text: no
    // control character typed or pasted reaches what the screen stores.
    m_plain = InputFilter::plainText(this);
    m_edit->setValidator(m_plain);

    m_trailingButton->setObjectName(objectName + QStringLiteral("Trailing"));
    m_trailingButton->setCursor(Qt::PointingHandCursor);
    m_trailingButton->setFocusPolicy(Qt::NoFocus);
    m_trailingButton->setIconSize(QSize(kIconSize, kIconSize));
    m_trailingButton->hide();
    connect(m_trailingButton, &QToolButton::clicked, this, [this] {
        if (m_trailing == Trailing::PasswordToggle) {
            m_hidden = !m_hidden;
            m_edit->setEchoMode(m_hidden ? QLineEdit::Password : QLineEdit::Normal);
            updateTrailing();
        } else if (m_trailing == Trailing::Clear) {
            m_edit->clear();
            // QLineEdit reports textEdited only for typing, not for clear(), so the field reports
            // this user action itself.
            Q_EMIT textEdited(QString());
            m_edit->setFocus();
        }
    });

    m_suffix->setObjectName(objectName + QStringLiteral("Suffix"));
    m_suffix->setProperty("kind", QStringLiteral("secondary"));
    m_suffix->hide();

    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &t) {
        // The filter measures the next edit against the text as it is now, however it got
        // there (typed, set by the program, or shown as it is past the filter).
        if (InputFilter *filter = typingFilter())
            filter->setHeldText(t);
        if (m_filter && m_filter->isNumber())
            setNotice(m_filter->note(t));
        updateCount();
        updateFloat();
        updateTrailing();
        Q_EMIT textChanged(t);
    });
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (!m_error.isEmpty()) {
            // Once a message is shown, it follows the text until the value is fine; a
            // message the form set (no validator here) goes with the first change.
            if (m_validator)
                validate();
            else
                setErrorText(QString());
        }
        Q_EMIT textEdited(t);
    });
    connect(m_edit, &QLineEdit::returnPressed, this, &TextField::returnPressed);
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        // Once the user leaves a number field (or presses Enter in it), it shows the number it
        // reads as: "000" becomes "0", "1,500" becomes "1500". What does not read as a number
        // stays as typed, its note under it.
        if (m_filter && m_filter->isNumber() && !m_edit->isReadOnly()) {
            // Normalised before the signal goes out, so that a listener reading text() in
            // editingFinished gets the final number. The comparison leaves the caret alone when
            // nothing changes.
            const QString normal = m_filter->normalised(m_edit->text());
            if (normal != m_edit->text())
                setText(normal);
        }
        Q_EMIT editingFinished();
    });

    // Without animation, so a new field starts in its resting look instead of sliding into it.
    updateFloat(false);
    refreshHeight();
}

TextField::~TextField()
{
    // The line edit loses focus while the widget goes away; its signals must not reach
    // a half-destroyed field.
    m_edit->removeEventFilter(this);
    disconnect(m_edit, nullptr, this, nullptr);
}

// Brings the fixed height in line with sizeHint(). Setters that change the label, a message or
// what reserves its line call this after storing their value, because the hint is computed from
// the members.
void TextField::refreshHeight()
{
    // Remembered for good and set before sizeHint() is read: a field that has once shown a message
    // keeps that line when the message goes, so the widgets below do not jump.
    m_messageShown = m_messageShown || hasMessage();
    if (height() != sizeHint().height() || minimumHeight() != sizeHint().height()) {
        setFixedHeight(sizeHint().height());
        // A field not shown yet tells no layout of its new height; the layout holding it
        // would keep the old one when it shows (and cut the field's message line).
        if (isHidden() && parentWidget() && parentWidget()->layout())
            parentWidget()->layout()->invalidate();
    }
}

bool TextField::handlesEnterItself() const
{
    // True as soon as anything is connected to the field's returnPressed. The constructor's own
    // connection does not count, as it starts at the line edit's signal and ends at this one.
    return isSignalConnected(QMetaMethod::fromSignal(&TextField::returnPressed));
}

QString TextField::text() const
{
    return m_edit->text();
}

void TextField::setText(const QString &text)
{
    // The filter is applied here because QLineEdit does not run its validator on text set by the
    // program.
    m_edit->setText(m_filter ? m_filter->apply(text) : text);
    m_edit->setCursorPosition(m_edit->text().size());
}

void TextField::setTextAsIs(const QString &text)
{
    // Held before it is set, the text is no edit of the filter's to look at.
    if (InputFilter *filter = typingFilter())
        filter->setHeldText(text);
    m_edit->setText(text);
    m_edit->setCursorPosition(m_edit->text().size());
}

InputFilter *TextField::typingFilter() const
{
    // The field's own filter, or one a screen put on the line edit itself.
    return qobject_cast<InputFilter *>(const_cast<QValidator *>(m_edit->validator()));
}

void TextField::clear()
{
    m_edit->clear();
}

void TextField::setLabel(const QString &label)
{
    m_label = label;
    refreshHeight();
    layoutChildren();
    update();
}

void TextField::setHint(const QString &hint)
{
    m_edit->setPlaceholderText(hint);
    // A hint keeps the label on the top line even in an empty field, as both would otherwise be
    // drawn in the same place.
    updateFloat(false);
}

void TextField::setLeadingIcon(std::optional<Icon> icon)
{
    m_leading = icon;
    layoutChildren();
    update();
}

void TextField::setTrailing(Trailing trailing)
{
    m_trailing = trailing;
    if (trailing == Trailing::PasswordToggle) {
        m_hidden = true;
        m_edit->setEchoMode(QLineEdit::Password);
    }
    updateTrailing();
    layoutChildren();
}

void TextField::setSuffixText(const QString &suffix)
{
    m_suffix->setText(suffix);
    m_suffix->setVisible(!suffix.isEmpty());
    layoutChildren();
}

void TextField::setInputKind(InputKind kind)
{
    Qt::InputMethodHints hints = Qt::ImhNone;
    switch (kind) {
    case InputKind::Text:
        break;
    case InputKind::Email:
        hints = Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase;
        break;
    case InputKind::Phone:
        hints = Qt::ImhDialableCharactersOnly;
        break;
    case InputKind::Number:
        hints = Qt::ImhFormattedNumbersOnly;
        break;
    case InputKind::Name:
        hints = Qt::ImhNoPredictiveText;
        break;
    case InputKind::Password:
        hints = Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
        // With a password toggle the button owns the echo mode; setting it here would hide a text
        // the user has just chosen to show.
        if (m_trailing != Trailing::PasswordToggle) {
            m_edit->setEchoMode(QLineEdit::Password);
        }
        break;
    }
    // Replaces the whole set of hints. They only advise an input method such as an on-screen
    // keyboard; what the field accepts is decided by the filter.
    m_edit->setInputMethodHints(hints);
}

void TextField::setReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
    updateTrailing();
}

void TextField::setInputFilter(InputFilter *filter)
{
    if (m_filter) {
        disconnect(m_filter, nullptr, this, nullptr);
        // Only a filter parented to this field is deleted. One that belongs to another object is
        // just disconnected and may go on serving elsewhere.
        if (m_filter->parent() == this) {
            m_filter->deleteLater();
        }
    }
    m_filter = filter;
    m_edit->setValidator(filter ? filter : m_plain);
    // The plain filter was out of use while another was set, so it has to learn the current text
    // before it judges the next edit.
    if (!filter)
        m_plain->setHeldText(m_edit->text());
    if (filter) {
        // A filter that comes without a parent becomes the field's own and is later deleted with
        // it or when replaced.
        if (!filter->parent()) {
            filter->setParent(this);
        }
        connect(filter, &QValidator::changed, this, &TextField::reapplyFilter);
        filter->setHeldText(m_edit->text());
        refreshHeight();
        // Text already in the field is put through the new filter at once. setExpectedDigits()
        // installs its filter without this step, which is why it does not call setInputFilter().
        reapplyFilter();
    }
    setNotice(filter && filter->isNumber() ? filter->note(m_edit->text()) : QString());
}

void TextField::setMaxLength(int maxLength)
{
    if (m_filter) {
        m_filter->setMaxLength(maxLength);
    } else {
        // 32767 is QLineEdit's own default limit, so a negative length means no special limit.
        m_edit->setMaxLength(maxLength < 0 ? 32767 : maxLength);
    }
}

void TextField::setExpectedDigits(int digits)
{
    // Zero or a negative number turns the count off; a digits filter installed earlier stays in
    // place.
    m_expectedDigits = qMax(0, digits);
    if (m_expectedDigits > 0) {
        if (!m_filter || m_filter->kind() != InputFilter::Kind::Digits) {
            // The text there stays as it is: only what is typed from now on is filtered.
            auto *filter = InputFilter::digitsOnly(m_expectedDigits, this);
            filter->setHeldText(m_edit->text());
            if (m_filter) {
                disconnect(m_filter, nullptr, this, nullptr);
                if (m_filter->parent() == this)
                    m_filter->deleteLater();
            }
            m_filter = filter;
            m_edit->setValidator(filter);
            connect(filter, &QValidator::changed, this, &TextField::reapplyFilter);
        } else {
            // A new country's count: a number longer than it is kept, its count says so.
            const QSignalBlocker quiet(m_filter);
            m_filter->setMaxLength(m_expectedDigits);
            m_filter->setHeldText(m_edit->text());
        }
    }
    updateCount();
    refreshHeight();
}

void TextField::updateCount()
{
    QString count;
    const QString t = m_edit->text();
    // Only the digits 0 to 9 count, so separators do no harm: with 9 expected, "12 345" gives "5
    // of 9 digits" and eleven digits give "11 digits: 2 too many". The exact number, or a blank
    // field, gives no text.
    if (m_expectedDigits > 0 && !t.trimmed().isEmpty()) {
        qsizetype digits = 0;
        for (const QChar c : t)
            digits += (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? 1 : 0;
        if (digits < m_expectedDigits)
            count = tr("%1 of %2 digits").arg(digits).arg(m_expectedDigits);
        else if (digits > m_expectedDigits)
            count = tr("%1 digits: %2 too many").arg(digits).arg(digits - m_expectedDigits);
    }
    if (count == m_count)
        return;
    m_count = count;
    refreshHeight();
    update();
}

void TextField::reapplyFilter()
{
    if (!m_filter) {
        return;
    }
    const QString filtered = m_filter->apply(m_edit->text());
    // setText() moves the caret to the end, so it is called only when the filter really changes
    // the text.
    if (filtered != m_edit->text()) {
        setText(filtered);
    }
    // A number the new limits no longer take says so.
    if (m_filter->isNumber())
        setNotice(m_filter->note(m_edit->text()));
}

void TextField::setValidator(std::function<QString(const QString &)> validator)
{
    m_validator = std::move(validator);
    refreshHeight();
}

bool TextField::validate()
{
    const QString message = m_validator ? m_validator(text()) : QString();
    setErrorText(message);
    // An empty error is not enough: a text that readsAsNumber() turns down also fails, although no
    // error text is set for it here.
    return message.isEmpty() && readsAsNumber();
}

void TextField::setErrorText(const QString &error)
{
    if (m_error == error) {
        return;
    }
    m_error = error;
    refreshHeight();
    update();
}

void TextField::setHelperText(const QString &helper)
{
    m_helper = helper;
    refreshHeight();
    update();
}

void TextField::reserveMessageLine()
{
    m_reserve = true;
    refreshHeight();
}

void TextField::setNotice(const QString &notice)
{
    if (m_notice == notice) {
        return;
    }
    m_notice = notice;
    refreshHeight();
    update();
}

bool TextField::isTextHidden() const
{
    return m_edit->echoMode() == QLineEdit::Password;
}

bool TextField::hasMessage() const
{
    return !m_notice.isEmpty() || !m_error.isEmpty() || !m_count.isEmpty() || !m_helper.isEmpty();
}

QString TextField::shownMessage() const
{
    // A number's note, then the form's error (with the count of digits beside it while the
    // count says something), then the count, then the helper.
    if (!m_notice.isEmpty())
        return m_notice;
    if (!m_error.isEmpty())
        return m_count.isEmpty() ? m_error : m_error + QStringLiteral(" · ") + m_count;
    return !m_count.isEmpty() ? m_count : m_helper;
}

bool TextField::reservesMessageLine() const
{
    // Any of these keeps one line free even while there is no message, so a field that may need
    // the line has the same height before and after a short message appears.
    return m_reserve || m_messageShown || m_validator || (m_filter && m_filter->isNumber())
        || m_expectedDigits > 0;
}

int TextField::boxHeight() const
{
    return m_label.isEmpty() ? 44 : pad::FieldHeight;
}

int TextField::messageHeight() const
{
    if (!hasMessage())
        return reservesMessageLine() ? kMessageHeight : 0;
    const QString message = shownMessage();
    const QFont font = Theme::font(metric::LabelSize);
    const QFontMetricsF fm(font);
    // At least 1, because the field can be measured before a layout has given it a useful width.
    const qreal lineWidth = qMax(1, width() - 2 * pad::InputH);
    if (fm.horizontalAdvance(message) <= lineWidth && !message.contains(QLatin1Char('\n')))
        return kMessageHeight;
    const qsizetype lines = wrapLines(message, font, lineWidth, kMessageLines).size();
    // The first line is already in kMessageHeight and each further one adds a line spacing: three
    // lines at 14.5 px make 20 + 29 = 49. Rounding up matters to paintEvent(), which works the
    // number of lines back out of the height.
    return kMessageHeight + int(qCeil((lines - 1) * fm.lineSpacing()));
}

QSize TextField::sizeHint() const
{
    return QSize(280, boxHeight() + messageHeight());
}

QSize TextField::minimumSizeHint() const
{
    return QSize(120, sizeHint().height());
}

void TextField::updateTrailing()
{
    switch (m_trailing) {
    case Trailing::None:
        m_trailingButton->hide();
        break;
    case Trailing::PasswordToggle:
        // Icon and tooltip name what a click will do, not the present state: the open eye stands
        // on a hidden text.
        m_trailingButton->setIcon(makeIcon(m_hidden ? Icon::Eye : Icon::EyeOff, Theme::color(Token::Label)));
        m_trailingButton->setToolTip(m_hidden ? tr("Show") : tr("Hide"));
        m_trailingButton->show();
        break;
    case Trailing::Clear:
        m_trailingButton->setIcon(makeIcon(Icon::Close, Theme::color(Token::Label)));
        m_trailingButton->setToolTip(tr("Clear"));
        m_trailingButton->setVisible(!m_edit->text().isEmpty() && !m_edit->isReadOnly());
        break;
    }
}

void TextField::updateFloat(bool animate)
{
    // The label floats whenever something else takes the middle of the box: the caret, a text or a
    // hint.
    const bool floated
        = m_edit->hasFocus() || !m_edit->text().isEmpty() || !m_edit->placeholderText().isEmpty();
    const qreal target = floated ? 1.0 : 0.0;
    const qreal focusTarget = m_edit->hasFocus() ? 1.0 : 0.0;
    motion::animate(
        this, "float", m_float, target, animate ? kFloatMs : 0, QEasingCurve::OutCubic, [this](qreal v) {
            m_float = v;
            update();
        });
    motion::animate(
        this, "focus", m_focus, focusTarget, animate ? kFloatMs : 0, QEasingCurve::OutCubic, [this](qreal v) {
            m_focus = v;
            update();
        });
}

void TextField::layoutChildren()
{
    const int h = boxHeight();
    int left = pad::InputH;
    if (m_leading) {
        left += kIconSize + 12;
    }
    int right = width() - pad::InputH;
    // Tests the kind of button, not whether it is visible: the Clear button comes and goes with
    // the text, and its room stays reserved so that the text area keeps its width.
    if (m_trailing != Trailing::None) {
        const int size = 32;
        // The button sticks out 6 px into the padding. Its 20 px icon has (32 - 20) / 2 = 6 px of
        // space around it, so the icon itself ends at the padding's edge.
        m_trailingButton->setGeometry(right - size + 6, (h - size) / 2, size, size);
        right -= size;
    }
    // isHidden() tells whether the suffix was hidden on purpose; isVisible() would also be false
    // while the whole field has yet to be shown.
    if (!m_suffix->isHidden()) {
        const int w = m_suffix->sizeHint().width();
        const int top = m_label.isEmpty() ? 0 : 14;
        m_suffix->setGeometry(right - w, top, w, h - top);
        right -= w + 6;
    }
    const int editTop = m_label.isEmpty() ? 0 : 18;
    const int editHeight = m_label.isEmpty() ? h : h - editTop - 6;
    m_edit->setGeometry(left, editTop, qMax(10, right - left), editHeight);
}

void TextField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
    // A message of more than one line takes as many as it needs at the new width.
    if (hasMessage() && event->size().width() != event->oldSize().width())
        refreshHeight();
}

void TextField::mousePressEvent(QMouseEvent *event)
{
    // A press on the label, an icon or the padding focuses the text as well, but one on the
    // message below the box does not.
    if (event->position().y() < boxHeight()) {
        m_edit->setFocus(Qt::MouseFocusReason);
    }
    QWidget::mousePressEvent(event);
}

void TextField::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
    QWidget::changeEvent(event);
}

bool TextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        updateFloat();
    }
    return QWidget::eventFilter(watched, event);
}

void TextField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        p.setOpacity(0.5);
    }
    const QRectF box(0.5, 0.5, width() - 1.0, boxHeight() - 1.0);
    paintInputBox(p, box, m_focus, !m_error.isEmpty());

    int left = pad::InputH;
    if (m_leading) {
        // The colour switches halfway through the focus animation, while the box gets the running
        // value of m_focus.
        const QColor iconColor = m_focus > 0.5 ? Theme::color(Token::Primary) : Theme::color(Token::Label);
        paintIcon(
            p, QRectF(left, (boxHeight() - kIconSize) / 2.0, kIconSize, kIconSize), *m_leading, iconColor);
        left += kIconSize + 12;
    }

    if (!m_label.isEmpty()) {
        // The label moves from the middle of the box (15 px) to the top line (12 px).
        const qreal restY = boxHeight() / 2.0;
        const qreal floatY = 12.0;
        // Position and size follow the same m_float. Halfway, with a label size of 12, the font is
        // 15 - 1.5 = 13.5, rounded to 14 px.
        const qreal y = restY + (floatY - restY) * m_float;
        const qreal size = 15.0 + (metric::LabelSize - 15.0) * m_float;
        QFont f = Theme::font(qRound(size));
        p.setFont(f);
        QColor labelColor = Theme::color(Token::Label);
        if (!m_error.isEmpty()) {
            labelColor = Theme::color(Token::Error);
        } else if (m_focus > 0.5) {
            labelColor = Theme::color(Token::Primary);
        }
        p.setPen(labelColor);
        const QFontMetricsF fm(f);
        const qreal right = width() - pad::InputH - (m_trailing != Trailing::None ? 32 : 0);
        const QString shown = fm.elidedText(m_label, Qt::ElideRight, right - left);
        // y is the middle of the text and drawText() wants the baseline: with an ascent of 12 and
        // a descent of 4 the baseline lies 4 px below the middle.
        p.drawText(QPointF(left, y + (fm.ascent() - fm.descent()) / 2.0), shown);
    }

    if (hasMessage()) {
        const bool isError = !m_notice.isEmpty() || !m_error.isEmpty();
        p.setFont(Theme::font(metric::LabelSize));
        p.setPen(isError ? Theme::color(Token::Error) : Theme::color(Token::Hint));
        const QString message = shownMessage();
        const QRectF area(pad::InputH, boxHeight() + kMessageGap, width() - 2 * pad::InputH,
            height() - boxHeight() - kMessageGap);
        const QFontMetricsF fm(p.font());
        if (fm.horizontalAdvance(message) <= area.width() && !message.contains(QLatin1Char('\n'))) {
            p.drawText(QRectF(area.left(), area.top(), area.width(), kMessageHeight - kMessageGap),
                Qt::AlignLeft | Qt::AlignVCenter, message);
        } else {
            // Wrapped into the lines the field made room for, the last one cut when the
            // message goes on.
            const int room
                = qMax(1, int((area.height() - (kMessageHeight - kMessageGap)) / fm.lineSpacing()) + 1);
            const QStringList lines = wrapLines(message, p.font(), area.width(), qMin(room, kMessageLines));
            qreal y = area.top() + (kMessageHeight - kMessageGap - fm.height()) / 2;
            for (const QString &line : lines) {
                p.drawText(QPointF(area.left(), y + fm.ascent()), line);
                y += fm.lineSpacing();
            }
        }
    }
}

void focusField(QWidget *field)
{
    if (!field)
        return;
    // Walks all the way up, so that with nested scroll areas each one scrolls to the field, with
    // 24 px kept free above and below.
    for (QWidget *w = field->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w))
            area->ensureWidgetVisible(field, 0, 24);
    }
    field->setFocus(Qt::OtherFocusReason);
}

TextField *focusUnreadNumber(QWidget *scope)
{
    if (!scope)
        return nullptr;
    for (TextField *field : scope->findChildren<TextField *>()) {
        // isVisibleTo() asks whether the field would show if the scope did, so fields in a
        // collapsed section are skipped even when the scope itself is not on screen. The user
        // could not correct those, nor a disabled one.
        if (field->readsAsNumber() || !field->isVisibleTo(scope) || !field->isEnabled())
            continue;
        // Stops at the first match and returns it; a null result means that no field in reach
        // needs correcting.
        focusField(field);
        return field;
    }
    return nullptr;
}

} // namespace ui
