/*
 * Checks how two starts of the program meet on one local channel, using a helper process as the
 * other start. Every test takes its own channel name, so an instance of one test cannot answer
 * another. The helper plays each side in turn: a second start that forwards its link and exits
 * with 0, a lone start that exits with 3, or, given "serve", the running instance that prints what
 * reaches it.
 */
#include "system/DeepLinks.h"
#include "system/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Two real processes on one local channel: a second start hands its link over and ends.
class TstSingleInstance : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_count = 0;
    // Each call gives a new name ("ch1", then "ch2"), so two starts that are to meet must share
    // one stored result.
    QString channel() { return m_dir.filePath(QStringLiteral("ch%1").arg(++m_count)); }
    static QString helper() { return QStringLiteral(SINGLE_INSTANCE_HELPER); }

private Q_SLOTS:
    void secondStartForwardsItsLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("callback") << QStringLiteral("com.karvello.gym://login-callback?code=abc&state=x");
        QTest::newRow("plain start") << QString();
        QTest::newRow("unicode") << QStringLiteral("com.karvello.gym://login-callback#name=Zoë");
    }
    void secondStartForwardsItsLink()
    {
        QFETCH(QString, link);
        SingleInstance first(channel());
        QCOMPARE(first.start({}), SingleInstance::Role::Primary);
        QSignalSpy received(&first, &SingleInstance::messageReceived);
        // Listens before the helper starts, so a link that arrives early is not missed.
        DesktopDeepLinks links(&first, {}, QStringLiteral("/opt/ravolin"));
        QSignalSpy incoming(&links, &DeepLinks::linkReceived);

        QProcess second;
        second.start(helper(), { first.channelName(), link });
        QVERIFY(second.waitForStarted());
        // The wait runs this process's event loop, which the primary needs to take in the message.
        QVERIFY(received.wait(5000));
        QCOMPARE(received.constFirst().constFirst().toString(), link);
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitCode(), 0); // forwarded, ended without a window
        // A plain second start only raises the window; a link reaches the link stream.
        QCOMPARE(incoming.size(), link.isEmpty() ? 0 : 1);
        if (!link.isEmpty())
            QCOMPARE(incoming.constFirst().constFirst().toString(), link);
    }

    void runningInstanceInAnotherProcessGetsTheLink()
    {
        const QString name = channel();
        QProcess running;
        running.start(helper(), { name, QString(), QStringLiteral("serve") });
        // The second start may only come once the helper listens; earlier it would find nobody and
        // become primary itself.
        QVERIFY(running.waitForReadyRead(5000));
        QCOMPARE(running.readLine().trimmed(), QByteArray("ready"));

        const QString link = QStringLiteral("com.karvello.gym://login-callback?code=42");
        SingleInstance second(name);
        QCOMPARE(second.start(link), SingleInstance::Role::Forwarded);
        QVERIFY(running.waitForFinished(5000));
        QCOMPARE(running.readAll().trimmed(), ("received:" + link).toUtf8());
    }

    void firstStartBecomesPrimary()
    {
        QProcess only;
        only.start(helper(), { channel(), QStringLiteral("com.karvello.gym://x") });
        QVERIFY(only.waitForFinished(5000));
        QCOMPARE(only.exitCode(), 3); // primary: nobody to forward to
    }

    void staleChannelFromACrashIsTakenOver()
    {
        const QString name = channel();
        // An ordinary file at the channel's path plays the leftover: the name is taken but nobody
        // answers behind it.
        QFile stale(name);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstance instance(name);
        QCOMPARE(instance.start(QStringLiteral("com.karvello.gym://x"), 500), SingleInstance::Role::Primary);
    }

    void channelIsTheUsersOwn()
    {
        SingleInstance instance(channel());
        QCOMPARE(instance.start({}), SingleInstance::Role::Primary);
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // Only the bits of group and others are masked out and compared with none; the owner's own
        // bits are not judged.
        QCOMPARE(QFileInfo(instance.channelName()).permissions() & others, QFile::Permissions());

        const QString user = qEnvironmentVariable("USER");
        if (!user.isEmpty())
            QVERIFY(SingleInstance::defaultChannelName().contains(user));
    }
};

QTEST_GUILESS_MAIN(TstSingleInstance)
#include "tst_singleinstance.moc"
