/*
 * Draws the gym's plans and extra sessions as cards read from the store, and runs the dialogs that
 * add, edit and delete them. A dialog checks its fields, wraps one store call in a Change and
 * hands it to _apply, which sends it and reports a failure. No dialog touches the cards: they are
 * built again from the store when it signals a change. An empty session string stands for the gym
 * plans wherever a session is passed along with a plan. m_saving lets one form save run at a time,
 * and m_dialogKey belongs to the form opened last.
 */
#include "ui/screens/settings/PlansScreen.h"

#include "data/store.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/InputFilter.h"
#include "ui/controls/TextField.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/DialogWait.h"
#include "ui/widgets/StatusDialogs.h"
#include "utils/ScreenHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The catalogue as the screen shows it: copies of the map entries only.
QList<QVariantMap> safeList(const RowList &rows)
{
    QList<QVariantMap> out;
    for (const Row &row : rows)
        out.append(QVariantMap(row));
    return out;
}

// Trims the text and gives the fallback when the rest is empty, not a whole number or too large
// for 64 bits: " 12 " reads as 12, while "" with a fallback of 30 gives 30. The sign is not
// checked, so "-5" comes back as -5.
qint64 readInt(const QString &text, qint64 fallback)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? n : fallback;
}

QPushButton *textButton(const QString &objectName, const QString &text, QWidget *parent, bool danger = false)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setProperty("kind", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    // The colour goes into the style text as it is now, so a button made earlier keeps the colour
    // it was made with.
    if (danger)
        button->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Error)));
    return button;
}

// The form dialogs' button row: "Cancel", which closes the dialog with nothing saved, and
// "Save". Gives the save button.
ui::PrimaryButton *dialogButtons(QWidget *dialog, QVBoxLayout *column, const QString &saveName)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = textButton(QStringLiteral("planCancelButton"), QStringLiteral("Cancel"), dialog);
    // The dialog is also the connection's context object, so the handler is disconnected when the
    // dialog is destroyed.
    QObject::connect(cancel, &QPushButton::clicked, dialog,
        [dialog] { ui::cancelAskingForUnanswered(dialog, [dialog] { ui::closeModal(dialog); }); });
    // Save is returned unconnected, because each form has its own saving coroutine to attach to
    // it.
    auto *save = new ui::PrimaryButton(saveName, QStringLiteral("✓ Save"), dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    return save;
}

// An empty name saves nothing; the field says why and keeps the focus.
bool nameGiven(ui::TextField *field, const QString &name, const QString &message)
{
    // Callers pass the name already trimmed, so a name of spaces alone counts as empty here.
    if (!name.isEmpty())
        return true;
    field->setErrorText(message);
    field->lineEdit()->setFocus();
    return false;
}

} // namespace

PlansScreen::PlansScreen(QWidget *parent) : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("plansScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(QStringLiteral("plansPage"), QStringLiteral("Plans"), false, this);
    outer->addWidget(m_page);
    // The plan rows of the catalogue (batches share the area), and the currency prices show in.
    connect(&_store, &AppStore::catalogueChanged, this, [this](const RowChanges &rows) {
        // Names are compared without regard to case, and a change that touches neither area leaves
        // the cards as they are.
        if (rows.touches({ QStringLiteral("Gym"), QStringLiteral("extras") }, Qt::CaseInsensitive))
            _rebuild();
    });
    // Prices are formatted into label text when a card is built, so a changed currency shows only
    // after the cards are made again.
    connect(&_store, &AppStore::settingsChanged, this, &PlansScreen::_rebuild);
    // The signals report later changes only; the first filling has to be asked for.
    _rebuild();
}

// Throws all rows away and builds them again from the store, so no card has to be kept in step
// with its plan. What must outlast a rebuild has to live outside the widgets, as the set of open
// sessions in m_expanded does.
void PlansScreen::_rebuild()
{
    // The old rows are hidden now but deleted later, which lets a session header's click handler
    // call _rebuild although its own button is among them.
    m_page->clearColumn();
    QVBoxLayout *column = m_page->column();
    column->addWidget(_sectionHeader(QStringLiteral("GYM"), QStringLiteral("addGymPlanButton")));
    const QList<QVariantMap> gymPlans = safeList(_store.getGymPlans());
    if (gymPlans.isEmpty())
        column->addWidget(_emptyBox(QStringLiteral("No GYM plans yet")));
    for (const QVariantMap &plan : gymPlans)
        column->addWidget(_planCard(plan, {}));

    column->addSpacing(ui::pad::L);
    column->addWidget(_sectionHeader(QStringLiteral("EXTRAS"), QStringLiteral("addSessionButton")));
    const QStringList sessions = _store.getExtraSessions();
    if (sessions.isEmpty())
        column->addWidget(_emptyBox(QStringLiteral("No sessions added yet")));
    for (const QString &session : sessions)
        column->addWidget(_sessionTile(session));
    // The stretch takes up the height left over, so the cards are not pulled apart. It is a layout
    // item like the rows, and the next clearing removes it too.
    column->addStretch(1);
}

QWidget *PlansScreen::_sectionHeader(const QString &title, const QString &buttonName)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, ui::pad::S, 0, 0);
    auto *label = memberlook::text(title, 15);
    label->setFont(ui::Theme::font(15, QFont::Bold));
    layout->addWidget(label, 1);
    auto *add = textButton(buttonName, QStringLiteral("+ Add"), row);
    // The object name also selects the form: "addGymPlanButton" opens the plan form and any other
    // name the session form, so renaming that button means changing the test here. The returned
    // task can be dropped because a QCoro task starts at once and runs on without its handle.
    connect(add, &QPushButton::clicked, this, [this, buttonName] {
        if (buttonName == QLatin1String("addGymPlanButton"))
            (void)_addGymPlanDialog();
        else
            (void)_addSessionDialog();
    });
    layout->addWidget(add);
    return row;
}

QWidget *PlansScreen::_emptyBox(const QString &text)
{
    ui::Card *box = pageparts::card(QStringLiteral("emptyBox"));
    auto *label = memberlook::text(text, 0, true);
    label->setObjectName(QStringLiteral("emptyBoxText"));
    label->setContentsMargins(ui::pad::L, ui::pad::L, ui::pad::L, ui::pad::L);
    pageparts::addToCard(box, label, false);
    return box;
}

// Builds one card for either kind of plan; the session argument decides which dialogs and store
// calls its buttons reach. The handlers hold copies of the plan, name and session, so they act on
// what the card showed even if the store's rows have changed since.
QWidget *PlansScreen::_planCard(const QVariantMap &plan, const QString &session)
{
    const QString name = plan.value(QStringLiteral("name")).toString();
    ui::Card *card = pageparts::card(QStringLiteral("planCard"));
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::S, ui::pad::M);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = memberlook::text(name, 15);
    title->setObjectName(QStringLiteral("planName"));
    title->setFont(ui::Theme::font(15, QFont::DemiBold));
    texts->addWidget(title);
    // A missing entry converts to 0 rather than failing, so such a plan is shown with 0 days or a
    // price of 0.
    auto *detail = memberlook::text(screenhelpers::dayCount(plan.value(QStringLiteral("days")).toLongLong())
            + QStringLiteral(" • ") + _store.formatCurrency(plan.value(QStringLiteral("price")).toDouble()),
        13, true);
    detail->setObjectName(QStringLiteral("planDetail"));
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    auto *edit = memberlook::glyphButton(
        QStringLiteral("editPlanButton"), QStringLiteral("✎"), ui::Theme::color(ui::Token::Primary), row);
    auto *remove = memberlook::glyphButton(
        QStringLiteral("deletePlanButton"), QStringLiteral("🗑"), ui::Theme::color(ui::Token::Error), row);
    layout->addWidget(edit);
    layout->addWidget(remove);
    // Passing the plan along is what turns the add dialog into an edit dialog.
    connect(edit, &QToolButton::clicked, this, [this, plan, session] {
        if (session.isEmpty())
            (void)_addGymPlanDialog(plan);
        else
            (void)_addSessionPlanDialog(session, plan);
    });
    // The plan is identified by its name, not by its position in the list. The inner lambda does
    // nothing yet: _delete runs it only after the user has confirmed, and supplies the write key
    // then.
    connect(remove, &QToolButton::clicked, this, [this, name, session] {
        if (session.isEmpty()) {
            (void)_delete(
                QStringLiteral("Delete GYM Plan?"),
                [this, name](QString key) { return _store.removePlanFromCategory(name, key); },
                QStringLiteral("Plan Deleted"),
                QStringLiteral("'") + name + QStringLiteral("' has been deleted successfully."));
        } else {
            (void)_delete(
                QStringLiteral("Delete ") + name + QStringLiteral(" plan?"),
                [this, session, name](
                    QString key) { return _store.removePlanFromSession(session, name, key); },
                QStringLiteral("Plan Deleted"),
                name + QStringLiteral(" from ") + session + QStringLiteral(" removed successfully."));
        }
    });
    pageparts::addToCard(card, row, false);
    return card;
}

// Builds a header that folds the session's plans in and out. The open state is looked up by
// session name in m_expanded, so a session stays open when a save elsewhere causes a rebuild.
QWidget *PlansScreen::_sessionTile(const QString &session)
{
    ui::Card *card = pageparts::card(QStringLiteral("sessionTile"));
    auto *header = new QPushButton;
    header->setObjectName(QStringLiteral("sessionHeader"));
    header->setCursor(Qt::PointingHandCursor);
    const bool open = m_expanded.contains(session);
    header->setText((open ? QStringLiteral("▾  ") : QStringLiteral("▸  ")) + session);
    header->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 14px 16px; border: none;"
                                         " background: transparent; font-size: 15px; font-weight: 600; }"));
    connect(header, &QPushButton::clicked, this, [this, session] {
        // remove() tells whether the name was in the set, which makes these lines a toggle. The
        // first tap finds nothing to remove and inserts the name, so the tile opens; the second
        // removes it, so the tile closes.
        if (!m_expanded.remove(session))
            m_expanded.insert(session);
        _rebuild();
    });
    pageparts::addToCard(card, header, false);
    // A closed session ends here, so its plans are neither fetched nor given widgets.
    if (!open)
        return card;

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(ui::pad::M, 0, ui::pad::M, ui::pad::M);
    const QList<QVariantMap> plans = safeList(_store.getPlansForSession(session));
    if (plans.isEmpty())
        column->addWidget(memberlook::text(QStringLiteral("No plans yet for ") + session, 0, true));
    // With the session passed in, the same card edits and deletes within this session instead of
    // among the gym plans.
    for (const QVariantMap &plan : plans)
        column->addWidget(_planCard(plan, session));
    auto *buttons = new QHBoxLayout;
    auto *addPlan = textButton(QStringLiteral("addSessionPlanButton"), QStringLiteral("+ Add Plan"), body);
    auto *remove = textButton(
        QStringLiteral("deleteSessionButton"), QStringLiteral("🗑 Delete Session"), body, true);
    connect(addPlan, &QPushButton::clicked, this, [this, session] { (void)_addSessionPlanDialog(session); });
    connect(remove, &QPushButton::clicked, this, [this, session] {
        (void)_delete(
            QStringLiteral("Delete session ") + session + QStringLiteral("?"),
            [this, session](QString key) { return _store.removeExtraSession(session, key); },
            QStringLiteral("Session Deleted"), session + QStringLiteral(" has been deleted."));
    });
    buttons->addWidget(addPlan);
    buttons->addStretch(1);
    buttons->addWidget(remove);
    column->addLayout(buttons);
    pageparts::addToCard(card, body, true);
    return card;
}

// Arguments of an awaited call are built first: GCC 12 destroys a temporary made by "?:"
// inside a co_await expression twice.
QCoro::Task<> PlansScreen::_addGymPlanDialog(std::optional<QVariantMap> existing)
{
    const QString title = existing ? QStringLiteral("Edit GYM Plan") : QStringLiteral("Add GYM Plan");
    // The empty last argument is the session, and marks the plan as a gym plan all the way to the
    // store call.
    co_await _planDialog(title, existing, {});
}

// The arguments are taken by value because the coroutine is still suspended on its dialog after
// the click handler that supplied them has returned.
QCoro::Task<> PlansScreen::_addSessionPlanDialog(QString session, std::optional<QVariantMap> existing)
{
    const QString title
        = (existing ? QStringLiteral("Edit Plan for ") : QStringLiteral("Add Plan for ")) + session;
    co_await _planDialog(title, existing, session);
}

// Builds the form, fills it from the existing plan or with defaults, and waits on the dialog.
// Saving is not part of this wait: each press of Save starts _savePlan as a coroutine of its own,
// so a refused save leaves the form open for another try.
QCoro::Task<> PlansScreen::_planDialog(QString title, std::optional<QVariantMap> existing, QString session)
{
    m_dialogKey.drop(); // a new dialog is a new write
    QVBoxLayout *column = nullptr;
    QWidget *dialog = memberlook::dialogBody(QStringLiteral("planDialog"), title, &column);
    PlanFields fields;
    fields.name = new ui::TextField(QStringLiteral("planNameField"), QStringLiteral("Plan Name"), dialog);
    fields.days = new ui::TextField(QStringLiteral("planDaysField"), QStringLiteral("Days"), dialog);
    fields.price = new ui::TextField(QStringLiteral("planPriceField"),
        QStringLiteral("Price (") + _store.currencyCode + QStringLiteral(")"), dialog);
    for (ui::TextField *numeric : { fields.days, fields.price }) {
        numeric->setInputKind(ui::TextField::InputKind::Number);
        numeric->setInputFilter(ui::InputFilter::wholeNumber());
    }
    fields.name->setText(existing ? existing->value(QStringLiteral("name")).toString() : QString());
    // A new plan starts at 30 days and a price of 0, the same values _savePlan falls back on when
    // it reads the fields. Change them in both places.
    fields.days->setText(
        existing ? existing->value(QStringLiteral("days")).toString() : QStringLiteral("30"));
    fields.price->setText(
        existing ? existing->value(QStringLiteral("price")).toString() : QStringLiteral("0"));
    column->addWidget(fields.name);
    auto *pair = new QHBoxLayout;
    pair->addWidget(fields.days);
    pair->addWidget(fields.price);
    column->addLayout(pair);
    ui::PrimaryButton *save = dialogButtons(dialog, column, QStringLiteral("planSaveButton"));
    // The guard becomes null when the dialog is deleted. The field pointers in the form are plain
    // ones to widgets inside that dialog, so they may be used only while the guard still holds.
    QPointer<QWidget> guard(dialog);
    connect(save, &QAbstractButton::clicked, this,
        [=, this] { (void)_savePlan(guard, fields, existing, session); });
    // Return presses the button instead of calling _savePlan directly, so a disabled Save button
    // ignores the key as well.
    for (ui::TextField *f : { fields.name, fields.days, fields.price })
        connect(f, &ui::TextField::returnPressed, save, &QAbstractButton::click);

    ui::ModalOptions options;
    options.objectName = QStringLiteral("planDialogModal");
    options.maxWidth = 460;
    fields.name->lineEdit()->setFocus();
    co_await ui::OverlayManager::of(this)->showDialog(dialog, options);
}

// Checks the form from the cheapest test to the last one, the duplicate name, and sends nothing
// until all have passed. Each refusal leaves the dialog open with what was typed.
QCoro::Task<> PlansScreen::_savePlan(
    QPointer<QWidget> dialog, PlanFields fields, std::optional<QVariantMap> existing, QString session)
{
    // A second click, or Return after a click, arrives here while the first save still awaits its
    // answer; m_saving turns it away.
    if (!dialog || m_saving)
        co_return;
    // A days or price text that does not read is not saved as another number.
    if (ui::focusUnreadNumber(dialog))
        co_return;
    const QString name = fields.name->text().trimmed();
    if (!nameGiven(fields.name, name, QStringLiteral("Please enter a plan name")))
        co_return;
    const qint64 days = readInt(fields.days->text(), 30);
    const qint64 price = readInt(fields.price->text(), 0);
    // The old name is kept exactly as stored, since the store is asked to replace the plan of that
    // name.
    const QString oldName = existing ? existing->value(QStringLiteral("name")).toString() : QString();

    // The new name must not be another plan's (an edited plan may keep its own name).
    const QList<QVariantMap> others
        = safeList(session.isEmpty() ? _store.getGymPlans() : _store.getPlansForSession(session));
    for (const QVariantMap &plan : others) {
        const QString taken = plan.value(QStringLiteral("name")).toString();
        // Skips the edited plan's own entry. Changing "Monthly" to "monthly" is therefore allowed,
        // while changing it to "YEARLY" is refused when a plan "Yearly" exists.
        if (existing && taken.toLower() == oldName.trimmed().toLower())
            continue;
        if (taken.toLower() == name.toLower()) {
            const QString message = session.isEmpty()
                ? QString(QStringLiteral("A GYM plan named '") + name + QStringLiteral("' already exists."))
                : QString(QStringLiteral("A plan named '") + name + QStringLiteral("' already exists in ")
                    + session + QStringLiteral("."));
            co_await _showDuplicateWarning(message);
            co_return;
        }
    }

    // Picks one of four store calls, by gym or session and by add or replace, and returns its
    // task. Everything is captured by copy because the call is made later, inside _apply. An edit
    // is a single replace call, not a removal followed by an addition.
    const Change change = [=, this](QString key) -> QCoro::Task<> {
        if (session.isEmpty()) {
            if (existing)
                return _store.replaceGymPlan(oldName, name, days, price, key);
            return _store.addPlanToCategory(name, days, price, key);
        }
        if (existing)
            return _store.replaceSessionPlan(session, oldName, name, days, price, key);
        return _store.addPlanToSession(session, name, days, price, key);
    };
    co_await _saveAndClose(dialog, change);
}

// Runs the change; on success closes the dialog and says so.
QCoro::Task<> PlansScreen::_saveAndClose(QPointer<QWidget> dialog, Change change)
{
    // Set before the first wait. Nothing suspends between the callers' test of m_saving and this
    // line on the way to a save, so two quick clicks cannot both get through.
    m_saving = true;
    std::optional<DialogWait> waiting;
    if (dialog)
        waiting.emplace(dialog->findChild<ui::PrimaryButton *>());
    // Sent, the change may be stored whatever happens to the dialog: leaving it before the
    // answer says so, never that it is discarded.
    const std::optional<bool> stored = co_await _apply(change, m_dialogKey.take(), dialog);
    // Holding the wait in an optional lets it end here, as soon as the answer is in, rather than
    // when the coroutine finishes.
    waiting.reset();
    // No member may be touched on this path, not even m_saving, because the screen may no longer
    // exist.
    if (!stored)
        co_return; // the screen was left before the answer
    // Cleared for a refused write as well, or Save would do nothing from then on.
    m_saving = false;
    // The form stays open with its input, and _apply has already shown the error if the write
    // failed.
    if (!*stored)
        co_return;
    // The dialog may have been closed during the wait. The change is stored all the same, so the
    // success message below does not depend on it.
    if (dialog)
        ui::closeModal(dialog, true);
    showSuccessDialog(
        this, QStringLiteral("Changes have been saved successfully."), QStringLiteral("Plan Saved"));
}

QCoro::Task<> PlansScreen::_addSessionDialog()
{
    m_dialogKey.drop(); // a new dialog is a new write
    QVBoxLayout *column = nullptr;
    QWidget *dialog
        = memberlook::dialogBody(QStringLiteral("sessionDialog"), QStringLiteral("Add Session"), &column);
    auto *field
        = new ui::TextField(QStringLiteral("sessionNameField"), QStringLiteral("Session Name"), dialog);
    column->addWidget(field);
    ui::PrimaryButton *save = dialogButtons(dialog, column, QStringLiteral("sessionSaveButton"));
    QPointer<QWidget> guard(dialog);
    connect(
        save, &QAbstractButton::clicked, this, [this, guard, field] { (void)_saveSession(guard, field); });
    ui::ModalOptions options;
    options.objectName = QStringLiteral("sessionDialogModal");
    options.maxWidth = 460;
    field->lineEdit()->setFocus();
    co_await ui::OverlayManager::of(this)->showDialog(dialog, options);
}

// Follows the same order as _savePlan: dialog and m_saving first, then the name, then duplicates.
// There is no own entry to skip, since sessions are added and deleted here but not renamed.
QCoro::Task<> PlansScreen::_saveSession(QPointer<QWidget> dialog, ui::TextField *field)
{
    if (!dialog || m_saving)
        co_return;
    const QString name = field->text().trimmed();
    if (!nameGiven(field, name, QStringLiteral("Please enter a session name")))
        co_return;
    for (const QString &session : _store.getExtraSessions()) {
        // Case is ignored, so "yoga" is refused while "Yoga" exists.
        if (session.toLower() == name.toLower()) {
            const QString message
                = QStringLiteral("A session named '") + name + QStringLiteral("' already exists.");
            co_await _showDuplicateWarning(message);
            co_return;
        }
    }
    const Change change = [this, name](QString key) { return _store.addExtraSession(name, key); };
    co_await _saveAndClose(dialog, change);
}

QCoro::Task<bool> PlansScreen::_confirmDelete(QString question)
{
    ui::ConfirmDialog dialog;
    dialog.title = QStringLiteral("Confirm Delete");
    dialog.text = question;
    dialog.confirmText = QStringLiteral("Delete");
    dialog.destructive = true;
    dialog.objectName = QStringLiteral("confirmDeleteDialog");
    co_return co_await ui::OverlayManager::of(this)->confirm(dialog);
}

QCoro::Task<> PlansScreen::_showDuplicateWarning(QString message)
{
    ui::MessageDialog dialog;
    dialog.title = QStringLiteral("⚠️ Duplicate Entry");
    dialog.text = message;
    dialog.buttons
        = { { QStringLiteral("OK"), true, ui::ButtonRole::Primary, QStringLiteral("duplicateOkButton") } };
    dialog.objectName = QStringLiteral("duplicateWarningDialog");
    co_await ui::OverlayManager::of(this)->showMessage(dialog);
}

// Shared by gym plans, session plans and whole sessions: the caller supplies the texts and the
// store call, and the steps from question to success message are the same.
QCoro::Task<> PlansScreen::_delete(QString question, Change change, QString title, QString message)
{
    // The screen can be destroyed while the question is open, so its pointer is tested after the
    // wait and before any member is used.
    QPointer<PlansScreen> self(this);
    const bool confirmed = co_await _confirmDelete(question);
    if (!self || !confirmed)
        co_return;
    // Each confirmed deletion is a write of its own.
    const std::optional<bool> stored = co_await _apply(change, WriteKeys::make());
    // The optional has to be tested before it is read. Both cases end quietly: either the screen
    // was left, or the write was not stored and _apply has dealt with any error.
    if (!stored || !*stored)
        co_return;
    showSuccessDialog(this, message, title);
}

// Sends one change and gives three answers: true when it is stored, false when it is not, and
// nothing when the screen was left before the outcome was known. Callers must tell the last two
// apart, because only after false may they go on using the screen.
QCoro::Task<std::optional<bool>> PlansScreen::_apply(Change change, QString writeKey, QWidget *dialog)
{
    // The write captures the store and not the screen, so it does not depend on the screen while
    // it runs.
    AppStore &store = _store;
    // The change runs before the store is saved, and an exception from it skips the save. The
    // captures belong to this function object, which stays alive in the coroutine's frame while
    // send is awaited.
    const std::function<QCoro::Task<>()> write = [change, writeKey, &store]() -> QCoro::Task<> {
        co_await change(writeKey);
        co_await store._save();
    };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the plan change");
    texts.stored = QStringLiteral("saved");
    texts.again = QStringLiteral("Check the plans and save again.");
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts, dialog);
    if (!outcome)
        co_return std::nullopt;
    // A failure leaves m_dialogKey in place, so pressing Save again in the same dialog repeats the
    // write under the same key.
    if (outcome->failed()) {
        memberlook::snack(this, QStringLiteral("Could not save the plans: ") + outcome->error, true,
            QStringLiteral("plansErrorSnackBar"));
    }
    // A save that is done, or found not stored, is over: the next one is a write of its own.
    if (!outcome->failed())
        m_dialogKey.drop();
    co_return outcome->stored;
}
