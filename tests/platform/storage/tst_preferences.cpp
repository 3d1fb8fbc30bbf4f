#include "storage/Preferences.h"

#include <QTemporaryDir>
#include <QTest>

// The preferences file and its test double behave alike: typed values come back as they
// were set after a restart, and removing or clearing does exactly that.
class TstPreferences : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The kind also names the file, so opening "settings" twice reads the same settings.ini, while
    // "memory" gives a new and empty object each time.
    std::unique_ptr<Preferences> open(const QString &kind) const
    {
        if (kind == QLatin1String("memory"))
            return std::make_unique<MemoryPreferences>();
        return std::make_unique<SettingsPreferences>(m_dir.filePath(kind + QStringLiteral(".ini")));
    }

private Q_SLOTS:
    void typedValuesSurviveARestart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("settings file") << QStringLiteral("settings");
        QTest::newRow("test double") << QStringLiteral("memory");
    }

    void typedValuesSurviveARestart()
    {
        QFETCH(QString, kind);
        std::unique_ptr<Preferences> prefs = open(kind);
        prefs->setValue(QStringLiteral("memberLoggedIn"), true);
        // Text made of digits must keep its leading zeros as a string, yet reads as 42 when asked
        // for as an integer.
        prefs->setValue(QStringLiteral("memberId"), QStringLiteral("0042"));
        prefs->setValue(QStringLiteral("gymCount"), qint64(1180));
        prefs->setValue(QStringLiteral("rate"), 18.5);
        prefs->setValue(QStringLiteral("esp_address"), QStringLiteral("192.168.1.20"));
        if (kind != QLatin1String("memory"))
            prefs = open(kind); // the next start

        QCOMPARE(prefs->boolean(QStringLiteral("memberLoggedIn")), true);
        QCOMPARE(prefs->string(QStringLiteral("memberId")), QStringLiteral("0042"));
        QCOMPARE(prefs->integer(QStringLiteral("gymCount")), qint64(1180));
        QCOMPARE(prefs->real(QStringLiteral("rate")), 18.5);
        QCOMPARE(prefs->boolean(QStringLiteral("absent"), true), true);
        QCOMPARE(prefs->integer(QStringLiteral("memberId")), qint64(42));
        // The text is no integer, so the caller's default is returned and not 0.
        QCOMPARE(prefs->integer(QStringLiteral("esp_address"), -1), qint64(-1));

        prefs->remove(QStringLiteral("esp_address"));
        prefs->remove(QString()); // must not clear everything
        QVERIFY(!prefs->contains(QStringLiteral("esp_address")));
        // Five values were set and one was removed. The empty key removed nothing.
        QCOMPARE(prefs->keys().size(), 4);

        prefs->clear();
        if (kind != QLatin1String("memory"))
            prefs = open(kind);
        QVERIFY(prefs->keys().isEmpty());
        // Without a stored value or a given default, a boolean reads as false.
        QCOMPARE(prefs->boolean(QStringLiteral("memberLoggedIn")), false);
    }

    void unwritableFileIsReported()
    {
        // A folder where the file should be: the save cannot succeed.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("blocked.ini")));
        SettingsPreferences prefs(m_dir.filePath(QStringLiteral("blocked.ini")));
        // The exception comes from setValue itself, so a failed save is reported to the caller
        // that made the change.
        QVERIFY_THROWS_EXCEPTION(StorageError, prefs.setValue(QStringLiteral("k"), 1));
    }
};

QTEST_GUILESS_MAIN(TstPreferences)
#include "tst_preferences.moc"
