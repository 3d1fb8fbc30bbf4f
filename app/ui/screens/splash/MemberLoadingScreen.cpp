#include "MemberLoadingScreen.h"

#include "config/route_names.h"
#include "ui/screens/auth/AuthCommon.h"
#include "ui/screens/router/SessionAdapter.h"
#include "ui/screens/shell/MemberHome.h"

#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "ui/controls/Display.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>


namespace {

void darkPage(QWidget *page)
{
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, ui::Theme::color(ui::Token::Background));
    page->setPalette(pal);
}

} // namespace

MemberLoadingScreen::MemberLoadingScreen(QString gymId, QString memberId, QString phone, QWidget *parent)
    : QWidget(parent)
    , m_gymId(std::move(gymId))
    , m_memberId(std::move(memberId))
    , m_phone(std::move(phone))
{
    setObjectName(QStringLiteral("memberLoadingScreen"));
    darkPage(this);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(22);
    layout->addStretch();
    layout->addWidget(auth::makeLogo(100, 80, this), 0, Qt::AlignHCenter);
    m_ring = new ui::ProgressRing(QStringLiteral("memberLoadingRing"), 120, 6, this);
    layout->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_status = new QLabel(_statusText, this);
    m_status->setObjectName(QStringLiteral("memberLoadingStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setFont(ui::Theme::font(15, QFont::Medium));
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Label)));
    layout->addWidget(m_status);
    layout->addStretch();
}

void MemberLoadingScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    (void)_handleLogin();
}

void MemberLoadingScreen::_updateStatus(const QString &text, double fraction)
{
    _statusText = text;
    _progress = fraction;
    m_status->setText(text);
    m_ring->setValue(fraction * 100.0);
}

QCoro::Task<> MemberLoadingScreen::_handleLogin()
{
    QPointer<MemberLoadingScreen> self(this);
    try {
        _updateStatus(QStringLiteral("Saving session…"), 0.2);
        session::saveMemberSession(m_gymId, m_memberId, m_phone);

        Supabase::SupabaseClient *client = session::client();
        const auto user = client ? client->auth().currentUser() : std::nullopt;
        if (user) {
            const QVariantMap row { { QStringLiteral("id"), user->id }, { QStringLiteral("phone"), m_phone },
                { QStringLiteral("activeRole"), QStringLiteral("member") }, { QStringLiteral("activeGymId"), m_gymId },
                { QStringLiteral("allowedGyms"), QVariantList { m_gymId } },
                { QStringLiteral("updatedAt"), session::nowText() } };
            co_await client->from(QStringLiteral("users")).upsert(row).execute();
            if (!self)
                co_return;
        }

        _updateStatus(QStringLiteral("Downloading fitness data…"), 0.5);
        co_await session::initForMemberReadOnly(m_gymId, m_memberId, m_phone);
        if (!self)
            co_return;
        _updateStatus(QStringLiteral("Welcome back!"), 1.0);
        co_await session::pause(kWelcomePauseMs);
        if (!self || !isVisible())
            co_return;
        if (auto *nav = ui::Navigator::of(this))
            (void)nav->pushAndRemoveUntil(new MemberHome, {});
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        ui::SnackBar bar;
        bar.text = QStringLiteral("Error: ") + QString::fromUtf8(e.what());
        bar.background = ui::Theme::color(ui::Token::Error);
        ui::OverlayManager::of(this)->showSnackBar(bar);
        if (auto *nav = ui::Navigator::of(this))
            (void)nav->pushNamedAndRemoveUntil(routes::phoneAuth, {}, {});
    }
}

// --- Logout -----------------------------------------------------------------------------------

LogoutLoadingScreen::LogoutLoadingScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("logoutLoadingScreen"));
    darkPage(this);
    // The back action does nothing while the logout runs.
    ui::Navigator::setBackHandler(this, [] { return true; });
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
        QStringLiteral("Wiping all local data, image caches, and workspace customizations for your security."), this);
    text->setObjectName(QStringLiteral("logoutText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFont(ui::Theme::font(14));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Label)));
    layout->addWidget(text);
    layout->addStretch();
}

void LogoutLoadingScreen::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // A faint red light from the top.
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height() * 0.6);
    g.setColorAt(0, QColor(255, 69, 58, 46));
    g.setColorAt(1, QColor(255, 69, 58, 0));
    p.fillRect(rect(), g);
}

void LogoutLoadingScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    (void)_performLogout();
}

QCoro::Task<> LogoutLoadingScreen::_performLogout()
{
    QPointer<LogoutLoadingScreen> self(this);
    co_await session::pause(kPauseMs);
    if (!self)
        co_return;
    try {
        co_await session::performGlobalLogout();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        ui::SnackBar bar;
        bar.text = QStringLiteral("Logout error: ") + QString::fromUtf8(e.what());
        bar.background = ui::Theme::color(ui::Token::Error);
        ui::OverlayManager::of(this)->showSnackBar(bar);
        if (auto *nav = ui::Navigator::of(this); nav && nav->currentPage() == this)
            nav->pop();
    }
}
