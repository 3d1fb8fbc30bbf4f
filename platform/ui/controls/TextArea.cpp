/*
 * Wraps a frameless QPlainTextEdit in a box whose background, label and error line this widget
 * paints itself. An edit follows one path: the document's contentsChange records the span that
 * came in, then the editor's textChanged strips control characters from that span, cuts the text
 * to the maximum length, refreshes an error already shown and emits the widget's own textChanged
 * with the result. The height is fixed, so setters that can add the message line set it again from
 * sizeHint().
 */
#include "ui/controls/TextArea.h"

#include "ui/controls/InputFilter.h"
#include "ui/controls/Painting.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace ui {

namespace {
constexpr int kMessageHeight = 20;
constexpr int kLabelTop = 22;
} // namespace

TextArea::TextArea(const QString &objectName, const QString &label, int lines, QWidget *parent)
    : QWidget(parent), m_edit(new QPlainTextEdit(this)), m_label(label), m_lines(qMax(1, lines))
{
    setObjectName(objectName);
    setFocusProxy(m_edit);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_edit->setObjectName(objectName + QStringLiteral("Edit"));
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setFont(Theme::font(15));
    m_edit->setTabChangesFocus(true);
    m_edit->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 0; }"));
    // boxHeight() counts only the padding and the text lines; Qt's default document margin would
    // push the last line out of that room.
    m_edit->document()->setDocumentMargin(0);
    m_edit->installEventFilter(this);
    // Where the text changed: only what came in is looked at for control characters, so a
    // long text costs nothing per keystroke.
    connect(m_edit->document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        if (added <= 0)
            return;
        // Several changes can arrive before textChanged, so the span grows to cover them: 5 to 8
        // followed by one character at 2 gives 2 to 8. The start is worked out first because it
        // reads the old m_changedTo, where -1 means nothing is recorded yet.
        m_changedFrom = m_changedTo < 0 ? position : qMin(m_changedFrom, position);
        m_changedTo = qMax(m_changedTo, position + added);
    });
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
        // Stripping comes before cutting, so dropped characters do not use up the limit: with a
        // limit of 5, a paste of five letters and one control character keeps all five letters.
        dropControlCharacters();
        enforceMaxLength();
        if (!m_error.isEmpty() && m_validator) {
            validate();
        }
        Q_EMIT textChanged(text());
    });
    // Comes after the font is set, since boxHeight() measures the editor's font.
    setFixedHeight(sizeHint().height());
}

QString TextArea::text() const
{
    return m_edit->toPlainText();
}

void TextArea::setText(const QString &text)
{
    m_edit->setPlainText(text);
    m_edit->moveCursor(QTextCursor::End);
}

void TextArea::setHint(const QString &hint)
{
    m_edit->setPlaceholderText(hint);
}

void TextArea::setMaxLength(int maxLength)
{
    m_maxLength = maxLength;
    enforceMaxLength();
}

void TextArea::enforceMaxLength()
{
    if (m_maxLength < 0) {
        return;
    }
    const QString current = m_edit->toPlainText();
    if (current.size() <= m_maxLength) {
        return;
    }
    // Keep the caret where it was (or at the new end).
    const int position = qMin(m_edit->textCursor().position(), m_maxLength);
    // Blocked so that the cut does not run the textChanged handler again from inside itself. The
    // document is not blocked and still records the replaced text as changed, so the next edit
    // looks through it once more.
    const QSignalBlocker block(m_edit);
    m_edit->setPlainText(current.left(m_maxLength));
    QTextCursor cursor = m_edit->textCursor();
    cursor.setPosition(position);
    m_edit->setTextCursor(cursor);
}

void TextArea::dropControlCharacters()
{
    const int from = m_changedFrom;
    const int to = m_changedTo;
    m_changedFrom = m_changedTo = -1;
    if (to <= from || m_cleaning)
        return;
    QTextDocument *document = m_edit->document();
    const int last = document->characterCount() - 1; // the document's own closing separator
    QTextCursor range(document);
    range.setPosition(qBound(0, from, last));
    // The recorded span is clamped because it may reach past the last position a cursor can take,
    // for example when a later change shortened the text.
    range.setPosition(qBound(0, to, last), QTextCursor::KeepAnchor);
    // Line breaks stay (a block's end reads as U+2029 here); every other control character
    // typed or pasted goes.
    const QString came = range.selectedText();
    const QString kept = InputFilter::withoutDroppedCharacters(came, true);
    if (kept == came)
        return;
    m_cleaning = true;
    const int caret = m_edit->textCursor().position();
    const int start = range.selectionStart();
    const int removed = int(came.size() - kept.size());
    {
        // The text is told as changed once, by the change that brought the characters.
        const QSignalBlocker block(m_edit);
        range.insertText(kept);
    }
    QTextCursor cursor = m_edit->textCursor();
    // A caret behind the span moves back by what was removed: two characters dropped at 2 take a
    // caret at 4 back to 2. A caret before or inside the span stays, but no further than the end
    // of the kept text.
    cursor.setPosition(
        caret >= start + int(came.size()) ? caret - removed : qMin(caret, start + int(kept.size())));
    m_edit->setTextCursor(cursor);
    m_cleaning = false;
    // insertText() made the document record the cleaned span again; forgetting it keeps the next
    // edit from checking it twice.
    m_changedFrom = m_changedTo = -1;
}

void TextArea::setValidator(std::function<QString(const QString &)> validator)
{
    m_validator = std::move(validator);
    setFixedHeight(sizeHint().height());
}

void TextArea::reserveMessageLine()
{
    m_reserve = true;
    setFixedHeight(sizeHint().height());
}

bool TextArea::validate()
{
    // Without a validator the message is empty, so this clears an error set from outside and
    // returns true.
    const QString message = m_validator ? m_validator(text()) : QString();
    setErrorText(message);
    return message.isEmpty();
}

void TextArea::setErrorText(const QString &error)
{
    if (m_error == error) {
        return;
    }
    m_error = error;
    // Once an error has been shown its line stays reserved, so clearing the error does not shrink
    // the area.
    m_reserve = m_reserve || !error.isEmpty();
    setFixedHeight(sizeHint().height());
    update();
}

int TextArea::boxHeight() const
{
    const int lineHeight = QFontMetrics(m_edit->font()).lineSpacing();
    return (m_label.isEmpty() ? 2 * pad::InputV : kLabelTop + pad::InputV) + m_lines * lineHeight + 4;
}

QSize TextArea::sizeHint() const
{
    // The message line keeps its height while its text comes and goes (see TextField).
    const bool line = m_reserve || m_validator || !m_error.isEmpty();
    return QSize(280, boxHeight() + (line ? kMessageHeight : 0));
}

void TextArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int top = m_label.isEmpty() ? pad::InputV : kLabelTop;
    // The editor gets the text lines plus 6 px, with or without a label: three lines of 18 px make
    // a 58 px share of boxHeight(), and the 2 added here give 60.
    m_edit->setGeometry(pad::InputH, top, width() - 2 * pad::InputH + 6, boxHeight() - top - pad::InputV + 2);
}

bool TextArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The focus colours belong to this widget's painting, not the editor's, so it has to
        // repaint when the editor gains or loses focus. The event itself goes on to the editor.
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void TextArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        p.setOpacity(0.5);
    }
    const QRectF box(0.5, 0.5, width() - 1.0, boxHeight() - 1.0);
    const bool focused = m_edit->hasFocus();
    paintInputBox(p, box, focused ? 1.0 : 0.0, !m_error.isEmpty());
    if (!m_label.isEmpty()) {
        p.setFont(Theme::font(metric::LabelSize));
        p.setPen(!m_error.isEmpty() ? Theme::color(Token::Error)
                                    : Theme::color(focused ? Token::Primary : Token::Label));
        p.drawText(
            QRectF(pad::InputH, 4, width() - 2 * pad::InputH, 18), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    }
    if (!m_error.isEmpty()) {
        p.setFont(Theme::font(metric::LabelSize));
        p.setPen(Theme::color(Token::Error));
        p.drawText(QRectF(pad::InputH, boxHeight() + 3, width() - 2 * pad::InputH, kMessageHeight - 3),
            Qt::AlignLeft | Qt::AlignVCenter, m_error);
    }
}

} // namespace ui
