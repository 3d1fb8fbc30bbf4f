/*
 * Shows the staff of the active gym and two trainer permission switches, and lets staff be added,
 * edited and removed. _loadInitialData() awaits the staff and the settings, after which _rebuild()
 * clears the column and builds it again from the two stores. The dialog holds the fields and their
 * checks but saves nothing itself: it emits signals, and the screen confirms, sends the write,
 * reloads the staff and closes it. Writes go through writeoutcome::send(), whose outcome decides
 * whether to report, keep the dialog open or go on.
 */
#include "ui/screens/account/UserControlScreen.h"

#include "data/store_admin.h"
#include "json/Json.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/controls/Lists.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/country/CountryPickerSheet.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AuthParts.h"
#include "ui/widgets/DialogWait.h"
#include "ui/widgets/FailedRead.h"
#include "ui/widgets/PhoneField.h"
#include "ui/widgets/StatusDialogs.h"
#include "utils/RowValues.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Removes the first "Exception: " wherever it stands, and only that one: "Exception: Exception:
// no" becomes "Exception: no". Text without it comes back unchanged.
QString withoutFirstException(QString text)
{
    const QString prefix = QStringLiteral("Exception: ");
    const int at = text.indexOf(prefix);
    if (at >= 0)
        text.remove(at, prefix.size());
    return text;
}

// A round letter avatar tinted by role.
QLabel *letterAvatar(const QString &letter, const QColor &tint)
{
    const int d = 44;
    // Drawn with 88 by 88 pixels at a ratio of 2, so it fills 44 by 44 logical units and stays
    // sharp on dense displays. The painter works in the logical units.
    QPixmap pm(d * 2, d * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    {
        // The enclosing block ends the painter before the pixmap is handed to the label.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = tint;
        // The disc is a 22 percent wash of the tint, so the letter in the full tint stands out
        // against it.
        fill.setAlphaF(0.22);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(0, 0, d, d));
        p.setPen(tint);
        p.setFont(ui::Theme::font(18, QFont::Bold));
        p.drawText(QRectF(0, 0, d, d), Qt::AlignCenter, letter);
    }
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("staffAvatar"));
    label->setProperty("letter", letter);
    label->setPixmap(pm);
    label->setFixedSize(d, d);
    return label;
}

} // namespace

// --- The staff dialog -----------------------------------------------------------------------

StaffDialog::StaffDialog(std::optional<Row> editStaff, ui::Country country, QWidget *parent)
    : QWidget(parent), m_edit(std::move(editStaff)), m_country(std::move(country))
{
    setObjectName(QStringLiteral("staffDialog"));
    setMinimumWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ui::pad::Xl, ui::pad::Xl, ui::pad::Xl, ui::pad::L);
    column->setSpacing(ui::pad::M);

    auto *title
        = new QLabel(isEdit() ? QStringLiteral("Edit Staff Member") : QStringLiteral("Add New Staff"), this);
    title->setObjectName(QStringLiteral("staffDialogTitle"));
    title->setFont(ui::Theme::font(19, QFont::DemiBold));
    column->addWidget(title);

    // An add works on an empty row, so the fields below need no branch of their own for it.
    const Row row = m_edit.value_or(Row());
    m_name
        = auth::makeInput(QStringLiteral("staffName"), QStringLiteral("Full Name"), ui::Icon::Person, this);
    m_name->setInputKind(ui::TextField::InputKind::Name);
    m_name->setInputFilter(ui::InputFilter::lettersSpaceDash(50));
    // Only the letters a to z and A to Z, blanks and "-" can be typed: of what the user's
    // edit put in (the filter has kept its letters, blanks and "-"), other letters go. A
    // stored name stays as it is.
    auto held = std::make_shared<QString>();
    // The handler below needs the text from before the edit, so it relies on textEdited arriving
    // before textChanged for the same edit. Changes made by code are followed here as well.
    connect(m_name->lineEdit(), &QLineEdit::textChanged, this, [held](const QString &text) { *held = text; });
    connect(m_name->lineEdit(), &QLineEdit::textEdited, this, [this, held](const QString &text) {
        const QString before = *held;
        // Finds what the edit inserted by cutting off the common start and the common end. If "Ann
        // Lee" becomes "Anén Lee", start is 2 ("An"), end is 5 ("n Lee"), and the one character
        // between them, "é", is the added part.
        qsizetype start = 0;
        while (start < text.size() && start < before.size() && text.at(start) == before.at(start))
            ++start;
        qsizetype end = 0;
        // Taking start off both sizes keeps the common end from overlapping the common start. When
        // "aa" becomes "aaa", start is 2 and no room is left for end, so the added part is the
        // last "a".
        while (end < text.size() - start && end < before.size() - start
            && text.at(text.size() - 1 - end) == before.at(before.size() - 1 - end))
            ++end;
        static const QRegularExpression other(QStringLiteral("[^A-Za-z\\s-]"));
        QString added = text.mid(start, text.size() - start - end);
        // An edit that added only permitted characters returns here, before the field is rewritten
        // and the cursor moved.
        if (!added.contains(other))
            return;
        added.remove(other);
        m_name->setTextAsIs(text.left(start) + added + text.right(end));
        // Rewriting the text would lose the typing position, so the cursor goes behind what was
        // kept of the insertion: to 2 in the "Anén Lee" case, where nothing of it remains.
        m_name->lineEdit()->setCursorPosition(int(start + added.size()));
    });
    // An empty result means the text is accepted. The length is counted after trimming, so "Al "
    // has 2 characters and is refused.
    m_name->setValidator([](const QString &text) {
        const QString t = text.trimmed();
        if (t.isEmpty())
            return QStringLiteral("Name is required");
        if (t.size() < 3)
            return QStringLiteral("Min 3 characters required");
        return QString();
    });
    m_name->setTextAsIs(Rows::text(row.value(QStringLiteral("name"))));
    column->addWidget(m_name);

    m_email = auth::makeInput(
        QStringLiteral("staffEmail"), QStringLiteral("Email Address"), ui::Icon::Mail, this);
    m_email->setInputKind(ui::TextField::InputKind::Email);
    m_email->setValidator([](const QString &text) {
        const QString t = text.trimmed();
        if (t.isEmpty())
            return QStringLiteral("Email is required");
        if (!auth::isValidEmail(t))
            return QStringLiteral("Enter a valid email");
        return QString();
    });
    m_email->setText(Rows::text(row.value(QStringLiteral("email"))));
    column->addWidget(m_email);

    auto *phoneRow = new QHBoxLayout;
    phoneRow->setSpacing(ui::pad::S);
    auto *countryButton = new QPushButton(this);
    countryButton->setObjectName(QStringLiteral("staffCountryButton"));
    countryButton->setProperty("kind", QStringLiteral("outlined"));
    countryButton->setFixedHeight(ui::pad::FieldHeight);
    countryButton->setFont(ui::Theme::font(15));
    connect(countryButton, &QPushButton::clicked, this, &StaffDialog::countryRequested);
    m_countryButton = countryButton;
    phoneRow->addWidget(countryButton, 0, Qt::AlignTop);
    m_mobile = auth::makeInput(QStringLiteral("staffMobile"), QString(), ui::Icon::Phone, this);
    m_mobile->setInputKind(ui::TextField::InputKind::Phone);
    // Captures the dialog because the required length follows the country chosen at the time of
    // the check: where 10 digits are expected, 9 are refused, and the same 9 can pass after
    // another country is picked.
    m_mobile->setValidator([this](const QString &text) {
        const QString t = text.trimmed();
        if (t.isEmpty())
            return QStringLiteral("Phone is required");
        // The stored number, left alone, is kept as stored whatever its length.
        if (t.size() != expectedDigits() && !phoneKept())
            return QStringLiteral("Must be exactly %1 digits").arg(expectedDigits());
        return QString();
    });
    phoneRow->addWidget(m_mobile, 1);
    column->addLayout(phoneRow);
    if (m_edit) {
        // The stored "+<code><digits>" under the country of its own code with every digit of
        // the number; the count applies to what the user types.
        const phone_field::Opened opened
            = phone_field::open(Rows::text(row.value(QStringLiteral("phone"))), m_country);
        m_country = opened.country;
        // The country and digits as first shown are remembered apart from the working values, so
        // that phoneKept() can tell later whether the user changed them.
        m_shownCountry = opened.country;
        m_shownMobile = opened.digits;
        m_mobile->setTextAsIs(opened.digits);
    }
    // Needs the button and the mobile field to exist and, for an edit, the country of the stored
    // number to be set, so it can't move further up.
    updateCountry();

    m_roleBox = new ui::DropDown(QStringLiteral("staffRole"), QStringLiteral("Assign Role"), this);
    // Each entry pairs the text shown with the value that goes into the row.
    m_roleBox->setEntries({ { QStringLiteral("Reception"), QStringLiteral("reception") },
        { QStringLiteral("Trainer"), QStringLiteral("trainer") } });
    const QVariant storedRole = row.value(QStringLiteral("role"));
    // Lower-cased to match the entry values, so a stored "Trainer" selects "trainer". An add, or
    // an edited row without a role, starts as reception.
    m_role = (m_edit && storedRole.isValid() && !storedRole.isNull()) ? Rows::text(storedRole).toLower()
                                                                      : QStringLiteral("reception");
    m_roleBox->setValue(m_role);
    connect(m_roleBox, &ui::DropDown::valueChanged, this, [this](const QVariant &value) {
        // An invalid value is ignored, so m_role keeps the last role and the row is never built
        // without one.
        if (value.isValid())
            m_role = value.toString();
    });
    column->addWidget(m_roleBox);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("staffCancelButton"));
    cancel->setProperty("kind", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this,
        [this] { ui::cancelAskingForUnanswered(this, [this] { ui::closeModal(this, false); }); });
    buttons->addWidget(cancel);
    auto *save
        = new ui::PrimaryButton(QStringLiteral("staffSaveButton"), QStringLiteral("Save Details"), this);
    connect(save, &QAbstractButton::clicked, this, &StaffDialog::saveRequested);
    buttons->addWidget(save);
    column->addLayout(buttons);
}

// True only for an edit whose country and trimmed digits are still the ones first shown; changing
// them and then changing them back counts as kept. The mobile validator then waives the length
// rule, and buildRow() reuses the stored phone.
bool StaffDialog::phoneKept() const
{
    return m_edit && m_country == m_shownCountry && m_mobile->text().trimmed() == m_shownMobile;
}

int StaffDialog::expectedDigits() const
{
    return UserControlScreen::getExpectedDigits(m_country.code);
}

// The typed digits stay in the field; what changes is the code in front of them and the length
// they are checked against.
void StaffDialog::setCountry(const ui::Country &country)
{
    m_country = country;
    updateCountry();
}

void StaffDialog::updateCountry()
{
    const int n = expectedDigits();
    m_countryButton->setText(
        m_country.flag + QStringLiteral(" ") + m_country.dialCode() + QStringLiteral(" ▾"));
    m_mobile->setLabel(QStringLiteral("Mobile (%1 digits)").arg(n));
    m_mobile->setExpectedDigits(n);
    // A message already on display may name the old digit count, so it is worked out again. A
    // field without an error is left alone, so that picking a country doesn't bring up a complaint
    // about a number not yet typed.
    if (!m_mobile->errorText().isEmpty())
        m_mobile->validate();
}

bool StaffDialog::validate()
{
    bool ok = true;
    // validate() stands to the left of && so that it runs for each field and each can show its own
    // error. With the operands swapped, the fields after the first failure would be skipped.
    for (ui::TextField *f : { m_name, m_email, m_mobile })
        ok = f->validate() && ok;
    return ok;
}

// Doesn't check the fields, so validate() has to have passed. The row holds just the keys set
// here; others that the edited row carried are not copied.
Row StaffDialog::buildRow(const QString &gymId) const
{
    Row row;
    // An edit keeps its stored id, while an add carries an explicit null because it has none yet.
    row.insert(QStringLiteral("id"), m_edit ? m_edit->value(QStringLiteral("id")) : Json::nullValue());
    row.insert(QStringLiteral("name"), m_name->text().trimmed());
    row.insert(QStringLiteral("email"), m_email->text().trimmed().toLower());
    // The dial code "+91" and the digits "9876543210" give "+919876543210". A number left as it
    // was opened comes from the stored row unchanged, so editing only the name can't rewrite the
    // phone.
    row.insert(QStringLiteral("phone"),
        phoneKept() ? m_edit->value(QStringLiteral("phone"))
                    : QVariant(QString(m_country.dialCode() + m_mobile->text().trimmed())));
    row.insert(QStringLiteral("role"), m_role);
    // Derived from the role and not chosen by the user: "reception" gives "admin_like", and any
    // other value gives "trainer".
    row.insert(QStringLiteral("staffType"),
        m_role == QLatin1String("reception") ? QStringLiteral("admin_like") : QStringLiteral("trainer"));
    row.insert(QStringLiteral("gymId"), gymId);
    return row;
}

// --- The screen ------------------------------------------------------------------------------

int UserControlScreen::getExpectedDigits(const QString &isoCode)
{
    // Upper-cased first, so "in" and "IN" give the same length.
    return auth::expectedPhoneLength(isoCode.toUpper());
}

// Tries the store's dial code, then the region of the locale, then India, and returns the first
// that leads to a country. A value that can't be used falls through to the next step, so a country
// is returned on every path.
ui::Country UserControlScreen::initialCountry()
{
    QString dial = AppStore::instance().countryDialCode;
    // A stored "+91 " becomes "91" and then the number 91. Text that isn't a number leaves ok
    // false and goes on to the region.
    dial.remove(QLatin1Char('+'));
    dial = dial.trimmed();
    if (!dial.isEmpty()) {
        bool ok = false;
        const int code = dial.toInt(&ok);
        if (ok) {
            // Countries can share a calling code, as the United States and Canada share 1; the
            // first one in the list is taken.
            for (const ui::Country &c : ui::Countries::all()) {
                if (c.callingCode == code)
                    return c;
            }
        }
    }
    const QString region = auth::modernRegion(ui::Countries::localeRegion().toUpper());
    if (!region.isEmpty()) {
        if (auto c = ui::Countries::byCode(region))
            return *c;
    }
    if (auto india = ui::Countries::byCode(QStringLiteral("IN")))
        return *india;
    // Built by hand for the case where even the lookup of "IN" finds nothing.
    ui::Country fallback;
    fallback.code = QStringLiteral("IN");
    fallback.name = QStringLiteral("India");
    fallback.callingCode = 91;
    fallback.flag = QStringLiteral("🇮🇳");
    return fallback;
}

UserControlScreen::UserControlScreen(QWidget *parent)
    : QWidget(parent), _admin(AdminStore::instance()), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("userControlScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("userControlPage"), QStringLiteral("User Control"), true, this);
    outer->addWidget(m_page);
    auto *refresh = new ui::RefreshButton(QStringLiteral("staffRefreshButton"), m_page->appBar());
    // Returns the task instead of dropping it, so the control can follow the load to its end. The
    // pull gesture below runs the same load.
    refresh->setHandler([this]() -> QCoro::Task<void> { return _loadInitialData(); });
    refresh->bindShortcut(this);
    m_page->addBarWidget(refresh);
    new ui::PullToRefresh(m_page->scrollArea(), [this] { return _loadInitialData(); });

    m_add = new ui::FloatingActionButton(
        QStringLiteral("addStaffButton"), ui::Icon::Add, QStringLiteral("Add Staff"), this);
    connect(m_add, &QAbstractButton::clicked, this, [this] { (void)_openAddStaff(); });
    m_add->raise();

    // A settings change updates just the two switches, so the staff list isn't torn down for it.
    connect(&_store, &AppStore::settingsChanged, this, &UserControlScreen::_rebuildTrainerCard);
    _rebuild();
    (void)_loadInitialData();
}

// The add button belongs to no layout, so it is placed here on each resize, in the bottom right
// corner above the page. A width of 400, a hint of 120 and a margin of 20 would put its left edge
// at 260.
void UserControlScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize hint = m_add->sizeHint();
    m_add->setGeometry(width() - hint.width() - ui::pad::Xl, height() - hint.height() - ui::pad::Xl,
        hint.width(), hint.height());
    m_add->raise();
}

// Shows the spinner, reads the staff and then the settings, and draws the result. A failure to
// read the settings is only logged, so the staff still appear. _rebuild() reports a staff read
// that failed, from _admin.staffReadError.
QCoro::Task<> UserControlScreen::_loadInitialData()
{
    _loading = true;
    _rebuild();
    // The screen can be left during either await, so this is tested after each of them, before a
    // member is used again.
    QPointer<UserControlScreen> self(this);
    const QString gymId = _admin.activeGymId();
    co_await _admin.loadStaffForGym(gymId);
    if (!self)
        co_return;
    try {
        co_await _store.loadSettings();
    } catch (const std::exception &e) {
        // The trainer switches then show what the store held before.
        qWarning().noquote() << QStringLiteral("⚠️ Staff control: settings not read: ")
                + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    _loading = false;
    _rebuild();
}

// Keeps no state of its own: whatever it shows comes from _loading and the two stores, so it can
// be called after any change to them.
void UserControlScreen::_rebuild()
{
    m_page->clearColumn();
    // The old switches go with the column, so the pointers to them are cleared at once.
    // settingsChanged can call _rebuildTrainerCard() while only the spinner is shown, and it skips
    // null pointers.
    m_personalInfo = nullptr;
    m_callMembers = nullptr;
    QVBoxLayout *column = m_page->column();
    if (_loading) {
        auto *spinner = new ui::Spinner(QStringLiteral("staffLoading"), 36);
        column->addSpacing(120);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        return;
    }

    // Trainer access.
    ui::Card *access = pageparts::card(QStringLiteral("trainerAccessCard"));
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(ui::iconPixmap(ui::Icon::Dumbbell, 26, pageparts::trainerColor()));
    head->addWidget(icon);
    auto *headTexts = new QVBoxLayout;
    headTexts->setSpacing(2);
    auto *heading = new QLabel(QStringLiteral("Trainer Access"));
    heading->setFont(ui::Theme::font(16, QFont::DemiBold));
    auto *line = new QLabel(QStringLiteral("Control app permissions for trainers"));
    line->setProperty("kind", QStringLiteral("secondary"));
    headTexts->addWidget(heading);
    headTexts->addWidget(line);
    head->addLayout(headTexts, 1);
    head->setContentsMargins(ui::pad::S, ui::pad::S, ui::pad::S, ui::pad::S);
    head->setSpacing(ui::pad::M); // room between the icon and its heading
    static_cast<QVBoxLayout *>(access->layout())->addLayout(head);

    // May capture by reference because it is called only within this function. The toggled handler
    // inside it lives on with the switch, so it copies personal and says by it which permission
    // was meant.
    auto switchRow = [&](const QString &name, ui::Icon rowIcon, const QString &title, const QString &sub,
                         bool personal) {
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(ui::pad::S, 0, 0, 0);
        auto *i = new QLabel;
        i->setPixmap(ui::iconPixmap(rowIcon, 22, ui::Theme::color(ui::Token::Label)));
        h->addWidget(i);
        auto *sw = new ui::SwitchRow(name, title, sub);
        h->addWidget(sw, 1);
        connect(sw, &ui::SwitchRow::toggled, this,
            [this, personal](bool value) { (void)_setPermission(personal, value); });
        pageparts::addToCard(access, row, true);
        return sw;
    };
    m_personalInfo = switchRow(QStringLiteral("switchPersonalInfo"), ui::Icon::Person,
        QStringLiteral("View Personal Details"), QStringLiteral("Address, birthday, private info"), true);
    m_callMembers = switchRow(QStringLiteral("switchCallMembers"), ui::Icon::Phone,
        QStringLiteral("Call / WhatsApp Members"), QStringLiteral("Access to direct contact buttons"), false);
    column->addWidget(access);
    // The new switches don't carry the stored values yet; this sets them.
    _rebuildTrainerCard();

    // Staff list.
    auto *headerRow = new QWidget;
    auto *header = new QHBoxLayout(headerRow);
    auto *title = new QLabel(QStringLiteral("Staff Members"));
    title->setFont(ui::Theme::font(16, QFont::DemiBold));
    header->addWidget(title);
    header->addWidget(pageparts::chip(QStringLiteral("staffCount"), QString::number(_admin.staff.size())));
    header->addStretch(1);
    header->setContentsMargins(4, ui::pad::M, 0, 0);
    column->addWidget(headerRow);

    // A read of the staff that failed says so, with a retry, above the staff shown before;
    // it never says there is nobody.
    if (!_admin.staffReadError.isEmpty()) {
        auto *failed
            = failed_read::box(QStringLiteral("staffLoadFailure"), [this] { (void)_loadInitialData(); });
        failed_read::show(failed, QStringLiteral("the staff"), _admin.staffReadError);
        column->addWidget(failed);
    }
    // An empty list alone isn't enough, since a failed read can leave the list empty too. In that
    // case the else branch runs, adds no tiles, and the failure box stands alone.
    if (_admin.staff.isEmpty() && _admin.staffReadError.isEmpty()) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("staffEmpty"));
        auto *v = new QVBoxLayout(empty);
        v->setContentsMargins(0, ui::pad::Xl, 0, ui::pad::Xl);
        auto *ei = new QLabel;
        ei->setPixmap(ui::iconPixmap(ui::Icon::People, 56, ui::Theme::color(ui::Token::Hint)));
        v->addWidget(ei, 0, Qt::AlignHCenter);
        auto *t1 = new QLabel(QStringLiteral("No staff added yet"));
        t1->setObjectName(QStringLiteral("staffEmptyTitle"));
        t1->setFont(ui::Theme::font(16, QFont::DemiBold));
        v->addWidget(t1, 0, Qt::AlignHCenter);
        auto *t2 = new QLabel(QStringLiteral("Tap 'Add Staff' to invite your team."));
        t2->setObjectName(QStringLiteral("staffEmptyLine"));
        t2->setProperty("kind", QStringLiteral("secondary"));
        v->addWidget(t2, 0, Qt::AlignHCenter);
        column->addWidget(empty);
    } else {
        for (int i = 0; i < _admin.staff.size(); ++i)
            column->addWidget(_staffTile(_admin.staff.at(i), i));
    }
}

// Copies the two store flags into the switches. The store is the source and the switches only
// display it, so this is also how a switch moved by the user is put back.
void UserControlScreen::_rebuildTrainerCard()
{
    for (auto [sw, value] :
        { std::pair<ui::SwitchRow *, bool>(m_personalInfo, _store.trainerCanSeePersonalInfo),
            std::pair<ui::SwitchRow *, bool>(m_callMembers, _store.trainerCanCallMembers) }) {
        if (!sw)
            continue;
        // Without the blocker, setChecked() could emit toggled and so start a write through
        // _setPermission() that nobody asked for.
        const QSignalBlocker block(sw);
        sw->setChecked(value);
    }
}

// The replacement texts are for display only; the handlers at the end pass on the row as it was
// stored.
QWidget *UserControlScreen::_staffTile(const Row &row, int index)
{
    // Only a missing or null name becomes "Unknown". An empty one stays empty, and its avatar
    // shows "?".
    const bool hasName = row.contains(QStringLiteral("name")) && !row.value(QStringLiteral("name")).isNull();
    const QString name = hasName ? Rows::text(row.value(QStringLiteral("name"))) : QStringLiteral("Unknown");
    const QVariant phoneValue = row.value(QStringLiteral("phone"));
    const QString phone = (phoneValue.isValid() && !phoneValue.isNull()) ? Rows::text(phoneValue)
                                                                         : QStringLiteral("No Phone");
    const QVariant roleValue = row.value(QStringLiteral("role"));
    // Lower-cased, so "Trainer" and "trainer" are treated alike. A missing role counts as
    // reception, the same default the dialog uses.
    const QString role = (roleValue.isValid() && !roleValue.isNull()) ? Rows::text(roleValue).toLower()
                                                                      : QStringLiteral("reception");
    // A role other than trainer gets the reception tint, while the badge still shows the role's
    // own name.
    const bool trainer = role == QLatin1String("trainer");
    const QColor tint = trainer ? pageparts::trainerColor() : pageparts::receptionColor();

    auto *tile = new ui::Card(QStringLiteral("staffTile%1").arg(index));
    tile->setClickable(true);
    auto *h = new QHBoxLayout(tile);
    h->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::S, ui::pad::M);
    h->setSpacing(ui::pad::M);
    h->addWidget(letterAvatar(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(), tint));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameLabel = new QLabel(name);
    nameLabel->setObjectName(QStringLiteral("staffName"));
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setFont(ui::Theme::font(15, QFont::DemiBold));
    auto *phoneLabel = new QLabel(phone);
    phoneLabel->setObjectName(QStringLiteral("staffPhone"));
    phoneLabel->setTextFormat(Qt::PlainText);
    phoneLabel->setProperty("kind", QStringLiteral("secondary"));
    texts->addWidget(nameLabel);
    texts->addWidget(phoneLabel);
    h->addLayout(texts, 1);
    h->addWidget(pageparts::chip(QStringLiteral("staffRoleBadge"), role.toUpper(), tint));
    auto *remove = new QToolButton;
    remove->setObjectName(QStringLiteral("staffDeleteButton"));
    remove->setIcon(ui::makeIcon(ui::Icon::Close, ui::Theme::color(ui::Token::Error)));
    remove->setIconSize(QSize(20, 20));
    remove->setToolTip(QStringLiteral("Delete"));
    h->addWidget(remove);
    // Both handlers hold a copy of the row, because the list it came from can be replaced while
    // the tile is still on screen.
    connect(remove, &QToolButton::clicked, this, [this, row] { (void)_confirmDelete(row); });
    connect(tile, &ui::Card::clicked, this, [this, row] { (void)_openAddStaff(row); });
    return tile;
}

QCoro::Task<> UserControlScreen::_setPermission(bool personalInfo, bool value)
{
    // The switch follows the store: it moves back until the store has taken the change.
    _rebuildTrainerCard();
    // Each switch is a write of its own.
    const QString key = WriteKeys::make();
    // The write refers to the store directly and copies the rest, so it doesn't reach through this
    // screen while it runs.
    AppStore &store = _store;
    const std::function<QCoro::Task<>()> write = [&store, personalInfo, value, key]() -> QCoro::Task<> {
        // The permission that was not switched is passed as nullopt, so the call gives a value for
        // one of the two only.
        if (personalInfo)
            co_await store.setTrainerPermissions(value, std::nullopt, key);
        else
            co_await store.setTrainerPermissions(std::nullopt, value, key);
    };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the trainer permission");
    texts.stored = QStringLiteral("saved");
    texts.again = QStringLiteral("Check it and set it again.");
    // One whose answer was lost stays shown until the look-up says.
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts);
    // Without an outcome the coroutine ends before it touches the screen.
    if (!outcome)
        co_return;
    if (outcome->failed())
        showStatusDialog(this, withoutFirstException(outcome->error));
    // Runs after success and failure alike: the switch shows the new value if the store has taken
    // it and the old one otherwise.
    _rebuildTrainerCard();
}

// Opens the dialog empty for an add, or filled from the row of the tapped tile.
QCoro::Task<> UserControlScreen::_openAddStaff(std::optional<Row> editStaff)
{
    // One dialog at a time: further clicks on the button or a tile do nothing while this is set.
    if (m_dialog)
        co_return;
    m_staffKey.drop(); // a new dialog is a new write
    auto *dialog = new StaffDialog(std::move(editStaff), initialCountry());
    ui::EditTracker::track(dialog); // typed details are not dropped by Esc without a word
    m_dialog = dialog;
    // The coroutines started by these handlers can outlast the dialog, so they are given a pointer
    // that turns null with it and test it themselves.
    QPointer<StaffDialog> guard(dialog);
    connect(dialog, &StaffDialog::saveRequested, this, [this, guard] { (void)_save(guard); });
    connect(dialog, &StaffDialog::countryRequested, this, [this, guard] { (void)_pickCountry(guard); });
    ui::ModalOptions options;
    options.objectName = QStringLiteral("staffDialogModal");
    options.barrierDismissible = true;
    options.maxWidth = 520;
    // The answer of the dialog isn't read, because _save() has already done the work by the time
    // it closes.
    co_await ui::OverlayManager::of(this)->showDialog(dialog, options);
}

QCoro::Task<> UserControlScreen::_pickCountry(QPointer<StaffDialog> dialog)
{
    if (!dialog)
        co_return;
    const QString currentCode = dialog->country().code;
    // No value means that nothing was picked; the dialog and the stored dial code then stay as
    // they are.
    const std::optional<ui::Country> picked = co_await ui::showCountryPicker(this, currentCode);
    if (!picked)
        co_return;
    // The dialog may have gone while the picker was open. That only skips this step, and the pick
    // is still stored below.
    if (dialog)
        dialog->setCountry(*picked);
    // The application's dial code follows the pick, whether the dialog is saved or not.
    AppStore::LocaleChoice choice;
    choice.dialCode = picked->dialCode();
    // The task isn't awaited and can outlive this function. The lambda therefore captures nothing
    // and takes the choice by value as a parameter, which the coroutine frame keeps; captures
    // would be gone with the lambda.
    auto update = [](AppStore &store, AppStore::LocaleChoice c) -> QCoro::Task<> {
        try {
            co_await store.updateLocaleSettings(c);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("⚠️ Dial code not stored: ")
                    + QString::fromUtf8(e.what());
        }
    };
    (void)update(_store, choice);
}

QCoro::Task<bool> UserControlScreen::_confirmSave(bool isEdit)
{
    ui::ConfirmDialog d;
    d.title = isEdit ? QStringLiteral("Update Staff") : QStringLiteral("Confirm Staff");
    d.text = isEdit ? QStringLiteral("Save changes to this staff member's profile?")
                    : QStringLiteral("Are you ready to grant this person access to your gym?");
    d.confirmText = QStringLiteral("Confirm");
    d.cancelText = QStringLiteral("Cancel");
    d.objectName = QStringLiteral("confirmStaffDialog");
    const bool answer = co_await ui::OverlayManager::of(this)->confirm(d);
    co_return answer;
}

// Validates, confirms, sends the write, reloads the staff and only then closes the dialog. A
// failure on the way leaves the dialog open with the details the user typed.
QCoro::Task<> UserControlScreen::_save(QPointer<StaffDialog> dialog)
{
    if (!dialog || !dialog->validate())
        co_return;
    QPointer<UserControlScreen> self(this);
    const bool confirmed = co_await _confirmSave(dialog->isEdit());
    // Either the screen or the dialog can disappear while the question is open, and both are
    // needed from here on.
    if (!confirmed || !self || !dialog)
        co_return;
    const QString gymId = _admin.activeGymId();
    // Built after the confirmation, so it holds the fields as they stand when the write is sent.
    const Row row = dialog->buildRow(gymId);
    const std::optional<Row> seen = dialog->editedRow();
    // Ties the attempts of one dialog together: _openAddStaff() drops the key for a new dialog,
    // take() supplies it here, and settle() below is told how the attempt ended.
    const QString key = m_staffKey.take();
    AdminStore &admin = _admin;
    // A coroutine lambda reads its captures from the closure and not from its own frame, so write
    // has to stay alive until the task it returned has finished.
    const std::function<QCoro::Task<>()> write = [&admin, gymId, row, seen, key]() -> QCoro::Task<> {
        co_await admin.addOrUpdateStaff(gymId, row, seen, key);
    };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the staff member");
    texts.stored = QStringLiteral("saved");
    texts.again = QStringLiteral("Check the details and save again.");
    std::optional<DialogWait> waiting;
    // Finds the button by the object name given in the StaffDialog constructor, so the two strings
    // have to stay the same.
    waiting.emplace(dialog->findChild<ui::PrimaryButton *>(QStringLiteral("staffSaveButton")));
    // Leaving the dialog before the answer says so, never that the details are discarded.
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, _store, write, texts, dialog);
    // Ended as soon as the answer is there, ahead of the messages, the early returns and the
    // reload, so the button doesn't go on waiting through them.
    waiting.reset();
    if (!outcome)
        co_return; // the screen was left before the answer
    m_staffKey.settle(*outcome);
    if (outcome->failed()) {
        qWarning().noquote() << QStringLiteral("⚠️ Staff not saved: ") + outcome->error;
        showStatusDialog(this, withoutFirstException(outcome->error));
        co_return;
    }
    if (!outcome->stored)
        co_return; // the dialog keeps the details for another try
    try {
        co_await _admin.loadStaffForGym(gymId);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Staff not saved: ") + QString::fromUtf8(e.what());
        if (self)
            showStatusDialog(this, withoutFirstException(QString::fromUtf8(e.what())));
        co_return;
    }
    if (!self || !dialog)
        co_return;
    // Closes with true, where the Cancel button closes with false.
    ui::closeModal(dialog, true);
    _rebuild();
}

// Takes the row by value, since the tile it came from can be rebuilt while the question is open.
QCoro::Task<> UserControlScreen::_confirmDelete(Row row)
{
    const QString name = Rows::text(row.value(QStringLiteral("name")));
    ui::ConfirmDialog d;
    d.title = QStringLiteral("⚠️ Delete Staff");
    d.text = QStringLiteral("Are you sure you want to remove ") + name
        + QStringLiteral(" from the team? They will lose all access immediately.");
    d.confirmText = QStringLiteral("Delete");
    d.cancelText = QStringLiteral("Cancel");
    d.destructive = true;
    d.objectName = QStringLiteral("deleteStaffDialog");
    QPointer<UserControlScreen> self(this);
    const bool answer = co_await ui::OverlayManager::of(this)->confirm(d);
    if (!answer || !self)
        co_return;
    const QVariant id = row.value(QStringLiteral("id"));
    // The id names the row when there is one, otherwise the phone does: with a null id and the
    // phone "+9198765", the key is "+9198765".
    const QString key
        = (id.isValid() && !id.isNull()) ? Rows::text(id) : Rows::text(row.value(QStringLiteral("phone")));
    const QString gymId = _admin.activeGymId();
    AdminStore &admin = _admin;
    const std::function<QCoro::Task<>()> write
        = [&admin, gymId, key]() -> QCoro::Task<> { co_await admin.removeStaffById(gymId, key); };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the staff member");
    texts.stored = QStringLiteral("removed");
    texts.again = QStringLiteral("Check the team and remove them again.");
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, _store, write, texts);
    if (!outcome || outcome->failed())
        co_return; // left meanwhile, or not the owner: nothing further happens
    // The list is read again instead of being edited here, so the tiles show what the store holds
    // after the removal. The screen may be left during this await, hence the test before the
    // redraw.
    co_await _admin.loadStaffForGym(gymId);
    if (self)
        _rebuild();
}
