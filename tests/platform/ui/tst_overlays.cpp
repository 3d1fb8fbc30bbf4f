#include "KitTestSupport.h"
#include "ui/anim/Animation.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/Form.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/overlay/TypedTime.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

using kittest::watch;
using namespace ui;

namespace {

QPushButton *button(QWidget *root, const char *name)
{
    return root->findChild<QPushButton *>(QString::fromLatin1(name));
}

// A click on the barrier, away from any panel (top left corner of the window).
void clickBarrier(ModalLayer *layer)
{
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3));
}

} // namespace

class OverlaysTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFrame> frame;
    OverlayManager *overlays() { return frame->overlays(); }

private Q_SLOTS:
    void initTestCase() { Animation::setEnabled(false); }

    void init()
    {
        TestAnswers::clear();
        frame = std::make_unique<AppFrame>();
        frame->resize(800, 600);
        frame->navigator()->addRoute(QStringLiteral("/"), [](const RouteSettings &) {
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("home"));
            return page;
        });
        frame->navigator()->addRoute(QStringLiteral("/detail"), [](const RouteSettings &) {
            auto *page = new QLineEdit; // a control that takes focus and ignores Esc
            page->setObjectName(QStringLiteral("detail"));
            return page;
        });
        frame->navigator()->pushNamed(QStringLiteral("/"));
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    }

    void cleanup() { frame.reset(); }

    // The result is the pressed button's value; the barrier closes with null only when the
    // dialog allows it.
    void messageDialogResults_data()
    {
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("button") << true << "button" << QVariant(QStringLiteral("keep"));
        QTest::newRow("barrier closes") << true << "barrier" << QVariant();
        QTest::newRow("barrier ignored") << false << "barrier" << QVariant(QStringLiteral("stays"));
        QTest::newRow("back closes") << true << "back" << QVariant();
        QTest::newRow("back ignored") << false << "back" << QVariant(QStringLiteral("stays"));
    }
    void messageDialogResults()
    {
        QFETCH(bool, dismissible);
        QFETCH(QString, action);
        QFETCH(QVariant, expected);
        auto result = watch(overlays()->showMessage({ QStringLiteral("Title"), QStringLiteral("Body"),
                                { { QStringLiteral("Keep"), QStringLiteral("keep"), ButtonRole::Primary,
                                    QStringLiteral("keepButton") } },
                                dismissible, QStringLiteral("question") }),
            this);
        ModalLayer *layer = overlays()->topModal();
        QVERIFY(layer);
        QCOMPARE(layer->objectName(), QStringLiteral("question"));
        if (action == QLatin1String("button"))
            QTest::mouseClick(button(layer, "keepButton"), Qt::LeftButton);
        else if (action == QLatin1String("barrier"))
            clickBarrier(layer);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        if (expected == QVariant(QStringLiteral("stays"))) {
            QTest::qWait(50);
            QVERIFY(!result.done());
            QCOMPARE(overlays()->modalCount(), 1);
            return;
        }
        QTRY_VERIFY(result.done());
        QCOMPARE(result.get(), expected);
        QCOMPARE(overlays()->modalCount(), 0);
        QVERIFY(frame->navigator()->depth() == 1); // back was used by the dialog only
    }

    // The confirm button is disabled for the countdown, showing the seconds left, and a
    // click while it counts does nothing. When the count ends and its line goes, neither
    // button moves (the pointer waiting on it would miss).
    void countdownConfirm()
    {
        ConfirmDialog d;
        d.title = QStringLiteral("Delete member?");
        d.confirmText = QStringLiteral("Delete");
        d.destructive = true;
        d.countdownSeconds = 2;
        d.countdownHint = [](int n) { return QStringLiteral("Please wait %1s...").arg(n); };
        auto result = watch(overlays()->confirm(d), this);
        ModalLayer *layer = overlays()->topModal();
        auto *ok = button(layer, "confirmButton");
        auto *hint = layer->findChild<QLabel *>(QStringLiteral("confirmHint"));
        QVERIFY(ok && hint);
        QVERIFY(!ok->isEnabled());
        QCOMPARE(ok->text(), QStringLiteral("Wait 2s"));
        QCOMPARE(hint->text(), QStringLiteral("Please wait 2s..."));
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Wait 1s"), 2500);
        QVERIFY(!ok->isEnabled());
        QCOMPARE(hint->text(), QStringLiteral("Please wait 1s..."));
        QVERIFY(!result.done());
        auto *cancel = button(layer, "cancelButton");
        QApplication::processEvents();
        const QRect okWhileCounting(ok->mapTo(frame.get(), QPoint(0, 0)), ok->size());
        const QRect cancelWhileCounting(cancel->mapTo(frame.get(), QPoint(0, 0)), cancel->size());
        QTRY_VERIFY_WITH_TIMEOUT(ok->isEnabled(), 2500);
        QCOMPARE(ok->text(), QStringLiteral("Delete"));
        QVERIFY(hint->isHidden());
        QApplication::processEvents();
        QCOMPARE(QRect(ok->mapTo(frame.get(), QPoint(0, 0)), ok->size()), okWhileCounting);
        QCOMPARE(QRect(cancel->mapTo(frame.get(), QPoint(0, 0)), cancel->size()), cancelWhileCounting);
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(result.done());
        QCOMPARE(result.get(), true);
    }

    // A dialog opened from a sheet sits above it: back closes the dialog first, then the
    // sheet, and each opener gets its own result.
    void nestedModals()
    {
        auto sheet = watch(overlays()->showBottomSheet(new QLabel(QStringLiteral("Exercises"))), this);
        auto dialog = watch(overlays()->showMessage({ QStringLiteral("Sets") }), this);
        QCOMPARE(overlays()->modalCount(), 2);
        QVERIFY(frame->requestBack());
        QTRY_VERIFY(dialog.done());
        QVERIFY(!sheet.done());
        QCOMPARE(overlays()->modalCount(), 1);
        closeModal(overlays()->topModal()->content(), 3);
        QTRY_VERIFY(sheet.done());
        QCOMPARE(sheet.get(), QVariant(3));
    }

    void confirmCancelIsFalse()
    {
        auto result = watch(overlays()->confirm({ QStringLiteral("Log out?") }), this);
        QTest::mouseClick(button(overlays()->topModal(), "cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(result.done());
        QCOMPARE(result.get(), false);
    }

    // A status dialog closes by itself after its time, and a click outside does not
    // close it early.
    void selfClosingDialog()
    {
        auto done
            = watch(overlays()->showStatus({ QStringLiteral("Saved"), {}, StatusKind::Success, 400 }), this);
        ModalLayer *layer = overlays()->topModal();
        QVERIFY(layer);
        clickBarrier(layer);
        QVERIFY(!done.done());
        QCOMPARE(overlays()->modalCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(done.done(), 3000);
        QCOMPARE(overlays()->modalCount(), 0);
    }

    // One bar at a time: later bars wait, each for its own duration; hiding the current
    // one brings the next at once; clearing drops the waiting ones too.
    void snackBarQueue()
    {
        overlays()->showSnackBar({ QStringLiteral("first"), {}, 300 });
        overlays()->showSnackBar({ QStringLiteral("second"), QColor(Qt::red), 10000 });
        overlays()->showSnackBar({ QStringLiteral("third"), {}, 10000 });
        QCOMPARE(overlays()->currentSnackBarText(), QStringLiteral("first"));
        QCOMPARE(overlays()->pendingSnackBars(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(overlays()->currentSnackBarText(), QStringLiteral("second"), 3000);
        QTRY_COMPARE(frame->findChildren<QWidget *>(QStringLiteral("snackBar")).size(), 1);
        overlays()->hideCurrentSnackBar();
        QCOMPARE(overlays()->currentSnackBarText(), QStringLiteral("third"));
        overlays()->showSnackBar({ QStringLiteral("fourth") });
        overlays()->clearSnackBars();
        QCOMPARE(overlays()->currentSnackBarText(), QString());
        QCOMPARE(overlays()->pendingSnackBars(), 0);
    }

    void typedTimes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QTime>("time"); // invalid: no time
        QTest::newRow("hour") << "7" << QTime(7, 0);
        QTest::newRow("24-hour") << "19:05" << QTime(19, 5);
        QTest::newRow("digits only") << "1830" << QTime(18, 30);
        QTest::newRow("three digits") << "705" << QTime(7, 5);
        QTest::newRow("dot") << "07.05" << QTime(7, 5);
        QTest::newRow("am") << " 7:05 am " << QTime(7, 5);
        QTest::newRow("pm") << "6:30 PM" << QTime(18, 30);
        QTest::newRow("p.m.") << "6:30 p.m." << QTime(18, 30);
        QTest::newRow("short pm") << "7p" << QTime(19, 0);
        QTest::newRow("midnight") << "12:15 am" << QTime(0, 15);
        QTest::newRow("noon") << "12 pm" << QTime(12, 0);
        QTest::newRow("hour 24") << "24:00" << QTime();
        QTest::newRow("13 pm") << "13:00 pm" << QTime();
        QTest::newRow("minute 60") << "7:60" << QTime();
        QTest::newRow("words") << "seven" << QTime();
        QTest::newRow("empty") << "" << QTime();
    }

    void typedTimes()
    {
        QFETCH(QString, typed);
        QFETCH(QTime, time);
        QCOMPARE(readTypedTime(typed), time.isValid() ? std::optional<QTime>(time) : std::nullopt);
    }

    // The picker opens with its time selected: what is typed replaces it and is what it
    // gives. A text that is no time keeps it open with a message.
    void timePickerTakesTypedTime()
    {
        auto result = watch(overlays()->pickTime({ QTime(14, 0) }), this);
        ModalLayer *layer = overlays()->topModal();
        auto *edit = layer->findChild<QLineEdit *>(QStringLiteral("timeEdit"));
        QVERIFY(edit);
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, QStringLiteral("6:3O pm"));
        QTest::mouseClick(button(layer, "okButton"), Qt::LeftButton);
        QTest::qWait(20);
        QVERIFY(!result.done());
        QVERIFY(layer->findChild<QLabel *>(QStringLiteral("timeEditError"))->isVisible());
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("6:30 pm"));
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_VERIFY(result.done());
        QCOMPARE(result.get(), std::optional<QTime>(QTime(18, 30)));
    }

    // Every modal kind takes a queued answer without showing anything, and records what
    // was asked.
    void testSeams()
    {
        TestAnswers::push(ModalKind::Confirm, true);
        TestAnswers::push(ModalKind::DatePicker, QDate(2030, 1, 1));
        TestAnswers::push(ModalKind::File, QStringLiteral("/tmp/x.png"));
        TestAnswers::push(ModalKind::Sheet, QStringLiteral("IN"));
        auto c = watch(overlays()->confirm({ QStringLiteral("Sure?") }), this);
        auto d = watch(
            overlays()->pickDate({ QDate(2026, 5, 1), QDate(2026, 1, 1), QDate(2026, 12, 31) }), this);
        auto f = watch(overlays()->pickFile({}), this);
        auto s = watch(overlays()->showBottomSheet(new QLabel, { QStringLiteral("countrySheet") }), this);
        QCOMPARE(overlays()->modalCount(), 0);
        QTRY_VERIFY(c.done() && d.done() && f.done() && s.done());
        QCOMPARE(c.get(), true);
        QCOMPARE(d.get(), std::optional<QDate>(QDate(2026, 12, 31))); // clamped to the range
        QCOMPARE(f.get(), QStringLiteral("/tmp/x.png"));
        QCOMPARE(s.get(), QVariant(QStringLiteral("IN")));
        QCOMPARE(TestAnswers::asked(ModalKind::Confirm), QStringList { "Sure?" });
        QCOMPARE(TestAnswers::asked(ModalKind::Sheet), QStringList { "countrySheet" });
    }

    // A form dialog stays open while a field is invalid, shows the field's text, clears
    // it as soon as the field is fixed, and returns what the form collects.
    void formDialogValidation()
    {
        auto *form = new Form;
        auto *name = new QLineEdit;
        name->setObjectName(QStringLiteral("name"));
        form->addField(name,
            [name] { return name->text().trimmed().isEmpty() ? QStringLiteral("Required") : QString(); });
        FormDialog d;
        d.title = QStringLiteral("Add plan");
        d.form = form;
        d.collect = [name] { return QVariant(QVariantMap { { QStringLiteral("name"), name->text() } }); };
        auto result = watch(overlays()->showForm(d), this);
        ModalLayer *layer = overlays()->topModal();
        auto *error = layer->findChild<QLabel *>(QStringLiteral("nameError"));
        QVERIFY(error);
        QTest::mouseClick(button(layer, "saveButton"), Qt::LeftButton);
        QTest::qWait(20);
        QVERIFY(!result.done());
        QCOMPARE(form->errorText(name), QStringLiteral("Required"));
        QVERIFY(error->isVisible());
        QTest::keyClicks(name, QStringLiteral("Gold"));
        QVERIFY(!error->isVisible()); // re-checked live
        QTest::mouseClick(button(layer, "saveButton"), Qt::LeftButton);
        QTRY_VERIFY(result.done());
        QCOMPARE(result.get().toMap().value(QStringLiteral("name")), QVariant(QStringLiteral("Gold")));
    }

    // A sheet closes when dragged down far enough, settles back otherwise, and stays
    // when it may not be dismissed.
    void sheetDrag_data()
    {
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("closes");
        QTest::newRow("far") << true << 200 << true;
        QTest::newRow("short") << true << 20 << false;
        QTest::newRow("locked") << false << 200 << false;
    }
    void sheetDrag()
    {
        QFETCH(bool, dismissible);
        QFETCH(int, distance);
        QFETCH(bool, closes);
        auto *content = new QLabel(QStringLiteral("Pick a gym"));
        content->setMinimumHeight(240);
        ModalOptions o;
        o.objectName = QStringLiteral("gymSheet");
        o.barrierDismissible = dismissible;
        auto result = watch(overlays()->showBottomSheet(content, o), this);
        ModalLayer *layer = overlays()->topModal();
        const QRect panel = layer->panel()->geometry();
        QVERIFY(panel.bottom() >= layer->height() - 2); // anchored at the bottom
        const QPoint start(panel.center().x(), panel.top() + 8);
        QTest::mousePress(layer, Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, start + QPoint(0, distance),
            layer->mapToGlobal(start + QPoint(0, distance)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(layer, &move);
        QTest::mouseRelease(layer, Qt::LeftButton, {}, start + QPoint(0, distance));
        if (closes) {
            QTRY_VERIFY(result.done());
        } else {
            QTest::qWait(30);
            QVERIFY(!result.done());
            QCOMPARE(layer->panel()->geometry(), panel);
        }
    }

    // The frame layer sits above pages and modals and takes all input while shown; snack
    // bars stay above it.
    void frameLayerAbsorbsInput()
    {
        auto *page = frame->navigator()->currentPage();
        auto *pageButton = new QPushButton(QStringLiteral("Save"), page);
        pageButton->setGeometry(10, 10, 100, 30);
        pageButton->show();
        int clicks = 0;
        connect(pageButton, &QPushButton::clicked, this, [&] { ++clicks; });

        auto *offline = new QWidget;
        offline->setObjectName(QStringLiteral("offlineLayer"));
        overlays()->setFrameLayer(offline);
        offline->hide();
        QTest::mouseClick(pageButton, Qt::LeftButton);
        QCOMPARE(clicks, 1);

        overlays()->showMessage({ QStringLiteral("A dialog") });
        offline->show();
        QTRY_VERIFY(overlays()->isInputBlocked());
        overlays()->showSnackBar({ QStringLiteral("No internet") });
        QTest::mouseClick(pageButton, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        // Back is swallowed: the dialog below the layer stays.
        QVERIFY(frame->requestBack());
        QCOMPARE(overlays()->modalCount(), 1);
        // Stacking: modal < frame layer < snack bar.
        const auto kids = frame->children();
        const int modalAt = int(kids.indexOf(overlays()->topModal()));
        const int layerAt = int(kids.indexOf(offline));
        const int snackAt = int(kids.indexOf(frame->findChild<QWidget *>(QStringLiteral("snackBar"))));
        QVERIFY(modalAt < layerAt && layerAt < snackAt);

        offline->hide();
        overlays()->closeAllModals();
        QTRY_VERIFY(!overlays()->isInputBlocked());
        QTest::mouseClick(pageButton, Qt::LeftButton);
        QCOMPARE(clicks, 2);
    }

    // Esc, Alt+Left and the mouse back button all reach the page on top; a focused field
    // that ignores Esc passes it on.
    void backSources_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("esc") << "esc";
        QTest::newRow("alt+left") << "alt";
        QTest::newRow("mouse") << "mouse";
    }
    void backSources()
    {
        QFETCH(QString, source);
        auto result = watch(frame->navigator()->pushNamed(QStringLiteral("/detail")), this);
        auto *field = frame->navigator()->currentPage();
        field->setFocus();
        if (source == QLatin1String("esc"))
            QTest::keyClick(field, Qt::Key_Escape);
        else if (source == QLatin1String("alt"))
            QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier);
        else
            QTest::mouseClick(frame.get(), Qt::BackButton);
        QTRY_VERIFY(result.done());
        QCOMPARE(frame->navigator()->depth(), 1);
    }

    // The shell's handler gets back requests while its page is on top.
    void shellBackHandler()
    {
        int asked = 0;
        Navigator::setBackHandler(frame->navigator()->currentPage(), [&] {
            ++asked;
            return true;
        });
        QVERIFY(frame->requestBack());
        QCOMPARE(asked, 1);
    }

    // Closing the window asks the interceptor; only a yes closes it.
    void closeInterceptor()
    {
        int asked = 0;
        bool answer = false;
        frame->setCloseInterceptor([&]() -> QCoro::Task<bool> {
            ++asked;
            co_return answer;
        });
        frame->close();
        QTRY_COMPARE(asked, 1);
        QTest::qWait(20);
        QVERIFY(frame->isVisible());
        answer = true;
        frame->close();
        QTRY_VERIFY(!frame->isVisible());
        QCOMPARE(asked, 2);
    }
};

QTEST_MAIN(OverlaysTest)
#include "tst_overlays.moc"
