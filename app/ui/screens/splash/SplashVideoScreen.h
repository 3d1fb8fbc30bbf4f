#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QTimer;

// The first page of every start: the product's picture for 3.5 s, then a 400 ms fade to
// black, then the decision: a saved member session of the signed-in account resumes in the
// member loading screen, any other session goes to the post-login router, and without a
// session the sign-in screen opens. Each target replaces the splash.
class SplashVideoScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SplashVideoScreen(QWidget *parent = nullptr);

    static constexpr int kShowMs = 3500;
    static constexpr int kFadeMs = 400;

    double fadeOpacity() const { return m_fade; }

private:
    QCoro::Task<> _navigateNext();
    void _initVideo();
    QWidget *_buildFallbackSplash();

    QTimer *m_timer;
    double m_fade = 0.0;
    bool _navigated = false;
};
