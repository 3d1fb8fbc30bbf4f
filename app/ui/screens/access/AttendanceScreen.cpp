/*
 * Shows one member's attendance log with an optional filter for a single day. A load runs as a
 * coroutine that sets the loading and error state around the store call, while the rows themselves
 * are read from the store at each redraw. Store signals, a finished load and a changed filter all
 * end in _refresh, which rebuilds the column from the current state. The day filter works on rows
 * already loaded and starts no new read.
 */
#include "ui/screens/access/AttendanceScreen.h"

#include "data/store_admin.h"
#include "system/Clock.h"
#include "ui/controls/Display.h"
#include "ui/controls/Lists.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/access/AccessLook.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "utils/RowValues.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Dates and times are written the way the application's locale (English, United States) does.
const QLocale &appLocale()
{
    // Created on first use and then shared. Fixing the locale keeps month names and AM/PM the same
    // whatever the system's language is.
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// 5 March 2024 becomes "05 Mar 2024". The filter button, the rows and the empty view share this
// form.
QString dayText(const QDate &date)
{
    return appLocale().toString(date, QStringLiteral("dd MMM yyyy"));
}

// The AP marker switches hh to the 12-hour clock: 14:07 becomes "02:07 PM" and 00:05 becomes
// "12:05 AM".
QString timeText(const QTime &time)
{
    return appLocale().toString(time, QStringLiteral("hh:mm AP"));
}

} // namespace

AttendanceScreen::AttendanceScreen(QString memberId, QWidget *parent)
    : QWidget(parent), _store(AdminStore::instance()), _memberId(std::move(memberId))
{
    setObjectName(QStringLiteral("attendanceScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("attendancePage"), QStringLiteral("Attendance Log"), false, this);
    auto *refresh = accesslook::iconButton(QStringLiteral("refreshAttendanceButton"), ui::Icon::Refresh,
        ui::Theme::color(ui::Token::OnSurface), QStringLiteral("Refresh Data"));
    connect(refresh, &QToolButton::clicked, this, [this] { (void)_fetchAttendance(); });
    m_page->addBarWidget(refresh);
    outer->addWidget(m_page);
    // Both signals are connected before the first load starts, so a change that the store
    // announces during that load already redraws the page. The session signal covers changes in
    // the store that do not come from a load of this screen.
    connect(&_store, &AdminStore::attendanceChanged, this, &AttendanceScreen::_refresh);
    connect(&_store, &AdminStore::sessionChanged, this, &AttendanceScreen::_refresh);
    (void)_fetchAttendance();
    // The fetch above runs up to its first suspension before it returns, so this draws the page in
    // whatever state the load has reached by then.
    _refresh();
}

AttendanceScreen::~AttendanceScreen() = default;

// Reads a row's moment as local time, or nothing when the value is missing, null or unreadable.
// The filter and the displayed date both use it and so agree on the day: 22:30 UTC on 5 March is
// 04:00 on 6 March at UTC+5:30 and belongs to the 6th there.
std::optional<QDateTime> AttendanceScreen::rowDate(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime moment = value.toDateTime();
        // A variant can hold a QDateTime that is itself invalid; it is treated like a missing one.
        return moment.isValid() ? std::optional(moment.toLocalTime()) : std::nullopt;
    }
    const auto read = Rows::readIsoDateTime(value.toString());
    if (!read)
        return std::nullopt;
    return read->toLocalTime();
}

// The stored status must match one of these spellings exactly, including case. The test sees the
// raw value and not the upper-cased text that the badge shows. A missing or null status is no
// success.
bool AttendanceScreen::isSuccess(const QVariant &status)
{
    static const QStringList kSuccess = { QStringLiteral("Present"), QStringLiteral("GRANTED"),
        QStringLiteral("IN"), QStringLiteral("MANUAL_OPEN") };
    return status.isValid() && !status.isNull() && kSuccess.contains(status.toString());
}

// Works on a copy of the store's rows, so filtering leaves the store untouched. Without a day all
// rows are returned, including those without a readable date.
RowList AttendanceScreen::rowsShown(
    const AdminStore &store, const QString &memberId, const std::optional<QDate> &day)
{
    RowList rows = store.getAttendanceForMember(memberId);
    if (!day)
        return rows;
    // remove_if moves the rows to keep to the front in their existing order and erase cuts off the
    // rest. A row without a readable date cannot belong to the chosen day and is dropped.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                   [&](const Row &row) {
                       const auto date = rowDate(row.value(QStringLiteral("date")));
                       return !date || date->date() != *day;
                   }),
        rows.end());
    return rows;
}

// Loads the log and redraws twice: once to show the spinner before waiting and once with the
// outcome. The returned error text is empty when the read succeeded, which is what _refresh tests.
QCoro::Task<> AttendanceScreen::_fetchAttendance()
{
    // The screen can be closed while the read is running. After the wait no member may be touched
    // until this pointer has shown that the object still exists.
    QPointer<AttendanceScreen> self(this);
    _loading = true;
    _refresh();
    // The gym is the one active when the load starts. Both arguments come from this object, which
    // is why they are read before the wait and not after it.
    const QString error = co_await _store.loadAttendanceForMember(_store.activeGymId(), _memberId);
    if (!self)
        co_return;
    // Both fields are set before the redraw; with the loading flag still on, _refresh would stop
    // at the spinner and hide the result.
    _loadError = error;
    _loading = false;
    _refresh();
}

// Sets or, with nullopt, clears the day filter. The title bar keeps its state and the store is not
// asked to read again.
void AttendanceScreen::setSelectedDate(const std::optional<QDate> &date)
{
    _selectedDate = date;
    _refresh();
}

// Discards the column and builds it anew, so no widget made below may be kept in a member across
// calls. What appears depends on the loading flag, the error text, the filter and the rows in the
// store.
void AttendanceScreen::_refresh()
{
    // Read first because the header needs the number of rows, counted after the filter.
    const RowList rows = rowsShown(_store, _memberId, _selectedDate);
    m_page->clearColumn();
    QVBoxLayout *column = m_page->column();
    column->addWidget(_buildHeaderCard(int(rows.size())));
    // While loading, only the header and a spinner are shown, even when the store already holds
    // rows from an earlier read.
    if (_loading) {
        column->addSpacing(ui::pad::Xl);
        column->addWidget(new ui::Spinner(QStringLiteral("attendanceSpinner")), 0, Qt::AlignHCenter);
        column->addStretch(1);
        return;
    }
    // A failed read says so (over the rows read before, if any): "no records" would be untrue.
    if (!_loadError.isEmpty()) {
        // The retry action starts the same fetch as the refresh button in the title bar.
        auto *failed = failed_read::box(
            QStringLiteral("attendanceLoadFailure"), [this] { (void)_fetchAttendance(); },
            column->parentWidget());
        failed_read::show(failed, QStringLiteral("the attendance"), _loadError);
        column->addWidget(failed);
    }
    // With rows the list is shown, below the failure box if the last read failed. Without rows the
    // placeholder appears only after an error-free read; after a failed one the box stands alone.
    if (!rows.isEmpty())
        column->addWidget(_buildAttendanceList(rows));
    else if (_loadError.isEmpty())
        column->addWidget(_emptyPlaceholder());
    // Takes up the spare height so that the content stays at the top.
    column->addStretch(1);
}

QWidget *AttendanceScreen::_buildHeaderCard(int count)
{
    auto *card = new ui::Card(QStringLiteral("attendanceHeaderCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(ui::pad::L, ui::pad::L, ui::pad::L, ui::pad::L);
    layout->setSpacing(ui::pad::M);
    auto *top = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    auto *title = memberlook::text(QStringLiteral("Member Records"), 17);
    title->setFont(ui::Theme::font(17, QFont::DemiBold));
    texts->addWidget(title);
    auto *id = memberlook::text(QStringLiteral("ID: ") + _memberId, 13, true);
    id->setObjectName(QStringLiteral("attendanceMemberId"));
    texts->addWidget(id);
    top->addLayout(texts, 1);
    // The count is shown only while a day is chosen. With 3 matching rows it reads "3 Found", and
    // with none it reads "0 Found" above the empty view.
    if (_selectedDate) {
        top->addWidget(accesslook::badge(QStringLiteral("attendanceFoundBadge"),
            QString::number(count) + QStringLiteral(" Found"), ui::Theme::color(ui::Token::Primary)));
    }
    layout->addLayout(top);
    layout->addWidget(_buildFilterRow());
    return card;
}

// Made new with each redraw, so the button's text, icon colour and text colour follow from
// _selectedDate alone and need no update code.
QWidget *AttendanceScreen::_buildFilterRow()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("attendanceFilterRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const QColor blue = ui::Theme::color(ui::Token::Primary);
    auto *filter
        = new QPushButton(_selectedDate ? dayText(*_selectedDate) : QStringLiteral("Filter by Date"), row);
    filter->setObjectName(QStringLiteral("attendanceFilterButton"));
    filter->setIcon(
        ui::makeIcon(ui::Icon::Calendar, _selectedDate ? blue : ui::Theme::color(ui::Token::Label)));
    filter->setCursor(Qt::PointingHandCursor);
    filter->setMinimumHeight(44);
    filter->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 10px; color: %2; "
                                         "padding: 0 14px; text-align: left; }")
                              .arg(ui::Theme::css(ui::Token::InputFill),
                                  _selectedDate ? blue.name() : ui::Theme::css(ui::Token::OnSurface)));
    // The task is dropped on purpose: the coroutine goes on by itself and applies the picked day
    // when the dialog closes.
    connect(filter, &QPushButton::clicked, this, [this] { (void)_pickDate(); });
    layout->addWidget(filter, 1);
    if (_selectedDate) {
        auto *clear = accesslook::iconButton(QStringLiteral("attendanceClearFilterButton"), ui::Icon::Close,
            ui::Theme::color(ui::Token::Error), QStringLiteral("Clear Filter"), row);
        // Clearing has its own button because closing the date picker without a choice leaves the
        // filter as it is.
        connect(clear, &QToolButton::clicked, this, [this] { setSelectedDate(std::nullopt); });
        layout->addWidget(clear);
    }
    return row;
}

// A static-style helper that asks for a day between 1 January 2020 and today. The optional and the
// name are taken by value because a coroutine keeps copies of its value parameters while
// suspended; a reference could outlive what it refers to.
QCoro::Task<std::optional<QDate>> AttendanceScreen::pickDay(
    QWidget *context, std::optional<QDate> chosen, QString objectName)
{
    ui::DatePicker picker;
    // Read once, so the preselected day and the upper limit agree even if midnight passes in
    // between.
    const QDate today = Clock::today();
    picker.initial = chosen.value_or(today);
    picker.first = QDate(2020, 1, 1);
    picker.last = today;
    picker.objectName = objectName;
    co_return co_await ui::OverlayManager::of(context)->pickDate(picker);
}

QCoro::Task<> AttendanceScreen::_pickDate()
{
    QPointer<AttendanceScreen> self(this);
    const QString objectName = QStringLiteral("attendanceDatePicker");
    const std::optional<QDate> picked = co_await pickDay(this, _selectedDate, objectName);
    // Two different ends of the wait: the screen is gone, or the dialog gave no day. In the second
    // case the current filter stays.
    if (!self || !picked)
        co_return;
    setSelectedDate(*picked);
}

// Adds one card per row, in the order the rows come in. A missing value is replaced by a text and
// does not drop the row.
QWidget *AttendanceScreen::_buildAttendanceList(const RowList &rows)
{
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("attendanceList"));
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ui::pad::S);
    const QColor green = ui::Theme::color(ui::Token::Success);
    const QColor red = ui::Theme::color(ui::Token::Error);
    for (const Row &row : rows) {
        // Decides the icon, its colour, the badge colour and the "success" property together, so
        // they cannot contradict each other within a row.
        const bool success = isSuccess(row.value(QStringLiteral("status")));
        const auto date = rowDate(row.value(QStringLiteral("date")));
        const QVariant method = row.value(QStringLiteral("method"));
        const QVariant status = row.value(QStringLiteral("status"));
        auto *card = new ui::Card(QStringLiteral("attendanceRow"));
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
        line->setSpacing(ui::pad::M);
        line->addWidget(accesslook::roundIcon(QStringLiteral("attendanceRowIcon"),
            success ? ui::Icon::Fingerprint : ui::Icon::Close, success ? green : red, 40));
        auto *left = new QVBoxLayout;
        // Date and time come from the same optional: without a readable moment the row says
        // "Unknown Date" and "--:--".
        auto *day = memberlook::text(date ? dayText(date->date()) : QStringLiteral("Unknown Date"), 15);
        day->setObjectName(QStringLiteral("attendanceRowDate"));
        day->setFont(ui::Theme::font(15, QFont::DemiBold));
        left->addWidget(day);
        // A row without a method is labelled "Manual".
        auto *how = memberlook::text(QStringLiteral("Method: ")
                + (method.isValid() && !method.isNull() ? Rows::text(method) : QStringLiteral("Manual")),
            12, true);
        how->setObjectName(QStringLiteral("attendanceRowMethod"));
        left->addWidget(how);
        line->addLayout(left, 1);
        auto *right = new QVBoxLayout;
        auto *time = memberlook::text(date ? timeText(date->time()) : QStringLiteral("--:--"), 14);
        time->setObjectName(QStringLiteral("attendanceRowTime"));
        time->setAlignment(Qt::AlignRight);
        right->addWidget(time);
        // Upper-cased for display only: "Present" appears as "PRESENT" in green, and a missing
        // status as "UNKNOWN" in red.
        const QString statusText
            = (status.isValid() && !status.isNull() ? Rows::text(status) : QStringLiteral("Unknown"))
                  .toUpper();
        auto *badge
            = accesslook::badge(QStringLiteral("attendanceRowStatus"), statusText, success ? green : red);
        badge->setProperty("success", success);
        right->addWidget(badge, 0, Qt::AlignRight);
        line->addLayout(right);
        layout->addWidget(card);
    }
    return list;
}

// The view for a read that succeeded but left nothing to show. It distinguishes a day without logs
// from a member without any, because with a filter set other days may still have rows.
QWidget *AttendanceScreen::_emptyPlaceholder()
{
    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("attendanceEmptyView"));
    auto *layout = new QVBoxLayout(empty);
    layout->setContentsMargins(0, 48, 0, 0);
    layout->setSpacing(ui::pad::S);
    layout->addWidget(accesslook::roundIcon(QStringLiteral("attendanceEmptyIcon"), ui::Icon::CalendarCheck,
                          ui::Theme::color(ui::Token::Hint), 64),
        0, Qt::AlignHCenter);
    // The texts wrap: they take the column's whole width and centre their lines in it. Placed
    // at their preferred width instead, a wrapping label is given the height its text takes
    // in the whole width and cut when the narrower place breaks it into more lines.
    auto *title = memberlook::text(QStringLiteral("No Records Found"), 17);
    title->setObjectName(QStringLiteral("attendanceEmptyTitle"));
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(title);
    // Chosen when the view is built; changing the filter rebuilds the column and with it this
    // text.
    auto *text = memberlook::text(_selectedDate ? QStringLiteral("No logs for ") + dayText(*_selectedDate)
                                                : QStringLiteral("This member hasn't logged attendance yet."),
        13, true);
    text->setObjectName(QStringLiteral("attendanceEmptyText"));
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(text);
    return empty;
}
