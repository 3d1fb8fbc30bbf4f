/*
 * Shows access-list members as cards that are reused while scrolling. The pool view obtains cards
 * from createRowWidget and fills them through bindRowWidget, and a card keeps a copy of the row it
 * was last given. A press on the card or its button emits that row, and the list passes the signal
 * on. Because binding happens often, colours and icons that depend on a state are redone only when
 * that state differs from the one last drawn.
 */
#include "ui/screens/access/AccessMemberList.h"

#include "ui/controls/Display.h"
#include "ui/screens/access/AccessLook.h"
#include "ui/screens/access/MachineMembersScreen.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/theme/Theme.h"
#include "utils/RowValues.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kName = QStringLiteral("name");
const QString kMemberId = QStringLiteral("member_id");
const QString kNfcUid = QStringLiteral("nfc_uid");
const QString kEndDate = QStringLiteral("end_date");

} // namespace

// Builds the fixed structure without any member data. The texts, the state icon, the badge colour
// and the button's glyph are filled in by the first bind, so a card is not ready to be shown
// before that.
AccessMemberCard::AccessMemberCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("accessMemberRow"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new ui::Card(QStringLiteral("accessMemberCard"), this);
    m_card->setClickable(true);
    outer->addWidget(m_card);
    auto *layout = new QHBoxLayout(m_card);
    layout->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::M, ui::pad::M);
    layout->setSpacing(ui::pad::M);
    m_icon = new QLabel(m_card);
    m_icon->setObjectName(QStringLiteral("accessMemberIcon"));
    m_icon->setFont(ui::Theme::emojiFont(20));
    // The fixed square of 44 and the radius of 22 in the style below together make the circle.
    m_icon->setFixedSize(44, 44);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(255,255,255,18); border-radius: 22px; }"));
    layout->addWidget(m_icon);

    auto *middle = new QVBoxLayout;
    middle->setSpacing(4);
    auto *top = new QHBoxLayout;
    m_name = memberlook::text(QString(), 15);
    m_name->setObjectName(QStringLiteral("accessMemberName"));
    m_name->setFont(ui::Theme::font(15, QFont::DemiBold));
    // An explicit minimum replaces the label's own minimum size hint in the layout, so a long name
    // cannot force the card wider.
    m_name->setMinimumWidth(40);
    top->addWidget(m_name, 1);
    m_id = memberlook::text(QString(), 12, true);
    m_id->setObjectName(QStringLiteral("accessMemberId"));
    top->addWidget(m_id);
    top->addStretch(0);
    middle->addLayout(top);
    // The colour is a placeholder. The first bind sets the real one, since the remembered state
    // starts at -1 and matches neither 0 nor 1.
    m_badge = accesslook::badge(QStringLiteral("accessCardBadge"), QString(), QColor());
    middle->addWidget(m_badge, 0, Qt::AlignLeft);
    layout->addLayout(middle, 1);

    auto *validity = new QVBoxLayout;
    validity->setSpacing(2);
    auto *caption = memberlook::text(QStringLiteral("VALID UNTIL"), 10, true);
    caption->setAlignment(Qt::AlignRight);
    validity->addWidget(caption);
    m_date = memberlook::text(QString(), 13);
    m_date->setObjectName(QStringLiteral("accessEndDate"));
    m_date->setAlignment(Qt::AlignRight);
    validity->addWidget(m_date);
    layout->addLayout(validity);

    // Kept as a member because bind draws the button's glyph anew, in this colour, when the
    // enrolment state changes.
    m_actionColor = ui::Theme::color(ui::Token::Primary);
    m_action = memberlook::glyphButton(QStringLiteral("accessAssignButton"), QString(), m_actionColor);
    m_action->setIconSize(QSize(24, 24)); // the glyph at its own size, inside the button's padding
    layout->addWidget(m_action);
    // The row is read at the moment of the click, not when connecting, so a reused card reports
    // the member it shows now. The button and the card surface lead to the same signal.
    connect(m_action, &QToolButton::clicked, this, [this] { Q_EMIT assignRequested(m_row); });
    connect(m_card, &ui::Card::clicked, this, [this] { Q_EMIT assignRequested(m_row); });
}

// Brings all the row-dependent parts up to date. Whatever differs from row to row is set on every
// call; what depends only on enrolled or ended is guarded by m_enrolled and m_ended. A new part
// must follow the same split, or a reused card keeps the previous member's look.
void AccessMemberCard::bind(const Row &row)
{
    m_row = row;
    const bool enrolled = MachineMembersScreen::isEnrolled(row);
    const QString memberId = Rows::text(row.value(kMemberId));
    m_card->setProperty("memberId", memberId);
    // Drawn once and reused: the rows are bound again on every scroll step.
    m_icon->setPixmap(ui::Theme::glyph(enrolled ? QStringLiteral("💳") : QStringLiteral("🚫"), m_icon->font(),
        m_icon->palette().color(QPalette::WindowText), m_icon->size(), m_icon->devicePixelRatioF()));
    const QVariant nameValue = row.value(kName);
    // A missing or null name is shown as "Unknown"; an empty string counts as a name and is not
    // replaced.
    const QString name
        = nameValue.isNull() || !nameValue.isValid() ? QStringLiteral("Unknown") : Rows::text(nameValue);
    // Cut at 360 pixels regardless of the label's actual width. The measurement uses the label's
    // own font, which the constructor has already set.
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideRight, 360));
    m_id->setText(QStringLiteral("ID: ") + memberId);
    // The state is stored as -1, 0 or 1. A new card goes from -1 to 1 for an enrolled member and
    // is styled; the next enrolled member compares 1 with 1 and skips the work; a member without a
    // card makes it 0 and restyles.
    if (int(enrolled) != m_enrolled) {
        accesslook::setBadgeColor(
            m_badge, ui::Theme::color(enrolled ? ui::Token::Success : ui::Token::Warning));
        m_action->setIcon(ui::Theme::glyph(enrolled ? QStringLiteral("✎") : QStringLiteral("💳"),
            ui::Theme::font(17), m_actionColor, m_action->iconSize(), m_action->devicePixelRatioF()));
        m_action->setToolTip(
            enrolled ? QStringLiteral("Update NFC Card") : QStringLiteral("Enroll NFC Card"));
        m_enrolled = int(enrolled);
    }
    // Outside the guard above because two enrolled members have different card numbers although
    // their state is the same.
    m_badge->setText(
        enrolled ? QStringLiteral("✓ ") + Rows::text(row.value(kNfcUid)) : QStringLiteral("ⓘ NOT ENROLLED"));
    const QVariant end = row.value(kEndDate);
    // The comparison is strict, so a membership whose end equals the current second has not ended
    // yet. The result is taken at binding time: a card that stays in view past the end keeps its
    // look until it is bound again.
    const bool ended = MachineMembersScreen::endSeconds(end) < QDateTime::currentSecsSinceEpoch();
    m_date->setText(MachineMembersScreen::_formatEpoch(end));
    m_date->setProperty("ended", ended);
    // Tracked apart from the enrolment, since either state can change between two rows without the
    // other. Setting a style sheet makes Qt restyle the widget, which is worth skipping while
    // scrolling.
    if (int(ended) != m_ended) {
        m_date->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg(ended ? ui::Theme::css(ui::Token::Error) : QStringLiteral("rgba(255,255,255,178)")));
        m_ended = int(ended);
    }
}

// Gives the pool view one fixed height and gap for all rows, so the card's content has to fit into
// kCardHeight.
AccessMemberList::AccessMemberList(QWidget *parent) : RowPoolView(kCardHeight, kGap, parent)
{
    setObjectName(QStringLiteral("accessMemberList"));
}

QList<AccessMemberCard *> AccessMemberList::cardsInView() const
{
    QList<AccessMemberCard *> cards;
    // The static cast relies on createRowWidget making nothing but AccessMemberCard objects; a
    // second kind of row widget would break it here and in bindRowWidget.
    for (QWidget *widget : rowWidgetsInView())
        cards.append(static_cast<AccessMemberCard *>(widget));
    return cards;
}

QWidget *AccessMemberList::createRowWidget()
{
    // The parent is the viewport, the scrolled area of the view, and not the list itself.
    auto *card = new AccessMemberCard(viewport());
    // Connected once when the card is made. Connecting in bindRowWidget would add a connection
    // with every reuse and repeat the signal for a single press.
    connect(card, &AccessMemberCard::assignRequested, this, &AccessMemberList::assignRequested);
    return card;
}

void AccessMemberList::bindRowWidget(QWidget *widget, const Row &row)
{
    static_cast<AccessMemberCard *>(widget)->bind(row);
}

// Identifies a row by its member id, in the same text form as the card shows, so rows with the
// same id count as the same row.
QString AccessMemberList::rowKey(const Row &row) const
{
    return Rows::text(row.value(kMemberId));
}
