/*
 * Lists a gym's card holders with a search field and assigns NFC cards to them. _fetchMembers
 * loads the rows, _takeRows puts them in _allRows, filterRows derives _shownRows from the search
 * text, and _showRows sets the widgets from these together with the loading and error state. An
 * assign request opens a dialog whose card number can be typed, read by a reader on this computer
 * or read by a paired gateway; _save writes it and then fetches the list again. Scans and writes
 * can finish after the dialog has closed, so the dialog and its field are passed around as guarded
 * pointers.
 */
#include "ui/screens/access/MachineMembersScreen.h"

#include "data/store.h"
#include "system/NfcReader.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/controls/Lists.h"
#include "ui/controls/TextField.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/access/AccessLook.h"
#include "ui/screens/access/AccessMemberList.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "ui/widgets/WriteOutcomeNotice.h"
#include "utils/RowValues.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

using namespace std::chrono_literals;

namespace {

const QString kName = QStringLiteral("name");
const QString kMemberId = QStringLiteral("member_id");
const QString kNfcUid = QStringLiteral("nfc_uid");
const QString kEndDate = QStringLiteral("end_date");

// While a scan runs, these progress texts stand in the card number field itself. _save recognises
// them by the words FINDING, TAP and SCANNING, so rewording one of them means changing that test
// too.
const QString kFinding = QStringLiteral("Finding active machine...");
const QString kTapCard = QStringLiteral("Tap card on machine...");
const QString kScanningMobile = QStringLiteral("Scanning mobile...");
const QString kNfcUnavailable = QStringLiteral("NFC is not available on this device.");

// Whether the column's text holds `query`, whatever the case. Compared in place: a keystroke
// checks every card holder, and lowering each one's texts first, or even copying them out of
// their cells, cost more than the comparing (60 ms a key on a gym of 7,000).
bool holds(const Row &row, const Row::Column &column, const QString &query)
{
    const QVariant *value = row.cell(column);
    if (!value)
        return false;
    // The cast holds only because the type was checked just above: constData then points at the
    // stored QString. A cell of another type, such as a numeric id, is turned into text below.
    if (value->typeId() == QMetaType::QString)
        return static_cast<const QString *>(value->constData())->contains(query, Qt::CaseInsensitive);
    return Rows::text(*value).contains(query, Qt::CaseInsensitive);
}

// Reads a number of seconds from an integer or from text. 1704067200 and " 1704067200 " give the
// same result, while "2024-01-01", an empty text, a null and an invalid value give none.
std::optional<qint64> readSeconds(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int
        || value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::UInt)
        return value.toLongLong();
    bool ok = false;
    const qint64 seconds = value.toString().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return seconds;
}

// A scan may end after its dialog was closed; the guarded field is null then, and the text is
// dropped.
void setField(const QPointer<ui::TextField> &field, const QString &text)
{
    if (field)
        field->setText(text);
}

} // namespace

MachineMembersScreen::MachineMembersScreen(
    QString gymId, std::optional<QString> initialSearch, QWidget *parent)
    : QWidget(parent), _store(AppStore::instance()), _gymId(std::move(gymId)),
      _scanWait(AppStore::kGatewayScanWait)
{
    setObjectName(QStringLiteral("machineMembersScreen"));
    setProperty("gymId", _gymId);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("machineMembersPage"), QStringLiteral("Access Management"), false, this);
    auto *refresh = accesslook::iconButton(QStringLiteral("refreshMembersButton"), ui::Icon::Refresh,
        ui::Theme::color(ui::Token::OnSurface), QStringLiteral("Refresh Data"));
    connect(refresh, &QToolButton::clicked, this, [this] { (void)_fetchMembers(); });
    m_page->addBarWidget(refresh);
    outer->addWidget(m_page);

    // The list scrolls by itself below the counts and the search field: the page around it
    // stays put.
    m_page->scrollArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QVBoxLayout *column = m_page->column();
    m_counts = memberlook::text(QString(), 13, true);
    m_counts->setObjectName(QStringLiteral("accessCountLine"));
    column->addWidget(m_counts);
    m_search = new ui::TextField(QStringLiteral("accessSearchField"), QString(), this);
    m_search->setHint(QStringLiteral("Search members or NFC card..."));
    m_search->setLeadingIcon(ui::Icon::Search);
    m_search->setTrailing(ui::TextField::Trailing::Clear);
    column->addWidget(m_search);
    m_spinner = new ui::Spinner(QStringLiteral("accessSpinner"));
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_listView = new AccessMemberList(this);
    // The list, the empty view and the failure box are added with the same stretch because they
    // take turns in the same space; _showRows chooses which one is seen.
    column->addWidget(m_listView, 1);
    connect(m_listView, &AccessMemberList::assignRequested, this,
        [this](const Row &row) { (void)_showAssignCardDialog(row); });
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("accessEmptyView"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 48, 0, 0);
    auto *emptyIcon = accesslook::roundIcon(
        QStringLiteral("accessEmptyIcon"), ui::Icon::Search, ui::Theme::color(ui::Token::Hint), 64);
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    auto *emptyText = memberlook::text(QStringLiteral("No members found."), 16, true);
    emptyText->setObjectName(QStringLiteral("accessEmptyText"));
    emptyLayout->addWidget(emptyText, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    column->addWidget(m_empty, 1);
    m_failed = failed_read::box(QStringLiteral("accessLoadFailure"), [this] { (void)_fetchMembers(); });
    column->addWidget(m_failed, 1);
    // The list, and the empty view in its place, pull down to fetch the card holders again.
    for (QWidget *surface : { static_cast<QWidget *>(m_listView), m_empty })
        new ui::PullToRefresh(surface, [this] { return _fetchMembers(); });

    // The text is set before textChanged is connected, so _filterMembers does not run for it.
    // _fetchMembers reads the field when the rows arrive and applies the search then.
    if (initialSearch)
        m_search->setText(*initialSearch);
    (void)_fetchMembers();
    connect(m_search, &ui::TextField::textChanged, this, [this] { _filterMembers(); });
    _showRows();
}

MachineMembersScreen::~MachineMembersScreen()
{
    // Ends a scan that may still be waiting on the reader. The reader can be one handed in through
    // setNfcReader, so it does not have to go away with the screen.
    if (_reader)
        _reader->finish();
}

void MachineMembersScreen::setNfcReader(NfcReader *reader)
{
    // Only the pointer is stored, and the reader is not given a new parent here. Set it before the
    // first scan: _scanWithPhone makes a PcscNfcReader when it finds none.
    _reader = reader;
}

qint64 MachineMembersScreen::endSeconds(const QVariant &endDate)
{
    // A missing or unreadable date becomes 0, which the caller cannot tell from a stored 0.
    // _formatEpoch needs that difference for its "N/A" and therefore calls readSeconds itself.
    return readSeconds(endDate).value_or(0);
}

QString MachineMembersScreen::_formatEpoch(const QVariant &endDate)
{
    const std::optional<qint64> seconds = readSeconds(endDate);
    if (!seconds)
        return QStringLiteral("N/A");
    // The limit is 100,000,000 days of 86,400 seconds on either side of 1970. It is tested before
    // the conversion, so a number beyond it never reaches QDateTime.
    constexpr qint64 kLimit = 8'640'000'000'000LL; // the ECMAScript date range, in seconds
    if (*seconds > kLimit || *seconds < -kLimit)
        return QStringLiteral("N/A");
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(*seconds).toLocalTime();
    if (!moment.isValid())
        return QStringLiteral("N/A");
    const QDate d = moment.date();
    // Day and month are padded to two digits, so 5 March 2025 gives 05/03/2025. The day is the
    // local one: the same number of seconds can fall on neighbouring dates in two time zones.
    return QStringLiteral("%1/%2/%3")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.year());
}

bool MachineMembersScreen::isEnrolled(const Row &row)
{
    const QVariant uid = row.value(kNfcUid);
    // A card number of only spaces counts as no card, so such a member is left out of the enrolled
    // count.
    return uid.isValid() && !uid.isNull() && !Rows::text(uid).trimmed().isEmpty();
}

RowList MachineMembersScreen::filterRows(const RowList &all, const QString &searchText)
{
    // A search of only spaces becomes empty here and returns all the rows in their given order, as
    // an empty field does.
    const QString query = searchText.toLower().trimmed();
    if (query.isEmpty())
        return all;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // Digits alone are ranked by member id, anything else by name, so "12a" goes by name. This
    // affects the order only: in both cases a row is kept when its name, id or card number holds
    // the query.
    const bool byId = digits.match(query).hasMatch();
    // Best matches first: by id, the exact id, then ids that start with it; by name, names
    // that start with it. Within a rank the order stays (buckets, not a sort: a first letter
    // matches most of a large gym).
    std::array<RowList, 3> ranked;
    static const Row::Column nameColumn(kName), idColumn(kMemberId), uidColumn(kNfcUid);
    for (const Row &row : all) {
        if (!holds(row, nameColumn, query) && !holds(row, idColumn, query) && !holds(row, uidColumn, query))
            continue;
        int rank = 1;
        if (byId) {
            const QString id = Rows::text(row.value(kMemberId));
            // For the query "12", the id 12 gets rank 0, the ids 120 and 125 get rank 1, and 312
            // gets rank 2, as does a member found only through a name or card number.
            rank = id == query ? 0 : (id.startsWith(query) ? 1 : 2);
        } else {
            // For the query "an", Anna gets rank 0 and Joanna rank 1, together with rows found
            // only by id or card number. The third bucket stays empty in this branch.
            rank = Rows::text(row.value(kName)).startsWith(query, Qt::CaseInsensitive) ? 0 : 1;
        }
        ranked[size_t(rank)].append(row);
    }
    RowList kept = std::move(ranked[0]);
    kept.append(ranked[1]);
    kept.append(ranked[2]);
    return kept;
}

QCoro::Task<> MachineMembersScreen::_fetchMembers()
{
    QPointer<MachineMembersScreen> self(this);
    _loadError.clear();
    _setLoading(true);
    try {
        RowList rows = co_await _store.loadCardHolders(_gymId);
        if (!self)
            co_return;
        // When nothing changed, _shownRows is left alone: it already fits _allRows and the search
        // text, because _filterMembers keeps it in step even while a fetch is running.
        if (_takeRows(std::move(rows))) {
            if (!m_search->text().isEmpty())
                _shownRows = filterRows(_allRows, m_search->text());
            else
                _shownRows = _allRows;
        }
    } catch (const std::exception &e) {
        const QString text = QStringLiteral("Error fetching members: ") + QString::fromUtf8(e.what());
        qDebug().noquote() << text;
        if (self) {
            // A failed fetch records its reason but leaves _allRows and _shownRows as they were,
            // so rows read earlier come back into view once the loading ends.
            _loadError = QString::fromUtf8(e.what());
            accesslook::snack(this, text, accesslook::Tone::Failure, QStringLiteral("accessFetchSnackBar"));
        }
    }
    if (!self)
        co_return;
    // Success and failure both pass through here. Without this call the spinner would stay and the
    // list would remain hidden.
    _setLoading(false);
}

bool MachineMembersScreen::_takeRows(RowList rows)
{
    // Maps each held member id to its position, so a new row finds its earlier copy without a
    // search through the whole list.
    QHash<QString, qsizetype> held;
    held.reserve(_allRows.size());
    for (qsizetype i = 0; i < _allRows.size(); ++i)
        held.insert(Rows::text(_allRows.at(i).value(kMemberId)), i);
    bool changed = rows.size() != _allRows.size();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        Row &row = rows[i];
        const auto it = held.constFind(Rows::text(row.value(kMemberId)));
        // An equal row is swapped for the copy already held. Unchanged rows so keep sharing their
        // data from one fetch to the next, and the test below can ask for sharing instead of
        // comparing contents again.
        if (it != held.cend() && _allRows.at(*it) == row)
            row = _allRows.at(*it);
        // Order counts as well: if A, B comes back as B, A, both rows are held copies, yet neither
        // shares with the row at its own index, so the list has changed. With unequal sizes
        // `changed` is already true, and the short circuit keeps at(i) from reading past the end.
        changed = changed || !row.isSharedWith(_allRows.at(i));
    }
    if (!changed)
        return false;
    _allRows = std::move(rows);
    // Counted only when the rows change, because _showRows prints the number at every keystroke.
    _enrolled = int(std::count_if(_allRows.cbegin(), _allRows.cend(), &isEnrolled));
    return true;
}

void MachineMembersScreen::_filterMembers()
{
    _shownRows = filterRows(_allRows, m_search->text());
    // The best matches come first: a new search starts at the top.
    _showRows(true);
}

void MachineMembersScreen::_setLoading(bool loading)
{
    _loading = loading;
    _showRows();
}

void MachineMembersScreen::_showRows(bool fromTop)
{
    // Both numbers cover all the rows read, not the ones the search leaves, so they stay the same
    // while the user types.
    m_counts->setText(QString::number(_allRows.size()) + QStringLiteral(" members  •  ")
        + QString::number(_enrolled) + QStringLiteral(" enrolled"));
    m_spinner->setVisible(_loading);
    // Without any card holder read, a failed read says so in place of the list ("No members
    // found." would be untrue); one that fails over rows read before leaves them shown.
    const bool failed = !_loading && !_loadError.isEmpty() && _allRows.isEmpty();
    failed_read::show(m_failed, QStringLiteral("the members"), failed ? _loadError : QString());
    // During a fetch the list and the empty view are both hidden, and the list gets no rows. The
    // call that follows with _loading false hands over the final ones.
    m_listView->setVisible(!_loading && !_shownRows.isEmpty());
    m_empty->setVisible(!_loading && _shownRows.isEmpty() && !failed);
    if (!_loading)
        m_listView->setRows(_shownRows, fromTop);
}

QCoro::Task<> MachineMembersScreen::_showAssignCardDialog(Row row)
{
    QVBoxLayout *column = nullptr;
    QWidget *dialog = memberlook::dialogBody(QStringLiteral("assignCardDialog"),
        QStringLiteral("Assign NFC: ") + Rows::text(row.value(kName)), &column, 420);
    auto *field = new ui::TextField(QStringLiteral("nfcUidField"), QStringLiteral("NFC Card UID"), dialog);
    field->setText(Rows::text(row.value(kNfcUid)));
    column->addWidget(field);
    auto *scans = new QHBoxLayout;
    auto *mobile
        = new ui::OutlinedButton(QStringLiteral("scanMobileButton"), QStringLiteral("Mobile"), dialog);
    mobile->setIcon(ui::Icon::Phone);
    auto *machine
        = new ui::OutlinedButton(QStringLiteral("scanMachineButton"), QStringLiteral("Machine"), dialog);
    machine->setIcon(ui::Icon::Router);
    scans->addWidget(mobile);
    scans->addWidget(machine);
    column->addLayout(scans);
    // The scans and the save go on after the click that started them, so they get guarded pointers
    // and can notice that the dialog or its field is gone.
    QPointer<QWidget> guard(dialog);
    QPointer<ui::TextField> fieldGuard(field);
    connect(mobile, &QAbstractButton::clicked, this,
        [this, guard, fieldGuard] { (void)_scanWithPhone(guard, fieldGuard); });
    connect(machine, &QAbstractButton::clicked, this,
        [this, guard, fieldGuard] { (void)_scanWithMachine(guard, fieldGuard); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("assignCancelButton"));
    cancel->setProperty("kind", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, dialog, [this, dialog] {
        // A card sent and not answered yet may still be assigned: the dialog says so first.
        QPointer<MachineMembersScreen> self(this);
        ui::cancelAskingForUnanswered(dialog, [self, dialog] {
            // A scan of this PC's reader ends with the dialog; a gateway's wait runs out by itself.
            if (self && self->_reader)
                self->_reader->finish();
            ui::closeModal(dialog);
        });
    });
    auto *save = new ui::PrimaryButton(QStringLiteral("assignSaveButton"), QStringLiteral("Save"), dialog);
    connect(save, &QAbstractButton::clicked, this,
        [this, guard, fieldGuard, row] { (void)_save(guard, fieldGuard, row); });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    ui::ModalOptions options;
    options.objectName = QStringLiteral("assignCardModal");
    // A click beside the dialog must not close it: the Cancel button is where a running reader
    // scan is ended and where an unanswered assignment is asked about.
    options.barrierDismissible = false;
    options.maxWidth = 480;
    co_await ui::OverlayManager::of(this)->showDialog(dialog, options);
}

QCoro::Task<> MachineMembersScreen::_save(QPointer<QWidget> dialog, QPointer<ui::TextField> field, Row row)
{
    if (!dialog || !field)
        co_return;
    // Upper case gives typed and scanned numbers one spelling. It also lets the test below catch
    // progress texts: "Tap card on machine..." becomes "TAP CARD ON MACHINE..." and is refused, so
    // a save during a scan does nothing.
    const QString uid = field->text().trimmed().toUpper();
    if (uid.isEmpty() || uid.contains(QLatin1String("SCANNING")) || uid.contains(QLatin1String("TAP"))
        || uid.contains(QLatin1String("FINDING")))
        co_return;
    QPointer<MachineMembersScreen> self(this);
    auto *spinnerBody = new QWidget;
    spinnerBody->setObjectName(QStringLiteral("assignSavingSpinner"));
    auto *spinnerLayout = new QVBoxLayout(spinnerBody);
    spinnerLayout->setContentsMargins(ui::pad::Xl, ui::pad::Xl, ui::pad::Xl, ui::pad::Xl);
    spinnerLayout->addWidget(new ui::Spinner(QStringLiteral("assignSpinner")), 0, Qt::AlignCenter);
    // The spinner's dialog is opened without waiting for its end, since the write has to run while
    // it is up. The write closes it through this pointer, which is null if the spinner has already
    // gone.
    QPointer<QWidget> spinner(spinnerBody);
    ui::ModalOptions options;
    options.objectName = QStringLiteral("assignSavingModal");
    options.barrierDismissible = false;
    options.maxWidth = 140;
    (void)ui::OverlayManager::of(this)->showDialog(spinnerBody, options);
    // The assignment's key lives with its dialog: the same card assigned again from it after
    // a failure is the same write.
    QString key = dialog->property("writeKey").toString();
    if (key.isEmpty()) {
        key = WriteKeys::make();
        dialog->setProperty("writeKey", key);
    }
    AppStore &store = _store;
    const QString gymId = _gymId;
    const QString memberId = Rows::text(row.value(kMemberId));
    const std::function<QCoro::Task<>()> write
        = [&store, gymId, memberId, uid, key, spinner]() -> QCoro::Task<> {
        // The spinner goes with the answer, before a lost answer is looked up.
        const auto closeSpinner = qScopeGuard([spinner] {
            // The scope guard runs when assignCard throws too, so a failed write does not leave a
            // spinner that the user cannot dismiss.
            if (spinner)
                ui::closeModal(spinner);
        });
        co_await store.assignCard(gymId, memberId, uid, key);
    };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the card");
    texts.stored = QStringLiteral("assigned");
    texts.again = QStringLiteral("Check it and assign it again.");
    // Sent, the card may be assigned whatever happens to the dialog: leaving it before the
    // answer says so, never that it is discarded. The dialog stays while the desk finds out
    // whether a card whose answer was lost was assigned (the window stays usable meanwhile).
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts, dialog);
    if (!outcome)
        co_return;
    // After a look-up the old key is dropped, and the next Save from this dialog makes a fresh
    // one. A failure without a look-up keeps the key for the next attempt.
    if (outcome->lookedUp && dialog)
        dialog->setProperty("writeKey", QString());
    // Here and on the failure path below, the dialog is left open with its number, so it can be
    // corrected or sent again. Only a stored card closes it.
    if (outcome->notStored())
        co_return;
    if (outcome->failed()) {
        accesslook::snack(this, QStringLiteral("Failed to assign card: ") + outcome->error,
            accesslook::Tone::Failure, QStringLiteral("cardAssignFailedSnackBar"));
        co_return;
    }
    // The dialog may be gone although the card was stored; the list is fetched again and the
    // success told either way.
    if (dialog)
        ui::closeModal(dialog, true);
    (void)_fetchMembers();
    accesslook::snack(this, QStringLiteral("Card Assigned! Changes will sync to machine automatically."),
        accesslook::Tone::Success, QStringLiteral("cardAssignedSnackBar"));
}

QCoro::Task<> MachineMembersScreen::_scanWithMachine(QPointer<QWidget> dialog, QPointer<ui::TextField> field)
{
    QPointer<MachineMembersScreen> self(this);
    // The wait carries on when the screen closes meanwhile: nothing of the screen is read
    // after the first answer but through `self`.
    AppStore &store = _store;
    const QString gymId = _gymId;
    const std::chrono::milliseconds wait = _scanWait;
    // The field shows both progress and result. Each way out below puts the card number there or
    // clears it, because a progress text left behind would make _save refuse the field.
    setField(field, kFinding);
    try {
        // The look-up and the wait are one exchange; the field shows where it is.
        const std::optional<AppStore::GatewayChoice> gateway = co_await store.chooseGateway(gymId);
        if (!gateway) {
            setField(field, QString());
            if (self)
                accesslook::snack(this,
                    QStringLiteral("No approved machine found. Pair a machine in Hardware Settings first."),
                    accesslook::Tone::Nothing, QStringLiteral("noMachineSnackBar"));
            co_return;
        }
        setField(field, kTapCard);
        const std::optional<QString> uid = co_await store.scanCardOnGateway(gymId, gateway->deviceId, wait);
        if (uid) {
            // The number goes in as the gateway gave it; _save trims it and turns it into upper
            // case.
            setField(field, *uid);
            co_return;
        }
        setField(field, QString());
        if (self)
            accesslook::snack(this, QStringLiteral("Machine scan timed out. Please try again."),
                accesslook::Tone::Nothing, QStringLiteral("machineTimeoutSnackBar"));
    } catch (const std::exception &e) {
        setField(field, QString());
        if (self)
            accesslook::snack(this, QStringLiteral("Cloud Scan Error: ") + QString::fromUtf8(e.what()),
                accesslook::Tone::Failure, QStringLiteral("cloudScanErrorSnackBar"));
    }
    Q_UNUSED(dialog);
}

QCoro::Task<> MachineMembersScreen::_scanWithPhone(QPointer<QWidget> dialog, QPointer<ui::TextField> field)
{
    Q_UNUSED(dialog);
    QPointer<MachineMembersScreen> self(this);
    // The reader is made on the first scan, with the screen as its parent, and is used again for
    // later scans.
    if (!_reader)
        _reader = new PcscNfcReader(this);
    // A local guarded copy lets the code after each wait test the reader without reading a member
    // of a screen that may be gone.
    QPointer<NfcReader> reader(_reader);
    setField(field, kScanningMobile);
    QString failure;
    QString uid;
    // Awaited into a variable: GCC 12 mishandles the temporary task of an await inside a
    // condition.
    const bool available = co_await reader->isAvailable();
    if (!available) {
        failure = kNfcUnavailable;
    } else if (reader) {
        const NfcPollResult result = co_await reader->poll(10000ms);
        switch (result.outcome) {
        case NfcPollResult::Outcome::Tag:
            uid = result.uid;
            // The separators are taken out so that a tag read as "04:a2:2b" is entered as
            // "04A22B".
            uid.remove(QLatin1Char(':'));
            uid = uid.toUpper();
            break;
        case NfcPollResult::Outcome::TimedOut:
            failure = QStringLiteral("No card was read within 10 seconds.");
            break;
        case NfcPollResult::Outcome::NoReader:
            failure = kNfcUnavailable;
            break;
        case NfcPollResult::Outcome::Finished:
            failure = QStringLiteral("The scan was cancelled.");
            break;
        case NfcPollResult::Outcome::Failed:
            // An empty `failure` means success further down, so a reader that fails without a
            // message has to be given one.
            failure = result.message.isEmpty() ? QStringLiteral("The reader failed.") : result.message;
            break;
        }
    }
    // finish() is called after each outcome, an unavailable reader included, so no way out leaves
    // a scan open.
    if (reader)
        reader->finish();
    if (failure.isEmpty()) {
        setField(field, uid);
        co_return;
    }
    setField(field, QString());
    if (self)
        accesslook::snack(this, QStringLiteral("Mobile Scan Failed: ") + failure, accesslook::Tone::Nothing,
            QStringLiteral("mobileScanFailedSnackBar"));
}
