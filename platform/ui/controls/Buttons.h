#pragma once

#include "ui/controls/Icons.h"

#include <QAbstractButton>
#include <QTimer>

#include <functional>
#include <optional>

class QPushButton;

namespace ui {

// An entry of a picker's choices (a month, a date range): the one in force is checked and
// filled with the accent, the others sit on the field colour, so the user sees at once what
// is chosen.
QPushButton *choiceButton(
    const QString &objectName, const QString &text, bool chosen, QWidget *parent = nullptr);
// A dialog's or a sheet's text button ("Cancel", "Log out"): the accent, or `colour`, on no
// background; under the pointer a light wash of the same colour.
QPushButton *textButton(
    const QString &objectName, const QString &text, const QColor &colour = {}, QWidget *parent = nullptr);

// Shared look of the kit's painted buttons: hover wash, pressed shade and a disabled
// state that fades to half opacity.
class KitButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit KitButton(const QString &objectName, const QString &text, QWidget *parent = nullptr);

    void setIcon(std::optional<Icon> icon);
    std::optional<Icon> kitIcon() const { return m_icon; }

protected:
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    qreal opacity() const { return m_opacity; }
    bool hovered() const { return m_hover; }

private:
    std::optional<Icon> m_icon;
    qreal m_opacity = 1.0;
    bool m_hover = false;
};

// The raised accent button. While busy it shows a progress ring in place of its text and
// ignores presses (pointer and keyboard), so an action cannot start twice; other keys (Esc)
// go on as they would without it. It is the page's main action (Confirm, Save, Open Gate): a
// snack bar never lies over it.
class PrimaryButton : public KitButton
{
    Q_OBJECT
public:
    explicit PrimaryButton(const QString &objectName, const QString &text, QWidget *parent = nullptr);

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    // Red variant for destructive actions.
    void setDanger(bool danger);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    bool m_busy = false;
    bool m_danger = false;
    qreal m_angle = 0.0;
    QTimer m_spin;
};

// The outlined button. startCountdown() disables it and shows a live label, e.g.
// "Resend link in 30s", "… 29s", …; at zero it enables itself again, restores its text
// and emits countdownFinished().
class OutlinedButton : public KitButton
{
    Q_OBJECT
public:
    explicit OutlinedButton(const QString &objectName, const QString &text, QWidget *parent = nullptr);

    // The label shown while counting down; gets the remaining seconds.
    void setCountdownLabel(std::function<QString(int)> label);
    void startCountdown(int seconds);
    void stopCountdown();
    int remainingSeconds() const { return m_remaining; }
    bool isCountingDown() const { return m_remaining > 0; }
    // The text on the button now (the countdown label while counting down).
    QString shownText() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void countdownFinished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void tick();

    std::function<QString(int)> m_countdownLabel;
    QTimer m_timer;
    int m_remaining = 0;
};

// The floating action button; extended (icon and label) when it has a text.
class FloatingActionButton : public KitButton
{
    Q_OBJECT
public:
    FloatingActionButton(
        const QString &objectName, Icon icon, const QString &text = {}, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ui
