/*
 * Builds the form for the gym's receipt details, fills it from the stored settings row or the
 * local copy, and writes the edited fields back. The first show starts the load, which fills the
 * inputs and then takes a snapshot of what they read. A save compares the inputs with that
 * snapshot, so a field left alone goes back with its loaded value instead of its displayed one. A
 * picked signature stays in memory as PNG bytes until a save uploads it. The coroutines hold a
 * QPointer to the page because it may be closed while they wait.
 */
#include "ui/screens/billing/ReceiptInvoiceSettingsScreen.h"

#include "data/desk_edits.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "engine/PluginRegistry.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "system/FileSelector.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/InputFilter.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextArea.h"
#include "ui/controls/TextField.h"
#include "ui/country/CountryPickerSheet.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/screens/members/MemberFormScreen.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/StatusDialogs.h"
#include "utils/PhoneText.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The longest side, in pixels, that a picked signature keeps. A 1600 × 400 image becomes 800 ×
// 200; one already within the limit on both sides keeps its size.
constexpr int kSignatureMaxSide = 800;

QString textOf(const QVariantMap &map, const char *key)
{
    return Rows::text(map.value(QLatin1String(key)));
}

// A stored rate as its input shows it: "0" when absent, a decimal keeps its ".0".
QString rateText(const QVariant &value)
{
    // Absent and null are caught first, so a gym without rates sees "0" in both inputs instead of
    // blanks.
    if (!value.isValid() || value.isNull())
        return QStringLiteral("0");
    // Fifteen significant digits print 9.0 as "9", which then gains ".0", while 2.5 stays "2.5". A
    // text with an exponent is left alone, since ".0" after the exponent would no longer read as a
    // number.
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        QString t = QString::number(d, 'g', 15);
        if (!t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char('e')))
            t += QStringLiteral(".0");
        return t;
    }
    // Integers and texts take this path and gain no ".0", so the input does not suggest a type the
    // stored value does not have.
    return Rows::text(value);
}

double readRate(const QString &text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok ? d : 0.0;
}

QLabel *section(const QString &text)
{
    QLabel *label = pageparts::sectionHeading(text);
    return label;
}

} // namespace

// Creates the inputs empty; their values arrive with the first show. The tax label is read from
// the store once, here, so the headings and field labels keep that wording for the life of the
// page.
ReceiptInvoiceSettingsScreen::ReceiptInvoiceSettingsScreen(QWidget *parent)
    : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("receiptInvoiceSettingsScreen"));
    // The starting country comes from the store's dial code and the system region. It has to be
    // set before _refreshCountry() and fill(), which take the dial code and the expected phone
    // length from it.
    _selectedCountry
        = MemberFormScreen::_detectInitialCountry(_store.countryDialCode, ui::Countries::localeRegion());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("receiptSettingsPage"), QStringLiteral("Receipt & Invoice Settings"), true, this);
    outer->addWidget(m_page);
    QVBoxLayout *column = m_page->column();
    column->setSpacing(ui::pad::M);
    const QString tax = _store.taxLabel;

    m_gymName = new ui::TextField(QStringLiteral("gymNameField"), QStringLiteral("Gym Name"));
    column->addWidget(m_gymName);
    m_taxNumber = new ui::TextField(QStringLiteral("taxNumberField"), tax + QStringLiteral(" Number"));
    column->addWidget(m_taxNumber);
    m_address = new ui::TextArea(QStringLiteral("addressField"), QStringLiteral("Address"), 3);
    column->addWidget(m_address);

    column->addWidget(section(QStringLiteral("Contact")));
    auto *phoneRow = new QWidget;
    auto *phoneLayout = new QHBoxLayout(phoneRow);
    phoneLayout->setContentsMargins(0, 0, 0, 0);
    m_country = new QPushButton;
    m_country->setObjectName(QStringLiteral("countryButton"));
    m_country->setCursor(Qt::PointingHandCursor);
    m_country->setFixedHeight(ui::pad::FieldHeight);
    // Dropping the returned task does not cancel it: a QCoro task starts at once and runs on by
    // itself. The other buttons start their coroutines the same way.
    connect(m_country, &QPushButton::clicked, this, [this] { (void)_pickCountry(); });
    m_phone = new ui::TextField(QStringLiteral("contactPhoneField"));
    m_phone->setInputKind(ui::TextField::InputKind::Phone);
    phoneLayout->addWidget(m_country, 0, Qt::AlignTop);
    phoneLayout->addWidget(m_phone, 1);
    column->addWidget(phoneRow);
    m_email = new ui::TextField(QStringLiteral("contactEmailField"), QStringLiteral("Contact Email"));
    m_email->setInputKind(ui::TextField::InputKind::Email);
    column->addWidget(m_email);

    column->addWidget(section(tax + QStringLiteral(" Settings")));
    m_taxSwitch = new ui::SwitchRow(QStringLiteral("taxSwitch"), QStringLiteral("Enable ") + tax);
    column->addWidget(m_taxSwitch);
    m_rates = new QWidget;
    auto *rates = new QHBoxLayout(m_rates);
    rates->setContentsMargins(0, 0, 0, 0);
    // The split rates are named after the tax label: "GST" gives "CGST %" and "SGST %", while a
    // label such as "VAT" gives "C-VAT %" and "S-VAT %".
    const bool gst = tax == QLatin1String("GST");
    m_cgst = new ui::TextField(QStringLiteral("cgstField"),
        (gst ? QStringLiteral("C") : QStringLiteral("C-")) + tax + QStringLiteral(" %"));
    m_sgst = new ui::TextField(QStringLiteral("sgstField"),
        (gst ? QStringLiteral("S") : QStringLiteral("S-")) + tax + QStringLiteral(" %"));
    for (ui::TextField *rate : { m_cgst, m_sgst }) {
        rate->setInputKind(ui::TextField::InputKind::Number);
        rate->setInputFilter(ui::InputFilter::decimalNumber());
        rates->addWidget(rate, 1);
    }
    column->addWidget(m_rates);
    // The rates start hidden and follow the switch from here on; fill() also sets their visibility
    // itself.
    m_rates->setVisible(false);
    connect(m_taxSwitch, &ui::SwitchRow::toggled, m_rates, &QWidget::setVisible);

    column->addWidget(section(QStringLiteral("Terms and Conditions (Max 5 points)")));
    // The position in m_terms matters: fill() puts line i of the stored "comments" text into term
    // i, and inputValues() joins the terms in this same order.
    for (int i = 0; i < 5; ++i) {
        auto *term = new ui::TextField(QStringLiteral("termField") + QString::number(i + 1));
        term->setLabel(QString::number(i + 1) + QStringLiteral(". "));
        term->setMaxLength(150);
        m_terms.append(term);
        column->addWidget(term);
    }

    column->addWidget(section(QStringLiteral("Signature / Stamp")));
    auto *signatureRow = new QWidget;
    auto *signatureLayout = new QHBoxLayout(signatureRow);
    signatureLayout->setContentsMargins(0, 0, 0, 0);
    m_signatureBox = new QLabel;
    m_signatureBox->setObjectName(QStringLiteral("signatureBox"));
    m_signatureBox->setFixedSize(90, 90);
    m_signatureBox->setAlignment(Qt::AlignCenter);
    m_signatureBox->setStyleSheet(
        QStringLiteral("border: 1px solid %1; border-radius: 8px;").arg(ui::Theme::css(ui::Token::Divider)));
    // The placeholder stays until _pickSignature() puts a picture in the box; fill() does not
    // touch it.
    m_signatureBox->setPixmap(ui::iconPixmap(ui::Icon::BrokenImage, 32, ui::Theme::color(ui::Token::Label)));
    auto *upload
        = new ui::OutlinedButton(QStringLiteral("uploadSignatureButton"), QStringLiteral("Upload Signature"));
    connect(upload, &QAbstractButton::clicked, this, [this] { (void)_pickSignature(); });
    signatureLayout->addWidget(m_signatureBox);
    signatureLayout->addWidget(upload);
    signatureLayout->addStretch(1);
    column->addWidget(signatureRow);

    m_saveButton
        = new ui::PrimaryButton(QStringLiteral("saveSettingsButton"), QStringLiteral("Save Settings"));
    m_saveButton->setIcon(ui::Icon::Check);
    connect(m_saveButton, &QAbstractButton::clicked, this, [this] { (void)_save(); });
    column->addWidget(m_saveButton);
    column->addStretch(1);

    // The tax number is kept in upper case as it is typed.
    connect(m_taxNumber, &ui::TextField::textChanged, this, [this](const QString &text) {
        // Setting the upper-case text emits textChanged again, and that second pass finds nothing
        // left to change and stops. The cursor position comes from the new text because upper case
        // can be longer: "ß" becomes "SS".
        const QString upper = text.toUpper();
        if (upper != text) {
            m_taxNumber->setText(upper);
            m_taxNumber->lineEdit()->setCursorPosition(int(upper.size()));
        }
    });
    // Needs the country button and the phone field, so it runs after both exist.
    _refreshCountry();
    // Typed settings are not left behind by back without a word.
    ui::EditTracker::track(this);
}

void ReceiptInvoiceSettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A page can be shown many times. Loading on a later show would fill the form again and
    // overwrite what the user has typed since.
    if (m_started)
        return;
    m_started = true;
    (void)_start();
}

// Loads the settings and fills the form once. The row from the store is preferred; the local copy
// serves only when no stored row was loaded, and with neither the inputs stay as built.
QCoro::Task<> ReceiptInvoiceSettingsScreen::_start()
{
    QPointer<ReceiptInvoiceSettingsScreen> self(this);
    // The admin store's active gym comes first and the app store's is the fallback. The id picks
    // which gym's local copy may fill the form.
    m_gymId = AdminStore::instance().activeGymId();
    if (m_gymId.isEmpty())
        m_gymId = _store.activeGymId;
    co_await _store.loadReceiptSettings();
    if (!self)
        co_return;
    // The gym's own row, else this gym's local copy; another gym's details never come in.
    const bool stored = _store.receiptSettingsLoaded && !_store.receiptSettings.isEmpty();
    // Only this branch sets m_storedRow. After a fill from the local copy it stays empty, and
    // _save() then hands the store no row to compare with.
    if (stored) {
        _loadedSettings = QVariantMap(_store.receiptSettings);
        m_storedRow = Row(_loadedSettings);
        fill(_loadedSettings);
    } else if (const auto copy = _store.cachedReceiptSettings(m_gymId)) {
        _loadedSettings = *copy;
        fill(_loadedSettings);
    }
    // Taken from the inputs and not from the loaded map, because the form may show a value
    // differently: a phone as bare digits, a tax number in upper case. It is taken after a load
    // that found nothing too, so later edits still have a baseline.
    m_filledValues = inputValues();
    m_starting = false;
}

// Puts a settings map into the inputs; a key missing from the map clears its input or shows the
// default. The phone digits depend on _selectedCountry, so the country has to be set before this
// runs.
void ReceiptInvoiceSettingsScreen::fill(const QVariantMap &s)
{
    m_gymName->setText(textOf(s, "gymName"));
    m_taxNumber->setText(textOf(s, "gstNumber"));
    m_address->setText(textOf(s, "address"));
    // The stored number as its digits ("+91 80 4000 1234" as 8040001234), every one of them
    // (the count applies to what the user types), which the user edits like any he typed;
    // kept as stored when the form is saved with it unchanged.
    m_phone->setTextAsIs(phone_text::fieldDigits(textOf(s, "contactPhone"), _selectedCountry.dialCode(),
        receipt_invoice_settings_screen::expectedPhoneLength(_selectedCountry.code)));
    m_email->setText(textOf(s, "contactEmail"));
    // Only a stored boolean true turns the switch on. A text "true" or a number 1 leaves it off.
    const QVariant enable = s.value(QStringLiteral("enableGst"));
    m_taxSwitch->setChecked(enable.typeId() == QMetaType::Bool && enable.toBool());
    // Set directly, so the rates match the switch even if setting it to the state it already had
    // emits no signal.
    m_rates->setVisible(m_taxSwitch->isChecked());
    m_cgst->setText(rateText(s.value(QStringLiteral("cgst"))));
    m_sgst->setText(rateText(s.value(QStringLiteral("sgst"))));
    // Each line keeps its place: "A\n\nB" fills term 1 with A, leaves term 2 blank and puts B in
    // term 3. Inputs past the last line are cleared, and lines past the last input are not shown.
    const QString comments = textOf(s, "comments").trimmed();
    const QStringList lines = comments.isEmpty() ? QStringList() : comments.split(QLatin1Char('\n'));
    for (int i = 0; i < m_terms.size(); ++i)
        m_terms.at(i)->setText(i < lines.size() ? lines.at(i).trimmed() : QString());
}

// Reads the form into a map of settings. The snapshot in _start() and the map for a save both come
// from here, so trimming, upper case and number conversion apply to both sides of the comparison
// in settingsMap().
QVariantMap ReceiptInvoiceSettingsScreen::inputValues() const
{
    // Blank terms are dropped, so A, blank, B is joined as "A\nB". The snapshot is joined the same
    // way, so a stored text with a blank line does not count as edited.
    QStringList terms;
    for (ui::TextField *term : m_terms) {
        const QString t = term->text().trimmed();
        if (!t.isEmpty())
            terms.append(t);
    }
    QVariantMap map;
    map.insert(QStringLiteral("gymName"), m_gymName->text().trimmed());
    map.insert(QStringLiteral("gstNumber"), m_taxNumber->text().trimmed().toUpper());
    map.insert(QStringLiteral("address"), m_address->text().trimmed());
    map.insert(QStringLiteral("contactPhone"), m_phone->text().trimmed());
    map.insert(QStringLiteral("contactEmail"), m_email->text().trimmed());
    map.insert(QStringLiteral("comments"), terms.join(QLatin1Char('\n')));
    map.insert(QStringLiteral("enableGst"), m_taxSwitch->isChecked());
    // Rates leave the form as doubles whatever type was stored; settingsMap() puts the stored type
    // back for a rate that was not changed.
    map.insert(QStringLiteral("cgst"), readRate(m_cgst->text()));
    map.insert(QStringLiteral("sgst"), readRate(m_sgst->text()));
    return map;
}

// Builds the map to store, and relies on _start() having taken the snapshot. For example, a stored
// phone "+91 80 4000 1234" is shown as 8040001234: left alone, the stored text is returned;
// edited, the new digits are.
QVariantMap ReceiptInvoiceSettingsScreen::settingsMap(const std::optional<QString> &signatureUrl) const
{
    QVariantMap map = inputValues();
    // What the user left as the form showed it keeps its stored value exactly (text, number
    // type, terms beyond the fifth): a save writes back only what was changed.
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Both conditions are needed. A key the loaded map lacks keeps the input's value, since
        // there is nothing stored to give back, and an input that differs from the snapshot is an
        // edit.
        if (_loadedSettings.contains(it.key()) && it.value() == m_filledValues.value(it.key()))
            it.value() = _loadedSettings.value(it.key());
    }
    // Without a new upload the key is left out of the map altogether, so changedFields() skips the
    // signature instead of reporting it as removed.
    if (signatureUrl)
        map.insert(QStringLiteral("signatureUrl"), *signatureUrl);
    map.insert(QStringLiteral("updatedAt"), Rows::isoLocal(Clock::now()));
    return map;
}

QStringList ReceiptInvoiceSettingsScreen::changedFields(const QVariantMap &map, const QVariantMap &loaded)
{
    // The result follows this order, not the alphabetical key order of a QVariantMap. A key
    // outside the list is not reported.
    static const QStringList order = { "gymName", "gstNumber", "address", "contactPhone", "contactEmail",
        "comments", "enableGst", "cgst", "sgst", "signatureUrl", "updatedAt" };
    // Values are compared as text so that the same rate or flag matches across a reload: a double
    // 9 reads "9.0" on both sides. None is kept apart from an empty text, so going from absent to
    // "" counts as a change.
    const auto asText = [](const QVariant &v) -> std::optional<QString> {
        if (!v.isValid() || v.isNull())
            return std::nullopt;
        if (v.typeId() == QMetaType::Double)
            return rateText(v);
        if (v.typeId() == QMetaType::Bool)
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return Rows::text(v);
    };
    QStringList changed;
    for (const QString &key : order) {
        if (!map.contains(key))
            continue;
        if (asText(map.value(key)) != asText(loaded.value(key)))
            changed.append(key);
    }
    return changed;
}

// Brings the country button, the phone label and the expected digit count in line with
// _selectedCountry. It has to run after each change of the country, or the label would ask for the
// previous country's length.
void ReceiptInvoiceSettingsScreen::_refreshCountry()
{
    const int n = receipt_invoice_settings_screen::expectedPhoneLength(_selectedCountry.code);
    m_country->setText(
        _selectedCountry.flag + QStringLiteral(" ") + _selectedCountry.dialCode() + QStringLiteral(" ▾"));
    m_phone->setLabel(QStringLiteral("Contact Phone (") + QString::number(n) + QStringLiteral(" digits)"));
    // Digits as typed, counted while typing; a country with fewer digits does not shorten
    // the number there.
    m_phone->setExpectedDigits(n);
}

QCoro::Task<> ReceiptInvoiceSettingsScreen::_pickCountry()
{
    QPointer<ReceiptInvoiceSettingsScreen> self(this);
    const std::optional<ui::Country> picked = co_await ui::showCountryPicker(this, _selectedCountry.code);
    // A picker closed without a choice leaves the country, the edit mark and the stored locale as
    // they were.
    if (!self || !picked)
        co_return;
    _selectedCountry = *picked;
    ui::markEdited(this);
    _refreshCountry();
    // The choice carries only the dial code and goes to the store's locale settings right away,
    // without waiting for Save. The phone text is not converted; if the user edits it, _save()
    // checks it against the new country's length.
    AppStore::LocaleChoice choice;
    choice.dialCode = picked->dialCode();
    (void)_store.updateLocaleSettings(choice);
}

// Lets the user choose an image and keeps it as PNG bytes for the next save; nothing is uploaded
// here.
QCoro::Task<> ReceiptInvoiceSettingsScreen::_pickSignature()
{
    QPointer<ReceiptInvoiceSettingsScreen> self(this);
    FileSelector *selector = PluginRegistry::instance().find<FileSelector>();
    if (!selector)
        co_return;
    const QString path = co_await selector->openImage(QStringLiteral("Choose a signature or stamp"));
    // An empty path means no file was chosen, so an earlier pick stays in place.
    if (!self || path.isEmpty())
        co_return;
    QImage image(path);
    // QImage is null when the file cannot be read as an image. Returning here keeps the earlier
    // signature bytes and preview.
    if (image.isNull()) {
        memberlook::snack(this, QStringLiteral("Error: the file is not an image"), true,
            QStringLiteral("receiptSettingsErrorSnackBar"));
        co_return;
    }
    if (image.width() > kSignatureMaxSide || image.height() > kSignatureMaxSide)
        image = image.scaled(
            kSignatureMaxSide, kSignatureMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The picture is encoded again as PNG whatever the chosen file's format was. The buffer writes
    // straight into this byte array, which holds the whole file once the image is saved.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Having a value here is what makes _save() upload a signature.
    _signatureImage = png;
    ui::markEdited(this);
    // The preview is scaled to at most 86 pixels in a 90 pixel box, which leaves 2 pixels on each
    // side for the border.
    m_signatureBox->setPixmap(
        QPixmap::fromImage(image.scaled(86, 86, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// Switches the flag that _save() tests and the look of the button together. Each call with true
// needs one with false on the paths where the page lives on, or the button stays disabled.
void ReceiptInvoiceSettingsScreen::_setSaving(bool saving)
{
    _saving = saving;
    m_saveButton->setEnabled(!saving);
    m_saveButton->setBusy(saving);
    m_saveButton->setText(saving ? QStringLiteral("Saving...") : QStringLiteral("Save Settings"));
}

// Checks the inputs, uploads a picked signature, writes the row, then logs the change and
// refreshes the local copy. An error on the way is collected in `failure`, so the page is unlocked
// and the message shown in one place at the end.
QCoro::Task<> ReceiptInvoiceSettingsScreen::_save()
{
    if (_saving)
        co_return;
    // A rate that does not read as a number is not stored as another one.
    if (ui::focusUnreadNumber(this))
        co_return;
    // A phone the user changed has the country's digits; one left as it was stored is kept.
    const QString phone = m_phone->text().trimmed();
    const int digits = receipt_invoice_settings_screen::expectedPhoneLength(_selectedCountry.code);
    // An empty phone passes, and so does one equal to the snapshot even if its length does not
    // fit. With 10 digits expected, an edited "98765" is refused. The range test accepts only 0 to
    // 9, where QChar::isDigit would also take digits of other scripts.
    if (!phone.isEmpty() && phone != m_filledValues.value(QStringLiteral("contactPhone")).toString()
        && (phone.size() != digits || !std::all_of(phone.begin(), phone.end(), [](QChar c) {
               return c >= QLatin1Char('0') && c <= QLatin1Char('9');
           }))) {
        m_phone->setErrorText(QStringLiteral("Enter ") + QString::number(digits) + QStringLiteral(" digits"));
        ui::focusField(m_phone);
        co_return;
    }
    QPointer<ReceiptInvoiceSettingsScreen> self(this);
    // Set before the first wait, so a second click during the upload or the write finds _saving
    // true and ends at once.
    _setSaving(true);
    AdminStore &admin = AdminStore::instance();
    // Read once before the waits, so the upload, the log entry and the local copy name the same
    // gym even if the active one changes meanwhile.
    const QString gymId = admin.activeGymId().isEmpty() ? _store.activeGymId : admin.activeGymId();
    const bool picked = _signatureImage.has_value();
    std::optional<QString> url;
    QString failure;
    const QString key = m_saveKey.take();
    // Stays empty when the upload fails. The whole write is then skipped, and the save key is not
    // settled because nothing was sent with it.
    std::optional<QVariantMap> map;
    try {
        if (picked) {
            // The upload comes first because the row has to carry the link it returns.
            url = co_await admin.uploadReceiptSignature(*_signatureImage, gymId, admin.uid());
            if (!self)
                co_return;
        }
        // Read after the upload's wait, so the map holds what the inputs show at this moment.
        map = settingsMap(url);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (map) {
        // A save that did not reach the backend is reported: nothing is logged or kept.
        // Over the stored row the form was filled from, when it was: only what changed here.
        AppStore &store = _store;
        // The write takes copies of the row, the seen row and the key, and refers only to the
        // store. It uses nothing of the page, which may be closed before the answer comes.
        const std::optional<Row> seen = m_storedRow;
        const std::function<QCoro::Task<>()> write = [&store, row = Row(*map), seen, key]() -> QCoro::Task<> {
            co_await store.saveReceiptSettings(row, seen, key);
        };
        writeoutcome::Texts texts;
        texts.what = QStringLiteral("the settings change");
        texts.stored = QStringLiteral("saved");
        texts.again = QStringLiteral("Check it and save again.");
        // Sent, the change may be stored whatever happens to this page: leaving it before the
        // answer says so, never that it is discarded. A page left meanwhile hears nothing more.
        const std::optional<writeoutcome::Outcome> outcome
            = co_await writeoutcome::send(this, store, write, texts);
        if (!outcome)
            co_return;
        m_saveKey.settle(*outcome); // stored or found not stored: the next save is a write of its own
        // The form keeps its values and its edit mark, so the user can save again. No success
        // dialog follows on this path.
        if (outcome->notStored()) {
            _setSaving(false);
            co_return;
        }
        if (const std::optional<EditConflict> refusal = outcome->failureAs<EditConflict>()) {
            failure = refusal->message();
            // Saving again writes this form's values over those fields knowingly; the fields
            // the other desk changed alone stay out of the next save as before.
            if (m_storedRow) {
                // Only the row used for the comparison takes over the other desk's values.
                // _loadedSettings and m_filledValues stay as they were, so the form still knows
                // which inputs the user edited.
                for (const EditConflict::Field &field : refusal->fields())
                    m_storedRow->insert(field.column, field.stored);
            }
        } else if (outcome->failed()) {
            failure = outcome->error;
        } else {
            try {
                const QStringList changed = changedFields(*map, _loadedSettings);
                // A new signature is logged even if no listed field differs; with neither, no log
                // entry is written.
                if (!changed.isEmpty() || picked) {
                    AdminStore::LogDetails details;
                    details.meta = QVariantMap { { QStringLiteral("changedFields"), changed },
                        { QStringLiteral("signatureUpdated"), picked } };
                    co_await admin.writeLog(QStringLiteral("UPDATE_RECEIPT_SETTINGS"), gymId,
                        QStringLiteral("RECEIPT_SETTINGS"), details);
                    if (!self)
                        co_return;
                }
                // The whole map is kept, not just the changed fields, because _start() may later
                // have to fill the entire form from this copy.
                _store.cacheReceiptSettings(gymId, *map);
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
        }
    }
    if (!self)
        co_return;
    // Reached after success and after a collected failure alike, so the button works again before
    // either message appears.
    _setSaving(false);
    if (!failure.isEmpty()) {
        memberlook::snack(
            this, QStringLiteral("Error: ") + failure, true, QStringLiteral("receiptSettingsErrorSnackBar"));
        co_return;
    }
    // Only a save without a failure gets here. After an error the edit mark stays, and leaving the
    // page still counts as leaving unsaved edits.
    ui::markSaved(this);
    showSuccessDialog(this, QStringLiteral("Receipt & invoice settings updated"),
        QStringLiteral("Saved Successfully"), std::chrono::seconds(1), true);
}
