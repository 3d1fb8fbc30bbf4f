#pragma once

#include "ui/controls/DataLabel.h"

#include <QColor>
#include <QElapsedTimer>
#include <QLabel>
#include <QObject>
#include <QTimer>

class QGraphicsDropShadowEffect;

// A phase that swings 0 → 1 → 0 (one way in `periodMs`) for ever, for the titles and banners
// that pulse. It runs only while its owner is shown and the kit's animations are on; else it
// rests at 0 and costs nothing. It ticks about 30 times a second: enough for a slow glow,
// and it leaves the window's thread to the lists.
class Pulse : public QObject
{
    Q_OBJECT
public:
    Pulse(QWidget *owner, int periodMs);

    qreal phase() const { return m_phase; }
    bool isRunning() const { return m_timer.isActive(); }

Q_SIGNALS:
    void changed(qreal phase);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void start();
    void stop();
    void tick();

    QWidget *m_owner;
    int m_periodMs;
    qreal m_phase = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

// A heading painted through a fixed diagonal gradient of three colours, with a glow that
// swells and fades with its pulse. It shows a name (the gym's): cut with "…" where its row is
// too narrow, it never holds the window wider.
class GlowingTitle : public ui::DataLabel
{
    Q_OBJECT
public:
    struct Look
    {
        QColor from, middle, to; // the gradient, top left to bottom right
        QColor glow; // its alpha is scaled by the glow's opacity
        qreal opacityFrom = 1, opacityTo = 1; // glow opacity at rest and at the top of the pulse
        qreal blurFrom = 8, blurTo = 16; // glow radius at rest and at the top of the pulse
        int periodMs = 3000;
    };

    GlowingTitle(const QString &objectName, const Look &look, QWidget *parent = nullptr);

    Pulse *pulse() const { return m_pulse; }
    const Look &look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyGlow(qreal phase);

    Look m_look;
    Pulse *m_pulse;
    QGraphicsDropShadowEffect *m_glow;
};

// A one-line text (elided at the end) whose opacity follows a pulse between `low` and 1:
// the banners' titles that breathe with their banner.
class PulsingLabel : public QLabel
{
    Q_OBJECT
public:
    PulsingLabel(const QString &text, Pulse *pulse, qreal low = 0.7, QWidget *parent = nullptr);

    qreal opacity() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Pulse *m_pulse;
    qreal m_low;
};
