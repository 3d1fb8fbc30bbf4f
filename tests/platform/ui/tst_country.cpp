/*
 * Checks the country table, its dialling-code lookup, the picker widget and the sheet that wraps
 * the picker. The table tests need no widgets, and the picker test drives a bare widget and
 * watches its signal. The sheet tests start an asynchronous task, spin the event loop until it is
 * ready, then read an optional country from it. Queued test answers and the animation switch are
 * reached through static calls, so each sheet test clears the answers before it starts.
 */
#include "ui/anim/Animation.h"
#include "ui/controls/TextField.h"
#include "ui/country/Countries.h"
#include "ui/country/CountryPicker.h"
#include "ui/country/CountryPickerSheet.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/overlay/TestAnswers.h"

#include <QCollator>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

class TestCountry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tableIsLoaded();
    // Qt Test finds this by its _data suffix and runs dialCodes() once per row.
    void dialCodes_data();
    void dialCodes();
    void pickerFiltersAndPicks();
    void sheetAnsweredInTests();
    void sheetReturnsPickedCountry();
    void sheetDismissedGivesNothing();
};

void TestCountry::tableIsLoaded()
{
    const auto &all = ui::Countries::all();
    // Also keeps the order check below from passing on an empty table, where its loop would never
    // run.
    QVERIFY(all.size() > 200);
    // The lower-case code checks that lookup ignores case.
    const auto india = ui::Countries::byCode(QStringLiteral("in"));
    QVERIFY(india);
    QCOMPARE(india->name, QStringLiteral("India"));
    QCOMPARE(india->dialCode(), QStringLiteral("+91"));
    QCOMPARE(india->flag, QString::fromUtf8("🇮🇳"));
    // Places without a telephone numbering plan are not offered.
    QVERIFY(!ui::Countries::byCode(QStringLiteral("AQ")));
    // Sorted by name as English readers sort ("Åland Islands" before "Albania").
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Comparing neighbours is enough to prove the whole order; equal names are allowed.
    for (qsizetype i = 1; i < all.size(); ++i) {
        QVERIFY2(collator.compare(all.at(i - 1).name, all.at(i).name) <= 0,
            qPrintable(all.at(i - 1).name + QStringLiteral(" / ") + all.at(i).name));
    }
}

void TestCountry::dialCodes_data()
{
    QTest::addColumn<QString>("dial");
    QTest::addColumn<QString>("code");
    QTest::newRow("+91") << "+91"
                         << "IN";
    QTest::newRow("91 without plus") << "91"
                                     << "IN";
    // Canada also uses +1 and sorts before the United States, so taking the first match by name
    // would fail this row.
    QTest::newRow("+1 shared: the plan's owner") << "+1"
                                                 << "US";
    QTest::newRow("+7 shared") << "+7"
                               << "RU";
    QTest::newRow("+44 shared") << "+44"
                                << "GB";
    // The surrounding spaces must be ignored.
    QTest::newRow("+971") << " +971 "
                          << "AE";
    QTest::newRow("unknown") << "+999"
                             << "";
    // Must be rejected whole, not read as 9 up to the letter.
    QTest::newRow("not a number") << "+9a"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestCountry::dialCodes()
{
    QFETCH(QString, dial);
    QFETCH(QString, code);
    const auto country = ui::Countries::forDialCode(dial);
    // No match becomes a null QString, which equals an empty one, so one comparison serves both
    // found and not-found rows.
    QCOMPARE(country ? country->code : QString(), code);
}

void TestCountry::pickerFiltersAndPicks()
{
    ui::CountryPicker picker(QStringLiteral("picker"));
    picker.setCurrentCode(QStringLiteral("IN"));
    picker.resize(420, 560);
    picker.show();
    // Attached after setCurrentCode(), so the count below covers only what the filtering and the
    // Return key emit.
    QSignalSpy picked(&picker, &ui::CountryPicker::countryPicked);

    picker.setFilterText(QStringLiteral("ger"));
    QVERIFY(picker.visibleCodes().contains(QStringLiteral("DE")));
    QVERIFY(picker.visibleCodes().contains(QStringLiteral("NG"))); // Niger, Nigeria
    QVERIFY(!picker.visibleCodes().contains(QStringLiteral("IN")));

    // The calling code finds the country too.
    picker.setFilterText(QStringLiteral("+971"));
    QCOMPARE(picker.visibleCodes(), QStringList { QStringLiteral("AE") });
    // Only AE is left in the list, so Return has a single possible pick.
    QTest::keyClick(picker.searchField()->lineEdit(), Qt::Key_Return);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked.at(0).at(0).value<ui::Country>().code, QStringLiteral("AE"));
    QCOMPARE(picker.currentCode(), QStringLiteral("AE"));

    // Clearing the filter after a pick must bring back the full table, still starting with its
    // first entry.
    picker.setFilterText(QString());
    QCOMPARE(picker.visibleCodes().size(), ui::Countries::all().size());
    QCOMPARE(picker.visibleCodes().first(), ui::Countries::all().first().code);
}

void TestCountry::sheetAnsweredInTests()
{
    ui::TestAnswers::clear();
    // The queued code answers the sheet, so this host is never shown and gets no overlay manager.
    ui::TestAnswers::push(ui::ModalKind::Sheet, QStringLiteral("AE"));
    QWidget host;
    auto task = ui::showCountryPicker(&host, QStringLiteral("IN"));
    // This wait times out, while waitFor() alone would hang on a task that never finishes.
    QTRY_VERIFY(task.isReady());
    const auto country = QCoro::waitFor(task);
    QVERIFY(country);
    QCOMPARE(country->dialCode(), QStringLiteral("+971"));
    QCOMPARE(
        ui::TestAnswers::asked(ui::ModalKind::Sheet), QStringList { QStringLiteral("countryPickerSheet") });
}

void TestCountry::sheetReturnsPickedCountry()
{
    ui::TestAnswers::clear();
    ui::Animation::setEnabled(false);
    QWidget host;
    host.resize(480, 800);
    ui::OverlayManager::install(&host);
    host.show();
    auto task = ui::showCountryPicker(&host, QStringLiteral("IN"));
    ui::CountryPicker *picker = nullptr;
    // The lookup repeats on each poll until the picker exists; && keeps isVisible() from being
    // called on null.
    QTRY_VERIFY((picker = host.findChild<ui::CountryPicker *>(QStringLiteral("countryPicker")))
        && picker->isVisible());
    QCOMPARE(picker->currentCode(), QStringLiteral("IN"));
    // Real key events exercise the path from the search field to the filter, which setFilterText()
    // would bypass.
    QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral("+971"));
    QTest::keyClick(picker->searchField()->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(task.isReady());
    const auto country = QCoro::waitFor(task);
    QVERIFY(country);
    QCOMPARE(country->code, QStringLiteral("AE"));
    // Polled because the task may finish before the overlay is gone.
    QTRY_COMPARE(ui::OverlayManager::of(&host)->modalCount(), 0);
}

void TestCountry::sheetDismissedGivesNothing()
{
    ui::TestAnswers::clear();
    ui::Animation::setEnabled(false);
    QWidget host;
    host.resize(480, 800);
    ui::OverlayManager::install(&host);
    host.show();
    auto task = ui::showCountryPicker(&host);
    // Going back only makes sense once the sheet is open, so wait for it first.
    QTRY_COMPARE(ui::OverlayManager::of(&host)->modalCount(), 1);
    QVERIFY(ui::OverlayManager::of(&host)->handleBack());
    QTRY_VERIFY(task.isReady());
    // Dismissal still completes the task, but with an empty optional.
    QVERIFY(!QCoro::waitFor(task));
}

QTEST_MAIN(TestCountry)
#include "tst_country.moc"
