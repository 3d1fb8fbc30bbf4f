/*
 * Puts test doubles into the shared registry under their interface type and looks them up again
 * with find, which gives a null pointer for a gap, and require, which throws. The doubles are
 * locals of the tests, so the registry points at them without owning them.
 */
#include "engine/PluginRegistry.h"
#include "system/Connectivity.h"
#include "system/FileSelector.h"
#include "system/UrlLauncher.h"

#include <QCoroTask>
#include <QTest>

// The application finds the registered implementations (here the test doubles) by
// interface; a missing one is an error the caller can take, not a crash.
class TstRegistry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test function, so entries of one test do not show up in the next through the
    // shared instance.
    void cleanup() { PluginRegistry::instance().clear(); }

    void findsImplementationsByInterface()
    {
        RecordingUrlLauncher launcher;
        QueuedFileSelector files;
        PluginRegistry &registry = PluginRegistry::instance();
        registry.add<UrlLauncher>(&launcher);
        registry.add<FileSelector>(&files);

        QCOMPARE(registry.find<UrlLauncher>(), &launcher);
        QVERIFY(registry.require<UrlLauncher>()->launch(QUrl(QStringLiteral("tel:+4912345"))));
        QCOMPARE(launcher.launched().size(), 1);

        // One answer is queued for two requests: the first takes it, the second finds none and
        // gets an empty path.
        files.queueAnswer(QStringLiteral("/pictures/a.png"));
        FileSelector *selector = registry.require<FileSelector>();
        QCOMPARE(
            QCoro::waitFor(selector->openImage(QStringLiteral("Pick"))), QStringLiteral("/pictures/a.png"));
        QCOMPARE(QCoro::waitFor(selector->openImage(QStringLiteral("Pick"))), QString()); // cancelled
        QCOMPARE(files.requests().size(), 2);
        QCOMPARE(registry.registrationOrder(),
            (QStringList { QStringLiteral("UrlLauncher"), QStringLiteral("FileSelector") }));
    }

    void missingServiceIsAnError()
    {
        PluginRegistry &registry = PluginRegistry::instance();
        QCOMPARE(registry.find<Connectivity>(), nullptr);
        QVERIFY_THROWS_EXCEPTION(AppError, registry.require<Connectivity>());
        {
            // The double dies at the end of this block, and nothing here takes its registration
            // back by hand.
            FakeConnectivity gone;
            registry.add<Connectivity>(&gone);
        }
        QCOMPARE(registry.find<Connectivity>(), nullptr); // destroyed: not handed out
    }

    void laterRegistrationReplacesEarlier()
    {
        RecordingUrlLauncher first;
        RecordingUrlLauncher second;
        PluginRegistry &registry = PluginRegistry::instance();
        registry.add<UrlLauncher>(&first);
        registry.add<UrlLauncher>(&second);
        QCOMPARE(registry.find<UrlLauncher>(), &second);
        // The second add takes over the entry of the same interface, so its name is listed once.
        QCOMPARE(registry.registrationOrder().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstRegistry)
#include "tst_registry.moc"
