/*
 * Builds the parts the follow-up lists share: tinted buttons, expanding cards, the row of member
 * actions, avatars, labels and snack bars, and the path that sends a WhatsApp reminder. On that
 * path sendReminder finds the member's number, waits for the gym's name, asks for confirmation and
 * hands over to launchWhatsAppWithMessage, which opens the link through openLink and reports a
 * failure in a snack bar. Widgets made here belong to the parent passed in, and click handlers are
 * tied to the card, so they end with it.
 */
#include "ui/screens/followup/FollowUpLook.h"

#include "data/store.h"
#include "data/store_admin.h"
#include "engine/PluginRegistry.h"
#include "system/UrlLauncher.h"
#include "ui/controls/Avatar.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/Display.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/route_names.h"
#include "ui/screens/followup/FollowUpRules.h"
#include "ui/screens/members/RenewMemberSheet.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/PhoneCall.h"
#include "utils/AppSettings.h"
#include "utils/PhoneText.h"
#include "utils/RowValues.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The small tinted button of the lists, painted by itself: a style sheet of each button's own
// was parsed, matched and drawn through again for every button of every card. Its picture
// (16 px) stands at the left of its label, as a tool button with the same padding laid them.
class TintButton : public QAbstractButton
{
public:
    // The font is set here because sizeHint measures with it and paintEvent draws with it; the
    // fixed policy then holds the button to the measured size.
    TintButton(const QColor &color, QWidget *parent) : QAbstractButton(parent), m_color(color)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setIconSize(QSize(kPicture, kPicture));
        setFont(ui::Theme::font(13, QFont::DemiBold));
    }

    // Has to add up to what paintEvent uses. With a picture and a label 40 px wide it is 12 + 20 +
    // 40 + 9 + 12 = 93; without the picture, 73.
    QSize sizeHint() const override
    {
        const int words = fontMetrics().size(Qt::TextShowMnemonic, text()).width();
        const int picture = icon().isNull() ? 0 : kPicture + kGap;
        return { kPadding + picture + words + kTrail + kPadding, kHeight };
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.5);
        QColor fill = m_color;
        // Replaces the alpha the colour came with: the fill is a light tint, stronger while
        // pressed, and the label keeps the full colour.
        fill.setAlphaF(isDown() ? 0.3f : 0.15f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        int x = kPadding;
        if (!icon().isNull()) {
            // Half the gap stands on either side of the picture, which runs from x = 14 to 30; the
            // label starts at 32.
            icon().paint(&p, QRect(x + kGap / 2, (height() - kPicture) / 2, kPicture, kPicture));
            x += kPicture + kGap;
        }
        p.setPen(m_color);
        p.setFont(font());
        // The mnemonic flag has to match the one in sizeHint, or an ampersand in the label would
        // be measured one way and drawn another.
        p.drawText(QRect(x, 0, width() - x - kPadding, height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
    }

private:
    static constexpr int kPicture = 16;
    static constexpr int kGap = 4;
    static constexpr int kPadding = 12;
    static constexpr int kTrail = 9; // the tool button's own room after its label
    static constexpr int kHeight = 31;
    QColor m_color;
};

} // namespace

namespace followup {

// An icon wins over a glyph; with neither, the button shows its label alone.
QAbstractButton *actionButton(const QString &objectName, std::optional<ui::Icon> icon, const QString &glyph,
    const QString &label, const QColor &color, QWidget *parent)
{
    auto *button = new TintButton(color, parent);
    button->setObjectName(objectName);
    if (icon) {
        button->setIcon(ui::makeIcon(*icon, color));
    } else if (!glyph.isEmpty()) {
        // The glyph drawn once into a picture every button showing it shares: a colour emoji
        // in the text was shaped, and its picture decoded, again at each layout and paint of
        // every card of a list.
        button->setIcon(QIcon(
            ui::Theme::glyph(glyph, button->font(), color, button->iconSize(), button->devicePixelRatioF())));
    }
    button->setText(label);
    return button;
}

// Builds a card whose details open and close on a click. The ids of open cards live in the
// caller's set, so a card built again for the same id starts open; the click handler writes to
// that set, which must therefore outlive the card. The details are filled at most once: now if the
// card starts open, otherwise at the first opening. The toggled callback hears of clicks, not of
// the starting state.
ExpandableCard expandableCard(const QString &objectName, const QString &id, QSet<QString> *expanded,
    QWidget *parent, std::function<void(bool)> toggled, std::function<void(QVBoxLayout *)> fill)
{
    ExpandableCard out;
    out.card = new ui::Card(objectName, parent);
    out.card->setClickable(true);
    auto *v = new QVBoxLayout(out.card);
    v->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    v->setSpacing(ui::pad::S);
    auto *head = new QWidget(out.card);
    head->setObjectName(objectName + QStringLiteral("Header"));
    out.head = new QHBoxLayout(head);
    out.head->setContentsMargins(0, 0, 0, 0);
    out.head->setSpacing(ui::pad::M);
    v->addWidget(head);
    auto *details = new QWidget(out.card);
    details->setObjectName(objectName + QStringLiteral("Details"));
    out.open = expanded->contains(id);
    details->setVisible(out.open);
    out.details = new QVBoxLayout(details);
    out.details->setContentsMargins(0, 0, 0, 0);
    out.details->setSpacing(4);
    v->addWidget(details);
    QVBoxLayout *column = out.details;
    if (fill && out.open) {
        fill(column);
        // Cleared before the handler below copies it, so details filled now aren't filled a second
        // time when the card is closed and reopened.
        fill = {};
    }
    QObject::connect(
        out.card, &ui::Card::clicked, out.card, [id, details, column, expanded, toggled, fill]() mutable {
            const bool show = !details->isVisible();
            if (show)
                expanded->insert(id);
            else
                expanded->remove(id);
            // Filled before being shown. The handler is mutable so that it can clear its own copy,
            // and later openings reuse the same widgets.
            if (show && fill) {
                fill(column);
                fill = {};
            }
            details->setVisible(show);
            if (toggled)
                toggled(show);
        });
    return out;
}

// The buttons belong to the card at once, but the returned layout has no parent until the caller
// adds it. Phone, member and calling code are captured as they are now, so a later change reaches
// the buttons only when the card is built anew. The whatsApp callback is called without a test and
// must not be empty. The card's own click opens the member's profile.
QHBoxLayout *memberActions(ui::Card *card, const QString &prefix, const QVariantMap &member,
    const QString &phone, const ActionColours &colours, std::function<void()> whatsApp)
{
    auto *actions = new QHBoxLayout;
    actions->setSpacing(ui::pad::S);
    auto *callButton = actionButton(prefix + QStringLiteral("CallButton"), ui::Icon::Phone, QString(),
        QStringLiteral("Call"), colours.call, card);
    const QString code = phone_text::callingCodeOf(member, AppStore::instance().countryDialCode);
    QObject::connect(callButton, &QAbstractButton::clicked, card,
        [card, phone, code] { phone_call::call(card, phone, code); });
    actions->addWidget(callButton);
    auto *chat = actionButton(prefix + QStringLiteral("WhatsAppButton"), std::nullopt, QStringLiteral("💬"),
        QStringLiteral("WhatsApp"), colours.whatsApp, card);
    QObject::connect(chat, &QAbstractButton::clicked, card, [whatsApp] { whatsApp(); });
    actions->addWidget(chat);
    auto *renew = actionButton(prefix + QStringLiteral("RenewButton"), ui::Icon::Refresh, QString(),
        QStringLiteral("Renew"), colours.renew, card);
    QObject::connect(renew, &QAbstractButton::clicked, card,
        [card, member] { (void)RenewMemberSheet::show(card, member); });
    actions->addWidget(renew);
    actions->addStretch(1);
    card->setClickable(true);
    QObject::connect(card, &ui::Card::clicked, card, [card, member] {
        if (ui::Navigator *nav = ui::Navigator::of(card))
            (void)nav->pushNamed(routes::memberProfile, QVariant(member));
    });
    return actions;
}

// For callers that know just error or not: true gives the Error kind, false the Plain one.
void snack(QWidget *context, const QString &text, int ms, bool error, const QString &objectName)
{
    snack(context, text, ms, error ? ui::SnackKind::Error : ui::SnackKind::Plain, objectName);
}

void snack(QWidget *context, const QString &text, int ms, ui::SnackKind kind, const QString &objectName)
{
    ui::SnackBar bar;
    bar.text = text;
    bar.durationMs = ms;
    bar.kind = kind;
    bar.objectName = objectName;
    ui::OverlayManager::of(context)->showSnackBar(bar);
}

// False covers three cases: no launcher is registered, it can't open this link, or the launch
// itself reports failure.
bool openLink(const QUrl &url)
{
    UrlLauncher *launcher = PluginRegistry::instance().find<UrlLauncher>();
    if (!launcher || !launcher->canLaunch(url))
        return false;
    return launcher->launch(url);
}

// A blank url sets no source, which leaves the avatar its name. An invalid background, such as
// QColor(), sets no style sheet.
QWidget *avatar(const QString &objectName, const QString &url, const QString &name, int diameter,
    const QColor &background, QWidget *parent)
{
    auto *a = new ui::Avatar(objectName, diameter, parent);
    a->setName(name);
    if (!url.trimmed().isEmpty())
        a->setSource(url.trimmed());
    // Half the diameter as the radius makes a circle: 44 gives 22.
    if (background.isValid())
        a->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                             .arg(background.name(QColor::HexArgb))
                             .arg(diameter / 2));
    return a;
}

namespace {

// An invalid colour stands for the theme's usual text colour. The plain format keeps angle
// brackets in a member's name from being read as markup.
QLabel *styled(QLabel *label, int size, const QColor &color, bool bold)
{
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui::Theme::font(size, bold ? QFont::DemiBold : QFont::Normal));
    // The theme's own rules give the usual and the dim colour of text: a style sheet of each
    // label's own was parsed and matched again for every label of every card of a list.
    const QColor c = color.isValid() ? color : ui::Theme::color(ui::Token::OnSurface);
    if (c == ui::Theme::color(ui::Token::OnSurface))
        return label;
    if (c == ui::Theme::color(ui::Token::Label)) {
        label->setProperty("kind", QStringLiteral("secondary"));
        return label;
    }
    // What is left, such as the red or orange of an expiry badge, has no theme rule to lean on and
    // takes a sheet of its own.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(c.name(QColor::HexArgb)));
    return label;
}

} // namespace

QLabel *line(const QString &text, int size, const QColor &color, bool bold, QWidget *parent)
{
    return styled(new QLabel(text, parent), size, color, bold);
}

// With wrap off, a text too long for its place is elided instead of taking a second line.
QLabel *dataLine(const QString &text, int size, const QColor &color, bool bold, bool wrap, QWidget *parent)
{
    using Fit = ui::DataLabel::Fit;
    return styled(new ui::DataLabel(text, wrap ? Fit::Wrap : Fit::Elide, parent), size, color, bold);
}

// Member and message are taken by value because the coroutine can go on after the caller's own are
// gone. The context may be destroyed during either wait, so self is tested after both before the
// context is used again.
QCoro::Task<> sendReminder(
    QWidget *context, QVariantMap member, std::function<QString(const QString &, const QString &)> message)
{
    QPointer<QWidget> self(context);
    AppStore &store = AppStore::instance();
    QString name = Rows::text(member.value(QStringLiteral("name"))).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Member");
    const QString phone = phone_text::phoneOf(member);
    if (phone.isEmpty()) {
        snack(context, QStringLiteral("No phone number found for this member"), 4000, false,
            QStringLiteral("noPhoneSnackBar"));
        co_return;
    }
    // Decides whether the dialog may show the whole number: for an admin, or where trainers may
    // see personal details.
    const bool whole = AdminStore::instance().isAdmin || store.trainerCanSeePersonalInfo;
    const QString code = phone_text::callingCodeOf(member, store.countryDialCode);
    // The number the reminder goes to, with the member's own calling code.
    const QString shown = phone_text::askedNumber(phone, code, whole);
    // A number that gives no chat digits becomes an empty string. The dialog still asks, and
    // launchWhatsAppWithMessage turns it down afterwards.
    const QString digits = phone_text::chatDigits(phone, code).value_or(QString());
    QString gym = co_await store.getGymName();
    if (!self)
        co_return;
    if (gym.trimmed().isEmpty())
        gym = QStringLiteral("GYM");
    const QString text = message(name, gym);

    ui::ConfirmDialog dialog;
    dialog.title = QStringLiteral("Send Reminder?");
    dialog.text = QStringLiteral("Open WhatsApp to send reminder to ") + name
        + QStringLiteral("?\n\nNumber: ") + shown;
    dialog.confirmText = QStringLiteral("Send");
    dialog.objectName = QStringLiteral("reminderDialog");
    const bool yes = co_await ui::OverlayManager::of(context)->confirm(dialog);
    if (!self || !yes)
        co_return;
    launchWhatsAppWithMessage(context, digits, text);
}

// True means the launcher took the link, not that a message was sent; the user still sends it from
// WhatsApp.
bool launchWhatsAppWithMessage(QWidget *context, const QString &digits, const QString &message)
{
    if (digits.isEmpty()) {
        // The number stays out of the log, as every personal detail.
        qDebug().noquote() << QStringLiteral("❌ Invalid WhatsApp number");
        snack(context, QStringLiteral("Invalid WhatsApp number"), 4000, false,
            QStringLiteral("invalidNumberSnackBar"));
        return false;
    }
    snack(context, QStringLiteral("Opening WhatsApp..."), 1000, false,
        QStringLiteral("openingWhatsAppSnackBar"));
    const QUrl link = phone_text::sendLink(AppSettings::current().whatsAppSendHost, digits, message);
    if (!openLink(link)) {
        // Scheme and host only: the number and the message stay out of the log.
        qWarning().noquote() << QStringLiteral("❌ WhatsApp launch failed: ") + link.scheme()
                + QStringLiteral("://") + link.host();
        snack(context, QStringLiteral("Unable to open WhatsApp"), 4000, true,
            QStringLiteral("whatsAppFailedSnackBar"));
        return false;
    }
    return true;
}

} // namespace followup
