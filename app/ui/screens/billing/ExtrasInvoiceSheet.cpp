/*
 * Builds a form that bills one member for one plan of an extra session and sends the result to the
 * store as an invoice. Handlers copy the user's choices into the underscore fields,
 * `_validateInputs` cuts the typed paid amount and discount to their limits, and `_redraw` writes
 * the state back to the widgets. The money comes from the static `amounts`, which both the display
 * and `_save` reach through `currentAmounts`, so the figures shown and the figures sent follow the
 * same arithmetic. Dialogs and the write are coroutines that may outlast the sheet, so they check
 * that it still exists before touching it again.
 */
#include "ui/screens/billing/ExtrasInvoiceSheet.h"

#include "data/desk_edits.h"
#include "data/member_dues.h"
#include "data/store.h"
#include "system/Clock.h"
#include "ui/controls/Avatar.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/InputFilter.h"
#include "ui/controls/Painting.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/billing/BillingParts.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/GonePage.h"
#include "ui/widgets/WriteOutcomeNotice.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QCheckBox>
#include <QCoro/QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// Upper bound for the subtotal and the remaining amount in `amounts`. The tax is added after the
// subtotal is clamped, so the total and the payable limit can lie above it.
constexpr double kMaxAmount = 999999;

// An empty string is answered here as no date, before `AppStore::safeDate` is asked. Values of
// other types, an invalid variant among them, go on to that parser.
std::optional<QDateTime> rowDate(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
        return std::nullopt;
    return AppStore::safeDate(value);
}

// The order of the keys is an order of preference: a later key is read when the ones before it
// give empty text. The result is an empty string when none of them holds text.
QString firstText(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString text = Rows::text(row.value(QLatin1String(key)));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// Texts and styles are set only when they differ: a style set again polishes the label anew.
void setTextIfNew(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

// A summary line's label breaks a long word as memberlook::text does when it makes one.
void setSummaryText(QLabel *label, const QString &text)
{
    setTextIfNew(label, ui::breakLongWords(text));
}

void setStyleIfNew(QWidget *widget, const QString &style)
{
    if (widget->styleSheet() != style)
        widget->setStyleSheet(style);
}

// Whether the drop-down offers exactly these entries, in this order.
bool holdsEntries(const ui::DropDown &dropDown, const QList<ui::DropDownEntry> &entries)
{
    // Sizes are compared first, so that `entries.at(i)` in the loop below cannot run past the end
    // of the list.
    if (dropDown.count() != entries.size())
        return false;
    for (int i = 0; i < dropDown.count(); ++i) {
        if (dropDown.itemText(i) != entries.at(i).label || dropDown.itemData(i) != entries.at(i).value)
            return false;
    }
    return true;
}

} // namespace

// `member` is taken by value because a coroutine keeps its own copy of such a parameter while it
// is suspended. `context` is needed just to find the overlay manager, before the wait for the
// sheet to close begins.
QCoro::Task<> ExtrasSheet::show(QWidget *context, QVariantMap member)
{
    auto *sheet = new ExtrasSheet(std::move(member));
    ui::ModalOptions options;
    options.objectName = QStringLiteral("extrasSheetModal");
    options.heightFraction = 0.8;
    options.maxWidth = 720;
    co_await ui::OverlayManager::of(context)->showBottomSheet(sheet, options);
}

// Any type other than "percent" is treated as an amount. With a price of 1500, a typed 2000
// becomes 1500 as an amount and 100 as a percentage; a negative entry becomes 0 in both cases.
qint64 ExtrasSheet::correctedDiscount(qint64 price, const QString &discountType, qint64 typedDiscount)
{
    if (discountType == QLatin1String("percent"))
        return std::clamp<qint64>(typedDiscount, 0, 100);
    // A negative price is raised to 0 for the upper bound, since `std::clamp` is undefined when
    // its upper bound lies below the lower one.
    return std::clamp<qint64>(typedDiscount, 0, std::max<qint64>(price, 0));
}

// Works in a fixed order: discount, subtotal, tax on the subtotal, total, then the paid amount
// against the rounded total. For example, price 1500, 10 percent off, tax at 18 and 2000 typed as
// paid give discount 150, subtotal 1350, tax 243, total and limit 1593, paid 1593 and remaining 0.
// It reads no members, so the same inputs give the same figures wherever it is called.
ExtrasSheet::Amounts ExtrasSheet::amounts(qint64 price, const QString &discountType, qint64 typedDiscount,
    bool includeTax, double taxRate, qint64 typedPaid)
{
    Amounts a;
    a.price = price;
    // From here on `n` is in the unit of the discount type, a percentage or money, while
    // `a.discount` is money in both cases.
    const qint64 n = correctedDiscount(price, discountType, typedDiscount);
    a.discount = discountType == QLatin1String("percent")
        ? qint64(Rows::roundHalfAway(double(price) * double(n) / 100.0))
        : n;
    // The discount cannot exceed a price of 0 or more, so the lower bound matters for a negative
    // price, which is billed as 0.
    a.subtotal = qint64(Rows::clamp(double(price - a.discount), 0, kMaxAmount));
    // A rate of 0 counts as no tax even with the box ticked. `_redraw` uses the same condition to
    // show the tax line, so the two must be changed together.
    const bool taxActive = includeTax && taxRate > 0;
    // The tax is rounded once, as it is stored, so the shown total is the stored one.
    a.tax = taxActive ? Rows::roundHalfAway(double(a.subtotal) * taxRate / 100.0) : 0.0;
    a.total = double(a.subtotal) + a.tax;
    a.limit = qint64(Rows::roundHalfAway(a.total));
    // The paid amount is held in whole units, which is why its cap is the rounded total. The limit
    // is not negative, because neither the subtotal nor the tax is, so the range given to
    // `std::clamp` is valid.
    a.paid = std::clamp<qint64>(typedPaid, 0, a.limit);
    // A total with a fraction may be rounded up to the limit, and paying that limit would then
    // leave slightly less than 0; the lower bound turns this into 0.
    a.remaining = Rows::clamp(a.total - double(a.paid), 0, kMaxAmount);
    return a;
}

// Reads the two number fields as they stand at the moment of the call. Until both session and plan
// are chosen the price is 0, and with it the discount, tax, limit and paid amount, whatever has
// been typed. Text above a limit gives the same figures before and after `_validateInputs` cuts
// it, because `amounts` applies the limits itself.
ExtrasSheet::Amounts ExtrasSheet::currentAmounts() const
{
    const qint64 price = (_selectedSession && _selectedPlan)
        ? _store.planPriceForSession(*_selectedSession, *_selectedPlan)
        : 0;
    return amounts(price, _discountType, member_form_screen::asInt(m_discount->text()), _includeTax, _taxRate,
        member_form_screen::asInt(m_paid->text()));
}

// The order matters here: the last extra plan is looked up before the header that shows it, and
// `_redraw` comes at the very end because it uses nearly all the widgets without checking them for
// null. A new widget that `_redraw` touches has to be created before that call.
ExtrasSheet::ExtrasSheet(QVariantMap member, QWidget *parent)
    : QWidget(parent), _store(AppStore::instance()), _member(std::move(member)), _startDate(Clock::now())
{
    setObjectName(QStringLiteral("extrasSheet"));
    // A member moved to a new id meanwhile is billed under it.
    gone_page::watchMember(
        this, [this] { return Rows::text(_member.value(QStringLiteral("id"))); },
        [this](const QString &newId) {
            // The id is replaced inside `_member` because `_save` reads it from there when it
            // builds the request. The label is looked up by name and may not be found, so it is
            // checked before use.
            _member.insert(QStringLiteral("id"), newId);
            _member.insert(QStringLiteral("idStr"), newId);
            if (auto *label = findChild<QLabel *>(QStringLiteral("extrasMemberId")))
                label->setText(QStringLiteral("ID: ") + newId);
        });
    // What is typed or chosen is not dropped by Esc or a click beside the sheet without a word.
    ui::EditTracker::track(this);
    _findLastExtra();
    // Taken when the sheet opens and not when it is saved: an extras invoice that arrives in
    // between is missing from the list, and that difference is what the store can notice when
    // `_save` sends it.
    _seenExtraIds = _store.extraInvoiceIds(Rows::text(_member.value(QStringLiteral("id"))));

    QVBoxLayout *column = memberlook::scrollColumn(this);

    // Member card: photo, name, id, the newest extra plan.
    auto *header = new QHBoxLayout;
    auto *avatar = new ui::Avatar(QStringLiteral("extrasAvatar"), 52, this);
    const QString photo = Rows::text(_member.value(QStringLiteral("avatarPath")));
    if (!photo.isEmpty())
        avatar->setSource(photo);
    const QString name = Rows::text(_member.value(QStringLiteral("name")));
    avatar->setName(name);
    header->addWidget(avatar);
    auto *who = new QVBoxLayout;
    auto *nameLabel = memberlook::heading(name, 17);
    nameLabel->setObjectName(QStringLiteral("extrasMemberName"));
    who->addWidget(nameLabel);
    auto *idLabel = memberlook::text(
        QStringLiteral("ID: ") + Rows::text(_member.value(QStringLiteral("id"))), 13, true);
    idLabel->setObjectName(QStringLiteral("extrasMemberId"));
    who->addWidget(idLabel);
    auto *last = memberlook::text(
        QStringLiteral("Last Extra Plan: ") + _lastExtraLabel.value_or(QStringLiteral("None")), 13, true);
    last->setObjectName(QStringLiteral("lastExtraPlan"));
    who->addWidget(last);
    // The period is shown when both dates could be read; with just one of them the whole line is
    // left out.
    if (_lastExtraStart && _lastExtraEnd) {
        auto *range = memberlook::text(QStringLiteral("From ") + renew_member_sheet::fmtDate(*_lastExtraStart)
                + QStringLiteral(" to ") + renew_member_sheet::fmtDate(*_lastExtraEnd),
            13, true);
        range->setObjectName(QStringLiteral("lastExtraRange"));
        who->addWidget(range);
    }
    header->addLayout(who, 1);
    column->addLayout(header);

    m_session
        = new ui::DropDown(QStringLiteral("extrasSessionDropDown"), QStringLiteral("Extras Session"), this);
    m_session->setPlaceholderText(QStringLiteral("Select Session"));
    QList<ui::DropDownEntry> sessions;
    for (const QString &session : _store.getExtraSessions())
        sessions.append({ session, session });
    m_session->setEntries(sessions);
    // Plans belong to a session, so the chosen plan is dropped with the old session. That brings
    // the price and the payable limit to 0 until a new plan is picked, and `_validateInputs` then
    // checks the amounts already typed against those limits.
    connect(m_session, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        if (m_filling)
            return;
        _selectedSession = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
        _selectedPlan.reset();
        _redraw();
        _validateInputs();
    });
    column->addWidget(m_session);

    m_plan = new ui::DropDown(QStringLiteral("extrasPlanDropDown"), QStringLiteral("Plan"), this);
    m_plan->setPlaceholderText(QStringLiteral("Select Plan"));
    connect(m_plan, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        if (m_filling)
            return;
        _selectedPlan = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
        _redraw();
        _validateInputs();
    });
    column->addWidget(m_plan);

    m_start = new ui::TextField(QStringLiteral("extrasStartField"), QStringLiteral("Start Date"), this);
    m_start->setReadOnly(true);
    // The filter sits on the inner line edit, since that is the object `eventFilter` compares with
    // when it opens the date picker.
    m_start->lineEdit()->installEventFilter(this);
    column->addWidget(m_start);

    m_boxes = new QWidget(this);
    // `_buildFigures` casts this layout back to `QHBoxLayout` without a check, so the type has to
    // stay the same in both places.
    new QHBoxLayout(m_boxes);
    m_boxes->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_boxes);

    auto *taxRow = new QHBoxLayout;
    m_taxBox = new QCheckBox(QStringLiteral("Include Tax %"), this);
    m_taxBox->setObjectName(QStringLiteral("extrasTaxCheck"));
    connect(m_taxBox, &QCheckBox::toggled, this, [this](bool on) {
        if (m_filling)
            return;
        _includeTax = on;
        _validateInputs();
    });
    taxRow->addWidget(m_taxBox, 1);
    m_rate = memberlook::line(QString());
    m_rate->setObjectName(QStringLiteral("extrasTaxRate"));
    m_rate->setCursor(Qt::PointingHandCursor);
    // A plain label has no clicked signal, so the mouse release that opens the rate dialog is
    // caught through `eventFilter`.
    m_rate->installEventFilter(this);
    taxRow->addWidget(m_rate);
    column->addLayout(taxRow);

    m_paid = new ui::TextField(QStringLiteral("extrasPaidField"),
        QStringLiteral("Paid (") + _store.currencyCode + QStringLiteral(")"), this);
    m_paid->setInputKind(ui::TextField::InputKind::Number);
    m_paid->setInputFilter(ui::InputFilter::wholeNumber());
    connect(m_paid, &ui::TextField::textEdited, this, [this] { _validateInputs(); });
    column->addWidget(m_paid);
    m_maxHint = memberlook::line(QString(), 13);
    m_maxHint->setObjectName(QStringLiteral("extrasMaxPayable"));
    column->addWidget(m_maxHint);

    auto *discountRow = new QHBoxLayout;
    m_discountType
        = new ui::DropDown(QStringLiteral("extrasDiscountType"), QStringLiteral("Discount Type"), this);
    m_discountType->setEntries(
        { { _store.currencyCode + QStringLiteral(" Amount"), QStringLiteral("amount") },
            { QStringLiteral("% Percent"), QStringLiteral("percent") } });
    // The starting value is set before the signal is connected, so it does not run the handler
    // while later widgets are still missing.
    m_discountType->setValue(_discountType);
    connect(m_discountType, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        if (m_filling)
            return;
        // The typed number stays and is read in the new unit: 500 entered as an amount counts as
        // 100 once the type is percent. A cleared choice falls back to "amount".
        _discountType = value.isValid() ? value.toString() : QStringLiteral("amount");
        _validateInputs();
    });
    m_discount = new ui::TextField(QStringLiteral("extrasDiscountField"), QStringLiteral("Discount"), this);
    m_discount->setInputKind(ui::TextField::InputKind::Number);
    m_discount->setInputFilter(ui::InputFilter::wholeNumber());
    connect(m_discount, &ui::TextField::textEdited, this, [this] { _validateInputs(); });
    // Tops in line: the field keeps a message line below its box.
    discountRow->addWidget(m_discountType, 1, Qt::AlignTop);
    discountRow->addWidget(m_discount, 1, Qt::AlignTop);
    column->addLayout(discountRow);

    m_mode = new ui::DropDown(QStringLiteral("extrasModeDropDown"), QString(), this);
    m_mode->setEntries({ { QStringLiteral("Cash"), QStringLiteral("Cash") },
        { QStringLiteral("UPI"), QStringLiteral("UPI") }, { QStringLiteral("Card"), QStringLiteral("Card") },
        { QStringLiteral("Bank"), QStringLiteral("Bank") } });
    m_mode->setValue(_paymentMode);
    // No `m_filling` check is needed, because `_redraw` does not set this drop-down, and no figure
    // depends on the payment mode, so nothing is recomputed.
    connect(m_mode, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        _paymentMode = value.isValid() ? value.toString() : QStringLiteral("Cash");
    });
    column->addWidget(m_mode);

    // The call also fills `m_summary` with the layout of the box, which `_buildFigures` needs for
    // adding its lines.
    QWidget *summaryBox = memberlook::summaryBox(QStringLiteral("extrasSummary"), &m_summary, this);
    column->addWidget(summaryBox);
    _buildFigures(summaryBox);

    m_create = new ui::PrimaryButton(
        QStringLiteral("createExtrasButton"), QStringLiteral("Create Extras Invoice"), this);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. `_save` reports its own result to the user.
    connect(m_create, &QAbstractButton::clicked, this, [this] { (void)_save(); });
    column->addWidget(m_create);
    column->addStretch(1);

    _redraw();
}

// Goes through the member's invoices once and keeps the extra one with the latest date. It fills
// the three `_lastExtra` fields, or leaves them empty when there is none, in which case the header
// says "None".
void ExtrasSheet::_findLastExtra()
{
    const QString memberId = Rows::text(_member.value(QStringLiteral("id")));
    std::optional<QVariantMap> newest;
    QDateTime newestDate;
    // The member's invoices in the store's order, from the ledger (its index is not made on the
    // spot while the sheet opens).
    for (const Row &row : _store.ledger().heldInvoicesOf(memberId)) {
        if (Rows::text(row.value(QStringLiteral("memberId"))) != memberId
            || Rows::text(row.value(QStringLiteral("type"))) != QLatin1String("extra"))
            continue;
        // A row without a readable date gets an invalid `QDateTime`, which Qt orders before all
        // valid ones. Such a row is kept while nothing dated has been found, and any dated row
        // replaces it.
        const QDateTime date = AppStore::safeDate(row.value(QStringLiteral("date"))).value_or(QDateTime());
        // The comparison is strict, so of two invoices with the same date the one that comes first
        // in the ledger's order stays.
        if (!newest || date > newestDate) {
            newest = QVariantMap(row);
            newestDate = date;
        }
    }
    if (!newest)
        return;
    _lastExtraStart = rowDate(newest->value(QStringLiteral("startDate")));
    _lastExtraEnd = rowDate(newest->value(QStringLiteral("endDate")));
    // The session and the plan may each stand under one of two keys; the key specific to extras is
    // asked first.
    _lastExtraLabel = firstText(*newest, { "extraSession", "session" }) + QStringLiteral(" - ")
        + firstText(*newest, { "extraPlan", "plan" });
}

// Checks both number fields against limits taken from one set of amounts, then redraws. With a
// price of 1000, no discount and no tax, a typed 1200 gets a note and becomes 1000; on the next
// run the text equals the limit, so the note stays. Typing 900 or emptying the field clears it.
// Cutting the discount text afterwards does not make the limit stale, because `amounts` already
// counted the corrected discount.
void ExtrasSheet::_validateInputs()
{
    const Amounts a = currentAmounts();
    // An amount above what the field takes is cut to it with a note that says so, as the
    // other payment forms do; the note stays while the field holds that amount. What the user
    // left empty stays empty (it counts as 0).
    const QString paidText = m_paid->text();
    const qint64 typedPaid = member_form_screen::asInt(paidText);
    if (const std::optional<QString> capped = screenhelpers::cappedAmountText(paidText, a.limit)) {
        // The note is written when the number itself is changed. If it already equals the limit,
        // an earlier note is left as it is.
        if (typedPaid != a.limit)
            _paidNote = screenhelpers::paidCapNote(_store.formatCurrency(double(a.limit)), _store.taxLabel);
        m_paid->setText(*capped);
    } else if (typedPaid != a.limit || paidText.trimmed().isEmpty()) {
        _paidNote.clear();
    }
    const bool percent = _discountType == QLatin1String("percent");
    // These bounds repeat those of `correctedDiscount`; if they drifted apart, the text in the
    // field would no longer match the discount that is billed.
    const qint64 discountCap = percent ? 100 : std::max<qint64>(a.price, 0);
    const QString discountText = m_discount->text();
    const qint64 typedDiscount = member_form_screen::asInt(discountText);
    if (const std::optional<QString> capped = screenhelpers::cappedAmountText(discountText, discountCap)) {
        if (typedDiscount != discountCap)
            _discountNote = percent
                ? QStringLiteral("Max 100%")
                : QString(QStringLiteral("Max ") + _store.formatCurrency(double(discountCap)));
        m_discount->setText(*capped);
    } else if (typedDiscount != discountCap || discountText.trimmed().isEmpty()) {
        _discountNote.clear();
    }
    _redraw();
}

// Handles the two places that open a dialog on a click. Returning true keeps the release from the
// widget itself. `m_start` is used without a null check, so it has to exist before this filter is
// installed on any object.
bool ExtrasSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == m_start->lineEdit()) {
            (void)_pickStartDate();
            return true;
        }
        if (watched == m_rate) {
            (void)_editGstRateDialog();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Creates the boxes and summary lines once and keeps pointers to the labels whose text changes.
// The values start empty; `_redraw` fills them in, so it must not run before this method.
void ExtrasSheet::_buildFigures(QWidget *summaryBox)
{
    auto *boxes = static_cast<QHBoxLayout *>(m_boxes->layout());
    const auto box = [&](const QString &label) {
        QWidget *made = edit_invoice_screen::infoBox(label, QString(), m_boxes);
        boxes->addWidget(made);
        // Both boxes name their value label alike, so the search starts from the box just made and
        // not from the sheet.
        return made->findChild<QLabel *>(QStringLiteral("infoBoxValue"));
    };
    m_boxPrice = box(QStringLiteral("Plan Price"));
    m_boxEnd = box(QStringLiteral("End Date"));

    // Made where they are shown: moved in afterwards, each line would be styled again.
    const auto line = [&](const QString &objectName, const QString &label, bool bold = false,
                          QLabel **labelShown = nullptr) {
        QWidget *made = memberlook::summaryLine(objectName, label, QString(), {}, bold, summaryBox);
        m_summary->addWidget(made);
        if (labelShown)
            *labelShown = made->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).value(0);
        return made->findChild<QLabel *>(objectName);
    };
    m_sumPrice = line(QStringLiteral("extrasSummaryPrice"), QStringLiteral("Plan Price"));
    m_sumDiscount = line(QStringLiteral("extrasSummaryDiscount"), QStringLiteral("Discount"));
    m_sumTax = line(QStringLiteral("extrasSummaryTax"), QString(), false, &m_sumTaxLabel);
    // The parent of the value label is taken as the whole line, so that hiding it removes the
    // caption and the value together.
    m_taxLine = m_sumTax->parentWidget();
    m_taxLine->hide();
    m_summary->addWidget(memberlook::summaryDivider(summaryBox));
    m_sumTotal = line(QStringLiteral("extrasSummaryTotal"), QStringLiteral("Total"), true);
    m_sumPaid = line(QStringLiteral("extrasSummaryPaid"), QStringLiteral("Paid"));
    m_sumRemaining = line(
        QStringLiteral("extrasSummaryRemaining"), QStringLiteral("Remaining"), false, &m_sumRemainingLabel);
}

// Brings the widgets in line with the fields and recomputes the figures. It does not cut what was
// typed; callers that change a price, rate or limit go through `_validateInputs`, which ends here.
void ExtrasSheet::_redraw()
{
    // Ticking the box or setting the plan from code can raise the same signals as a click. While
    // this flag is on, their handlers return at once and do not call back into `_redraw`.
    m_filling = true;
    QList<ui::DropDownEntry> plans;
    if (_selectedSession) {
        for (const Row &plan : _store.getPlansForSession(*_selectedSession)) {
            const QString name = Rows::text(plan.value(QStringLiteral("name")));
            plans.append({ name, name });
        }
    }
    // Set again only when the session's plans are others: setting them drops and rebuilds the
    // list on every key typed.
    if (!holdsEntries(*m_plan, plans))
        m_plan->setEntries(plans);
    // Set after the entries, so that the chosen plan is looked for in the list of the current
    // session.
    m_plan->setValue(_selectedPlan ? QVariant(*_selectedPlan) : QVariant());
    m_plan->setEnabled(_selectedSession.has_value());
    m_taxBox->setChecked(_includeTax);
    m_filling = false;

    const Amounts a = currentAmounts();
    const qint64 days = (_selectedSession && _selectedPlan)
        ? _store.planDaysForSession(*_selectedSession, *_selectedPlan)
        : 0;
    // With no plan chosen the days are 0 and the end date shown equals the start date; a plan of
    // 30 days ends 30 days after the start. The end date is for display here: `_save` sends just
    // the start.
    const QDateTime end = _startDate.addDays(days);
    m_start->setText(renew_member_sheet::fmtDate(_startDate));
    m_rate->setText(billingparts::rateText(_taxRate) + QStringLiteral("% ✎"));

    // The boxes and the summary follow each key typed: their lines stay, only what they say
    // changes, so a key costs a few texts set, not the lines made and styled again.
    setTextIfNew(m_boxPrice, _store.formatCurrency(double(a.price)));
    setTextIfNew(m_boxEnd, renew_member_sheet::fmtDate(end));

    // The hint names the very amount the paid field is cut to (the total after the discount
    // and with the tax), so what it promises and what the field takes never differ.
    m_maxHint->setText(QStringLiteral("💡 Max payable ") + _store.formatCurrency(double(a.limit))
        + QStringLiteral(" (incl. ") + _store.taxLabel + QStringLiteral(")"));
    setStyleIfNew(
        m_maxHint, m_paid->text().isEmpty() ? QStringLiteral("color: rgba(255,255,255,102);") : QString());
    m_paid->setHelperText(_paidNote);
    m_discount->setHelperText(_discountNote);

    setSummaryText(m_sumPrice, _store.formatCurrency(double(a.price)));
    setSummaryText(m_sumDiscount, _store.formatCurrency(double(a.discount)));
    const bool taxShown = _includeTax && _taxRate > 0;
    if (taxShown) {
        setSummaryText(m_sumTaxLabel,
            _store.taxLabel + QStringLiteral(" (") + billingparts::rateText(_taxRate) + QStringLiteral("%)"));
        setSummaryText(m_sumTax, _store.formatCurrency(a.tax));
    }
    // The tax texts are refreshed while the line is visible. They may be out of date when it is
    // hidden, and are written again before it is shown.
    m_taxLine->setVisible(taxShown);
    // Shows the rounded total, the same number as in the hint and the cap of the paid field, so
    // paying the total shown leaves nothing open.
    setSummaryText(m_sumTotal, _store.formatCurrency(double(a.limit)));
    setSummaryText(m_sumPaid, _store.formatCurrency(double(a.paid)));
    // Rounded before the colour is chosen, so that the colour follows the figure the user sees and
    // not a fraction hidden by rounding.
    const double remaining = Rows::roundHalfAway(a.remaining);
    setSummaryText(m_sumRemaining, _store.formatCurrency(remaining));
    const QString remainingStyle
        = QStringLiteral("color: %1;")
              .arg(ui::Theme::css(remaining > 0 ? ui::Token::Error : ui::Token::Success));
    setStyleIfNew(m_sumRemainingLabel, remainingStyle);
    setStyleIfNew(m_sumRemaining, remainingStyle);
    m_create->setEnabled(!_saving && _selectedSession && _selectedPlan);
}

QCoro::Task<> ExtrasSheet::_editGstRateDialog()
{
    QPointer<ExtrasSheet> self(this);
    const std::optional<double> rate = co_await billingparts::editGstRateDialog(this, _taxRate);
    // The sheet can be destroyed while the dialog is open, and the `QPointer` is then null. An
    // empty result leaves the rate as it was.
    if (!self || !rate)
        co_return;
    _setTaxRate(*rate);
}

// The rate is kept even when the tax box is not ticked; the amounts then stay the same, and the
// rate counts once the box is ticked.
void ExtrasSheet::_setTaxRate(double rate)
{
    _taxRate = rate;
    // A new rate changes the total, so the paid amount is checked against it again.
    _validateInputs();
}

// Offers the days from 1 January of last year to 1 January of next year. The start date has no
// influence on the money, so `_redraw` is enough afterwards and the typed amounts need no new
// check.
QCoro::Task<> ExtrasSheet::_pickStartDate()
{
    const QDate today = Clock::today();
    ui::DatePicker picker;
    picker.first = QDate(today.year() - 1, 1, 1);
    picker.last = QDate(today.year() + 1, 1, 1);
    // Clamped so that the picker opens on a day within its own range.
    picker.initial = std::clamp(_startDate.date(), picker.first, picker.last);
    picker.objectName = QStringLiteral("extrasStartPicker");
    QPointer<ExtrasSheet> self(this);
    const std::optional<QDate> picked = co_await ui::OverlayManager::of(this)->pickDate(picker);
    if (!self || !picked)
        co_return;
    // Just the day is replaced; the time of day set when the sheet was made is carried over.
    _startDate = QDateTime(*picked, _startDate.time());
    ui::markEdited(this);
    _redraw();
}

// Runs in steps: check the input, lock the button, build the request, send it, then act on the
// answer. Each `co_await` is a point where the sheet may disappear, so the members are used again
// only after a check. On a refusal or failure the sheet stays open with its input for another try;
// on success it closes.
QCoro::Task<> ExtrasSheet::_save()
{
    if (_saving)
        co_return;
    // The button stays disabled until both are chosen; this guards a call from elsewhere.
    if (!_selectedSession || !_selectedPlan) {
        memberlook::snack(this, QStringLiteral("Please select session & plan"), true,
            QStringLiteral("extrasMissingSnackBar"));
        co_return;
    }
    // Nothing is stored from a number field the user still sees marked as no number.
    if (ui::focusUnreadNumber(this))
        co_return;
    QPointer<ExtrasSheet> self(this);
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    // Set after the checks above, so that their early returns do not leave the button locked. A
    // second press during the write ends at the test at the top.
    _saving = true;
    m_create->setBusy(true);
    _redraw();
    co_await QCoro::sleepFor(150ms);
    if (!self)
        co_return;
    // The amounts are computed after the pause, so the request carries what the fields hold at
    // this point.
    const Amounts a = currentAmounts();
    AppStore::ExtraInvoiceRequest request;
    request.memberId = Rows::text(_member.value(QStringLiteral("id")));
    request.extraSession = *_selectedSession;
    request.plan = *_selectedPlan;
    request.startDate = _startDate;
    // This is the discount as typed and corrected, not the money taken off: 10 percent of 1500 is
    // sent as 10, and `discountType` tells how to read it. The money value is `a.discount`, which
    // is used for display.
    request.discount
        = correctedDiscount(a.price, _discountType, member_form_screen::asInt(m_discount->text()));
    request.discountType = _discountType;
    request.gstEnabled = _includeTax;
    request.gstRate = _taxRate;
    request.gstAmount = a.tax;
    request.paid = a.paid;
    request.paymentMode = _paymentMode;
    request.seenExtraIds = _seenExtraIds;
    // The same invoice created again after its answer was lost goes under the same key.
    const QString signature = request.extraSession + u'|' + request.plan + u'|'
        + Rows::isoLocal(request.startDate) + u'|' + QString::number(request.discount) + u'|'
        + request.discountType + u'|' + QString::number(request.gstEnabled) + u'|'
        + QString::number(request.paid) + u'|' + request.paymentMode;
    // The key is empty before the first save and after each answered one, so a new key is made
    // then as well as when the signature differs.
    if (signature != _writeSignature || _writeKey.isEmpty()) {
        _writeSignature = signature;
        _writeKey = WriteKeys::make();
    }
    request.writeKey = _writeKey;
    AppStore &store = _store;
    // Captures the store and a copy of the request but not the sheet, so the write does not depend
    // on the sheet staying alive. A coroutine lambda reads its captures from the closure object,
    // which is why `write` is kept as a local while `send` is awaited.
    const std::function<QCoro::Task<>()> write
        = [&store, request]() -> QCoro::Task<> { co_await store.addExtraInvoice(request); };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the extras invoice");
    texts.again = QStringLiteral("Press Create Extras Invoice to try again.");
    // Sent, the invoice may be stored whatever happens to this sheet: leaving it before the
    // answer says so, never that it is discarded. A sheet left meanwhile hears nothing more.
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts);
    if (!outcome)
        co_return;
    // The key named this confirm's write; its answer (or the look-up) is known now, so the
    // next confirm is a write of its own with a new key (a key found not stored is given up).
    _writeKey.clear();
    // Reset before the `_redraw` calls below, because the create button is enabled from this flag.
    _saving = false;
    m_create->setBusy(false);
    if (outcome->notStored()) {
        _redraw();
        co_return;
    }
    // Tested ahead of the general failure, so that a conflict gets its own message and the id of
    // the other invoice is remembered.
    if (const std::optional<EditConflict> refusal = outcome->failureAs<EditConflict>()) {
        // Told of it now: created again, the invoice goes beside that one.
        const QString other = Rows::text(refusal->stored().value(QStringLiteral("id")));
        // If the sheet opened over A and B and the refusal names C, the next press sends A, B and
        // C as seen.
        if (!other.isEmpty())
            _seenExtraIds.append(other);
        _redraw();
        memberlook::snack(this, refusal->message(), true, QStringLiteral("extrasConflictSnackBar"));
        co_return;
    }
    if (outcome->failed()) {
        // Uses the id the write was sent with, since the one in `_member` may have been replaced
        // while the answer was awaited.
        gone_page::checkMember(request.memberId);
        _redraw();
        memberlook::snack(this, QStringLiteral("Could not create the extras invoice: ") + outcome->error,
            true, QStringLiteral("extrasFailedSnackBar"));
        co_return;
    }
    // Fetched before `_finish`, as the manager is found through the sheet and the sheet may no
    // longer lead to it once closed.
    ui::OverlayManager *overlays = ui::OverlayManager::of(this);
    _finish();
    ui::SnackBar done;
    done.text = QStringLiteral("Extras invoice created successfully");
    done.durationMs = 1000;
    done.objectName = QStringLiteral("extrasCreatedSnackBar");
    overlays->showSnackBar(done);
}

// Tries to close the sheet as a modal first. If `closeModal` reports that it did not, the sheet is
// treated as a page and popped from its navigator, if there is one. Both ways pass true as the
// result.
void ExtrasSheet::_finish()
{
    if (ui::closeModal(this, true))
        return;
    if (ui::Navigator *nav = ui::Navigator::of(this))
        nav->pop(true);
}
