/*
 * Runs the global logout from a page that lays a progress cover over the window. The first show
 * event creates the cover and starts a coroutine, which pauses, awaits the logout and handles a
 * failure. Page and cover have separate lifetimes: hiding the page deletes the cover, showing it
 * again builds a new one, and the logout itself is started once per page. The coroutine can
 * outlast the page, so it checks a guarded pointer after it resumes.
 */
#include "ui/widgets/LogoutLoadingScreen.h"

#include "data/store.h"
#include "ui/controls/Display.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/overlay/WindowCover.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AuthParts.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// What the cover shows: logo, red ring, heading and text on the dark page with a faint red
// light from the top.
class LogoutProgress : public QWidget
{
public:
    LogoutProgress()
    {
        setObjectName(QStringLiteral("logoutProgress"));
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, ui::Theme::color(ui::Token::Background));
        setPalette(pal);
        auto *layout = new QVBoxLayout(this);
        layout->setSpacing(20);
        layout->addStretch();
        layout->addWidget(auth::makeLogo(100, 80, this), 0, Qt::AlignHCenter);
        auto *ring = new ui::Spinner(QStringLiteral("logoutSpinner"), 120, 6, this);
        ring->setColor(ui::Theme::color(ui::Token::Error));
        layout->addWidget(ring, 0, Qt::AlignHCenter);
        auto *heading = new QLabel(QStringLiteral("Robust Logout In Progress…"), this);
        heading->setObjectName(QStringLiteral("logoutHeading"));
        heading->setAlignment(Qt::AlignCenter);
        heading->setFont(ui::Theme::font(20, QFont::Bold));
        heading->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::OnSurface)));
        layout->addWidget(heading);
        auto *text = new QLabel(
            QStringLiteral(
                "Wiping all local data, image caches, and workspace customizations for your security."),
            this);
        text->setObjectName(QStringLiteral("logoutText"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        text->setFont(ui::Theme::font(14));
        text->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Label)));
        layout->addWidget(text);
        layout->addStretch();
    }

protected:
    // The light starts at alpha 46 of 255 (about 18 %) on the top edge and fades to nothing at 60
    // % of the height: on a page 1000 px high it ends at y = 600, and below that the gradient
    // stays transparent.
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height() * 0.6);
        g.setColorAt(0, QColor(255, 69, 58, 46));
        g.setColorAt(1, QColor(255, 69, 58, 0));
        p.fillRect(rect(), g);
    }
};

} // namespace

LogoutLoadingScreen::LogoutLoadingScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("logoutLoadingScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::Theme::color(ui::Token::Background));
    setPalette(pal);
    // The back action does nothing while the logout runs.
    ui::Navigator::setBackHandler(this, [] { return true; });
}

LogoutLoadingScreen::~LogoutLoadingScreen()
{
    // The cover may already be gone through hideEvent; the QPointer is then null and the delete
    // does nothing.
    delete m_cover.data();
}

void LogoutLoadingScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The pointer is null on the first show and again after each hide, so a page shown again gets
    // a fresh cover while a repeated show event does not stack a second one.
    if (!m_cover)
        m_cover = new ui::WindowCover(this, new LogoutProgress, QStringLiteral("logoutCover"));
    // The flag is never reset: showing the page again restores the cover but does not start a
    // second logout.
    if (_started)
        return;
    _started = true;
    (void)_performLogout();
}

void LogoutLoadingScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden under another page or popped: the window is free again.
    delete m_cover.data();
}

QCoro::Task<> LogoutLoadingScreen::_performLogout()
{
    // The page may be destroyed while the coroutine is suspended, so members may be touched after
    // a co_await only once this pointer has been checked.
    QPointer<LogoutLoadingScreen> self(this);
    co_await session::pause(kPauseMs);
    if (!self)
        co_return;
    try {
        co_await session::performGlobalLogout();
    } catch (const std::exception &e) {
        // The logout may have taken the page down before it threw; without the page there is
        // nowhere to report the error.
        if (!self)
            co_return;
        // The cover goes before the message is shown, so that it no longer takes the window's
        // input.
        delete m_cover.data();
        ui::SnackBar bar;
        bar.text = QStringLiteral("Logout error: ") + QString::fromUtf8(e.what());
        bar.background = ui::Theme::color(ui::Token::Error);
        ui::OverlayManager::of(this)->showSnackBar(bar);
        // Pops only while this page is on top; otherwise the pop would close another page.
        if (auto *nav = ui::Navigator::of(this); nav && nav->currentPage() == this)
            nav->pop();
    }
}
