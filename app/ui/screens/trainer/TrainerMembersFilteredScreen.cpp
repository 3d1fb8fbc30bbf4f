/*
 * Shows the members behind one of today's figures (admissions, renewals or dues paid) as cards
 * with call and WhatsApp buttons. The arguments, given to the constructor or read at the first
 * show, set the filter and the member ids and start a load. The load fills _rows, _loadError and
 * _loading, and _rebuild draws the page from these three alone. Store signals never start a load:
 * they ask for a redraw, after a member change has first been merged into _rows. Both contact
 * buttons go through one question, and their action runs only after a yes.
 */
#include "ui/screens/trainer/TrainerMembersFilteredScreen.h"

#include "data/page_rules.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "ui/controls/Display.h"
#include "ui/controls/Lists.h"
#include "ui/nav/Navigator.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/screens/trainer/TrainerLook.h"
#include "ui/screens/trainer/TrainerRules.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "ui/widgets/LinkLaunch.h"
#include "ui/widgets/PhoneCall.h"
#include "utils/AppSettings.h"
#include "utils/PhoneText.h"
#include "utils/RowValues.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Takes the first key whose value is present and not null, even if its text is empty. With an
// empty "name" and a filled "memberName" the answer is the empty text, because the search stops at
// the first value found.
QString firstText(const Row &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QVariant v = row.value(QString::fromLatin1(key));
        if (v.isValid() && !v.isNull())
            return Rows::text(v);
    }
    return {};
}

// A row may carry its plan as an object with a "name" or as plain text. Other types, a missing
// plan included, give an empty text, and the card then leaves out its plan line.
QString planName(const QVariant &plan)
{
    if (plan.typeId() == QMetaType::QVariantMap)
        return Rows::text(plan.toMap().value(QStringLiteral("name")));
    if (plan.typeId() == QMetaType::QString)
        return plan.toString();
    return {};
}

// Day, month and year without leading zeros: 5 March 2024 reads 5/3/2024. A value that safeDate
// cannot turn into a date shows as "-".
QString fmtDate(const QVariant &value)
{
    const auto date = AppStore::safeDate(value);
    if (!date)
        return QStringLiteral("-");
    return QStringLiteral("%1/%2/%3")
        .arg(date->date().day())
        .arg(date->date().month())
        .arg(date->date().year());
}

} // namespace

TrainerMembersFilteredScreen::TrainerMembersFilteredScreen(const QVariant &arguments, QWidget *parent)
    : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("trainerMembersFilteredScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The title stays empty here because it depends on the filter; _readArguments sets it.
    m_page = new pageparts::ScrollPage(QStringLiteral("trainerTodayPage"), QString(), true, this);
    outer->addWidget(m_page);
    // The store tells of invoices and settings at once: the cards are made again once.
    connect(&_store, &AppStore::paymentsChanged, this, [this] { _rebuildSoon(); });
    connect(&_store, &AppStore::settingsChanged, this, [this] { _rebuildSoon(); });
    // The members as the store holds them: another desk's change of one shows on its card.
    connect(&_store, &AppStore::membersChanged, this, [this](const RowChanges &changes) {
        // During a load the rows held are about to be replaced by its result, so a change is not
        // merged into them.
        if (_loading)
            return;
        // keepCurrent looks members up by id through this, so the cards follow the store's cached
        // rows. An empty answer means no card is affected and the redraw is skipped.
        const auto rowOf = [this](const QString &id) { return _store.cachedMember(id); };
        if (!PageRules::keepCurrent(_rows, changes, rowOf).isEmpty())
            _rebuildSoon();
    });
    // This comes last because reading the arguments sets the title on m_page and starts the load,
    // which draws into the page at once.
    if (arguments.isValid())
        _readArguments(arguments);
}

void TrainerMembersFilteredScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Arguments taken in the constructor, or at an earlier show, are not read again, so coming
    // back to the screen does not start another load.
    if (!_argumentsRead)
        _readArguments(ui::Navigator::argumentsOf(this));
}

// Any filter other than the two named ones, an empty one included, gets the admissions title.
QString TrainerMembersFilteredScreen::titleFor(const QString &filter)
{
    if (filter == QLatin1String("renewal"))
        return QStringLiteral("Today's Renewals");
    if (filter == QLatin1String("duePaid"))
        return QStringLiteral("Due Paid Today");
    return QStringLiteral("Today's Admissions");
}

void TrainerMembersFilteredScreen::_readArguments(const QVariant &arguments)
{
    _argumentsRead = true;
    const QVariantMap map = arguments.toMap();
    const QString filter = Rows::text(map.value(QStringLiteral("filter")));
    QStringList ids;
    for (const QVariant &id : map.value(QStringLiteral("memberIds")).toList())
        ids.append(Rows::text(id));
    // The same filter and the same ids in the same order keep the rows already shown. With no
    // rows, as at first or after a failed read, the load runs even for equal arguments.
    if (!_rows.isEmpty() && filter == _filter && ids == _memberIds)
        return;
    _filter = filter;
    _memberIds = ids;
    m_page->titleLabel()->setText(titleFor(_filter));
    (void)_fetchLiveMembers();
}

// Given ids are read directly; without them the store is first asked whose invoices of today match
// the filter. If that yields none either, no members are read and the page shows its empty text.
QCoro::Task<> TrainerMembersFilteredScreen::_fetchLiveMembers()
{
    QPointer<TrainerMembersFilteredScreen> self(this);
    // The screen can be destroyed during a wait, so everything used between the waits is a local:
    // this reference, the ids, the rows and the error. Members are touched again only after the
    // check of self.
    AppStore &store = _store;
    // Each load takes the next number. If load 1 is still waiting when load 2 starts, _run is 2,
    // so load 1 finds its 1 outdated and leaves the rows and the spinner to load 2.
    const quint64 run = ++_run;
    _loading = true;
    _rebuild();
    RowList rows;
    QString error;
    try {
        QStringList ids = _memberIds;
        if (ids.isEmpty()) {
            const QString filter = _filter;
            ids = co_await store.todayInvoiceMemberIds(filter);
        }
        if (!ids.isEmpty())
            rows = co_await store.membersByIds(ids);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ Live filter fetch failed (Trainer): ")
                + QString::fromUtf8(e.what());
        rows.clear();
        error = QString::fromUtf8(e.what());
    }
    // A load that ends after the screen closed, or after a newer one began, shows nothing.
    if (!self || run != _run)
        co_return;
    _rows = rows;
    _loadError = error;
    _loading = false;
    _rebuild();
}

void TrainerMembersFilteredScreen::_rebuildSoon()
{
    trainerlook::once(this, _rebuildPosted, [this] { _rebuild(); });
}

// Empties the column and draws one of four states. Loading is tested first, so an error or rows
// left from the previous load stay hidden behind the spinner while a new one runs.
void TrainerMembersFilteredScreen::_rebuild()
{
    m_page->clearColumn();
    QVBoxLayout *column = m_page->column();
    if (_loading) {
        column->addWidget(new ui::Spinner(QStringLiteral("todayListSpinner")), 0, Qt::AlignCenter);
    } else if (!_loadError.isEmpty()) {
        // A failed read is said where the members would be, not taken for a day without any.
        auto *failed = failed_read::box(
            QStringLiteral("todayListLoadFailure"), [this] { (void)_fetchLiveMembers(); },
            column->parentWidget());
        failed_read::show(failed, QStringLiteral("the members"), _loadError);
        column->addWidget(failed);
    } else if (_rows.isEmpty()) {
        auto *empty = trainerlook::text(
            QStringLiteral("No members found for today."), 15, false, trainerlook::grey());
        empty->setObjectName(QStringLiteral("noMembersToday"));
        empty->setAlignment(Qt::AlignCenter);
        column->addSpacing(64);
        column->addWidget(empty);
    } else {
        column->setSpacing(12);
        for (const Row &row : _rows)
            column->addWidget(_memberCard(row, column->parentWidget()));
    }
    // The stretch takes the spare height, which keeps a short list at the top of the page.
    column->addStretch(1);
}

// Builds one card from the row plus what the store holds now: the rights, the due and the dialling
// code. These are read only here, so a change to them shows once the cards are built again.
QWidget *TrainerMembersFilteredScreen::_memberCard(const Row &row, QWidget *parent)
{
    const bool owner = AdminStore::instance().isAdmin;
    const bool maySee = trainer_rules::granted(_store.trainerCanSeePersonalInfo, owner, true);
    const bool mayCall = trainer_rules::granted(_store.trainerCanCallMembers, owner, true);
    const QString id = Rows::text(row.value(QStringLiteral("id")));
    QString name = firstText(row, { "name", "memberName" });
    if (name.isEmpty() && !row.contains(QStringLiteral("name"))
        && !row.contains(QStringLiteral("memberName")))
        name = QStringLiteral("Member");
    const QString phone = Rows::text(row.value(QStringLiteral("phone"))).trimmed();
    const QString code = phone_text::callingCodeOf(QVariantMap(row), _store.countryDialCode);
    // Only the displayed text depends on maySee; the call and the chat below work with the full
    // number in phone.
    const QString shown = phone_text::shown(phone, maySee);
    const QString plan = planName(row.value(QStringLiteral("plan")));
    const QString batch = firstText(row, { "batch", "batchName" });
    const QString photo = firstText(row, { "avatarPath", "avatar", "avatarUrl" }).trimmed();
    const qint64 due = _store.memberDue(id);

    auto *card = trainerlook::memberCard(QStringLiteral("todayMemberCard"), id, parent);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    auto *top = new QHBoxLayout;
    top->setSpacing(ui::pad::M);
    top->addWidget(trainerlook::avatar(QStringLiteral("memberAvatar"), photo, trainerlook::initial(name), 34),
        0, Qt::AlignTop);
    auto *middle = new QVBoxLayout;
    middle->setSpacing(2);
    auto *nameLabel = trainerlook::dataText(name, 16, true);
    nameLabel->setObjectName(QStringLiteral("memberName"));
    middle->addWidget(nameLabel);
    if (!phone.isEmpty()) {
        auto *number = trainerlook::text(shown, 13, false, trainerlook::grey());
        number->setObjectName(QStringLiteral("memberPhone"));
        middle->addWidget(number);
    }
    if (!plan.isEmpty())
        middle->addWidget(
            trainerlook::dataText(QStringLiteral("Plan: ") + plan, 12, false, trainerlook::grey()));
    if (!batch.isEmpty())
        middle->addWidget(
            trainerlook::dataText(QStringLiteral("Batch: ") + batch, 12, false, trainerlook::grey()));
    middle->addWidget(
        trainerlook::text(QStringLiteral("From: ") + fmtDate(row.value(QStringLiteral("startDate"))), 12,
            false, trainerlook::grey()));
    middle->addWidget(
        trainerlook::text(QStringLiteral("To: ") + fmtDate(row.value(QStringLiteral("endDate"))), 12, false,
            trainerlook::grey()));
    top->addLayout(middle, 1);
    // Only a due above zero is shown as an amount in red; zero or less reads "No Due".
    auto *dueLabel = due > 0 ? trainerlook::text(_store.formatCurrency(double(due)) + QStringLiteral(" Due"),
                         14, true, trainerlook::red())
                             : trainerlook::text(QStringLiteral("No Due"), 14, true, trainerlook::green());
    dueLabel->setObjectName(QStringLiteral("memberDue"));
    top->addWidget(dueLabel, 0, Qt::AlignTop);
    column->addLayout(top);
    // The buttons need both a number and the right to call; a member without a phone gets a card
    // with no button row.
    if (!phone.isEmpty() && mayCall) {
        auto *buttons = new QHBoxLayout;
        auto *call = trainerlook::callButton(QStringLiteral("todayCallButton"));
        auto *chat = trainerlook::whatsAppButton(QStringLiteral("todayWhatsAppButton"));
        // The questions show the number the call or chat goes to, with the member's own code.
        const QString asked = phone_text::askedNumber(phone, code, maySee);
        // The texts are captured by value because the locals are gone by the time of a click, and
        // a redraw may remove this card while the question is still open.
        connect(call, &QPushButton::clicked, this, [this, name, asked, phone, code, maySee] {
            (void)_confirmAction(QStringLiteral("Call ") + name + QStringLiteral("?"), asked,
                [this, phone, code, maySee] { phone_call::call(this, phone, code, maySee); });
        });
        connect(chat, &QPushButton::clicked, this, [this, name, asked, phone, code] {
            (void)_confirmAction(QStringLiteral("WhatsApp ") + name + QStringLiteral("?"), asked,
                [this, phone, code] { _openWhatsApp(phone, code); });
        });
        buttons->addWidget(call);
        buttons->addWidget(chat);
        buttons->addStretch(1);
        column->addLayout(buttons);
    }
    connect(card, &ui::Card::clicked, this, [this, row] { trainerlook::openMember(this, row); });
    return card;
}

// The title, number and action are taken by value: the coroutine goes on after its caller has
// returned, when references to the caller's temporaries would dangle.
QCoro::Task<> TrainerMembersFilteredScreen::_confirmAction(
    QString title, QString number, std::function<void()> action)
{
    QPointer<TrainerMembersFilteredScreen> self(this);
    const QString text = QStringLiteral("Contact Number: ") + number;
    // The question's texts are built before the wait (not inside the co_await).
    auto question = trainerlook::ask(
        this, title, text, QStringLiteral("Continue"), QStringLiteral("contactConfirmDialog"));
    const bool yes = co_await question;
    // The actions passed in hold a bare pointer to the screen, so a yes that arrives after the
    // screen was destroyed must not run them.
    if (yes && self)
        action();
}

void TrainerMembersFilteredScreen::_openWhatsApp(const QString &phone, const QString &code)
{
    // No length check here: the number goes as the member has it.
    const std::optional<QString> digits = phone_text::internationalDigits(phone, code);
    // Without digits there is no link to build, so nothing is opened.
    if (!digits)
        return;
    link_launch::open(this, phone_text::sendLink(AppSettings::current().whatsAppSendHost, *digits),
        link_launch::whatsAppFailure(), QStringLiteral("whatsAppFailedSnackBar"));
}
