#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace ui {

struct SnackBar;

// The floating bar a snack bar shows as: rounded, at the bottom centre of the window, 16 px
// above `floor` (the window's bottom, or the top of a bottom bar it must not cover).
class SnackBarWidget : public QWidget
{
    Q_OBJECT
public:
    SnackBarWidget(QWidget *host, const SnackBar &bar);
    QString text() const;
    QColor color() const { return m_background; }
    void place(int floor);
    // Where place(floor) puts it: its width and so its span across do not depend on floor.
    QRect placed(int floor) const;

Q_SIGNALS:
    void actionTriggered();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_background;
    QLabel *m_label;
    QPushButton *m_action = nullptr;
};

} // namespace ui
