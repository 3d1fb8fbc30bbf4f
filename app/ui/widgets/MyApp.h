#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QTimer;
namespace ui {
class AppFrame;
class Navigator;
class NavigatorKey;
} // namespace ui

// The one global handle on the root navigator, for navigation without a page at hand
// (deep links, logout). Created on first use; empty until MyApp's navigator is up.
ui::NavigatorKey *navigatorKey();

// The application's outermost frame: the root navigator (reached through navigatorKey) with
// the window's overlays, and after a start delay of 4 s the frame layer over every page,
// dialog and sheet (the offline overlay).
class MyApp : public QWidget
{
    Q_OBJECT
public:
    using RouteInstaller = std::function<void(ui::Navigator *)>;
    using LayerFactory = std::function<QWidget *()>;

    static constexpr int kStartupDelayMs = 4000;

    // routes: installs the route table, the generated-route and unknown-route handlers.
    explicit MyApp(RouteInstaller routes, QWidget *parent = nullptr);

    // What goes above the pages once the start delay is over (the offline overlay, which
    // shows itself only while the network is gone).
    void setFrameLayerFactory(LayerFactory factory);
    // Opens the initial route "/".
    void start();

    ui::AppFrame *frame() const { return m_frame; }
    ui::Navigator *navigator() const;
    bool startupDelayDone() const { return _startupDelayDone; }
    QString title() const { return QStringLiteral("Ravolin"); }

    // The window's smallest size: the program's (ResponsiveLayout), or more while the pages
    // shown need more.
    QSize minimumSizeHint() const override;

private:
    void onStartupDelayOver();

    ui::AppFrame *m_frame;
    QTimer *m_startupTimer;
    LayerFactory m_layerFactory;
    bool _startupDelayDone = false;
};
