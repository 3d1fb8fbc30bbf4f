/*
 * Shows the activity log of the active gym as a list of cards that can be searched, filtered,
 * sorted and extended with older pages. Raw rows come from the store one page at a time,
 * _mapSupabaseLog turns them into entries kept in _entries, _filteredLogs picks and orders those
 * to show, and _buildLogCard draws them. Filters, reads and errors change only the fields of the
 * screen; _rebuild then redraws controls and list from those fields, so a new piece of state needs
 * a _rebuild after it changes. Reads are coroutines numbered by _readRun, and a result is used
 * only while its number is still the latest. The date filter is edited on a copy in a bottom sheet
 * and reaches the screen through setDateRange after "Apply".
 */
#include "LogScreen.h"

#include "DashboardParts.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "json/Json.h"
#include "system/Clock.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/controls/InputFilter.h"
#include "ui/controls/Lists.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "ui/widgets/StagedMaker.h"
#include "utils/RowValues.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// A row's id as its card names it. A bare number could be a member's id or an invoice's
// number, so it says which; an enquiry's id (its creation time) means nothing to a reader.
QString shownTargetId(const Row &row)
{
    // Both the card and the search use this text, so a change of wording here also changes what a
    // typed query can match.
    const QString id = Rows::text(row.value(QStringLiteral("targetId")));
    const QString target = Rows::text(row.value(QStringLiteral("target"))).toUpper();
    // An empty result tells _identityText that there is no id to show.
    if (id.isEmpty() || target == QLatin1String("ENQUIRY"))
        return {};
    if (target == QLatin1String("MEMBER"))
        return QStringLiteral("ID: ") + id;
    // A payment row is labelled by its invoice as well, so the stored id goes through
    // resolveInvoiceNo before it is shown.
    if (target == QLatin1String("PAYMENT") || target == QLatin1String("INVOICE"))
        return QStringLiteral("Invoice #") + AppStore::resolveInvoiceNo(id);
    // Any other target, or a row without one, has no label to put in front, so the id stands bare.
    return id;
}

// January comes first because dayMonth reads this list at month minus one: March is month 3 and
// takes entry 2.
const QStringList kMonths { QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
    QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"),
    QStringLiteral("Aug"), QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"),
    QStringLiteral("Dec") };

// Tells a value that is there from a missing key or a JSON null. Zero and empty text count as
// present, so a payment of amount 0 still gets its amount shown.
bool holds(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    return v.isValid() && !Json::isNull(v);
}

// A value that is not a map converts to an empty one, so callers can look up "name" or "role"
// without checking that the row has an operator.
QVariantMap operatorOf(const Row &row)
{
    return row.value(QStringLiteral("operator")).toMap();
}

// Upper case here lets the callers test for words such as "PAYMENT" whatever case the row was
// stored in.
QString actionOf(const Row &row)
{
    return Rows::text(row.value(QStringLiteral("action"))).toUpper();
}

// English month names whatever the machine's language.
QString dayMonth(const QDate &d)
{
    // The day is padded to two digits, so the 5th of March gives "05 Mar". The date must be valid:
    // an invalid QDate has month 0, which would index the list at -1.
    return QStringLiteral("%1 %2").arg(d.day(), 2, 10, QLatin1Char('0')).arg(kMonths.at(d.month() - 1));
}

QString dayMonthYear(const QDate &d)
{
    return dayMonth(d) + QLatin1Char(' ') + QString::number(d.year());
}

using dashboard_parts::textLabel;

// The names serve as keys: _build stores them on the type chips, and _rebuild compares them with
// the selected type and looks up the chip colour by them. A new type needs a name here and a
// colour there.
QString typeName(LogScreen::LogType type)
{
    switch (type) {
    case LogScreen::LogType::all:
        return QStringLiteral("all");
    case LogScreen::LogType::memberUpdate:
        return QStringLiteral("memberUpdate");
    case LogScreen::LogType::payment:
        return QStringLiteral("payment");
    case LogScreen::LogType::receipt:
        return QStringLiteral("receipt");
    }
    return {};
}

// _filteredLogs compares this name with the operator's role in lower case, so it must match the
// stored role exactly in that form. _rebuild also shows it, in capitals, on the role button.
QString roleName(LogScreen::RoleFilter role)
{
    switch (role) {
    case LogScreen::RoleFilter::all:
        return QStringLiteral("all");
    case LogScreen::RoleFilter::admin:
        return QStringLiteral("admin");
    case LogScreen::RoleFilter::reception:
        return QStringLiteral("reception");
    case LogScreen::RoleFilter::trainer:
        return QStringLiteral("trainer");
    }
    return {};
}

// The colour is used only for a selected chip; an unselected one takes the theme's input fill,
// whichever colour is passed.
QString chipStyle(const QColor &color, bool selected)
{
    if (selected)
        return QStringLiteral(
            "QToolButton { background: %1; color: white; border-radius: 16px; padding: 6px 12px; "
            "font-weight: 600; }")
            .arg(color.name());
    return QStringLiteral("QToolButton { background: %1; color: rgba(255,255,255,200); border-radius: 16px; "
                          "padding: 6px 12px; }")
        .arg(ui::Theme::css(ui::Token::InputFill));
}

// The working range of the date sheet while it is open.
struct SheetState
{
    // Starts as a copy of the screen's range and is changed by the rows of the sheet. Empty means
    // that no range has been chosen.
    std::optional<LogScreen::DateRange> working;
    // Taken once when the sheet opens, so the ranges made from it and the label that recognises
    // them are measured against the same moment, even if midnight passes meanwhile.
    QDateTime now;
    // Set once the widgets exist; whoever changes the working range calls it afterwards to bring
    // marks and dates up to date.
    std::function<void()> redraw;
};

// Shared by the custom range dialog and the date pickers opened from it. Either date may be empty
// until picked, and the two may be in the wrong order; _openCustomRangePicker settles both after
// the dialog closes.
struct CustomState
{
    std::optional<QDate> start;
    std::optional<QDate> end;
    std::function<void()> redraw;
};

// The custom range dialog from the date sheet; a chosen range becomes the sheet's working
// range. (Free coroutines: their arguments live in the coroutine, not in a lambda.)
QCoro::Task<> pickCustomInto(QPointer<LogScreen> screen, std::shared_ptr<SheetState> state)
{
    // The pointer turns null if the screen is destroyed, and it has to be tested before a member
    // function is called through it.
    if (!screen)
        co_return;
    const std::optional<LogScreen::DateRange> current = state->working;
    const std::optional<LogScreen::DateRange> picked = co_await screen->_openCustomRangePicker(current);
    // A cancelled dialog gives no value, and the working range then stays as it was.
    if (picked) {
        state->working = picked;
        state->redraw();
    }
}

// One date of the custom range dialog.
QCoro::Task<> pickDateInto(QPointer<QWidget> host, std::shared_ptr<CustomState> state, bool start)
{
    if (!host)
        co_return;
    ui::DatePicker picker;
    const QDate today = Clock::today();
    // The picker opens on the date already chosen. Without one, the end date falls back to the
    // start date and then to today: with a start on the 10th and no end, the end picker opens on
    // the 10th.
    picker.initial = start ? state->start.value_or(today) : state->end.value_or(state->start.value_or(today));
    picker.first = QDate(2000, 1, 1);
    picker.last = QDate(2100, 1, 1);
    ui::OverlayManager *overlays = ui::OverlayManager::of(host);
    const std::optional<QDate> picked = co_await overlays->pickDate(picker);
    // The dialog can be gone by the time the picker answers, and redraw writes to buttons inside
    // it, so the host is tested again after the wait.
    if (!picked || !host)
        co_return;
    (start ? state->start : state->end) = *picked;
    state->redraw();
}

} // namespace

LogScreen::LogScreen(AppStore *store, AdminStore *admin, QWidget *parent)
    : QWidget(parent), _store(store ? *store : AppStore::instance()),
      _admin(admin ? *admin : AdminStore::instance())
{
    setObjectName(QStringLiteral("LogScreen"));
    // The widgets have to exist before the first read, because _loadInitialLogs redraws the screen
    // before it waits for any rows.
    _build();
    // A read that failed is made again once the backend answers again.
    failed_read::whenBackendBack(this, [this] {
        // Only a failed read that is not already being repeated needs another try.
        if (!_loadError || _loading)
            return;
        // Without entries it was the first page that failed. Otherwise an older page failed, and
        // reading on from there keeps the cards already shown.
        if (_entries.isEmpty())
            (void)_loadInitialLogs();
        else
            (void)_loadMoreLogs();
    });
    (void)_loadInitialLogs();
}

// Asked anew at each use rather than kept, so a read or redraw goes by the gym that is active at
// that moment. Empty means that none is selected.
QString LogScreen::_gymId() const
{
    return _admin.activeGymId();
}

// --- Rows to entries -------------------------------------------------------------------

LogScreen::LogEntry LogScreen::_mapSupabaseLog(const Row &row)
{
    LogEntry e;
    const QString action = actionOf(row);
    // The first match decides, so an action naming both a payment and a receipt counts as a
    // payment. UPDATE_RECEIPT_SETTINGS lands in the receipt group, and whatever matches none of
    // these words, such as ASSIGN_WORKOUT, is filed under member updates.
    if (action.contains(QLatin1String("PAYMENT")))
        e.type = LogType::payment;
    else if (action.contains(QLatin1String("INVOICE")) || action.contains(QLatin1String("RECEIPT"))
        || action.contains(QLatin1String("SETTINGS")))
        e.type = LogType::receipt;
    else
        e.type = LogType::memberUpdate;
    // This plain form, "ADD PAYMENT" for ADD_PAYMENT, is what the search looks in; the card takes
    // its wording from _actionText.
    e.title = QString(action).replace(QLatin1Char('_'), QLatin1Char(' '));
    const QString created = Rows::text(row.value(QStringLiteral("createdAt"))).trimmed();
    std::optional<QDateTime> time = Rows::readIsoDateTime(created);
    // A value that does not read as a date with a time is tried as a bare date, which then counts
    // from midnight.
    if (!time) {
        const QDate day = QDate::fromString(created, Qt::ISODate);
        if (day.isValid())
            time = QDateTime(day, QTime(0, 0));
    }
    // Local time is what the filter, the card's date and the relative age work in. A row whose
    // time cannot be read gets the present moment, so it sorts among the newest.
    e.time = time ? time->toLocalTime() : Clock::now();
    const QVariantMap op = operatorOf(row);
    e.operatorName = holds(op, QStringLiteral("name")) ? Rows::text(op.value(QStringLiteral("name")))
                                                       : QStringLiteral("Unknown");
    // The whole row is kept because the role filter, the id search and the card read fields that
    // the entry has no member for.
    e.row = row;
    return e;
}

QString LogScreen::_norm(const QString &text)
{
    return text.trimmed().toLower();
}

// Works on the loaded entries only and leaves _entries untouched, so loosening a filter brings
// entries back without a read. An entry has to pass each filter that is set.
QList<LogScreen::LogEntry> LogScreen::_filteredLogs() const
{
    QList<LogEntry> out;
    const QString q = _norm(m_search ? m_search->text() : QString());
    QDateTime from, to;
    if (_dateRange) {
        // The range is widened to whole days whatever times it carries: a range from the 3rd at
        // 15:00 to the 5th at 09:00 runs from the 3rd at 00:00 to 86400 seconds after the 5th at
        // 00:00.
        from = QDateTime(_dateRange->start.date(), QTime(0, 0));
        to = QDateTime(_dateRange->end.date(), QTime(0, 0)).addSecs(86400);
    }
    for (const LogEntry &e : _entries) {
        if (_selectedType != LogType::all && e.type != _selectedType)
            continue;
        // A row without an operator or role yields empty text here, so it shows only under "All
        // Roles".
        if (_roleFilter != RoleFilter::all
            && Rows::text(operatorOf(e.row).value(QStringLiteral("role"))).toLower() != roleName(_roleFilter))
            continue;
        if (!q.isEmpty()) {
            // The id as stored and as the card shows it ("000123" finds invoice 123).
            const QString target = _norm(Rows::text(e.row.value(QStringLiteral("targetId"))));
            // One hit is enough: operator name, title, stored id or shown id. Both sides go
            // through _norm, so case and outer spaces do not matter.
            if (!_norm(e.operatorName).contains(q) && !_norm(e.title).contains(q) && !target.contains(q)
                && !_norm(shownTargetId(e.row)).contains(q))
                continue;
        }
        if (_dateRange) {
            const QDateTime t = e.time.toLocalTime();
            if (t < from || t > to)
                continue;
        }
        out.append(e);
    }
    const bool oldest = _sortOption == SortOption::oldest;
    // The stable sort leaves entries of the same time in the order they were loaded, so they do
    // not change places from one redraw to the next.
    std::stable_sort(out.begin(), out.end(), [oldest](const LogEntry &a, const LogEntry &b) {
        return oldest ? a.time < b.time : a.time > b.time;
    });
    return out;
}

// A sort order other than newest counts too, though it hides nothing, so that "Clear" is offered
// to undo it. _rebuild also uses the answer to choose between "No matching logs" and "No activity
// yet".
bool LogScreen::_isFilterActive() const
{
    return _selectedType != LogType::all || _dateRange.has_value()
        || !(m_search ? m_search->text() : QString()).trimmed().isEmpty() || _roleFilter != RoleFilter::all
        || _sortOption != SortOption::newest;
}

void LogScreen::_clearFilters()
{
    _selectedType = LogType::all;
    _roleFilter = RoleFilter::all;
    _dateRange.reset();
    _sortOption = SortOption::newest;
    // Clearing the field would emit textChanged and redraw the list once by itself; with the
    // signal held back, the single _rebuild below does it for all the filters together.
    const QSignalBlocker block(m_search);
    m_search->clear();
    _rebuild();
}

// Known actions get a wording of their own, looked up in a table made on the first call. Others
// keep their own words with spaces for underscores, so a new kind of action still shows something
// readable: EDIT_MEMBER becomes "EDIT MEMBER".
QString LogScreen::_actionText(const Row &row)
{
    static const QHash<QString, QString> texts {
        { QStringLiteral("DELETE_MEMBER"), QStringLiteral("DELETED MEMBER") },
        { QStringLiteral("ADD_PAYMENT"), QStringLiteral("PAYMENT RECEIVED") },
        { QStringLiteral("RENEW_MEMBER"), QStringLiteral("MEMBERSHIP RENEWED") },
        { QStringLiteral("ASSIGN_WORKOUT"), QStringLiteral("WORKOUT ASSIGNED") },
        { QStringLiteral("REMOVE_WORKOUT"), QStringLiteral("WORKOUT REMOVED") },
        { QStringLiteral("ADD_MEMBER"), QStringLiteral("NEW MEMBER ADDED") },
        { QStringLiteral("MARK_OUT_MEMBER"), QStringLiteral("MEMBER MARKED OUT") },
        { QStringLiteral("MARK_IN_MEMBER"), QStringLiteral("MEMBER MARKED IN") },
        { QStringLiteral("UPDATE_RECEIPT_SETTINGS"), QStringLiteral("RECEIPT SETTINGS UPDATED") },
    };
    const QString action = actionOf(row);
    const auto it = texts.constFind(action);
    return it != texts.constEnd() ? it.value() : QString(action).replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString LogScreen::_rightMetaText(const Row &row) const
{
    const QString action = actionOf(row);
    const QVariantMap meta = row.value(QStringLiteral("meta")).toMap();
    // A payment without an amount falls through to the test below, so PAYMENT alone gives empty
    // text, and the card then leaves out the label on the right.
    if (action.contains(QLatin1String("PAYMENT")) && holds(meta, QStringLiteral("amount"))) {
        QString out = _store.formatCurrency(Rows::number(meta.value(QStringLiteral("amount"))));
        if (holds(meta, QStringLiteral("mode")))
            out += QStringLiteral(" • ") + Rows::text(meta.value(QStringLiteral("mode")));
        return out;
    }
    // Member and renewal actions show the row's invoice number, which may be empty.
    if (action.contains(QLatin1String("MEMBER")) || action.contains(QLatin1String("RENEW")))
        return Rows::text(row.value(QStringLiteral("invoiceNo")));
    return {};
}

QString LogScreen::_identityText(const Row &row)
{
    const QString id = shownTargetId(row);
    const QString phone = Rows::text(row.value(QStringLiteral("targetPhone")));
    // An enquiry has no id worth showing, so its line is the phone number alone, without the dash
    // that marks a missing half elsewhere.
    if (Rows::text(row.value(QStringLiteral("target"))).toUpper() == QLatin1String("ENQUIRY"))
        return phone;
    if (id.isEmpty() && phone.isEmpty())
        return {};
    // When only one half is known a dash fills the other, so the id stays on the left and the
    // phone on the right. With both missing, the empty text returned above drops the whole line
    // from the card.
    return (id.isEmpty() ? QStringLiteral("—") : id) + QStringLiteral("   •   ")
        + (phone.isEmpty() ? QStringLiteral("—") : phone);
}

QString LogScreen::_formatDate(const QDateTime &time)
{
    return dayMonthYear(time.toLocalTime().date());
}

QString LogScreen::_formatRelativeDate(const QDateTime &time, const QDateTime &now)
{
    // Whole 24-hour periods, cut toward zero; a time ahead of now (a clock running fast)
    // counts as today.
    const qint64 d = time.secsTo(now) / 86400;
    // An entry from 20:00 last night read at 10:00 is 50400 seconds old, which is 0 whole periods,
    // so it still says "Today".
    if (d <= 0)
        return QStringLiteral("Today");
    if (d == 1)
        return QStringLiteral("Yesterday");
    if (d < 7)
        return QStringLiteral("%1d ago").arg(d);
    // Weeks and months are cut down as well: 13 days give 13 / 7 = 1, "1w ago", and 29 days give
    // "4w ago". From 30 days on months take over, so 45 days give 45 / 30 = 1, "1m ago".
    if (d < 30)
        return QStringLiteral("%1w ago").arg(d / 7);
    return QStringLiteral("%1m ago").arg(d / 30);
}

LogScreen::DateRange LogScreen::todayRange(const QDateTime &now)
{
    return { QDateTime(now.date(), QTime(0, 0)), now };
}

LogScreen::DateRange LogScreen::thisWeekRange(const QDateTime &now)
{
    // Qt counts Monday as day 1, so on a Thursday, day 4, this goes back 3 * 86400 seconds to
    // Monday. The start keeps the time of day of now; _filteredLogs moves it to midnight.
    return { now.addSecs(-qint64(now.date().dayOfWeek() - 1) * 86400), now };
}

LogScreen::DateRange LogScreen::thisMonthRange(const QDateTime &now)
{
    return { QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0)), now };
}

QString LogScreen::_getSelectedRangeLabel(const std::optional<DateRange> &range, const QDateTime &now)
{
    // An empty label matches none of the rows in the date sheet, so none is marked.
    if (!range)
        return {};
    // Only the days of the month are compared.
    const int startDay = range->start.date().day();
    const int endDay = range->end.date().day();
    const int today = now.date().day();
    // The tests run from the shortest range to the longest, and the first match wins. On a Monday
    // the week starts today, and on the 1st the month does, so either range then reads "Today".
    if (startDay == today && endDay == today)
        return QStringLiteral("Today");
    if (startDay == thisWeekRange(now).start.date().day() && endDay == today)
        return QStringLiteral("This Week");
    if (startDay == 1 && endDay == today)
        return QStringLiteral("This Month");
    return QStringLiteral("Custom Range");
}

QColor LogScreen::_operatorNameColor(const QString &role)
{
    const QString r = role.toLower();
    if (r == QLatin1String("admin"))
        return QColor(0x60, 0xA5, 0xFA);
    if (r == QLatin1String("trainer"))
        return QColor(0xF5, 0x9E, 0x0B);
    if (r == QLatin1String("staff") || r == QLatin1String("reception"))
        return QColor(0x34, 0xD3, 0x99);
    // The colour for other or missing roles is partly transparent, and so the card has to carry
    // the alpha over into its style sheet.
    return QColor(255, 255, 255, 179);
}

// Picks the colour and icon of a card by the words in its action. The first match wins, so the
// order of the tests is part of the result: REMOVE_WORKOUT gets the bin and not the dumbbell, and
// ADD_PAYMENT the wallet and not the plus sign.
LogScreen::ActionMeta LogScreen::_actionMetaFor(const QString &actionIn)
{
    const QString action = actionIn.toUpper();
    const auto has = [&action](std::initializer_list<const char *> words) {
        return std::any_of(words.begin(), words.end(),
            [&action](const char *w) { return action.contains(QLatin1String(w)); });
    };
    if (has({ "DELETE", "REMOVE" }))
        return { QColor(0xEF, 0x44, 0x44), ui::Icon::Bin };
    if (has({ "MARK_OUT" }))
        return { QColor(0xFF, 0xAB, 0x40), ui::Icon::Person };
    if (has({ "MARK_IN" }))
        return { QColor(0x69, 0xF0, 0xAE), ui::Icon::PersonAdd };
    if (has({ "PAYMENT", "CASH" }))
        return { QColor(0x22, 0xC5, 0x5E), ui::Icon::Wallet };
    if (has({ "INVOICE", "RECEIPT" }))
        return { QColor(0x06, 0xB6, 0xD4), ui::Icon::Receipt };
    // Has to come before the test for "NEW", since "RENEW" contains that word and would otherwise
    // be drawn as an addition.
    if (has({ "RENEW" }))
        return { QColor(0xA8, 0x55, 0xF7), ui::Icon::Refresh };
    if (has({ "WORKOUT" }))
        return { QColor(0xF9, 0x73, 0x16), ui::Icon::Dumbbell };
    // The general verbs stand near the end so that the subject of an action, where one is
    // recognised above, decides first: UPDATE_RECEIPT_SETTINGS has its receipt icon by now.
    if (has({ "ADD", "CREATE", "NEW" }))
        return { QColor(0x3B, 0x82, 0xF6), ui::Icon::Add };
    if (has({ "UPDATE", "EDIT", "MODIFY" }))
        return { QColor(0x8B, 0x5C, 0xF6), ui::Icon::Bill };
    return { QColor(0x94, 0xA3, 0xB8), ui::Icon::Info };
}

// Takes the operator's name, then the role with a capital, then "Unknown". A blank name or one
// that says "unknown" in any case counts as missing, so such a row with the role "trainer" shows
// "Trainer". A usable name is returned as stored.
QString LogScreen::operatorDisplayName(const Row &row)
{
    const QVariantMap op = operatorOf(row);
    const QString name = Rows::text(op.value(QStringLiteral("name")));
    if (holds(op, QStringLiteral("name")) && !name.trimmed().isEmpty()
        && name.trimmed().compare(QLatin1String("unknown"), Qt::CaseInsensitive) != 0)
        return name;
    const QString role = Rows::text(op.value(QStringLiteral("role")));
    if (!role.isEmpty())
        return role.left(1).toUpper() + role.mid(1);
    return QStringLiteral("Unknown");
}

// --- Filters ---------------------------------------------------------------------------

void LogScreen::setSelectedType(LogType type)
{
    // Unlike the other filters this one drops the loaded entries and starts again from the first
    // page. The read itself is not told the type; _filteredLogs applies it to whatever arrives.
    _selectedType = type;
    _entries.clear();
    _hasMore = true;
    _rebuild();
    (void)_loadInitialLogs();
}

void LogScreen::setRoleFilter(RoleFilter role)
{
    _roleFilter = role;
    _rebuild();
}

void LogScreen::setSortOption(SortOption sort)
{
    _sortOption = sort;
    _rebuild();
}

void LogScreen::setDateRange(const std::optional<DateRange> &range)
{
    _dateRange = range;
    _rebuild();
}

void LogScreen::setSearchText(const QString &text)
{
    m_search->setText(text); // rebuilds through textChanged
}

// --- Reads -----------------------------------------------------------------------------

QCoro::Task<> LogScreen::_loadInitialLogs()
{
    const QString gym = _gymId();
    if (gym.isEmpty()) {
        _rebuild();
        co_return;
    }
    // The screen may be destroyed while the read is under way. The guard lives in the coroutine,
    // so it can be tested after the wait before any member is touched.
    QPointer<LogScreen> self(this);
    // Each read takes a new number, which makes a read still waiting recognise itself as outdated
    // when it resumes.
    const quint64 run = ++_readRun;
    _loading = true;
    _loadError.reset();
    _rebuild();
    RowList rows;
    try {
        rows = co_await _store.readLogPage(gym, 0, kPageSize);
    } catch (const std::exception &e) {
        // An outdated read must not report its failure either: _loading and _loadError belong to
        // the newer one by now.
        if (!self || run != _readRun)
            co_return;
        _loading = false;
        _loadError = QString::fromUtf8(e.what());
        qDebug().noquote() << QStringLiteral("Activity log read failed: ") + *_loadError;
        _rebuild();
        co_return;
    }
    if (!self || run != _readRun)
        co_return; // overtaken by a newer read: its rows would mix with these
    QList<LogEntry> entries;
    entries.reserve(rows.size());
    for (const Row &r : std::as_const(rows))
        entries.append(_mapSupabaseLog(r));
    // The old entries are replaced only here, after success, so a failed read leaves in place
    // whatever was loaded before.
    _entries = entries;
    // A full page suggests that more rows follow. If the log ends exactly at a page border, one
    // further read returns no rows and settles it.
    _hasMore = rows.size() == kPageSize;
    _loading = false;
    _rebuild();
}

QCoro::Task<> LogScreen::_loadMoreLogs()
{
    // A read under way already covers a second click, and two at once would start from the same
    // offset and fetch the same rows twice.
    if (_loading || !_hasMore)
        co_return;
    const QString gym = _gymId();
    if (gym.isEmpty())
        co_return;
    QPointer<LogScreen> self(this);
    const quint64 run = ++_readRun;
    _loading = true;
    _loadError.reset();
    _rebuild();
    // Counts all the loaded entries, not the filtered ones, because the store pages through the
    // unfiltered log: after two full pages the next read starts at 2 * kPageSize.
    const int offset = int(_entries.size());
    RowList rows;
    try {
        rows = co_await _store.readLogPage(gym, offset, kPageSize);
    } catch (const std::exception &e) {
        if (!self || run != _readRun)
            co_return;
        // The entries stay, so _rebuild keeps the cards and puts the retry row below them.
        _loading = false;
        _loadError = QString::fromUtf8(e.what());
        qDebug().noquote() << QStringLiteral("Activity log read failed: ") + *_loadError;
        _rebuild();
        co_return;
    }
    if (!self || run != _readRun)
        co_return;
    for (const Row &r : std::as_const(rows))
        _entries.append(_mapSupabaseLog(r));
    _hasMore = rows.size() == kPageSize;
    _loading = false;
    _rebuild();
}

QCoro::Task<> LogScreen::_onPullToRefresh()
{
    // With the entries gone, the redraw at the start of the read shows the large spinner instead
    // of old cards. A refresh that fails therefore ends on the first-page error with its "Retry".
    _entries.clear();
    _hasMore = true;
    co_await _loadInitialLogs();
}

// --- Drawing ---------------------------------------------------------------------------

void LogScreen::_build()
{
    // Makes the fixed parts of the screen once. Texts, colours and visibility that depend on state
    // are left to _rebuild, which is called at the end and has to find all of these widgets in
    // place.
    QVBoxLayout *page = dashboard_parts::pageColumn(this);
    QHBoxLayout *barRow = dashboard_parts::pageBar(this, page, QStringLiteral("logBar"), 56, true);
    QWidget *bar = barRow->parentWidget();
    barRow->setContentsMargins(16, 0, 12, 0);
    auto *icon = new QLabel(bar);
    icon->setPixmap(ui::iconPixmap(ui::Icon::CalendarCheck, 22, Qt::white, devicePixelRatioF()));
    barRow->addWidget(icon);
    barRow->addWidget(textLabel(QStringLiteral("logTitle"), QStringLiteral("Activity Logs"), 18,
                          QFont::DemiBold, QStringLiteral("white")),
        1);
    auto *refresh = new ui::RefreshButton(QStringLiteral("logRefresh"), bar);
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setHandler([this] { return _onPullToRefresh(); });
    refresh->bindShortcut(this);
    barRow->addWidget(refresh);

    // First filter row: search and the date button.
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 10, 12, 4);
    searchRow->setSpacing(8);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("logSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search name, ID or invoice"));
    m_search->setClearButtonEnabled(true);
    // Typed or pasted text keeps no control characters, as in every field of the kit.
    m_search->setValidator(ui::InputFilter::plainText(m_search));
    m_search->addAction(
        ui::makeIcon(ui::Icon::Search, QColor(255, 255, 255, 150)), QLineEdit::LeadingPosition);
    m_search->setMinimumHeight(42);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border-radius: 12px; "
                                           "padding: 0 8px; border: none; }")
                                .arg(ui::Theme::css(ui::Token::InputFill)));
    // Runs for typing, for the field's clear button and for setSearchText alike, so none of them
    // needs a redraw of its own.
    connect(m_search, &QLineEdit::textChanged, this, [this] { _rebuild(); });
    searchRow->addWidget(m_search, 1);
    m_date = new QToolButton(this);
    m_date->setObjectName(QStringLiteral("logDateButton"));
    m_date->setIconSize(QSize(22, 22));
    m_date->setFixedSize(42, 42);
    m_date->setToolTip(QStringLiteral("Select Date Range"));
    connect(m_date, &QToolButton::clicked, this, [this] { (void)_openDatePopup(); });
    searchRow->addWidget(m_date);
    page->addLayout(searchRow);

    // Second filter row, scrolling sideways.
    auto *filters = new QScrollArea(this);
    filters->setObjectName(QStringLiteral("logFilters"));
    filters->setFrameShape(QFrame::NoFrame);
    filters->setWidgetResizable(true);
    filters->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    filters->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    filters->setFixedHeight(54);
    auto *filterBox = new QWidget;
    filterBox->setObjectName(QStringLiteral("logFilterBox"));
    m_filterRow = new QHBoxLayout(filterBox);
    m_filterRow->setContentsMargins(12, 6, 12, 6);
    m_filterRow->setSpacing(8);
    m_clear = new QToolButton(filterBox);
    m_clear->setObjectName(QStringLiteral("logClear"));
    m_clear->setText(QStringLiteral("Clear"));
    // Styled once for good, because this chip has a single look and is simply hidden while there
    // is nothing to clear.
    m_clear->setStyleSheet(chipStyle(QColor(0xEF, 0x44, 0x44), true));
    connect(m_clear, &QToolButton::clicked, this, &LogScreen::_clearFilters);
    m_filterRow->addWidget(m_clear);
    struct ChipSpec
    {
        const char *name;
        QString label;
        LogType type;
    };
    const QList<ChipSpec> chips { { "logTypeAll", QStringLiteral("All"), LogType::all },
        { "logTypePayment", QStringLiteral("Payment"), LogType::payment },
        { "logTypeReceipt", QStringLiteral("Receipt"), LogType::receipt },
        { "logTypeMember", QStringLiteral("Member"), LogType::memberUpdate } };
    for (const ChipSpec &c : chips) {
        auto *chip = new QToolButton(filterBox);
        chip->setObjectName(QLatin1String(c.name));
        chip->setText(c.label);
        // _rebuild reads this property back to find the chip's colour and whether it is the
        // selected one.
        chip->setProperty("logType", typeName(c.type));
        chip->setCursor(Qt::PointingHandCursor);
        // Copied because the loop's reference ends with this function, while the click handler
        // lives on with the chip.
        const LogType type = c.type;
        connect(chip, &QToolButton::clicked, this, [this, type] { setSelectedType(type); });
        m_typeChips.append(chip);
        m_filterRow->addWidget(chip);
    }
    auto *separator = new QWidget(filterBox);
    separator->setFixedSize(1, 24);
    separator->setStyleSheet(QStringLiteral("background: rgba(255,255,255,40);"));
    m_filterRow->addWidget(separator);

    // Makes a button whose menu opens at a click, with one callback for each entry. The button's
    // text is set in _rebuild, since it names the current choice.
    const auto menuButton
        = [&](const QString &objectName, const QList<std::pair<QString, std::function<void()>>> &items) {
              auto *button = new QToolButton(filterBox);
              button->setObjectName(objectName);
              button->setPopupMode(QToolButton::InstantPopup);
              auto *menu = new QMenu(button);
              menu->setObjectName(objectName + QStringLiteral("Menu"));
              for (const auto &[label, action] : items) {
                  QAction *a = menu->addAction(label);
                  // The callback is copied into the connection, so the list of items may go away
                  // after the call. With the screen as context, the connection ends when the
                  // screen does.
                  connect(a, &QAction::triggered, this, action);
              }
              button->setMenu(menu);
              m_filterRow->addWidget(button);
              return button;
          };
    m_role = menuButton(QStringLiteral("logRoleMenu"),
        { { QStringLiteral("All Roles"), [this] { setRoleFilter(RoleFilter::all); } },
            { QStringLiteral("Admin"), [this] { setRoleFilter(RoleFilter::admin); } },
            { QStringLiteral("Reception"), [this] { setRoleFilter(RoleFilter::reception); } },
            { QStringLiteral("Trainer"), [this] { setRoleFilter(RoleFilter::trainer); } } });
    m_sort = menuButton(QStringLiteral("logSortMenu"),
        { { QStringLiteral("Newest First"), [this] { setSortOption(SortOption::newest); } },
            { QStringLiteral("Oldest First"), [this] { setSortOption(SortOption::oldest); } } });
    m_filterRow->addStretch(1);
    filters->setWidget(filterBox);
    page->addWidget(filters);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("logScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("logBody"));
    m_list = new QVBoxLayout(m_body);
    m_list->setContentsMargins(12, 6, 12, 24);
    m_list->setSpacing(10);
    // Has to exist before the _rebuild at the end of this function, which stops it before clearing
    // the list.
    m_cards = new StagedMaker(this);
    m_scroll->setWidget(m_body);
    page->addWidget(m_scroll, 1);
    auto *pull = new ui::PullToRefresh(m_scroll, [this] { return _onPullToRefresh(); });
    // Without a gym there is nothing to read, so the pull gesture is turned off.
    pull->setCanPull([this] { return !_gymId().isEmpty(); });
    _rebuild();
}

// The name is also the stem for the parts: "logNoGym" gives "logNoGymTitle" and "logNoGymMessage".
// The box is made without a parent and gets one when the caller adds it to the list.
QWidget *LogScreen::_buildEmptyState(const QString &objectName, const QString &title, const QString &message)
{
    auto *box = new QWidget;
    box->setObjectName(objectName);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 48, 24, 24);
    column->setSpacing(6);
    auto *icon = new QLabel;
    icon->setPixmap(ui::iconPixmap(ui::Icon::Info, 44, QColor(255, 255, 255, 90), devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *t = textLabel(
        objectName + QStringLiteral("Title"), title, 17, QFont::DemiBold, QStringLiteral("white"));
    t->setAlignment(Qt::AlignCenter);
    column->addWidget(t);
    auto *m = textLabel(objectName + QStringLiteral("Message"), message, 14, QFont::Normal,
        QStringLiteral("rgba(255,255,255,150)"));
    m->setAlignment(Qt::AlignCenter);
    m->setWordWrap(true);
    column->addWidget(m);
    return box;
}

QWidget *LogScreen::_buildLogCard(const LogEntry &entry)
{
    const Row &row = entry.row;
    const QString action = actionOf(row);
    const ActionMeta meta = _actionMetaFor(action);
    const QString who = operatorDisplayName(row);
    const QColor roleColor = _operatorNameColor(Rows::text(operatorOf(row).value(QStringLiteral("role"))));
    // Written out as rgba because QColor::name() gives no alpha by default, and the colour for
    // unknown roles has an alpha of 179.
    const QString roleCss = QStringLiteral("rgba(%1,%2,%3,%4)")
                                .arg(roleColor.red())
                                .arg(roleColor.green())
                                .arg(roleColor.blue())
                                .arg(roleColor.alpha());
    // The badge behind the icon gets the same colour at alpha 40 of 255, a faint tint that leaves
    // the icon itself clear.
    QColor wash = meta.color;
    wash.setAlpha(40);
    // Made in the list it goes to, its parts in it: a card made apart and then moved into the
    // list had its whole tree styled again there.
    auto *card = new QWidget(m_body);
    card->setObjectName(QStringLiteral("logCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The card and every text of it from one style sheet: a sheet of each label's own would
    // be parsed and matched again for every label of every card of the list.
    card->setStyleSheet(QStringLiteral(
        "#logCard { background: %1; border-radius: 14px; border-left: 4px solid %2; }"
        "#logCardBadge { background: rgba(%3,%4,%5,%6); border-radius: 18px; }"
        "#logCardTitle { color: white; }"
        "#logCardAction, #logCardRight { color: %2; }"
        "#logCardIdentity { color: rgba(255,255,255,170); }"
        "#logChangeChip { background: rgba(249,115,22,40); color: #F97316; border-radius: 8px; "
        "padding: 2px 8px; }"
        "#logCardDivider { background: rgba(255,255,255,20); }"
        "#logCardTime { color: rgba(255,255,255,150); }"
        "#logCardInitial { background: rgba(255,255,255,20); color: %7; border-radius: 11px; }"
        "#logCardOperator { color: %7; }")
                            .arg(ui::Theme::css(ui::Token::Card), meta.color.name())
                            .arg(wash.red())
                            .arg(wash.green())
                            .arg(wash.blue())
                            .arg(wash.alpha())
                            .arg(roleCss));
    // Makes the card's text labels. The object name selects the rule in the card's style sheet, so
    // a label under a new name needs a rule there to get its colour.
    const auto label = [card](const QString &objectName, const QString &text, int size, QFont::Weight weight,
                           QWidget *in = nullptr) {
        auto *l = new QLabel(text, in ? in : card);
        l->setObjectName(objectName);
        // Names and other values show exactly as stored. With Qt's automatic format, text that
        // looks like markup would be rendered as such.
        l->setTextFormat(Qt::PlainText);
        l->setFont(ui::Theme::font(size, weight));
        // Mouse events go through the text to the widget beneath it.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        return l;
    };
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(6);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    auto *badge = new QLabel(card);
    badge->setObjectName(QStringLiteral("logCardBadge"));
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(ui::iconPixmap(meta.icon, 20, meta.color, devicePixelRatioF()));
    head->addWidget(badge, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    // A settings change concerns no person, so it has a fixed title. Other rows show the target's
    // name, with "Member" standing in where it is missing or null.
    const QString titleText = action.contains(QLatin1String("SETTINGS"))
        ? QStringLiteral("System Settings")
        : (row.value(QStringLiteral("targetName")).isValid()
                    && !Json::isNull(row.value(QStringLiteral("targetName")))
                ? Rows::text(row.value(QStringLiteral("targetName")))
                : QStringLiteral("Member"));
    auto *title = label(QStringLiteral("logCardTitle"), titleText, 15, QFont::DemiBold);
    // An explicit minimum replaces the label's own, which is the full width of its text, so a long
    // name can be squeezed down to 60 pixels instead of forcing the card wider.
    title->setMinimumWidth(60);
    title->setProperty("fullText", titleText);
    titles->addWidget(title);
    titles->addWidget(label(QStringLiteral("logCardAction"), _actionText(row), 12, QFont::DemiBold));
    head->addLayout(titles, 1);
    const QString right = _rightMetaText(row);
    if (!right.isEmpty())
        head->addWidget(label(QStringLiteral("logCardRight"), right, 13, QFont::Bold), 0, Qt::AlignTop);
    column->addLayout(head);

    const QString line = _identityText(row);
    if (!line.isEmpty())
        column->addWidget(label(QStringLiteral("logCardIdentity"), line, 12, QFont::Normal));

    // A missing "meta" or "changedFields" turns into an empty map or list on the way, so rows
    // without changes simply get no strip of chips.
    const QVariantList changed
        = row.value(QStringLiteral("meta")).toMap().value(QStringLiteral("changedFields")).toList();
    if (!changed.isEmpty()) {
        auto *chips = new QWidget(card);
        chips->setObjectName(QStringLiteral("logCardChanges"));
        auto *chipRow = new QHBoxLayout(chips);
        chipRow->setContentsMargins(0, 0, 0, 0);
        chipRow->setSpacing(6);
        for (const QVariant &field : changed)
            chipRow->addWidget(
                label(QStringLiteral("logChangeChip"), Rows::text(field), 11, QFont::Medium, chips));
        // Takes up the spare width so that the chips keep their own size at the left.
        chipRow->addStretch(1);
        column->addWidget(chips);
    }

    auto *divider = new QWidget(card);
    divider->setObjectName(QStringLiteral("logCardDivider"));
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    auto *foot = new QHBoxLayout;
    // The age is worked out when the card is made, so "Today" stays as it is until the next
    // _rebuild.
    foot->addWidget(label(QStringLiteral("logCardTime"),
        _formatDate(entry.time) + QStringLiteral(" • ") + _formatRelativeDate(entry.time, Clock::now()), 12,
        QFont::Normal));
    foot->addStretch(1);
    auto *initial = label(QStringLiteral("logCardInitial"),
        who.isEmpty() ? QStringLiteral("?") : who.left(1).toUpper(), 11, QFont::Bold);
    initial->setFixedSize(22, 22);
    initial->setAlignment(Qt::AlignCenter);
    foot->addWidget(initial);
    foot->addWidget(label(QStringLiteral("logCardOperator"), who, 12, QFont::DemiBold));
    column->addLayout(foot);
    return card;
}

void LogScreen::_rebuild()
{
    // The list stands for the whole set of controls: _build makes the buttons and chips used below
    // before it, so once it is there they are too.
    if (!m_list)
        return;
    // The controls follow the state.
    m_clear->setVisible(_isFilterActive());
    static const QHash<QString, QColor> chipColors { { QStringLiteral("all"), QColor(0x00, 0x7A, 0xFF) },
        { QStringLiteral("payment"), QColor(0x22, 0xC5, 0x5E) },
        { QStringLiteral("receipt"), QColor(0x06, 0xB6, 0xD4) },
        { QStringLiteral("memberUpdate"), QColor(0x3B, 0x82, 0xF6) } };
    for (QToolButton *chip : std::as_const(m_typeChips)) {
        const QString type = chip->property("logType").toString();
        chip->setStyleSheet(chipStyle(chipColors.value(type), type == typeName(_selectedType)));
    }
    const bool roleSet = _roleFilter != RoleFilter::all;
    m_role->setText(
        (roleSet ? roleName(_roleFilter).toUpper() : QStringLiteral("Role")) + QStringLiteral("  ▾"));
    // The menus' own arrow is part of their text.
    const QString noIndicator = QStringLiteral(" QToolButton::menu-indicator { image: none; width: 0; }");
    m_role->setStyleSheet(chipStyle(QColor(0x8B, 0x5C, 0xF6), roleSet) + noIndicator);
    const bool sortSet = _sortOption != SortOption::newest;
    m_sort->setText((sortSet ? QStringLiteral("OLDEST") : QStringLiteral("Sort")) + QStringLiteral("  ▾"));
    m_sort->setStyleSheet(chipStyle(QColor(0x8B, 0x5C, 0xF6), sortSet) + noIndicator);
    m_date->setIcon(ui::makeIcon(ui::Icon::Calendar, Qt::white));
    m_date->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border-radius: 12px; }")
            .arg(_dateRange ? ui::Theme::css(ui::Token::Primary) : ui::Theme::css(ui::Token::InputFill)));

    // Cards still waiting to be made belong to the old list. They must be stopped before it is
    // emptied, or they would be inserted among the new items.
    m_cards->stop();
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Deleted later and not at once, because a redraw can start from a click on a button
            // in this very list, such as "Retry", whose signal is still being handled. Hiding it
            // first takes it off the screen straight away.
            w->deleteLater();
        }
        // Removes the layout's item, which is separate from the widget; for a stretch it is all
        // there is.
        delete item;
    }

    // The states are tested in order and each returns early: no gym, first read under way, first
    // read failed, nothing to show, and last the cards.
    if (_gymId().isEmpty()) {
        m_list->addWidget(_buildEmptyState(QStringLiteral("logNoGym"), QStringLiteral("No gym selected"),
            QStringLiteral("Choose a gym to view its activity logs.")));
        m_list->addStretch(1);
        return;
    }
    // The large spinner is only for an empty list. When an older page is loading, the cards stay
    // and a small spinner follows them.
    if (_entries.isEmpty() && _loading) {
        m_list->addStretch(1);
        m_list->addWidget(new ui::Spinner(QStringLiteral("logSpinner"), 36, 3.5), 0, Qt::AlignHCenter);
        m_list->addStretch(1);
        return;
    }
    // The same error box serves both reads. For the first page it sits lower, with a margin of 40
    // instead of 8, and its button repeats the read that failed.
    const auto retryRow = [this](bool firstPage) {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("logError"));
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(12, firstPage ? 40 : 8, 12, 8);
        auto *message = textLabel(QStringLiteral("logErrorText"),
            QStringLiteral("Could not load the activity log.\n") + _loadError.value_or(QString()), 14,
            QFont::Normal, ui::Theme::css(ui::Token::Error));
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        column->addWidget(message);
        auto *retry = new QPushButton(QStringLiteral("Retry"));
        retry->setObjectName(QStringLiteral("logRetry"));
        connect(retry, &QPushButton::clicked, this, [this, firstPage] {
            if (firstPage)
                (void)_loadInitialLogs();
            else
                (void)_loadMoreLogs();
        });
        column->addWidget(retry, 0, Qt::AlignHCenter);
        return box;
    };
    if (_entries.isEmpty() && _loadError) {
        m_list->addWidget(retryRow(true));
        m_list->addStretch(1);
        return;
    }
    const QList<LogEntry> shown = _filteredLogs();
    if (shown.isEmpty()) {
        // Tells a log hidden by the filters from one that has no entries, so the reader knows
        // whether clearing the filters could help.
        if (_isFilterActive())
            m_list->addWidget(
                _buildEmptyState(QStringLiteral("logNoMatch"), QStringLiteral("No matching logs"),
                    QStringLiteral("Try adjusting or clearing your filters.")));
        else
            m_list->addWidget(_buildEmptyState(QStringLiteral("logEmpty"), QStringLiteral("No activity yet"),
                QStringLiteral("Activity on this gym will show up here.")));
        m_list->addStretch(1);
        return;
    }
    // The cards come a few per turn, each in its place ahead of what closes the list: a
    // filter cleared over a long log would otherwise make, polish and lay out every card of
    // it in the one turn.
    m_cards->start(
        shown.size(),
        [this, shown](qsizetype i) {
            // The maker holds its own copy of the filtered list, so cards made in later turns
            // still match the indexes given at the start, even if _entries changes.
            QWidget *card = _buildLogCard(shown.at(i));
            // Card i goes to position i, ahead of the button or spinner and the stretch added
            // below. This relies on the cards being made in ascending order.
            m_list->insertWidget(int(i), card);
            return card;
        },
        kFirstCards);
    // What closes the list depends on the last read: a spinner while it runs, the error with
    // "Retry" after a failure, otherwise the button for the next page. At the end of the log there
    // is none of these.
    if (_hasMore) {
        if (_loading) {
            m_list->addWidget(new ui::Spinner(QStringLiteral("logMoreSpinner"), 24, 3), 0, Qt::AlignHCenter);
        } else if (_loadError) {
            m_list->addWidget(retryRow(false));
        } else {
            auto *more = new QPushButton(QStringLiteral("Load older logs"));
            more->setObjectName(QStringLiteral("logLoadMore"));
            more->setCursor(Qt::PointingHandCursor);
            connect(more, &QPushButton::clicked, this, [this] { (void)_loadMoreLogs(); });
            m_list->addWidget(more, 0, Qt::AlignHCenter);
        }
    }
    m_list->addStretch(1);
}

// --- Date range ------------------------------------------------------------------------

QCoro::Task<> LogScreen::_openDatePopup()
{
    QPointer<LogScreen> self(this);
    auto state = std::make_shared<SheetState>();
    state->now = Clock::now();
    state->working = _dateRange;

    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("dateRangeSheet"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(6);
    column->addWidget(textLabel(QStringLiteral("dateRangeTitle"), QStringLiteral("Select Date Range"), 17,
        QFont::Bold, QStringLiteral("white")));
    QList<QPushButton *> rows;
    const auto addRow = [&](const QString &label, const QString &objectName) {
        auto *b = ui::choiceButton(objectName, label, false);
        // Has to be the same text that _getSelectedRangeLabel returns, because redraw marks the
        // row whose label equals it. The button's own text cannot serve, as it gains a tick.
        b->setProperty("rangeLabel", label);
        column->addWidget(b);
        rows.append(b);
        return b;
    };
    QPushButton *today = addRow(QStringLiteral("Today"), QStringLiteral("rangeToday"));
    QPushButton *week = addRow(QStringLiteral("This Week"), QStringLiteral("rangeWeek"));
    QPushButton *month = addRow(QStringLiteral("This Month"), QStringLiteral("rangeMonth"));
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,30);"));
    column->addWidget(divider);
    QPushButton *custom = addRow(QStringLiteral("Custom Range"), QStringLiteral("rangeCustom"));
    auto *span = textLabel(QStringLiteral("dateRangeSpan"), QString(), 13, QFont::Normal,
        QStringLiteral("rgba(255,255,255,170)"));
    column->addWidget(span);
    // The line comes with the first range picked; "Cancel" and "Apply" below it stay put.
    ui::keepSpaceWhenHidden(span);
    auto *buttons = new QHBoxLayout;
    auto *cancel = ui::textButton(QStringLiteral("dateRangeCancel"), QStringLiteral("Cancel"));
    auto *apply = new QPushButton(QStringLiteral("Apply"));
    apply->setObjectName(QStringLiteral("dateRangeApply"));
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    column->addLayout(buttons);

    // Derives the marks from the working range each time instead of remembering which row was
    // clicked, so a range set earlier is marked correctly when the sheet opens.
    state->redraw = [state, rows, span] {
        const QString selected = _getSelectedRangeLabel(state->working, state->now);
        for (QPushButton *b : rows) {
            const bool on = b->property("rangeLabel").toString() == selected;
            b->setText(b->property("rangeLabel").toString() + (on ? QStringLiteral("  ✓") : QString()));
            b->setProperty("selected", on);
            b->setChecked(on);
        }
        span->setVisible(state->working.has_value());
        if (state->working)
            span->setText(dayMonth(state->working->start.date()) + QStringLiteral(" → ")
                + dayMonth(state->working->end.date()));
    };
    state->redraw();
    // The sheet is the context of these connections, so they end together with it.
    connect(today, &QPushButton::clicked, sheet, [state] {
        state->working = todayRange(state->now);
        state->redraw();
    });
    connect(week, &QPushButton::clicked, sheet, [state] {
        state->working = thisWeekRange(state->now);
        state->redraw();
    });
    connect(month, &QPushButton::clicked, sheet, [state] {
        state->working = thisMonthRange(state->now);
        state->redraw();
    });
    connect(custom, &QPushButton::clicked, sheet, [this, state] {
        // The click checked the row; the mark follows the range, which a cancelled picker keeps.
        state->redraw();
        (void)pickCustomInto(this, state);
    });
    // Closes without a result, which the test after the wait takes as leaving the screen's range
    // alone.
    connect(cancel, &QPushButton::clicked, sheet, [sheet] {
        if (ui::ModalLayer *layer = ui::ModalLayer::of(sheet))
            layer->close();
    });
    connect(apply, &QPushButton::clicked, sheet, [sheet] {
        if (ui::ModalLayer *layer = ui::ModalLayer::of(sheet))
            layer->close(QStringLiteral("apply"));
    });

    ui::ModalOptions options;
    options.objectName = QStringLiteral("dateRangeModal");
    const QVariant result = co_await ui::OverlayManager::of(this)->showBottomSheet(sheet, options);
    // Only "apply" counts; closing the sheet in any other way gives a different result. The screen
    // is tested first, since it may have gone while the sheet was open.
    if (!self || result.toString() != QLatin1String("apply"))
        co_return;
    setDateRange(state->working);
}

QCoro::Task<std::optional<LogScreen::DateRange>> LogScreen::_openCustomRangePicker(
    std::optional<DateRange> range)
{
    QPointer<LogScreen> self(this);
    auto state = std::make_shared<CustomState>();
    // An existing range fills both dates, so the reader can change one of them and keep the other.
    if (range) {
        state->start = range->start.date();
        state->end = range->end.date();
    }
    auto *dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("customRangeDialog"));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 16, 20, 16);
    column->addWidget(textLabel(QStringLiteral("customRangeTitle"), QStringLiteral("Pick Custom Range"), 17,
        QFont::Bold, QStringLiteral("white")));
    auto *startRow = new QPushButton;
    startRow->setObjectName(QStringLiteral("customRangeStart"));
    auto *endRow = new QPushButton;
    endRow->setObjectName(QStringLiteral("customRangeEnd"));
    column->addWidget(startRow);
    column->addWidget(endRow);
    auto *buttons = new QHBoxLayout;
    auto *cancel = ui::textButton(QStringLiteral("customRangeCancel"), QStringLiteral("Cancel"));
    auto *done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("customRangeDone"));
    buttons->addWidget(cancel);
    buttons->addWidget(done);
    column->addLayout(buttons);
    // Each button doubles as the display of its date and asks for one while it is empty.
    // pickDateInto calls this after storing a date.
    state->redraw = [state, startRow, endRow] {
        startRow->setText(state->start ? QStringLiteral("From: ") + dayMonthYear(*state->start)
                                       : QStringLiteral("Select Start Date"));
        endRow->setText(state->end ? QStringLiteral("To: ") + dayMonthYear(*state->end)
                                   : QStringLiteral("Select End Date"));
    };
    state->redraw();
    connect(startRow, &QPushButton::clicked, dialog,
        [dialog, state] { (void)pickDateInto(dialog, state, true); });
    connect(
        endRow, &QPushButton::clicked, dialog, [dialog, state] { (void)pickDateInto(dialog, state, false); });
    connect(cancel, &QPushButton::clicked, dialog, [dialog] {
        if (ui::ModalLayer *layer = ui::ModalLayer::of(dialog))
            layer->close();
    });
    connect(done, &QPushButton::clicked, dialog, [dialog] {
        if (ui::ModalLayer *layer = ui::ModalLayer::of(dialog))
            layer->close(QStringLiteral("done"));
    });
    ui::ModalOptions options;
    options.objectName = QStringLiteral("customRangeModal");
    const QVariant result = co_await ui::OverlayManager::of(this)->showDialog(dialog, options);
    // "Done" with only one date chosen gives no range, just as cancelling does, and pickCustomInto
    // then keeps the former one.
    if (!self || result.toString() != QLatin1String("done") || !state->start || !state->end)
        co_return std::nullopt;
    QDate from = *state->start, to = *state->end;
    // Dates picked in reverse are put in order: from the 10th to the 4th becomes from the 4th to
    // the 10th.
    if (to < from)
        std::swap(from, to);
    // Both ends are midnight, yet the last day is fully included, because _filteredLogs extends
    // the end by a day.
    co_return DateRange { QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(0, 0)) };
}
