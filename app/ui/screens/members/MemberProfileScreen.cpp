/*
 * Shows one member as a page of cards and buttons, and runs the actions started from it. The
 * navigator's argument gives the id; _rebuild then reads the member's row and invoices, remembers
 * what it read, and makes the whole page anew. Store signals lead back to _rebuild only when that
 * remembered state no longer matches. The actions are coroutines that ask first, then write
 * through the store, and check after a wait that the profile still exists before touching it. The
 * page is not edited in place: a new flag, filter or photo shows up through another rebuild.
 */
#include "ui/screens/members/MemberProfileScreen.h"

#include "data/invoice_amounts.h"
#include "data/member_dues.h"
#include "data/member_status.h"
#include "data/store_admin.h"
#include "engine/PluginRegistry.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "ui/controls/Avatar.h"
#include "ui/controls/Display.h"
#include "ui/controls/Icons.h"
#include "ui/controls/Selection.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/overlay/WindowCover.h"
#include "ui/routes/route_names.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/members/MemberPhoto.h"
#include "ui/screens/members/MembersScreen.h"
#include "ui/screens/members/RenewMemberSheet.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/system/ImageCropDialog.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/GonePage.h"
#include "ui/widgets/LinkLaunch.h"
#include "ui/widgets/PhoneCall.h"
#include "ui/widgets/StatusDialogs.h"
#include "ui/widgets/WriteOutcomeNotice.h"
#include "utils/PhoneText.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using member_profile_screen::safeNum;

namespace {

// Picks by the presence of a key, not by its value: a row with a null "price" and an "amount" of
// 500 gives the null, and "amount" is not looked at. The order of the keys is therefore their
// rank, and a row with none of them gives an invalid QVariant.
QVariant firstOf(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString name = QLatin1String(key);
        if (row.contains(name))
            return row.value(name);
    }
    return {};
}

// Strict on purpose of type: only a real boolean true counts, so a number 1 or the text "true"
// reads as false, as does a missing key. The blocked, VIP, marked out and tax flags all go through
// here.
bool isTrue(const QVariantMap &row, const char *key)
{
    const QVariant v = row.value(QLatin1String(key));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// Lower case, so that "Extra" and "extra" compare alike in the callers.
QString typeOf(const QVariantMap &invoice)
{
    return Rows::text(invoice.value(QStringLiteral("type"))).toLower();
}

bool isExtra(const QVariantMap &invoice)
{
    const QString type = typeOf(invoice);
    return type == QLatin1String("extra") || type == QLatin1String("extras");
}

// The first of the three keys that the row has decides, even when its value is no date; the result
// is then empty rather than taken from the next key.
std::optional<QDateTime> endOf(const QVariantMap &invoice)
{
    return AppStore::safeDate(firstOf(invoice, { "endDate", "to", "validTo" }));
}

// "phone" is read only when "mobile" is absent or null. The header card uses the result for the
// number shown and for both contact buttons, so they cannot disagree about which number is meant.
QString phoneText(const QVariantMap &row)
{
    const QVariant mobile = row.value(QStringLiteral("mobile"));
    if (mobile.isValid() && !mobile.isNull())
        return Rows::text(mobile);
    return Rows::text(row.value(QStringLiteral("phone")));
}

QLabel *colouredText(const QString &text, int size, const QColor &colour, bool bold = false)
{
    auto *label = memberlook::text(text, size);
    if (bold)
        label->setFont(ui::Theme::font(size, QFont::DemiBold));
    // HexArgb keeps the colour's alpha in the style sheet, which the plain name() would drop.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
    return label;
}

const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kDeepOrange(0xFF, 0x57, 0x22);
const QColor kTeal(0x26, 0xA6, 0x9A);
const QColor kPurple(0x9C, 0x27, 0xB0);

} // namespace

namespace member_profile_screen {

// Works out what an invoice card shows. With price 1000, discount 100, enrollment fee 200 and a
// rate of 18, the subtotal is 1100, the tax 198 and the total 1298, unless the row stores its own
// tax or total. The due is not total minus paid from here: it comes from Dues, the same source the
// info card adds up, so the card and the member's dues follow one rule.
CardAmounts cardAmounts(const QVariantMap &invoice)
{
    CardAmounts a;
    a.price = safeNum(firstOf(invoice, { "price", "planPrice", "amount" }));
    a.discount = safeNum(invoice.value(QStringLiteral("discount")));
    a.enrollment = safeNum(firstOf(invoice, { "enrollmentFee", "enrollment" }));
    a.paid = safeNum(firstOf(invoice, { "paid", "amountPaid" }));
    a.rate = safeNum(invoice.value(QStringLiteral("gstRate")));
    const double stored = safeNum(invoice.value(QStringLiteral("gstAmount")));
    const double subtotal = a.price - a.discount + a.enrollment;
    // The tax counts only with the flag set and a rate above zero; without them it stays 0 even if
    // the row stores an amount. A stored amount above zero goes before the computed one, so an old
    // invoice keeps the tax it was made with.
    if (isTrue(invoice, "gstEnabled") && a.rate > 0)
        a.tax = stored > 0 ? stored : subtotal * a.rate / 100.0;
    // A total stored in the row wins; the sum of the parts is only the fallback.
    a.total = InvoiceAmounts::storedTotal(invoice).value_or(subtotal + a.tax);
    a.due = Dues::ofInvoice(Row(invoice));
    return a;
}

std::optional<QVariantMap> latestGymInvoice(const QList<QVariantMap> &invoices)
{
    std::optional<QVariantMap> best;
    std::optional<QDateTime> bestEnd;
    for (const QVariantMap &invoice : invoices) {
        if (typeOf(invoice) == QLatin1String("extra"))
            continue;
        const auto end = endOf(invoice);
        // The first candidate is taken even without an end date, so an undated invoice is still
        // better than none. After that only a dated one replaces it, and only with a strictly
        // later end: for ends of none, day 10, day 30 and day 30 the third is chosen. On equal
        // ends the earlier in the list stays, which is the newer invoice when the list comes from
        // memberInvoices.
        if (!best || (end && (!bestEnd || *end > *bestEnd))) {
            best = invoice;
            bestEnd = end;
        }
    }
    return best;
}

// Decides whether an invoice is listed under the chosen filter chip. The names compared here must
// match the chip values set in _invoiceSection letter for letter, because an unknown name falls
// through to the end and lets the invoice pass.
bool passesFilter(const QVariantMap &invoice, const QString &filter, const QDateTime &now)
{
    if (filter == QLatin1String("Active") || filter == QLatin1String("Expired")) {
        // By whole days, as every member status: a period ending today has expired.
        const auto left = MemberStatus::daysLeft(invoice.value(QStringLiteral("endDate")), now.date());
        // 1 day left is Active, 0 or -3 is Expired. Without a readable end date there are no days
        // left to compare, so the invoice is in neither list.
        return left && (filter == QLatin1String("Active") ? *left > 0 : *left <= 0);
    }
    if (filter == QLatin1String("Paid") || filter == QLatin1String("Due")) {
        const double paid = safeNum(invoice.value(QStringLiteral("paid")));
        const QVariant totalValue = invoice.value(QStringLiteral("total"));
        // A row without a total is measured against its price alone. Paid and Due then split the
        // invoices without a gap: a payment equal to the total is Paid, and so is an invoice of 0
        // with nothing paid.
        const double total = totalValue.isValid() && !totalValue.isNull()
            ? safeNum(totalValue)
            : safeNum(invoice.value(QStringLiteral("price")));
        return filter == QLatin1String("Paid") ? paid >= total : paid < total;
    }
    if (filter == QLatin1String("Extras"))
        return isExtra(invoice);
    if (filter == QLatin1String("Gym"))
        return !isExtra(invoice);
    // Reached by "All", which has no test of its own.
    return true;
}

} // namespace member_profile_screen

using namespace member_profile_screen;

MemberProfileScreen::MemberProfileScreen(QWidget *parent) : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("memberProfileScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The page and the "Member not found" label share the outer layout, and setArgument shows one
    // and hides the other. Nothing is filled in yet, since the member is not known until the
    // argument arrives.
    auto *page = new pageparts::ScrollPage(
        QStringLiteral("memberProfilePage"), QStringLiteral("Member Profile"), true, this);
    m_page = page;
    m_column = page->column();
    outer->addWidget(page);
    m_notFound = memberlook::text(QStringLiteral("Member not found"), 16, true, this);
    m_notFound->setObjectName(QStringLiteral("memberNotFound"));
    static_cast<QLabel *>(m_notFound)->setAlignment(Qt::AlignCenter);
    m_notFound->hide();
    outer->addWidget(m_notFound, 1);

    // A notification that the store was taken again as a whole often follows a load that
    // changed nothing shown here: the profile is built again only when what it reads moved.
    connect(&_store, &AppStore::membersChanged, this, [this](const RowChanges &changes) {
        // A member moved to a new id is followed there (below), and the profile built again.
        if (changes.moved.contains(_memberId))
            return;
        // Two cheap tests come before the row is looked up: the change must concern this member,
        // and the lists must have been written since the last build.
        if (!changes.touches({ _memberId }) || _readSame(Read::Members))
            return;
        // A page of members loaded in the background rewrites the lists as a whole: the
        // profile reads only its member's row from them, so it stays when that row did.
        const QVariantMap row = displayedRow();
        // The row is the same although the lists were replaced. The new lists are remembered in
        // place of the old ones, so the next signal finds them shared again and _readSame can
        // answer at once; without this each later signal would fetch and compare the row again.
        if (m_read && row == m_read->row) {
            m_read->members = _store.members;
            m_read->pagedMembers = _store.pagedMembers;
            return;
        }
        _rebuild();
    });
    connect(&_store, &AppStore::paymentsChanged, this, [this](const RowChanges &changes) {
        if (_touchesMyInvoices(changes) && !_readSame(Read::Payments))
            _rebuild();
    });
    connect(&_store, &AppStore::settingsChanged, this, [this] {
        if (!_readSame(Read::Settings))
            _rebuild();
    });
    // A new session can change whether the operator is the owner. That is part of _settingsShown,
    // so the same comparison tells whether the password button has to appear or go.
    connect(&AdminStore::instance(), &AdminStore::sessionChanged, this, [this] {
        if (!_readSame(Read::Settings))
            _rebuild();
    });
    // A member another desk deletes leaves a page that says so and offers only the way back;
    // one moved to a new id (here or at another desk) is followed there.
    gone_page::watchMember(
        this, [this] { return _memberId; },
        [this](const QString &newId) {
            // Both copies of the id have to move together. _memberId leads to the row and the
            // invoices, while _argument is what displayedRow falls back on when the store holds no
            // row for the member.
            _memberId = newId;
            _argument.insert(QStringLiteral("id"), newId);
            _rebuild();
        });
}

// A fingerprint of the settings the page shows, compared as one text. Formatting a sample amount
// catches a change in how money is written without knowing which setting caused it. A further
// setting shown on the page has to be added here, or a change of it alone would leave the old
// value on the screen.
QString MemberProfileScreen::_settingsShown() const
{
    return _store.formatCurrency(1234.5) + QLatin1Char('|') + _store.taxLabel + QLatin1Char('|')
        + _store.countryDialCode + QLatin1Char('|')
        + (canResetPassword() ? QLatin1Char('1') : QLatin1Char('0'));
}

bool MemberProfileScreen::_readSame(Read what) const
{
    // Before the first build there is nothing to compare with, so the answer is "changed" and
    // _rebuild decides for itself whether there is a member to show.
    if (!m_read)
        return false;
    // A list still shared with the one read last has not been written since: any write to
    // the store's list detaches it from this copy first.
    switch (what) {
    // Both lists have to be unchanged, because displayedRow may take the row from either of them.
    case Read::Members:
        return m_read->members.isSharedWith(_store.members)
            && m_read->pagedMembers.isSharedWith(_store.pagedMembers);
    case Read::Payments:
        return m_read->payments.isSharedWith(_store.payments);
    case Read::Settings:
        return m_read->settings == _settingsShown();
    }
    return false;
}

MemberProfileScreen::~MemberProfileScreen()
{
    // The cover put up by _setBusy may still be there when the profile goes away in the middle of
    // a delete; left alone, it could go on covering the window.
    if (m_cover)
        delete m_cover;
}

void MemberProfileScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show reads the navigator's argument. A later one, such as returning from an
    // editor, must not put back the old id after the profile has followed its member to a new one.
    // A caller that has used setArgument directly is left alone for the same reason.
    if (!_argumentRead)
        setArgument(ui::Navigator::argumentsOf(this));
}

// Points the profile at a member and builds it. The argument is a map with at least "id"; its
// other values serve as the row until the store has one. Something that is not a map becomes an
// empty one, which shows the "Member not found" label instead of the page.
void MemberProfileScreen::setArgument(const QVariant &argument)
{
    _argumentRead = true;
    _argument = argument.toMap();
    _memberId = Rows::text(_argument.value(QStringLiteral("id")));
    const QVariant name = _argument.value(QStringLiteral("name"));
    // Only a first guess: _rebuild replaces it as soon as the row has a name of its own.
    _memberName = name.isValid() && !name.isNull() ? Rows::text(name) : QStringLiteral("Member");
    const bool empty = _argument.isEmpty();
    m_page->setVisible(!empty);
    m_notFound->setVisible(empty);
    _rebuild();
}

// Looks for the member's row in three places, the freshest first: the store's cached members, the
// loaded page, and last the argument the profile was opened with. The last one keeps the page
// filled for a member the store has not loaded, but it does not follow later changes.
QVariantMap MemberProfileScreen::displayedRow() const
{
    // The gym's members by key (they are many); the loaded page by a look through it.
    if (const Row *row = _store.cachedMember(_memberId))
        return QVariantMap(*row);
    for (const Row &row : _store.pagedMembers) {
        if (Rows::text(row.value(QStringLiteral("id"))) == _memberId)
            return QVariantMap(row);
    }
    return _argument;
}

// The member's invoices, newest first. The first element matters to callers: "Edit Invoice" opens
// it, and latestGymInvoice settles equal end dates by this order.
QList<QVariantMap> MemberProfileScreen::memberInvoices() const
{
    QList<QVariantMap> invoices;
    for (const Row &row : _store.ledger().invoicesOf(_memberId.trimmed()))
        invoices.append(QVariantMap(row));
    // Dated invoices come before undated ones. Two undated ones, or two of the same date, compare
    // as equal, and the stable sort then leaves them in the store's order, so the cards do not
    // swap places from one rebuild to the next.
    std::stable_sort(invoices.begin(), invoices.end(), [](const QVariantMap &a, const QVariantMap &b) {
        const auto da = AppStore::safeDate(a.value(QStringLiteral("date")));
        const auto db = AppStore::safeDate(b.value(QStringLiteral("date")));
        if (da && db)
            return *da > *db;
        return da.has_value() && !db.has_value();
    });
    return invoices;
}

// Looks at the member's invoices from both sides of the change. The ids shown now catch an invoice
// that was deleted or given to another member, which the ledger no longer lists under this one;
// the ledger's ids catch an invoice just added, which was not shown before.
bool MemberProfileScreen::_touchesMyInvoices(const RowChanges &changes) const
{
    if (changes.all || changes.touches(_shownInvoiceIds))
        return true;
    // The member's invoices as they are now (the store's ledger has followed the change).
    QStringList mine;
    for (const Row &row : _store.ledger().invoicesOf(_memberId.trimmed()))
        mine.append(Rows::text(row.value(QStringLiteral("id"))));
    return changes.touches(mine);
}

bool MemberProfileScreen::canResetPassword()
{
    return AppStore::operatorIsOwner();
}

// Makes the whole page again from the store. The order counts: the state read is recorded first,
// then the old widgets are cleared, then the new ones are made from one reading of the row and
// invoices. The old widgets go away here, so a handler running inside one of them should put the
// call off to a later turn, as the filter chips do.
void MemberProfileScreen::_rebuild()
{
    // Store signals can arrive before a member is set, or on the "not found" page.
    if (_argument.isEmpty())
        return;
    const QVariantMap row = displayedRow();
    // These copies share their data with the store's lists, which is what _readSame tests. They
    // have to be taken at each build; older ones would make each later signal look like a change.
    m_read = ReadState { _store.members, _store.pagedMembers, _store.payments, _settingsShown(), row };
    // The name as the member is stored now (another desk may have changed it since the
    // profile opened), else the one it was opened with.
    if (const QVariant name = row.value(QStringLiteral("name")); name.isValid() && !name.isNull())
        _memberName = Rows::text(name);
    pageparts::clearLayout(m_column);
    const QList<QVariantMap> invoices = memberInvoices();
    // Remembered for _touchesMyInvoices, which could not otherwise recognise an invoice that has
    // left this member.
    _shownInvoiceIds.clear();
    for (const QVariantMap &invoice : invoices)
        _shownInvoiceIds.append(Rows::text(invoice.value(QStringLiteral("id"))));
    const bool blocked = isTrue(row, "blocked");

    m_column->addWidget(_headerCard(row));
    m_column->addWidget(_infoCard(row, invoices));

    const QColor blue = ui::Theme::color(ui::Token::Primary);
    const QColor green = ui::Theme::color(ui::Token::Success);
    const QColor red = ui::Theme::color(ui::Token::Error);
    // The last argument of each button says whether a blocked member is refused. Delete passes
    // false, as do the password, mark out and block buttons below: a blocked member can still be
    // removed, and has to be unblocked from here. The actions hold their own copy of the row as it
    // was at this build, and a change of the row brings a rebuild with new copies.
    m_column->addWidget(_actionRow(QStringLiteral("profileActions"),
        {
            _scrollButton(
                QStringLiteral("profileEdit"), blue, QStringLiteral("Edit"),
                [this, row] { _openFullPage(routes::editMember, row); }, blocked),
            _scrollButton(
                QStringLiteral("profileExtras"), kPurple, QStringLiteral("Extras"),
                [this, row] { _openFullPage(routes::extrasInvoice, row); }, blocked),
            _scrollButton(
                QStringLiteral("profileRenew"), green, QStringLiteral("Renew"),
                [this, row] { (void)RenewMemberSheet::show(this, row); }, blocked),
            _scrollButton(
                QStringLiteral("profilePayment"), kTeal, QStringLiteral("Collect\nPayment"),
                [this, row] { _open(routes::payment, row); }, blocked),
            _scrollButton(
                QStringLiteral("profileCard"), kOrange, QStringLiteral("Add\nCard"),
                [this, row] { _open(routes::accessCard, row); }, blocked),
            _scrollButton(
                QStringLiteral("profileDelete"), red, QStringLiteral("Delete"),
                [this, row] { (void)_confirmDelete(row); }, false),
        }));
    QList<QWidget *> extra = {
        _scrollButton(
            QStringLiteral("profileEditInvoice"), blue, QStringLiteral("Edit\nInvoice"),
            [this] {
                // Read again at the click instead of captured, so the newest invoice of that
                // moment is opened. The empty list is turned away first, because first() needs an
                // element.
                const QList<QVariantMap> mine = memberInvoices();
                if (mine.isEmpty()) {
                    _snack(QStringLiteral("No invoice found for this member"), false);
                    return;
                }
                _openFullPage(routes::editInvoice, mine.first());
            },
            blocked),
        _scrollButton(
            QStringLiteral("profileWorkout"), kTeal, QStringLiteral("Workout\nPlan"),
            [this] { _openFullPage(routes::workoutPlan, _memberId); }, blocked),
        _scrollButton(
            QStringLiteral("profileAttendance"), blue, QStringLiteral("Attendance"),
            [this, row] { _open(routes::attendanceLog, row); }, blocked),
    };
    // The password can only be set back to the default, and only by the gym's owner.
    if (canResetPassword()) {
        extra.append(_scrollButton(
            QStringLiteral("profilePassword"), kPurple, QStringLiteral("View\nPassword"),
            [this, row] { (void)_showPasswordDialog(row); }, false));
    }
    // Both toggles take their label and colour from the flag as it is now, and the confirmation
    // reads the same flag from the captured row, so the question asked fits the button pressed.
    const bool out = isTrue(row, "markedOut");
    extra.append(_scrollButton(
        QStringLiteral("profileMarkOut"), out ? kOrange : kDeepOrange,
        out ? QStringLiteral("Mark In") : QStringLiteral("Mark Out"),
        [this, row] { (void)_confirmMarkOutToggle(row); }, false));
    extra.append(_scrollButton(
        QStringLiteral("profileBlock"), blocked ? green : red,
        blocked ? QStringLiteral("Unblock") : QStringLiteral("Block"),
        [this, row] { (void)_confirmBlockToggle(row); }, false));
    m_column->addWidget(_actionRow(QStringLiteral("profileMoreActions"), extra));
    // The invoices, at the foot of the view, come in the next turn: the whole profile in one
    // turn held the window for longer than a frame.
    auto *invoicesPlace = new QVBoxLayout;
    invoicesPlace->setContentsMargins(0, 0, 0, 0);
    m_column->addLayout(invoicesPlace);
    m_column->addStretch(1);
    // Numbers this build for the delayed part. If two rebuilds run in one turn, as 5 and 6, the
    // timer of 5 finds m_builds at 6 and leaves its invoicesPlace alone, a layout the second
    // rebuild has already cleared. The timer is tied to the profile, so it does not fire once the
    // profile is gone.
    const quint64 build = ++m_builds;
    QTimer::singleShot(0, this, [this, build, invoices, invoicesPlace] {
        if (build == m_builds) // not cleared by a later rebuild meanwhile
            invoicesPlace->addWidget(_invoiceSection(invoices));
    });
}

// Photo at the left; name, id, phone, birth date, address and contact buttons at the right. A line
// whose value is missing is left out instead of shown empty, and the gender appears only beside a
// birth date.
QWidget *MemberProfileScreen::_headerCard(const QVariantMap &row)
{
    // Made in the page it goes to: a part made apart and then moved into the page has its
    // whole tree styled again there.
    auto *card = new ui::Card(QStringLiteral("profileHeader"), m_column->parentWidget());
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(ui::pad::L, ui::pad::L, ui::pad::L, ui::pad::L);
    layout->setSpacing(ui::pad::L);

    auto *photoBox = new QWidget;
    photoBox->setFixedSize(84, 84);
    auto *avatar = new ui::Avatar(QStringLiteral("profileAvatar"), 80, photoBox);
    avatar->setName(_memberName);
    // Anything but text under "avatarUrl" counts as no photo, and the avatar is then left with the
    // name set above.
    const QString photo = row.value(QStringLiteral("avatarUrl")).typeId() == QMetaType::QString
        ? row.value(QStringLiteral("avatarUrl")).toString().trimmed()
        : QString();
    avatar->setSource(photo);
    // The flag is set by _pickAndCropAvatar, which rebuilds the page to make the spinner appear
    // and again to remove it. At 28 wide and placed at 28, the spinner sits in the middle of the
    // 84 wide box.
    if (_isUploadingAvatar) {
        auto *veil = new ui::Spinner(QStringLiteral("profileAvatarUploading"), 28, 3, photoBox);
        veil->move(28, 28);
    }
    auto *camera = new QToolButton(photoBox);
    camera->setObjectName(QStringLiteral("profileCameraBadge"));
    // A picture drawn once: a colour emoji in the text is shaped, and its picture decoded, at
    // each layout and paint.
    camera->setIconSize(QSize(18, 18));
    camera->setIcon(QIcon(ui::Theme::glyph(QStringLiteral("📷"), ui::Theme::font(ui::metric::BodySize),
        QColor(Qt::white), camera->iconSize(), camera->devicePixelRatioF())));
    camera->setAccessibleName(QStringLiteral("📷"));
    camera->setFixedSize(28, 28);
    // 56 plus its own 28 makes 84, so the badge ends flush with the box's lower right corner and
    // overlaps the photo.
    camera->move(56, 56);
    // Keeps a second upload from starting while one runs; _pickAndCropAvatar tests the same flag.
    camera->setEnabled(!_isUploadingAvatar);
    camera->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 14px; }"
                                         "QToolButton:disabled { background: #555; }")
                              .arg(ui::Theme::color(ui::Token::Primary).name()));
    connect(camera, &QToolButton::clicked, this, [this, row] { (void)_pickAndCropAvatar(row); });
    layout->addWidget(photoBox, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    // The name takes one line and the address at most two; a longer one is cut with "…",
    // and resting the pointer on it shows it whole.
    auto *name = memberlook::heading(_memberName, 20);
    name->setObjectName(QStringLiteral("profileName"));
    texts->addWidget(name);
    auto *id = memberlook::text(QStringLiteral("ID: ") + _memberId, 13, true);
    id->setObjectName(QStringLiteral("profileId"));
    texts->addWidget(id);
    const QString phone = phoneText(row);
    if (!phone.isEmpty()) {
        auto *line = memberlook::text(
            phone_text::withCode(phone, phone_text::callingCodeOf(row, _store.countryDialCode)), 13, true);
        line->setObjectName(QStringLiteral("profilePhone"));
        texts->addWidget(line);
    }
    if (const auto birth = AppStore::safeDate(row.value(QStringLiteral("birthdate")))) {
        const QString gender = Rows::text(row.value(QStringLiteral("gender")));
        auto *birthLine = new QHBoxLayout;
        birthLine->setSpacing(0);
        auto *line = memberlook::line(fmtDdMmYy(*birth), 13, true, card);
        line->setObjectName(QStringLiteral("profileBirth"));
        birthLine->addWidget(line);
        if (!gender.isEmpty()) {
            // The gender's symbol beside the date as a picture drawn once: as a line of rich
            // text, the label laid its document out again at every measure, and the symbol
            // came from the colour emoji face, whose picture is decoded at each layout.
            const bool male = gender.toLower() == QLatin1String("male");
            const QString symbol = male ? QStringLiteral("♂") : QStringLiteral("♀");
            const QFontMetrics metrics(line->font());
            // Kept for the life of the program and keyed by the symbol alone. That works because
            // this line is made in one fixed size; if the size ever varied, the font would have to
            // be part of the key.
            static QHash<QString, int> widths; // measuring shapes the symbol too
            auto width = widths.constFind(symbol);
            if (width == widths.cend())
                width = widths.insert(symbol, metrics.horizontalAdvance(symbol));
            auto *sign = new QLabel(card);
            sign->setObjectName(QStringLiteral("profileGender"));
            sign->setAccessibleName(symbol);
            sign->setPixmap(ui::Theme::glyph(symbol, line->font(), QColor(male ? 0x42A5F5 : 0xEC407A),
                QSize(*width, metrics.height()), sign->devicePixelRatioF()));
            // One blank of the same font stands between the date and the symbol, as it would in
            // running text.
            birthLine->addSpacing(metrics.horizontalAdvance(QLatin1Char(' ')));
            birthLine->addWidget(sign);
        }
        birthLine->addStretch(1);
        texts->addLayout(birthLine);
    }
    const QString address = Rows::text(row.value(QStringLiteral("address")));
    if (!address.isEmpty()) {
        auto *line = memberlook::clampLines(memberlook::text(address, 13, true), 2);
        line->setObjectName(QStringLiteral("profileAddress"));
        texts->addWidget(line);
    }
    auto *buttons = new QHBoxLayout;
    auto *callButton = members_screen::actionButton(QStringLiteral("profileCall"), ui::Icon::Phone,
        QStringLiteral("Call"), [this, phone, row] { _launchPhone(phone, row); });
    auto *chatButton = members_screen::actionButton(QStringLiteral("profileWhatsApp"), ui::Icon::Mail,
        QStringLiteral("WhatsApp"), [this, phone, row] { (void)_launchWhatsApp(phone, row); });
    // Without a number neither button has anything to open.
    callButton->setEnabled(!phone.isEmpty());
    chatButton->setEnabled(!phone.isEmpty());
    buttons->addWidget(callButton);
    buttons->addWidget(chatButton);
    buttons->addStretch(1);
    texts->addLayout(buttons);
    layout->addLayout(texts, 1);
    return card;
}

// A grid of three by three facts: the running plan with its dates and status, the dues, and the
// member's first extras invoice. Most of it comes from the latest gym invoice, the dues from the
// whole list, and the last two cells from the extras invoice.
QWidget *MemberProfileScreen::_infoCard(const QVariantMap &row, const QList<QVariantMap> &invoices)
{
    const auto latest = latestGymInvoice(invoices);
    const QString plan = latest ? Rows::text(latest->value(QStringLiteral("plan"))) : QString();
    const auto start = latest ? AppStore::safeDate(latest->value(QStringLiteral("startDate"))) : std::nullopt;
    const auto end = latest ? AppStore::safeDate(latest->value(QStringLiteral("endDate"))) : std::nullopt;
    const bool vip = isTrue(row, "vip");
    // Adds up the dues of the gym and extras invoices alike, whatever filter the invoice list
    // below is set to.
    qint64 dues = 0;
    for (const QVariantMap &invoice : invoices)
        dues += Dues::ofInvoice(Row(invoice));
    // One source for the whole card: the latest gym invoice gives the plan, the dates, the
    // days left and the status, read by the rule every list uses (the member's own flags,
    // blocked and VIP, still count). A member whose invoices are all extras has no plan here,
    // so no days left and no running plan either.
    QVariantMap byInvoice = row;
    // Works on a copy of the row whose end date is replaced by the invoice's. Without an invoice
    // end date the row's own one is removed too, or the status would speak of a period that the
    // plan and date cells do not show.
    if (end)
        byInvoice.insert(QStringLiteral("endDate"), latest->value(QStringLiteral("endDate")));
    else
        byInvoice.remove(QStringLiteral("endDate"));
    const MemberStatus::Standing standing = MemberStatus::of(Row(byInvoice), Clock::today());

    auto *card = new ui::Card(QStringLiteral("profileInfo"), m_column->parentWidget());
    auto *grid = new QGridLayout(card);
    grid->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    grid->setHorizontalSpacing(ui::pad::L);
    grid->setVerticalSpacing(ui::pad::S);
    // Places one fact: a small dim caption above the value. The key becomes the end of the value's
    // object name, "profileInfoDues" for "Dues", while the caption is free to differ, as "Expire
    // at" does for "Expire".
    const auto cell = [&](int r, int c, const QString &key, const QString &label, QWidget *value) {
        auto *box = new QVBoxLayout;
        box->setSpacing(2);
        box->addWidget(memberlook::text(label, 11, true));
        value->setObjectName(QStringLiteral("profileInfo") + key);
        box->addWidget(value);
        grid->addLayout(box, r, c);
    };
    const QColor white = ui::Theme::color(ui::Token::OnSurface);
    cell(0, 0, QStringLiteral("Plan"), QStringLiteral("Plan"),
        colouredText(plan.isEmpty() ? QStringLiteral("N/A") : plan, 14, white, true));
    // The length of the whole period, not what is left of it: from the 1st to the 31st is 30 days.
    // A dash stands in when either date is missing.
    const QString validity
        = start && end ? screenhelpers::dayCount(start->daysTo(*end)) : QStringLiteral("-");
    cell(0, 1, QStringLiteral("Validity"), QStringLiteral("Validity"),
        colouredText(validity, 14, white, true));
    // VIP goes before the count of days, so a VIP member's end date is not counted down here; a
    // dash means there is neither.
    QString left = QStringLiteral("-");
    if (vip)
        left = QStringLiteral("VIP");
    else if (standing.daysLeft)
        left = screenhelpers::dayCount(*standing.daysLeft);
    cell(0, 2, QStringLiteral("DaysLeft"), QStringLiteral("Days Left"), colouredText(left, 14, white, true));
    cell(1, 0, QStringLiteral("Start"), QStringLiteral("Start"),
        colouredText(fmtDate(start), 14, white, true));
    // Dues are whole numbers here, so "less than 1" means that nothing is owed: 0 is green and 1
    // is red.
    cell(1, 1, QStringLiteral("Dues"), QStringLiteral("Dues"),
        colouredText(_store.formatCurrency(double(dues)), 14,
            ui::Theme::color(dues < 1 ? ui::Token::Success : ui::Token::Error), true));
    const QString status = MemberStatus::label(standing.status);
    // The statuses not named here share the error colour with the expired one, so a status added
    // later would show in red until it gets a branch.
    const QColor statusColour = standing.status == MemberStatus::Status::Vip ? kOrange
        : standing.status == MemberStatus::Status::Active ? ui::Theme::color(ui::Token::Success)
        : standing.status == MemberStatus::Status::NoEnd  ? QColor(0x9E, 0x9E, 0x9E)
                                                          : ui::Theme::color(ui::Token::Error);
    cell(1, 2, QStringLiteral("Status"), QStringLiteral("Status"),
        colouredText(QStringLiteral("● ") + status, 14, statusColour, true));
    cell(2, 0, QStringLiteral("Expire"), QStringLiteral("Expire at"),
        colouredText(fmtDate(end), 14, white, true));

    // The first extras invoice of the member in the store's order of the gym's invoices: the
    // ledger holds his own in that order, so the gym's others are not walked.
    std::optional<QVariantMap> extraInvoice;
    // Stops at the first match in the store's order, which need not be the newest. The row's own
    // "memberId" has to equal the id as well, so a row that the ledger files here without that
    // exact key is passed over.
    for (const Row &invoice : _store.ledger().invoicesOf(_memberId)) {
        if (Rows::text(invoice.value(QStringLiteral("memberId"))) != _memberId)
            continue;
        const QVariantMap map(invoice);
        if (isExtra(map)) {
            extraInvoice = map;
            break;
        }
    }
    QWidget *session;
    // An extras invoice keeps its session in "extraSession" and its plan in "extraPlan" (an
    // edited one has no "plan" left); the other keys are those of older rows.
    const QString extraPlan
        = extraInvoice ? Rows::text(firstOf(*extraInvoice, { "plan", "extraPlan" })).trimmed() : QString();
    // An extras invoice without a plan name shows "No Extra", though the End cell below still
    // gives its end date.
    if (extraInvoice && !extraPlan.isEmpty()) {
        QString name = Rows::text(
            firstOf(*extraInvoice, { "extraSession", "sessionName", "session", "category", "extraName" }))
                           .trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Extra");
        // The one value here made of rich text, for its second line in another colour. The name
        // and the plan are typed by people, so both are escaped; a "<" in them would otherwise be
        // read as markup. The two arguments are filled in by one arg() call, so a plan that
        // contains "%1" stays as it was typed.
        auto *label = new QLabel;
        label->setTextFormat(Qt::RichText);
        label->setText(name.toHtmlEscaped()
            + QStringLiteral("<br><span style=\"color:%1\">%2</span>")
                  .arg(kTeal.name(), extraPlan.toHtmlEscaped()));
        session = label;
    } else {
        session = colouredText(QStringLiteral("No Extra"), 14, white, true);
    }
    cell(2, 1, QStringLiteral("Session"), QStringLiteral("Session"), session);
    const auto extraEnd
        = extraInvoice ? AppStore::safeDate(extraInvoice->value(QStringLiteral("endDate"))) : std::nullopt;
    cell(
        2, 2, QStringLiteral("End"), QStringLiteral("End"), colouredText(fmtDate(extraEnd), 14, white, true));
    return card;
}

// Makes one tile of the action rows. The caller gives the action and says whether it is guarded;
// the click handler does the check, so the actions themselves need not ask whether the member is
// blocked.
QWidget *MemberProfileScreen::_scrollButton(const QString &objectName, const QColor &color,
    const QString &label, std::function<void()> action, bool guarded)
{
    auto *button = new QPushButton(label);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(112, 64);
    QColor tint = color;
    // The border and text use the full colour and the background the same at 18 percent. The
    // background therefore has to be written with HexArgb, since the plain name() would lose the
    // alpha and hide the text in its own colour.
    tint.setAlphaF(0.18);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %1;"
                                         " border-radius: 12px; font-size: 12px; font-weight: 600; }"
                                         "QPushButton:hover { background: %3; }")
                              .arg(color.name(), tint.name(QColor::HexArgb), color.darker(150).name()));
    connect(button, &QPushButton::clicked, this, [this, action, guarded] {
        // A blocked member's guarded actions open nothing.
        if (guarded && isTrue(displayedRow(), "blocked")) {
            _showBlockedDialog();
            return;
        }
        action();
    });
    return button;
}

// Puts buttons in a strip that scrolls sideways. The buttons arrive without a parent, and adding
// them to the strip's layout hands them over to the strip, so they go away with the row.
QWidget *MemberProfileScreen::_actionRow(const QString &objectName, const QList<QWidget *> &buttons)
{
    auto *scroll = new QScrollArea(m_column->parentWidget());
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The 64 high buttons with 4 above and below need 72, so the strip fits in height, and the
    // vertical bar can stay off.
    scroll->setFixedHeight(76);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *strip = new QWidget;
    strip->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(ui::pad::S);
    scroll->setWidget(strip); // in place before it is filled
    for (QWidget *button : buttons)
        row->addWidget(button);
    row->addStretch(1);
    return scroll;
}

// The list of invoices with its filter chips, made in the turn after the rest of the page. It gets
// the full list from _rebuild and applies the filter itself, so the title counts only the invoices
// that pass.
QWidget *MemberProfileScreen::_invoiceSection(const QList<QVariantMap> &invoices)
{
    // Read once, so that the invoices of one list are measured against the same moment even around
    // midnight.
    const QDateTime now = Clock::now();
    QList<QVariantMap> shown;
    for (const QVariantMap &invoice : invoices) {
        if (passesFilter(invoice, _invoiceFilter, now))
            shown.append(invoice);
    }
    auto *section = new QWidget(m_column->parentWidget());
    section->setObjectName(QStringLiteral("profileInvoices"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, ui::pad::S, 0, 0);
    auto *heading = new QHBoxLayout;
    auto *title = memberlook::text(QStringLiteral("Invoices (%1)").arg(shown.size()), 16);
    title->setObjectName(QStringLiteral("profileInvoicesTitle"));
    title->setFont(ui::Theme::font(16, QFont::DemiBold));
    heading->addWidget(title);
    heading->addStretch(1);
    if (shown.size() > 1) {
        auto *hint = memberlook::text(QStringLiteral("↕ Scroll for more"), 12, true);
        hint->setObjectName(QStringLiteral("profileScrollHint"));
        heading->addWidget(hint);
    }
    column->addLayout(heading);

    auto *chips = new QHBoxLayout;
    auto *group = new ui::ChipGroup(ui::ChipGroup::Mode::Single, section);
    for (const QString &name :
        { QStringLiteral("All"), QStringLiteral("Active"), QStringLiteral("Expired"), QStringLiteral("Paid"),
            QStringLiteral("Due"), QStringLiteral("Extras"), QStringLiteral("Gym") }) {
        auto *chip = new ui::Chip(QStringLiteral("profileInvoiceFilter") + name, name);
        group->addChip(chip, name);
        chips->addWidget(chip);
    }
    // Set before the signal is connected, so that restoring the choice after a rebuild does not
    // count as a new choice and cause another one.
    group->setValue(_invoiceFilter);
    connect(group, &ui::ChipGroup::selectionChanged, this, [this, group] {
        const QString value = group->value().toString();
        // An empty value means that no chip is chosen, and the same value means nothing changed;
        // neither needs a rebuild.
        if (value.isEmpty() || value == _invoiceFilter)
            return;
        // Kept in the profile, not in the chips, which the rebuild replaces.
        _invoiceFilter = value;
        // Out of the chip's own click first.
        QMetaObject::invokeMethod(
            this, [this] { _rebuild(); }, Qt::QueuedConnection);
    });
    chips->addStretch(1);
    column->addLayout(chips);

    auto *box = new QScrollArea(section);
    box->setObjectName(QStringLiteral("profileInvoiceBox"));
    box->setFixedHeight(280);
    box->setWidgetResizable(true);
    box->setFrameShape(QFrame::NoFrame);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *list = new QWidget;
    list->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, ui::pad::S, 0);
    rows->setSpacing(ui::pad::S);
    box->setWidget(list); // in place before it is filled
    if (shown.isEmpty()) {
        auto *none = memberlook::text(QStringLiteral("No invoices found"), 14, true);
        none->setObjectName(QStringLiteral("profileNoInvoices"));
        none->setAlignment(Qt::AlignCenter);
        rows->addWidget(none);
    }
    for (const QVariantMap &invoice : shown)
        rows->addWidget(_invoiceCard(invoice));
    rows->addStretch(1);
    column->addWidget(box);
    return section;
}

// One invoice as a clickable card, tinted by whether its period has ended. Amounts come from
// cardAmounts, and the card keeps a copy of the row, which a click passes on to the invoice page.
QWidget *MemberProfileScreen::_invoiceCard(const QVariantMap &invoice)
{
    const CardAmounts a = cardAmounts(invoice);
    const auto end = AppStore::safeDate(invoice.value(QStringLiteral("endDate")));
    const auto left = MemberStatus::daysLeft(invoice.value(QStringLiteral("endDate")), Clock::today());
    // The last day already counts as expired, the same boundary as in passesFilter. An invoice
    // without a readable end date is not expired here, so it gets the green state and the ACTIVE
    // tag.
    const bool expired = left && *left <= 0;
    const QColor state = ui::Theme::color(expired ? ui::Token::Error : ui::Token::Success);
    auto *card = new ui::Card(QStringLiteral("profileInvoiceCard"));
    card->setClickable(true);
    card->setProperty("invoiceId", Rows::text(invoice.value(QStringLiteral("id"))));
    const QColor base = ui::Theme::color(ui::Token::Card);
    // Nine parts of the card's colour and one part of the state's, channel by channel: 40 with a
    // state of 240 gives 36 + 24 = 60. The tint marks the state while the text stays readable on
    // it.
    card->setColor(QColor(int(base.red() * 0.9 + state.red() * 0.1),
        int(base.green() * 0.9 + state.green() * 0.1), int(base.blue() * 0.9 + state.blue() * 0.1)));
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(ui::pad::M, ui::pad::S, ui::pad::M, ui::pad::S);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString plan = Rows::text(invoice.value(QStringLiteral("plan")));
    auto *title
        = memberlook::text(QStringLiteral("Invoice No ") + AppStore::resolveInvoiceNo(QVariant(invoice))
                + QStringLiteral(" — ") + (plan.isEmpty() ? QStringLiteral("-") : plan),
            14);
    title->setFont(ui::Theme::font(14, QFont::DemiBold));
    texts->addWidget(title);
    texts->addWidget(memberlook::text(QStringLiteral("From: ")
            + fmtDate(AppStore::safeDate(invoice.value(QStringLiteral("startDate"))))
            + QStringLiteral("   To:   ") + fmtDate(end),
        12, true));
    texts->addWidget(memberlook::text(QStringLiteral("Price: ") + _store.formatCurrency(a.price)
            + QStringLiteral("   Disc: -") + _store.formatCurrency(a.discount)
            + QStringLiteral("   Enroll: +") + _store.formatCurrency(a.enrollment),
        12, true));
    // The flag alone brings the tax line, so it is shown with an amount of 0 when the rate is 0.
    if (isTrue(invoice, "gstEnabled")) {
        // A whole rate is written with one decimal, 18 as "18.0"; another keeps its own digits,
        // 12.5 as "12.5".
        const QString rate
            = a.rate == std::floor(a.rate) ? QString::number(a.rate, 'f', 1) : QString::number(a.rate);
        auto *tax = colouredText(_store.taxLabel + QStringLiteral(" (") + rate + QStringLiteral("%): +")
                + _store.formatCurrency(Rows::roundHalfAway(a.tax)),
            12, ui::Theme::color(ui::Token::Success));
        tax->setObjectName(QStringLiteral("profileInvoiceTax"));
        texts->addWidget(tax);
    }
    // Three plain labels in a row: as one label of rich text, each card laid out a document of
    // its own at every measure, and again when it moved into the list.
    auto *money = new QWidget;
    money->setObjectName(QStringLiteral("profileInvoiceMoney"));
    auto *moneyRow = new QHBoxLayout(money);
    moneyRow->setContentsMargins(0, 0, 0, 0);
    // As wide as three blanks in the widget's own font, so the gap grows with the text.
    moneyRow->setSpacing(3 * money->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    const auto part = [money](const QString &objectName, const QString &text, const QColor &colour) {
        auto *label = new QLabel(text, money);
        label->setObjectName(objectName);
        label->setTextFormat(Qt::PlainText);
        // An invalid colour means the usual one; the total passes QColor() for that, and no style
        // sheet is set.
        if (colour.isValid())
            label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        return label;
    };
    // The total is rounded to a whole amount for display, as the tax above is. The price,
    // discount, fee and paid amounts are formatted as they are stored.
    moneyRow->addWidget(part(QStringLiteral("profileInvoiceTotal"),
        QStringLiteral("Total: ") + _store.formatCurrency(Rows::roundHalfAway(a.total)), QColor()));
    moneyRow->addWidget(part(QStringLiteral("profileInvoicePaid"),
        QStringLiteral("Paid: ") + _store.formatCurrency(a.paid), ui::Theme::color(ui::Token::Success)));
    moneyRow->addWidget(part(QStringLiteral("profileInvoiceDue"),
        QStringLiteral("Due: ") + _store.formatCurrency(double(a.due)), ui::Theme::color(ui::Token::Error)));
    moneyRow->addStretch(1);
    texts->addWidget(money);
    layout->addLayout(texts, 1);
    auto *tags = new QVBoxLayout;
    auto *kind = colouredText(isExtra(invoice) ? QStringLiteral("EXTRA") : QStringLiteral("GYM PLAN"), 11,
        isExtra(invoice) ? kPurple : ui::Theme::color(ui::Token::Primary), true);
    tags->addWidget(kind, 0, Qt::AlignRight);
    tags->addWidget(
        colouredText(expired ? QStringLiteral("EXPIRED") : QStringLiteral("ACTIVE"), 11, state, true), 0,
        Qt::AlignRight);
    tags->addStretch(1);
    layout->addLayout(tags);
    connect(card, &ui::Card::clicked, this, [this, invoice] { _open(routes::invoice, invoice); });
    return card;
}

void MemberProfileScreen::_open(const QString &route, const QVariant &argument)
{
    // Where the profile is: inside a shell tab, it stays there.
    if (ui::Navigator *nav = ui::Navigator::of(this))
        (void)nav->pushNamed(route, argument);
}

void MemberProfileScreen::_openFullPage(const QString &route, const QVariant &argument)
{
    // The editors are full pages of the window, over the shell.
    if (ui::Navigator *nav = ui::Navigator::rootOf(this))
        (void)nav->pushNamed(route, argument);
}

// The answer is not waited for: OK is the only button, and nothing depends on it.
void MemberProfileScreen::_showBlockedDialog()
{
    ui::MessageDialog dialog;
    dialog.title = QStringLiteral("Member Blocked");
    dialog.text = QStringLiteral("This member is blocked and cannot perform this action.");
    dialog.buttons = { { QStringLiteral("OK"), true, ui::ButtonRole::Primary, QStringLiteral("blockedOk") } };
    dialog.objectName = QStringLiteral("memberBlockedDialog");
    (void)ui::OverlayManager::of(this)->showMessage(dialog);
}

void MemberProfileScreen::_snack(const QString &text, bool error)
{
    memberlook::snack(this, text, error, QStringLiteral("profileSnack"));
}

// Covers the whole window while a delete runs, so nothing else can be started meanwhile. Calling
// it twice with the same value does no harm: a cover is made only when there is none, and removed
// only when there is one.
void MemberProfileScreen::_setBusy(bool busy)
{
    _isBusy = busy;
    if (busy && !m_cover) {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("profileBusy"));
        content->setStyleSheet(QStringLiteral("#profileBusy { background: rgba(0,0,0,140); }"));
        auto *layout = new QVBoxLayout(content);
        layout->addWidget(new ui::Spinner(QStringLiteral("profileBusySpinner")), 0, Qt::AlignCenter);
        m_cover = new ui::WindowCover(this, content, QStringLiteral("profileBusyCover"));
        m_cover->show();
    } else if (!busy && m_cover) {
        delete m_cover;
    }
}

// --- Actions -----------------------------------------------------------------------------

QCoro::Task<> MemberProfileScreen::_confirmBlockToggle(QVariantMap row)
{
    // The profile can be closed while this coroutine waits for the dialog or the store, so it is
    // watched through a QPointer and checked after the wait. The row comes by value for the same
    // reason: a reference to the button's copy would dangle once a rebuild removed the button.
    QPointer<MemberProfileScreen> self(this);
    // The direction is fixed when the question is asked, and the write below uses the same value.
    // The operator gets what the dialog said, even if the flag changes while it is open.
    const bool wasBlocked = isTrue(row, "blocked");
    const QString id = Rows::text(row.value(QStringLiteral("id")));
    ui::ConfirmDialog dialog;
    dialog.title = wasBlocked ? QStringLiteral("Unblock Member?") : QStringLiteral("Block Member?");
    dialog.text = wasBlocked ? QStringLiteral("This will allow the member back to active status.")
                             : QStringLiteral("This member will be temporarily blocked from activity.");
    dialog.confirmText = wasBlocked ? QStringLiteral("Unblock") : QStringLiteral("Block");
    dialog.destructive = !wasBlocked;
    dialog.countdownSeconds = 2;
    dialog.objectName = QStringLiteral("blockConfirm");
    const bool confirmed = co_await ui::OverlayManager::of(this)->confirm(dialog);
    if (!self || !confirmed)
        co_return;
    qInfo().noquote() << QStringLiteral("🟡 UI: calling setMemberBlocked id=") + id + QStringLiteral(" → ")
            + (wasBlocked ? QStringLiteral("false") : QStringLiteral("true"));
    // Made once, outside the function that writes, so that each call of that function carries the
    // same key and a repeat can be told from a second request.
    const QString key = WriteKeys::make();
    AppStore &store = _store;
    // The closure of a coroutine lambda is not copied into its task, so it has to outlive it; the
    // local variable holds it while send is awaited. It captures the store and plain values but
    // not the profile, which may be gone before the write ends.
    const std::function<QCoro::Task<>()> write = [&store, id, wasBlocked, key]() -> QCoro::Task<> {
        co_await store.setMemberBlocked(id, !wasBlocked, key);
    };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the member");
    texts.stored = wasBlocked ? QStringLiteral("unblocked") : QStringLiteral("blocked");
    texts.again = QStringLiteral("Check the profile and try again.");
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts);
    // No outcome means there is nothing more to do here, and the profile is not touched after it.
    if (!outcome)
        co_return;
    // Only a failure needs handling. The page is not rebuilt here after a success: it follows the
    // store through membersChanged.
    if (outcome->failed()) {
        // The store has put the member back; say why, and find out whether he is still there.
        _snack(QStringLiteral("Error: ") + outcome->error, true);
        gone_page::checkMember(id);
    }
}

QCoro::Task<> MemberProfileScreen::_confirmMarkOutToggle(QVariantMap row)
{
    // Follows the same steps as _confirmBlockToggle, for the "markedOut" flag. Being marked out is
    // separate from being blocked: it does not turn the guarded buttons off.
    QPointer<MemberProfileScreen> self(this);
    const bool wasOut = isTrue(row, "markedOut");
    const QString id = Rows::text(row.value(QStringLiteral("id")));
    ui::ConfirmDialog dialog;
    dialog.title = wasOut ? QStringLiteral("Mark In Member?") : QStringLiteral("Mark Out Member?");
    dialog.text = wasOut
        ? QStringLiteral(
            "This will bring the member back to the operational lists if their membership is not active.")
        : QStringLiteral("This member will be excluded from the expired counts and list. Useful for members "
                         "who have left the gym.");
    dialog.confirmText = wasOut ? QStringLiteral("Mark In") : QStringLiteral("Mark Out");
    dialog.countdownSeconds = 2;
    // The button keeps its plain label while it waits, and the seconds are shown in the hint
    // instead. The label is captured as a copy, so the function does not depend on this dialog
    // object staying where it is.
    dialog.countdownLabel = [label = dialog.confirmText](int) { return label; };
    dialog.countdownHint = [](int left) { return QStringLiteral("Please wait %1s...").arg(left); };
    // A click beside the dialog does not close it, so the operator has to answer with a button.
    dialog.barrierDismissible = false;
    dialog.objectName = QStringLiteral("markOutConfirm");
    const bool confirmed = co_await ui::OverlayManager::of(this)->confirm(dialog);
    if (!self || !confirmed)
        co_return;
    const QString key = WriteKeys::make();
    AppStore &store = _store;
    const std::function<QCoro::Task<>()> write = [&store, id, wasOut, key]() -> QCoro::Task<> {
        co_await store.setMemberMarkedOut(id, !wasOut, key);
    };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the member");
    texts.stored = wasOut ? QStringLiteral("marked in") : QStringLiteral("marked out");
    texts.again = QStringLiteral("Check the profile and try again.");
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts);
    if (!outcome)
        co_return;
    if (outcome->failed()) {
        _snack(QStringLiteral("Error: ") + outcome->error, true);
        gone_page::checkMember(id);
    }
}

QCoro::Task<> MemberProfileScreen::_confirmDelete(QVariantMap row)
{
    // Deletes the member and then leaves the page. The cover goes up and the delete is announced
    // before the write starts; each way out that keeps the page open has to undo both, or the
    // window would stay covered.
    QPointer<MemberProfileScreen> self(this);
    const QVariant nameValue = row.value(QStringLiteral("name"));
    const QString name
        = nameValue.isValid() && !nameValue.isNull() ? Rows::text(nameValue) : QStringLiteral("Unknown");
    const QString id = Rows::text(row.value(QStringLiteral("id")));
    ui::ConfirmDialog dialog;
    dialog.title = QStringLiteral("Delete Member");
    dialog.text = QStringLiteral("Are you sure you want to permanently delete \"") + name
        + QStringLiteral(
            "\"?\n\nThis will also delete all invoices and payment history linked to this member.");
    dialog.confirmText = QStringLiteral("Delete Permanently");
    dialog.destructive = true;
    dialog.countdownSeconds = 2;
    dialog.objectName = QStringLiteral("deleteConfirm");
    const bool confirmed = co_await ui::OverlayManager::of(this)->confirm(dialog);
    if (!self || !confirmed)
        co_return;
    _setBusy(true);
    gone_page::deleting(this, true); // this desk's own delete says so its own way
    // Fetched before the write because the success dialog belongs to the window and has to outlast
    // this page.
    QWidget *window = this->window();
    // The store removes the photo itself, and only once the member's rows are gone.
    AppStore &store = _store;
    // The store reports a refusal by returning false; throwing turns that into the same kind of
    // failure as an exception, so send has one case to deal with.
    const std::function<QCoro::Task<>()> write = [&store, id]() -> QCoro::Task<> {
        if (!co_await store.deleteMember(id))
            throw AppError(QStringLiteral("Delete failed."));
    };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the member");
    texts.stored = QStringLiteral("deleted");
    texts.again = QStringLiteral("Check the profile and delete again.");
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts);
    if (!outcome)
        co_return;
    // Asks whether the delete was stored, not whether it failed, since the two are not opposites.
    // In either case the page is usable again and the member is checked, but the snack bar comes
    // only with a definite failure.
    if (!outcome->stored) {
        _setBusy(false);
        gone_page::deleting(this, false);
        if (outcome->failed())
            _snack(QStringLiteral("Delete failed. Please try again."), true);
        gone_page::checkMember(id);
        co_return;
    }
    showSuccessDialog(window,
        QStringLiteral("‘") + name + QStringLiteral("’ and all related data have been removed successfully."),
        QStringLiteral("Member Deleted"), std::chrono::milliseconds(1200));
    // The dialog lasts 1200 ms and the page closes after 900 ms, so the message stays for about
    // 300 ms over the page beneath. The cover is still up during the wait, so no action can be
    // started for the deleted member.
    co_await QCoro::sleepFor(std::chrono::milliseconds(900));
    if (!self)
        co_return;
    _setBusy(false);
    // The result true tells the page that opened the profile that something was changed.
    if (ui::Navigator *nav = ui::Navigator::of(this))
        nav->pop(true);
}

QCoro::Task<> MemberProfileScreen::_showPasswordDialog(QVariantMap row)
{
    QPointer<MemberProfileScreen> self(this);
    // The button is made only for the owner, but the session may have changed since, so the right
    // is asked for again before the dialog.
    if (!canResetPassword())
        co_return;
    const QString id = Rows::text(row.value(QStringLiteral("id")));
    ui::ConfirmDialog ask;
    ask.title = QStringLiteral("Member Password");
    ask.text = QStringLiteral(
        "Passwords are not stored or shown. Reset this member's app password to the default password?");
    ask.confirmText = QStringLiteral("Reset");
    ask.objectName = QStringLiteral("passwordResetConfirm");
    const bool confirmed = co_await ui::OverlayManager::of(this)->confirm(ask);
    if (!self || !confirmed)
        co_return;
    QString password;
    // A failed reset ends here with the error's own text. The profile may have gone during the
    // wait, so the message is tied to self, while leaving the coroutine is not.
    try {
        password = co_await _store.resetMemberPassword(id);
    } catch (const std::exception &e) {
        if (self)
            _snack(QStringLiteral("Error: ") + QString::fromUtf8(e.what()), true);
        co_return;
    }
    if (!self)
        co_return;
    // The new password is held only in this local variable and the dialog's label, and the profile
    // keeps no copy. Once the dialog is closed, showing a password again takes another reset.
    QVBoxLayout *layout = nullptr;
    QWidget *body = memberlook::dialogBody(
        QStringLiteral("passwordDialogBody"), QStringLiteral("🔒 Member Password"), &layout);
    layout->addWidget(memberlook::text(
        QStringLiteral("This password is used for the member's mobile app login."), 13, true));
    auto *value = memberlook::text(password, 22);
    value->setObjectName(QStringLiteral("memberPasswordValue"));
    value->setFont(ui::Theme::font(22, QFont::Bold));
    value->setAlignment(Qt::AlignCenter);
    // Lets the operator select the text with the mouse and copy it.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setStyleSheet(
        QStringLiteral("letter-spacing: 3px; border: 1px solid %1; border-radius: 10px; padding: 10px;")
            .arg(ui::Theme::color(ui::Token::Divider).name()));
    layout->addWidget(value);
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("passwordDialogClose"));
    connect(close, &QPushButton::clicked, body, [body] { (void)ui::closeModal(body); });
    layout->addWidget(close, 0, Qt::AlignRight);
    ui::ModalOptions options;
    options.objectName = QStringLiteral("memberPasswordDialog");
    // The last step, so nothing of the profile is touched after the dialog closes and self needs
    // no further check.
    co_await ui::OverlayManager::of(this)->showDialog(body, options);
}

QCoro::Task<> MemberProfileScreen::_pickAndCropAvatar(QVariantMap row)
{
    // Takes a photo through its stages: choose the source, pick, crop, write a small JPEG to the
    // app's data folder, upload. An empty path from the picker or the cropper means the user
    // cancelled, and the coroutine ends without a message. Real errors are thrown and meet in the
    // catch at the end.
    QPointer<MemberProfileScreen> self(this);
    if (_isUploadingAvatar)
        co_return;
    const QString id = Rows::text(row.value(QStringLiteral("id")));
    ui::MessageDialog sourceSheet;
    sourceSheet.title = QStringLiteral("Profile Photo");
    sourceSheet.buttons = {
        { QStringLiteral("Take Photo"), 1, ui::ButtonRole::Normal, QStringLiteral("takePhotoButton") },
        { QStringLiteral("Choose from Gallery"), 2, ui::ButtonRole::Normal, QStringLiteral("galleryButton") }
    };
    sourceSheet.objectName = QStringLiteral("photoSourceDialog");
    const QVariant choice = co_await ui::OverlayManager::of(this)->showMessage(sourceSheet);
    // Closing the dialog without a choice gives an invalid or null value. It has to be caught
    // here, because toInt() would make it 0 and the test below would read that as the gallery.
    if (!self || !choice.isValid() || choice.isNull())
        co_return;
    try {
        const memberphoto::Source source
            = choice.toInt() == 1 ? memberphoto::Source::Camera : memberphoto::Source::Gallery;
        const QString picked = co_await memberphoto::pick(this, source);
        if (!self || picked.isEmpty())
            co_return;
        const QString cropTitle = QStringLiteral("Crop Photo");
        const QString cropped = co_await ImageCropDialog::cropFile(this, picked, cropTitle);
        if (!self || cropped.isEmpty())
            co_return;
        if (!QFile::exists(cropped)) {
            _snack(QStringLiteral("Failed: cropped file missing"), true);
            co_return;
        }
        QFile in(cropped);
        if (!in.open(QIODevice::ReadOnly))
            throw AppError(in.errorString());
        const QImage image = QImage::fromData(in.readAll());
        const QString folder
            = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/avatars");
        QDir().mkpath(folder);
        // The time in milliseconds gives each photo a file name of its own. The fallback below
        // relies on that, since QFile::copy does not replace an existing file.
        const QString target = folder + QStringLiteral("/member_") + id + QLatin1Char('_')
            + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".jpg");
        bool saved = false;
        if (!image.isNull()) {
            // Brings the picture to at most 50,000 bytes where the lowest quality allows it.
            const memberphoto::Encoded encoded = memberphoto::reencode(image);
            QFile out(target);
            // Counts as saved only if write took the full number of bytes. The file object ends
            // with this block, which flushes and closes the file before the upload reads it.
            saved = out.open(QIODevice::WriteOnly) && out.write(encoded.bytes) == encoded.bytes.size();
        }
        // If the crop could not be decoded or written as a new JPEG, the cropped file is used as
        // it is, whatever its size.
        if (!saved)
            saved = QFile::copy(cropped, target);
        if (!saved || !QFile::exists(target)) {
            _snack(QStringLiteral("Failed to save image file"), true);
            co_return;
        }
        // Set only now, after the dialogs and the local file work, so a cancelled choice leaves no
        // spinner behind. From here on each way out with a living profile has to clear the flag
        // and rebuild.
        _isUploadingAvatar = true;
        _rebuild();
        AdminStore &admin = AdminStore::instance();
        // The admin session's gym goes first; the store's is used when the session names none.
        const QString gym = admin.activeGymId().isEmpty() ? _store.activeGymId : admin.activeGymId();
        const std::optional<QString> url = co_await admin.uploadMemberAvatarAndSave(gym, target, id);
        if (!self)
            co_return;
        // Cleared before the result is looked at, so the spinner goes and the camera button works
        // again after a failed upload too.
        _isUploadingAvatar = false;
        _rebuild();
        // A failed upload is a failure, not a new photo.
        if (url)
            memberlook::snack(this, QStringLiteral("Profile photo updated"), ui::SnackKind::Success,
                QStringLiteral("profileSnack"));
        else
            _snack(QStringLiteral("Error updating photo: the upload failed"), true);
    } catch (const std::exception &e) {
        // Logged before the check on self, so the error is recorded even when the profile has been
        // closed and can no longer show it.
        qWarning().noquote() << QStringLiteral("❌ Error in _pickAndCropAvatar: ")
                + QString::fromUtf8(e.what());
        if (!self)
            co_return;
        // The error may come from before or after the upload began; clearing the flag fits both.
        _isUploadingAvatar = false;
        _rebuild();
        _snack(QStringLiteral("Error updating photo: ") + QString::fromUtf8(e.what()), true);
    }
}

QCoro::Task<> MemberProfileScreen::_launchWhatsApp(QString phone, QVariantMap member)
{
    // Turns the number into international form, asks, and then hands the link over. The member's
    // own calling code is used where the row leads to one, with the gym's dial code passed along
    // for the rest.
    QPointer<MemberProfileScreen> self(this);
    const std::optional<QString> digits
        = phone_text::internationalDigits(phone, phone_text::callingCodeOf(member, _store.countryDialCode));
    // A number that cannot be put into international form ends this without a dialog.
    if (!digits)
        co_return;
    // The plus sign is for the operator to read. The link takes the digits alone, which is why
    // mid(1) cuts it off again: "+12345" becomes "12345".
    const QString number = QLatin1Char('+') + *digits;
    ui::ConfirmDialog dialog;
    dialog.title = QStringLiteral("Open WhatsApp?");
    dialog.text = QStringLiteral("Chat with this member?\n\nNumber: ") + number;
    dialog.confirmText = QStringLiteral("Open");
    dialog.objectName = QStringLiteral("profileWhatsAppDialog");
    const bool open = co_await ui::OverlayManager::of(this)->confirm(dialog);
    if (!self || !open)
        co_return;
    // Said only once the link was taken: where no program takes it, the operator learns so
    // instead of waiting for a chat that never opens.
    if (link_launch::open(this, members_screen::whatsAppLink(number.mid(1)), link_launch::whatsAppFailure(),
            QStringLiteral("profileSnack")))
        _snack(QStringLiteral("Opening WhatsApp..."), false);
}

// Opens the dialer for the member's number. A text from which no number to dial can be made is
// dropped before anything is announced, and a failed call is also written to the log.
void MemberProfileScreen::_launchPhone(const QString &phone, const QVariantMap &member)
{
    if (!phone_text::dialNumber(phone))
        return;
    phone_call::Texts texts;
    texts.opening = QStringLiteral("Opening dialer...");
    if (!phone_call::call(
            this, phone, phone_text::callingCodeOf(member, _store.countryDialCode), true, texts))
        qWarning().noquote() << QStringLiteral("❌ Unable to open dialer for ") + phone;
}
