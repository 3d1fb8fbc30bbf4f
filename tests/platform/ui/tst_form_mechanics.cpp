// The kit mechanisms that keep forms and overlays usable: Enter moves on and submits,
// messages go when the user edits, a dialog grows downward from where it stands, snack bars
// stay above a bottom bar, and a window cover takes every input while it is up.
#include "KitTestSupport.h"
#include "ui/anim/Animation.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/ErrorBanner.h"
#include "ui/controls/FormKeys.h"
#include "ui/controls/TextField.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/overlay/WindowCover.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using kittest::watch;
using namespace ui;

namespace {

// A form of three fields (the middle one hidden, as another role's field is) and a submit
// button that counts its presses.
struct ThreeFieldForm
{
    QWidget widget;
    TextField *first;
    TextField *hidden;
    TextField *last;
    PrimaryButton *submit;
    int presses = 0;

    ThreeFieldForm()
    {
        auto *layout = new QVBoxLayout(&widget);
        first = new TextField(QStringLiteral("first"), QStringLiteral("First"), &widget);
        hidden = new TextField(QStringLiteral("hidden"), QStringLiteral("Hidden"), &widget);
        last = new TextField(QStringLiteral("last"), QStringLiteral("Last"), &widget);
        submit = new PrimaryButton(QStringLiteral("submit"), QStringLiteral("Go"), &widget);
        for (QWidget *w : std::initializer_list<QWidget *> { first, hidden, last, submit })
            layout->addWidget(w);
        hidden->hide();
        QObject::connect(submit, &QAbstractButton::clicked, &widget, [this] { ++presses; });
    }
};

void pressEnter(TextField *field)
{
    field->lineEdit()->setFocus();
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
}

} // namespace

class FormMechanicsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Animation::setEnabled(false); }

    // Enter in a field with a later visible field moves there; in the last field it presses
    // the submit button, unless that is busy (a sign-in already running).
    void enterMovesOnThenSubmits()
    {
        ThreeFieldForm form;
        submitOnEnter(&form.widget, { form.submit });
        form.widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form.widget));

        pressEnter(form.first);
        QCOMPARE(form.presses, 0);
        QCOMPARE(form.widget.focusWidget(), form.last->lineEdit()); // the hidden field is skipped
        pressEnter(form.last);
        QCOMPARE(form.presses, 1);

        form.submit->setBusy(true);
        pressEnter(form.last);
        QCOMPARE(form.presses, 1);
        form.submit->setBusy(false);
        form.submit->setEnabled(false);
        pressEnter(form.last);
        QCOMPARE(form.presses, 1);
    }

    // A field's own message goes with the user's first change (the form set it, no
    // validator); with a validator it follows the text. A form-level message (banner) goes
    // on any edit by the user, not on text set by the program.
    void messagesClearWhenTheUserEdits()
    {
        ThreeFieldForm form;
        auto *banner = new ErrorBanner(QStringLiteral("banner"), &form.widget);
        form.widget.layout()->addWidget(banner);
        clearOnEdit({ form.first, form.last }, &form.widget, [banner] { banner->setMessage({}); });
        form.widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form.widget));

        form.first->setErrorText(QStringLiteral("Please enter a valid email address."));
        banner->setMessage(QStringLiteral("Incorrect email or password."));
        QVERIFY(banner->isVisible());
        form.first->setText(QStringLiteral("typed@by.program"));
        QCOMPARE(form.first->errorText(), QStringLiteral("Please enter a valid email address."));
        QCOMPARE(banner->message(), QStringLiteral("Incorrect email or password."));

        QTest::keyClick(form.first->lineEdit(), Qt::Key_M);
        QCOMPARE(form.first->errorText(), QString());
        QCOMPARE(banner->message(), QString());
        QTRY_VERIFY(!banner->isVisible());

        form.last->setValidator(
            [](const QString &t) { return t.size() < 3 ? QStringLiteral("Too short") : QString(); });
        QVERIFY(!form.last->validate());
        QTest::keyClick(form.last->lineEdit(), Qt::Key_A);
        QCOMPARE(form.last->errorText(), QStringLiteral("Too short"));
        QTest::keyClicks(form.last->lineEdit(), QStringLiteral("bc"));
        QCOMPARE(form.last->errorText(), QString());
    }

    // A dialog that gets taller (error lines appear) keeps its top where it was placed and
    // grows downward; Enter in its last field presses its one primary button.
    void dialogGrowsDownwardAndSubmitsOnEnter()
    {
        AppFrame frame;
        frame.resize(900, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        auto *name = new TextField(QStringLiteral("name"), QStringLiteral("Name"), content);
        auto *mail = new TextField(QStringLiteral("mail"), QStringLiteral("Email"), content);
        auto *save = new PrimaryButton(QStringLiteral("save"), QStringLiteral("Save"), content);
        layout->addWidget(name);
        layout->addWidget(mail);
        layout->addWidget(save);
        int saves = 0;
        connect(save, &QAbstractButton::clicked, content, [&saves] { ++saves; });
        auto result = watch(frame.overlays()->showDialog(content), this);
        ModalLayer *layer = frame.overlays()->topModal();
        QVERIFY(layer);
        QTest::qWait(20);
        const QRect before = layer->panel()->geometry();
        QVERIFY(before.top() > 24); // centred at first

        name->setErrorText(QStringLiteral("Name is required"));
        mail->setErrorText(QStringLiteral("Email is required"));
        QTRY_VERIFY(layer->panel()->height() > before.height());
        QCOMPARE(layer->panel()->geometry().top(), before.top());

        // A new window size centres it again.
        frame.resize(900, 800);
        QTRY_VERIFY(qAbs(layer->panel()->geometry().center().y() - layer->rect().center().y()) <= 1);

        pressEnter(name);
        QCOMPARE(frame.focusWidget(), mail->lineEdit());
        QCOMPARE(saves, 0);
        pressEnter(mail);
        QCOMPARE(saves, 1);
        layer->close();
        QTRY_VERIFY(result.done());
    }

    // Snack bars sit above a marked bottom bar while it is shown, at the bottom otherwise.
    void snackBarStaysAboveTheBottomBar()
    {
        AppFrame frame;
        frame.resize(900, 700);
        auto *page = frame.navigator();
        auto *bar = new QWidget(page);
        bar->setObjectName(QStringLiteral("bottomBar"));
        keepSnackBarsAbove(bar);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        bar->setGeometry(0, page->height() - 104, page->width(), 104);
        bar->show();

        frame.overlays()->showSnackBar({ QStringLiteral("Enrollment fee set: 500") });
        auto *snack = frame.findChild<QWidget *>(QStringLiteral("snackBar"));
        QVERIFY(snack);
        const QRect barRect(bar->mapTo(&frame, QPoint(0, 0)), bar->size());
        QVERIFY(!snack->geometry().intersects(barRect));
        QVERIFY(snack->geometry().bottom() < barRect.top());

        frame.overlays()->clearSnackBars();
        bar->hide();
        frame.overlays()->showSnackBar({ QStringLiteral("Saved") });
        // The bar just cleared may still be fading out: the newest is the last child.
        snack = frame.findChildren<QWidget *>(QStringLiteral("snackBar")).constLast();
        QVERIFY(snack);
        QVERIFY(snack->geometry().bottom() > barRect.top());
    }

    // A window cover spans the whole window, follows its size and takes every click and key
    // while it is up; gone, the window works again.
    void windowCoverTakesAllInput()
    {
        AppFrame frame;
        frame.resize(900, 700);
        auto *page = new QWidget;
        auto *field = new QLineEdit(page);
        auto *button = new QPushButton(QStringLiteral("Tab"), page);
        field->setGeometry(10, 10, 200, 30);
        button->setGeometry(10, 600, 100, 40); // where a bottom bar is
        (void)frame.navigator()->push(page);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        int clicks = 0;
        connect(button, &QPushButton::clicked, this, [&clicks] { ++clicks; });
        field->setFocus();

        auto *cover = new WindowCover(page, new QLabel(QStringLiteral("Logging out")));
        QCOMPARE(cover->geometry(), frame.rect());
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClicks(field, QStringLiteral("abc"));
        QCOMPARE(clicks, 0);
        QCOMPARE(field->text(), QString());
        frame.resize(1000, 720);
        QTRY_COMPARE(cover->geometry(), frame.rect());

        delete cover;
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QTest::keyClicks(field, QStringLiteral("abc"));
        QCOMPARE(field->text(), QStringLiteral("abc"));
    }
};

QTEST_MAIN(FormMechanicsTest)
#include "tst_form_mechanics.moc"
