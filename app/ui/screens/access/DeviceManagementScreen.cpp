/*
 * Shows a gym's hardware gateways as a live page on which they can be approved, rejected, renamed
 * or removed. The constructor builds a fixed frame and subscribes to the store; each delivery goes
 * through _processDeviceData, which sorts the rows into two lists, and _rebuild redraws the body
 * from those lists, the loading flag and the error text. The button handlers leave the lists
 * alone: they send a write through the store and report its outcome, so a card changes when the
 * stream delivers new rows. A write can outlast the screen, which is why the coroutines keep their
 * own copies of the arguments and a reference to the store.
 */
#include "ui/screens/access/DeviceManagementScreen.h"

#include "data/store.h"
#include "system/Clock.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Lists.h"
#include "ui/controls/TextField.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/access/AccessLook.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "ui/widgets/WriteOutcomeNotice.h"
#include "utils/RowValues.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The device's name as the flat button that renames it. The name is the owner's to type: the
// button asks for its whole width where the card has it, and is cut with "…" where it has not,
// so a long name never holds the window wider.
class NameButton : public QPushButton
{
public:
    NameButton(const QString &name, const QString &mark, QWidget *parent)
        : QPushButton(name + mark, parent), m_name(name), m_mark(mark)
    {
        // The tool tip holds the full name, so it can still be read when the button's text is cut.
        setToolTip(name);
    }
    QSize sizeHint() const override
    {
        // Measured from the stored name and mark, not from text(): a cut text would give a smaller
        // hint, and the button would not grow back when room returns. The 2 extra pixels are the
        // ones resizeEvent takes off again: a name of 150 and a mark of 20 ask for 172, which
        // leaves the name its 150.
        return { fontMetrics().horizontalAdvance(m_name + m_mark) + 2, QPushButton::sizeHint().height() };
    }
    QSize minimumSizeHint() const override
    {
        // The button may shrink to about twelve average characters, but a shorter name sets its
        // own smaller minimum. With an average of 8 pixels the floor is 96: a hint of 172 gives
        // 96, while a hint of 60 stays 60.
        return { qMin(sizeHint().width(), fontMetrics().averageCharWidth() * 12),
            QPushButton::minimumSizeHint().height() };
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPushButton::resizeEvent(event);
        const int room = width() - fontMetrics().horizontalAdvance(m_mark) - 2;
        // The mark is added after the eliding, so a long name cannot push it out. At a width of
        // 100 and a mark of 20 the name gets 78 pixels; a button narrower than its mark would give
        // negative room, which is raised to 0.
        setText(fontMetrics().elidedText(m_name, Qt::ElideRight, qMax(0, room)) + m_mark);
    }

private:
    // The uncut name has to be kept apart, because resizeEvent overwrites the button's text and a
    // cut text cannot be turned back into the name.
    QString m_name;
    QString m_mark;
};

const QString kDeviceId = QStringLiteral("device_id");
// Shown for a gateway with no stored name. _showEditNameDialog compares with this same constant to
// decide whether its field starts empty, so the card and the dialog must go on sharing it.
const QString kDefaultName = QStringLiteral("Gate Scanner");
const QString kUnknownIp = QStringLiteral("Unknown IP");

bool isMissing(const QVariant &value)
{
    // An invalid variant and a null one both count as missing. An empty string is neither, so it
    // is shown as it is and not replaced by a default.
    return !value.isValid() || value.isNull();
}

QLabel *heading(const QString &objectName, const QString &text)
{
    auto *label = memberlook::text(text, 12, true);
    label->setObjectName(objectName);
    label->setFont(ui::Theme::font(12, QFont::DemiBold));
    return label;
}

} // namespace

DeviceManagementScreen::DeviceManagementScreen(QString gymId, QWidget *parent)
    : QWidget(parent), _store(AppStore::instance()), _gymId(std::move(gymId))
{
    setObjectName(QStringLiteral("deviceManagementScreen"));
    setProperty("gymId", _gymId);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("deviceManagementPage"), QStringLiteral("Hardware Gateways"), false, this);
    outer->addWidget(m_page);
    m_spinner = new ui::Spinner(QStringLiteral("devicesSpinner"));
    m_page->column()->addWidget(m_spinner, 0, Qt::AlignHCenter);
    // _rebuild empties and refills this widget only. The spinner sits beside it in the column, so
    // clearing the body does not delete it.
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("devicesBody"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(ui::pad::M);
    m_page->column()->addWidget(m_body);
    m_page->column()->addStretch(1);
    // Subscribing comes after the widgets are made, because both callbacks can end in _rebuild,
    // which uses the spinner and the body layout. _loading starts as true, so the first _rebuild
    // shows the spinner until a delivery or an error arrives.
    _listenToDevices();
    _rebuild();
}

DeviceManagementScreen::~DeviceManagementScreen() = default;

void DeviceManagementScreen::_listenToDevices()
{
    // Guarded, so that a callback run after the screen is gone finds null here and touches no
    // member.
    QPointer<DeviceManagementScreen> self(this);
    _subscription = _store.listenToGateways(
        _gymId,
        [self](const RowList &rows) {
            if (self)
                self->_processDeviceData(rows, Clock::now());
        },
        [self](const QString &error) {
            qDebug().noquote() << QStringLiteral("Error listening to devices: ") + error;
            // Before any gateway row came the list says why it is empty; the stream keeps
            // trying and its first delivery takes the failure's place.
            if (self && (self->_loading || !self->_listenError.isEmpty())) {
                // An error after a good delivery does not get here: _loading is false and
                // _listenError was cleared, so the cards on screen stay. A second error before the
                // first delivery does, and replaces the text of the first.
                self->_loading = false;
                // An empty text means "no failure" to _rebuild, which would then say that no
                // devices are connected. A failure therefore needs some text.
                self->_listenError = error.isEmpty() ? QStringLiteral("The connection was lost") : error;
                self->_rebuild();
            }
        });
}

bool DeviceManagementScreen::_processDeviceData(const RowList &rows, const QDateTime &now)
{
    // Rows are gathered in local lists and moved to the members after the loop, so a row that
    // stops the loop leaves the lists, the loading flag and the error text as they were.
    RowList pending;
    RowList approved;
    for (Row row : rows) {
        const std::optional<bool> online
            = AppStore::isGatewayOnline(row.value(QStringLiteral("last_seen")), now);
        if (!online) {
            // A row whose last sign of life cannot be read: this update is dropped whole.
            qDebug().noquote() << QStringLiteral("Error listening to devices: unreadable last_seen of ")
                    + Rows::text(row.value(kDeviceId));
            return false;
        }
        // The state is fixed as of `now` and travels inside the copied row; _buildApprovedCard
        // reads it back from there, and the next delivery works it out afresh.
        row.insert(QStringLiteral("is_online"), *online);
        const QString status = Rows::text(row.value(QStringLiteral("status")));
        // The comparison is exact: a row with the status "Approved", or with none, joins neither
        // list. If no row joins one, the page shows its empty view.
        if (status == QLatin1String("pending"))
            pending.append(row);
        else if (status == QLatin1String("approved"))
            approved.append(row);
    }
    _pending = pending;
    _approved = approved;
    _loading = false;
    // Any readable delivery ends an earlier failure, even one without rows. Left in place, the old
    // text would make _rebuild show the failure box instead of the empty view.
    _listenError.clear();
    _rebuild();
    return true;
}

void DeviceManagementScreen::_rebuild()
{
    m_spinner->setVisible(_loading);
    m_body->setVisible(!_loading);
    // Cards are never updated in place: the body is emptied and built again from the lists.
    // Clearing comes before the loading test so that no old cards are left in the hidden body.
    pageparts::clearLayout(m_bodyLayout);
    if (_loading)
        return;
    // This test must come before the plain empty view: both need empty lists, and the order lets a
    // failed read be told as a failure and not as a gym without devices.
    if (_pending.isEmpty() && _approved.isEmpty() && !_listenError.isEmpty()) {
        auto *failed = failed_read::box(QStringLiteral("devicesLoadFailure"), [this] {
            // For a retry, _loading goes up first so that _rebuild puts the spinner in place of
            // this box. _listenError keeps its old text until a delivery clears it or a new error
            // replaces it.
            _loading = true;
            _rebuild();
            _listenToDevices();
        });
        failed_read::show(failed, QStringLiteral("the gateways"), _listenError);
        m_bodyLayout->addWidget(failed);
        return;
    }
    if (_pending.isEmpty() && _approved.isEmpty()) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("noDevicesView"));
        auto *layout = new QVBoxLayout(empty);
        layout->setContentsMargins(0, 64, 0, 0);
        layout->setSpacing(ui::pad::S);
        layout->addWidget(accesslook::roundIcon(QStringLiteral("noDevicesIcon"), ui::Icon::Router,
                              ui::Theme::color(ui::Token::Hint), 72),
            0, Qt::AlignHCenter);
        auto *text = memberlook::text(QStringLiteral("No devices connected."), 17);
        text->setObjectName(QStringLiteral("noDevicesText"));
        layout->addWidget(text, 0, Qt::AlignHCenter);
        auto *hint
            = memberlook::text(QStringLiteral("Connect a Quembra machine to Wi-Fi to begin."), 13, true);
        hint->setObjectName(QStringLiteral("noDevicesHint"));
        layout->addWidget(hint, 0, Qt::AlignHCenter);
        m_bodyLayout->addWidget(empty);
        return;
    }
    if (!_pending.isEmpty()) {
        m_bodyLayout->addWidget(
            heading(QStringLiteral("pendingHeading"), QStringLiteral("PENDING REQUESTS")));
        for (const Row &row : _pending)
            m_bodyLayout->addWidget(_buildPendingCard(row));
        m_bodyLayout->addSpacing(ui::pad::L);
    }
    if (!_approved.isEmpty()) {
        m_bodyLayout->addWidget(heading(QStringLiteral("activeHeading"), QStringLiteral("ACTIVE MACHINES")));
        for (const Row &row : _approved)
            m_bodyLayout->addWidget(_buildApprovedCard(row));
    }
}

QWidget *DeviceManagementScreen::_buildPendingCard(const Row &row)
{
    const QString deviceId = Rows::text(row.value(kDeviceId));
    const QColor amber = ui::Theme::color(ui::Token::Warning);
    auto *card = new ui::Card(QStringLiteral("pendingDeviceCard"));
    card->setProperty("deviceId", deviceId);
    card->setBorderColor(amber);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(ui::pad::L, ui::pad::L, ui::pad::L, ui::pad::M);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(QStringLiteral("🔗"));
    icon->setFont(ui::Theme::emojiFont(20));
    top->addWidget(icon);
    auto *texts = new QVBoxLayout;
    auto *title = memberlook::text(QStringLiteral("Pairing Request"), 15);
    title->setFont(ui::Theme::font(15, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(amber.name()));
    texts->addWidget(title);
    auto *mac = memberlook::text(QStringLiteral("MAC: ") + deviceId, 13, true);
    mac->setObjectName(QStringLiteral("pendingDeviceMac"));
    texts->addWidget(mac);
    top->addLayout(texts, 1);
    layout->addLayout(top);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *reject = new QPushButton(QStringLiteral("Reject"), card);
    reject->setObjectName(QStringLiteral("rejectDeviceButton"));
    reject->setProperty("kind", QStringLiteral("text"));
    auto *approve
        = new ui::PrimaryButton(QStringLiteral("approveDeviceButton"), QStringLiteral("Approve"), card);
    buttons->addWidget(reject);
    buttons->addWidget(approve);
    layout->addLayout(buttons);
    // Rejecting is the same removal as on an active card, but without an address, so _deleteDevice
    // skips the wipe. The id is captured by value because the next delivery replaces the list that
    // holds the row.
    connect(reject, &QPushButton::clicked, this, [this, deviceId] { (void)_deleteDevice(deviceId); });
    connect(approve, &QAbstractButton::clicked, this, [this, deviceId] { (void)_approveDevice(deviceId); });
    return card;
}

QWidget *DeviceManagementScreen::_buildApprovedCard(const Row &row)
{
    const QString deviceId = Rows::text(row.value(kDeviceId));
    const bool online = row.value(QStringLiteral("is_online")).toBool();
    const QColor stateColor = ui::Theme::color(online ? ui::Token::Success : ui::Token::Error);
    const QVariant nameValue = row.value(QStringLiteral("device_name"));
    // The shown name and the stored value are kept apart: `name` may be the default, while
    // nameValue goes to the rename untouched, so the store is told what was really stored, a null
    // included.
    const QString name = isMissing(nameValue) ? kDefaultName : Rows::text(nameValue);
    const QVariant firmware = row.value(QStringLiteral("firmware_version"));
    const QVariant ipValue = row.value(QStringLiteral("ip_address"));
    const QString ip = isMissing(ipValue) ? kUnknownIp : Rows::text(ipValue);

    auto *card = new ui::Card(QStringLiteral("activeDeviceCard"));
    card->setProperty("deviceId", deviceId);
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::M, ui::pad::M);
    layout->setSpacing(ui::pad::M);
    layout->addWidget(
        accesslook::roundIcon(QStringLiteral("activeDeviceIcon"), ui::Icon::Router, stateColor, 48));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *top = new QHBoxLayout;
    auto *nameButton = new NameButton(name, QStringLiteral("  ✎"), card);
    nameButton->setObjectName(QStringLiteral("deviceNameButton"));
    nameButton->setFlat(true);
    nameButton->setCursor(Qt::PointingHandCursor);
    nameButton->setFont(ui::Theme::font(16, QFont::DemiBold));
    nameButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; color: %1; }")
            .arg(ui::Theme::css(ui::Token::OnSurface)));
    top->addWidget(nameButton);
    top->addWidget(accesslook::badge(QStringLiteral("deviceStateBadge"),
        online ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE"), stateColor));
    // The stretch after the badge takes the spare width, which keeps the badge right next to the
    // name instead of at the card's far edge.
    top->addStretch(1);
    texts->addLayout(top);
    auto *identity = memberlook::text(QStringLiteral("ID: ") + deviceId + QStringLiteral("  •  v")
            + (isMissing(firmware) ? QStringLiteral("Unknown") : Rows::text(firmware)),
        12, true);
    identity->setObjectName(QStringLiteral("deviceIdentity"));
    texts->addWidget(identity);
    auto *address = memberlook::text(QStringLiteral("IP: ") + ip, 12, true);
    address->setObjectName(QStringLiteral("deviceAddress"));
    texts->addWidget(address);
    layout->addLayout(texts, 1);

    auto *remove = memberlook::glyphButton(
        QStringLiteral("removeDeviceButton"), QStringLiteral("🗑"), ui::Theme::color(ui::Token::Error));
    remove->setToolTip(QStringLiteral("Remove Device"));
    layout->addWidget(remove);
    connect(nameButton, &QPushButton::clicked, this,
        [this, deviceId, name, nameValue] { (void)_showEditNameDialog(deviceId, name, nameValue); });
    connect(remove, &QToolButton::clicked, this,
        [this, deviceId, ip] { (void)_deleteDevice(deviceId, QVariant(ip)); });
    return card;
}

namespace {

// How a gateway change whose answer was lost is told ("Checking whether the device was
// approved…").
writeoutcome::Texts deviceTexts(const QString &stored)
{
    // Approving, renaming and removing share these texts and differ only in the word passed in,
    // which has to fit a sentence such as "whether the device was approved".
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the device");
    texts.stored = stored;
    texts.again = QStringLiteral("Check the device list and try again.");
    return texts;
}

} // namespace

QCoro::Task<> DeviceManagementScreen::_approveDevice(QString deviceId)
{
    AppStore &store = _store;
    // The key is made once per press and outside the lambda, so the write carries the same key
    // however often it is run. Another press makes a new one.
    const QString key = WriteKeys::make();
    const std::function<QCoro::Task<>()> write
        = [&store, deviceId, key]() -> QCoro::Task<> { co_await store.approveGateway(deviceId, key); };
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, deviceTexts(QStringLiteral("approved")));
    // Without an outcome the method ends here and does not use the screen again. An outcome that
    // is neither stored nor failed falls through both branches below and adds no snack bar.
    if (!outcome)
        co_return;
    if (outcome->stored)
        accesslook::snack(this, QStringLiteral("Device Approved! It can now sync data."),
            accesslook::Tone::Success, QStringLiteral("deviceApprovedSnackBar"));
    else if (outcome->failed())
        accesslook::snack(this, QStringLiteral("Failed to approve device: ") + outcome->error,
            accesslook::Tone::Failure, QStringLiteral("deviceApproveFailedSnackBar"));
}

QCoro::Task<> DeviceManagementScreen::_showEditNameDialog(
    QString deviceId, QString currentName, std::optional<QVariant> storedName)
{
    QPointer<DeviceManagementScreen> self(this);
    AppStore &store = _store;
    QVBoxLayout *column = nullptr;
    QWidget *dialog = memberlook::dialogBody(
        QStringLiteral("editDeviceNameDialog"), QStringLiteral("Edit Device Name"), &column);
    auto *field = new ui::TextField(QStringLiteral("deviceNameField"), QString(), dialog);
    field->setHint(QStringLiteral("e.g., Main Entrance"));
    if (currentName != kDefaultName)
        field->setText(currentName);
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("deviceNameCancelButton"));
    cancel->setProperty("kind", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { ui::closeModal(dialog); });
    auto *save
        = new ui::PrimaryButton(QStringLiteral("deviceNameSaveButton"), QStringLiteral("Save"), dialog);
    // Save closes the dialog with a value and Cancel without one; the test after the wait relies
    // on that difference. Trimming here means a name of only spaces arrives empty.
    connect(save, &QAbstractButton::clicked, dialog,
        [dialog, field] { ui::closeModal(dialog, field->text().trimmed()); });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    ui::ModalOptions options;
    options.objectName = QStringLiteral("editDeviceNameModal");
    options.maxWidth = 460;
    field->lineEdit()->setFocus();
    const QVariant result = co_await ui::OverlayManager::of(this)->showDialog(dialog, options);
    if (!self || !result.isValid() || result.isNull())
        co_return;
    const QString name = result.toString();
    // An empty or unchanged name sends nothing. With "Front door" stored, typing "Front door " is
    // trimmed by Save and counts as unchanged.
    if (name.isEmpty() || name == currentName)
        co_return;
    const QString key = WriteKeys::make();
    const std::function<QCoro::Task<>()> write
        = [&store, deviceId, name, storedName, key]() -> QCoro::Task<> {
        co_await store.renameGateway(deviceId, name, storedName, key);
    };
    writeoutcome::Texts texts = deviceTexts(QStringLiteral("renamed"));
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, texts);
    if (!outcome)
        co_return;
    if (outcome->stored)
        accesslook::snack(this, QStringLiteral("Device name updated!"), accesslook::Tone::Success,
            QStringLiteral("deviceRenamedSnackBar"));
    else if (outcome->failed())
        accesslook::snack(this, QStringLiteral("Failed to update name: ") + outcome->error,
            accesslook::Tone::Failure, QStringLiteral("deviceRenameFailedSnackBar"));
}

QCoro::Task<> DeviceManagementScreen::_deleteDevice(QString deviceId, std::optional<QVariant> ipAddress)
{
    QPointer<DeviceManagementScreen> self(this);
    AppStore &store = _store; // the removal goes on when the screen closes meanwhile
    ui::ConfirmDialog confirm;
    confirm.title = QStringLiteral("Remove Device?");
    confirm.text = QStringLiteral(
        "Are you sure you want to remove this machine? It will instantly lose access to the gym database.");
    confirm.confirmText = QStringLiteral("Remove");
    confirm.destructive = true;
    confirm.objectName = QStringLiteral("removeDeviceDialog");
    const bool yes = co_await ui::OverlayManager::of(this)->confirm(confirm);
    // Nothing has been sent yet, so a screen closed during the question ends the removal just as a
    // "no" does. Past this line the removal no longer depends on the screen.
    if (!self || !yes)
        co_return;
    // The wipe is waited for before the removal is sent. A rejected pairing request comes without
    // an address and goes straight to the removal.
    if (ipAddress)
        co_await store.sendGatewayWipe(*ipAddress);
    // The lambda holds the store and the id but not the screen, because it may run when the screen
    // no longer exists.
    const std::function<QCoro::Task<>()> write
        = [&store, deviceId]() -> QCoro::Task<> { co_await store.removeGateway(deviceId); };
    // The screen may have closed during the wipe: the removal is sent all the same, and told
    // to nobody then.
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(self.data(), store, write, deviceTexts(QStringLiteral("removed")));
    if (!outcome)
        co_return;
    if (outcome->stored)
        accesslook::snack(this, QStringLiteral("Device removed successfully."), accesslook::Tone::Success,
            QStringLiteral("deviceRemovedSnackBar"));
    else if (outcome->failed())
        accesslook::snack(this, QStringLiteral("Failed to remove device: ") + outcome->error,
            accesslook::Tone::Failure, QStringLiteral("deviceRemoveFailedSnackBar"));
}
