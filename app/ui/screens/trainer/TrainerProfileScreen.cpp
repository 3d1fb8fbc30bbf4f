/*
 * Shows one member as a scrolling page of cards, built from a row handed over by the route and
 * from the store's caches. The arguments arrive once, through the constructor or at the first
 * show, and fix the member id. From then on _build empties the column and refills it whenever the
 * store reports a change that matters here. The billing history grows in steps of three:
 * _shownInvoices is the limit, _shownInvoiceIds records which cards exist, and scrolling or a page
 * too short to scroll asks for more.
 */
#include "ui/screens/trainer/TrainerProfileScreen.h"

#include "data/invoice_amounts.h"
#include "data/member_dues.h"
#include "data/store.h"
#include "system/Clock.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/Display.h"
#include "ui/nav/Navigator.h"
#include "ui/routes/route_names.h"
#include "ui/screens/memberportal/GlyphPictures.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/screens/trainer/TrainerLook.h"
#include "ui/screens/trainer/TrainerRules.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/GonePage.h"
#include "ui/widgets/LinkLaunch.h"
#include "ui/widgets/PhoneCall.h"
#include "utils/AppSettings.h"
#include "utils/PhoneText.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A member row and an invoice row both carry their own id under "id"; an invoice names its member
// under "memberId".
const QString kId = QStringLiteral("id");
const QString kMemberId = QStringLiteral("memberId");

QString fmtDate(const std::optional<QDateTime> &date)
{
    return members_screen::fmt(date);
}

QString sectionTitle(const QString &text)
{
    return text.toUpper();
}

// Only a missing or null value gives way to the fallback. An empty text is a value of its own and
// is passed on, so it does not turn into "-" or "Member".
QString valueOr(const QVariant &value, const QString &fallback)
{
    return value.isValid() && !value.isNull() ? Rows::text(value) : fallback;
}

} // namespace

// The layout has to exist before _setArguments runs, since that method adds to it. Without valid
// arguments the page stays empty until showEvent asks the navigator.
TrainerProfileScreen::TrainerProfileScreen(const QVariant &arguments, QWidget *parent)
    : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("trainerProfileScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (arguments.isValid())
        _setArguments(arguments);

    // Changes to other members leave the page alone. An empty _memberId means that no arguments
    // have come yet or that none named a member, so there is nothing to rebuild.
    connect(&_store, &AppStore::membersChanged, this, [this](const RowChanges &rows) {
        // A member moved to a new id is followed there (below).
        if (!_memberId.isEmpty() && rows.touches({ _memberId }) && !rows.moved.contains(_memberId))
            _build();
    });
    // An added invoice cannot be among the shown ids yet, so any addition rebuilds the page,
    // whichever member it belongs to. Other changes count when they touch an invoice that has a
    // card here.
    connect(&_store, &AppStore::paymentsChanged, this, [this](const RowChanges &rows) {
        if (!_memberId.isEmpty() && (!rows.added.isEmpty() || rows.touches(_shownInvoiceIds)))
            _build();
    });
    // The gym's rights and the country's calling code are read while the cards are made, so a
    // changed setting shows only after a rebuild.
    connect(&_store, &AppStore::settingsChanged, this, [this] {
        if (!_memberId.isEmpty())
            _build();
    });
    // A member the gym deletes meanwhile leaves a page that says so and offers only the way
    // back; one the gym moved to a new id is followed there.
    gone_page::watchMember(
        this, [this] { return _memberId; },
        [this](const QString &newId) {
            // Both places that hold the id change before the rebuild: _memberId finds the cached
            // row and the invoices, and _route is the row used when the cache has none.
            _memberId = newId;
            _route.insert(kId, newId);
            _build();
        });
}

void TrainerProfileScreen::showEvent(QShowEvent *event)
{
    // Showing happens again each time the page comes back into view; the flag keeps a later show
    // from adding a second page to the layout.
    QWidget::showEvent(event);
    if (!_argumentsRead)
        _setArguments(ui::Navigator::argumentsOf(this));
}

// Runs once per page. An empty map leaves m_page null and _memberId empty, and these two are what
// the store listeners and _build test before doing anything.
void TrainerProfileScreen::_setArguments(const QVariant &arguments)
{
    // Set before the early return too, so that a "Member not found" page does not add its label
    // again at the next show.
    _argumentsRead = true;
    _route = arguments.toMap();
    // The cast holds because the constructor gives the widget a QVBoxLayout before any call to
    // this method.
    auto *outer = static_cast<QVBoxLayout *>(layout());
    if (_route.isEmpty()) {
        m_notFound = new QLabel(QStringLiteral("Member not found"), this);
        m_notFound->setObjectName(QStringLiteral("memberNotFoundText"));
        m_notFound->setAlignment(Qt::AlignCenter);
        m_notFound->setFont(ui::Theme::font(16));
        outer->addWidget(m_notFound);
        return;
    }
    _memberId = Rows::text(_route.value(kId));
    m_page = new pageparts::ScrollPage(
        QStringLiteral("trainerProfilePage"), QStringLiteral("Member Profile"), true, this);
    outer->addWidget(m_page);
    QScrollBar *bar = m_page->scrollArea()->verticalScrollBar();
    // More invoices are fetched shortly before the end is reached: with a maximum of 1000 the
    // loading starts at 880. Several values may pass this test during one scroll, and each one
    // asks for another step.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (value >= bar->maximum() - 120)
            _loadMoreInvoices();
    });
    // A page made before it is put in its window gets its body the turn after: made now, the
    // body would be styled again as the page is moved into the window.
    if (window() == this)
        QTimer::singleShot(0, this, [this] { _build(); });
    else
        _build();
}

// The cached row follows the store's changes, while the route's row is as old as the navigation
// that brought it, so the cache goes first. The result is a copy and does not depend on the cache
// afterwards.
Row TrainerProfileScreen::_memberRow() const
{
    if (const Row *row = _store.cachedMember(_memberId))
        return *row;
    return Row(_route);
}

// One pass over the invoices, keeping the best so far. The result is empty when the member has no
// invoice of the wanted kind; an expired one still counts.
std::optional<Row> TrainerProfileScreen::_getLatestInvoice(
    const RowList &payments, const QString &memberId, bool extra)
{
    std::optional<Row> latest;
    std::optional<QDateTime> latestEnd;
    for (const Row &invoice : payments) {
        if (Rows::text(invoice.value(kMemberId)) != memberId)
            continue;
        // Anything but "extra", in whatever case, counts as membership, and so does an invoice
        // without a type.
        const bool isExtra
            = Rows::text(invoice.value(QStringLiteral("type"))).toLower() == QLatin1String("extra");
        if (isExtra != extra)
            continue;
        const auto end = AppStore::safeDate(invoice.value(QStringLiteral("endDate")));
        // The first match is taken even without an end date, so that there is a result at all; any
        // dated one then replaces it. With ends none, 1 March, 5 March and 5 March the choice
        // moves from the first to the second to the third, and stays there, because an equal date
        // does not replace.
        if (!latest || (end && (!latestEnd || *end > *latestEnd))) {
            latest = invoice;
            latestEnd = end;
        }
    }
    return latest;
}

RowList TrainerProfileScreen::billingHistory(const RowList &payments, const QString &memberId)
{
    // Each date is read once here and kept beside its invoice, so the sort does not parse it again
    // at every comparison.
    QList<std::pair<std::optional<QDateTime>, Row>> keyed;
    for (const Row &invoice : payments) {
        if (Rows::text(invoice.value(kMemberId)) == memberId)
            keyed.append({ AppStore::safeDate(invoice.value(QStringLiteral("date"))), invoice });
    }
    std::stable_sort(keyed.begin(), keyed.end(),
        [](const auto &a, const auto &b) { return a.first && b.first && *a.first > *b.first; });
    RowList rows;
    rows.reserve(keyed.size());
    for (const auto &entry : keyed)
        rows.append(entry.second);
    return rows;
}

// Raises the limit and adds just the missing cards. With seven invoices the page starts with 3,
// the first call shows 6, and the second raises the limit to 9, shows all 7 and removes the hint.
void TrainerProfileScreen::_loadMoreInvoices()
{
    // The limit outlives a rebuild: _build reads it again, so a page scrolled far down keeps its
    // cards when the store changes. A null hint below means that no card is waiting to be added.
    _shownInvoices += 3;
    // The next invoices go under the ones shown; the rest of the page stays as it is.
    if (!m_page || !m_moreHint)
        return;
    const RowList history = billingHistory(_store.ledger().invoicesOf(_memberId), _memberId);
    QVBoxLayout *column = m_page->column();
    QWidget *host = column->parentWidget();
    // The hint marks the end of the cards. Each insertion at this place pushes the hint one
    // further down, so the new cards stay in order above it.
    int at = column->indexOf(m_moreHint);
    const int shown = std::min<int>(_shownInvoices, history.size());
    // The count of recorded ids is the count of cards already made, so the loop starts at the
    // first invoice without a card. Whoever adds a card must also record its id, or the next step
    // would repeat it.
    for (qsizetype i = _shownInvoiceIds.size(); i < shown; ++i) {
        _shownInvoiceIds.append(Rows::text(history.at(i).value(kId)));
        column->insertWidget(at++, _invoiceCard(history.at(i), host));
    }
    if (_shownInvoices >= history.size()) {
        // takeAt hands over only the layout item, which must be deleted here; the label itself
        // lives on as a child of the page. It is hidden at once and deleted when control is back
        // in the event loop, and the null pointer stops further loading.
        delete column->takeAt(column->indexOf(m_moreHint));
        m_moreHint->hide();
        m_moreHint->deleteLater();
        m_moreHint = nullptr;
    } else {
        // The new cards count in the scroll range only after the layout has run, so the check
        // whether the page is still too short waits for the next turn.
        QTimer::singleShot(0, this, [this] { _fillView(); });
    }
}

// Makes the whole column anew from the current caches. It may be called at any time: without a
// page it does nothing, and the limit and the scroll position carry over from the previous build.
void TrainerProfileScreen::_build()
{
    if (!m_page)
        return;
    // Read before the column is emptied, because a shorter column can shrink the bar's range and
    // pull its value back. It is set again after the last card.
    const int scroll = m_page->scrollArea()->verticalScrollBar()->value();
    m_page->clearColumn();
    // The old hint goes with the cleared column. Until a new one is made, the null pointer makes
    // _loadMoreInvoices return before it touches the column.
    m_moreHint = nullptr;
    QVBoxLayout *column = m_page->column();
    // Every piece is made with its parent: styled once, when shown.
    QWidget *host = column->parentWidget();
    const Row member = _memberRow();
    const QString name = valueOr(member.value(QStringLiteral("name")), QStringLiteral("Member"));
    const QString phone = Rows::text(member.value(QStringLiteral("phone")));

    column->addWidget(_headerCard(member, name, phone, host));
    // Without this right the heading is left out along with the card, so no empty section remains.
    if (_store.trainerCanSeePersonalInfo) {
        column->addWidget(pageparts::sectionHeading(sectionTitle(QStringLiteral("Personal Details")), host));
        column->addWidget(_personalInfoCard(member, host));
    }
    column->addWidget(pageparts::sectionHeading(sectionTitle(QStringLiteral("Active Plans")), host));
    // The member's own invoices, not every invoice of the gym.
    const RowList theirs = _store.ledger().invoicesOf(_memberId);
    column->addWidget(_planSection(
        _getLatestInvoice(theirs, _memberId, false), _getLatestInvoice(theirs, _memberId, true), host));
    column->addWidget(pageparts::sectionHeading(sectionTitle(QStringLiteral("Training Management")), host));
    column->addWidget(_assignWorkoutButton(host));

    const RowList history = billingHistory(theirs, _memberId);
    // Cleared even when the history is empty, so that the payments listener does not react to
    // invoices whose cards are gone.
    _shownInvoiceIds.clear();
    if (!history.isEmpty()) {
        column->addWidget(pageparts::sectionHeading(sectionTitle(QStringLiteral("Billing History")), host));
        const int shown = std::min<int>(_shownInvoices, history.size());
        for (int i = 0; i < shown; ++i) {
            _shownInvoiceIds.append(Rows::text(history.at(i).value(kId)));
            column->addWidget(_invoiceCard(history.at(i), host));
        }
        // The hint exists exactly while invoices are left over, such as 3 shown out of 7.
        // _loadMoreInvoices relies on this and takes a missing hint as the end of the history.
        if (_shownInvoices < history.size()) {
            m_moreHint = trainerlook::text(
                QStringLiteral("Scroll down to load more"), 12, false, trainerlook::grey(), host);
            m_moreHint->setObjectName(QStringLiteral("profileLoadMoreHint"));
            m_moreHint->setAlignment(Qt::AlignCenter);
            column->addWidget(m_moreHint);
        }
    }
    column->addStretch(1);
    m_page->scrollArea()->verticalScrollBar()->setValue(scroll);
    if (_shownInvoices < history.size())
        QTimer::singleShot(0, this, [this] { _fillView(); });
}

// Repeats itself through _loadMoreInvoices, which posts this check again while invoices remain. A
// tall window is thus filled three cards at a time until the bar gets a range or the history ends.
void TrainerProfileScreen::_fillView()
{
    // A page too short to scroll could never reach its next invoices by scrolling.
    if (!m_page || !isVisible())
        return;
    // A maximum of 0 means that the whole column fits into the view.
    if (m_page->scrollArea()->verticalScrollBar()->maximum() <= 0
        && _shownInvoices < billingHistory(_store.ledger().invoicesOf(_memberId), _memberId).size())
        _loadMoreInvoices();
}

QWidget *TrainerProfileScreen::_headerCard(
    const Row &member, const QString &name, const QString &phone, QWidget *parent)
{
    const QString status = trainer_rules::profileStatus(member, Clock::today());
    const QString code = phone_text::callingCodeOf(QVariantMap(member), _store.countryDialCode);
    // One colour serves both the ring around the photo and the status badge, so the two cannot
    // disagree. Whatever is not named here, which leaves ACTIVE, is green.
    const QColor colour = status == QLatin1String("BLOCKED") ? trainerlook::red()
        : status == QLatin1String("EXPIRED")                 ? trainerlook::orange()
        : status == QLatin1String("INACTIVE")                ? trainerlook::grey()
                                                             : trainerlook::green();
    auto *card = new ui::Card(QStringLiteral("profileHeaderCard"), parent);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(ui::pad::L, ui::pad::L, ui::pad::L, ui::pad::L);
    auto *top = new QHBoxLayout;
    auto *ring = new QWidget(card);
    ring->setObjectName(QStringLiteral("profilePhotoRing"));
    // The radius of 42 in the style is half of these 84 pixels, which makes the square a circle;
    // change both together. The margins of 5 leave 2 pixels between the 3 pixel border and the
    // avatar.
    ring->setFixedSize(84, 84);
    // The rule names the ring's object name so that the border stays off the avatar inside: a
    // style sheet without a selector also reaches the child widgets.
    ring->setStyleSheet(QStringLiteral("#profilePhotoRing { border: 3px solid %1; border-radius: 42px; }")
                            .arg(colour.name()));
    auto *ringLayout = new QVBoxLayout(ring);
    ringLayout->setContentsMargins(5, 5, 5, 5);
    ringLayout->addWidget(trainerlook::avatar(QStringLiteral("profileAvatar"),
        Rows::text(member.value(QStringLiteral("avatarUrl"))), QString(), 34, {}, ring));
    top->addWidget(ring);
    auto *texts = new QVBoxLayout;
    auto *nameRow = new QHBoxLayout;
    auto *nameLabel = trainerlook::dataText(name, 22, true, {}, card);
    nameLabel->setObjectName(QStringLiteral("profileName"));
    nameRow->addWidget(nameLabel);
    // The crown needs a real boolean: a text "true" or a number 1 has another type and shows none.
    if (member.value(QStringLiteral("vip")).typeId() == QMetaType::Bool
        && member.value(QStringLiteral("vip")).toBool()) {
        auto *crown = glyphpictures::glyph({ QStringLiteral("👑"), ui::Theme::font(18) }, card);
        crown->setObjectName(QStringLiteral("profileVipCrown"));
        nameRow->addWidget(crown);
    }
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    auto *idLabel = trainerlook::dataText(
        QStringLiteral("Member ID: ") + _memberId, 13, false, trainerlook::grey(), card);
    idLabel->setObjectName(QStringLiteral("profileMemberId"));
    texts->addWidget(idLabel);
    texts->addWidget(
        trainerlook::badge(QStringLiteral("profileStatusBadge"), status, colour, card), 0, Qt::AlignLeft);
    top->addLayout(texts, 1);
    column->addLayout(top);
    // Both the right and a stored number are needed. Otherwise the divider is left out with the
    // buttons, and the card ends below the badge.
    if (_store.trainerCanCallMembers && !phone.isEmpty()) {
        column->addWidget(pageparts::divider(card));
        auto *buttons = new QHBoxLayout;
        auto *call = trainerlook::callButton(QStringLiteral("profileCallButton"), card);
        auto *message = trainerlook::whatsAppButton(
            QStringLiteral("profileMessageButton"), QStringLiteral("Message"), card);
        // The number and its code are copied into the handlers, so the buttons use what the card
        // was built with; a change to the member rebuilds the card and its handlers.
        connect(call, &QPushButton::clicked, this, [this, phone, code] { _launchPhone(phone, code); });
        connect(message, &QPushButton::clicked, this, [this, phone, code] { _launchWhatsApp(phone, code); });
        buttons->addWidget(call, 1);
        buttons->addWidget(message, 1);
        column->addLayout(buttons);
    }
    return card;
}

// The right to see personal details is read at the moment of the click and handed to the call
// helper along with the number.
void TrainerProfileScreen::_launchPhone(const QString &phone, const QString &code)
{
    phone_call::call(this, phone, code, _store.trainerCanSeePersonalInfo);
}

void TrainerProfileScreen::_launchWhatsApp(const QString &phone, const QString &code)
{
    // No length check here: the number goes as the member has it.
    const std::optional<QString> digits = phone_text::internationalDigits(phone, code);
    // Without digits no chat link can be made, so the click opens nothing.
    if (!digits)
        return;
    link_launch::open(this, phone_text::chatLink(AppSettings::current().whatsAppChatHost, *digits),
        link_launch::whatsAppFailure(), QStringLiteral("whatsAppFailedSnackBar"));
}

namespace {

// A caption that starts with an emoji ("🎂  Birthday"): the emoji as a picture drawn once, the
// words as a label. In a label's text a colour emoji is shaped, and its picture decoded, again
// at every measure and paint.
QWidget *glyphAndWords(
    const QString &glyph, const QString &words, int size, const QColor &colour, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    // The gap between picture and words comes from the two spaces put before the words, not from
    // the layout.
    row->setSpacing(0);
    row->addWidget(glyphpictures::glyph({ glyph, ui::Theme::font(size) }, box), 0, Qt::AlignTop);
    row->addWidget(
        trainerlook::text(QStringLiteral("  ") + words, size, false, colour, box), 1, Qt::AlignTop);
    return box;
}

} // namespace

QWidget *TrainerProfileScreen::_personalInfoCard(const Row &member, QWidget *parent)
{
    ui::Card *card = pageparts::card(QStringLiteral("profilePersonalCard"), parent);
    // Makes one line of the card: caption on the left, value on the right. The label and the value
    // share the width 2 to 3, and a long value sits at the top so that its caption lines up with
    // its first line.
    const auto row = [card](const QString &objectName, const QString &glyph, const QString &label,
                         const QString &value, bool isLong) {
        auto *line = new QWidget(card);
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
        QWidget *name = glyphAndWords(glyph, label, 13, trainerlook::grey(), line);
        // The value must come back as a ui::DataLabel, because the line limit for long values is
        // set through a cast to that type.
        auto *value_ = trainerlook::dataText(value, 14, true, {}, line, true);
        value_->setObjectName(objectName);
        // A long address wraps to a few lines and is then cut with "…"; resting the
        // pointer on it shows it whole.
        if (isLong)
            static_cast<ui::DataLabel *>(value_)->setMaxLines(3);
        value_->setAlignment(Qt::AlignRight | (isLong ? Qt::AlignTop : Qt::AlignVCenter));
        layout->addWidget(name, 2, isLong ? Qt::Alignment(Qt::AlignTop) : Qt::Alignment());
        layout->addWidget(value_, 3);
        return line;
    };
    // A missing birthday or address still gets its line, with "-" as the value, so the card keeps
    // the same two lines for every member.
    pageparts::addToCard(card,
        row(QStringLiteral("profileBirthday"), QStringLiteral("🎂"), QStringLiteral("Birthday"),
            valueOr(member.value(QStringLiteral("birthdate")), QStringLiteral("-")), false),
        false);
    pageparts::addToCard(card,
        row(QStringLiteral("profileAddress"), QStringLiteral("📍"), QStringLiteral("Address"),
            valueOr(member.value(QStringLiteral("address")), QStringLiteral("-")), true),
        true);
    return card;
}

// Each plan gets its card independently of the other, and the placeholder appears only when both
// are missing. The plans are the latest ones and not only running ones: an ended plan is shown
// too, marked as expired by its card.
QWidget *TrainerProfileScreen::_planSection(
    const std::optional<Row> &gym, const std::optional<Row> &extra, QWidget *parent)
{
    auto *section = new QWidget(parent);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (gym)
        column->addWidget(
            _planCard(QStringLiteral("Main Membership"), *gym, QStringLiteral("🪪"), section));
    if (extra)
        column->addWidget(
            _planCard(QStringLiteral("Personal Training"), *extra, QStringLiteral("🏋"), section));
    if (!gym && !extra) {
        auto *card = new ui::Card(QStringLiteral("noActivePlansCard"), section);
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(ui::pad::L, ui::pad::Xl, ui::pad::L, ui::pad::Xl);
        auto *text = trainerlook::text(
            QStringLiteral("No active plans found"), 14, false, trainerlook::grey(), card);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        column->addWidget(card);
    }
    return section;
}

// Border, badge text and badge colour all follow from the days left; without a readable end date
// the card has neither a coloured border nor a badge.
QWidget *TrainerProfileScreen::_planCard(
    const QString &title, const Row &invoice, const QString &glyph, QWidget *parent)
{
    const QString plan = valueOr(invoice.value(QStringLiteral("plan")), QStringLiteral("No Active Plan"));
    const auto start = AppStore::safeDate(invoice.value(QStringLiteral("startDate")));
    const auto end = AppStore::safeDate(invoice.value(QStringLiteral("endDate")));
    // Days as every screen counts them: a plan ending today has expired.
    const std::optional<qint64> daysLeft
        = MemberStatus::daysLeft(invoice.value(QStringLiteral("endDate")), Clock::today());
    // With 0 days or fewer the plan has expired, 1 to 5 days are "soon" and orange, and from 6
    // days on the badge is green. No count makes both flags false.
    const bool expired = daysLeft && *daysLeft <= 0;
    const bool soon = daysLeft && *daysLeft >= 1 && *daysLeft <= 5;

    // The card's object name is chosen by comparing the visible title, so a new wording in
    // _planSection must be repeated here, or the membership card takes the other name.
    auto *card
        = new ui::Card(title == QLatin1String("Main Membership") ? QStringLiteral("mainMembershipCard")
                                                                 : QStringLiteral("personalTrainingCard"),
            parent);
    if (soon)
        card->setBorderColor(trainerlook::orange());
    else if (expired)
        card->setBorderColor(trainerlook::red());
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    auto *head = new QHBoxLayout;
    head->addWidget(glyphpictures::glyph({ glyph, ui::Theme::font(16) }, card));
    head->addWidget(trainerlook::text(title, 13, true, trainerlook::grey(), card));
    head->addStretch(1);
    if (daysLeft) {
        const QString text = expired
            ? QStringLiteral("Expired")
            : screenhelpers::dayCount(*daysLeft, QStringLiteral("Day"), QStringLiteral("Days"))
                + QStringLiteral(" Left");
        const QColor colour
            = expired ? trainerlook::red() : (soon ? trainerlook::orange() : trainerlook::green());
        head->addWidget(trainerlook::badge(QStringLiteral("planDaysBadge"), text, colour, card));
    }
    column->addLayout(head);
    auto *planLabel = trainerlook::dataText(plan, 20, true, {}, card);
    planLabel->setObjectName(QStringLiteral("planName"));
    column->addWidget(planLabel);
    auto *dates = new QHBoxLayout;
    // The labels belong to the card, while the returned layout has no owner until addLayout takes
    // it over below.
    const auto dateColumn = [card](const QString &label, const std::optional<QDateTime> &date) {
        auto *box = new QVBoxLayout;
        box->addWidget(trainerlook::text(label, 11, false, trainerlook::grey(), card));
        box->addWidget(trainerlook::text(fmtDate(date), 14, true, {}, card));
        return box;
    };
    dates->addLayout(dateColumn(QStringLiteral("Started On"), start), 1);
    dates->addWidget(pageparts::divider(card));
    dates->addLayout(dateColumn(QStringLiteral("Valid Until"), end), 1);
    column->addLayout(dates);
    return card;
}

QWidget *TrainerProfileScreen::_assignWorkoutButton(QWidget *parent)
{
    // The leading space keeps the words apart from the icon.
    auto *button = new QPushButton(QStringLiteral(" Assign Workout"), parent);
    button->setObjectName(QStringLiteral("assignWorkoutButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(52);
    const QFont font = ui::Theme::font(16, QFont::Bold);
    button->setFont(font);
    // The lightning glyph as a picture drawn once (in the text a colour emoji is shaped, and its
    // picture decoded, at every measure and paint).
    button->setIconSize(QSize(20, 20));
    // Drawn for the screen's pixel ratio, so the picture stays sharp where one logical pixel
    // covers several real ones.
    button->setIcon(QIcon(ui::Theme::glyph(
        QStringLiteral("⚡"), font, Qt::black, button->iconSize(), button->devicePixelRatioF())));
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: black; border: none; border-radius: 14px;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #FFD700, stop:1 #FF8C00); }"));
    // The id is read at the click, so it is the current one even after the member has moved.
    // Without a root navigator the click does nothing.
    connect(button, &QPushButton::clicked, this, [this] {
        // The plan editor opens as a page of its own over the whole window.
        if (ui::Navigator *root = ui::Navigator::rootOf(this))
            (void)root->pushNamed(routes::workoutPlan, _memberId);
    });
    return button;
}

// The upper part is always visible; a click on the card opens or closes the part with paid, due
// and end date. A rebuild makes new cards, so opened ones are closed again, while loading more
// leaves them as they are.
QWidget *TrainerProfileScreen::_invoiceCard(const Row &invoice, QWidget *parent)
{
    // The invoice's total and due by the rule of every other screen (discount, enrollment
    // fee and tax included), so the history agrees with the member's due elsewhere.
    const InvoiceAmounts::Shown shown = InvoiceAmounts::read(invoice);
    const double amount = shown.total;
    const double paid = member_profile_screen::safeNum(invoice.value(QStringLiteral("paid")));
    const double due = double(Dues::ofInvoice(invoice));

    auto *card = new ui::Card(QStringLiteral("profileInvoiceCard"), parent);
    card->setClickable(true);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    auto *head = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->addWidget(trainerlook::dataText(
        valueOr(invoice.value(QStringLiteral("plan")), QStringLiteral("-")), 15, true, {}, card));
    texts->addWidget(trainerlook::text(QStringLiteral("INV-")
            + AppStore::resolveInvoiceNo(QVariant(invoice.toMap())) + QStringLiteral(" • ")
            + fmtDate(AppStore::safeDate(invoice.value(QStringLiteral("startDate")))),
        12, false, trainerlook::grey(), card));
    head->addLayout(texts, 1);
    auto *amountLabel
        = trainerlook::text(_store.formatCurrency(Rows::roundHalfAway(amount)), 15, true, {}, card);
    amountLabel->setObjectName(QStringLiteral("invoiceAmount"));
    head->addWidget(amountLabel);
    column->addLayout(head);

    // The three columns sit in a widget of their own so that one setVisible call hides them all
    // together with their margin.
    auto *details = new QWidget(card);
    details->setObjectName(QStringLiteral("invoiceDetails"));
    auto *row = new QHBoxLayout(details);
    row->setContentsMargins(0, ui::pad::S, 0, 0);
    const auto priceColumn = [details](const QString &objectName, const QString &label, const QString &value,
                                 const QColor &colour) {
        auto *box = new QVBoxLayout;
        box->addWidget(trainerlook::text(label, 11, false, trainerlook::grey(), details));
        auto *v = trainerlook::text(value, 14, true, colour, details);
        v->setObjectName(objectName);
        box->addWidget(v);
        return box;
    };
    row->addLayout(priceColumn(QStringLiteral("invoicePaid"), QStringLiteral("Paid"),
                       _store.formatCurrency(Rows::roundHalfAway(paid)), trainerlook::green()),
        1);
    // Red marks money still owed; a due of zero or below is grey.
    row->addLayout(priceColumn(QStringLiteral("invoiceDue"), QStringLiteral("Due"),
                       _store.formatCurrency(Rows::roundHalfAway(due)),
                       due > 0 ? trainerlook::red() : trainerlook::grey()),
        1);
    row->addLayout(priceColumn(QStringLiteral("invoiceValidTo"), QStringLiteral("Valid To"),
                       fmtDate(AppStore::safeDate(invoice.value(QStringLiteral("endDate")))), QColor()),
        1);
    details->setVisible(false);
    column->addWidget(details);
    // With details as the context the connection ends when that widget is destroyed, so the
    // handler cannot run on a dead pointer.
    connect(card, &ui::Card::clicked, details, [details] { details->setVisible(!details->isVisible()); });
    return card;
}
