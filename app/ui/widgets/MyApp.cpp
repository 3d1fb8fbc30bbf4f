#include "ui/widgets/MyApp.h"

#include "config/ResponsiveLayout.h"
#include "services/UpdateService.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"

#include <QTimer>
#include <QVBoxLayout>

ui::NavigatorKey *navigatorKey()
{
    static QPointer<ui::NavigatorKey> key;
    if (!key)
        key = new ui::NavigatorKey;
    return key;
}

MyApp::MyApp(RouteInstaller routes, QWidget *parent)
    : QWidget(parent), m_frame(new ui::AppFrame(this)), m_startupTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("myApp"));
    setWindowTitle(title());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);

    ui::Navigator *nav = m_frame->navigator();
    nav->setKey(navigatorKey());
    if (routes)
        routes(nav);

    // No overlay during the first 4 s, whatever the network says; the timer dies with the
    // frame, so a late tick after the frame is gone changes nothing.
    m_startupTimer->setSingleShot(true);
    m_startupTimer->setInterval(kStartupDelayMs);
    connect(m_startupTimer, &QTimer::timeout, this, &MyApp::onStartupDelayOver);
    m_startupTimer->start();
}

QSize MyApp::minimumSizeHint() const
{
    return QWidget::minimumSizeHint().expandedTo(ResponsiveLayout::minimumWindowSize());
}

ui::Navigator *MyApp::navigator() const
{
    return m_frame->navigator();
}

void MyApp::setFrameLayerFactory(LayerFactory factory)
{
    m_layerFactory = std::move(factory);
    if (_startupDelayDone && m_layerFactory && !m_frame->overlays()->frameLayer())
        m_frame->overlays()->setFrameLayer(m_layerFactory());
}

void MyApp::start()
{
    if (navigator()->routeNames().isEmpty())
        (void)navigator()->pushNamed(QStringLiteral("/"));
    // After the first frame: the queued call runs once the event loop has painted it.
    QTimer::singleShot(0, this, [this] { (void)UpdateService::instance().checkForUpdates(this); });
}

void MyApp::onStartupDelayOver()
{
    _startupDelayDone = true;
    if (m_layerFactory && !m_frame->overlays()->frameLayer())
        m_frame->overlays()->setFrameLayer(m_layerFactory());
}
