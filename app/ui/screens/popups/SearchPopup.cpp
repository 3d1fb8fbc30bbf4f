/*
 * Searches members and invoices in a modal pop-up and opens the page of the row picked.
 * showSearchPopup() puts a SearchPopupPanel on the overlay and waits for the modal's result.
 * Inside the panel the search field runs a coroutine for a query and reports through signals;
 * their handlers change the panel's state and call rebuild(), which shows a message, the rows or a
 * failure. A picked row closes the modal with a type/data map, and the waiting coroutine turns
 * that map into a push on the root navigator. Once stopSearching() has set m_closed, the handlers
 * change nothing more.
 */
#include "ui/screens/popups/SearchPopup.h"

#include "data/store_admin.h"
#include "ui/controls/Icons.h"
#include "ui/controls/Lists.h"
#include "ui/controls/SearchField.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/route_names.h"
#include "ui/routes/routes.h"
#include "ui/screens/popups/PopupGround.h"
#include "ui/screens/trainer/TrainerProfileScreen.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Tokens.h"
#include "ui/widgets/FailedRead.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>

namespace popups {

namespace {

// These tags travel from toEntries() through Entry::type into the modal's result. Only kMember is
// compared; an entry with another type is handled as an invoice.
const QString kMember = QStringLiteral("member");
const QString kInvoice = QStringLiteral("invoice");

// One found member or invoice: an icon, a title and a subtitle on a faint rounded tile.
class ResultRow : public QAbstractButton
{
public:
    ResultRow(ui::Icon icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr)
        : QAbstractButton(parent), m_icon(icon), m_subtitle(subtitle)
    {
        setObjectName(QStringLiteral("searchResultRow"));
        setText(title);
        // The class is local to this file, so code that holds only a QWidget pointer can still
        // read the subtitle through this property.
        setProperty("subtitle", subtitle);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the row when the pointer enters or leaves; paintEvent() picks its
        // ground by underMouse() and would otherwise keep the old shade.
        setAttribute(Qt::WA_Hover);
    }

    QString subtitle() const { return m_subtitle; }
    QSize sizeHint() const override { return { 320, 60 }; }
    QSize minimumSizeHint() const override { return { 120, 60 }; }

protected:
    // QAbstractButton draws nothing itself, so tile, icon and both texts are painted here. The
    // title is read back from text(), where the constructor put it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half pixel taken off each side keeps the antialiased edge inside the widget.
        const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // White at alpha 26 of 255 (about 10 %) under the pointer or with keyboard focus, and at
        // 13 of 255 (about 5 %) otherwise.
        QColor ground(255, 255, 255, underMouse() || hasFocus() ? 0x1A : 0x0D);
        p.setPen(Qt::NoPen);
        p.setBrush(ground);
        p.drawRoundedRect(tile, ui::radius::Input - 4, ui::radius::Input - 4);

        const qreal iconSize = 22;
        const QRectF iconBox(ui::pad::L, (height() - iconSize) / 2, iconSize, iconSize);
        ui::paintIcon(p, iconBox, m_icon, ui::Theme::color(ui::Token::Label));

        const int textLeft = int(iconBox.right()) + ui::pad::M;
        const int textWidth = width() - textLeft - ui::pad::L;
        QFont titleFont = ui::Theme::font(15, QFont::DemiBold);
        QFont subFont = ui::Theme::font(ui::metric::LabelSize + 1);
        const QFontMetrics tm(titleFont), sm(subFont);
        // Title, a gap of 2 pixels and subtitle are centred as one block: with line heights of 18
        // and 16 the block is 36, so in a row 60 high the title starts at 12 and the subtitle at
        // 32.
        const int block = tm.height() + 2 + sm.height();
        const int top = (height() - block) / 2;
        p.setFont(titleFont);
        p.setPen(ui::Theme::color(ui::Token::OnSurface));
        p.drawText(QRect(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
            tm.elidedText(text(), Qt::ElideRight, textWidth));
        p.setFont(subFont);
        p.setPen(ui::Theme::color(ui::Token::Label));
        p.drawText(QRect(textLeft, top + tm.height() + 2, textWidth, sm.height()),
            Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(m_subtitle, Qt::ElideRight, textWidth));
    }

private:
    ui::Icon m_icon;
    QString m_subtitle;
};

// Packs the typed answer into plain variants, since the search field passes results on as a
// QVariant. Members come before invoices, each group in the store's order, and the rows appear in
// that same order. onResults() unpacks the maps again.
QVariantList toEntries(const AppStore::SearchResult &result)
{
    QVariantList entries;
    for (const Row &m : result.members)
        entries.append(QVariantMap { { QStringLiteral("type"), kMember }, { QStringLiteral("data"), m } });
    for (const Row &i : result.invoices)
        entries.append(QVariantMap { { QStringLiteral("type"), kInvoice }, { QStringLiteral("data"), i } });
    return entries;
}

// The invoice page of the route table, opened without a route name.
QWidget *invoicePage(const Row &invoice)
{
    const routes::RouteTable table = routes::globalRoutes();
    // Without a matching entry, or with an empty builder, the result is nullptr and
    // showSearchPopup() opens nothing.
    for (const auto &[name, builder] : table) {
        if (name == routes::invoice && builder)
            return builder(ui::RouteSettings { QString(), invoice });
    }
    return nullptr;
}

} // namespace

// Builds the panel from top to bottom: header, search field, divider, body. The closing rebuild()
// uses the message, the list and the failure box, so it has to stay behind their creation.
SearchPopupPanel::SearchPopupPanel(AppStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("searchPopupPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::L);
    column->setSpacing(ui::pad::M);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(ui::pad::Xs, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("Search"), this);
    title->setObjectName(QStringLiteral("searchPopupTitle"));
    title->setFont(ui::Theme::font(ui::metric::AppBarTitleSize, QFont::DemiBold));
    header->addWidget(title, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("searchPopupClose"));
    close->setIcon(ui::makeIcon(ui::Icon::Close, ui::Theme::color(ui::Token::OnSurface)));
    close->setIconSize(QSize(22, 22));
    close->setAutoRaise(true);
    // A click on the button leaves the keyboard focus where it was.
    close->setFocusPolicy(Qt::NoFocus);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(QStringLiteral("Close"));
    // The empty result reads as an empty map in showSearchPopup(), which then opens no page.
    connect(close, &QToolButton::clicked, this, [this] { ui::closeModal(this, QVariant()); });
    header->addWidget(close);
    column->addLayout(header);

    m_field = new ui::SearchField(
        QStringLiteral("searchPopupField"), QStringLiteral("Name, ID, phone, invoice"), this);
    m_field->setDebounce(ui::duration::SearchDebounce);
    // Runs for a query of the field. An empty query and a store that is gone both answer with an
    // empty list rather than an error. After either wait only the local result is used, not the
    // panel.
    m_field->setSearch([this](QString query) -> QCoro::Task<QVariant> {
        if (query.isEmpty())
            co_return QVariantList {};
        // The copy lives in the coroutine's frame, so the function stays alive during the wait
        // even when setSearch() replaces the member.
        const Search search = m_search;
        if (search) {
            const AppStore::SearchResult result = co_await search(query);
            co_return toEntries(result);
        }
        QPointer<AppStore> store = m_store;
        if (!store)
            co_return QVariantList {};
        const AppStore::SearchResult result = co_await store->searchDashboard(query);
        co_return toEntries(result);
    });
    connect(m_field, &ui::SearchField::searchRequested, this, &SearchPopupPanel::onSearchRequested);
    connect(m_field, &ui::SearchField::resultsReady, this,
        [this](const QString &, const QVariant &entries) { onResults(entries); });
    // A failed member read says so in place of the rows: it found nothing only when it ran.
    connect(m_field, &ui::SearchField::searchFailed, this, [this](const QString &, const QString &message) {
        qWarning().noquote() << QStringLiteral("❌ Search failed: ") + message;
        // A failure that arrives after closing is still logged but changes nothing in the panel.
        if (m_closed)
            return;
        // rebuild() takes an empty m_failure to mean that nothing failed, so a failure without a
        // message needs a text of its own.
        m_failure = message.isEmpty() ? QStringLiteral("The search did not finish") : message;
        m_results.clear();
        m_searching = false;
        rebuild();
    });
    if (QToolButton *clear = m_field->trailingButton())
        connect(clear, &QToolButton::clicked, this, &SearchPopupPanel::onCleared);
    column->addWidget(m_field);

    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("searchPopupDivider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(ui::Theme::css(ui::Token::Divider)));
    column->addWidget(divider);

    auto *bodyHost = new QWidget(this);
    // The order in which pages are added matters: message 0, list 1, failure 2. rebuild() selects
    // the list by its index, so a page inserted before it would be shown instead of the rows.
    m_body = new QStackedLayout(bodyHost);
    m_message = new QLabel(bodyHost);
    m_message->setObjectName(QStringLiteral("searchPopupMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Label)));
    m_body->addWidget(m_message);

    // rowList() fills in m_listHost and m_list, which are passed to it here; rebuild() and rows()
    // depend on m_list.
    m_body->addWidget(rowList(bodyHost, QStringLiteral("searchPopupList"), m_listHost, m_list));
    // The box's action calls the field's searchNow(), so the answer comes back through the same
    // signals as for a typed query.
    m_failed = failed_read::box(
        QStringLiteral("searchPopupFailure"),
        [this] {
            if (!m_closed)
                m_field->searchNow();
        },
        bodyHost);
    m_body->addWidget(m_failed);
    column->addWidget(bodyHost, 1);

    rebuild();
}

void SearchPopupPanel::setSearch(Search search)
{
    // An empty function brings the store's own search back, because the search coroutine tests it
    // before use.
    m_search = std::move(search);
}

QSize SearchPopupPanel::sizeHint() const
{
    // The body fills the panel: the pop-up takes its full allowed height.
    return { 520, 4000 };
}

QString SearchPopupPanel::bodyText() const
{
    // Goes by the page now on top and not by the flags, so the text is the one the user sees.
    if (m_body->currentWidget() == m_failed)
        return m_failed->title();
    return m_body->currentWidget() == m_message ? m_message->text() : QString();
}

QList<QWidget *> SearchPopupPanel::rows() const
{
    QList<QWidget *> rows;
    for (int i = 0; i < m_list->count(); ++i) {
        // Layout items that hold no widget, such as a stretch, are left out.
        if (QWidget *w = m_list->itemAt(i)->widget())
            rows.append(w);
    }
    return rows;
}

void SearchPopupPanel::onSearchRequested(const QString &query)
{
    if (m_closed)
        return;
    // With new text the earlier rows are kept until the answer comes: after "a" has found three
    // members, typing "an" leaves those three on screen. "Searching…" therefore appears only while
    // there are no rows, as on the first query or after a failure. Emptying the text drops the
    // rows at once.
    const bool has = !query.isEmpty();
    if (!has)
        m_results.clear();
    // A read is on its way: the body says so until its answer (or failure) comes, and never
    // that nothing was found before anything was read.
    m_searching = has;
    m_failure.clear();
    m_hasSearchText = has;
    rebuild();
}

void SearchPopupPanel::onResults(const QVariant &entries)
{
    if (m_closed)
        return;
    // Unpacks the maps made by toEntries(). An empty list is an answer too: with text typed it
    // leads to "No results found", and resultsShown() is emitted as usual.
    QList<Entry> results;
    for (const QVariant &v : entries.toList()) {
        const QVariantMap m = v.toMap();
        results.append(
            Entry { m.value(QStringLiteral("type")).toString(), m.value(QStringLiteral("data")).toMap() });
    }
    m_results = results;
    m_failure.clear();
    m_searching = false;
    rebuild();
    Q_EMIT resultsShown();
}

void SearchPopupPanel::onCleared()
{
    if (m_closed)
        return;
    // Clearing the field comes first, so whatever it signals meanwhile, the resets below have the
    // last word on the state.
    m_field->clear();
    if (m_store)
        m_store->clearMemberSearch();
    m_results.clear();
    m_failure.clear();
    m_hasSearchText = false;
    m_searching = false;
    rebuild();
}

// Derives the body from the state alone, so a handler sets its flags first and then calls this. A
// failure goes before a message and a message before rows; without search text neither a failure
// nor rows are shown.
void SearchPopupPanel::rebuild()
{
    clearRows(m_list);
    if (m_hasSearchText && !m_failure.isEmpty()) {
        failed_read::show(m_failed, QStringLiteral("the search results"), m_failure);
        m_body->setCurrentWidget(m_failed);
        return;
    }
    if (!m_hasSearchText || m_results.isEmpty()) {
        QString text = QStringLiteral("Start typing to search");
        // With text but no rows, m_searching tells a read under way from one that came back empty.
        if (m_hasSearchText)
            text = m_searching ? QStringLiteral("Searching…") : QStringLiteral("No results found");
        m_message->setText(text);
        m_body->setCurrentWidget(m_message);
        return;
    }
    int index = 0;
    for (const Entry &entry : std::as_const(m_results)) {
        ResultRow *row = nullptr;
        // A member without a name is titled "Member", so the row is never blank.
        if (entry.type == kMember) {
            const QString name = Rows::text(entry.data.value(QStringLiteral("name")));
            row = new ResultRow(ui::Icon::Person, name.isEmpty() ? QStringLiteral("Member") : name,
                QStringLiteral("ID: ") + Rows::text(entry.data.value(QStringLiteral("id"))));
        } else {
            // The member's name as it is now: the invoice keeps the one it was written with.
            const QString member = m_store ? m_store->resolveMemberName(QVariant(QVariantMap(entry.data)))
                                           : Rows::text(entry.data.value(QStringLiteral("memberName")));
            row = new ResultRow(ui::Icon::Receipt, AppStore::resolveInvoiceNo(entry.data),
                QStringLiteral("Member: ") + member);
        }
        // The entry is captured by value: m_results may be replaced by a later answer while the
        // row still exists.
        connect(row, &QAbstractButton::clicked, this, [this, entry] { pick(entry); });
        // Inserting at a running index from 0 keeps the order of m_results and places the rows
        // ahead of any item the layout still holds.
        m_list->insertWidget(index++, row);
    }
    m_body->setCurrentIndex(1);
}

void SearchPopupPanel::pick(const Entry &entry)
{
    if (m_closed)
        return;
    // Sets m_closed before the modal closes, so a second click on a row gets no further than the
    // test above.
    stopSearching();
    ui::closeModal(
        this, QVariantMap { { QStringLiteral("type"), entry.type }, { QStringLiteral("data"), entry.data } });
}

// Can run twice for one pop-up, from pick() and from the layer's closing signal; the second run
// only repeats the same settings. The field's signals stay blocked afterwards, so a stopped panel
// cannot be used for another search.
void SearchPopupPanel::stopSearching()
{
    // A pending pause or a late answer does nothing once the pop-up is closing.
    m_closed = true;
    m_field->setSearch({});
    m_field->blockSignals(true);
}

QCoro::Task<> showSearchPopup(QWidget *context, AppStore *store)
{
    // Store and navigator are held by QPointer because either may be gone when the pop-up closes.
    // The navigator is looked up now, since `context` may not outlive the wait.
    QPointer<AppStore> theStore = store ? store : &AppStore::instance();
    QPointer<ui::Navigator> root = ui::Navigator::rootOf(context);
    ui::OverlayManager *overlay = ui::OverlayManager::of(context);
    if (!overlay || !theStore)
        co_return;

    auto *panel = new SearchPopupPanel(theStore);
    QPointer<SearchPopupPanel> panelGuard(panel);
    ui::ModalOptions options;
    options.objectName = QStringLiteral("searchPopup");
    options.barrierColor = QColor(0, 0, 0, 89); // black at 35 %
    options.widthFraction = 0.92;
    options.maxWidth = 520;
    options.maxHeightFraction = 0.65;
    // The task is kept and awaited only further down, which leaves room to find the panel's layer
    // and connect to it while the pop-up is open.
    auto shown = overlay->showPanel(panel, options);
    if (ui::ModalLayer *layer = ui::ModalLayer::of(panel)) {
        // The close button ends the modal without going through pick(), so the search is stopped
        // from this signal as well.
        QObject::connect(layer, &ui::ModalLayer::closing, panel, [panelGuard] {
            if (panelGuard)
                panelGuard->stopSearching();
        });
    }
    const QVariant picked = co_await std::move(shown);

    // Every close ends the member list's search, also when nothing was typed.
    if (theStore)
        theStore->clearMemberSearch();

    // The same type/data shape that pick() passes to closeModal(). Any close without a pick gives
    // an empty map and ends here.
    const QVariantMap entry = picked.toMap();
    if (!root || entry.isEmpty())
        co_return;
    const Row data = entry.value(QStringLiteral("data")).toMap();
    if (entry.value(QStringLiteral("type")).toString() == kMember) {
        // A trainer opens a member as in his own lists: the trainer's profile, which shows
        // what the gym lets trainers see and offers no desk actions. The owner and reception
        // open the desk's profile by its name.
        if (AdminStore::operatorIsTrainer())
            (void)root->push(new TrainerProfileScreen({}, root->pageHost()), {}, QVariant(data.toMap()));
        else
            (void)root->pushNamed(routes::memberProfile, data);
    } else if (QWidget *page = invoicePage(data)) {
        (void)root->push(page, {}, data);
    }
}

} // namespace popups
