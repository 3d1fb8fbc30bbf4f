#include "system/AppInfo.h"

#include <QRegularExpression>
#include <QTest>

class TstAppInfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void versionAndBuild()
    {
        QCOMPARE(AppInfo::version(), QStringLiteral("1.1.2"));
        QCOMPARE(AppInfo::buildNumber(), QStringLiteral("6"));
    }

    void timeZoneIsAnIanaId_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QString>("id");
        QTest::newRow("iana") << QByteArray("Asia/Kolkata") << QStringLiteral("Asia/Kolkata");
        QTest::newRow("another") << QByteArray("America/Sao_Paulo") << QStringLiteral("America/Sao_Paulo");
        QTest::newRow("unknown name") << QByteArray("Nowhere/Atlantis") << QStringLiteral("UTC");
    }
    void timeZoneIsAnIanaId()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QString, id);
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", tz);
        const QString actual = AppInfo::timeZoneId();
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        QCOMPARE(actual, id);
    }

    void regionIsTwoLettersOrEmpty()
    {
        const QString region = AppInfo::region();
        QVERIFY2(
            region.isEmpty() || QRegularExpression(QStringLiteral("^[A-Z]{2}$")).match(region).hasMatch(),
            qPrintable(region));
    }
};

QTEST_GUILESS_MAIN(TstAppInfo)
#include "tst_appinfo.moc"
