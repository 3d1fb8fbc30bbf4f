// The store's loaded pages following the realtime feed by the rules they were read with: a
// row another desk added takes its place among the loaded rows (or is left to a later page),
// a changed row is taken as it is now and moves or leaves as its values say, a removed one
// goes; a list of given members only keeps them current.
#include "data/page_rules.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QTest>

namespace {

const QDate kToday(2024, 6, 10);

Row member(const QString &id, const QString &name, const QVariantMap &more = {})
{
    QVariantMap row { { "id", id }, { "name", name }, { "nameLower", name.toLower() }, { "blocked", false },
        { "vip", false }, { "markedOut", false }, { "endDate", "2024-07-01T00:00:00" } };
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        row.insert(it.key(), it.value());
    return Row(row);
}

QStringList names(const RowList &rows)
{
    QStringList out;
    for (const Row &row : rows)
        out << Rows::text(row.value("name"));
    return out;
}

} // namespace

class PageRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void memberPageFollowsTheFeed_data();
    void memberPageFollowsTheFeed();
    void otherListsOrderAndHold();
    void givenRowsAreOnlyKeptCurrent();
};

void PageRulesTest::memberPageFollowsTheFeed_data()
{
    // The page A→Z holds Anna (1), Carl (2) and Eve (3); one row changes in the collection.
    QTest::addColumn<QString>("status"); // the status filter the page was read with
    QTest::addColumn<bool>("hasMore");
    QTest::addColumn<QString>("kind"); // added, changed, removed
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("more");
    QTest::addColumn<QStringList>("expected");

    const QVariantMap none;
    QTest::newRow("added in its place") << "all" << true << "added"
                                        << "4"
                                        << "Bob" << none << QStringList { "Anna", "Bob", "Carl", "Eve" };
    QTest::newRow("added after the loaded rows, more pages")
        << "all" << true << "added"
        << "4"
        << "Zed" << none << QStringList { "Anna", "Carl", "Eve" };
    QTest::newRow("added after the loaded rows, last page")
        << "all" << false << "added"
        << "4"
        << "Zed" << none << QStringList { "Anna", "Carl", "Eve", "Zed" };
    QTest::newRow("added, not of the filter")
        << "all" << true << "added"
        << "4"
        << "Bob" << QVariantMap { { "markedOut", true } } << QStringList { "Anna", "Carl", "Eve" };
    QTest::newRow("changed in place")
        << "all" << true << "changed"
        << "2"
        << "Carl" << QVariantMap { { "address", "2 New Road" } } << QStringList { "Anna", "Carl", "Eve" };
    QTest::newRow("renamed, moves") << "all" << true << "changed"
                                    << "2"
                                    << "Aaron" << none << QStringList { "Aaron", "Anna", "Eve" };
    QTest::newRow("renamed past the loaded rows") << "all" << true << "changed"
                                                  << "2"
                                                  << "Zoe" << none << QStringList { "Anna", "Eve" };
    QTest::newRow("blocked, leaves the active list")
        << "active" << true << "changed"
        << "2"
        << "Carl" << QVariantMap { { "blocked", true } } << QStringList { "Anna", "Eve" };
    QTest::newRow("expired, joins the expired list")
        << "expired" << false << "changed"
        << "2"
        << "Carl" << QVariantMap { { "endDate", "2024-06-10T18:00:00" } } << QStringList { "Carl" };
    QTest::newRow("removed") << "all" << true << "removed"
                             << "3"
                             << "Eve" << none << QStringList { "Anna", "Carl" };
}

void PageRulesTest::memberPageFollowsTheFeed()
{
    QFETCH(QString, status);
    QFETCH(bool, hasMore);
    QFETCH(QString, kind);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QVariantMap, more);
    QFETCH(QStringList, expected);

    AppStore::MemberFilter filter;
    filter.statusFilter = status;
    const PageRules::Rule rule = PageRules::memberPage(AppStore::MemberSort::az, filter, kToday);
    RowList collection { member("1", "Anna"), member("2", "Carl"), member("3", "Eve") };
    RowList page;
    for (const Row &row : collection) {
        if (rule.holds(row))
            page.append(row);
    }
    RowChanges changes;
    if (kind == "removed") {
        collection.removeIf([&](const Row &row) { return Rows::text(row.value("id")) == id; });
        changes.removed << id;
    } else {
        const Row now = member(id, name, more);
        collection.removeIf([&](const Row &row) { return Rows::text(row.value("id")) == id; });
        collection.append(now);
        (kind == "added" ? changes.added : changes.changed) << id;
    }
    const auto rowOf = [&](const QString &key) -> const Row * {
        for (const Row &row : collection) {
            if (Rows::text(row.value("id")) == key)
                return &row;
        }
        return nullptr;
    };
    PageRules::follow(page, hasMore, rule, changes, rowOf);
    QCOMPARE(names(page), expected);
    // Every row shown is the row as the collection holds it now.
    for (const Row &row : std::as_const(page))
        QVERIFY(row == *rowOf(Rows::text(row.value("id"))));
}

void PageRulesTest::otherListsOrderAndHold()
{
    // The invoices newest first; with dues only, a paid invoice leaves and an open one joins.
    const PageRules::Rule due = PageRules::invoicePage(true);
    const Row older(QVariantMap { { "id", "a" }, { "date", "2024-06-01T10:00:00" }, { "remaining", 100 } });
    const Row newer(QVariantMap { { "id", "b" }, { "date", "2024-06-05T10:00:00" }, { "remaining", 50 } });
    RowList page { older };
    RowList collection { older, newer };
    const auto rowOf = [&](const QString &key) -> const Row * {
        for (const Row &row : collection) {
            if (Rows::text(row.value("id")) == key)
                return &row;
        }
        return nullptr;
    };
    PageRules::follow(page, true, due, RowChanges::addedRow("b"), rowOf);
    QCOMPARE(page.size(), 2);
    QCOMPARE(Rows::text(page.first().value("id")), QStringLiteral("b"));
    collection[1] = Row(QVariantMap { { "id", "b" }, { "date", "2024-06-05T10:00:00" }, { "remaining", 0 } });
    PageRules::follow(page, true, due, RowChanges::changedRow("b"), rowOf);
    QCOMPARE(page.size(), 1);

    // The expiry window of the next 7 days, latest end first: a renewal past it leaves.
    const PageRules::Rule week
        = PageRules::expiryPage(AppStore::ExpirySort::earliest, AppStore::ExpiryWindow::in7, kToday);
    const Row soon = member("7", "Sam", { { "endDate", "2024-06-12T09:00:00" } });
    QVERIFY(week.holds(soon));
    QVERIFY(!week.holds(member("7", "Sam", { { "endDate", "2024-07-12T09:00:00" } })));
    QVERIFY(!week.holds(member("7", "Sam", { { "endDate", "2024-06-12T09:00:00" }, { "vip", true } })));

    // A search for a name holds the members whose name has the text, best match first.
    const PageRules::Rule search = PageRules::memberSearch("ar", AppStore::MemberFilter(), kToday);
    QVERIFY(search.holds(member("1", "Carl")));
    QVERIFY(!search.holds(member("1", "Eve")));
    QVERIFY(search.before(member("1", "Arnold"), member("2", "Carl")));
}

void PageRulesTest::givenRowsAreOnlyKeptCurrent()
{
    RowList shown { member("1", "Anna"), member("2", "Carl") };
    const Row renamed = member("2", "Carla");
    const Row stranger = member("9", "Nina");
    const auto rowOf = [&](const QString &key) -> const Row * {
        return key == "2" ? &renamed : key == "9" ? &stranger : nullptr;
    };
    RowChanges changes;
    changes.changed << "2";
    changes.added << "9";
    QCOMPARE(PageRules::keepCurrent(shown, changes, rowOf).changed, QStringList { "2" });
    QCOMPARE(names(shown), (QStringList { "Anna", "Carla" }));
    // A whole collection taken again names no rows; a removed member goes.
    QVERIFY(PageRules::keepCurrent(shown, RowChanges::everything(), rowOf).isEmpty());
    PageRules::keepCurrent(shown, RowChanges::removedRow("1"), rowOf);
    QCOMPARE(names(shown), QStringList { "Carla" });
}

QTEST_GUILESS_MAIN(PageRulesTest)
#include "tst_page_rules.moc"
