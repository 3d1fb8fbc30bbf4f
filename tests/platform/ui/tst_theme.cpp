#include "ui/theme/Theme.h"

#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

class TestTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applyGivesDarkLookWithoutStyleSheetErrors();
};

void TestTheme::applyGivesDarkLookWithoutStyleSheetErrors()
{
    // A style sheet Qt cannot parse is only reported as a warning and then ignored.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("(?i)style ?sheet")));
    ui::Theme::apply(*qApp);
    QCOMPARE(qApp->palette().color(QPalette::Window), QColor(0x0B, 0x0C, 0x0F));
    QCOMPARE(ui::Theme::color(ui::Token::Primary), QColor(0x00, 0x7A, 0xFF));
    QVERIFY(!ui::Theme::styleSheet().contains(QLatin1Char('%')));

    QWidget window;
    auto *edit = new QLineEdit(&window);
    auto *button = new QPushButton(QStringLiteral("Save"), &window);
    button->move(0, 60);
    window.resize(300, 120);
    window.show();
    QCoreApplication::processEvents();
    QCOMPARE(edit->palette().color(QPalette::Text), QColor(Qt::white));
    // Buttons take the accent from the generated sheet.
    const QImage shot = button->grab().toImage();
    QCOMPARE(QColor(shot.pixel(shot.width() / 2, 3)), ui::Theme::color(ui::Token::Primary));
    QCOMPARE(QFontInfo(ui::Theme::font()).family(), QStringLiteral("Inter"));
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
