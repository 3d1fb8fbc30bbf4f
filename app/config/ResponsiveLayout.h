#pragma once

#include <QWidget>

#include <limits>

// The content width limits the home shells centre their pages in.
class ResponsiveLayout
{
public:
    static constexpr qreal kUnbounded = std::numeric_limits<qreal>::infinity();

    // The smallest window the program allows. A page that needs more (its content's
    // smallest width) holds the window wider while it is open; no page is laid out narrower.
    static QSize minimumWindowSize();

    // 1100 from a window width of 1024, 800 from 600, else unbounded (bounds inclusive).
    static qreal getMaxWidth(int windowWidth);
    static qreal getMaxWidth(const QWidget *context);

    // `child` centred and held to the maximum width of the window it is shown in; the
    // limit follows the window as it is resized (none below 600 px).
    static QWidget *buildCenteredContent(QWidget *child, QWidget *parent = nullptr);
};

// The holder buildCenteredContent returns.
class CenteredContent : public QWidget
{
    Q_OBJECT
public:
    explicit CenteredContent(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyLimit();
    QWidget *m_child;
};
