// The saved gateway address: cleared alone, and a missing preferences store is reported to
// the caller rather than passed over.
#include "AwaitTask.h"
#include "services/EspService.h"
#include "storage/Preferences.h"

#include <QtTest>

class EspServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clearAddressRemovesOnlyTheAddress()
    {
        MemoryPreferences prefs;
        prefs.setValue(EspService::kAddressKey, QStringLiteral("192.168.1.40"));
        prefs.setValue(QStringLiteral("memberLoggedIn"), true);
        EspService esp(&prefs);
        QCOMPARE(esp.address(), QStringLiteral("192.168.1.40"));

        AwaitTask::run(esp.clearAddress());
        QVERIFY(!prefs.contains(EspService::kAddressKey));
        QVERIFY(esp.address().isEmpty());
        QCOMPARE(prefs.keys(), QStringList { QStringLiteral("memberLoggedIn") });
    }

    void withoutPreferencesTheFailureReachesTheCaller()
    {
        EspService esp; // nothing registered in this process
        bool failed = false;
        try {
            AwaitTask::run(esp.clearAddress());
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
    }
};

QTEST_GUILESS_MAIN(EspServiceTest)
#include "tst_esp_service.moc"
