/*
 * Shows the gym's batches as a card of tiles and lets the user add, edit or remove them. The list
 * is drawn from the store and redrawn when the store reports changed batches, so the write paths
 * do not touch it themselves. Adding and editing share one dialog, which carries the chosen times
 * as properties: the time picker updates them and the save step reads them, checks them and sends
 * the write. Batches are told apart by name, so a changed name takes a different store call from a
 * changed time.
 */
#include "ui/screens/settings/BatchesScreen.h"

#include "system/Clock.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/TextField.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/DialogWait.h"
#include "ui/widgets/StatusDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The same key is used in the store's rows and in the small maps handed to the dialog.
const QString kName = QStringLiteral("name");

// The form in which times are sent to the store: 24 hours with leading zeros whatever the locale,
// so five past nine is "09:05". readTime reads it back.
QString hhmm(const QTime &t)
{
    return t.toString(QStringLiteral("HH:mm"));
}

// "HH:mm" (each part a whole number, 0 where it is not one); none without a ":".
std::optional<QTime> readTime(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (!text.contains(QLatin1Char(':')) || parts.size() < 2)
        return std::nullopt;
    // A third part is ignored, so "06:15:00" gives 06:15. Numbers outside the clock's range, as in
    // "25:10", make an invalid time, which ends as 00:00 rather than as none.
    const int hour = parts.at(0).trimmed().toInt();
    const int minute = parts.at(1).trimmed().toInt();
    const QTime t(hour, minute);
    return t.isValid() ? t : QTime(0, 0);
}

// The locale's short time without seconds (some locales' short form carries them).
QString shortTime(const QTime &t)
{
    // A short form such as "h:mm:ss AP" becomes "h:mm AP"; the locale's hour style and order stay.
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    return QLocale().toString(t, format);
}

} // namespace

BatchesScreen::BatchesScreen(QWidget *parent) : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("batchesScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(QStringLiteral("batchesPage"), QStringLiteral("Batches"), false, this);
    auto *add = memberlook::glyphButton(
        QStringLiteral("addBatchBarButton"), QStringLiteral("+"), ui::Theme::color(ui::Token::OnSurface));
    connect(add, &QToolButton::clicked, this, [this] { (void)_showAddEditDialog(); });
    m_page->addBarWidget(add);
    outer->addWidget(m_page);
    // The catalogue area carries the plan rows too: the list is built again only when the
    // batches themselves changed.
    connect(&_store, &AppStore::catalogueChanged, this, [this] {
        if (_store.batches != m_shown)
            _onStore();
    });
    // The signal tells only of later changes, so the first list is drawn here.
    _onStore();
}

// Returns the first problem found, as text for the user, or an empty string when the batch may be
// saved. It works on its arguments alone, so it can be called without a screen. Name and times are
// checked before the list is searched.
QString BatchesScreen::checkBatch(const QString &name, const QTime &from, const QTime &to,
    const RowList &batches, const std::optional<QString> &editedName)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Please enter batch name");
    // Compares minutes since midnight. A batch that runs past midnight is refused: 22:00 is 1320
    // and 06:00 is 360.
    if (to.hour() * 60 + to.minute() < from.hour() * 60 + from.minute())
        return QStringLiteral("End time must be after start time");
    // Names that differ only in letter case or in blanks are one name to whoever reads the
    // list and picks a member's batch: they count as taken.
    const auto same = [](const QString &a, const QString &b) {
        // simplified() trims the ends and joins inner runs of blanks, so "Morning  Yoga" and
        // "morning yoga" are the same name.
        return a.simplified().compare(b.simplified(), Qt::CaseInsensitive) == 0;
    };
    for (const auto &row : batches) {
        const QString existing = row.value(kName).toString();
        // The edited batch's own row must not count as a duplicate, or saving a change of times
        // alone would fail. It also allows a change of letter case only.
        if (editedName && same(existing, *editedName))
            continue;
        if (same(existing, trimmed))
            return QStringLiteral("Batch with this name already exists");
    }
    return {};
}

QPair<QTime, QTime> BatchesScreen::initialTimes(const std::optional<QVariantMap> &batch, const QTime &now)
{
    // Seconds are dropped, since batches are kept to the minute.
    const QTime start(now.hour(), now.minute());
    // A new batch is offered one hour from now: at 14:35 the dialog opens with 14:35 to 15:35. The
    // remainder keeps the hour within 0 to 23, which QTime requires.
    if (!batch)
        return { start, QTime((start.hour() + 1) % 24, start.minute()) };
    // A stored time that is missing or has no colon falls back to the current time, so the dialog
    // opens with something to correct.
    return { readTime(batch->value(QStringLiteral("from")).toString()).value_or(start),
        readTime(batch->value(QStringLiteral("to")).toString()).value_or(start) };
}

void BatchesScreen::_onStore()
{
    // Remembers what is about to be drawn; the signal handler compares against this copy to skip
    // needless rebuilds.
    m_shown = _store.batches;
    m_page->clearColumn();
    QVBoxLayout *column = m_page->column();
    if (_store.batches.isEmpty()) {
        // The spare height is split one part above and two below, so the message sits above the
        // middle.
        column->addStretch(1);
        auto *empty = memberlook::text(QStringLiteral("No batches yet"), 16, true);
        empty->setObjectName(QStringLiteral("noBatchesText"));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
        auto *add = new ui::PrimaryButton(QStringLiteral("addBatchButton"), QStringLiteral("Add"));
        connect(add, &QAbstractButton::clicked, this, [this] { (void)_showAddEditDialog(); });
        column->addWidget(add, 0, Qt::AlignHCenter);
        column->addStretch(2);
        return;
    }
    ui::Card *card = pageparts::card(QStringLiteral("batchesCard"));
    bool first = true;
    for (const auto &row : _store.batches) {
        // Each tile's buttons capture their own copy of the row. The dialog therefore starts from
        // the batch as it was drawn, and _save can tell the store which values the user had seen,
        // even if the store's list has changed since.
        const QVariantMap batch
            = { { kName, row.value(kName) }, { QStringLiteral("from"), row.value(QStringLiteral("from")) },
                  { QStringLiteral("to"), row.value(QStringLiteral("to")) } };
        auto *tile = new ui::ListTile(QStringLiteral("batchTile"), batch.value(kName).toString(),
            QStringLiteral("Time: ") + batch.value(QStringLiteral("from")).toString() + QStringLiteral(" - ")
                + batch.value(QStringLiteral("to")).toString());
        auto *clock = memberlook::text(QStringLiteral("🕒"), 18);
        tile->setLeading(clock);
        auto *buttons = new QWidget;
        auto *layout = new QHBoxLayout(buttons);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *edit = memberlook::glyphButton(QStringLiteral("editBatchButton"), QStringLiteral("✎"),
            ui::Theme::color(ui::Token::Primary), buttons);
        auto *remove = memberlook::glyphButton(QStringLiteral("removeBatchButton"), QStringLiteral("🗑"),
            ui::Theme::color(ui::Token::Error), buttons);
        layout->addWidget(edit);
        layout->addWidget(remove);
        tile->setTrailing(buttons);
        connect(edit, &QToolButton::clicked, this, [this, batch] { (void)_showAddEditDialog(batch); });
        connect(remove, &QToolButton::clicked, this, [this, batch] { (void)_confirmRemove(batch); });
        pageparts::addToCard(card, tile, !first);
        first = false;
    }
    column->addWidget(card);
    column->addStretch(1);
}

// Opens the dialog to edit the given batch, or to add one when none is given. The argument is
// taken by value because the coroutine goes on after the click handler has returned.
QCoro::Task<> BatchesScreen::_showAddEditDialog(std::optional<QVariantMap> batch)
{
    m_dialogKey.drop(); // a new dialog is a new write
    const auto [from, to] = initialTimes(batch, Clock::now().time());
    QVBoxLayout *column = nullptr;
    QWidget *dialog = memberlook::dialogBody(QStringLiteral("batchDialog"),
        batch ? QStringLiteral("Edit Batch") : QStringLiteral("Add Batch"), &column);
    // The dialog itself holds the chosen times, so they vanish with it; _pickTime and _save reach
    // them by property name.
    dialog->setProperty("from", from);
    dialog->setProperty("to", to);
    auto *field = new ui::TextField(QStringLiteral("batchNameField"), QStringLiteral("Batch name"), dialog);
    if (batch)
        field->setText(batch->value(kName).toString());
    column->addWidget(field);
    // Picking and saving suspend, and the dialog may be gone when they resume, so they get a
    // guarded pointer instead of a plain one.
    QPointer<QWidget> guard(dialog);
    // The word serves as property name and as part of the label's object name, which _pickTime
    // rebuilds to find the label. It is a string literal, so the captured pointer stays valid
    // after the loop.
    for (const char *which : { "from", "to" }) {
        auto *row = new QHBoxLayout;
        auto *caption = memberlook::text(
            QLatin1String(which) == QLatin1String("from") ? QStringLiteral("From:") : QStringLiteral("To:"));
        auto *value = memberlook::text(shortTime(dialog->property(which).toTime()));
        value->setObjectName(QStringLiteral("batch_") + QLatin1String(which) + QStringLiteral("Text"));
        auto *pick = new QPushButton(QStringLiteral("Pick"), dialog);
        pick->setObjectName(QStringLiteral("batch_") + QLatin1String(which) + QStringLiteral("Pick"));
        pick->setProperty("kind", QStringLiteral("text"));
        connect(pick, &QPushButton::clicked, this, [this, guard, which] { (void)_pickTime(guard, which); });
        row->addWidget(caption);
        row->addWidget(value, 1);
        row->addWidget(pick);
        column->addLayout(row);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("batchCancelButton"));
    cancel->setProperty("kind", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, dialog,
        [dialog] { ui::cancelAskingForUnanswered(dialog, [dialog] { ui::closeModal(dialog); }); });
    auto *save = new ui::PrimaryButton(
        QStringLiteral("batchSaveButton"), batch ? QStringLiteral("Save") : QStringLiteral("Add"), dialog);
    connect(save, &QAbstractButton::clicked, this,
        [this, guard, field, batch] { (void)_save(guard, field, batch); });
    // Line breaks cannot be entered: the field is one line.
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    ui::ModalOptions options;
    options.objectName = QStringLiteral("batchDialogModal");
    options.maxWidth = 460;
    field->lineEdit()->setFocus();
    co_await ui::OverlayManager::of(this)->showDialog(dialog, options);
}

// Runs the time picker over the dialog for the property named by `which`, then updates both the
// property and its label. They must change together, because the label is what the user sees and
// the property is what gets saved.
QCoro::Task<> BatchesScreen::_pickTime(QPointer<QWidget> dialog, const char *which)
{
    if (!dialog)
        co_return;
    ui::TimePicker picker;
    picker.initial = dialog->property(which).toTime();
    const std::optional<QTime> picked = co_await ui::OverlayManager::of(this)->pickTime(picker);
    // The dialog can close while the picker is open, so it is checked again; no picked time leaves
    // the old one in place.
    if (!dialog || !picked)
        co_return;
    dialog->setProperty(which, QTime(picked->hour(), picked->minute()));
    if (auto *label = dialog->findChild<QLabel *>(
            QStringLiteral("batch_") + QLatin1String(which) + QStringLiteral("Text")))
        label->setText(shortTime(*picked));
}

QCoro::Task<> BatchesScreen::_save(
    QPointer<QWidget> dialog, ui::TextField *field, std::optional<QVariantMap> batch)
{
    // One save at a time for the whole screen: a second click before the answer does nothing.
    if (!dialog || m_saving)
        co_return;
    const QTime from = dialog->property("from").toTime();
    const QTime to = dialog->property("to").toTime();
    // The name before editing serves twice: checkBatch uses it to pass over the batch's own row,
    // and the write below uses it to spot a rename.
    const std::optional<QString> edited
        = batch ? std::optional<QString>(batch->value(kName).toString()) : std::nullopt;
    const QString problem = checkBatch(field->text(), from, to, _store.batches, edited);
    if (!problem.isEmpty()) {
        memberlook::snack(this, problem, false, QStringLiteral("batchCheckSnackBar"));
        co_return;
    }
    const QString name = field->text().trimmed();
    m_saving = true;
    // Over the batch as the dialog showed it: only what was changed here is written.
    const std::optional<Row> seen = batch ? std::optional<Row>(Row(*batch)) : std::nullopt;
    // The key goes with this write and is settled with its outcome further down.
    const QString key = m_dialogKey.take();
    AppStore &store = _store;
    const QString fromText = hhmm(from);
    const QString toText = hhmm(to);
    // A lambda coroutine reads its captures from the function object while it runs, so `write` has
    // to stay alive until the send has finished; here it lives in this coroutine's frame. Apart
    // from the store, everything is captured by value, so nothing is read from the dialog after
    // this point.
    const std::function<QCoro::Task<>()> write
        = [&store, edited, name, seen, key, fromText, toText]() -> QCoro::Task<> {
        // Changing "Morning" to "Early" is a rename and needs both names. A new batch, or an edit
        // that keeps its name, goes the other way, and for a new one `seen` is empty.
        if (edited && *edited != name)
            co_await store.renameBatch(*edited, fromText, name, toText, seen, key);
        else
            co_await store.addOrUpdateBatch(fromText, name, toText, seen, key);
    };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the batch");
    texts.stored = QStringLiteral("saved");
    texts.again = QStringLiteral("Check it and save again.");
    // Held in an optional so that the wait can be ended right after the answer instead of at the
    // end of the function.
    std::optional<DialogWait> waiting;
    waiting.emplace(dialog->findChild<ui::PrimaryButton *>(QStringLiteral("batchSaveButton")));
    // Leaving the dialog before the answer says so, never that the batch is discarded.
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts, dialog);
    waiting.reset();
    // This must come before any member is touched, since the screen may no longer exist.
    if (!outcome)
        co_return; // the screen was left before the answer
    // Released before the results are looked at, so that each early return below leaves the user
    // able to save again.
    m_saving = false;
    m_dialogKey.settle(*outcome);
    if (outcome->failed()) {
        memberlook::snack(this, QStringLiteral("Could not save the batch: ") + outcome->error, true,
            QStringLiteral("batchErrorSnackBar"));
        co_return;
    }
    if (!outcome->stored)
        co_return; // the dialog stays, with what was typed, for another try
    // The user may have closed the dialog while the write was running; the success message is
    // shown either way.
    if (dialog)
        ui::closeModal(dialog, true);
    if (batch)
        showSuccessDialog(
            this, QStringLiteral("Changes have been saved successfully."), QStringLiteral("Batch Updated"));
    else
        showSuccessDialog(
            this, QStringLiteral("New batch added successfully."), QStringLiteral("Batch Added"));
}

// Asks first, then removes by name. Like _save it sends the write through writeoutcome::send, but
// there is no dialog to keep open and no key.
QCoro::Task<> BatchesScreen::_confirmRemove(QVariantMap batch)
{
    const QString name = batch.value(kName).toString();
    ui::ConfirmDialog dialog;
    dialog.title = QStringLiteral("Remove Batch?");
    dialog.text = QStringLiteral("Remove batch \"") + name + QStringLiteral("\"? This cannot be undone.");
    dialog.confirmText = QStringLiteral("Remove");
    dialog.destructive = true;
    dialog.objectName = QStringLiteral("removeBatchDialog");
    QPointer<BatchesScreen> self(this);
    const bool confirmed = co_await ui::OverlayManager::of(this)->confirm(dialog);
    // The answer does not tell whether the screen is still there, so the guard is checked before
    // `this` is used again.
    if (!self || !confirmed)
        co_return;
    AppStore &store = _store;
    const std::function<QCoro::Task<>()> write
        = [&store, name]() -> QCoro::Task<> { co_await store.removeBatch(name); };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the batch");
    texts.stored = QStringLiteral("removed");
    texts.again = QStringLiteral("Check it and remove it again.");
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts);
    if (!outcome)
        co_return;
    if (outcome->failed()) {
        memberlook::snack(this, QStringLiteral("Could not remove the batch: ") + outcome->error, true,
            QStringLiteral("batchErrorSnackBar"));
        co_return;
    }
    // Neither failed nor stored: the success message must not appear, because it would claim a
    // removal that was not confirmed.
    if (!outcome->stored)
        co_return;
    // The tile is not taken away here; it goes when the store's catalogueChanged signal brings a
    // list without the batch.
    showSuccessDialog(this, QStringLiteral("\"") + name + QStringLiteral("\" has been deleted successfully."),
        QStringLiteral("Batch Deleted"));
}
