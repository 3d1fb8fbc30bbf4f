/*
 * Lists invoices as tiles that open the invoice page, taken from the store's paged list or from a
 * search and, if asked, for one member. _tileRows picks the rows, _rebuild hands them to
 * StagedMaker, which has _tile build them over several turns, and _updateWatcher then lets
 * scrolling ask for the next page. Searches are coroutines numbered by generation, so a late
 * answer to older text is dropped. m_readPage and m_tiled record what was drawn; the store's
 * change signal is weighed against them to do nothing, swap single tiles or rebuild.
 */
#include "ui/screens/billing/InvoicesScreen.h"

#include "data/store.h"
#include "ui/controls/Display.h"
#include "ui/controls/Lists.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/routes/route_names.h"
#include "ui/screens/billing/BillingRows.h"
#include "ui/screens/billing/BillingScreens.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "ui/widgets/StagedMaker.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace invoices_screen {

// Nested maps are copied level by level, while lists and plain values are taken over as they are.
// A row that is not a map gives an empty one.
QVariantMap copyRow(const QVariant &row)
{
    QVariantMap out;
    if (row.typeId() != QMetaType::QVariantMap)
        return out;
    const QVariantMap in = row.toMap();
    for (auto it = in.cbegin(); it != in.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QVariantMap)
            out.insert(it.key(), copyRow(it.value()));
        else
            out.insert(it.key(), it.value());
    }
    return out;
}

} // namespace invoices_screen

namespace {

using billing_rows::firstOf;
using billing_rows::numberOr0;

using invoices_screen::asInt;

bool taxFlag(const QVariantMap &row)
{
    const QVariant v = row.value(QStringLiteral("gstEnabled"));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

QColor statusColor(const QString &status)
{
    if (status == QLatin1String("PAID"))
        return ui::Theme::color(ui::Token::Success);
    if (status == QLatin1String("PARTIAL"))
        return ui::Theme::color(ui::Token::Warning);
    return ui::Theme::color(ui::Token::Error);
}

QString memberOf(const QVariantMap &row)
{
    return Rows::text(firstOf(row, { "memberId", "member" }));
}

} // namespace

// Works out a tile's figures from the parts in the row. Price 1000, enrollment fee 200, discount
// 100 and a taxed rate of 18 without a stored tax give s 1100 and total 1298; 500 paid leaves 798
// due and the status PARTIAL.
InvoicesScreen::TileAmounts InvoicesScreen::tileAmounts(const QVariantMap &row)
{
    const qint64 p = asInt(firstOf(row, { "price", "planPrice", "amount" }));
    const qint64 d = asInt(firstOf(row, { "discount", "discountAmount" }));
    const qint64 e = asInt(firstOf(row, { "enrollmentFee", "enrollment" }));
    const qint64 a = asInt(firstOf(row, { "paid", "amountPaid" }));
    const double rate = numberOr0(row.value(QStringLiteral("gstRate")));
    const double stored = numberOr0(row.value(QStringLiteral("gstAmount")));
    const double s = Rows::clamp(double(p + e - d), 0, 999999);
    double totalReal = s;
    if (taxFlag(row) && rate > 0)
        totalReal = s + (stored > 0 ? stored : s * rate / 100.0);
    TileAmounts t;
    t.paid = a;
    t.total = qint64(Rows::roundHalfAway(totalReal));
    // Taken from the unrounded total and rounded last: a total of 1178.4 with 1178 paid leaves
    // 0.4, which becomes 0 and counts as PAID. Overpaying gives 0 as well.
    t.due = qint64(Rows::roundHalfAway(Rows::clamp(totalReal - double(a), 0, totalReal)));
    // Asking for a total of at least 1 keeps a row without amounts, where the due amount is 0 too,
    // from reading as PAID; it ends as UNPAID.
    if (t.due == 0 && t.total >= 1)
        t.status = QStringLiteral("PAID");
    else if (a > 0 && a < t.total)
        t.status = QStringLiteral("PARTIAL");
    else
        t.status = QStringLiteral("UNPAID");
    return t;
}

InvoicesScreen::InvoicesScreen(QWidget *parent) : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("invoicesScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("invoicesPage"), QStringLiteral("Invoice Management"), true, this);
    outer->addWidget(m_page);

    QVBoxLayout *column = m_page->column();
    m_search = new ui::TextField(QStringLiteral("invoiceSearchField"));
    m_search->setHint(QStringLiteral("Search by invoice # or member name"));
    m_search->setLeadingIcon(ui::Icon::Search);
    m_search->setTrailing(ui::TextField::Trailing::Clear);
    m_search->setFixedHeight(44);
    column->addWidget(m_search);
    connect(m_search, &ui::TextField::textChanged, this, &InvoicesScreen::_onSearchChanged);
    if (QToolButton *clear = m_search->trailingButton()) {
        // The clear button also reloads the first page.
        connect(clear, &QToolButton::clicked, this, &InvoicesScreen::_clearSearch);
    }

    auto *rows = new QWidget;
    // The tiles' status colours, parsed once for the list: a style sheet of each tile's own
    // would be parsed and matched again for every tile of every rebuild.
    QString tileStyle;
    for (const QString &status :
        { QStringLiteral("PAID"), QStringLiteral("PARTIAL"), QStringLiteral("UNPAID") }) {
        const QColor color = statusColor(status);
        QColor tint = color;
        tint.setAlphaF(0.2);
        // The selectors match the tileBadge and tileStatus properties that _tile sets, so the
        // names must agree in both places. HexArgb carries the 0.2 opacity into the tint, and a
        // radius of 20 makes the 40 by 40 badge a circle.
        tileStyle += QStringLiteral("QLabel[tileBadge=\"%1\"] { background: %2; border-radius: 20px; }"
                                    "QLabel[tileStatus=\"%1\"] { color: %3; }")
                         .arg(status, tint.name(QColor::HexArgb), color.name());
    }
    rows->setStyleSheet(tileStyle);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, ui::pad::S, 0, 0);
    m_rows->setSpacing(10);
    column->addWidget(rows);
    m_empty = memberlook::text(QString(), 15, true);
    m_empty->setObjectName(QStringLiteral("invoicesEmptyText"));
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(200);
    column->addWidget(m_empty);
    m_failed = failed_read::box(QStringLiteral("invoicesLoadFailure"), [this] { _retry(); });
    column->addWidget(m_failed);
    column->addStretch(1);

    m_maker = new StagedMaker(this);
    // _updateWatcher reports no further pages while tiles are still being made, so it has to run
    // again once the maker is done.
    connect(m_maker, &StagedMaker::finished, this, &InvoicesScreen::_updateWatcher);
    m_watcher = new ui::NearEndWatcher(m_page->scrollArea(), 200, this);
    connect(m_watcher, &ui::NearEndWatcher::loadMore, this, &InvoicesScreen::_loadMore);
    connect(&_store, &AppStore::paymentsChanged, this, [this](const RowChanges &changes) {
        // A notification that the invoices were taken again as a whole often follows a load
        // that left the page as it was: the tiles are made again only when it moved (or a
        // read failed, which the page says at once). A few invoices changed in place (a
        // payment here or at another desk) change their tiles alone; anything else is made
        // again once, after the last of a burst of changes.
        // Whether the failure notice says what the last read gave.
        const bool noticeMatches = m_failed->isHidden() == _failure().isEmpty();
        // Because m_readPage holds a share of the store's list, a write to that list detaches it;
        // still shared means unchanged. During a search the paged list is not what the tiles show,
        // so the watcher alone is updated. isHidden() reads the notice's own state, which holds
        // even before the page is on screen.
        if ((_searching || _store.pagedInvoices.isSharedWith(m_readPage)) && noticeMatches)
            _updateWatcher();
        else if (!noticeMatches)
            _rebuild();
        else if (changes.all || !_retileInPlace())
            _rebuildSoon();
    });

    (void)_store.loadInvoicePage(true);
    _rebuild();
}

void InvoicesScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_navigatorHooked)
        return;
    m_navigatorHooked = true;
    _readArguments();
    // A page closed over this one (a payment, say) may have changed what it shows.
    billingscreens::whenBackOnTop(this, [this] { _readArguments(); });
}

// Applies the route arguments: sets or lifts the member filter, drops a running search and reads
// the first page again. Arguments that name neither a member nor an invoice leave the list, its
// search and its filter alone.
void InvoicesScreen::_readArguments()
{
    const QVariant args = ui::Navigator::argumentsOf(this);
    if (args.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = args.toMap();
    const QString member = Rows::text(firstOf(map, { "memberId", "member" }));
    const QString invoice = Rows::text(firstOf(map, { "openInvoiceId", "openInvoice" }));
    if (member.isEmpty() && invoice.isEmpty())
        return;
    _memberFilter = member.isEmpty() ? std::nullopt : std::optional<QString>(member);
    {
        // Without the blocker, clear() would run _onSearchChanged and rebuild the list in the
        // middle of this reset.
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    _searchText.clear();
    _searchResults.clear();
    _searching = false;
    ++m_searchGeneration;
    (void)_store.loadInvoicePage(true);
    _rebuild();
}

void InvoicesScreen::_onSearchChanged(const QString &text)
{
    _searchText = text.trimmed();
    // Raised before the test for empty text, so that emptying the field outdates a running search
    // too. Typing "a" and then "b" starts two generations, and the first one's answer is dropped
    // even if it arrives last.
    const quint64 generation = ++m_searchGeneration;
    if (_searchText.isEmpty()) {
        _searching = false;
        _searchResults.clear();
        _rebuild();
        return;
    }
    _searching = true;
    (void)_search(_searchText, generation);
    // What failed before is not this search's answer.
    failed_read::show(m_failed, QStringLiteral("the invoices"), _failure());
}

QCoro::Task<> InvoicesScreen::_search(QString text, quint64 generation)
{
    QPointer<InvoicesScreen> self(this);
    RowList rows;
    QString error;
    // The callers drop the task, so an exception leaving this coroutine would reach nobody. Its
    // text is kept for _failure() to show.
    try {
        rows = co_await _store.searchInvoices(30, text);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        qWarning().noquote() << QStringLiteral("❌ Invoice search failed: ") + error;
    }
    // Only the answer for the text shown now counts.
    if (!self || generation != m_searchGeneration)
        co_return;
    _searchResults = rows;
    m_searchError = error;
    // Set before _rebuild, which uses it to tell an empty answer from one still awaited. A failed
    // search stores an empty list together with its error.
    m_answeredGeneration = generation;
    _rebuild();
}

// Gives the failure that applies to what is shown now. The error of an earlier search stays hidden
// while the answered generation lags behind the current one, and a page's error while a read is
// running.
QString InvoicesScreen::_failure() const
{
    if (_searching)
        return m_answeredGeneration == m_searchGeneration ? m_searchError : QString();
    return _store.invoicesLoading ? QString() : _store.invoicesReadError;
}

void InvoicesScreen::_retry()
{
    // A search is repeated under a new generation, which also takes its old error off the page.
    // For the paged list, nothing read so far means starting from the first page; otherwise
    // reading goes on with the next one.
    if (_searching) {
        const quint64 generation = ++m_searchGeneration;
        (void)_search(_searchText, generation);
    } else {
        (void)_store.loadInvoicePage(m_readPage.isEmpty());
    }
    _rebuild(); // the read runs: the failure goes until it ends
}

void InvoicesScreen::_clearSearch()
{
    {
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    ++m_searchGeneration;
    _searchText.clear();
    _searchResults.clear();
    _searching = false;
    (void)_store.loadInvoicePage(true);
    _rebuild();
}

void InvoicesScreen::_loadMore()
{
    // Search results come as one answer without further pages, so nearing the end asks for
    // nothing.
    if (_searching)
        return;
    (void)_store.loadInvoicePage();
}

// The member filter is laid over whichever source is in use, so it narrows search results too. The
// source's order is kept, and _retileInPlace pairs rows and tiles by it.
RowList InvoicesScreen::_tileRows() const
{
    const RowList &source = _searching ? _searchResults : _store.pagedInvoices;
    RowList rows;
    for (const Row &row : source) {
        if (_memberFilter && memberOf(QVariantMap(row)) != *_memberFilter)
            continue;
        rows.append(row);
    }
    return rows;
}

// Swaps the tiles of changed invoices, or returns false when rows and tiles do not pair up one to
// one. The ids are compared in full before the first swap, so a false return leaves the tiles
// untouched and the caller can rebuild.
bool InvoicesScreen::_retileInPlace()
{
    // While the maker is at work the layout may lack tiles that m_tiled already counts, and the
    // missing ones would still be made from older copies.
    if (!m_maker->isDone())
        return false;
    const RowList rows = _tileRows();
    if (rows.size() != m_tiled.size() || rows.size() != m_rows->count())
        return false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (Rows::text(rows.at(i).value(QStringLiteral("id")))
            != Rows::text(m_tiled.at(i).value(QStringLiteral("id"))))
            return false;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).isSharedWith(m_tiled.at(i)) || rows.at(i) == m_tiled.at(i))
            continue;
        QWidget *old = m_rows->itemAt(int(i))->widget();
        QWidget *tile = _tile(invoices_screen::copyRow(QVariant(QVariantMap(rows.at(i)))));
        // replaceWidget hands back the old layout item, which is the caller's to delete, but not
        // its widget. deleteLater lets an event the old tile is still handling finish first.
        delete m_rows->replaceWidget(old, tile);
        old->hide();
        old->deleteLater();
    }
    m_tiled = rows;
    m_readPage = _store.pagedInvoices;
    _updateWatcher();
    return true;
}

// The flag joins the calls made in one turn of the event loop: five notifications in a row post
// one rebuild, which reads the rows as they stand when it runs. With `this` as context, the call
// is dropped if the page is destroyed first.
void InvoicesScreen::_rebuildSoon()
{
    if (m_rebuildPosted)
        return;
    m_rebuildPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPosted = false;
        _rebuild();
    });
}

void InvoicesScreen::_rebuild()
{
    pageparts::clearLayout(m_rows);
    m_readPage = _store.pagedInvoices;
    m_tiled = _tileRows();
    // Copied now because the maker may ask for a tile in a later turn, when the store's rows have
    // changed. Index i means the same invoice in `tiles`, in m_tiled and in the layout.
    QList<QVariantMap> tiles;
    for (const Row &row : std::as_const(m_tiled))
        tiles.append(invoices_screen::copyRow(QVariant(QVariantMap(row))));
    const qsizetype shown = tiles.size();
    // The tiles come a few per turn (their texts' layout is what costs); the next page is
    // asked for only once the tiles of this one are all in.
    m_maker->start(
        shown,
        [this, tiles](qsizetype i) {
            QWidget *tile = _tile(tiles.at(i));
            m_rows->addWidget(tile);
            return tile;
        },
        kFirstTiles);
    // A search that found nothing says so; "No invoices yet" would claim the gym has none.
    if (_searching)
        m_empty->setText(screenhelpers::noMatchText(QStringLiteral("invoices"), _searchText));
    else
        m_empty->setText(_memberFilter ? QStringLiteral("No invoices for this member")
                                       : QStringLiteral("No invoices yet"));
    // Nothing is said about a search before its answer is in, and a read that failed says
    // so instead of "nothing found".
    const QString failure = _failure();
    failed_read::show(m_failed, QStringLiteral("the invoices"), failure);
    m_empty->setVisible(
        shown == 0 && failure.isEmpty() && !(_searching && m_answeredGeneration != m_searchGeneration));
    _updateWatcher();
}

void InvoicesScreen::_updateWatcher()
{
    m_watcher->setLoading(_store.invoicesLoading);
    // Nothing more is offered during a search, while tiles are being made or after a failure.
    // Without the last condition a failed read could be asked for again and again, without waiting
    // for _retry.
    m_watcher->setHasMore(!_searching && _store.invoicesHasMore && m_maker->isDone() && _failure().isEmpty());
    m_watcher->recheck();
}

QWidget *InvoicesScreen::_tile(const QVariantMap &row)
{
    const TileAmounts t = tileAmounts(row);
    const QColor color = statusColor(t.status);
    auto *card = new ui::Card(QStringLiteral("invoiceTile"));
    card->setClickable(true);
    card->setProperty("invoiceId", Rows::text(row.value(QStringLiteral("id"))));
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    layout->setSpacing(ui::pad::M);

    auto *badge = new QLabel;
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    const ui::Icon icon = t.status == QLatin1String("PAID") ? ui::Icon::Check
        : t.status == QLatin1String("PARTIAL")              ? ui::Icon::Wallet
                                                            : ui::Icon::Warning;
    badge->setPixmap(ui::iconPixmap(icon, 20, color, devicePixelRatioF()));
    // Set before the tile joins the list, so that the list's style sheet finds the property when
    // the label is first styled.
    badge->setProperty("tileBadge", t.status);
    layout->addWidget(badge, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = memberlook::line(QStringLiteral("Invoice #") + AppStore::resolveInvoiceNo(row), 15);
    title->setObjectName(QStringLiteral("invoiceTileTitle"));
    title->setFont(ui::Theme::font(15, QFont::DemiBold));
    texts->addWidget(title);
    auto *name = memberlook::text(_store.resolveMemberName(row), 13, true);
    name->setObjectName(QStringLiteral("invoiceTileMember"));
    texts->addWidget(name);
    std::optional<QDateTime> date = AppStore::safeDate(row.value(QStringLiteral("date")));
    if (!date)
        date = AppStore::safeDate(row.value(QStringLiteral("createdAt")));
    const QString dateText = date ? QString::number(date->date().day()) + QLatin1Char(' ')
            + invoices_screen::shortMonth(date->date().month()) + QLatin1Char(' ')
            + QString::number(date->date().year())
                                  : QStringLiteral("-");
    auto *when = memberlook::line(dateText, 13, true);
    when->setObjectName(QStringLiteral("invoiceTileDate"));
    texts->addWidget(when);
    QString paidLine = QStringLiteral("Paid ") + _store.formatCurrency(double(t.paid)) + QStringLiteral(" / ")
        + _store.formatCurrency(double(t.total));
    if (taxFlag(row))
        paidLine += QStringLiteral(" (incl. ") + _store.taxLabel + QStringLiteral(")");
    auto *paid = memberlook::text(paidLine, 13, true);
    paid->setObjectName(QStringLiteral("invoiceTilePaid"));
    texts->addWidget(paid);
    layout->addLayout(texts, 1);

    auto *trailing = new QVBoxLayout;
    trailing->setSpacing(2);
    auto *status = memberlook::line(t.status, 13);
    status->setObjectName(QStringLiteral("invoiceTileStatus"));
    status->setFont(ui::Theme::font(13, QFont::Bold));
    status->setProperty("tileStatus", t.status);
    status->setAlignment(Qt::AlignRight);
    trailing->addWidget(status);
    if (t.due > 0) {
        auto *due = memberlook::line(QStringLiteral("Due ") + _store.formatCurrency(double(t.due)), 13);
        due->setObjectName(QStringLiteral("invoiceTileDue"));
        due->setAlignment(Qt::AlignRight);
        trailing->addWidget(due);
    }
    trailing->addStretch(1);
    layout->addLayout(trailing);

    // The row is captured by value, so the tile opens its invoice even after the store's list has
    // moved on. InvoiceScreen starts from this row and lays the store's cached one over it.
    connect(card, &ui::Card::clicked, this, [this, row] {
        if (ui::Navigator *nav = ui::Navigator::of(this))
            (void)nav->pushNamed(routes::invoice, row);
    });
    return card;
}
