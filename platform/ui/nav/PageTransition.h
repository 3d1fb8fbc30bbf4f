#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QPropertyAnimation;

namespace ui {

// Paints a page change from two snapshots above the navigator's real pages, which have
// already switched. It takes the pointer while it runs, so nothing under it is hit by a
// click meant for a page that is still moving.
class PageTransition : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress)
public:
    enum class Kind { SlideIn, SlideOut, FadeIn, FadeOut };

    explicit PageTransition(QWidget *parent);

    void run(Kind kind, const QPixmap &below, const QPixmap &moving);
    bool isRunning() const { return m_running; }
    qreal progress() const { return m_progress; }
    void setProgress(qreal p);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void finish();

    Kind m_kind = Kind::FadeIn;
    QPixmap m_below;
    QPixmap m_moving;
    qreal m_progress = 0;
    bool m_running = false;
    QPropertyAnimation *m_anim = nullptr;
};

} // namespace ui
