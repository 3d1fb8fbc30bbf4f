/*
 * Shows the stored enquiries as a searchable, filterable and sortable list of cards that open, and
 * adds or deletes enquiries through the store. The screen keeps a query, a gender and an order; a
 * change to one of them, or the store's enquiriesChanged signal, leads to _refresh, which works
 * out the list with shownList and makes the cards anew. The add dialog checks its fields and sends
 * the row, but puts nothing in the list itself: a new row shows when the store signals. Adding and
 * deleting are coroutines that go through writeoutcome::send and test its answer in a fixed order:
 * empty, failed, not stored, stored.
 */
#include "ui/screens/followup/EnquiryScreen.h"

#include "data/store.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/InputFilter.h"
#include "ui/controls/Painting.h"
#include "ui/controls/ScrollBars.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextArea.h"
#include "ui/controls/TextField.h"
#include "ui/country/CountryPickerSheet.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/followup/FollowUpLook.h"
#include "ui/screens/followup/FollowUpRules.h"
#include "ui/screens/members/MemberFormScreen.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/LinkLaunch.h"
#include "ui/widgets/PhoneCall.h"
#include "utils/AppSettings.h"
#include "utils/PhoneText.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The gender filter's value for no filtering. It is both the entry's label and its value, and
// shownList compares against it exactly, before any lower-casing.
const QString kAll = QStringLiteral("All");

// Reads one field of a row as text. The callers below take an empty result to mean that the row
// has no such field to show.
QString textOf(const QVariantMap &row, const char *key)
{
    return Rows::text(row.value(QLatin1String(key)));
}

// How an enquiry write whose answer was lost is told.
writeoutcome::Texts enquiryTexts()
{
    // These words suit adding; _confirmDelete starts from them and replaces stored and again, so a
    // change to what reaches both writes.
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the enquiry");
    texts.stored = QStringLiteral("saved");
    texts.again = QStringLiteral("Check it and add it again.");
    return texts;
}

} // namespace

// --- The add dialog ----------------------------------------------------------------------

AddEnquiryDialog::AddEnquiryDialog(QWidget *parent) : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("addEnquiryDialog"));
    // The starting country comes from the store's dialling code and the system's region, by the
    // same rule as the member form.
    _country = MemberFormScreen::_detectInitialCountry(_store.countryDialCode, ui::Countries::localeRegion());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    // dialogBody hands back through column the layout that takes the fields below.
    QWidget *body = memberlook::dialogBody(
        QStringLiteral("addEnquiryBody"), QStringLiteral("Add Enquiry"), &column, 420);
    // The fields scroll in a window too short for them all; the buttons stay in sight.
    auto *fields = new ui::FittingScrollArea(this);
    fields->setObjectName(QStringLiteral("addEnquiryFields"));
    fields->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    fields->setWidget(body);
    ui::holdContentWidth(fields);
    outer->addWidget(fields, 1);

    m_name = new ui::TextField(QStringLiteral("enquiryNameField"), QStringLiteral("Name"));
    m_name->setInputKind(ui::TextField::InputKind::Name);
    column->addWidget(m_name);

    auto *phoneRow = new QHBoxLayout;
    m_countryButton = new QPushButton;
    m_countryButton->setObjectName(QStringLiteral("enquiryCountryButton"));
    m_countryButton->setCursor(Qt::PointingHandCursor);
    m_countryButton->setFixedHeight(ui::pad::FieldHeight);
    // The returned task is dropped on purpose. A QCoro task starts at once and runs on to its end
    // without anyone holding it, so a click handler can start one and return.
    connect(m_countryButton, &QPushButton::clicked, this, [this] { (void)_pickCountry(); });
    phoneRow->addWidget(m_countryButton, 0, Qt::AlignTop);
    m_phone = new ui::TextField(QStringLiteral("enquiryPhoneField"), QStringLiteral("Phone Number"));
    m_phone->reserveMessageLine();
    m_phone->setInputKind(ui::TextField::InputKind::Phone);
    phoneRow->addWidget(m_phone, 1);
    column->addLayout(phoneRow);
    // The check hangs on textChanged, so an untouched dialog opens without a phone error; _add
    // checks again for a field that was never edited.
    connect(m_phone, &ui::TextField::textChanged, this, &AddEnquiryDialog::_onPhone);

    m_address = new ui::TextField(QStringLiteral("enquiryAddressField"), QStringLiteral("Address"));
    column->addWidget(m_address);
    m_gender = new ui::DropDown(QStringLiteral("enquiryGenderDropDown"), QStringLiteral("Gender"));
    m_gender->setEntries({ { QStringLiteral("Male"), QStringLiteral("Male") },
        { QStringLiteral("Female"), QStringLiteral("Female") } });
    // Male is chosen from the start, and _add falls back to the same value if the box ever gives
    // an empty one. Change both together.
    m_gender->setValue(QStringLiteral("Male"));
    column->addWidget(m_gender);
    m_comments = new ui::TextArea(QStringLiteral("enquiryCommentsField"), QStringLiteral("Comments"), 3);
    m_comments->reserveMessageLine();
    column->addWidget(m_comments);
    connect(m_comments, &ui::TextArea::textChanged, this, &AddEnquiryDialog::_onComment);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("enquiryCancelButton"));
    cancel->setProperty("kind", QStringLiteral("text"));
    // Closing is passed in as a callback, so the modal ends only when cancelAskingForUnanswered
    // runs it.
    connect(cancel, &QPushButton::clicked, this,
        [this] { ui::cancelAskingForUnanswered(this, [this] { ui::closeModal(this); }); });
    m_addButton = new ui::PrimaryButton(QStringLiteral("enquiryAddButton"), QStringLiteral("Add"));
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { (void)_add(); });
    buttons->addWidget(cancel);
    buttons->addWidget(m_addButton);
    buttons->setContentsMargins(ui::pad::Xl, 0, ui::pad::Xl, ui::pad::L);
    outer->addLayout(buttons);
    // Comes last because it writes to both the country button and the phone field, which must
    // exist by then.
    _showCountry();
}

// Worked out from _country at each call and not kept, so the count follows a newly picked country
// as soon as _country is set.
int AddEnquiryDialog::expectedDigits() const
{
    return screenhelpers::expectedPhoneDigits(_country.code);
}

// Brings the button and the phone field's digit count in line with _country. It sets no error
// text; _setCountry does that after calling it.
void AddEnquiryDialog::_showCountry()
{
    m_countryButton->setText(
        _country.flag + QStringLiteral(" ") + _country.dialCode() + QStringLiteral(" ▾"));
    // Digits as typed, counted while typing; a number typed for another country is kept.
    m_phone->setExpectedDigits(expectedDigits());
}

// Compares the length of the trimmed text with the country's digit count. With a count of 10, nine
// characters give the error and ten clear it. Trimming takes spaces off the ends alone, so one in
// the middle would count as a character.
void AddEnquiryDialog::_onPhone()
{
    // The field counts the digits beside the error as they are typed.
    const int n = expectedDigits();
    m_phone->setErrorText(m_phone->text().trimmed().size() == n ? QString() : enquiry_screen::phoneError(n));
}

// The same rule as in _add: at least two characters after trimming. "ok" passes, while " a " trims
// to one character and shows the error, as does a field emptied again.
void AddEnquiryDialog::_onComment()
{
    m_comments->setErrorText(m_comments->text().trimmed().size() >= 2
            ? QString()
            : QStringLiteral("Comment must be at least 2 letters"));
}

void AddEnquiryDialog::_setCountry(const ui::Country &country)
{
    // Set before anything else here, since _showCountry and expectedDigits both read it; in
    // another order the count and the error would be those of the old country.
    _country = country;
    // A number typed for the old country may be longer than the new one allows; it is kept
    // as typed, and the error (in its shorter wording here) and the count say so.
    _showCountry();
    // With ten digits typed and a new country that expects eight, 10 differs from 8 and the field
    // shows "Enter valid 8-digit number". An empty field has length 0 and gets the error as well.
    const int n = expectedDigits();
    m_phone->setErrorText(m_phone->text().trimmed().size() == n
            ? QString()
            : QStringLiteral("Enter valid ") + QString::number(n) + QStringLiteral("-digit number"));
    // Only the dialling code is filled in. It goes to the store as soon as a country is picked,
    // not when the enquiry is added, so cancelling the dialog afterwards does not hold it back.
    AppStore::LocaleChoice choice;
    choice.dialCode = country.dialCode();
    (void)_store.updateLocaleSettings(choice);
}

QCoro::Task<> AddEnquiryDialog::_pickCountry()
{
    // The dialog can be destroyed while the picker is open. The QPointer then turns null, and the
    // pick is dropped before a member is touched.
    QPointer<AddEnquiryDialog> self(this);
    const QString current = _country.code;
    const std::optional<ui::Country> picked = co_await ui::showCountryPicker(this, current);
    if (self && picked)
        _setCountry(*picked);
}

// Checks the fields, sends the enquiry and closes the dialog once it is stored. The checks stop at
// the first one that fails, and nothing before the send suspends, so no other click can come in
// between the test of _adding and its setting.
QCoro::Task<> AddEnquiryDialog::_add()
{
    if (_adding)
        co_return;
    // The trimmed copies are both what is checked and what is sent, so spaces around an entry
    // never reach the store.
    const QString name = m_name->text().trimmed();
    const QString phone = m_phone->text().trimmed();
    const QString comments = m_comments->text().trimmed();
    const QString address = m_address->text().trimmed();
    const int n = expectedDigits();
    if (name.isEmpty() || phone.isEmpty()) {
        followup::snack(this, QStringLiteral("Please enter both name and phone number"), 4000, false,
            QStringLiteral("enquiryMissingSnackBar"));
        co_return;
    }
    // Needed besides _onPhone, which only shows the error and does not keep the Add button from
    // being pressed.
    if (phone.size() != n) {
        m_phone->setErrorText(enquiry_screen::phoneError(n));
        co_return;
    }
    if (comments.size() < 2) {
        m_comments->setErrorText(QStringLiteral("Comment must be at least 2 letters"));
        co_return;
    }
    // Looks through the enquiries the store holds now for exactly the same phone text. The whole
    // list is searched, not the filtered one on the screen, so a match that a filter hides is
    // still found.
    for (const Row &row : _store.allEnquiries()) {
        if (Rows::text(row.value(QStringLiteral("phone"))) == phone) {
            followup::snack(this, QStringLiteral("This number already exists in enquiries"), 4000, false,
                QStringLiteral("enquiryDuplicateSnackBar"));
            co_return;
        }
    }
    // Held from here until an outcome arrives. The flag turns away a second run of _add, and the
    // disabled button shows that one is under way.
    _adding = true;
    m_addButton->setEnabled(false);
    const QString gender
        = m_gender->value().toString().isEmpty() ? QStringLiteral("Male") : m_gender->value().toString();
    AppStore &store = _store;
    // Taken once, outside the lambda, and copied into it, so that running write more than once
    // would send the same key each time.
    const QString key = _key.take();
    // The function is a named local because a coroutine lambda reads its captures from the lambda
    // object itself; as a local it lives in this coroutine's frame for the whole wait. It captures
    // the store and copies of the values, not the dialog, so the write does not depend on the
    // dialog still being there.
    const std::function<QCoro::Task<>()> write
        = [&store, address, comments, gender, name, phone, key]() -> QCoro::Task<> {
        co_await store.addEnquiry(address, comments, gender, name, phone, key);
    };
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, enquiryTexts());
    // An empty result means no outcome to act on. It returns before any member is used, so keep
    // this test directly after the wait.
    if (!outcome)
        co_return;
    _adding = false;
    m_addButton->setEnabled(true);
    // Settled before the branches below, so that a failed, an unstored and a stored outcome all
    // pass through here, and the next _add takes its key after that.
    _key.settle(*outcome);
    if (outcome->failed()) {
        // The store took the row back; the dialog keeps what was typed for another try.
        followup::snack(this, QStringLiteral("Could not add the enquiry: ") + outcome->error, 4000, true,
            QStringLiteral("enquiryAddFailedSnackBar"));
        co_return;
    }
    if (!outcome->stored)
        co_return; // not stored after all: the dialog keeps what was typed
    followup::snack(this, QStringLiteral("Enquiry added successfully ✅"), 4000, ui::SnackKind::Success,
        QStringLiteral("enquiryAddedSnackBar"));
    // Comes after the snack bar, which still needs the dialog as its context. The true sets this
    // closing apart from Cancel, which passes no result.
    ui::closeModal(this, true);
}

// --- The list ----------------------------------------------------------------------------

EnquiryScreen::EnquiryScreen(QWidget *parent) : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("enquiryScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The zero in the title is only a placeholder; _refresh at the end of the constructor writes
    // the real count.
    m_page = new pageparts::ScrollPage(
        QStringLiteral("enquiryPage"), QStringLiteral("Total Enquiries: 0"), true, this);
    outer->addWidget(m_page);
    m_title = m_page->titleLabel();
    auto *add = new QToolButton;
    add->setObjectName(QStringLiteral("enquiryNewButton"));
    add->setIcon(ui::makeIcon(ui::Icon::Add, ui::Theme::color(ui::Token::OnSurface)));
    add->setIconSize(QSize(24, 24));
    add->setAutoRaise(true);
    add->setCursor(Qt::PointingHandCursor);
    add->setToolTip(QStringLiteral("Add Enquiry"));
    connect(add, &QToolButton::clicked, this, [this] { (void)_showAddEnquiryDialog(); });
    m_page->addBarWidget(add);

    QVBoxLayout *column = m_page->column();
    m_search = new ui::TextField(QStringLiteral("enquirySearchField"));
    m_search->setHint(QStringLiteral("Search enquiries..."));
    m_search->setLeadingIcon(ui::Icon::Search);
    m_search->setTrailing(ui::TextField::Trailing::Clear);
    m_search->setFixedHeight(44);
    column->addWidget(m_search);
    connect(m_search, &ui::TextField::textChanged, this, [this](const QString &text) {
        // The query is compared after trimming, so going from "ra" to "ra " returns early and does
        // not remake the cards.
        const QString query = text.trimmed();
        if (query == _query)
            return;
        _query = query;
        _refresh();
    });

    auto *filters = new QHBoxLayout;
    m_genderBox = new ui::DropDown(QStringLiteral("enquiryGenderFilter"), QStringLiteral("Gender"));
    m_genderBox->setEntries({ { kAll, kAll }, { QStringLiteral("Male"), QStringLiteral("Male") },
        { QStringLiteral("Female"), QStringLiteral("Female") } });
    // Both boxes get their values before their signals are connected. A signal during setup would
    // run _refresh while m_rows and m_empty are not yet made.
    m_genderBox->setValue(_gender);
    m_sortBox = new ui::DropDown(QStringLiteral("enquirySortDropDown"), QStringLiteral("Sort"));
    m_sortBox->setEntries({ { QStringLiteral("Newest"), QStringLiteral("Newest") },
        { QStringLiteral("A-Z"), QStringLiteral("A-Z") },
        { QStringLiteral("By Date"), QStringLiteral("By Date") } });
    m_sortBox->setValue(_sort);
    filters->addWidget(m_genderBox, 1);
    filters->addWidget(m_sortBox, 1);
    column->addLayout(filters);
    connect(m_genderBox, &ui::DropDown::valueChanged, this, [this](const QVariant &v) {
        // An empty value from the box counts as no filter, just as an empty order below counts as
        // Newest.
        _gender = v.toString().isEmpty() ? kAll : v.toString();
        _refresh();
    });
    connect(m_sortBox, &ui::DropDown::valueChanged, this, [this](const QVariant &v) {
        _sort = v.toString().isEmpty() ? QStringLiteral("Newest") : v.toString();
        _refresh();
    });
    column->addWidget(pageparts::divider());

    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, ui::pad::S, 0, 0);
    m_rows->setSpacing(10);
    column->addWidget(rows);
    // Sits in the page's column and not in m_rows, because _refresh clears m_rows each time and
    // then only shows or hides this label.
    m_empty = followup::line(QStringLiteral("No enquiries found"), 15, ui::Theme::color(ui::Token::Label));
    m_empty->setObjectName(QStringLiteral("enquiryEmptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(200);
    column->addWidget(m_empty);
    column->addStretch(1);

    connect(&_store, &AppStore::enquiriesChanged, this, &EnquiryScreen::_onEnquiries);
    // Fills the list from what the store already holds; without it the page would stay empty until
    // the next change signal.
    _refresh();
}

// Filters first, then sorts what is left. It works from its arguments alone, the current time
// included, so the same input gives the same list. It lower-cases the query but does not trim it;
// the search field's handler has done that.
QList<QVariantMap> EnquiryScreen::shownList(const RowList &rows, const QString &query, const QString &gender,
    const QString &sort, const QDateTime &now)
{
    const QString q = query.toLower();
    const QString g = gender.toLower();
    QList<std::pair<QDateTime, QVariantMap>> kept;
    for (const Row &row : rows) {
        const QVariantMap map(row);
        // Letter case does not matter: "Male" keeps a row stored as "male". A row with no gender
        // matches neither entry and is listed only under All.
        if (gender != kAll && textOf(map, "gender").toLower() != g)
            continue;
        // A hit in one of the three fields is enough. The query "ann" keeps a row named "Joanna"
        // and also one whose address holds "Annex".
        if (!q.isEmpty() && !textOf(map, "name").toLower().contains(q)
            && !textOf(map, "phone").toLower().contains(q) && !textOf(map, "address").toLower().contains(q))
            continue;
        // A row without a readable createdAt is given the current time, so among past dates it
        // comes first under Newest and last under By Date. Such rows all get the same time and
        // thus tie.
        kept.append({ AppStore::safeDate(map.value(QStringLiteral("createdAt"))).value_or(now), map });
    }
    if (sort == QLatin1String("A-Z")) {
        // The stable sort leaves rows with equal names, or equal dates below, in the store's
        // order, so they do not change places from one refresh to the next.
        std::stable_sort(kept.begin(), kept.end(),
            [](const auto &a, const auto &b) { return textOf(a.second, "name") < textOf(b.second, "name"); });
    } else {
        // Any order other than A-Z and By Date ends up as newest first, so an unknown value still
        // gives a defined order.
        const bool latestFirst = sort != QLatin1String("By Date");
        std::stable_sort(kept.begin(), kept.end(), [latestFirst](const auto &a, const auto &b) {
            return latestFirst ? a.first > b.first : a.first < b.first;
        });
    }
    QList<QVariantMap> out;
    out.reserve(kept.size());
    for (const auto &entry : kept)
        out.append(entry.second);
    return out;
}

void EnquiryScreen::_onEnquiries(const RowChanges &)
{
    // The enquiry list is small and its order and count depend on every row.
    _refresh();
}

void EnquiryScreen::_refresh()
{
    // m_shown is set first because the title, the cards and the empty text below all follow from
    // it. The title therefore counts the rows left after search and filter, not all that are
    // stored.
    m_shown = shownList(_store.allEnquiries(), _query, _gender, _sort, Clock::now());
    m_title->setText(QStringLiteral("Total Enquiries: ") + QString::number(m_shown.size()));
    pageparts::clearLayout(m_rows);
    for (const QVariantMap &row : std::as_const(m_shown))
        m_rows->addWidget(_expandableTile(row));
    m_empty->setVisible(m_shown.isEmpty());
}

// Makes the card for one enquiry: the header now, the details through the callback. The callback
// holds its own copy of the row, since m_shown may have been replaced by the time the card is
// opened. m_expanded belongs to the screen and so outlives the cards, which are remade on each
// refresh.
QWidget *EnquiryScreen::_expandableTile(const QVariantMap &row)
{
    const QString id = textOf(row, "id");
    const QColor dim = ui::Theme::color(ui::Token::Label);
    // The details are made the first time the tile opens: a list of closed tiles makes and
    // styles their headers alone.
    const followup::ExpandableCard parts = followup::expandableCard(QStringLiteral("enquiryTile"), id,
        &m_expanded, m_rows->parentWidget(), {}, [this, row](QVBoxLayout *d) { _fillDetails(d, row); });
    ui::Card *card = parts.card;
    card->setProperty("enquiryId", id);
    QHBoxLayout *h = parts.head;
    // Each part made in the header that holds it: one made apart is styled again there.
    QWidget *head = h->parentWidget();
    const QString name = textOf(row, "name");
    // A nameless enquiry gets a question mark for its avatar, while the title line beside it stays
    // empty.
    h->addWidget(followup::avatar(QStringLiteral("enquiryAvatar"), QString(),
        name.isEmpty() ? QStringLiteral("?") : name, 40, QColor(), head));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = followup::dataLine(ui::breakLongWords(name), 15, QColor(), true, false, head);
    title->setObjectName(QStringLiteral("enquiryName"));
    title->setWordWrap(true);
    texts->addWidget(title);
    // The same fallback as in shownList: a row without a readable date shows the current one.
    const QDateTime date = AppStore::safeDate(row.value(QStringLiteral("createdAt"))).value_or(Clock::now());
    // The calendar glyph is a picture drawn once for every tile: a colour emoji in the text
    // was shaped, and its picture decoded, again at each layout and paint of every tile.
    auto *dateLine = new QHBoxLayout;
    dateLine->setSpacing(0);
    const QFont dateFont = ui::Theme::font(13);
    auto *calendar = new QLabel(head);
    calendar->setObjectName(QStringLiteral("enquiryDateGlyph"));
    // The font's height is used for both sides, so the picture is a square as tall as the line of
    // text beside it.
    const QSize glyphSize(QFontMetrics(dateFont).height(), QFontMetrics(dateFont).height());
    calendar->setPixmap(
        ui::Theme::glyph(QStringLiteral("🗓"), dateFont, dim, glyphSize, calendar->devicePixelRatioF()));
    dateLine->addWidget(calendar);
    auto *dateText = followup::line(QStringLiteral(" ") + enquiry_screen::fmt(date), 13, dim, false, head);
    dateText->setObjectName(QStringLiteral("enquiryDate"));
    dateLine->addWidget(dateText);
    dateLine->addStretch(1);
    texts->addLayout(dateLine);
    h->addLayout(texts, 1);
    return card;
}

// Fills an opened card. Gender, address and comments each get a line only when they hold text, so
// a sparse row leaves no blank lines.
void EnquiryScreen::_fillDetails(QVBoxLayout *d, const QVariantMap &row)
{
    QWidget *box = d->parentWidget();
    const QColor dim = ui::Theme::color(ui::Token::Label);
    const QColor green = ui::Theme::color(ui::Token::Success);
    const QString gender = textOf(row, "gender");
    if (!gender.isEmpty())
        d->addWidget(followup::line(QStringLiteral("Gender: ") + gender, 13, dim, false, box));
    // An address or a comment of any length wraps inside the card, a long word too.
    const QString address = textOf(row, "address");
    if (!address.isEmpty()) {
        auto *a = followup::dataLine(
            ui::breakLongWords(QStringLiteral("📍 ") + address), 13, dim, false, true, box);
        a->setObjectName(QStringLiteral("enquiryAddress"));
        d->addWidget(a);
    }
    const QString comments = textOf(row, "comments");
    if (!comments.isEmpty()) {
        auto *c = followup::dataLine(
            ui::breakLongWords(QStringLiteral("💬 ") + comments), 13, dim, false, true, box);
        c->setObjectName(QStringLiteral("enquiryComments"));
        d->addWidget(c);
    }
    auto *actions = new QHBoxLayout;
    actions->setSpacing(ui::pad::S);
    const QString phone = textOf(row, "phone");
    // Call, WhatsApp and the number itself appear together or not at all; the delete button below
    // does not depend on a phone number.
    if (!phone.isEmpty()) {
        auto *callButton = followup::actionButton(QStringLiteral("enquiryCallButton"), ui::Icon::Phone,
            QString(), QStringLiteral("Call"), green, box);
        // The phone is copied into the handler, but the dialling code is read from the store at
        // the click, so a code changed after the card was made is the one used.
        connect(callButton, &QAbstractButton::clicked, this,
            [this, phone] { phone_call::call(this, phone, _store.countryDialCode); });
        actions->addWidget(callButton);
        auto *whatsApp = followup::actionButton(QStringLiteral("enquiryWhatsAppButton"), std::nullopt,
            QStringLiteral("💬"), QStringLiteral("WhatsApp"), green, box);
        connect(whatsApp, &QAbstractButton::clicked, this, [this, phone] { _openWhatsApp(phone); });
        actions->addWidget(whatsApp);
        auto *phoneText = followup::line(phone, 13, QColor(), false, box);
        phoneText->setObjectName(QStringLiteral("enquiryPhoneText"));
        actions->addWidget(phoneText);
    }
    actions->addStretch(1);
    auto *remove = memberlook::glyphButton(QStringLiteral("enquiryDeleteButton"), QStringLiteral("🗑"),
        ui::Theme::color(ui::Token::Error), box);
    connect(remove, &QToolButton::clicked, this, [this, row] { (void)_confirmDelete(row); });
    actions->addWidget(remove);
    d->addLayout(actions);
}

void EnquiryScreen::_openWhatsApp(const QString &phone)
{
    // An enquiry keeps the national number of the country it was added under, which is the
    // gym's: the gym's calling code makes it whole.
    const std::optional<QString> digits = phone_text::internationalDigits(phone, _store.countryDialCode);
    // Without a full international number there is no link to build, and the click does nothing.
    if (!digits)
        return;
    link_launch::open(this, phone_text::sendLink(AppSettings::current().whatsAppSendHost, *digits),
        link_launch::whatsAppFailure(), QStringLiteral("whatsAppFailedSnackBar"));
}

// Asks, deletes through the store and reports the result. The row is taken by value because the
// card that started this may be remade during either wait; a reference into it could then dangle.
QCoro::Task<> EnquiryScreen::_confirmDelete(QVariantMap row)
{
    QPointer<EnquiryScreen> self(this);
    ui::ConfirmDialog dialog;
    dialog.title = QStringLiteral("Delete Enquiry?");
    dialog.text = QStringLiteral("Are you sure you want to delete this enquiry?");
    dialog.confirmText = QStringLiteral("Delete");
    dialog.destructive = true;
    dialog.barrierDismissible = false;
    dialog.objectName = QStringLiteral("enquiryDeleteDialog");
    const bool yes = co_await ui::OverlayManager::of(this)->confirm(dialog);
    // self is tested first: the screen may be gone when the answer comes, and _store below is a
    // member.
    if (!self || !yes)
        co_return;
    const QString id = textOf(row, "id");
    AppStore &store = _store;
    // Kept as a local for the same reason as in _add: the lambda's captures must last as long as
    // the write. Only the id is needed, so the row itself is not captured.
    const std::function<QCoro::Task<>()> write
        = [&store, id]() -> QCoro::Task<> { co_await store.deleteEnquiry(id); };
    writeoutcome::Texts texts = enquiryTexts();
    texts.stored = QStringLiteral("deleted");
    texts.again = QStringLiteral("Check it and delete it again.");
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts);
    // As in _add, an empty result returns before the screen is used again.
    if (!outcome)
        co_return;
    if (outcome->failed()) {
        // The store put the row back in the list.
        followup::snack(this, QStringLiteral("Could not delete the enquiry: ") + outcome->error, 4000, true,
            QStringLiteral("enquiryDeleteFailedSnackBar"));
        co_return;
    }
    if (!outcome->stored)
        co_return; // the store put the row back in the list
    followup::snack(this, QStringLiteral("Enquiry deleted"), 4000, ui::SnackKind::Success,
        QStringLiteral("enquiryDeletedSnackBar"));
}

// Opens the dialog and ignores how it was closed. The list needs no word from it, because a stored
// enquiry comes in through enquiriesChanged.
QCoro::Task<> EnquiryScreen::_showAddEnquiryDialog()
{
    auto *dialog = new AddEnquiryDialog;
    ui::ModalOptions options;
    options.objectName = QStringLiteral("addEnquiryModal");
    options.barrierDismissible = false;
    options.maxWidth = 480;
    co_await ui::OverlayManager::of(this)->showDialog(dialog, options);
}
