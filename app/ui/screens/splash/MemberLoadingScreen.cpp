/*
 * Carries a member from sign-in to the member shell. The first time the page is shown it runs one
 * coroutine that saves the session, writes the account's row, loads the data and then replaces the
 * pages below with MemberHome. Each stage reports through _updateStatus, which feeds both the ring
 * and the label. A standard exception from these steps ends in a snack bar and the phone sign-in
 * route.
 */
#include "MemberLoadingScreen.h"

#include "data/store.h"
#include "data/store_admin.h"
#include "ui/controls/Display.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/route_names.h"
#include "ui/screens/shell/MemberHome.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AuthParts.h"

#include <QLabel>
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

MemberLoadingScreen::MemberLoadingScreen(
    QString gymId, QString memberId, QString phone, QWidget *parent, QString memberKey)
    : QWidget(parent), m_gymId(std::move(gymId)), m_memberId(std::move(memberId)), m_phone(std::move(phone)),
      m_memberKey(std::move(memberKey))
{
    setObjectName(QStringLiteral("memberLoadingScreen"));
    darkPage(this);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(22);
    layout->addStretch();
    layout->addWidget(auth::makeLogo(100, 80, this), 0, Qt::AlignHCenter);
    m_ring = new ui::ProgressRing(QStringLiteral("memberLoadingRing"), 120, 6, this);
    layout->addWidget(m_ring, 0, Qt::AlignHCenter);
    // The label can start from _statusText because the header's default member initialisers have
    // run before this body.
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
    // Qt sends a show event again when a hidden page reappears; the flag keeps the login to one
    // run per screen.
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
    // The ring takes percent while callers pass a fraction: 0.2 becomes 20, 1.0 becomes 100.
    m_ring->setValue(fraction * 100.0);
}

QCoro::Task<> MemberLoadingScreen::_handleLogin()
{
    // The page can be deleted while the coroutine waits, so after each co_await this pointer is
    // tested before a member is touched.
    QPointer<MemberLoadingScreen> self(this);
    try {
        _updateStatus(QStringLiteral("Saving session…"), 0.2);
        session::saveMemberSession(m_gymId, m_memberId, m_phone, m_memberKey);

        // With no signed-in account there is no id to write a row under, so this step is skipped
        // and the load still runs.
        if (const std::optional<AppStore::AccountUser> user = AppStore::instance().currentAccount()) {
            const QVariantMap row { { QStringLiteral("id"), user->id }, { QStringLiteral("phone"), m_phone },
                { QStringLiteral("activeRole"), QStringLiteral("member") },
                { QStringLiteral("activeGymId"), m_gymId },
                { QStringLiteral("allowedGyms"), QVariantList { m_gymId } },
                { QStringLiteral("updatedAt"), session::nowText() } };
            co_await AdminStore::instance().writeAccountRow(user->id, row, AdminStore::AccountWrite::Upsert);
            if (!self)
                co_return;
        }

        _updateStatus(QStringLiteral("Downloading fitness data…"), 0.5);
        co_await AppStore::instance().initForMemberReadOnly(m_gymId, m_memberId, m_phone);
        if (!self)
            co_return;
        _updateStatus(QStringLiteral("Welcome back!"), 1.0);
        co_await session::pause(kWelcomePauseMs);
        // A page hidden during the pause does not navigate either, so it cannot replace what the
        // user has moved on to.
        if (!self || !isVisible())
            co_return;
        if (auto *nav = ui::Navigator::of(this))
            (void)nav->pushAndRemoveUntil(new MemberHome, {});
    } catch (const std::exception &e) {
        // The exception may come out of a wait during which the page was deleted; the overlay and
        // navigator lookups below need it alive.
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
