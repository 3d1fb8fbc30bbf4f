// The screen renderer's reach check on every screen it draws: a demo gym of its own on the
// shared test server (own mail domain, own member phone numbers), then the renderer with
// --check, which fails on a button that a click at its centre does not reach (also with each
// scroll area at its end), on a control that Tab reaches but that shows no focus, on a text
// that is cut or runs off an edge and on a field laid over its neighbour; once in a window of
// 1280 x 720 and once at the narrowest window the program allows.

#include "LocalbaseInfo.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

class TestScreenReach : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyScreenDrawnIsReachable_data();
    void everyScreenDrawnIsReachable();

private:
    static QString run(const QString &program, const QStringList &arguments, int timeoutMs, int *exitCode);

    QString m_info;
    QString m_domain;
    QString m_password = QStringLiteral("reach-test-1");
};

QString TestScreenReach::run(
    const QString &program, const QStringList &arguments, int timeoutMs, int *exitCode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        *exitCode = -1;
        return QString::fromUtf8(p.readAll()) + QStringLiteral("\n(did not finish in time)");
    }
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

void TestScreenReach::initTestCase()
{
    QString error;
    QVERIFY2(LocalbaseInfo::load(&error), qPrintable(error));
    m_info = qEnvironmentVariable("KARVELLO_LOCALBASE_INFO");
    m_domain = uniqueName(QStringLiteral("reach")).toLower() + QStringLiteral(".example");
    // Member phone numbers are sign-in accounts across all gyms: a prefix of this run.
    const QString prefix = QString::number(QRandomGenerator::global()->bounded(70000, 80000));
    int code = 0;
    const QString out = run(QStringLiteral(DEMO_BINARY),
        { QStringLiteral("--info"), m_info, QStringLiteral("--domain"), m_domain,
            QStringLiteral("--password"), m_password, QStringLiteral("--phone-prefix"), prefix },
        180000, &code);
    QVERIFY2(code == 0, qPrintable(out));
}

void TestScreenReach::everyScreenDrawnIsReachable_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("1280 x 720") << QStringList();
    QTest::newRow("narrowest window") << QStringList { QStringLiteral("--narrowest") };
}

void TestScreenReach::everyScreenDrawnIsReachable()
{
    QFETCH(QStringList, options);
    QTemporaryDir shots;
    QVERIFY(shots.isValid());
    int code = 0;
    const QString out = run(QStringLiteral(SCREENS_BINARY),
        QStringList { QStringLiteral("--check"), QStringLiteral("--out"), shots.path(),
            QStringLiteral("--info"), m_info, QStringLiteral("--domain"), m_domain,
            QStringLiteral("--password"), m_password }
            + options,
        1200000, &code);
    // The screens it visited, for the log.
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("checked ")))
            qInfo().noquote() << line;
    }
    QVERIFY2(out.contains(QLatin1String("checked ")), qPrintable(out));
    QVERIFY2(code == 0, qPrintable(out));
}

int main(int argc, char **argv)
{
    // Each walk over every screen takes minutes, more than a test function's default five.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "1300000");
    QCoreApplication app(argc, argv);
    TestScreenReach test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_screen_reach.moc"
