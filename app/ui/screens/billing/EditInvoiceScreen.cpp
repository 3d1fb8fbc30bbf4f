/*
 * Edits an existing invoice: plan or session plan, start date, enrollment fee, tax, discount and
 * paid amount, with a live summary. _init() turns the route argument into a member, his invoices
 * and the one shown, and _switchTo() moves to another. Loading copies the row into working
 * members; a change that affects money updates those and goes through _recalcMoney(), which ends
 * in _redraw(), where the controls are refilled. _saveChanges() writes the working values into a
 * copy of the row, sends it and takes over the stored row. The discount kind is shared by all
 * pages of the run.
 */
#include "ui/screens/billing/EditInvoiceScreen.h"

#include "data/invoice_keys.h"
#include "data/member_dues.h"
#include "data/member_status.h"
#include "data/store.h"
#include "json/Json.h"
#include "system/Clock.h"
#include "ui/controls/Avatar.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/InputFilter.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/billing/BillingParts.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/GonePage.h"
#include "ui/widgets/StatusDialogs.h"
#include "ui/widgets/WriteOutcomeNotice.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The discount kind for the whole run: "Amount" at start, then the last one chosen or
// loaded from an invoice.
QString &runDiscountType()
{
    // A function-local static, so it outlives the page: an invoice without a stored kind opens in
    // the kind the previous page left behind.
    static QString type = QStringLiteral("Amount");
    return type;
}

// Sort key for the newest-first strip: "date", or "time" when "date" is absent or null. A row
// whose value cannot be read gets a fixed old date, so it sorts behind the recent ones instead of
// being dropped.
QDateTime issued(const Row &row)
{
    QVariant when = row.value(QStringLiteral("date"));
    if (!when.isValid() || when.isNull())
        when = row.value(QStringLiteral("time"));
    return AppStore::safeDate(when).value_or(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
}

std::optional<QDateTime> rowDate(const QVariant &value)
{
    // An empty text counts as no date and does not reach safeDate(), so the callers can show a
    // dash or leave the start unset.
    if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
        return std::nullopt;
    return AppStore::safeDate(value);
}

QString shortDate(const std::optional<QDateTime> &date)
{
    if (!date)
        return QStringLiteral("-");
    return QStringLiteral("%1 %2")
        .arg(date->date().day(), 2, 10, QLatin1Char('0'))
        .arg(screenhelpers::monthAbbreviation(date->date().month()));
}

QString optionalText(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

void fade(QWidget *section, bool faded)
{
    // The effect is created on the first call and reused afterwards, because _redraw() calls this
    // after each change. Fading also disables the section, which takes its drop-downs out of use.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(section->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(section);
        section->setGraphicsEffect(effect);
    }
    effect->setOpacity(faded ? 0.4 : 1.0);
    section->setEnabled(!faded);
}

// Adds a label and a value that _redraw() fills through the returned pointer. With a filter the
// value looks clickable and its mouse events go to that object; with null it is a plain read-only
// text, as for the end dates, which follow from the start and the plan.
QLabel *dateRow(QVBoxLayout *column, const QString &label, const QString &objectName, QObject *filter)
{
    auto *row = new QHBoxLayout;
    row->addWidget(memberlook::text(label), 1);
    auto *value = memberlook::text(QString());
    value->setObjectName(objectName);
    if (filter) {
        value->setCursor(Qt::PointingHandCursor);
        value->setStyleSheet(
            QStringLiteral("color: %1; font-weight: 600;").arg(ui::Theme::css(ui::Token::Success)));
        value->installEventFilter(filter);
    }
    row->addWidget(value);
    column->addLayout(row);
    return value;
}

QWidget *section(const QString &objectName, const QString &title, QVBoxLayout **layout)
{
    auto *box = new QWidget;
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_StyledBackground);
    // The "#name" selector limits the background to the box itself, so the labels and drop-downs
    // inside do not inherit it. The object name therefore has to be usable as a style sheet id.
    box->setStyleSheet(
        QStringLiteral("#%1 { background: rgba(0,0,0,50); border-radius: 12px; }").arg(objectName));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    column->setSpacing(ui::pad::S);
    auto *heading = memberlook::text(title, 15);
    heading->setFont(ui::Theme::font(15, QFont::DemiBold));
    column->addWidget(heading);
    *layout = column;
    return box;
}

} // namespace

QString EditInvoiceScreen::discountType()
{
    return runDiscountType();
}

// None means the row names no kind, and the caller then keeps the one in force. Case and outer
// spaces do not matter; a non-empty text other than "percent" counts as "Amount".
std::optional<QString> EditInvoiceScreen::storedDiscountType(const Row &row)
{
    const QString stored = Rows::text(row.value(QStringLiteral("discountType"))).trimmed().toLower();
    if (stored.isEmpty())
        return std::nullopt;
    return stored == QLatin1String("percent") ? QStringLiteral("Percent") : QStringLiteral("Amount");
}

// Turns the stored money discount into what the input shows. As "Amount" it is the rounded whole
// number; as "Percent" it is the share of the base. A discount of 250 on a base of 1800 is
// 13.888…, shown as 13.89, and 13.89 % of 1800 is 250.02, which rounds to 250 again.
QString EditInvoiceScreen::discountText(double storedDiscount, const QString &type, double base)
{
    if (type != QLatin1String("Percent"))
        return QString::number(qint64(Rows::roundHalfAway(storedDiscount)));
    // Without a positive base there is no share to work out, and a zero base would be divided by.
    if (base <= 0)
        return QStringLiteral("0");
    // Two decimals bring the same money amount back when the percentage is applied again.
    const double percent = std::clamp(storedDiscount * 100.0 / base, 0.0, 100.0);
    // The 'g' format drops trailing zeros, so a tenth shows as "10" and not "10.00".
    return QString::number(Rows::roundHalfAway(percent * 100.0) / 100.0, 'g', 12);
}

// Works on its arguments alone, in a fixed order: base, discount, taxable part, tax, rounding,
// due. With a plan of 1500, a fee of 300, 10 percent off, tax at 18 and 1000 paid, the base is
// 1800, the discount 180, the taxable part 1620, the tax 291.6 and the total 1911.6. That rounds
// to 1912, which leaves 912 due.
EditInvoiceScreen::Amounts EditInvoiceScreen::_calculateAmounts(qint64 gymPrice, qint64 extraPrice,
    qint64 enrollmentFee, const QString &type, double typedDiscount, bool gst, double rate, qint64 paid)
{
    Amounts a;
    a.base = double(gymPrice + extraPrice + enrollmentFee);
    // A percentage is held to 0..100 and an amount to 0..base, so a discount cannot turn the total
    // negative. The inner std::max keeps the upper bound from falling below the lower one, which
    // std::clamp does not permit.
    a.discount = type == QLatin1String("Percent") ? a.base * std::clamp(typedDiscount, 0.0, 100.0) / 100.0
                                                  : std::clamp(typedDiscount, 0.0, std::max(a.base, 0.0));
    a.taxable = std::clamp(a.base - a.discount, 0.0, std::max(a.base, 0.0));
    a.tax = (gst && rate > 0) ? a.taxable * rate / 100.0 : 0.0;
    a.total = a.taxable + a.tax;
    // Rounding happens once, on the total with tax; the due amount is then taken from the rounded
    // figure, so paid and due add up to the total shown.
    a.roundedTotal = qint64(Rows::roundHalfAway(a.total));
    // Paying more than the total gives a due of 0, not a negative one.
    a.due = std::clamp<qint64>(a.roundedTotal - paid, 0, std::max<qint64>(a.roundedTotal, 0));
    return a;
}

// Reads the discount straight from its field and everything else from the working members, so
// `paid`, the prices and the fee must be up to date before the call. A discount text that is no
// number, an empty one included, counts as 0.
EditInvoiceScreen::Amounts EditInvoiceScreen::currentAmounts() const
{
    bool ok = false;
    double typed = discountController->text().trimmed().toDouble(&ok);
    if (!ok)
        typed = 0;
    return _calculateAmounts(
        gymPrice, extraPrice, enrollmentFee, runDiscountType(), typed, gstEnabled, taxRate, paid);
}

// Builds the widgets once and keeps the body hidden behind the status line. Values come later:
// _init() loads them and _redraw() puts them into the controls made here.
EditInvoiceScreen::EditInvoiceScreen(QVariant argument, QWidget *parent)
    : QWidget(parent), store(AppStore::instance()), m_argument(std::move(argument))
{
    setObjectName(QStringLiteral("editInvoiceScreen"));
    // A member moved to a new id meanwhile keeps his invoices: the page holds them under it.
    gone_page::watchMember(
        this, [this] { return Rows::text(invoice.value(QStringLiteral("memberId"))); },
        [this](const QString &newId) {
            invoice.insert(QStringLiteral("memberId"), newId);
            for (Row &row : invoices)
                row.insert(QStringLiteral("memberId"), newId);
            // An empty member means none was found for the invoice; it stays empty rather than
            // becoming a row that holds nothing but an id.
            if (!member.isEmpty()) {
                member.insert(QStringLiteral("id"), newId);
                member.insert(QStringLiteral("idStr"), newId);
            }
        });
    // The id is handed over as a function because `invoice` is still empty here: _init() fills it
    // later, and choosing another card replaces it.
    gone_page::watchInvoice(this, [this] { return Rows::text(invoice.value(QStringLiteral("id"))); });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new pageparts::ScrollPage(
        QStringLiteral("editInvoicePage"), QStringLiteral("Edit Invoice"), true, this);
    outer->addWidget(page);
    m_status = memberlook::text(QStringLiteral("Loading…"));
    m_status->setObjectName(QStringLiteral("editInvoiceStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    page->column()->addWidget(m_status);

    m_body = new QWidget(this);
    m_body->hide();
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::L);
    column->setSpacing(ui::pad::M);
    page->column()->addWidget(m_body);

    // Member header.
    auto *header = new QHBoxLayout;
    auto *avatar = new ui::Avatar(QStringLiteral("editInvoiceAvatar"), 52, m_body);
    avatar->setObjectName(QStringLiteral("editInvoiceAvatar"));
    header->addWidget(avatar);
    auto *who = new QVBoxLayout;
    m_memberName = memberlook::heading(QString(), 17);
    m_memberName->setObjectName(QStringLiteral("editInvoiceMemberName"));
    m_memberPlan = memberlook::text(QString(), 13, true);
    m_memberPlan->setObjectName(QStringLiteral("editInvoiceMemberPlan"));
    m_memberValid = memberlook::text(QString(), 13, true);
    who->addWidget(m_memberName);
    who->addWidget(m_memberPlan);
    who->addWidget(m_memberValid);
    header->addLayout(who, 1);
    column->addLayout(header);

    // Invoice strip.
    auto *stripScroll = new QScrollArea(m_body);
    stripScroll->setObjectName(QStringLiteral("invoiceStrip"));
    stripScroll->setWidgetResizable(true);
    stripScroll->setFrameShape(QFrame::NoFrame);
    stripScroll->setFixedHeight(128);
    stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *stripBody = new QWidget(stripScroll);
    m_strip = new QHBoxLayout(stripBody);
    m_strip->setContentsMargins(0, 0, 0, 0);
    stripScroll->setWidget(stripBody);
    column->addWidget(stripScroll);

    // Gym plan.
    QVBoxLayout *gym = nullptr;
    m_gymSection = section(QStringLiteral("gymPlanSection"), QStringLiteral("Gym Plan"), &gym);
    m_gymPlan
        = new ui::DropDown(QStringLiteral("gymPlanDropDown"), QStringLiteral("Select Plan"), m_gymSection);
    connect(m_gymPlan, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        // _redraw() sets m_filling while it fills the controls. A change signalled then is not the
        // user's choice, and without this check it would lead through _recalculateTotals() back
        // into _redraw(). The other controls filled there check the same flag.
        if (m_filling)
            return;
        selectedPlan = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
        _recalculateTotals();
    });
    gym->addWidget(m_gymPlan);
    m_gymStart = dateRow(gym, QStringLiteral("Start Date"), QStringLiteral("gymStartDate"), this);
    m_gymEnd = dateRow(gym, QStringLiteral("End Date"), QStringLiteral("gymEndDate"), nullptr);
    column->addWidget(m_gymSection);

    // Extras plan.
    QVBoxLayout *extras = nullptr;
    m_extrasSection = section(QStringLiteral("extrasPlanSection"), QStringLiteral("Extras Plan"), &extras);
    m_session
        = new ui::DropDown(QStringLiteral("sessionDropDown"), QStringLiteral("Session"), m_extrasSection);
    m_session->setPlaceholderText(QStringLiteral("Select Session"));
    connect(m_session, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        if (m_filling)
            return;
        selectedSession = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
        // Plans belong to a session, so a plan picked for the previous session is dropped, and its
        // price with it, until one of the new session is chosen.
        selectedSessionPlan.reset();
        extraPrice = 0;
        _recalculateTotals();
    });
    extras->addWidget(m_session);
    m_sessionPlan = new ui::DropDown(
        QStringLiteral("sessionPlanDropDown"), QStringLiteral("Session Plan"), m_extrasSection);
    connect(m_sessionPlan, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        if (m_filling)
            return;
        selectedSessionPlan = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
        _recalculateTotals();
    });
    extras->addWidget(m_sessionPlan);
    m_extrasStart = dateRow(extras, QStringLiteral("Start Date"), QStringLiteral("extrasStartDate"), this);
    m_extrasEnd = dateRow(extras, QStringLiteral("End Date"), QStringLiteral("extrasEndDate"), nullptr);
    column->addWidget(m_extrasSection);

    m_boxes = new QHBoxLayout;
    m_boxLines = memberlook::ShownLines(m_boxes, memberlook::ShownLines::Kind::Boxes);
    column->addLayout(m_boxes);

    auto *enrollRow = new QHBoxLayout;
    m_enrollBox = new QCheckBox(QStringLiteral("Include Enrollment Fee"), m_body);
    m_enrollBox->setObjectName(QStringLiteral("enrollmentCheck"));
    connect(m_enrollBox, &QCheckBox::toggled, this, [this](bool on) {
        if (m_filling)
            return;
        includeEnrollment = on;
        // The fee is part of the base, so it has to be worked out again before the money is.
        _recalculateTotals();
    });
    enrollRow->addWidget(m_enrollBox, 1);
    m_enrollFee = memberlook::text(QString());
    enrollRow->addWidget(m_enrollFee);
    column->addLayout(enrollRow);

    auto *taxRow = new QHBoxLayout;
    m_taxBox = new QCheckBox(m_body);
    m_taxBox->setObjectName(QStringLiteral("taxCheck"));
    connect(m_taxBox, &QCheckBox::toggled, this, [this](bool on) {
        if (m_filling)
            return;
        gstEnabled = on;
        // Tax changes no price or fee, so it is enough to redo the money from the members as they
        // are.
        _recalcMoney();
    });
    taxRow->addWidget(m_taxBox, 1);
    m_rate = memberlook::line(QString());
    m_rate->setObjectName(QStringLiteral("taxRate"));
    m_rate->setCursor(Qt::PointingHandCursor);
    // The rate is a label without a click signal; eventFilter() turns a mouse release on it into
    // the rate dialog.
    m_rate->installEventFilter(this);
    taxRow->addWidget(m_rate);
    column->addLayout(taxRow);

    auto *paymentTitle = memberlook::text(QStringLiteral("Payment Details"), 15);
    paymentTitle->setFont(ui::Theme::font(15, QFont::DemiBold));
    column->addWidget(paymentTitle);
    paidController
        = new ui::TextField(QStringLiteral("paidAmountField"), QStringLiteral("Paid Amount"), m_body);
    paidController->setInputKind(ui::TextField::InputKind::Number);
    paidController->setInputFilter(ui::InputFilter::wholeNumber());
    connect(paidController, &ui::TextField::textEdited, this, [this] { _recalcMoney(); });
    column->addWidget(paidController);
    m_maxHint = memberlook::line(QString(), 13);
    m_maxHint->setObjectName(QStringLiteral("maxPayableHint"));
    column->addWidget(m_maxHint);
    auto *discountRow = new QHBoxLayout;
    m_discountType
        = new ui::DropDown(QStringLiteral("discountTypeDropDown"), QStringLiteral("Discount Type"), m_body);
    m_discountType->setEntries(
        { { QStringLiteral("Amount (") + store.currencyCode + QStringLiteral(")"), QStringLiteral("Amount") },
            { QStringLiteral("Percent (%)"), QStringLiteral("Percent") } });
    connect(m_discountType, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        if (m_filling || !value.isValid())
            return;
        // The typed number stays and is read in the new kind: on a base of 1800, "10" goes from 10
        // off to 180 off when "Percent" is chosen.
        runDiscountType() = value.toString();
        _recalcMoney();
    });
    discountController = new ui::TextField(QStringLiteral("discountField"), QString(), m_body);
    discountController->setInputKind(ui::TextField::InputKind::Number);
    discountController->setInputFilter(ui::InputFilter::decimalNumber());
    connect(discountController, &ui::TextField::textEdited, this, [this] { _recalcMoney(); });
    // Tops in line: the field keeps a message line below its box.
    discountRow->addWidget(m_discountType, 1, Qt::AlignTop);
    discountRow->addWidget(discountController, 1, Qt::AlignTop);
    column->addLayout(discountRow);

    QWidget *summaryBox = memberlook::summaryBox(QStringLiteral("editInvoiceSummary"), &m_summary, m_body);
    m_summaryLines = memberlook::ShownLines(m_summary, memberlook::ShownLines::Kind::Summary);
    column->addWidget(summaryBox);

    m_save = new ui::PrimaryButton(
        QStringLiteral("saveInvoiceButton"), QStringLiteral("💾 Save Changes"), m_body);
    // The coroutine starts at once and runs on without its task being kept; `saving` turns away a
    // press that comes while a write is under way.
    connect(m_save, &QAbstractButton::clicked, this, [this] { (void)_saveChanges(); });
    column->addWidget(m_save);
    // Changes not saved yet are not left behind by back without a word.
    ui::EditTracker::track(this);

    // Runs when control is back in the event loop, after the constructor and its caller have
    // finished. _init() may open the missing-plan dialog, which looks up the overlay manager from
    // this page. With `this` as context the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, &EditInvoiceScreen::_init);
}

// Accepts a Row or a plain map, holding a "member", an "invoice", or the fields of an invoice
// itself. A different argument ends loading with no invoice, and _redraw() then shows "No invoice
// found".
void EditInvoiceScreen::_init()
{
    const QVariant &arg = m_argument;
    const bool isRow = arg.typeId() == qMetaTypeId<Row>();
    if (arg.typeId() != QMetaType::QVariantMap && !isRow) {
        loading = false;
        _redraw();
        return;
    }
    const QVariantMap map = isRow ? QVariantMap(arg.value<Row>()) : arg.toMap();
    if (map.contains(QStringLiteral("member"))) {
        member = Row(map.value(QStringLiteral("member")).toMap());
        // The member's invoices in the store's order, held by the ledger: no walk of the gym's.
        invoices = store.ledger().invoicesOf(Rows::text(member.value(QStringLiteral("id"))));
    } else {
        // An invoice row, or a map that holds one under "invoice".
        invoice = Row(
            map.contains(QStringLiteral("invoice")) ? map.value(QStringLiteral("invoice")).toMap() : map);
        hasInvoice = true;
        // The member comes from the cache and may not be found; the page then works with an empty
        // member and shows "Member" as the name.
        const QString id = InvoiceKeys::memberId(invoice);
        if (!id.isEmpty()) {
            if (const Row *found = store.cachedMember(id))
                member = *found;
            invoices = store.ledger().invoicesOf(id);
        }
        // An invoice the ledger does not list under a member still gets its own card, so the strip
        // is not empty.
        if (invoices.isEmpty())
            invoices.append(invoice);
    }
    // Newest first. The sort is stable, so invoices with the same date keep the ledger's order.
    std::stable_sort(
        invoices.begin(), invoices.end(), [](const Row &a, const Row &b) { return issued(a) > issued(b); });
    if (!invoices.isEmpty()) {
        // The newest invoice is the starting choice, but the newest one that is not an extra
        // session replaces it if there is one. With a newer session invoice and an older gym
        // invoice the gym invoice is taken; with session invoices alone the first stays.
        invoice = invoices.first();
        for (const Row &row : std::as_const(invoices)) {
            if (!InvoiceKeys::isExtraSession(row)) {
                invoice = row;
                break;
            }
        }
        hasInvoice = true;
    }
    // An invoice given under "invoice" has the last word over the choice made from the list.
    if (map.contains(QStringLiteral("invoice"))) {
        invoice = Row(map.value(QStringLiteral("invoice")).toMap());
        hasInvoice = true;
    }
    if (hasInvoice) {
        isExtra = InvoiceKeys::isExtraSession(invoice);
        // The order matters: this loads the fee, the discount kind and the gym price, the merge
        // adds the session price, and then the discount text can be worked out, since a percentage
        // needs the complete base.
        _loadInvoiceValues();
        if (isExtra)
            _mergeExtrasIfExists();
        _fillDiscountText();
    }
    loading = false;
    _recalcMoney();
}

// Goes through the same loading steps as _init(), so values changed in the form but not saved are
// replaced by those of the chosen row. The merge does nothing for a gym invoice.
void EditInvoiceScreen::_switchTo(const Row &row)
{
    invoice = row;
    hasInvoice = true;
    isExtra = InvoiceKeys::isExtraSession(row);
    _loadInvoiceValues();
    _mergeExtrasIfExists();
    _fillDiscountText();
    _recalcMoney();
}

// Copies the invoice into the working members the controls are filled from. It must be followed by
// _mergeExtrasIfExists() and _fillDiscountText(), which complete the session part and the discount
// input.
void EditInvoiceScreen::_loadInvoiceValues()
{
    selectedPlan.reset();
    if (!isExtra) {
        const QString plan = Rows::text(invoice.value(QStringLiteral("plan")));
        bool known = false;
        // A plan the gym no longer has is left unselected and the user is told; _saveChanges()
        // refuses the invoice until another plan is chosen.
        for (const Row &p : store.getGymPlans())
            known = known || Rows::text(p.value(QStringLiteral("name"))) == plan;
        if (!plan.isEmpty() && !known)
            (void)_showPlanMissing(plan);
        else if (!plan.isEmpty())
            selectedPlan = plan;
    }
    gymStartDate = rowDate(invoice.value(QStringLiteral("startDate")));
    // The price is the one the store has for the plan now; the row's own "price" is not read.
    gymPrice = store.planPrice(optionalText(selectedPlan));
    // Clears what a session invoice shown before may have left behind, so its price does not enter
    // the base of a gym invoice.
    if (!isExtra) {
        selectedSession.reset();
        selectedSessionPlan.reset();
        extrasStartDate.reset();
        extraPrice = 0;
    }
    // The stored discount is money whatever its kind, held here in whole currency units;
    // _fillDiscountText() converts it for the input.
    discount = qint64(Rows::roundHalfAway(Rows::number(invoice.value(QStringLiteral("discount")))));
    paid = qint64(Rows::roundHalfAway(Rows::number(invoice.value(QStringLiteral("paid")))));
    // The fee the invoice was made with stays its fee, whatever the gym charges now.
    const QVariant fee = invoice.value(QStringLiteral("enrollmentFee"));
    // A fee that is not a number counts as none, and a negative one is held at 0.
    invoiceFee = Rows::isNumber(fee) ? std::max<qint64>(0, qint64(Rows::roundHalfAway(fee.toDouble()))) : 0;
    // A fee above zero is enough to count as included, because _saveChanges() writes the fee and
    // removes the "includeEnrollment" flag.
    includeEnrollment = Rows::flag(invoice.value(QStringLiteral("includeEnrollment"))) || invoiceFee > 0;
    enrollmentFee = includeEnrollment ? _feeWhenIncluded() : 0;
    const QVariant flag = invoice.value(QStringLiteral("gstEnabled"));
    // Tax is on just for a real boolean true; a text or a number in this field leaves it off.
    gstEnabled = flag.typeId() == QMetaType::Bool && flag.toBool();
    const double rate = Rows::number(invoice.value(QStringLiteral("gstRate")));
    // A stored rate that is not above zero is read as 18.0, so switching tax on has a rate to work
    // with.
    taxRate = rate > 0 ? rate : 18.0;
    // The discount is read in the kind it was saved in; an invoice without one keeps the
    // kind in force.
    if (const std::optional<QString> kind = storedDiscountType(invoice))
        runDiscountType() = *kind;
    // The field has to be filled here, since _recalcMoney() takes the paid amount back from its
    // text and would otherwise use that of the invoice shown before.
    paidController->setText(QString::number(paid));
}

// Fills the session choice of a session invoice and leaves a gym invoice alone. "extraSession" and
// "extraPlan" are preferred; where one is empty, "session" or "plan" is read instead. The price is
// looked up when both are known and is 0 otherwise.
void EditInvoiceScreen::_mergeExtrasIfExists()
{
    if (isExtra) {
        const auto text = [this](const char *key, const char *fallback) {
            const QString v = Rows::text(invoice.value(QLatin1String(key)));
            return v.isEmpty() ? Rows::text(invoice.value(QLatin1String(fallback))) : v;
        };
        const QString session = text("extraSession", "session");
        const QString plan = text("extraPlan", "plan");
        selectedSession = session.isEmpty() ? std::nullopt : std::optional<QString>(session);
        selectedSessionPlan = plan.isEmpty() ? std::nullopt : std::optional<QString>(plan);
        extrasStartDate = rowDate(invoice.value(QStringLiteral("startDate")));
        extraPrice = (selectedSession && selectedSessionPlan)
            ? store.planPriceForSession(*selectedSession, *selectedSessionPlan)
            : 0;
    }
}

// Call it after the prices, the fee and the discount kind are loaded: with a stored 180 and
// "Percent", a base of 1800 gives "10", while a base without the 300 fee would give "12".
void EditInvoiceScreen::_fillDiscountText()
{
    // The stored discount is money; for a "Percent" invoice the input shows its percentage.
    const double base = double(gymPrice + extraPrice + enrollmentFee);
    discountController->setText(discountText(double(discount), runDiscountType(), base));
}

// An invoice made with a fee of 200 keeps 200 even if the gym now charges 300; an invoice without
// one would get the 300.
qint64 EditInvoiceScreen::_feeWhenIncluded() const
{
    return invoiceFee > 0 ? invoiceFee : store.enrollmentFee;
}

// For changes of plan, session or fee: looks the prices up again and passes on to _recalcMoney().
// The session price counts on a session invoice with both choices made.
void EditInvoiceScreen::_recalculateTotals()
{
    gymPrice = store.planPrice(optionalText(selectedPlan));
    extraPrice = (isExtra && selectedSession && selectedSessionPlan)
        ? store.planPriceForSession(*selectedSession, *selectedSessionPlan)
        : 0;
    enrollmentFee = includeEnrollment ? _feeWhenIncluded() : 0;
    _recalcMoney();
}

// Takes the paid amount from its field before computing, because the due amount depends on it, and
// ends by redrawing the page.
void EditInvoiceScreen::_recalcMoney()
{
    paid = member_form_screen::asInt(paidController->text());
    Amounts a = currentAmounts();
    // With a total of 1912, a typed 2000 becomes 1912. The field is rewritten too, so a later rise
    // of the total does not bring the 2000 back. The cursor goes to the end so that typing can
    // continue.
    if (a.roundedTotal < paid) {
        paid = a.roundedTotal;
        paidController->setText(QString::number(paid));
        paidController->lineEdit()->end(false);
        a = currentAmounts();
    }
    // Kept as rounded money for the summary and the save, also when the user typed a percentage.
    discount = qint64(Rows::roundHalfAway(a.discount));
    _redraw();
}

// Serves the clickable labels: the tax rate and the two start dates. A handled release is
// consumed; other events go on to the base class.
bool EditInvoiceScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == m_rate) {
            (void)_editGstRateDialog();
            return true;
        }
        if (watched == m_gymStart || watched == m_extrasStart) {
            (void)_pickDate(watched == m_extrasStart);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EditInvoiceScreen::_rebuildStrip()
{
    // takeAt() hands over the layout item but deletes nothing, so the card and its item are both
    // deleted here. The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_strip->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString current = InvoiceKeys::key(invoice);
    const QDateTime now = Clock::now();
    for (const Row &row : std::as_const(invoices)) {
        auto *card = new QPushButton;
        card->setObjectName(QStringLiteral("invoiceCard"));
        card->setCursor(Qt::PointingHandCursor);
        card->setFixedSize(200, 116);
        const auto end = rowDate(row.value(QStringLiteral("endDate")));
        // Whole days, as every status: a period ending today has expired.
        const auto left = MemberStatus::daysLeft(row.value(QStringLiteral("endDate")), now.date());
        const bool expired = left && *left <= 0;
        const QString plan = Rows::text(row.value(QStringLiteral("plan")));
        card->setText(QStringLiteral("Invoice #") + AppStore::resolveInvoiceNo(row)
            + QStringLiteral("\nPlan: ") + (plan.isEmpty() ? QStringLiteral("-") : plan)
            + QStringLiteral("\nFrom: ")
            + member_profile_screen::fmtDate(rowDate(row.value(QStringLiteral("startDate"))))
            + QStringLiteral("\nTo: ") + member_profile_screen::fmtDate(end) + QStringLiteral("\n")
            + (expired ? QStringLiteral("EXPIRED") : QStringLiteral("ACTIVE")));
        const bool selected = InvoiceKeys::key(row) == current;
        card->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 8px; border-radius: 10px;"
                           " background: rgba(255,255,255,14); border: %1px solid %2; color: %3; }")
                .arg(selected ? 2 : 1)
                .arg(selected ? ui::Theme::css(ui::Token::Primary) : QStringLiteral("rgba(255,255,255,40)"))
                .arg(expired ? ui::Theme::css(ui::Token::Error) : ui::Theme::css(ui::Token::Success)));
        // The handler keeps the key and not the row, and searches `invoices` at the click, so a
        // row replaced after a save is opened in its stored form.
        connect(card, &QPushButton::clicked, this, [this, key = InvoiceKeys::key(row)] {
            for (const Row &r : std::as_const(invoices)) {
                if (InvoiceKeys::key(r) == key) {
                    _switchTo(r);
                    return;
                }
            }
        });
        m_strip->addWidget(card);
    }
    m_strip->addStretch(1);
}

// Brings the page in line with the working members. It returns early until _init() has cleared
// `loading`, and without an invoice it shows just the status line. It computes amounts but changes
// no working value.
void EditInvoiceScreen::_redraw()
{
    if (loading)
        return;
    m_status->setVisible(!hasInvoice);
    m_status->setText(QStringLiteral("No invoice found"));
    m_body->setVisible(hasInvoice);
    if (!hasInvoice)
        return;

    // Header.
    if (auto *avatar = m_body->findChild<ui::Avatar *>(QStringLiteral("editInvoiceAvatar"))) {
        const QString photo = Rows::text(member.value(QStringLiteral("avatarPath")));
        if (!photo.isEmpty())
            avatar->setSource(photo);
        avatar->setName(Rows::text(member.value(QStringLiteral("name"))));
    }
    const QString name = Rows::text(member.value(QStringLiteral("name")));
    m_memberName->setText(name.isEmpty() ? QStringLiteral("Member") : name);
    const auto start = rowDate(invoice.value(QStringLiteral("startDate")));
    const auto end = rowDate(invoice.value(QStringLiteral("endDate")));
    // "Expired" is the starting point and also holds when no day count can be worked out. A block
    // comes before the dates: a blocked member shows "Blocked" even while the period runs.
    QString status = QStringLiteral("Expired");
    if (store.isMemberBlocked(Rows::text(member.value(QStringLiteral("id")))))
        status = QStringLiteral("Blocked");
    else if (MemberStatus::daysLeft(invoice.value(QStringLiteral("endDate")), Clock::today()).value_or(0) > 0)
        status = QStringLiteral("Active");
    const QString plan = Rows::text(invoice.value(QStringLiteral("plan")));
    m_memberPlan->setText(QStringLiteral("Plan: ") + (plan.isEmpty() ? QStringLiteral("-") : plan)
        + QStringLiteral("  (") + status + QStringLiteral(")"));
    m_memberValid->setText(start && end
            ? QStringLiteral("Valid: ") + shortDate(start) + QStringLiteral(" - ") + shortDate(end)
            : QStringLiteral("Valid: No dates"));
    _rebuildStrip();

    // From here until it is cleared, change signals of the controls are ignored by their handlers.
    // A new control filled by this method belongs inside this stretch and needs the same check in
    // its handler.
    m_filling = true;
    QList<ui::DropDownEntry> gymPlans;
    for (const Row &p : store.getGymPlans()) {
        const QString n = Rows::text(p.value(QStringLiteral("name")));
        // The shown text carries the days and the price, but the entry's value is the bare plan
        // name, which is what selectedPlan holds and the store looks prices up by.
        gymPlans.append({ n + QStringLiteral(" (") + QString::number(store.planDays(n))
                + QStringLiteral("d) ") + store.formatCurrency(double(store.planPrice(n))),
            n });
    }
    m_gymPlan->setEntries(gymPlans);
    m_gymPlan->setValue(selectedPlan ? QVariant(*selectedPlan) : QVariant());
    QList<ui::DropDownEntry> sessions;
    for (const QString &s : store.getExtraSessions())
        sessions.append({ s, s });
    m_session->setEntries(sessions);
    m_session->setValue(selectedSession ? QVariant(*selectedSession) : QVariant());
    QList<ui::DropDownEntry> sessionPlans;
    // Plans are listed per session, so without a session the list stays empty and the drop-down is
    // disabled with a hint.
    if (selectedSession) {
        for (const Row &p : store.getPlansForSession(*selectedSession)) {
            const QString n = Rows::text(p.value(QStringLiteral("name")));
            sessionPlans.append({ n + QStringLiteral(" (")
                    + QString::number(store.planDaysForSession(*selectedSession, n)) + QStringLiteral("d) ")
                    + store.formatCurrency(double(store.planPriceForSession(*selectedSession, n))),
                n });
        }
    }
    m_sessionPlan->setEntries(sessionPlans);
    m_sessionPlan->setValue(selectedSessionPlan ? QVariant(*selectedSessionPlan) : QVariant());
    m_sessionPlan->setPlaceholderText(
        selectedSession ? QStringLiteral("Select Plan") : QStringLiteral("Select session first"));
    m_sessionPlan->setEnabled(selectedSession.has_value());
    m_enrollBox->setChecked(includeEnrollment);
    m_taxBox->setChecked(gstEnabled);
    m_taxBox->setText(QStringLiteral("Include ") + store.taxLabel);
    m_discountType->setValue(runDiscountType());
    m_filling = false;
    // An invoice is either for the gym or for a session; the section that does not apply is faded
    // and takes no input.
    fade(m_gymSection, isExtra);
    fade(m_extrasSection, !isExtra);

    m_gymStart->setText(member_profile_screen::fmtDate(gymStartDate));
    // Worked out for display from the start and the plan's days: a start on the 1st with 30 days
    // shows the 31st. _saveChanges() sets the start and the plan and does not write this date.
    m_gymEnd->setText(gymStartDate && selectedPlan
            ? member_profile_screen::fmtDate(gymStartDate->addDays(store.planDays(*selectedPlan)))
            : QStringLiteral("-"));
    m_extrasStart->setText(member_profile_screen::fmtDate(extrasStartDate));
    m_extrasEnd->setText(extrasStartDate && selectedSession && selectedSessionPlan
            ? member_profile_screen::fmtDate(
                extrasStartDate->addDays(store.planDaysForSession(*selectedSession, *selectedSessionPlan)))
            : QStringLiteral("-"));

    // The boxes and the summary follow each key typed (in place, see memberlook::ShownLines).
    m_boxLines.show({
        { {}, QStringLiteral("GYM Price"), store.formatCurrency(double(gymPrice)) },
        { {}, QStringLiteral("Extras"), store.formatCurrency(double(extraPrice)) },
        { {}, QStringLiteral("Enroll Fee"),
            store.formatCurrency(double(includeEnrollment ? enrollmentFee : 0)) },
    });
    // What the box adds: the invoice's own fee, else the gym's current one.
    m_enrollFee->setText(store.formatCurrency(double(_feeWhenIncluded())));
    m_rate->setText(billingparts::rateText(taxRate) + QStringLiteral("% ✎"));

    const bool percent = runDiscountType() == QLatin1String("Percent");
    discountController->setLabel(percent
            ? QStringLiteral("Discount (%)")
            : QStringLiteral("Discount (") + store.currencyCode + QStringLiteral(")"));
    const Amounts a = currentAmounts();
    m_maxHint->setText(QStringLiteral("💡 Max payable ") + store.formatCurrency(double(a.roundedTotal))
        + QStringLiteral(" (incl. ") + store.taxLabel + QStringLiteral(" & fees)"));

    QList<memberlook::ShownLine> lines;
    const auto line = [this, &lines](const char *name, const QString &label, double value,
                          const QString &colour = {}, bool bold = false) {
        lines.append({ QLatin1String(name), label, store.formatCurrency(value), colour, bold });
    };
    line("summaryGym", QStringLiteral("Gym"), double(gymPrice));
    line("summaryExtras", QStringLiteral("Extras"), double(extraPrice));
    line("summaryEnrollment", QStringLiteral("Enrollment"), double(enrollmentFee));
    // Dividers are positions in `lines`, taken from its size as it grows. The first is 3, after
    // gym, extras and enrollment; the second is 5, after subtotal and discount. Adding a line
    // above them moves them along.
    QList<qsizetype> dividers { lines.size() };
    line("summarySubtotal", QStringLiteral("Subtotal"), Rows::roundHalfAway(a.base));
    // Appended directly because it needs a minus sign and fields the helper does not pass. It is
    // in the list whatever the discount is, so the second divider keeps its place.
    lines.append({ QStringLiteral("summaryDiscount"),
        percent ? QStringLiteral("Discount (") + discountController->text() + QStringLiteral("%)")
                : QStringLiteral("Discount"),
        QStringLiteral("- ") + store.formatCurrency(double(discount)), ui::Theme::css(ui::Token::Warning),
        false, true, discount >= 1 });
    dividers.append(lines.size());
    // The same condition as in _calculateAmounts(), so a tax line appears exactly when tax was
    // added.
    if (gstEnabled && taxRate > 0)
        line("summaryTax",
            store.taxLabel + QStringLiteral(" (") + billingparts::rateText(taxRate) + QStringLiteral("%)"),
            Rows::roundHalfAway(a.tax));
    line("summaryTotal", QStringLiteral("Total"), double(a.roundedTotal), {}, true);
    line("summaryPaid", QStringLiteral("Paid"), double(paid), ui::Theme::css(ui::Token::Success));
    line("summaryDue", QStringLiteral("Due"), double(a.due),
        ui::Theme::css(a.due < 1 ? ui::Token::Success : ui::Token::Error), true);
    m_summaryLines.show(lines, dividers);
    // This redraw also locks the button during a write, so code that changes `saving` has to call
    // it afterwards.
    m_save->setEnabled(!saving);
}

// Takes the name by value: the caller's string is a local that is gone before the dialog is
// answered, while a coroutine keeps its own copy.
QCoro::Task<> EditInvoiceScreen::_showPlanMissing(QString name)
{
    ui::MessageDialog dialog;
    dialog.title = QStringLiteral("⚠️ Plan Missing");
    dialog.text = QStringLiteral("The plan '") + name
        + QStringLiteral("' no longer exists.\n\nPlease choose a new plan for this invoice.");
    dialog.buttons
        = { { QStringLiteral("OK"), true, ui::ButtonRole::Primary, QStringLiteral("planMissingOkButton") } };
    dialog.objectName = QStringLiteral("planMissingDialog");
    co_await ui::OverlayManager::of(this)->showMessage(dialog);
}

QCoro::Task<> EditInvoiceScreen::_editGstRateDialog()
{
    // The page can be destroyed while the dialog is open. The guarded pointer is checked before a
    // member is touched; cancelling leaves the rate as it was.
    QPointer<EditInvoiceScreen> self(this);
    const std::optional<double> rate = co_await billingparts::editGstRateDialog(this, taxRate);
    if (!self || !rate)
        co_return;
    _setTaxRate(*rate);
}

void EditInvoiceScreen::_setTaxRate(double rate)
{
    taxRate = rate;
    // A new rate changes the total: the paid amount is held to it at once.
    _recalcMoney();
}

QCoro::Task<> EditInvoiceScreen::_pickDate(bool extras)
{
    const QDate today = Clock::today();
    const std::optional<QDateTime> current = extras ? extrasStartDate : gymStartDate;
    ui::DatePicker picker;
    picker.first = QDate(today.year() - 3, 1, 1);
    picker.last = QDate(today.year() + 3, 1, 1);
    // A start outside the six-year range around today opens the picker at the nearer end of it, so
    // the initial date lies within first and last.
    picker.initial = std::clamp(current ? current->date() : today, picker.first, picker.last);
    picker.objectName = QStringLiteral("editInvoiceDatePicker");
    QPointer<EditInvoiceScreen> self(this);
    const std::optional<QDate> picked = co_await ui::OverlayManager::of(this)->pickDate(picker);
    if (!self || !picked)
        co_return;
    // Just the day changes: the time of day of the earlier date is kept, and midnight is used if
    // there was none.
    const QDateTime value(*picked, current ? current->time() : QTime(0, 0));
    (extras ? extrasStartDate : gymStartDate) = value;
    // The date lives in a label and not in an input, so the change is reported to the edit tracker
    // explicitly.
    ui::markEdited(this);
    _redraw();
}

// Asks for confirmation, checks the choices, builds the edited row, sends it under a write key and
// takes over the stored result. Each wait can outlive the page, so the code after one touches
// members only once it knows the page is still there.
QCoro::Task<> EditInvoiceScreen::_saveChanges()
{
    if (saving || !hasInvoice)
        co_return;
    // Nothing is stored from a number field the user still sees marked as no number.
    if (ui::focusUnreadNumber(this))
        co_return;
    QPointer<EditInvoiceScreen> self(this);
    ui::OverlayManager *overlays = ui::OverlayManager::of(this);
    ui::ConfirmDialog confirm;
    confirm.title = QStringLiteral("Confirm Save");
    confirm.text = QStringLiteral("Apply modified details?");
    confirm.confirmText = QStringLiteral("Yes");
    confirm.cancelText = QStringLiteral("Cancel");
    confirm.objectName = QStringLiteral("confirmSaveDialog");
    // The check of `self` follows the wait on purpose: the page may have been closed while the
    // question was open.
    if (!co_await overlays->confirm(confirm) || !self)
        co_return;

    const auto refuse = [this, overlays](const QString &text) {
        overlays->clearSnackBars();
        memberlook::snack(this, text, true, QStringLiteral("editInvoiceMissingSnackBar"));
    };
    QString plan;
    // Starts from the whole row, so fields this page knows nothing about are sent back unchanged.
    Row edited = invoice;
    if (isExtra) {
        // The required choices are checked before `saving` is set, so a refusal leaves the button
        // ready for another press.
        if (!selectedSession || !selectedSessionPlan) {
            refuse(QStringLiteral("Please select session & plan"));
            co_return;
        }
        plan = *selectedSessionPlan;
        // A missing start is written as a JSON null and so replaces a date the row may still hold.
        edited.insert(QStringLiteral("startDate"),
            extrasStartDate ? QVariant(Rows::isoLocal(*extrasStartDate)) : QVariant(Json::nullValue()));
    } else {
        if (!selectedPlan || selectedPlan->trimmed().isEmpty()) {
            refuse(QStringLiteral("Please select a gym plan first"));
            co_return;
        }
        plan = *selectedPlan;
        edited.insert(QStringLiteral("startDate"),
            gymStartDate ? QVariant(Rows::isoLocal(*gymStartDate)) : QVariant(Json::nullValue()));
    }
    saving = true;
    m_save->setBusy(true);
    _redraw();

    const Amounts a = currentAmounts();
    edited.insert(QStringLiteral("plan"), plan);
    edited.insert(QStringLiteral("price"), gymPrice);
    // The discount goes out as money for both kinds; the kind stored beside it lets
    // _fillDiscountText() turn it back into a percentage when the invoice is opened again.
    edited.insert(QStringLiteral("discount"), discount);
    edited.insert(QStringLiteral("discountType"), runDiscountType());
    edited.insert(QStringLiteral("paid"), paid);
    edited.insert(QStringLiteral("total"), double(a.roundedTotal));
    // Here the discount is already taken off and tax is not yet added: 1500 + 300 - 180 gives
    // 1620. The "Subtotal" line of the summary shows the base before the discount, 1800 in the
    // same case.
    edited.insert(QStringLiteral("subtotal"), double(gymPrice + extraPrice + enrollmentFee - discount));
    if (selectedSession && selectedSessionPlan) {
        edited.insert(QStringLiteral("extraSession"), *selectedSession);
        edited.insert(QStringLiteral("extraPlan"), *selectedSessionPlan);
    }
    // The store prices the session plan itself; the stored extra price is not added again.
    edited.insert(QStringLiteral("extraPrice"), qint64(0));
    edited.insert(QStringLiteral("enrollmentFee"), includeEnrollment ? enrollmentFee : qint64(0));
    // The fee alone carries the choice: 0 means not included, and _loadInvoiceValues() reads a fee
    // above zero as included. A flag left in the row would still switch the fee on after the user
    // had taken it off.
    edited.remove(QStringLiteral("includeEnrollment"));
    edited.insert(QStringLiteral("gstEnabled"), gstEnabled);
    edited.insert(QStringLiteral("gstRate"), taxRate);
    // With tax off or a rate of 0, an amount left from an earlier save is removed, so the row does
    // not name a tax its total lacks.
    if (gstEnabled && taxRate > 0)
        edited.insert(QStringLiteral("gstAmount"), Rows::roundHalfAway(a.taxable * taxRate / 100.0));
    else
        edited.remove(QStringLiteral("gstAmount"));

    // The same edit saved again after its answer was lost goes under the same key, so its
    // change of the paid amount is made once.
    const QString signature = QString::fromUtf8(Json::serialize(QVariant(QVariantMap(edited)))) + plan;
    // A change in one of the sent fields gives another signature and so a new key, because it is a
    // different write. An unchanged edit keeps a key that is still held.
    if (signature != writeSignature || writeKey.isEmpty()) {
        writeSignature = signature;
        writeKey = WriteKeys::make();
    }
    // The write gets the store by reference and copies of the row, plan and key, and does not
    // capture `this`, so it does not depend on the page still existing.
    AppStore &deskStore = store;
    const QString key = writeKey;
    // What the store answers: the invoice as stored. The write fills it in this coroutine's
    // frame, which lives until the write is done.
    Row saved;
    // A lambda coroutine reads its captures from the closure and not from its own frame, so
    // `write` has to live until the call it started has finished.
    const std::function<QCoro::Task<>()> write = [&deskStore, &saved, edited, plan, key]() -> QCoro::Task<> {
        saved = co_await deskStore.saveInvoiceEdit(edited, plan, key);
    };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the invoice change");
    texts.stored = QStringLiteral("saved");
    texts.again = QStringLiteral("Press Save to try again.");
    // Sent, the change may be stored whatever happens to this page: leaving it before the
    // answer says so, never that it is discarded. A page left meanwhile hears nothing more.
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, deskStore, write, texts);
    // Without an outcome the method returns before touching a member, since the page may be gone.
    if (!outcome)
        co_return;
    // The key named this confirm's write; its answer (or the look-up) is known now, so the
    // next confirm is a write of its own with a new key (a key found not stored is given up).
    writeKey.clear();
    saving = false;
    m_save->setBusy(false);
    // The form keeps what the user entered, and the redraw makes Save available again.
    if (outcome->notStored()) {
        _redraw();
        co_return;
    }
    if (outcome->failed()) {
        // The write may have failed because the member or the invoice no longer exists, so both
        // ids are checked before the message is shown.
        gone_page::checkMember(Rows::text(edited.value(QStringLiteral("memberId"))));
        gone_page::checkInvoice(Rows::text(edited.value(QStringLiteral("id"))));
        _redraw();
        memberlook::snack(this, QStringLiteral("Error saving invoice: ") + outcome->error, true,
            QStringLiteral("editInvoiceFailedSnackBar"));
        co_return;
    }
    if (outcome->lookedUp) {
        // Found stored after its answer was lost: the invoice as the store holds it now.
        const QString invoiceKey = InvoiceKeys::key(invoice);
        // The answer that would have filled `saved` was lost, so the sent row stands in until the
        // store's row with the same key replaces it.
        saved = edited;
        for (const Row &row : std::as_const(store.payments)) {
            if (InvoiceKeys::key(row) == invoiceKey)
                saved = row;
        }
    }
    // The strip and the header show the invoice as stored.
    const QString savedKey = InvoiceKeys::key(saved);
    // The row is replaced in place and the list is not sorted again, so the cards keep their
    // order.
    for (Row &row : invoices) {
        if (InvoiceKeys::key(row) == savedKey)
            row = saved;
    }
    // The header and the strip read this row; the form is redrawn from the working members, which
    // still hold the values just saved.
    invoice = saved;
    writeKey.clear();
    // Clears the unsaved state before the success dialog opens, so leaving the page no longer
    // counts as leaving edits behind.
    ui::markSaved(this);
    _redraw();
    showSuccessDialog(
        overlays->host(), QStringLiteral("Invoice updated successfully"), QStringLiteral("Success"));
}
