/*
 * Builds the whole page once, in the constructor, by stacking small label and link rows made by
 * the local helpers into the column of a scroll page. The company details, link targets and
 * closing notice come from AppSettings, the rest is fixed text. The version label is the one part
 * that changes afterwards: it starts with a fallback and is set again from AppInfo once the event
 * loop runs.
 */
#include "ui/screens/settings/AboutScreen.h"

#include "system/AppInfo.h"
#include "ui/controls/Display.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/LinkLaunch.h"
#include "utils/AppSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QLabel *_sectionTitle(const QString &text)
{
    auto *l = new QLabel(text);
    l->setFont(ui::Theme::font(20, QFont::Bold));
    l->setContentsMargins(0, ui::pad::L, 0, 0);
    return l;
}

// The line height is set through HTML, so the label must be rich text and the text has to be
// escaped first; otherwise a "<" or "&" in it would be read as markup.
QLabel *_paragraph(const QString &text)
{
    auto *l
        = new QLabel(QStringLiteral("<div style=\"line-height:150%\">%1</div>").arg(text.toHtmlEscaped()));
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(true);
    l->setFont(ui::Theme::font(14, QFont::Light));
    l->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 200);"));
    return l;
}

QLabel *_bullet(const QString &text)
{
    // Only the dot takes the primary colour. The text goes in escaped, so "Gyms & Fitness Centers"
    // keeps its ampersand in a rich-text label.
    auto *l = new QLabel(QStringLiteral("<span style=\"color:%1\">• </span>%2")
                             .arg(ui::Theme::color(ui::Token::Primary).name(), text.toHtmlEscaped()));
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(true);
    l->setFont(ui::Theme::font(14, QFont::Light));
    return l;
}

// Builds a caption and value pair. A caller that must change the value later passes valueLabel and
// gets the label back through it; the others leave it null.
QWidget *_infoRow(const QString &label, const QString &value, QLabel **valueLabel = nullptr)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    auto *l = new QLabel(label);
    // Each row has its own layout, so a fixed caption width is what lines the values up from row
    // to row.
    l->setFixedWidth(90);
    l->setProperty("kind", QStringLiteral("secondary"));
    h->addWidget(l);
    auto *v = new QLabel(value);
    // The values can come from the settings; plain text stops QLabel from guessing that one of
    // them is markup.
    v->setTextFormat(Qt::PlainText);
    v->setFont(ui::Theme::font(14, QFont::DemiBold));
    h->addWidget(v, 1);
    if (valueLabel)
        *valueLabel = v;
    return row;
}

// Wraps a clickable tile in a bordered frame and returns the frame, which owns the tile through
// its layout. The tile keeps objectName itself, and the frame takes the same name with "Frame"
// added.
QWidget *linkRow(const QString &objectName, ui::Icon icon, const QColor &iconColor, const QString &title,
    const QString &url)
{
    auto *tile = pageparts::navTile(objectName, icon, title, QString(), iconColor);
    auto *open = new QLabel;
    open->setPixmap(ui::iconPixmap(ui::Icon::ChevronRight, 20, ui::Theme::color(ui::Token::Label)));
    tile->setTrailing(open);
    // The title and address are captured by value because the references end with this call, while
    // clicks come later. With the tile as context, the connection ends when the tile is deleted.
    QObject::connect(tile, &ui::ListTile::clicked, tile, [tile, title, url] {
        link_launch::open(tile, QUrl(url), QStringLiteral("Unable to open ") + title);
    });
    auto *frame = new QWidget;
    frame->setObjectName(objectName + QStringLiteral("Frame"));
    // Has Qt paint this bare QWidget from its style sheet, which the border below relies on.
    frame->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the frame's own id, so the border is not inherited by the tile and labels
    // inside it. For "privacyPolicyLink" it reads "#privacyPolicyLinkFrame".
    frame->setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 14px; }")
                             .arg(frame->objectName(), ui::Theme::css(ui::Token::Divider)));
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(tile);
    return frame;
}

} // namespace

AboutScreen::AboutScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new pageparts::ScrollPage(QStringLiteral("aboutPage"), QStringLiteral("About"), true, this);
    outer->addWidget(page);
    QVBoxLayout *c = page->column();
    c->setSpacing(ui::pad::S);
    // Read while the page is being built and copied into labels and links, so an open page does
    // not follow a later change of the settings.
    const AppSettings &settings = AppSettings::current();

    c->addWidget(_sectionTitle(QStringLiteral("The Karvello Mission")));
    c->addWidget(_paragraph(QStringLiteral("Karvello is an enterprise-grade gym management platform designed "
                                           "to automate the complexities of running a "
                                           "modern fitness business. Our mission is to provide business "
                                           "owners with the tools to focus on growth while we "
                                           "handle the paperwork.")));
    c->addWidget(_paragraph(
        QStringLiteral("Designed for fitness professionals who demand excellence, Karvello combines smart "
                       "automation, real-time "
                       "insights, and a clean professional interface to empower your fitness journey.")));
    c->addWidget(_sectionTitle(QStringLiteral("Why Karvello?")));
    for (const char *item : { "Automated Member Lifecycle (Admissions, Renewals, Expiry)",
             "Comprehensive Financial Suite (GST Invoices, Revenue Reports)",
             "Integrated Access Control (NFC/QR Attendance)", "Advanced Workout & Diet Ecosystem for Members",
             "Dedicated Trainer & Staff Role-Based Access", "Secure Real-Time Cloud Sync via Supabase" })
        c->addWidget(_bullet(QString::fromUtf8(item)));
    c->addWidget(_sectionTitle(QStringLiteral("Designed For")));
    for (const char *item : { "Gyms & Fitness Centers", "Personal Training Studios",
             "Sports & Strength Academies", "Wellness & Performance Clubs" })
        c->addWidget(_bullet(QString::fromUtf8(item)));
    c->addWidget(_sectionTitle(QStringLiteral("Privacy & Security")));
    c->addWidget(_paragraph(QStringLiteral("We value your privacy. Your data is encrypted and stored using "
                                           "industry-standard security protocols. Every "
                                           "interaction is protected with enterprise-grade security "
                                           "principles, reliable syncing, and safe storage "
                                           "practices.")));
    c->addWidget(_sectionTitle(QStringLiteral("User Data Safety")));
    c->addWidget(_paragraph(QStringLiteral("You can manage your profile within the App, contact your gym "
                                           "administration, or use our dedicated Data "
                                           "Deletion Request form to request the complete removal of your "
                                           "records from our systems. Deletion requests are "
                                           "typically processed within 3 to 7 working days.")));
    c->addWidget(_sectionTitle(QStringLiteral("Technical Specs")));
    c->addWidget(_infoRow(QStringLiteral("Company"), settings.aboutCompany));
    c->addWidget(_infoRow(QStringLiteral("Website"), settings.aboutWebsite));
    // The row is built with an empty value and stores its label in m_version. This has to come
    // before setVersion and versionText, which both use that pointer without a check.
    c->addWidget(_infoRow(QStringLiteral("Version"), QString(), &m_version));
    m_version->setObjectName(QStringLiteral("aboutVersion"));
    c->addWidget(_infoRow(QStringLiteral("Product"), QStringLiteral("Ravolin Pro")));
    c->addSpacing(ui::pad::M);
    c->addWidget(linkRow(QStringLiteral("privacyPolicyLink"), ui::Icon::Lock,
        ui::Theme::color(ui::Token::Primary), QStringLiteral("Privacy Policy"), settings.aboutPrivacyUrl));
    c->addWidget(
        linkRow(QStringLiteral("dataDeletionLink"), ui::Icon::Close, ui::Theme::color(ui::Token::Error),
            QStringLiteral("Request Data Deletion"), settings.aboutDataDeletionUrl));
    c->addSpacing(ui::pad::L);
    auto *built
        = new QLabel(QStringLiteral("Built with ❤️ in India 🇮🇳 for the Global Fitness Community."));
    built->setAlignment(Qt::AlignCenter);
    built->setWordWrap(true);
    c->addWidget(built);
    auto *notice = new QLabel(settings.aboutClosingNotice);
    notice->setObjectName(QStringLiteral("aboutClosingNotice"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    notice->setFont(ui::Theme::font(11));
    notice->setProperty("kind", QStringLiteral("hint"));
    c->addWidget(notice);

    // Shown at once with the fallback; the platform's answer follows.
    setVersion(QStringLiteral("1.1.3"), QStringLiteral("1"));
    // The zero timer fires once control is back in the event loop, so AppInfo is asked after the
    // constructor has finished. Both the receiver and the QPointer keep the call from reaching a
    // page that has been deleted meanwhile.
    QPointer<AboutScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->setVersion(AppInfo::version(), AppInfo::buildNumber());
    });
}

// Reads the label itself, so the result is what the page shows at that moment: the fallback until
// the timer has fired, then the platform's answer.
QString AboutScreen::versionText() const
{
    return m_version->text();
}

// Replaces the whole text, so it can be called again at any time. Version "1.1.3" with build "1"
// shows as "1.1.3 (1)".
void AboutScreen::setVersion(const QString &version, const QString &buildNumber)
{
    m_version->setText(version + QStringLiteral(" (") + buildNumber + QStringLiteral(")"));
}
