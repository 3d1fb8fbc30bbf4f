/*
 * Shows the start picture, fades it to black and picks the next page. The constructor builds the
 * picture and starts a single-shot timer, whose timeout runs _navigateNext. That coroutine lays a
 * veil over the page, waits for the fade, then reads the saved preferences and the current account
 * to choose between the member loading screen, the sign-in route and the post-login route. Nothing
 * is decided unless the splash is still the navigator's current page.
 */
#include "SplashVideoScreen.h"

#include "MemberLoadingScreen.h"
#include "data/store.h"
#include "storage/Preferences.h"
#include "ui/controls/Display.h"
#include "ui/controls/Motion.h"
#include "ui/nav/Navigator.h"
#include "ui/routes/route_names.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AuthParts.h"
#include "utils/AppSettings.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// The round blue light behind the picture.
class SplashGlow : public QWidget
{
public:
    explicit SplashGlow(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The centre is taken in floating point: for the 300 by 300 widget QRectF gives 150, while
        // the integer QRect::center() would give 149 and set the glow off by a pixel.
        const QPointF c = QRectF(rect()).center();
        // The radius of 150 is half the widget's fixed size of 300, so the light reaches full
        // transparency just at the edge and shows no rim.
        QRadialGradient g(c, 150);
        g.setColorAt(0, QColor(0, 122, 255, 90));
        g.setColorAt(1, QColor(0, 122, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, 150, 150);
    }
};

} // namespace

SplashVideoScreen::SplashVideoScreen(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("splashScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::Theme::color(ui::Token::Background));
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_buildFallbackSplash());

    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { (void)_navigateNext(); });
    // Time counts from construction, not from the first show: the fade starts after 3500 ms and,
    // with motion enabled, the decision follows about 400 ms later.
    m_timer->start(kShowMs);
    _initVideo();
}

QWidget *SplashVideoScreen::_buildFallbackSplash()
{
    auto *picture = new QWidget(this);
    picture->setObjectName(QStringLiteral("splashPicture"));
    auto *grid = new QGridLayout(picture);
    auto *glow = new SplashGlow(picture);
    glow->setFixedSize(300, 300);
    // The glow and the text column share grid cell 0,0. The column is created after the glow, so
    // it is stacked above it.
    grid->addWidget(glow, 0, 0, Qt::AlignCenter);

    auto *column = new QWidget(picture);
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    layout->addWidget(auth::makeLogo(110, 90, column), 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Karvello"), column);
    title->setObjectName(QStringLiteral("splashTitle"));
    title->setFont(ui::Theme::font(40, QFont::ExtraBold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::OnSurface)));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto *line = new QLabel(QStringLiteral("GYM MANAGEMENT SOFTWARE"), column);
    line->setObjectName(QStringLiteral("splashLine"));
    QFont f = ui::Theme::font(12, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 3.5);
    line->setFont(f);
    line->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 115);"));
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(line);
    layout->addSpacing(18);
    layout->addWidget(new ui::Spinner(QStringLiteral("splashSpinner"), 24, 2.5, column), 0, Qt::AlignHCenter);
    grid->addWidget(column, 0, 0, Qt::AlignCenter);
    return picture;
}

// No video playback is offered on the desktop: preparation takes its failure path.
void SplashVideoScreen::_initVideo()
{
    // Only a log line: the timer started in the constructor moves the page on, whatever happens
    // here.
    qWarning().noquote() << QStringLiteral("Splash video initialization skipped/failed: ")
            + QStringLiteral("no video playback on this platform");
}

QCoro::Task<> SplashVideoScreen::_navigateNext()
{
    if (_navigated)
        co_return;
    // Set before the first wait, so a second call during the fade returns at once instead of
    // adding another veil and navigating twice.
    _navigated = true;
    QPointer<SplashVideoScreen> self(this);

    // The black layer fades in over the picture, then the decision.
    auto *veil = new QWidget(this);
    veil->setObjectName(QStringLiteral("splashVeil"));
    veil->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The veil is not in the layout, so it gets its size by hand; raise() then puts it above the
    // picture.
    veil->setGeometry(rect());
    veil->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 0);"));
    veil->show();
    veil->raise();
    // The opacity is kept in m_fade for fadeOpacity() and scaled to a 0 to 255 alpha: 0.5 gives
    // int(127.5), which is 127.
    ui::motion::animate(veil, "fade", 0.0, 1.0, kFadeMs, QEasingCurve::InOutQuad, [this, veil](qreal v) {
        m_fade = v;
        veil->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, %1);").arg(int(v * 255)));
    });
    // The wait matches the fade's length, and drops to 0 when motion is off so that no time passes
    // on a still picture.
    co_await session::pause(ui::motion::enabled() ? kFadeMs : 0);
    if (!self)
        co_return;
    auto *nav = ui::Navigator::of(this);
    // Another page may have come on top during the fade; replacing the current page then would
    // remove that one instead of the splash.
    if (!nav || nav->currentPage() != this)
        co_return;

    Preferences &prefs = session::preferences();
    const bool memberLoggedIn = prefs.boolean(session::kMemberLoggedIn);
    const std::optional<AppStore::AccountUser> user = AppStore::instance().currentAccount();

    if (memberLoggedIn) {
        if (!user) {
            (void)nav->pushReplacementNamed(routes::phoneAuth);
            co_return;
        }
        const QString gymId = prefs.string(session::kGymId);
        const QString memberId = prefs.string(session::kMemberId);
        const QString phone = prefs.string(session::kPhone);
        // The saved session is resumed only for the account that saved it (whatever number
        // the gym has given him since: the account follows his row's phone, and the loading
        // reads only a row the backend ties to the account); one saved without its account,
        // for the account of its number.
        const QString savedBy = prefs.string(session::kMemberAccount);
        const QString accountMail = AppStore::memberLookupDigits(phone) + QLatin1Char('@')
            + AppSettings::current().memberMailDomain;
        // With a saved account id, only an equal id matches. Without one, the account's mail must
        // equal the number's digits, '@' and the member domain, ignoring case.
        const bool ownAccount = savedBy.isEmpty() ? user->email.compare(accountMail, Qt::CaseInsensitive) == 0
                                                  : savedBy == user->id;
        // A missing gym, member or phone, or another account's session, falls through to the
        // decision below, where the signed-in user goes to the post-login route.
        if (!gymId.isEmpty() && !memberId.isEmpty() && !phone.isEmpty() && ownAccount) {
            (void)nav->pushReplacement(new MemberLoadingScreen(gymId, memberId, phone, nav->pageHost()));
            co_return;
        }
    }
    if (!user)
        (void)nav->pushReplacementNamed(routes::phoneAuth);
    else
        (void)nav->pushReplacementNamed(routes::postLogin);
}
