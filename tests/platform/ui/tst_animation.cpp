/*
 * Checks the animation helpers with the global switch off, where end states apply at once, and on,
 * where they arrive through the event loop. In both cases the finished notice comes later, so the
 * tests wait for it.
 */
#include "ui/anim/Animation.h"

#include <QtCore/QPropertyAnimation>
#include <QtTest/QtTest>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QWidget>

class AnimationTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test, also a failed one; the switch is global and would otherwise stay off
    // for the next test.
    void cleanup() { ui::Animation::setEnabled(true); }

    // With animations off every helper lands on its end state before returning, and the
    // finished notice still arrives (callers chain work on it).
    void disabledAppliesEndStateAtOnce()
    {
        ui::Animation::setEnabled(false);
        QWidget parent;
        parent.resize(400, 400);
        auto *w = new QWidget(&parent);
        w->setGeometry(100, 100, 100, 50);

        bool done = false;
        auto *a = ui::Animation::slide(w, QPoint(300, 0), QPoint(10, 20));
        ui::Animation::whenFinished(a, &parent, [&] { done = true; });
        // Compared before any event is handled, so the position can only have been set inside the
        // call.
        QCOMPARE(w->pos(), QPoint(10, 20));
        QTRY_VERIFY_WITH_TIMEOUT(done, 1000);

        ui::Animation::fadeOut(w);
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 0.0);

        ui::Animation::height(w, 50, 120);
        QCOMPARE(w->maximumHeight(), 120);
        QCOMPARE(w->minimumHeight(), 120);
    }

    void enabledRunsToEnd()
    {
        QWidget parent;
        auto *w = new QWidget(&parent);
        bool done = false;
        auto *a = ui::Animation::slide(w, QPoint(0, 0), QPoint(50, 0), 40);
        ui::Animation::whenFinished(a, &parent, [&] { done = true; });
        // No event has run since the start, so the widget cannot have arrived yet.
        QVERIFY(w->pos() != QPoint(50, 0));
        QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
        QCOMPARE(w->pos(), QPoint(50, 0));
    }
};

QTEST_MAIN(AnimationTest)
#include "tst_animation.moc"
