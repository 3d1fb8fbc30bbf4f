#include "ui/screens/members/RenewMemberSheet.h"

#include "data/desk_edits.h"
#include "data/member_dues.h"
#include "data/store.h"
#include "system/Clock.h"
#include "system/ReleaseOnWorker.h"
#include "system/Workers.h"
#include "ui/controls/Avatar.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/InputFilter.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/GonePage.h"
#include "ui/widgets/WriteOutcomeNotice.h"
#include "utils/RowValues.h"

#include <QCheckBox>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

using namespace std::chrono_literals;

QString rateText(double rate)
{
    return QString::number(rate, 'f', 1);
}

// The duplicate numbers of the store's invoices. Most openings find the gym's invoices as
// they were at the last one, so the numbers are worked out again only once the table is
// another one: any write detaches it from the copy kept here. A change that moved the table
// lets go of the copy at once, so the old rows are not kept alive by it. Working them out
// reads every invoice of the gym, on a worker from a shared copy of the rows: the window
// does not stand still for it.
QCoro::Task<QList<qint64>> loadedDuplicates(AppStore &store)
{
    struct Cache
    {
        QPointer<AppStore> store;
        std::optional<RowList> rows;
        QList<qint64> duplicates;
    };
    static Cache cache;
    if (cache.store != &store) {
        cache = Cache { &store, std::nullopt, {} };
        QObject::connect(&store, &AppStore::paymentsChanged, &store, [] {
            if (cache.rows && cache.store && !cache.rows->isSharedWith(cache.store->payments)) {
                releaseOnWorker(std::move(*cache.rows));
                cache.rows.reset();
            }
        });
    }
    if (cache.rows && cache.rows->isSharedWith(store.payments))
        co_return cache.duplicates;
    QPointer<AppStore> alive(&store);
    const RowList rows = store.payments;
    // The work is made apart from the co_await: a lambda holding rows as a temporary of the
    // awaited expression is destroyed twice by this compiler.
    QFuture<QList<qint64>> work = QtConcurrent::run(
        Workers::pool(), [rows] { return RenewMemberSheet::duplicateInvoiceNumbers(rows); });
    QList<qint64> duplicates = co_await work;
    // Kept only while the table is still the one read.
    if (alive && cache.store == alive && rows.isSharedWith(alive->payments)) {
        cache.rows = rows;
        cache.duplicates = duplicates;
    }
    co_return duplicates;
}

} // namespace

QList<qint64> RenewMemberSheet::duplicateInvoiceNumbers(const RowList &payments)
{
    static const Row::Column invoiceNo(QStringLiteral("invoiceNo"));
    QSet<qint64> seen;
    seen.reserve(payments.size());
    QList<qint64> duplicates;
    for (const Row &row : payments) {
        const QVariant *cell = row.cell(invoiceNo);
        if (!cell)
            continue;
        const QVariant &no = *cell;
        const int type = no.typeId();
        if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt
            && type != QMetaType::ULongLong)
            continue;
        const qint64 n = no.toLongLong();
        if (seen.contains(n))
            duplicates.append(n);
        else
            seen.insert(n);
    }
    return duplicates;
}

QCoro::Task<> RenewMemberSheet::show(QWidget *context, QVariantMap member)
{
    ui::OverlayManager *overlays = ui::OverlayManager::of(context);
    if (Rows::flag(member.value(QStringLiteral("vip")))) {
        ui::MessageDialog dialog;
        dialog.title = QStringLiteral("VIP Member");
        dialog.text = QStringLiteral("This member is marked as VIP and does not require renewal.");
        dialog.buttons
            = { { QStringLiteral("OK"), true, ui::ButtonRole::Primary, QStringLiteral("vipOkButton") } };
        dialog.objectName = QStringLiteral("vipMemberDialog");
        co_await overlays->showMessage(dialog);
        co_return;
    }
    QPointer<QWidget> alive(context);
    const QList<qint64> duplicates = co_await loadedDuplicates(AppStore::instance());
    if (!alive)
        co_return;
    if (!duplicates.isEmpty()) {
        QStringList numbers;
        for (qint64 n : duplicates)
            numbers.append(QString::number(n));
        ui::SnackBar bar;
        bar.text = QStringLiteral("Duplicate invoice numbers found: ") + numbers.join(QStringLiteral(", "));
        bar.background = ui::Theme::color(ui::Token::Error);
        bar.durationMs = 3000;
        bar.objectName = QStringLiteral("duplicateInvoiceSnackBar");
        overlays->showSnackBar(bar);
        co_return;
    }
    auto *sheet = new RenewMemberSheet(member);
    ui::ModalOptions options;
    options.objectName = QStringLiteral("renewSheetModal");
    options.heightFraction = 0.75;
    options.maxWidth = 720;
    co_await overlays->showBottomSheet(sheet, options);
}

RenewMemberSheet::RenewMemberSheet(QVariantMap member, QWidget *parent)
    : QWidget(parent), _store(AppStore::instance()), _member(std::move(member))
{
    setObjectName(QStringLiteral("renewMemberSheet"));
    // A member moved to a new id meanwhile is renewed under it.
    gone_page::watchMember(
        this, [this] { return Rows::text(_member.value(QStringLiteral("id"))); },
        [this](const QString &newId) {
            _member.insert(QStringLiteral("id"), newId);
            _member.insert(QStringLiteral("idStr"), newId);
            if (auto *label = findChild<QLabel *>(QStringLiteral("renewMemberId")))
                label->setText(QStringLiteral("ID: ") + newId);
        });
    // What is typed or chosen is not dropped by Esc or a click beside the sheet without a word.
    ui::EditTracker::track(this);
    const QStringList plans = _planNames();
    if (!plans.isEmpty()) {
        const QString own = _member.value(QStringLiteral("plan")).toString();
        _plan = own.isEmpty() ? plans.first() : own;
    }
    const std::optional<QVariantMap> last = _lastGymInvoice();
    const std::optional<QDateTime> lastEnd
        = last ? AppStore::safeDate(last->value(QStringLiteral("endDate"))) : std::nullopt;
    _startDate = lastEnd.value_or(Clock::now());
    _includeGst = _store.isGstActive();
    _gstRate = _store.gstRate;

    // The sheet scrolls when the window is too low for all of it.
    QVBoxLayout *column = memberlook::scrollColumn(this);

    // Header: photo, name, id, the previous plan.
    auto *header = new QHBoxLayout;
    auto *avatar = new ui::Avatar(QStringLiteral("renewAvatar"), 52, this);
    for (const char *key : { "avatarPath", "avatar", "avatarUrl" }) {
        const QString source = _member.value(QLatin1String(key)).toString();
        if (!source.isEmpty()) {
            avatar->setSource(source);
            break;
        }
    }
    const QString name = _member.contains(QStringLiteral("name"))
        ? _member.value(QStringLiteral("name")).toString()
        : QStringLiteral("Member");
    avatar->setName(name);
    header->addWidget(avatar);
    auto *who = new QVBoxLayout;
    auto *nameLabel = memberlook::heading(name, 17);
    nameLabel->setObjectName(QStringLiteral("renewMemberName"));
    who->addWidget(nameLabel);
    auto *idLabel
        = memberlook::text(QStringLiteral("ID: ") + _member.value(QStringLiteral("id")).toString(), 13, true);
    idLabel->setObjectName(QStringLiteral("renewMemberId"));
    who->addWidget(idLabel);
    if (last) {
        const auto start = AppStore::safeDate(last->value(QStringLiteral("startDate")));
        QString text = QStringLiteral("Previous Plan: ") + last->value(QStringLiteral("plan")).toString();
        if (start && lastEnd)
            text += QStringLiteral("  ") + renew_member_sheet::fmtDate(*start) + QStringLiteral(" → ")
                + renew_member_sheet::fmtDate(*lastEnd);
        m_previous = memberlook::text(text, 13, true);
        m_previous->setObjectName(QStringLiteral("previousPlan"));
        who->addWidget(m_previous);
    }
    header->addLayout(who, 1);
    column->addLayout(header);

    m_planBox
        = new ui::DropDown(QStringLiteral("renewPlanDropDown"), QStringLiteral("Select GYM Plan"), this);
    connect(m_planBox, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        if (m_filling || !value.isValid())
            return;
        _plan = value.toString();
        _validateInputs();
    });
    column->addWidget(m_planBox);

    auto *startRow = new QHBoxLayout;
    startRow->addWidget(memberlook::text(QStringLiteral("Start Date")), 1);
    m_start = memberlook::text(QString());
    m_start->setObjectName(QStringLiteral("renewStartDate"));
    m_start->setCursor(Qt::PointingHandCursor);
    m_start->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;").arg(ui::Theme::css(ui::Token::Success)));
    m_start->installEventFilter(this);
    startRow->addWidget(m_start);
    column->addLayout(startRow);

    m_boxes = new QWidget(this);
    new QHBoxLayout(m_boxes);
    m_boxes->layout()->setContentsMargins(0, 0, 0, 0);
    m_boxLines = memberlook::ShownLines(
        static_cast<QBoxLayout *>(m_boxes->layout()), memberlook::ShownLines::Kind::Boxes);
    column->addWidget(m_boxes);

    m_gstBox = new QCheckBox(this);
    m_gstBox->setObjectName(QStringLiteral("renewGstCheck"));
    connect(m_gstBox, &QCheckBox::toggled, this, [this](bool on) {
        if (m_filling)
            return;
        _includeGst = on;
        _validateInputs();
    });
    column->addWidget(m_gstBox);

    m_paid = new ui::TextField(QStringLiteral("renewPaidField"),
        QStringLiteral("Paid (") + _store.currencyCode + QStringLiteral(")"), this);
    m_paid->setInputKind(ui::TextField::InputKind::Number);
    m_paid->setInputFilter(ui::InputFilter::wholeNumber());
    connect(m_paid, &ui::TextField::textChanged, this, [this] { _validateInputs(); });
    column->addWidget(m_paid);

    auto *discountRow = new QHBoxLayout;
    m_discountType
        = new ui::DropDown(QStringLiteral("renewDiscountType"), QStringLiteral("Discount Type"), this);
    m_discountType->setEntries(
        { { _store.currencyCode + QStringLiteral(" Amount"), QStringLiteral("amount") },
            { QStringLiteral("% Percent"), QStringLiteral("percent") } });
    m_discountType->setValue(QStringLiteral("amount"));
    connect(m_discountType, &ui::DropDown::valueChanged, this, [this] { _validateInputs(); });
    m_discount = new ui::TextField(QStringLiteral("renewDiscountField"), QStringLiteral("Discount"), this);
    m_discount->setInputKind(ui::TextField::InputKind::Number);
    m_discount->setInputFilter(ui::InputFilter::wholeNumber());
    connect(m_discount, &ui::TextField::textChanged, this, [this] { _validateInputs(); });
    // Tops in line: the field keeps a message line below its box.
    discountRow->addWidget(m_discountType, 1, Qt::AlignTop);
    discountRow->addWidget(m_discount, 1, Qt::AlignTop);
    column->addLayout(discountRow);

    auto *optionsRow = new QHBoxLayout;
    m_enrollBox = new QCheckBox(QStringLiteral("Include Enrollment"), this);
    m_enrollBox->setObjectName(QStringLiteral("renewEnrollmentCheck"));
    connect(m_enrollBox, &QCheckBox::toggled, this, [this](bool on) {
        _includeEnrollment = on;
        _validateInputs();
    });
    m_modeBox = new ui::DropDown(QStringLiteral("renewModeDropDown"), QStringLiteral("Payment Mode"), this);
    m_modeBox->setEntries({ { QStringLiteral("Cash"), QStringLiteral("Cash") },
        { QStringLiteral("UPI"), QStringLiteral("UPI") }, { QStringLiteral("Card"), QStringLiteral("Card") },
        { QStringLiteral("Bank"), QStringLiteral("Bank") } });
    m_modeBox->setValue(QStringLiteral("Cash"));
    optionsRow->addWidget(m_enrollBox, 1);
    optionsRow->addWidget(m_modeBox, 1);
    column->addLayout(optionsRow);

    m_summaryBox = memberlook::summaryBox(QStringLiteral("renewSummary"), &m_summary, this);
    m_summaryLines = memberlook::ShownLines(m_summary, memberlook::ShownLines::Kind::Summary);
    column->addWidget(m_summaryBox);

    m_renew = new ui::PrimaryButton(QStringLiteral("renewButton"), QStringLiteral("Renew"), this);
    connect(m_renew, &QAbstractButton::clicked, this, [this] { (void)_onSubmit(); });
    column->addWidget(m_renew);
    column->addStretch(1);

    // The plans offered and the tax, fee and currency the amounts use.
    connect(&_store, &AppStore::catalogueChanged, this, [this](const RowChanges &rows) {
        if (rows.touches({ QStringLiteral("Gym") }, Qt::CaseInsensitive))
            _onStore();
    });
    connect(&_store, &AppStore::settingsChanged, this, &RenewMemberSheet::_onStore);
    _redraw();
}

QStringList RenewMemberSheet::_planNames() const
{
    QStringList names;
    for (const auto &plan : _store.getGymPlans()) {
        const QString name = plan.value(QStringLiteral("name")).toString();
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

std::optional<QVariantMap> RenewMemberSheet::_lastGymInvoice() const
{
    const QString memberId = _member.value(QStringLiteral("id")).toString();
    std::optional<QVariantMap> best;
    QDateTime bestEnd;
    // The member's invoices in the store's order, held by the ledger: no walk of the gym's.
    for (const auto &row : _store.ledger().invoicesOf(memberId)) {
        const QVariant owner = row.contains(QStringLiteral("memberId"))
            ? row.value(QStringLiteral("memberId"))
            : row.value(QStringLiteral("member"));
        const QVariant session = row.value(QStringLiteral("extraSession"));
        if (owner.toString() != memberId
            || row.value(QStringLiteral("type")).toString() == QLatin1String("extra")
            || (session.isValid() && !session.isNull()))
            continue;
        const QDateTime end = AppStore::safeDate(row.value(QStringLiteral("endDate")))
                                  .value_or(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        if (!best || end > bestEnd) {
            best = QVariantMap(row);
            bestEnd = end;
        }
    }
    return best;
}

screenhelpers::FormAmounts RenewMemberSheet::_calculateAmounts() const
{
    const bool taxOn = _includeGst && _store.isGstActive() && _gstRate > 0;
    return screenhelpers::formAmounts(double(_store.planPrice(_plan)),
        _includeEnrollment ? double(_store.enrollmentFee) : 0.0, m_discountType->value().toString(),
        member_form_screen::asInt(m_discount->text()), taxOn, _gstRate);
}

void RenewMemberSheet::_onStore()
{
    const bool active = _store.isGstActive();
    _gstRate = active ? _store.gstRate : 0;
    if (!active)
        _includeGst = false;
    // The total may have fallen with the tax: the paid amount is checked against it again.
    _validateInputs();
}

void RenewMemberSheet::_validateInputs()
{
    const qint64 total = qint64(Rows::roundHalfAway(_calculateAmounts().total));
    const qint64 paid = member_form_screen::asInt(m_paid->text());
    // The cut says why, as the add-member form does; the note stays while the field holds
    // the total (the cut value comes back through here) and goes with any other amount.
    if (paid > total) {
        _paidNote = screenhelpers::paidCapNote(_store.formatCurrency(double(total)), _store.taxLabel);
        m_paid->setText(QString::number(total));
    } else if (paid != total || m_paid->text().trimmed().isEmpty()) {
        _paidNote.clear();
    } else if (screenhelpers::cappedAmountText(m_paid->text(), total)) {
        m_paid->setText(QString::number(total)); // "00" against a total of 0 is written "0"
    }
    _redraw();
}

bool RenewMemberSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_start && event->type() == QEvent::MouseButtonRelease) {
        (void)_pickStart();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RenewMemberSheet::_redraw()
{
    const QStringList plans = _planNames();
    if (!plans.contains(_plan))
        _plan = plans.isEmpty() ? QStringLiteral("No Plans Available") : plans.first();
    m_filling = true;
    QList<ui::DropDownEntry> entries;
    for (const QString &name : plans)
        entries.append({ name, name });
    m_planBox->setEntries(entries);
    m_planBox->setValue(_plan);
    m_gstBox->setText(QStringLiteral("Include ") + _store.taxLabel + QStringLiteral(" (") + rateText(_gstRate)
        + QStringLiteral("%)"));
    m_gstBox->setChecked(_includeGst);
    m_filling = false;

    const qint64 days = _store.planDays(_plan);
    const QDateTime end = _startDate.addSecs(days * 24 * 3600);
    m_start->setText(renew_member_sheet::fmtDate(_startDate));

    m_paid->setHelperText(_paidNote);
    const screenhelpers::FormAmounts a = _calculateAmounts();
    const auto round = [](double v) { return Rows::roundHalfAway(v); };
    const bool taxShown = _includeGst && _gstRate > 0;
    // The boxes and the summary follow each key typed (in place, see memberlook::ShownLines).
    m_boxLines.show({
        { {}, QStringLiteral("Plan Price"), _store.formatCurrency(double(_store.planPrice(_plan))) },
        { {},
            taxShown
                ? QString(_store.taxLabel + QStringLiteral(" (") + rateText(_gstRate) + QStringLiteral("%)"))
                : _store.taxLabel,
            _store.formatCurrency(taxShown ? round(a.gst) : 0) },
        { {}, QStringLiteral("End Date"), renew_member_sheet::fmtDate(end) },
    });

    const double total = round(a.total);
    const double paid = double(member_form_screen::asInt(m_paid->text()));
    const double due = std::clamp(total - paid, 0.0, std::max(0.0, total));
    const bool percent = m_discountType->value().toString() == QLatin1String("percent");
    // A summary line's value label is named by the first word of its label.
    const auto line = [](const QString &label, const QString &value, const QString &colour = {},
                          bool bold = false, bool optional = false, bool shown = true) {
        return memberlook::ShownLine { QStringLiteral("summary_") + label.section(QLatin1Char(' '), 0, 0),
            label, value, colour, bold, optional, shown };
    };
    QList<memberlook::ShownLine> lines;
    lines.append(line(QStringLiteral("Subtotal"), _store.formatCurrency(round(a.base))));
    lines.append(
        line(percent ? QString(QStringLiteral("Discount (") + m_discount->text() + QStringLiteral("%)"))
                     : QStringLiteral("Discount"),
            QStringLiteral("- ") + _store.formatCurrency(round(a.discount)),
            ui::Theme::css(ui::Token::Warning), false, true, round(a.discount) >= 1));
    // With tax chosen, its line keeps its place while a discount brings the tax to 0.
    if (_includeGst)
        lines.append(line(_store.taxLabel + QStringLiteral(" (") + rateText(_gstRate) + QStringLiteral("%)"),
            _store.formatCurrency(round(a.gst)), {}, false, true, round(a.gst) > 0));
    const qsizetype dividerAt = lines.size();
    lines.append(line(QStringLiteral("Total"), _store.formatCurrency(total), {}, true));
    lines.append(
        line(QStringLiteral("Paid"), _store.formatCurrency(paid), ui::Theme::css(ui::Token::Success)));
    lines.append(line(QStringLiteral("Due"), _store.formatCurrency(due),
        ui::Theme::css(due < 1 ? ui::Token::Success : ui::Token::Error), true));
    m_summaryLines.show(lines, { dividerAt });
}

QCoro::Task<> RenewMemberSheet::_pickStart()
{
    const QDate today = Clock::today();
    ui::DatePicker picker;
    picker.first = today.addYears(-1);
    picker.last = today.addYears(1);
    picker.initial = std::clamp(_startDate.date(), picker.first, picker.last);
    picker.objectName = QStringLiteral("renewStartPicker");
    QPointer<RenewMemberSheet> self(this);
    const std::optional<QDate> picked = co_await ui::OverlayManager::of(this)->pickDate(picker);
    if (!self || !picked)
        co_return;
    _startDate = QDateTime(*picked, QTime(0, 0));
    ui::markEdited(this);
    _redraw();
}

QCoro::Task<> RenewMemberSheet::_onSubmit()
{
    if (_submitting)
        co_return;
    // Nothing is stored from a number field the user still sees marked as no number.
    if (ui::focusUnreadNumber(this))
        co_return;
    _submitting = true;
    m_renew->setBusy(true);
    QPointer<RenewMemberSheet> self(this);
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    co_await QCoro::sleepFor(100ms);
    if (!self)
        co_return;
    const QVariant id = _member.value(QStringLiteral("id"));
    const bool hasId = id.typeId() == QMetaType::QString && !id.toString().trimmed().isEmpty();
    AppStore::RenewRequest request;
    request.id = id.toString();
    request.plan = _plan;
    request.startDate = _startDate;
    request.paid = member_form_screen::asInt(m_paid->text());
    request.paymentMode
        = m_modeBox->value().isValid() ? m_modeBox->value().toString() : QStringLiteral("Cash");
    request.discountType
        = m_discountType->value().isValid() ? m_discountType->value().toString() : QStringLiteral("amount");
    request.discount = member_form_screen::asInt(m_discount->text());
    request.includeEnrollment = _includeEnrollment;
    request.applyGst = _includeGst && _gstRate > 0;
    // Over the member as this sheet shows him; the same renewal pressed again after its
    // answer was lost goes under the same key, so it is stored once.
    request.seen = Row(_member);
    const QString signature = request.plan + u'|' + Rows::isoLocal(request.startDate) + u'|'
        + QString::number(request.paid) + u'|' + request.paymentMode + u'|' + request.discountType + u'|'
        + QString::number(request.discount) + u'|' + QString::number(request.includeEnrollment) + u'|'
        + QString::number(request.applyGst);
    if (signature != _writeSignature || _writeKey.isEmpty()) {
        _writeSignature = signature;
        _writeKey = WriteKeys::make();
    }
    request.writeKey = _writeKey;
    AppStore &store = _store;
    const std::function<QCoro::Task<>()> write = [&store, request, hasId]() -> QCoro::Task<> {
        if (!hasId)
            throw std::runtime_error("This member has no id to renew.");
        co_await store.renewMember(request);
    };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the renewal");
    texts.again = QStringLiteral("Press Renew to try again.");
    // Sent, the renewal may be stored whatever happens to this sheet: leaving it before the
    // answer says so, never that it is discarded. A sheet left meanwhile hears nothing more.
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts);
    if (!outcome)
        co_return;
    // The key named this confirm's write; its answer (or the look-up) is known now, so the
    // next confirm is a write of its own with a new key (a key found not stored is given up).
    _writeKey.clear();
    if (outcome->notStored()) {
        _submitting = false;
        m_renew->setBusy(false);
        co_return;
    }
    if (const std::optional<EditConflict> refusal = outcome->failureAs<EditConflict>()) {
        // Another desk renewed him meanwhile: the sheet now shows him as stored, and a
        // further renewal would start where that one ends.
        if (const Row *stored = _store.cachedMember(_member.value(QStringLiteral("id")).toString())) {
            for (auto it = stored->cbegin(); it != stored->cend(); ++it)
                _member.insert(it.key(), it.value());
        }
        if (const auto end = AppStore::safeDate(_member.value(QStringLiteral("endDate"))))
            _startDate = *end;
        _submitting = false;
        m_renew->setBusy(false);
        _redraw();
        memberlook::snack(this, refusal->message(), true, QStringLiteral("renewConflictSnackBar"));
        co_return;
    }
    if (outcome->failed()) {
        gone_page::checkMember(Rows::text(_member.value(QStringLiteral("id"))));
        memberlook::snack(this, QStringLiteral("Renewal failed: ") + outcome->error, true,
            QStringLiteral("renewFailedSnackBar"));
        _submitting = false;
        m_renew->setBusy(false);
        co_return;
    }
    const QString name = _member.value(QStringLiteral("name")).toString();
    ui::OverlayManager *overlays = ui::OverlayManager::of(this);
    ui::closeModal(this, true);
    ui::MessageDialog done;
    done.title = QStringLiteral("✅ Member Renewed!");
    done.text = QStringLiteral("Membership for ") + name + QStringLiteral(" has been renewed successfully.");
    done.buttons
        = { { QStringLiteral("OK"), true, ui::ButtonRole::Primary, QStringLiteral("renewedOkButton") } };
    done.objectName = QStringLiteral("memberRenewedDialog");
    co_await overlays->showMessage(done);
}
