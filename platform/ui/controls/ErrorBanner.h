#pragma once

#include <QWidget>

class QLabel;

namespace ui {

class TextField;

// The red message box of a form: faint red fill, red outline, the error icon and the text
// in red. Hidden while it has no text; its height change is animated over 220 ms.
class ErrorBanner : public QWidget
{
    Q_OBJECT
public:
    explicit ErrorBanner(const QString &objectName, QWidget *parent = nullptr);

    void setMessage(const QString &message); // empty: hidden
    QString message() const { return m_message; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_text;
    QString m_message;
};

} // namespace ui
