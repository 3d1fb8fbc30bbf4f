/*
 * Loads the application library named by an environment variable and expects run to return 0 and
 * fill the window, then checks that a missing file gives an error text.
 */
#include "engine/Engine.h"

#include <QMainWindow>
#include <QTest>

// The engine loads the real application library and runs its entry into a window.
class TstEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadsAndRunsTheApplication()
    {
        Engine engine;
        QVERIFY2(engine.load(qEnvironmentVariable("KARVELLO_APP_LIBRARY")), qPrintable(engine.errorString()));
        QMainWindow window;
        QCOMPARE(engine.run(&window, { QStringLiteral("--flag") }), 0);
        QVERIFY(window.centralWidget() != nullptr);
    }

    void reportsAMissingLibrary()
    {
        Engine engine;
        QVERIFY(!engine.load(QStringLiteral("no-such-folder/libapp.so")));
        QVERIFY(!engine.errorString().isEmpty());
        QMainWindow window;
        // With nothing loaded, run answers -1, which differs from the 0 of a good run.
        QCOMPARE(engine.run(&window, {}), -1);
    }
};

QTEST_MAIN(TstEngine)
#include "tst_engine.moc"
