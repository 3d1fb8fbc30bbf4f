#pragma once

#include <QEasingCurve>
#include <QImage>
#include <QWidget>

#include <chrono>

class NetworkService;
class QTimer;
class QVariantAnimation;

namespace ui {
class OverlayManager;
}

// The offline overlay: while offline it dims the whole window, takes every pointer input
// and shows a pulsing card saying that the application is trying to reconnect. While
// online it is hidden and draws nothing. It lives on the window's frame layer, above every
// page, dialog and sheet.
class NoInternetBlocker : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool isOffline READ isOffline WRITE setOffline)
public:
    // How long after start-up the overlay is first put over the pages.
    static constexpr std::chrono::milliseconds startDelay { 4000 };
    // One way of the pulse; it then runs back.
    static constexpr int pulseMs = 2000;
    static constexpr int cardWidth = 270;

    explicit NoInternetBlocker(bool isOffline = false, QWidget *parent = nullptr);
    ~NoInternetBlocker() override;

    bool isOffline() const { return m_isOffline; }
    void setOffline(bool offline);
    bool isPulseRunning() const { return m_pulseRunning; }
    // The card's rectangle at rest (before the pulse scales it), in this widget.
    QRect cardRect() const;

    // A hidden overlay that follows `service`: offline shows it, online hides it.
    static NoInternetBlocker *boundTo(NetworkService &service);

    // After `delay`, puts an overlay bound to `service` on the frame layer of `overlays`
    // for the life of the window. Before that no overlay exists, whatever the network. The
    // returned timer belongs to the window, so a window that goes first cancels it.
    static QTimer *installAfterDelay(
        ui::OverlayManager *overlays, NetworkService &service, std::chrono::milliseconds delay = startDelay);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void startPulse();
    void stopPulse();
    void refreshBackdrop();
    void paintCard(QPainter &painter, const QRectF &card, qreal eased, qreal linear);
    static void paintWifiOff(QPainter &painter, const QRectF &box, const QColor &color);

    bool m_isOffline = false;
    bool m_pulseRunning = false;
    bool m_grabbing = false;
    QVariantAnimation *m_pulseCtrl = nullptr;
    QEasingCurve m_curve;
    QImage m_backdrop; // the blurred window behind the card
};
