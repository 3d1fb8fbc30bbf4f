// The member list with a large gym in the store: every member paged in (as after scrolling
// to the end of a 7,000-member list) and 84,000 invoices behind the dues. Measures, at
// 1280 x 720 offscreen:
//   - scrolling: one wheel step (40 px) and one page at a time through the whole list, each
//     step with the layout and the paint it causes (the frame time);
//   - typing: a keystroke in the search field, and the search answer (25 hits) replacing
//     the list, then the clear that brings the whole list back;
//   - one member and one invoice changing in the store (a realtime delivery), one invoice
//     added and removed, the same invoices announced again (another list's reload), and a
//     new table of invoices: the dues index made on a worker, and made on the spot when a
//     due is asked for at once;
//   - the event loop's longest stall over each phase (common/StallMeter.h).
// Run: QT_QPA_PLATFORM=offscreen build/bench/memberlist/bench_member_list [MEMBERS] [INVOICES]
// Prints median, 99th percentile and slowest of each step in milliseconds.
#include "common/StepTiming.h"
#include "data/member_dues.h"
#include "data/store.h"
#include "theme/AppTheme.h"
#include "ui/controls/TextField.h"
#include "ui/screens/members/MembersScreen.h"
#include "utils/RowValues.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using Bench::measure;
using Bench::print;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    buildAppTheme(app);
    const int memberCount = argc > 1 ? std::max(100, atoi(argv[1])) : 7000;
    const int invoiceCount = argc > 2 ? std::max(100, atoi(argv[2])) : 84000;

    // No gym is active: the store reads nothing, the list shows what the store holds.
    AppStore &store = AppStore::instance();
    store.currencyCode = QStringLiteral("INR");
    const QDateTime now = QDateTime::currentDateTime();
    RowList members;
    members.reserve(memberCount);
    for (int i = 1; i <= memberCount; ++i) {
        const QString name = QStringLiteral("Member %1").arg(i, 5, 10, QLatin1Char('0'));
        members.append(
            Row(QVariantMap { { "id", QString::number(i) }, { "name", name }, { "nameLower", name.toLower() },
                { "phone", QStringLiteral("98%1").arg(i, 8, 10, QLatin1Char('0')) }, { "plan", "Monthly" },
                { "vip", i % 50 == 0 }, { "blocked", i % 97 == 0 },
                { "startDate", Rows::isoLocal(now.addDays(-(i % 60))) },
                { "endDate", Rows::isoLocal(now.addDays(30 - (i % 60))) } }));
    }
    std::sort(members.begin(), members.end(),
        [](const Row &a, const Row &b) { return a.value("id").toString() < b.value("id").toString(); });
    RowList invoices;
    invoices.reserve(invoiceCount);
    for (int i = 1; i <= invoiceCount; ++i) {
        invoices.append(Row(QVariantMap { { "id", QString::number(1700000000000LL + i) },
            { "memberId", QString::number(1 + i % memberCount) }, { "price", qint64(1000) },
            { "paid", qint64(i % 3 == 0 ? 500 : 1000) }, { "gstEnabled", i % 4 == 0 }, { "gstRate", 18.0 },
            { "type", "Renewal" }, { "date", Rows::isoLocal(now.addDays(-(i % 365))) } }));
    }
    store.members = members;
    store.payments = invoices;
    store.pagedMembers = members;
    store.membersHasMore = false;
    store.memberCounts = { { "total", memberCount }, { "active", memberCount } };

    QElapsedTimer open;
    open.start();
    MembersScreen screen;
    screen.resize(1280, 720);
    screen.show();
    QApplication::processEvents();
    std::printf("members %d, invoices %d\n", memberCount, invoiceCount);
    std::printf("%-44s %7.3f ms\n", "open (first tiles, dues index)", open.nsecsElapsed() / 1e6);

    MemberListView *list = screen.listView();
    QScrollBar *bar = list->verticalScrollBar();
    const int steps = std::min(4000, bar->maximum() / 40);
    print("scroll: one wheel step (40 px)", measure(steps, [&](int i) { bar->setValue((i + 1) * 40); }));
    const int pages = std::max(1, bar->maximum() / std::max(1, bar->pageStep()));
    print("scroll: one page up", measure(pages, [&](int) { bar->setValue(bar->value() - bar->pageStep()); }));

    auto *field = screen.findChild<ui::TextField *>(QStringLiteral("membersSearchField"));
    const QString typed = QStringLiteral("member 0123");
    print("typing: one keystroke", measure(int(typed.size()), [&](int i) {
        QTest::keyClick(field->lineEdit(), typed.at(i).toLatin1());
    }));
    // What the search answer does to the list: 25 hits take the place of the 7,000 rows,
    // then the clear brings them back.
    RowList hits = members.mid(100, 25);
    print("search answer: 25 hits replace the list", measure(20, [&](int) {
        store.pagedMembers = hits;
        store.notify(StoreArea::members);
    }));
    print("clear: the whole list back", measure(20, [&](int) {
        store.pagedMembers = members;
        store.notify(StoreArea::members);
    }));

    // One member and one invoice changing, as a realtime delivery or a block would.
    print("one member changed", measure(200, [&](int i) {
        const int at = (i * 37) % memberCount;
        Row row = store.members.at(at);
        row.insert(QStringLiteral("plan"), i % 2 ? QStringLiteral("Yearly") : QStringLiteral("Monthly"));
        store.members[at] = row;
        store.pagedMembers[at] = row;
        store.notify(StoreArea::members, RowChanges::changedRow(Rows::text(row.value("id"))));
    }));
    print("one invoice changed", measure(200, [&](int i) {
        const int at = (i * 101) % invoiceCount;
        Row row = store.payments.at(at);
        row.insert(QStringLiteral("paid"), qint64(i % 1000));
        store.payments[at] = row;
        store.notify(StoreArea::payments, RowChanges::changedRow(Rows::text(row.value("id"))));
    }));
    print("one invoice added, then removed", measure(200, [&](int i) {
        const QString id = QStringLiteral("new-%1").arg(i);
        store.payments.append(
            Row(QVariantMap { { "id", id }, { "memberId", QString::number(1 + i % memberCount) },
                { "price", qint64(700) }, { "paid", qint64(0) } }));
        store.notify(StoreArea::payments, RowChanges::addedRow(id));
        store.payments.removeLast();
        store.notify(StoreArea::payments, RowChanges::removedRow(id));
    }));
    print("same invoices announced again", measure(50, [&](int) { store.refreshUI(); }));
    print("dues index of a table (the worker's)",
        measure(5, [&](int) { (void)MemberLedger::indexOf(store.payments); }));
    print("new table, a due asked at once", measure(5, [&](int i) {
        RowList table = invoices;
        table[i] = Row(
            QVariantMap { { "id", table.at(i).value("id") }, { "memberId", "1" }, { "price", qint64(1) } });
        store.payments = table;
        store.refreshUI();
        (void)store.memberDue(QStringLiteral("1"));
    }));
    return 0;
}
