/*
 * Builds and runs the page on which the desk adds a gym member: personal data, plan, tax,
 * discount, payment and photo, sent to the store as one record. The constructor shows a spinner
 * and starts _prepare, which loads the countries, builds the fields and hands over to _initForm
 * for the suggested id and the defaults. From then on an edit changes a member variable or a
 * field, the money is worked out again by _recalcDue where it is affected, and _refresh copies the
 * state back into the widgets. _submit checks everything once more against the store before it
 * writes. Nearly all of this runs in coroutines on the page, so code after a wait must first see
 * whether the page still exists.
 */
#include "ui/screens/members/MemberFormScreen.h"

#include "data/store.h"
#include "data/store_admin.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "system/Workers.h"
#include "ui/controls/Avatar.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/InputFilter.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/country/CountryPickerSheet.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/system/ImageCropDialog.h"
#include "ui/system/ImageTools.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/StatusDialogs.h"
#include "ui/widgets/WriteOutcomeNotice.h"
#include "utils/RowValues.h"

#include <QCheckBox>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// What a trainer is told when the gym has no plan to add a member on.
const QString kAskForPlans = QStringLiteral(
    "This gym has no Plans & Pricing yet. Plans are created by the gym's owner or reception: ask them to "
    "add one, then add the member.");

using namespace std::chrono_literals;

// Runs an action when a read-only field (or any widget) is pressed; the action says whether
// it took the press.
class ClickFilter : public QObject
{
public:
    // The filter is a child of the widget it watches, so it lives exactly as long as that widget
    // and nobody has to keep or delete it.
    ClickFilter(QObject *watched, std::function<bool()> action)
        : QObject(watched), m_action(std::move(action))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The action runs only for a mouse press, because && stops at the first false. When it
        // returns true the event ends here and the widget never sees the press; false lets the
        // widget handle it as usual.
        return event->type() == QEvent::MouseButtonPress && m_action();
    }

private:
    std::function<bool()> m_action;
};

// A TextField gets two filters, because its inner line edit lies over it and receives presses on
// the text itself. The first filter copies the action and the second takes it over, so the order
// of these two lines matters: moving first would leave the other filter an empty function.
void onClick(QWidget *widget, std::function<bool()> action)
{
    new ClickFilter(widget, action);
    if (auto *field = qobject_cast<ui::TextField *>(widget))
        new ClickFilter(field->lineEdit(), std::move(action));
}

// Puts the widgets side by side with equal stretch, so they share the width evenly whatever their
// own size hints. The layout makes them children of the returned box, which the caller must place
// in a layout or give a parent.
QWidget *row(std::initializer_list<QWidget *> widgets, QWidget *parent = nullptr)
{
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ui::pad::M);
    // Tops in line: a field may keep a message line below its box.
    for (QWidget *w : widgets)
        layout->addWidget(w, 1, Qt::AlignTop);
    return box;
}

QCheckBox *checkBox(const QString &objectName, const QString &text)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(objectName);
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

// Drops the time of day, so a start date that still carries the current clock time and one picked
// at midnight read alike.
QString dayText(const QDateTime &date)
{
    return date.date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Withdrawn region codes read as the countries that took their place.
QString currentRegion(const QString &code)
{
    static const QHash<QString, QString> successors = { { QStringLiteral("BU"), QStringLiteral("MM") },
        { QStringLiteral("DD"), QStringLiteral("DE") }, { QStringLiteral("FX"), QStringLiteral("FR") },
        { QStringLiteral("TP"), QStringLiteral("TL") }, { QStringLiteral("YD"), QStringLiteral("YE") },
        { QStringLiteral("ZR"), QStringLiteral("CD") } };
    // The code is trimmed and put in capitals before the look-up, so " zr " gives "CD". A code
    // outside the table comes back in that cleaned form, and an empty one stays empty, which the
    // caller tests for.
    const QString upper = code.trimmed().toUpper();
    return successors.value(upper, upper);
}

} // namespace

// Only the shell is built here, so the page can appear at once with its spinner; the fields follow
// from _prepare. The start date begins as the present moment, time of day included, until the user
// picks another.
MemberFormScreen::MemberFormScreen(QWidget *parent)
    : QWidget(parent), _store(AppStore::instance()), _startDate(Clock::now())
{
    setObjectName(QStringLiteral("memberFormScreen"));
    // Starting a running single-shot timer begins its 400 ms again, so a burst of typing leads to
    // one look-up, 400 ms after the last change. The phone timer below works the same way.
    _idTimer = new QTimer(this);
    _idTimer->setSingleShot(true);
    _idTimer->setInterval(400);
    // The id is read from _pendingId when the timer fires, not when it was started, so the check
    // concerns the last text typed.
    connect(_idTimer, &QTimer::timeout, this, [this] { (void)_runIdCheck(_pendingId); });
    _phoneTimer = new QTimer(this);
    _phoneTimer->setSingleShot(true);
    _phoneTimer->setInterval(400);
    connect(
        _phoneTimer, &QTimer::timeout, this, [this] { (void)_runPhoneCheck(m_mobile->text().trimmed()); });
    _buildShell();
    (void)_prepare();
}

QCoro::Task<> MemberFormScreen::_prepare()
{
    // The user may leave while a coroutine waits, and it would then resume with a deleted page
    // behind `this`. The guarded pointer turns null in that case, so it is tested after each wait
    // before a member is touched. Any new co_await in this class needs the same test.
    QPointer<MemberFormScreen> self(this);
    // The country list (and with it the phone-number library's tables) is read on a worker
    // the first time; the fields come in the turn after the page, which shows its spinner
    // until the form is ready in any case.
    co_await QtConcurrent::run(Workers::pool(), [] { (void)ui::Countries::all(); });
    if (!self)
        co_return;
    // The window's first drawing (the page's spinner), the fields made and then filled in come
    // in turns of their own: in one, the first form of a session (fonts and styles used for the
    // first time) held the window for two frames.
    co_await QCoro::sleepFor(0ms);
    if (!self)
        co_return;
    // This has to follow the worker's read of the country list and come before _refresh, which
    // takes the button's text and the expected number of digits from the country.
    _selectedCountry = _detectInitialCountry(_store.countryDialCode, ui::Countries::localeRegion());
    _buildContent();
    // What the user types or picks is not left behind by back without a word.
    ui::EditTracker::track(this)->watch(m_content);
    co_await QCoro::sleepFor(0ms);
    if (!self)
        co_return;
    _refresh();
    co_await _initForm();
}

MemberFormScreen::~MemberFormScreen() = default;

// Tries the dial code first, then the region of the machine, then India. With "+91" the plus sign
// goes, "91" reads as 91 and the first country in the list with that calling code is returned;
// where several share one code, the order of the list decides.
ui::Country MemberFormScreen::_detectInitialCountry(const QString &dialCode, const QString &localeRegion)
{
    QString digits = dialCode;
    digits.remove(QLatin1Char('+'));
    digits = digits.trimmed();
    if (!digits.isEmpty()) {
        bool ok = false;
        const int code = digits.toInt(&ok);
        // A dial code that is no number, or one no country has, is not an error: the search simply
        // goes on with the region.
        if (ok) {
            for (const ui::Country &c : ui::Countries::all()) {
                if (c.callingCode == code)
                    return c;
            }
        }
    }
    const QString region = currentRegion(localeRegion);
    if (!region.isEmpty()) {
        if (auto country = ui::Countries::byCode(region))
            return *country;
    }
    if (auto india = ui::Countries::byCode(QStringLiteral("IN")))
        return *india;
    // Reached only when the list itself has no entry for India, so the caller gets a usable
    // country in every case.
    return ui::Country { QStringLiteral("IN"), QStringLiteral("India"), 91, QStringLiteral("🇮🇳") };
}

void MemberFormScreen::_buildShell()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new pageparts::ScrollPage(
        QStringLiteral("memberFormPage"), QStringLiteral("Add Member"), false, this);
    outer->addWidget(page);

    m_stack = new QStackedWidget;
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(
        new ui::Spinner(QStringLiteral("memberFormSpinner"), 36, 3, loading), 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    loading->setMinimumHeight(400);
    // The spinner is index 0 of the stack and the form, added at the end of _buildContent, becomes
    // index 1. _refresh switches by these numbers, so a page inserted between them would break it.
    m_stack->addWidget(loading);
    page->column()->addWidget(m_stack);
    page->column()->addStretch(1);
}

// Creates the fields and wires up their signals, but fills in no values from the store; that is
// left to _initForm. Widgets made without a parent get one when their layout is placed, so each
// has to end up in the form's layout tree.
void MemberFormScreen::_buildContent()
{
    // Made inside the page from the start: under the application's style sheet, a whole
    // built form moved into the page later is styled over again, every field of it.
    auto *centred = new QWidget(m_stack);
    m_content = new QWidget(centred);
    m_content->setObjectName(QStringLiteral("memberFormContent"));
    m_content->setMaximumWidth(760);
    auto *form = new QVBoxLayout(m_content);
    form->setContentsMargins(0, ui::pad::S, 0, ui::pad::Xl);
    form->setSpacing(ui::pad::M);

    // Photo with its camera button at the lower right.
    auto *photo = new QWidget;
    photo->setFixedSize(104, 104);
    m_avatar = new ui::Avatar(QStringLiteral("memberPhoto"), 96, photo);
    // The offset of 4 centres the 96-pixel avatar in the 104-pixel box: 4 + 96 + 4 = 104.
    m_avatar->move(4, 4);
    auto *camera = memberlook::glyphButton(
        QStringLiteral("photoButton"), QStringLiteral("📷"), ui::Theme::color(ui::Token::OnPrimary), photo);
    camera->setStyleSheet(camera->styleSheet()
        + QStringLiteral("QToolButton { background: %1; border-radius: 18px; }")
              .arg(ui::Theme::css(ui::Token::Primary)));
    camera->move(68, 68);
    connect(camera, &QToolButton::clicked, this, [this] { (void)_chooseImageSheet(); });
    form->addWidget(photo, 0, Qt::AlignHCenter);

    m_id = new ui::TextField(QStringLiteral("memberIdField"), QStringLiteral("Member ID"));
    m_id->setInputKind(ui::TextField::InputKind::Number);
    m_id->setInputFilter(ui::InputFilter::wholeNumber());
    connect(m_id, &ui::TextField::textEdited, this, &MemberFormScreen::_onMemberIdChanged);
    m_name = new ui::TextField(QStringLiteral("nameField"), QStringLiteral("Name"));
    m_name->setInputKind(ui::TextField::InputKind::Name);
    m_address = new ui::TextField(QStringLiteral("addressField"), QStringLiteral("Address"));
    form->addWidget(m_id);
    form->addWidget(row({ m_name, m_address }));

    m_birthday = new ui::TextField(QStringLiteral("birthdayField"), QStringLiteral("Birthday"));
    m_birthday->setReadOnly(true);
    m_birthday->setHelperText(QStringLiteral("Tap to select date of birth"));
    // Returning true takes the press away from the read-only field, so it only opens the date
    // picker.
    onClick(m_birthday, [this] {
        (void)_pickBirthDate();
        return true;
    });
    auto *genderBox = new QWidget;
    auto *genderLayout = new QVBoxLayout(genderBox);
    genderLayout->setContentsMargins(0, 0, 0, 0);
    genderLayout->addWidget(memberlook::text(QStringLiteral("Gender"), 12, true));
    m_genderSwitch = new ui::SegmentedSwitcher(
        QStringLiteral("genderSwitch"), { QStringLiteral("Male"), QStringLiteral("Female") });
    // The index follows the order of the entries given above: 1 is Female, anything else Male.
    // Reordering the entries means changing this test too.
    connect(m_genderSwitch, &ui::SegmentedSwitcher::currentChanged, this,
        [this](int index) { _gender = index == 1 ? QStringLiteral("Female") : QStringLiteral("Male"); });
    genderLayout->addWidget(m_genderSwitch);
    form->addWidget(row({ m_birthday, genderBox }));

    m_country = new QPushButton;
    m_country->setObjectName(QStringLiteral("countryButton"));
    m_country->setCursor(Qt::PointingHandCursor);
    m_country->setFixedHeight(ui::pad::FieldHeight);
    connect(m_country, &QPushButton::clicked, this, [this] { (void)_pickCountry(); });
    m_mobile = new ui::TextField(QStringLiteral("mobileField"), QString());
    m_mobile->setInputKind(ui::TextField::InputKind::Phone);
    auto *phoneRow = new QWidget;
    auto *phoneLayout = new QHBoxLayout(phoneRow);
    phoneLayout->setContentsMargins(0, 0, 0, 0);
    phoneLayout->addWidget(m_country, 0, Qt::AlignTop);
    phoneLayout->addWidget(m_mobile, 1);
    form->addWidget(phoneRow);

    m_vipBox = checkBox(QStringLiteral("vipCheck"), QStringLiteral("VIP Member"));
    // _vip is set before the dates are worked out, because the whole chain reads it: _recalcDates
    // drops the end date, _recalcDue sets the due amount to 0 and _refresh hides the plan and
    // payment part.
    connect(m_vipBox, &QCheckBox::toggled, this, [this](bool on) {
        _vip = on;
        _recalcDates();
    });
    form->addWidget(m_vipBox);

    // Plan and payment: hidden for a VIP member.
    m_payment = new QWidget;
    auto *payment = new QVBoxLayout(m_payment);
    payment->setContentsMargins(0, 0, 0, 0);
    payment->setSpacing(ui::pad::M);
    ui::Card *planCard = pageparts::card(QStringLiteral("planDetailsCard"));
    auto *planBody = new QWidget;
    auto *planLayout = new QVBoxLayout(planBody);
    planLayout->setContentsMargins(ui::pad::L, ui::pad::L, ui::pad::L, ui::pad::L);
    planLayout->setSpacing(ui::pad::M);
    auto *planTitle = memberlook::text(QStringLiteral("Plan Details"), 15);
    planTitle->setFont(ui::Theme::font(15, QFont::DemiBold));
    planLayout->addWidget(planTitle);
    m_batchBox = new ui::DropDown(QStringLiteral("batchDropDown"), QStringLiteral("Batch"));
    // QComboBox emits activated only when the user chooses an entry, not when code sets one.
    // _fillChoices can therefore restore the selection without passing for a choice. The plan box
    // relies on the same thing.
    connect(m_batchBox, qOverload<int>(&QComboBox::activated), this, [this] { _onBatchChosen(); });
    m_planBox = new ui::DropDown(QStringLiteral("planDropDown"), QStringLiteral("Plan"));
    connect(m_planBox, qOverload<int>(&QComboBox::activated), this, [this] { (void)_onPlanChosen(); });
    // An empty plan list offers the plans screen instead of an empty choice.
    onClick(m_planBox, [this] {
        // With plans present the press is passed on and the list opens normally. Without any, the
        // press is taken and _onPlanChosen deals with the empty list.
        if (!_store.planNames().isEmpty())
            return false;
        (void)_onPlanChosen();
        return true;
    });
    auto *planColumn = new QWidget;
    auto *planColumnLayout = new QVBoxLayout(planColumn);
    planColumnLayout->setContentsMargins(0, 0, 0, 0);
    planColumnLayout->setSpacing(2);
    planColumnLayout->addWidget(m_planBox);
    m_planError = memberlook::text(QStringLiteral("No plans available. Please create a plan first."), 12);
    m_planError->setObjectName(QStringLiteral("planError"));
    m_planError->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Error)));
    planColumnLayout->addWidget(m_planError);
    planLayout->addWidget(row({ m_batchBox, planColumn }));
    m_enrollBox = checkBox(QStringLiteral("enrollmentCheck"), QString());
    connect(m_enrollBox, &QCheckBox::toggled, this, [this](bool on) {
        // _refresh also sets this box, with m_filling on. Without the test that would come back
        // here as a user's tick and call _recalcDue, which calls _refresh again.
        if (m_filling)
            return;
        _includeEnrollment = on;
        _recalcDue();
    });
    planLayout->addWidget(m_enrollBox);
    m_start = new ui::TextField(QStringLiteral("startDateField"), QStringLiteral("Start Date"));
    m_start->setReadOnly(true);
    auto *calendar = memberlook::glyphButton(
        QStringLiteral("startDateButton"), QStringLiteral("📅"), ui::Theme::color(ui::Token::Primary));
    connect(calendar, &QToolButton::clicked, this, [this] { (void)_pickStartDate(); });
    m_end = new ui::TextField(QStringLiteral("endDateField"), QStringLiteral("End Date"));
    m_end->setReadOnly(true);
    auto *startRow = new QWidget;
    auto *startLayout = new QHBoxLayout(startRow);
    startLayout->setContentsMargins(0, 0, 0, 0);
    startLayout->addWidget(m_start, 1);
    startLayout->addWidget(calendar, 0, Qt::AlignTop);
    planLayout->addWidget(row({ startRow, m_end }));
    pageparts::addToCard(planCard, planBody, false);
    payment->addWidget(planCard);

    m_gstBox = checkBox(QStringLiteral("gstCheck"), QString());
    connect(m_gstBox, &QCheckBox::toggled, this, [this](bool on) {
        if (m_filling)
            return;
        _includeGst = on;
        _recalcDue();
    });
    payment->addWidget(m_gstBox);
    m_modeBox = new ui::DropDown(QStringLiteral("paymentModeDropDown"), QStringLiteral("Payment Mode"));
    // Each entry pairs the text shown with the value stored, and the two may differ: "Bank
    // Transfer" is saved as "Bank".
    m_modeBox->setEntries({ { QStringLiteral("Cash"), QStringLiteral("Cash") },
        { QStringLiteral("UPI"), QStringLiteral("UPI") }, { QStringLiteral("Card"), QStringLiteral("Card") },
        { QStringLiteral("Bank Transfer"), QStringLiteral("Bank") } });
    m_modeBox->setValue(QStringLiteral("Cash"));
    m_paid = new ui::TextField(QStringLiteral("paidField"), QStringLiteral("Paid Amount"));
    m_paid->setInputKind(ui::TextField::InputKind::Number);
    m_paid->setInputFilter(ui::InputFilter::wholeNumber());
    payment->addWidget(row({ m_modeBox, m_paid }));
    m_discountType
        = new ui::DropDown(QStringLiteral("discountTypeDropDown"), QStringLiteral("Discount Type"));
    m_discountType->setEntries({ { QStringLiteral("Discount (Amount)"), QStringLiteral("amount") },
        { QStringLiteral("Discount (Percent)"), QStringLiteral("percent") } });
    m_discountType->setValue(QStringLiteral("amount"));
    // Connected only after the first setValue above, since the handler uses m_discount, which is
    // created further down.
    connect(m_discountType, &ui::DropDown::valueChanged, this, [this] {
        if (m_filling)
            return;
        const bool percent = m_discountType->value().toString() == QLatin1String("percent");
        // The filter changes with the type, and _recalcDue then caps the number already in the
        // field by the new rule: 250 entered as an amount becomes 100 when percent is chosen.
        m_discount->setInputFilter(ui::InputFilter::wholeNumber(percent ? 3 : -1));
        _recalcDue();
    });
    m_discount = new ui::TextField(QStringLiteral("discountField"), QStringLiteral("Value"));
    m_discount->setInputKind(ui::TextField::InputKind::Number);
    m_discount->setInputFilter(ui::InputFilter::wholeNumber());
    payment->addWidget(row({ m_discountType, m_discount }));
    m_dueField = new ui::TextField(QStringLiteral("dueField"), QStringLiteral("Due Amount"));
    m_dueField->setReadOnly(true);
    payment->addWidget(m_dueField);
    form->addWidget(m_payment);

    m_submit = new ui::PrimaryButton(QStringLiteral("submitButton"), QStringLiteral("Submit"));
    m_submit->setFixedWidth(220);
    connect(m_submit, &QAbstractButton::clicked, this, [this] { (void)_submit(); });
    form->addSpacing(ui::pad::S);
    form->addWidget(m_submit, 0, Qt::AlignHCenter);

    // The form has stretch 100 against 1 on either side, so it takes almost the full width of a
    // narrow window. Once it reaches its maximum of 760 the rest goes to the two sides equally and
    // the form stays in the middle.
    auto *centredLayout = new QHBoxLayout(centred);
    centredLayout->setContentsMargins(0, 0, 0, 0);
    centredLayout->addStretch(1);
    centredLayout->addWidget(m_content, 100);
    centredLayout->addStretch(1);
    m_stack->addWidget(centred);
}

// Fills the drop-downs from the store, keeping the choices.
void MemberFormScreen::_fillChoices()
{
    // While this flag is set the handlers of the discount type and the fee and tax boxes return at
    // once, so values set by code do not start a calculation halfway through the filling.
    m_filling = true;
    // "All" heads the list without being a batch of the store. It stands for no particular batch,
    // also when _batch is empty, and _submit leaves the member's batch unset for it.
    QList<ui::DropDownEntry> batches = { { QStringLiteral("All"), QStringLiteral("All") } };
    for (const QString &name : _store.batchNames())
        batches.append({ name, name });
    m_batchBox->setEntries(batches);
    m_batchBox->setValue(_batch.isEmpty() ? QStringLiteral("All") : _batch);
    QList<ui::DropDownEntry> plans;
    for (const QString &name : _store.planNames())
        plans.append({ name, name });
    m_planBox->setEntries(plans);
    m_planBox->setValue(_plan);
    m_filling = false;
}

// Copies the form's state into labels, helper texts, errors and visibility, and decides none of
// it. It may be called at any time after _buildContent and as often as needed, so a method that
// changes state ends by calling it, directly or through _recalcDue.
void MemberFormScreen::_refresh()
{
    m_stack->setCurrentIndex(_loading ? 0 : 1);
    const int n = _expectedLength();
    m_country->setText(
        _selectedCountry.flag + QStringLiteral(" ") + _selectedCountry.dialCode() + QStringLiteral(" ▾"));
    m_mobile->setLabel(QStringLiteral("Mobile (") + QString::number(n) + QStringLiteral(" digits)"));
    if (m_mobile->expectedDigits() != n)
        m_mobile->setExpectedDigits(n);
    m_mobile->setHelperText(QStringLiteral("Required. Must be unique."));
    // While typing, the field counts the digits beside what is wrong.
    const QString phone = m_mobile->text().trimmed();
    // A wrong length is reported before a taken number, as only a complete number is looked up. An
    // empty field shows no error here; _submit refuses it by its length.
    if (!phone.isEmpty() && phone.size() != n)
        m_mobile->setErrorText(QStringLiteral("Enter ") + QString::number(n) + QStringLiteral(" digits"));
    else if (_phoneTaken)
        m_mobile->setErrorText(QStringLiteral("This number is already registered"));
    else
        m_mobile->setErrorText({});

    m_id->setHelperText(QStringLiteral("Auto-generated. You can edit it."));
    m_id->setErrorText(_idTaken ? QStringLiteral("This ID is already taken") : QString());
    m_id->setSuffixText(m_id->text().trimmed().isEmpty()
            ? QString()
            : (_idTaken ? QStringLiteral("taken") : QStringLiteral("available")));

    m_payment->setVisible(!_vip);
    const bool noPlans = _store.planNames().isEmpty();
    m_planError->setVisible(noPlans);
    // Held while both boxes are set, because setChecked emits toggled whenever the state changes.
    m_filling = true;
    m_enrollBox->setText(QStringLiteral("Charge enrollment fee (")
        + _store.formatCurrency(double(_store.enrollmentFee)) + QStringLiteral(")"));
    m_enrollBox->setChecked(_includeEnrollment);
    m_gstBox->setText(QStringLiteral("Include ") + _store.taxLabel + QStringLiteral(" (")
        + QString::number(_gstRateShown, 'f', 1) + QStringLiteral("%)"));
    m_gstBox->setChecked(_includeGst);
    // The tax box shows only while the tax is active and its rate is above 0, so there is no offer
    // to include 0%.
    m_gstBox->setVisible(_store.isGstActive() && _gstRateShown > 0);
    m_filling = false;
    m_start->setText(dayText(_startDate));
    m_end->setText(_endDate ? dayText(*_endDate) : QStringLiteral("Auto by plan"));

    const screenhelpers::FormAmounts amounts = _calculateAmounts();
    // The note about a cut value takes precedence over the usual hint. The maximum named in the
    // hint is rounded the same way as in _enforcePaidCap, so the field accepts exactly the figure
    // shown.
    m_paid->setHelperText(!_paidNote.isEmpty()
            ? _paidNote
            : QString(QStringLiteral("Leave blank = ") + _store.formatCurrency(0) + QStringLiteral(" (max ")
                + _store.formatCurrency(Rows::roundHalfAway(amounts.total)) + QStringLiteral(")")));
    const bool percent = m_discountType->value().toString() == QLatin1String("percent");
    m_discount->setLabel(percent ? QStringLiteral("Value (0–100)") : QStringLiteral("Value"));
    if (!_discountNote.isEmpty()) {
        m_discount->setHelperText(_discountNote);
    } else if (percent) {
        m_discount->setHelperText(QStringLiteral("Leave blank = 0% (max 100%)"));
    } else {
        // The most the field takes, the same figure its cap cuts a larger value to.
        m_discount->setHelperText(QStringLiteral("Leave blank = ") + _store.formatCurrency(0)
            + QStringLiteral(" (max ") + _store.formatCurrency(double(_discountCap())) + QStringLiteral(")"));
    }
    m_dueField->setText(_store.formatCurrency(double(_due)));
}

void MemberFormScreen::_snack(const QString &text, bool error)
{
    memberlook::snack(this, text, error, QStringLiteral("memberFormSnackBar"));
}

// Waits for a plan to exist, then fills in the defaults and reveals the form. It ends early, with
// the spinner still showing, when the page is gone or a trainer finds no plans.
QCoro::Task<> MemberFormScreen::_initForm()
{
    QPointer<MemberFormScreen> self(this);
    co_await QCoro::sleepFor(200ms);
    if (!self)
        co_return;
    // An empty list gets another 300 ms before anything is said about it, and the dialog below is
    // shown without looking at the list again.
    if (_store.planNames().isEmpty()) {
        co_await QCoro::sleepFor(300ms);
        if (!self)
            co_return;
        if (AdminStore::operatorIsTrainer()) {
            co_await _noPlansForTrainer();
            co_return;
        }
        ui::MessageDialog dialog;
        dialog.title = QStringLiteral("No Plans Found");
        dialog.text = QStringLiteral("First create Plans & Pricing for Gym to continue.");
        dialog.buttons = { { QStringLiteral("Create Plan"), true, ui::ButtonRole::Primary,
            QStringLiteral("createPlanButton") } };
        dialog.barrierDismissible = false;
        dialog.objectName = QStringLiteral("noPlansDialog");
        co_await ui::OverlayManager::of(this)->showMessage(dialog);
        if (!self)
            co_return;
        // After the plans page the whole start is run again. If there is still no plan the dialog
        // returns, so the form cannot be reached without one.
        co_await _openPlansAndWait();
        if (self)
            co_await _initForm();
        co_return;
    }
    QString id;
    try {
        id = co_await _store.generateNewMemberIdOnline();
    } catch (const std::exception &e) {
        // The id can still be typed; the submit checks it against the gym.
        qWarning().noquote() << "❌ Member id suggestion failed:" << e.what();
        // When the online suggestion fails, the id comes from the store's own nextMemberId
        // instead. The page is tested first, because _store is a member of it.
        if (self)
            id = _store.nextMemberId();
    }
    if (!self)
        co_return;
    m_id->setText(id);
    // value(0) gives an empty name instead of failing if the plans have gone while the id was
    // being fetched.
    _plan = _store.planNames().value(0);
    _batch = QStringLiteral("All");
    // The fee starts ticked only when there is one to charge, and the tax only when it is active.
    // The rate is kept as well, so that _onStoreChanged can tell when it differs.
    _includeEnrollment = _store.enrollmentFee > 0;
    _includeGst = _store.isGstActive();
    _gstRateShown = _store.gstRate;
    _fillChoices();
    _recalcDates();
    _loading = false;
    // The fields are connected only now, after the defaults are in, so that filling them does not
    // set off checks and calculations. The flag keeps a further run from connecting twice, which
    // would make each change count double.
    if (!_listening) {
        _listening = true;
        connect(m_mobile, &ui::TextField::textChanged, this, [this] { _checkPhone(); });
        connect(m_paid, &ui::TextField::textChanged, this, &MemberFormScreen::_recalcDue);
        connect(m_discount, &ui::TextField::textChanged, this, &MemberFormScreen::_recalcDue);
        // The plans and batches offered, and the tax the amounts use.
        connect(&_store, &AppStore::catalogueChanged, this, &MemberFormScreen::_onStoreChanged);
        connect(&_store, &AppStore::settingsChanged, this, &MemberFormScreen::_onStoreChanged);
    }
    // _loading is false by now, so the _refresh at the end of this call is the one that swaps the
    // spinner for the form.
    _recalcDue();
}

QCoro::Task<> MemberFormScreen::_noPlansForTrainer()
{
    // Plans are the desk's to make: a trainer is told whom to ask instead of being sent to
    // a plan editor whose every save the backend refuses him. Without a plan no member can
    // be added, so the form closes.
    QPointer<MemberFormScreen> self(this);
    ui::MessageDialog dialog;
    dialog.title = QStringLiteral("No Plans Found");
    dialog.text = kAskForPlans;
    dialog.buttons
        = { { QStringLiteral("OK"), true, ui::ButtonRole::Primary, QStringLiteral("noPlansOkButton") } };
    dialog.barrierDismissible = false;
    dialog.objectName = QStringLiteral("noPlansDialog");
    co_await ui::OverlayManager::of(this)->showMessage(dialog);
    if (!self)
        co_return;
    if (ui::Navigator *nav = ui::Navigator::of(this))
        nav->pop();
}

// Returns at once when the page has no navigator, and says nothing about whether a plan was made.
// Callers look at the store's plan names again afterwards.
QCoro::Task<> MemberFormScreen::_openPlansAndWait()
{
    if (ui::Navigator *nav = ui::Navigator::of(this))
        co_await nav->pushNamed(QStringLiteral("/plans"));
}

QCoro::Task<> MemberFormScreen::_pickCountry()
{
    QPointer<MemberFormScreen> self(this);
    const std::optional<ui::Country> picked = co_await ui::showCountryPicker(this, _selectedCountry.code);
    if (!self || !picked)
        co_return;
    // The new country has to be in place before _checkPhone, which measures the number against
    // that country's length. A number complete for the old country may now be too short or too
    // long, and then its "taken" mark is dropped.
    _selectedCountry = *picked;
    ui::markEdited(this);
    _checkPhone();
    // The pick is also handed to the store's locale settings. The form does not wait for that and
    // shows the new country straight away.
    AppStore::LocaleChoice choice;
    choice.dialCode = picked->dialCode();
    (void)_store.updateLocaleSettings(choice);
    _refresh();
}

// Offers dates from 1950 up to today and opens on the date chosen before, or on 1 January 2000 the
// first time. Dismissing the picker keeps the earlier date.
QCoro::Task<> MemberFormScreen::_pickBirthDate()
{
    ui::DatePicker picker;
    picker.first = QDate(1950, 1, 1);
    picker.last = Clock::today();
    picker.initial = _birthDate.value_or(QDate(2000, 1, 1));
    picker.objectName = QStringLiteral("birthdayPicker");
    QPointer<MemberFormScreen> self(this);
    const std::optional<QDate> picked = co_await ui::OverlayManager::of(this)->pickDate(picker);
    if (!self || !picked)
        co_return;
    _birthDate = *picked;
    ui::markEdited(this);
    m_birthday->setText(member_profile_screen::fmtDate(QDateTime(*picked, QTime(0, 0))));
}

QCoro::Task<> MemberFormScreen::_pickStartDate()
{
    const int year = Clock::today().year();
    ui::DatePicker picker;
    // The range runs from two years back to three ahead: in 2025, from 1 January 2023 to 1 January
    // 2028. The start date is clamped into it, so the picker opens on a day it can show.
    picker.first = QDate(year - 2, 1, 1);
    picker.last = QDate(year + 3, 1, 1);
    picker.initial = std::clamp(_startDate.date(), picker.first, picker.last);
    picker.objectName = QStringLiteral("startDatePicker");
    QPointer<MemberFormScreen> self(this);
    const std::optional<QDate> picked = co_await ui::OverlayManager::of(this)->pickDate(picker);
    if (!self || !picked)
        co_return;
    // A picked day starts at midnight, which replaces the clock time the form began with. The end
    // date counts from this value, so _recalcDates has to follow.
    _startDate = QDateTime(*picked, QTime(0, 0));
    ui::markEdited(this);
    _recalcDates();
}

void MemberFormScreen::_onMemberIdChanged(const QString &text)
{
    _pendingId = text;
    _idTimer->start();
}

// The text is taken by value because a coroutine keeps its own copy of such a parameter; a
// reference to _pendingId would change under it while it waits.
QCoro::Task<> MemberFormScreen::_runIdCheck(QString text)
{
    const QString id = text.trimmed();
    // Counted up before the test for an empty text, so clearing the field also outdates a check
    // still under way. If check 3 is waiting and the field is emptied, the count becomes 4 and the
    // answer to 3 is dropped.
    const int mine = ++_idCheckCount;
    if (id.isEmpty()) {
        _idTaken = false;
        _refresh();
        co_return;
    }
    QPointer<MemberFormScreen> self(this);
    bool taken = false;
    try {
        taken = co_await _store.memberIdExistsOnline(id);
    } catch (const std::exception &) {
        co_return; // live checks show no failure; the submit checks again
    }
    // Answers may arrive in another order than the questions were asked. Only the latest check may
    // set _idTaken, or an old id's answer could mark the new one.
    if (!self || mine != _idCheckCount)
        co_return;
    _idTaken = taken;
    _refresh();
}

// Only a number of full length is worth a look-up. At any other length a waiting check is called
// off and the mark is cleared, so the field shows the length error alone.
void MemberFormScreen::_checkPhone()
{
    const QString phone = m_mobile->text().trimmed();
    if (phone.size() == _expectedLength()) {
        _phoneTimer->start();
        _refresh();
        return;
    }
    _phoneTimer->stop();
    _phoneTaken = false;
    _refresh();
}

QCoro::Task<> MemberFormScreen::_runPhoneCheck(QString phone)
{
    // Works like the count in _runIdCheck: an answer is dropped once a later phone check has
    // begun. No test for an empty number is needed, since the timer is started only at full
    // length.
    const int mine = ++_phoneCheckCount;
    QPointer<MemberFormScreen> self(this);
    bool taken = false;
    try {
        taken = co_await _store.phoneExistsOnline(phone);
    } catch (const std::exception &) {
        co_return;
    }
    if (!self || mine != _phoneCheckCount)
        co_return;
    _phoneTaken = taken;
    _refresh();
}

// Works out the end date and then the money, so it is the call to make after a change of plan,
// start date or VIP state. A plan of 30 days adds 30 × 24 × 3600 = 2,592,000 seconds to the start;
// a VIP member has no end date.
void MemberFormScreen::_recalcDates()
{
    if (_vip)
        _endDate.reset();
    else
        _endDate = _startDate.addSecs(_store.planDays(_plan) * 24 * 3600);
    _recalcDue();
}

// The one place the total comes from, used for the due amount, the paid cap and the hints alike.
// The fee counts only when ticked, and the tax only when it is both ticked and active in the
// store, so a stale tick adds nothing.
screenhelpers::FormAmounts MemberFormScreen::_calculateAmounts() const
{
    if (_vip)
        return {};
    return screenhelpers::formAmounts(double(_store.planPrice(_plan)),
        _includeEnrollment ? double(_store.enrollmentFee) : 0.0, m_discountType->value().toString(),
        member_form_screen::asInt(m_discount->text()), _store.isGstActive() && _includeGst, _store.gstRate);
}

void MemberFormScreen::_recalcDue()
{
    if (_vip) {
        _due = 0;
    } else {
        // Every change of the money (plan, fee, tax, discount, paid) checks both caps again,
        // so neither field holds more than the amounts allow, and a cut comes with its note.
        _enforceDiscountCap();
        _enforcePaidCap();
        const double total = _calculateAmounts().total;
        // Paid is limited to the exact total while its cap is the rounded one. With a total of
        // 999.6 the field may hold 1000, which counts as 999.6 here and leaves a due of 0, not a
        // negative one.
        const double paid
            = std::clamp(double(member_form_screen::asInt(m_paid->text())), 0.0, std::max(0.0, total));
        _due = qint64(std::clamp(Rows::roundHalfAway(total - paid), 0.0, 1e9));
    }
    _refresh();
}

// With a plan of 1000 and a ticked fee of 200 the cap is 1200: 1500 is cut to 1200 and gets the
// note "Max" with that sum. Typing 800 afterwards is below the cap and removes the note.
void MemberFormScreen::_enforceDiscountCap()
{
    if (_vip)
        return;
    const qint64 v = member_form_screen::asInt(m_discount->text());
    const bool percent = m_discountType->value().toString() == QLatin1String("percent");
    const qint64 cap = percent ? 100 : _discountCap();
    qint64 value = v;
    // A note says why a value was cut; it stays while the field holds that cap (also when
    // the cut value comes back through the field) and goes once the field holds another.
    if (v > cap) {
        value = cap;
        _discountNote = percent ? QStringLiteral("Max 100%")
                                : QString(QStringLiteral("Max ") + _store.formatCurrency(double(cap)));
    } else if (v != cap || m_discount->text().trimmed().isEmpty()) {
        _discountNote.clear();
    }
    // Writing the field emits textChanged, which runs _recalcDue again inside this call. The inner
    // run finds the value equal to the cap, changes nothing and keeps the note, so the loop ends
    // there. This is why the note is set before the text.
    if (value != v)
        _setTextCapped(m_discount, value);
    _refresh();
}

// The most that can be taken off is the plan's price plus the ticked fee. Tax is left out, so a
// gym with tax has a paid cap above this figure when no discount is given.
qint64 MemberFormScreen::_discountCap() const
{
    return _store.planPrice(_plan) + (_includeEnrollment ? _store.enrollmentFee : 0);
}

// Cuts the paid amount to the rounded total and explains the cut in a note, by the same rules as
// the discount. A blank field clears the note even when the total is 0 and blank would otherwise
// count as having reached it.
void MemberFormScreen::_enforcePaidCap()
{
    if (_vip)
        return;
    const qint64 total = qint64(Rows::roundHalfAway(_calculateAmounts().total));
    const qint64 p = member_form_screen::asInt(m_paid->text());
    qint64 value = p;
    if (p > total) {
        value = total;
        _paidNote = screenhelpers::paidCapNote(_store.formatCurrency(double(total)), _store.taxLabel);
    } else if (p < 0) {
        value = 0;
        _paidNote = QStringLiteral("Cannot be negative");
    } else if (p != total || m_paid->text().trimmed().isEmpty()) {
        _paidNote.clear();
    }
    if (value != p)
        _setTextCapped(m_paid, value);
    else if (p == total && screenhelpers::cappedAmountText(m_paid->text(), total))
        _setTextCapped(m_paid, total); // "00" against a total of 0 is written "0"
    _refresh();
}

// Writes only when the text differs, so a field that already holds the value sends no further
// textChanged.
void MemberFormScreen::_setTextCapped(ui::TextField *field, qint64 value)
{
    const QString text = QString::number(value);
    if (field->text() != text)
        field->setText(text);
}

void MemberFormScreen::_onStoreChanged()
{
    bool changed = false;
    const QStringList batches = _store.batchNames();
    // A chosen batch that has been removed gives way to the first one left, or to "All" when none
    // is. An empty choice and "All" need no such check.
    if (!_batch.isEmpty() && _batch != QLatin1String("All") && !batches.contains(_batch)) {
        _batch = batches.isEmpty() ? QStringLiteral("All") : batches.first();
        changed = true;
    }
    // When the tax is switched off the tick is removed for good; switching it on again does not
    // bring it back, the user has to tick it.
    if (!_store.isGstActive() && _includeGst) {
        _includeGst = false;
        changed = true;
    }
    if (_gstRateShown != _store.gstRate) {
        _gstRateShown = _store.gstRate;
        changed = true;
    }
    // The lists are filled again in any case, because a batch or plan that was merely added sets
    // none of the conditions above.
    _fillChoices();
    // A new tax changes the total: the due and the paid cap follow it.
    if (changed)
        _recalcDue();
}

void MemberFormScreen::_onBatchChosen()
{
    // Without batches the list holds nothing but "All", so choosing it tells the user where
    // batches come from.
    if (_store.batchNames().isEmpty()) {
        _batch = QStringLiteral("All");
        // A trainer has no Settings to create them in: he is told who does.
        _snack(AdminStore::operatorIsTrainer()
                ? QStringLiteral("No batches available. Batches are created by the gym's owner or reception.")
                : QStringLiteral("No batches available. Create batches in Settings → Batches."));
        return;
    }
    const QVariant value = m_batchBox->value();
    _batch = value.isValid() ? value.toString() : QStringLiteral("All");
}

// Serves two cases: a plan picked from the list, and a press on an empty list. In the second, a
// trainer is told whom to ask, while others go to the plans page and return with the first plan
// chosen.
QCoro::Task<> MemberFormScreen::_onPlanChosen()
{
    if (!_store.planNames().isEmpty()) {
        const QVariant value = m_planBox->value();
        // If the box has no valid value the plan chosen before stays, and the dates are worked out
        // from it.
        if (value.isValid())
            _plan = value.toString();
        _recalcDates();
        co_return;
    }
    if (AdminStore::operatorIsTrainer()) {
        _snack(kAskForPlans);
        co_return;
    }
    _snack(QStringLiteral("Please create a plan first"));
    QPointer<MemberFormScreen> self(this);
    co_await _openPlansAndWait();
    if (!self || _store.planNames().isEmpty())
        co_return;
    _plan = _store.planNames().first();
    _fillChoices();
    _recalcDates();
}

// Making the content transparent for mouse events keeps the pointer from every field inside it
// without greying the form. Each way out of _submit that leaves the page in place has to call this
// with false, or the form stays locked.
void MemberFormScreen::_setSaving(bool saving)
{
    _saving = saving;
    m_submit->setBusy(saving);
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents, saving);
}

// Runs in stages: read the fields, settle the write key, check against the store, upload the
// photo, build the record, send it. A failed check throws and ends in the handlers below, so the
// record stays empty and nothing is sent.
QCoro::Task<> MemberFormScreen::_submit()
{
    if (_saving || _loading)
        co_return;
    // Nothing is stored from a number field the user still sees marked as no number.
    if (ui::focusUnreadNumber(this))
        co_return;
    _setSaving(true);
    QPointer<MemberFormScreen> self(this);
    const int n = _expectedLength();
    const QString name = m_name->text().trimmed();
    const QString phone = m_mobile->text().trimmed();
    const QString id = m_id->text().trimmed();
    // The form's own checks end with their texts; a backend failure with "Error: ".
    const auto tell = [this](const QString &text, bool appError) {
        // These texts must match the ones thrown below word for word. A check whose text is
        // changed only there would be shown as "Error: " and logged as a failure. The phone check
        // is matched by its beginning, as its number of digits varies.
        const bool check = appError
            && (text == QLatin1String("Please enter name") || text.startsWith(QLatin1String("Enter a valid "))
                || text == QLatin1String("Invalid Member ID generated")
                || text == QLatin1String("Member ID must be a positive number")
                || text == QLatin1String("Member ID already exists in this gym"));
        if (check) {
            _snack(text);
        } else {
            qWarning().noquote() << "❌ Member Submission Error:" << text;
            _snack(QStringLiteral("Error: ") + text, true);
        }
    };
    // The admission pressed again unchanged while its key is held (nothing answered it yet) is
    // looked up first: found stored, it is not stored twice; not stored, it goes under a new key.
    const QString signature = QStringList { id, name, phone, m_address->text().trimmed(), _gender, _plan,
        _batch, _birthDate ? _birthDate->toString(Qt::ISODate) : QString(), QString::number(_vip),
        Rows::isoLocal(_startDate), QString::number(_includeEnrollment), QString::number(_includeGst),
        m_discountType->value().toString(), m_discount->text(), m_paid->text(), m_modeBox->value().toString(),
        _photo }
                                  .join(QChar(0x1f));
    // The fields are joined with a separator, so text moved from one field to the next still gives
    // another signature. The key is cleared at the end of a full run; the early return for a
    // registered number leaves it in place, so pressing again unchanged takes the look-up path.
    const bool repeating = signature == _writeSignature && !_writeKey.isEmpty();
    if (!repeating) {
        _writeSignature = signature;
        _writeKey = WriteKeys::make();
    }
    std::optional<AppStore::NewMember> member;
    try {
        if (name.isEmpty())
            throw AppError(QStringLiteral("Please enter name"));
        if (phone.size() != n)
            throw AppError(QStringLiteral("Enter a valid ") + QString::number(n)
                + QStringLiteral("-digit mobile number"));
        // The member this very admission stored before is no other member's number or id.
        const bool storedBefore
            = repeating && co_await _store.isWriteKeyStored(_writeKey, QStringLiteral("members"));
        if (!self)
            co_return;
        // Found not stored, its key is given up: this admission goes under a new one.
        if (repeating && !storedBefore)
            _writeKey = WriteKeys::make();
        const bool phoneTaken = !storedBefore && co_await _store.phoneExistsOnline(phone);
        if (!self)
            co_return;
        if (phoneTaken) {
            // Shown directly instead of thrown, as this text is not in the list above and would
            // get the prefix "Error: ". The return therefore has to unlock the form itself.
            _snack(QStringLiteral("Mobile number already registered"), true);
            _setSaving(false);
            co_return;
        }
        // The length is tested on the text, so leading zeros count: "0001234" is refused although
        // its number is small. Together with the next test this allows 1 to 999999; "12a" fails
        // because it does not convert as a whole.
        if (id.size() > 6)
            throw AppError(QStringLiteral("Invalid Member ID generated"));
        bool whole = false;
        const qint64 number = id.toLongLong(&whole);
        if (id.isEmpty() || !whole || number <= 0)
            throw AppError(QStringLiteral("Member ID must be a positive number"));
        const bool idTaken = !storedBefore && co_await _store.memberIdExistsOnline(id);
        if (!self)
            co_return;
        if (idTaken)
            throw AppError(QStringLiteral("Member ID already exists in this gym"));

        _enforcePaidCap();
        _enforceDiscountCap();
        // Caps once more in the right order, discount before paid, so the paid amount is measured
        // against the final total.
        _recalcDue();
        const QString discountType = m_discountType->value().isValid() ? m_discountType->value().toString()
                                                                       : QStringLiteral("amount");
        qint64 discount = member_form_screen::asInt(m_discount->text());
        if (discountType == QLatin1String("percent"))
            discount = std::clamp<qint64>(discount, 0, 100);

        std::optional<QString> avatarUrl;
        // The upload comes before the member is written because the record carries the picture's
        // address. If it throws, the submit stops here and no member is sent.
        if (!_photo.isEmpty()) {
            AdminStore &admin = AdminStore::instance();
            // The store's gym is used when the admin store has none active.
            const QString gymId = admin.activeGymId().isEmpty() ? _store.activeGymId : admin.activeGymId();
            avatarUrl = co_await admin.uploadMemberAvatarAndSave(gymId, _photo, id);
            if (!self)
                co_return;
        }

        AppStore::NewMember m;
        m.id = id;
        m.name = name;
        m.address = m_address->text().trimmed();
        m.gender = _gender;
        // The country the number was typed under (the gym's default may change meanwhile).
        m.countryCode = QString(_selectedCountry.dialCode()).remove(QLatin1Char('+'));
        m.phone = phone;
        m.plan = _plan;
        if (!_batch.isEmpty() && _batch != QLatin1String("All"))
            m.batch = _batch;
        if (_birthDate)
            m.birthdate = _birthDate->toString(QStringLiteral("yyyy-MM-dd"));
        m.vip = _vip;
        m.startDate = _startDate;
        m.includeEnrollment = _includeEnrollment;
        m.applyGst = _includeGst;
        m.discountType = discountType;
        m.discount = discount;
        m.paid = member_form_screen::asInt(m_paid->text());
        m.paymentMode = m_modeBox->value().isValid() ? m_modeBox->value().toString() : QStringLiteral("Cash");
        m.avatarUrl = avatarUrl;
        m.writeKey = _writeKey;
        // Filled only when every step before it succeeded; an empty value here is what keeps the
        // write below from running.
        member = std::move(m);
    } catch (const AppError &e) {
        if (!self)
            co_return;
        tell(QString::fromUtf8(e.what()), true);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        tell(QString::fromUtf8(e.what()), false);
    }
    bool saved = false;
    if (member) {
        AppStore &store = _store;
        // The lambda is itself a coroutine and reads m from its captures, so the function object
        // must outlive the write. Being a local variable it lives through the wait below. It
        // captures the store instead of the page, so the write does not depend on the page still
        // being open.
        const std::function<QCoro::Task<>()> write
            = [&store, m = *member]() -> QCoro::Task<> { co_await store.addMemberWithFinancials(m); };
        writeoutcome::Texts texts;
        texts.what = QStringLiteral("the new member");
        texts.stored = QStringLiteral("saved");
        texts.again = QStringLiteral("Press Submit to save again.");
        // Once sent, the admission may be stored whatever happens to this page: leaving it
        // before the answer says so, never that it is discarded. A page left meanwhile hears
        // nothing more.
        const std::optional<writeoutcome::Outcome> outcome
            = co_await writeoutcome::send(this, store, write, texts);
        // No outcome means the page was left in the meantime, so not even the busy state may be
        // reset.
        if (!outcome)
            co_return;
        saved = outcome->stored;
        if (outcome->failed())
            tell(outcome->error, outcome->failureAs<AppError>().has_value());
    }
    // The key named this confirm's write; its answer (or the look-up) is known now, so the
    // next confirm is a write of its own with a new key (a key found not stored is given up).
    _writeKey.clear();
    _setSaving(false);
    if (saved) {
        // The edits are marked as saved before the dialog appears, so leaving the page afterwards
        // does not warn of unsaved input.
        ui::markSaved(this);
        showSuccessDialog(this, QStringLiteral("Details have been saved successfully."),
            QStringLiteral("Member Saved"), std::chrono::seconds(2), true);
    }
}

QCoro::Task<> MemberFormScreen::_chooseImageSheet()
{
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("photoSourceSheet"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::L);
    const auto entry = [sheet, column](const QString &name, const QString &text, int value) {
        auto *button = new QPushButton(text, sheet);
        button->setObjectName(name);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 14px; border: none;"
                                             " background: transparent; font-size: 15px; }"
                                             "QPushButton:hover { background: rgba(255,255,255,20); }"));
        // Closing the sheet with a number is what delivers the answer: 1 for the camera, 2 for the
        // gallery. Dismissing it gives an invalid value, and the photo stays as it was.
        QObject::connect(
            button, &QPushButton::clicked, sheet, [sheet, value] { ui::closeModal(sheet, value); });
        column->addWidget(button);
    };
    entry(QStringLiteral("takePhotoButton"), QStringLiteral("📷   Take Photo"), 1);
    entry(QStringLiteral("galleryButton"), QStringLiteral("🖼   Choose from Gallery"), 2);
    ui::ModalOptions options;
    options.objectName = QStringLiteral("photoSourceModal");
    QPointer<MemberFormScreen> self(this);
    const QVariant choice = co_await ui::OverlayManager::of(this)->showBottomSheet(sheet, options);
    if (!self || !choice.isValid())
        co_return;
    co_await _pickImage(choice.toInt() == 1 ? memberphoto::Source::Camera : memberphoto::Source::Gallery);
}

// Leads from the chosen source through cropping and decoding to a new JPEG in a temporary place,
// whose path is kept for the upload in _submit. Until that file is complete _photo is not touched,
// so a cancelled or failed attempt keeps the earlier picture.
QCoro::Task<> MemberFormScreen::_pickImage(memberphoto::Source source)
{
    QPointer<MemberFormScreen> self(this);
    try {
        const QString picked = co_await memberphoto::pick(this, source);
        if (!self || picked.isEmpty())
            co_return;
        const QString cropped
            = co_await ImageCropDialog::cropFile(this, picked, QStringLiteral("Crop Photo"));
        if (!self || cropped.isEmpty())
            co_return;
        if (!QFile::exists(cropped)) {
            qWarning().noquote() << "❌ Cropped image missing (Scoped Storage)";
            co_return;
        }
        QFile in(cropped);
        if (!in.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "❌ Cannot read image bytes: " + in.errorString();
            co_return;
        }
        // The image type is recognised from the bytes, not from the file's name. Bytes that are no
        // readable image give a null image, which ends the attempt with a log entry.
        const QImage image = QImage::fromData(in.readAll());
        if (image.isNull()) {
            qWarning().noquote() << "❌ decodeImage failed";
            co_return;
        }
        const memberphoto::Encoded encoded = memberphoto::reencode(image);
        const QString path = ImageTools::temporaryFilePath(QStringLiteral("avatar_"), QStringLiteral(".jpg"));
        QFile out(path);
        // The number of bytes written is compared and the buffer flushed, because a full disk may
        // show itself only at the flush. Without both tests a cut-off picture could be taken for a
        // good one.
        if (!out.open(QIODevice::WriteOnly) || out.write(encoded.bytes) != encoded.bytes.size()
            || !out.flush())
            throw AppError(QStringLiteral("Cannot write the photo: ") + out.errorString());
        out.close();
        if (!self)
            co_return;
        // The path is part of the signature in _submit, so the same data with another photo counts
        // as a new admission.
        _photo = path;
        ui::markEdited(this);
        m_avatar->setSource(path);
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ FINAL PHOTO ERROR: " << e.what();
        if (self)
            _snack(QStringLiteral("Camera error: ") + QString::fromUtf8(e.what()), true);
    }
}
