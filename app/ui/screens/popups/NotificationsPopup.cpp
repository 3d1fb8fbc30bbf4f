/*
 * Shows today's gym notifications in a modal panel that follows the store. showNotificationsPopup
 * starts the fetch and opens NotificationsPanel, whose rebuild runs on the store's change signals.
 * It drops what a trainer may not see, puts in current names except for deleted members, and then
 * shows one page: spinner, failure, empty or list. A NotificationTile works out its texts and
 * style once in its constructor and paints itself, so changed data means new tiles, not updated
 * ones. Measuring and painting in the tile share the same font, width and height helpers, which
 * keeps the reserved space and the drawn text in step.
 */
#include "ui/screens/popups/NotificationsPopup.h"

#include "data/store_admin.h"
#include "ui/controls/Avatar.h"
#include "ui/controls/Display.h"
#include "ui/controls/Icons.h"
#include "ui/controls/Lists.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/popups/PopupGround.h"
#include "ui/screens/trainer/TrainerRules.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Tokens.h"
#include "ui/widgets/FailedRead.h"
#include "utils/RowValues.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>

#include <optional>

namespace popups {

namespace {

constexpr int kBadge = 48;
// The least height of a tile; a message that wraps over several lines makes it taller.
constexpr int kTileHeight = 72;

// The photo of the member with this id among the loaded members; empty when none.
QString photoOf(const RowList &members, const QString &memberId)
{
    // Without this, a notification with no member id would match a member row whose own id reads
    // as empty text.
    if (memberId.isEmpty())
        return {};
    // A linear search in which the first match decides, even when that member has no photo.
    for (const Row &m : members) {
        if (Rows::text(m.value(QStringLiteral("id"))) == memberId)
            return Rows::text(m.value(QStringLiteral("avatarUrl")));
    }
    return {};
}

} // namespace

// The comparisons are case-sensitive, so callers pass the kind in upper case: "due" in lower case
// would end at the bell of the last line, as an unknown kind does.
NotificationKind notificationKind(const QString &kind)
{
    if (kind == QLatin1String("ADMISSION"))
        return { QColor(0x4C, 0xAF, 0x50), ui::Icon::PersonAdd, QStringLiteral("New admission today") };
    if (kind == QLatin1String("RENEWAL"))
        return { QColor(0x2D, 0xD4, 0xFF), ui::Icon::Refresh, QStringLiteral("Membership renewed") };
    // The text opens with a space because the last value, prefixName, makes the tile join it
    // straight onto the name.
    if (kind == QLatin1String("BIRTHDAY"))
        return { QColor(0xFF, 0x98, 0x00), ui::Icon::Cake,
            QStringLiteral(" has a birthday today! Wish them the best 🎉"), true };
    if (kind == QLatin1String("DELETED"))
        return { QColor(0xF4, 0x43, 0x36), ui::Icon::Bin, QStringLiteral("Member profile deleted") };
    if (kind == QLatin1String("DUE"))
        return { QColor(0xFF, 0xD7, 0x00), ui::Icon::Wallet, QStringLiteral("Cleared their pending dues") };
    if (kind == QLatin1String("EXPIRED"))
        return { QColor(0xE9, 0x1E, 0x63), ui::Icon::Warning, QStringLiteral("Membership expired today") };
    return { QColor(0x21, 0x96, 0xF3), ui::Icon::Bell, QStringLiteral("Notification update") };
}

namespace {

// When a notification was written; none without a readable `createdAt`.
std::optional<QDateTime> notificationMoment(const QVariant &createdAt)
{
    // Only text is read; a number or a ready-made QDateTime counts as no time at all.
    if (createdAt.typeId() != QMetaType::QString)
        return std::nullopt;
    QString text = createdAt.toString();
    if (text.isEmpty())
        return std::nullopt;
    // The backend may write a bare "+00" offset, which the ISO reader does not take.
    if (text.endsWith(QLatin1String("+00")))
        text = text.left(text.size() - 3) + QStringLiteral("+00:00");
    // Here "09:05:00+00" has already become "09:05:00+00:00". Text without any offset is taken as
    // local time.
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

// Which lines tell of a member who was deleted: the deletion's own line, and every other line
// of the gym's events about the same id written before its latest deletion. A member id freed
// by a deletion may be given to a new member since, who is not whom those lines are about.
// Birthdays and memberships ending today are read off the members as they are now.
QList<bool> aboutDeletedMembers(const RowList &rows)
{
    const auto kindOf
        = [](const Row &row) { return Rows::text(row.value(QStringLiteral("type"))).toUpper(); };
    const auto idOf = [](const Row &row) { return Rows::text(row.value(QStringLiteral("memberId"))); };
    QHash<QString, QDateTime> lastDeletion;
    // The first pass finds the latest deletion of each id over all rows, so the second pass does
    // not depend on the order of the rows. With deletions of id 7 at 10:00 and 15:00, 15:00 is
    // kept; a DUE line of 12:00 then counts as the deleted member's, an ADMISSION line of 16:00
    // does not.
    for (const Row &row : rows) {
        if (kindOf(row) != QLatin1String("DELETED"))
            continue;
        const std::optional<QDateTime> at = notificationMoment(row.value(QStringLiteral("createdAt")));
        const QString id = idOf(row);
        // A deletion without a readable time or without an id cannot be compared with other lines,
        // so it marks none but itself.
        if (at && !id.isEmpty() && (!lastDeletion.contains(id) || lastDeletion.value(id) < *at))
            lastDeletion.insert(id, *at);
    }
    QList<bool> deleted;
    deleted.reserve(rows.size());
    for (const Row &row : rows) {
        const QString kind = kindOf(row);
        // A deletion's own line is marked by its kind alone, even when its time cannot be read.
        bool gone = kind == QLatin1String("DELETED");
        if (!gone && kind != QLatin1String("BIRTHDAY") && kind != QLatin1String("EXPIRED")) {
            const auto deletion = lastDeletion.constFind(idOf(row));
            const std::optional<QDateTime> at = notificationMoment(row.value(QStringLiteral("createdAt")));
            // The comparison is strict: a line written at the very moment of the deletion stays
            // with the current holder of the id, and so does one whose time is unreadable.
            gone = deletion != lastDeletion.cend() && at && *at < *deletion;
        }
        deleted.append(gone);
    }
    // One flag for each row, in the same order; rebuild looks them up by row index.
    return deleted;
}

} // namespace

QString notificationTime(const QVariant &createdAt)
{
    const std::optional<QDateTime> moment = notificationMoment(createdAt);
    if (!moment)
        return {};
    // The C locale keeps AM and PM the same whatever language the system uses. With AP in the
    // format, hh counts to twelve: 17:30 local time gives "05:30 PM".
    return QLocale::c().toString(moment->toLocalTime(), QStringLiteral("hh:mm AP"));
}

// The order matters: the style is looked up from the upper-cased kind, and the message needs both
// the style and the name. The row itself is not kept.
NotificationTile::NotificationTile(const Row &row, const QString &photoUrl, QWidget *parent)
    : QWidget(parent), m_photoUrl(photoUrl)
{
    setObjectName(QStringLiteral("notificationTile"));
    m_kind = Rows::text(row.value(QStringLiteral("type"))).toUpper();
    m_memberId = Rows::text(row.value(QStringLiteral("memberId")));
    const QVariant name = row.value(QStringLiteral("memberName"));
    // Only a missing or null name gets the placeholder; a name that is present but empty stays
    // empty.
    m_name = name.isNull() || !name.isValid() ? QStringLiteral("Unknown Member") : Rows::text(name);
    m_style = notificationKind(m_kind);
    m_message = m_style.prefixName ? m_name + m_style.text : m_style.text;
    m_time = notificationTime(row.value(QStringLiteral("createdAt")));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts ask heightForWidth only when the size policy says so; without this flag a wrapped
    // message would not get its extra height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    if (!photoUrl.isEmpty()) {
        // The kind's icon shows until the photo has loaded, and stays when it fails.
        m_photo = new ui::Avatar(QStringLiteral("notificationPhoto"), kBadge, this);
        m_photo->setName(m_name);
        m_photo->hide();
        // Connected before setSource, so that no state change of the load is missed.
        connect(m_photo, &ui::Avatar::stateChanged, this,
            [this](ui::Avatar::State state) { m_photo->setVisible(state == ui::Avatar::State::Loaded); });
        m_photo->setSource(photoUrl);
        // Covers a photo that is already loaded when setSource returns, and keeps the icon visible
        // in every other state.
        m_photo->setVisible(m_photo->state() == ui::Avatar::State::Loaded);
    }
}

bool NotificationTile::showsPhoto() const
{
    return m_photo && m_photo->state() == ui::Avatar::State::Loaded;
}

QSize NotificationTile::sizeHint() const
{
    // The height is worked out for the hinted width, so the two belong together; the real height
    // follows the width the layout gives.
    return { 420, heightForWidth(420) };
}

QSize NotificationTile::minimumSizeHint() const
{
    return { 200, kTileHeight };
}

bool NotificationTile::hasHeightForWidth() const
{
    return true;
}

QRect NotificationTile::badgeRect() const
{
    // Centred in height, so the badge moves when the tile grows: at the least height of 72 it
    // starts at (72 - 48) / 2 = 12.
    return { ui::pad::M, (height() - kBadge) / 2, kBadge, kBadge };
}

namespace {

// These font helpers serve both the measuring and the painting. A size changed at just one of the
// two places would cut the text or leave a gap.
QFont nameFont()
{
    return ui::Theme::font(15, QFont::Bold);
}
QFont idFont()
{
    return ui::Theme::font(ui::metric::LabelSize + 1, QFont::DemiBold);
}
QFont textFont()
{
    return ui::Theme::font(ui::metric::LabelSize + 1);
}
QFont timeFont()
{
    return ui::Theme::font(ui::metric::LabelSize);
}
constexpr int kLineGap = 3;
constexpr int kMessageLines = 3; // a long birthday wish wraps; anything longer is cut

} // namespace

int NotificationTile::textLeft() const
{
    return ui::pad::M + kBadge + ui::pad::M;
}

// The room for name, id and message, between the badge and the time. The time's column is held
// free over the whole height, so a wrapped message does not run under it.
int NotificationTile::textWidth(int width) const
{
    int right = width - ui::pad::M;
    if (!m_time.isEmpty())
        right -= QFontMetrics(timeFont()).horizontalAdvance(m_time) + ui::pad::M;
    // A very narrow tile would give a negative width; it becomes 0.
    return qMax(0, right - textLeft());
}

int NotificationTile::messageHeight(int width) const
{
    const QFontMetrics tm(textFont());
    // The box sets the width at which the words wrap and is at least 1 pixel wide. The measured
    // height can still exceed the box, hence the limit in the return.
    const QRect box
        = tm.boundingRect(QRect(0, 0, qMax(1, textWidth(width)), tm.lineSpacing() * kMessageLines),
            Qt::TextWordWrap, m_message);
    return qMin(box.height(), tm.lineSpacing() * kMessageLines);
}

int NotificationTile::heightForWidth(int width) const
{
    // The name line, the gap and the message are the block that paintEvent centres; a part added
    // there has to be counted here too.
    const int block = QFontMetrics(nameFont()).height() + kLineGap + messageHeight(width);
    return qMax(kTileHeight, block + 2 * ui::pad::M);
}

void NotificationTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The photo is a child widget outside any layout, so it has to be moved by hand whenever the
    // badge's place changes.
    if (m_photo)
        m_photo->setGeometry(badgeRect());
}

void NotificationTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 0x0D));
    // The half-pixel inset keeps the smoothed edge inside the widget.
    p.drawRoundedRect(
        QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ui::radius::Input - 2, ui::radius::Input - 2);

    const QRect badge = badgeRect();
    QColor tint = m_style.color;
    tint.setAlphaF(0.10);
    p.setBrush(tint);
    p.drawEllipse(badge);
    // The loaded photo is a child widget and draws itself over this disc, so the icon is left out
    // beneath it.
    if (!showsPhoto()) {
        const QRectF iconBox(badge.center().x() - 10.5, badge.center().y() - 10.5, 22, 22);
        ui::paintIcon(p, iconBox, m_style.icon, m_style.color);
    }

    // The width reserved here is the one textWidth subtracts, measured with the same font.
    if (!m_time.isEmpty()) {
        const QFontMetrics timeMetrics(timeFont());
        const int timeWidth = timeMetrics.horizontalAdvance(m_time);
        const int right = width() - ui::pad::M;
        p.setFont(timeFont());
        p.setPen(ui::Theme::color(ui::Token::Hint));
        p.drawText(
            QRect(right - timeWidth, 0, timeWidth, height()), Qt::AlignRight | Qt::AlignVCenter, m_time);
    }

    const int left = textLeft();
    const int available = textWidth(width());
    const QFontMetrics nm(nameFont()), im(idFont()), tm(textFont());
    const int textHeight = messageHeight(width());
    // Centres the text block, using the same message height that heightForWidth reserved.
    const int top = (height() - (nm.height() + kLineGap + textHeight)) / 2;

    // The id keeps its place (up to half the line); the name gives way with an ellipsis.
    const QString idText = m_memberId.isEmpty() ? QString() : QStringLiteral("#") + m_memberId;
    // Two spare pixels keep the id from being cut by rounding. With 200 pixels available, an id 40
    // wide gets 42, while one 130 wide gets 100 and is shortened. The name has what remains after
    // a gap.
    const int idWidth = idText.isEmpty() ? 0 : qMin(im.horizontalAdvance(idText) + 2, available / 2);
    const int nameRoom = qMax(0, available - (idText.isEmpty() ? 0 : idWidth + ui::pad::S));
    const QString name = nm.elidedText(m_name, Qt::ElideRight, nameRoom);
    p.setFont(nameFont());
    p.setPen(ui::Theme::color(ui::Token::OnSurface));
    // The box is as wide as the shortened name, not as its room, so the id follows directly after
    // a short name.
    const QRect nameBox(left, top, nm.horizontalAdvance(name), nm.height());
    p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter, name);
    if (!idText.isEmpty()) {
        p.setFont(idFont());
        p.setPen(m_style.color);
        // QRect::right() is the last pixel inside the box, so the 1 leads to the first pixel after
        // it. The id is shortened only when the cap of half the line took effect.
        p.drawText(QRect(nameBox.right() + 1 + ui::pad::S, top, idWidth, nm.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            im.horizontalAdvance(idText) + 2 <= idWidth ? idText
                                                        : im.elidedText(idText, Qt::ElideRight, idWidth));
    }
    p.setFont(textFont());
    p.setPen(ui::Theme::color(ui::Token::Label));
    // drawText clips to this rectangle, which is what cuts a message after its third line.
    p.drawText(QRect(left, top + nm.height() + kLineGap, available, textHeight),
        Qt::AlignLeft | Qt::TextWordWrap, m_message);
}

NotificationsPanel::NotificationsPanel(AppStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("notificationsPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::L);
    column->setSpacing(ui::pad::M);

    auto *header = new QHBoxLayout;
    header->setSpacing(ui::pad::S);
    auto *bell = new QLabel(this);
    bell->setPixmap(
        ui::iconPixmap(ui::Icon::Bell, 22, ui::Theme::color(ui::Token::OnSurface), devicePixelRatioF()));
    header->addWidget(bell);
    auto *title = new QLabel(QStringLiteral("Today Notifications"), this);
    title->setObjectName(QStringLiteral("notificationsTitle"));
    title->setFont(ui::Theme::font(ui::metric::AppBarTitleSize, QFont::DemiBold));
    header->addWidget(title, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("notificationsClose"));
    close->setIcon(ui::makeIcon(ui::Icon::Close, ui::Theme::color(ui::Token::OnSurface)));
    close->setIconSize(QSize(22, 22));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(QStringLiteral("Close"));
    // Closes with an empty result; showNotificationsPopup reads none.
    connect(close, &QToolButton::clicked, this, [this] { ui::closeModal(this, QVariant()); });
    header->addWidget(close);
    column->addLayout(header);

    auto *bodyHost = new QWidget(this);
    // The pages are added in the order loading, empty, list, failure. rebuild picks the list by
    // its index 2, so a page put in before it would break that.
    m_body = new QStackedLayout(bodyHost);

    m_loading = new QWidget(bodyHost);
    auto *loadingBox = new QVBoxLayout(m_loading);
    auto *spinner = new ui::Spinner(QStringLiteral("notificationsSpinner"), 32, 3, m_loading);
    loadingBox->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(m_loading);

    m_empty = new QWidget(bodyHost);
    m_empty->setObjectName(QStringLiteral("notificationsEmpty"));
    auto *emptyBox = new QVBoxLayout(m_empty);
    emptyBox->addStretch(1);
    auto *crossedBell = new QLabel(m_empty);
    crossedBell->setPixmap(
        ui::iconPixmap(ui::Icon::BellOff, 48, ui::Theme::color(ui::Token::Hint), devicePixelRatioF()));
    emptyBox->addWidget(crossedBell, 0, Qt::AlignHCenter);
    auto *emptyText = new QLabel(QStringLiteral("No notifications today 🎉"), m_empty);
    emptyText->setObjectName(QStringLiteral("notificationsEmptyText"));
    emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Label)));
    emptyBox->addWidget(emptyText, 0, Qt::AlignHCenter);
    emptyBox->addStretch(1);
    m_body->addWidget(m_empty);

    // rowList also sets m_listHost and m_list, which rebuild and tiles need.
    m_body->addWidget(rowList(bodyHost, QStringLiteral("notificationsList"), m_listHost, m_list));
    // The callback starts the fetch again. m_store is a QPointer and turns null when the store is
    // destroyed, hence the check.
    m_failed = failed_read::box(
        QStringLiteral("notificationsLoadFailure"),
        [this] {
            if (m_store)
                (void)m_store->fetchTodayNotifications();
        },
        bodyHost);
    m_body->addWidget(m_failed);
    column->addWidget(bodyHost, 1);

    if (m_store) {
        // Today's notifications, and the members whose photos they show.
        connect(m_store, &AppStore::statisticsChanged, this, &NotificationsPanel::rebuild);
        connect(m_store, &AppStore::membersChanged, this, &NotificationsPanel::rebuild);
        // The gym's rights for trainers decide what a trainer is shown.
        connect(m_store, &AppStore::settingsChanged, this, &NotificationsPanel::rebuild);
    }
    // Comes last because it uses all the pages built above; the store may already hold rows, and
    // no signal would announce those.
    rebuild();
}

QSize NotificationsPanel::sizeHint() const
{
    // The body fills the panel: the pop-up takes its full allowed height.
    return { 520, 4000 };
}

QList<NotificationTile *> NotificationsPanel::tiles() const
{
    QList<NotificationTile *> tiles;
    for (int i = 0; i < m_list->count(); ++i) {
        // The closing stretch has no widget, so the cast gives null and it is skipped.
        if (auto *t = qobject_cast<NotificationTile *>(m_list->itemAt(i)->widget()))
            tiles.append(t);
    }
    return tiles;
}

bool NotificationsPanel::isLoadingShown() const
{
    return m_body->currentWidget() == m_loading;
}

bool NotificationsPanel::isEmptyShown() const
{
    return m_body->currentWidget() == m_empty;
}

bool NotificationsPanel::isFailureShown() const
{
    return m_body->currentWidget() == m_failed;
}

// Works out what should be shown, compares it with what is shown, and builds the page anew only on
// a difference. The signals also fire for changes that do not concern this panel, and a needless
// rebuild would load the photos again.
void NotificationsPanel::rebuild()
{
    const bool loading = m_store && m_store->notificationsLoading;
    RowList rows = m_store ? m_store->todayNotifications : RowList {};
    // A member's birthday is among the personal details a gym may withhold from its
    // trainers: without that right a trainer is not told whose birthday is today.
    if (m_store
        && !trainer_rules::seesPersonalDetails(
            AdminStore::operatorIsTrainer(), m_store->trainerCanSeePersonalInfo)) {
        // Filtering comes before the deletion flags and the photos, since both are matched to the
        // rows by index.
        rows.removeIf([](const Row &row) {
            return Rows::text(row.value(QStringLiteral("type"))).toUpper() == QLatin1String("BIRTHDAY");
        });
    }
    // A notification keeps the name its member had when it was made; a tile about a member
    // shows his name and photo as they are now. One about a member who was deleted keeps the
    // name it was written with, and takes neither name nor photo from whoever holds the id now.
    const QList<bool> deleted = aboutDeletedMembers(rows);
    QStringList photos;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString memberId = Rows::text(rows.at(i).value(QStringLiteral("memberId")));
        photos << (m_store && !deleted.at(i) ? photoOf(m_store->members, memberId) : QString());
    }
    if (m_store) {
        // The rows are a local copy, so the store's notifications keep the names they were written
        // with.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (deleted.at(i))
                continue;
            Row &row = rows[i];
            const Row *member = m_store->cachedMember(Rows::text(row.value(QStringLiteral("memberId"))));
            const QString name = member ? Rows::text(member->value(QStringLiteral("name"))) : QString();
            // A member not in the cache, or with a blank name, leaves the written name in place.
            if (!name.trimmed().isEmpty())
                row.insert(QStringLiteral("memberName"), name);
        }
    }
    const QString error = m_store ? m_store->notificationsReadError : QString();
    // The comparison runs after the names are filled in, so a renamed member counts as a change.
    // m_built forces the first pass: a store with no rows equals the initial values, and the panel
    // would otherwise stay on the spinner, the stack's first page.
    if (m_built && loading == m_shownLoading && rows == m_shownRows && photos == m_shownPhotos
        && error == m_shownError)
        return;
    m_built = true;
    m_shownLoading = loading;
    m_shownRows = rows;
    m_shownPhotos = photos;
    m_shownError = error;

    // Old tiles go whichever page follows, so tiles() is empty while the spinner or the failure
    // shows.
    clearRows(m_list);
    // Loading outranks an earlier error, and an error outranks an empty list.
    if (loading) {
        m_body->setCurrentWidget(m_loading);
        return;
    }
    // A read that failed says so: "No notifications today" would be untrue.
    if (!error.isEmpty()) {
        failed_read::show(m_failed, QStringLiteral("today's notifications"), error);
        m_body->setCurrentWidget(m_failed);
        return;
    }
    if (rows.isEmpty()) {
        m_body->setCurrentWidget(m_empty);
        return;
    }
    // A tile only tells what happened today; a click on it opens nothing.
    for (int i = 0; i < rows.size(); ++i)
        m_list->insertWidget(i, new NotificationTile(rows.at(i), photos.at(i)));
    // The tiles were inserted at their row's index, which keeps them in the store's order and
    // above the closing stretch.
    m_body->setCurrentIndex(2);
}

QCoro::Task<> showNotificationsPopup(QWidget *context, AppStore *store)
{
    // A guarded pointer, which the panel also keeps, so that a store destroyed while the pop-up is
    // open is noticed.
    QPointer<AppStore> theStore = store ? store : &AppStore::instance();
    ui::OverlayManager *overlay = ui::OverlayManager::of(context);
    // Without an overlay for the context nothing is fetched or shown, and the task completes at
    // once.
    if (!overlay || !theStore)
        co_return;
    (void)theStore->fetchTodayNotifications(); // followed through the store's notifications

    auto *panel = new NotificationsPanel(theStore);
    ui::ModalOptions options;
    options.objectName = QStringLiteral("notificationsPopup");
    options.barrierColor = QColor(0, 0, 0, 153); // black at 60 %
    options.widthFraction = 0.92;
    options.maxWidth = 520;
    // The panel's size hint of 4000 exceeds this limit on ordinary windows, so this fraction
    // decides the height.
    options.maxHeightFraction = 0.70;
    // Suspends here until the pop-up closes; neither the context nor the store is used afterwards.
    co_await overlay->showPanel(panel, options);
}

} // namespace popups
