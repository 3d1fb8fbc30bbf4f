#pragma once

#include <QPointer>
#include <QWidget>

namespace ui {

// A layer over the whole window (pages, bars, dialogs): it takes every click, wheel turn and
// key press while it is up, so nothing beneath can be used, and it follows the window's size.
// The content (a progress page) fills it. Closing the cover (or deleting it) gives the window
// back. Used for work that must not be interrupted, such as the logout.
class WindowCover : public QWidget
{
    Q_OBJECT
public:
    // Covers the window that holds `inside`; the cover takes ownership of `content`.
    WindowCover(
        const QWidget *inside, QWidget *content, const QString &objectName = QStringLiteral("windowCover"));
    ~WindowCover() override;

    QWidget *content() const { return m_content; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void fit();

    QPointer<QWidget> m_host;
    QWidget *m_content;
};

} // namespace ui
