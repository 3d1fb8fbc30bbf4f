/*
 * Lists one member's attendance as a column of cards, with a filter for a single day. _fetch has
 * the store load the rows, and _rebuild draws whatever the store holds for the member at that
 * moment. Between them stand only _loading, _loadError and _selectedDate: whoever changes one of
 * these calls _rebuild afterwards, which clears the column and builds it anew. Choosing or
 * clearing a day therefore loads nothing, it only draws the rows again.
 */
#include "ui/screens/memberportal/MemberOnlyAttendance.h"

#include "data/store.h"
#include "data/store_admin.h"
#include "ui/controls/Display.h"
#include "ui/controls/Lists.h"
#include "ui/screens/access/AccessLook.h"
#include "ui/screens/access/AttendanceScreen.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// m_page has to exist before the first _rebuild, which clears and fills its column. The task of
// _fetch is dropped on purpose: the coroutine runs on without it, and guards itself against the
// page being deleted meanwhile.
MemberOnlyAttendance::MemberOnlyAttendance(const QString &memberId, QWidget *parent)
    : QWidget(parent), _store(AdminStore::instance()), m_memberId(memberId)
{
    setObjectName(QStringLiteral("memberOnlyAttendance"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("memberAttendancePage"), QStringLiteral("Attendance"), true, this);
    auto *refresh = accesslook::iconButton(QStringLiteral("refreshAttendanceButton"), ui::Icon::Refresh,
        ui::Theme::color(ui::Token::OnSurface), QStringLiteral("Refresh"));
    connect(refresh, &QToolButton::clicked, this, [this] { (void)_fetch(); });
    m_page->addBarWidget(refresh);
    outer->addWidget(m_page);
    _rebuild();
    (void)_fetch();
}

// An id given at construction wins over the session's own. The result may be empty, which _fetch
// takes as nothing to load and _rebuild as no rows.
QString MemberOnlyAttendance::memberIdInUse() const
{
    const AppStore &store = AppStore::instance();
    if (!m_memberId.isEmpty())
        return store.followedMemberId(m_memberId); // a desk may have given him a new id
    return store.memberId.value_or(QString());
}

// The whole text must match once in upper case: "granted" counts, "GRANTED BY DESK" does not. A
// missing status is no success.
bool MemberOnlyAttendance::isSuccessStatus(const QVariant &status)
{
    static const QStringList kSuccess = { QStringLiteral("PRESENT"), QStringLiteral("GRANTED"),
        QStringLiteral("IN"), QStringLiteral("MANUAL_OPEN") };
    return status.isValid() && !status.isNull() && kSuccess.contains(status.toString().toUpper());
}

// Midnight is added only because the formatter takes a date with a time.
QString MemberOnlyAttendance::_formatDate(const std::optional<QDate> &date)
{
    if (!date || !date->isValid())
        return QStringLiteral("-");
    return members_screen::fmt(QDateTime(*date, QTime(0, 0)));
}

QString MemberOnlyAttendance::momentText(const QVariant &date)
{
    const std::optional<QDateTime> moment = AttendanceScreen::rowDate(date);
    if (!moment)
        return QStringLiteral("-");
    // Fixed to English, so month names and AM/PM do not follow the system's language. With AP in
    // the pattern hh counts twelve hours: 18:05 becomes 06:05 PM.
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale.toString(*moment, QStringLiteral("dd MMM yyyy • hh:mm AP"));
}

QCoro::Task<> MemberOnlyAttendance::_fetch()
{
    // The page can be deleted while the coroutine waits, so self is checked after each co_await
    // before any member is touched.
    QPointer<MemberOnlyAttendance> self(this);
    ++m_loads;
    _loading = true;
    _rebuild();
    // His attendance moves with him when a desk gives him a new id: the session looks
    // whether he is still under his id first, and follows him if not.
    AppStore &session = AppStore::instance();
    // Only when the page shows the session's own member; for any other id there is nothing to
    // follow here.
    if (session.memberMode && memberIdInUse() == session.memberId.value_or(QString())) {
        co_await session.followOwnMember();
        if (!self)
            co_return;
    }
    // Both ids are read after the wait above, since following the member may have changed the id.
    const QString gymId = session.activeGymId;
    const QString memberId = memberIdInUse();
    QString error;
    // Without a gym or a member nothing is loaded and error stays empty, so the page shows its
    // empty text and not a failure.
    if (!gymId.isEmpty() && !memberId.isEmpty())
        error = co_await _store.loadAttendanceForMember(gymId, memberId);
    if (!self)
        co_return;
    // Of overlapping loads the one ending last decides what is shown as the error, also when an
    // earlier one failed.
    _loadError = error;
    // Two loads side by side: the list shows once both have ended.
    _loading = --m_loads > 0;
    _rebuild();
    // Sent once for each load that ends while the page lives, so it can come while isLoading() is
    // still true for another load.
    Q_EMIT fetched();
}

// No day means no filter. The rows already loaded are filtered again, without a read.
void MemberOnlyAttendance::setSelectedDate(const std::optional<QDate> &day)
{
    _selectedDate = day;
    _rebuild();
}

QCoro::Task<> MemberOnlyAttendance::_pickDate()
{
    QPointer<MemberOnlyAttendance> self(this);
    const QString objectName = QStringLiteral("memberAttendanceDatePicker");
    const std::optional<QDate> picked = co_await AttendanceScreen::pickDay(this, _selectedDate, objectName);
    // Without a picked day the filter stays as it was; removing it is left to the clear button.
    if (!self || !picked)
        co_return;
    setSelectedDate(*picked);
}

// The states are tried in a fixed order: loading, failed read, no rows, rows. The filter row comes
// before all of them, so it stays usable in each. After a failed read with three rows held, the
// failure box stands above three cards; with none it stands alone.
void MemberOnlyAttendance::_rebuild()
{
    m_page->clearColumn();
    QVBoxLayout *column = m_page->column();
    column->setSpacing(12);
    column->addWidget(_filterRow());
    if (_loading) {
        column->addStretch(1);
        column->addWidget(new ui::Spinner(QStringLiteral("memberAttendanceSpinner")), 0, Qt::AlignHCenter);
        column->addStretch(1);
        return;
    }
    // Asked anew at each build, because the id can change between the load and a later redraw.
    const QString memberId = memberIdInUse();
    const RowList rows
        = memberId.isEmpty() ? RowList {} : AttendanceScreen::rowsShown(_store, memberId, _selectedDate);
    // A failed read says so (over the rows read before, if any): "no records" would be untrue.
    if (!_loadError.isEmpty()) {
        auto *failed = failed_read::box(
            QStringLiteral("attendanceLoadFailure"), [this] { (void)_fetch(); }, column->parentWidget());
        failed_read::show(failed, QStringLiteral("your attendance"), _loadError);
        column->addWidget(failed);
        if (rows.isEmpty()) {
            column->addStretch(1);
            return;
        }
    }
    if (rows.isEmpty()) {
        column->addStretch(1);
        auto *empty
            = memberlook::text(_selectedDate ? QStringLiteral("No records for ") + _formatDate(_selectedDate)
                                             : QStringLiteral("No attendance records found"),
                15, true);
        empty->setObjectName(QStringLiteral("attendanceEmptyText"));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
        column->addStretch(1);
        return;
    }
    for (const Row &row : rows)
        column->addWidget(_rowCard(row.toMap()));
    column->addStretch(1);
}

QWidget *MemberOnlyAttendance::_filterRow()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("attendanceFilterRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *filter
        = new QPushButton(_selectedDate ? _formatDate(_selectedDate) : QStringLiteral("Filter by Date"), row);
    filter->setObjectName(QStringLiteral("attendanceFilterButton"));
    filter->setIcon(ui::makeIcon(ui::Icon::Calendar, ui::Theme::color(ui::Token::OnSurface)));
    connect(filter, &QPushButton::clicked, this, [this] { (void)_pickDate(); });
    layout->addWidget(filter, 1);
    // The clear button exists only while a day is set; clearing rebuilds the row without it.
    if (_selectedDate) {
        auto *clear = accesslook::iconButton(QStringLiteral("attendanceClearFilterButton"), ui::Icon::Close,
            ui::Theme::color(ui::Token::Error), QStringLiteral("Clear Filter"), row);
        connect(clear, &QToolButton::clicked, this, [this] { setSelectedDate(std::nullopt); });
        layout->addWidget(clear);
    }
    return row;
}

// The text is shown as stored, while the colour comes from isSuccessStatus: "granted" stays in
// lower case but gets the success colour. A missing status shows "-" in the error colour. The
// "success" property carries the same verdict as the colour.
QWidget *MemberOnlyAttendance::_statusBadge(const QVariant &status)
{
    const bool success = isSuccessStatus(status);
    const QString text = (!status.isValid() || status.isNull()) ? QStringLiteral("-") : status.toString();
    QLabel *badge = accesslook::badge(QStringLiteral("attendanceStatusBadge"), text,
        ui::Theme::color(success ? ui::Token::Success : ui::Token::Error));
    badge->setProperty("success", success);
    return badge;
}

QWidget *MemberOnlyAttendance::_rowCard(const QVariantMap &row)
{
    auto *card = new ui::Card(QStringLiteral("attendanceRowCard"));
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *moment = memberlook::text(momentText(row.value(QStringLiteral("date"))), 15, false, card);
    moment->setObjectName(QStringLiteral("attendanceMoment"));
    moment->setFont(ui::Theme::font(15, QFont::DemiBold));
    texts->addWidget(moment);
    const QVariant method = row.value(QStringLiteral("method"));
    auto *methodLine = memberlook::text(QStringLiteral("Method: ")
            + ((!method.isValid() || method.isNull()) ? QStringLiteral("-") : method.toString()),
        13, true, card);
    methodLine->setObjectName(QStringLiteral("attendanceMethod"));
    texts->addWidget(methodLine);
    // The texts take all spare width, which pushes the badge to the card's right edge.
    layout->addLayout(texts, 1);
    layout->addWidget(_statusBadge(row.value(QStringLiteral("status"))), 0, Qt::AlignVCenter);
    return card;
}
