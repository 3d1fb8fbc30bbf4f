#pragma once

#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace ui {

// A filled multi-line field (addresses, comments): a label on its top line, a height of
// `lines` text lines, an optional maximum length and a validation text below. Of the
// control characters typed or pasted it keeps line breaks only (see InputFilter).
class TextArea : public QWidget
{
    Q_OBJECT
public:
    TextArea(const QString &objectName, const QString &label = {}, int lines = 3, QWidget *parent = nullptr);

    QString text() const;
    // Sets the text and puts the caret at its end.
    void setText(const QString &text);
    void setHint(const QString &hint);
    // A negative length means no limit; longer text (typed or pasted) is cut.
    void setMaxLength(int maxLength);
    void setValidator(std::function<QString(const QString &)> validator);
    bool validate();
    void setErrorText(const QString &error);
    // For an area whose error the screen sets from outside: keep the line from the start.
    // (A validator, or a message once shown, keeps it too.)
    void reserveMessageLine();
    QString errorText() const { return m_error; }
    QPlainTextEdit *editor() const { return m_edit; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void enforceMaxLength();
    void dropControlCharacters();
    int boxHeight() const;

    QPlainTextEdit *m_edit;
    QString m_label;
    QString m_error;
    int m_lines;
    int m_maxLength = -1;
    int m_changedFrom = -1; // what came in since the text was last looked at
    int m_changedTo = -1;
    bool m_cleaning = false;
    bool m_reserve = false;
    std::function<QString(const QString &)> m_validator;
};

} // namespace ui
