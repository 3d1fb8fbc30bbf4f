#include "ui/theme/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

class TestTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applyGivesDarkLookWithoutStyleSheetErrors();
    void disabledControlsLookDisabled();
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

namespace {

// The brightest grey of the text drawn in `area` of `image`.
int brightest(const QImage &image, const QRect &area)
{
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            best = qMax(best, qGray(image.pixel(x, y)));
    }
    return best;
}

} // namespace

void TestTheme::disabledControlsLookDisabled()
{
    // A menu with an entry that cannot be chosen now, a check box and a tool button: each
    // disabled one is drawn dimmer than its enabled twin, so none looks as if it worked.
    ui::Theme::apply(*qApp);
    QMenu menu;
    QAction *on = menu.addAction(QStringLiteral("Edit Name"));
    QAction *off = menu.addAction(QStringLiteral("Edit Name"));
    off->setEnabled(false);
    menu.popup(QPoint(0, 0));
    QTRY_VERIFY(menu.isVisible());
    const QImage shot = menu.grab().toImage();
    QVERIFY(brightest(shot, menu.actionGeometry(off)) < brightest(shot, menu.actionGeometry(on)) - 60);
    menu.hide();

    QWidget window;
    auto *row = new QHBoxLayout(&window);
    QList<QWidget *> twins;
    for (bool enabled : { true, false }) {
        auto *box = new QCheckBox(QStringLiteral("Include Tax"));
        auto *tool = new QToolButton;
        tool->setText(QStringLiteral("Edit"));
        box->setEnabled(enabled);
        tool->setEnabled(enabled);
        row->addWidget(box);
        row->addWidget(tool);
        twins << box << tool;
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 2; ++i) {
        const QImage enabled = twins.at(i)->grab().toImage();
        const QImage disabled = twins.at(i + 2)->grab().toImage();
        QVERIFY2(brightest(disabled, disabled.rect()) < brightest(enabled, enabled.rect()) - 60,
            twins.at(i)->metaObject()->className());
    }
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
