// The kit mechanisms that keep forms and overlays usable: Enter moves on and submits, in
// every dialog, sheet and page without them asking; Esc cancels a dialog and goes back one
// page; a form with edits not saved asks before any way back drops them; messages go when
// the user edits; a dialog grows downward from where it stands; snack
// bars stay above a bottom bar and off an open dialog; a floating button keeps room under
// itself; every control Tab reaches shows its focus; and a window cover takes every input
// while it is up.
#include "KitTestSupport.h"
#include "ui/anim/Animation.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/ErrorBanner.h"
#include "ui/controls/FloatingRoom.h"
#include "ui/controls/FocusRing.h"
#include "ui/controls/FormKeys.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/TabNavigators.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/overlay/TestAnswers.h"
#include "ui/overlay/WindowCover.h"
#include "ui/theme/Theme.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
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

// A key where the user's keys go now: the focused control, else the window.
void pressKey(QWidget *window, Qt::Key key)
{
    QWidget *target = QApplication::focusWidget();
    QTest::keyClick(target ? target : window, key);
}

// Whether a click at the centre of `w` lands on it (or a part of it), not on something laid
// over it.
bool clickReaches(QWidget *w)
{
    const QPoint centre = w->mapToGlobal(w->rect().center());
    QWidget *hit = QApplication::widgetAt(centre);
    return hit && (hit == w || w->isAncestorOf(hit));
}

std::unique_ptr<AppFrame> shownFrame(QSize size = { 900, 700 })
{
    auto frame = std::make_unique<AppFrame>();
    frame->resize(size);
    frame->navigator()->addRoute(QStringLiteral("/"), [](const RouteSettings &) { return new QWidget; });
    (void)frame->navigator()->pushNamed(QStringLiteral("/"));
    frame->show();
    frame->activateWindow();
    return frame;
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

    // Enter and Esc in every dialog of the kit, without the dialog asking for them: Enter
    // presses the default button (the focus starts there when there is no field to fill),
    // not one still counting down; Esc closes a dialog that a tap beside it closes, presses
    // "Cancel" in one that it does not, and leaves a self-closing one alone.
    void dialogsAnswerEnterAndEsc_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("outcome"); // "true", "false", "open"
        QTest::newRow("confirm, Enter confirms") << "confirm" << int(Qt::Key_Return) << "true";
        QTest::newRow("confirm, Esc cancels") << "confirm" << int(Qt::Key_Escape) << "false";
        QTest::newRow("must-answer confirm, Esc presses Cancel")
            << "mustAnswer" << int(Qt::Key_Escape) << "false";
        QTest::newRow("must-answer confirm, Enter confirms") << "mustAnswer" << int(Qt::Key_Enter) << "true";
        QTest::newRow("counting down, Enter does not confirm")
            << "countdown" << int(Qt::Key_Return) << "false";
        QTest::newRow("message, Enter presses OK") << "message" << int(Qt::Key_Return) << "true";
        QTest::newRow("self-closing, Esc leaves it") << "status" << int(Qt::Key_Escape) << "open";
    }
    void dialogsAnswerEnterAndEsc()
    {
        QFETCH(QString, dialog);
        QFETCH(int, key);
        QFETCH(QString, outcome);
        auto frame = shownFrame();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        std::optional<kittest::Pending<bool>> answer;
        std::optional<kittest::Pending<QVariant>> message;
        std::optional<kittest::PendingVoid> status;
        ConfirmDialog confirm;
        confirm.title = QStringLiteral("Confirm Payment");
        confirm.confirmText = QStringLiteral("Confirm");
        confirm.barrierDismissible = dialog != QLatin1String("mustAnswer");
        confirm.countdownSeconds = dialog == QLatin1String("countdown") ? 2 : 0;
        if (dialog == QLatin1String("message"))
            message = watch(
                frame->overlays()->showMessage({ QStringLiteral("✅ Member Renewed!"), {}, {}, true, {} }),
                this);
        else if (dialog == QLatin1String("status"))
            status = watch(
                frame->overlays()->showStatus({ QStringLiteral("Saved"), {}, StatusKind::Success, 60000 }),
                this);
        else
            answer = watch(frame->overlays()->confirm(confirm), this);
        QTest::qWait(20);
        pressKey(frame.get(), Qt::Key(key));
        if (outcome == QLatin1String("open")) {
            QTest::qWait(50);
            QCOMPARE(frame->overlays()->modalCount(), 1);
            QVERIFY(status && !status->done());
            return;
        }
        if (message) {
            QTRY_VERIFY(message->done());
            QCOMPARE(message->get(), QVariant(true));
            return;
        }
        QTRY_VERIFY(answer->done());
        QCOMPARE(answer->get(), outcome == QLatin1String("true"));
    }

    // A form in a dialog or sheet of a screen's own making: Enter moves through its fields,
    // then presses its one primary button, unless that is busy; Esc presses its "Cancel"
    // where a tap beside it does not close it.
    void screenDialogsGetEnterAndEsc_data()
    {
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<bool>("busy");
        QTest::newRow("dialog") << false << false;
        QTest::newRow("sheet") << true << false;
        QTest::newRow("dialog saving") << false << true;
    }
    void screenDialogsGetEnterAndEsc()
    {
        QFETCH(bool, sheet);
        QFETCH(bool, busy);
        auto frame = shownFrame();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        auto *name = new TextField(QStringLiteral("name"), QStringLiteral("Name"), content);
        auto *gender = new DropDown(QStringLiteral("gender"), QStringLiteral("Gender"), content);
        gender->setEntries({ { QStringLiteral("Male"), QStringLiteral("Male") } });
        auto *phone = new TextField(QStringLiteral("phone"), QStringLiteral("Phone"), content);
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), content);
        auto *add = new PrimaryButton(QStringLiteral("add"), QStringLiteral("Add"), content);
        for (QWidget *w : std::initializer_list<QWidget *> { name, gender, phone, cancel, add })
            layout->addWidget(w);
        add->setBusy(busy);
        connect(cancel, &QPushButton::clicked, content,
            [content] { closeModal(content, QStringLiteral("cancelled")); });
        connect(add, &QAbstractButton::clicked, content,
            [content] { closeModal(content, QStringLiteral("added")); });
        ModalOptions options;
        options.barrierDismissible = false;
        auto result = watch(sheet ? frame->overlays()->showBottomSheet(content, options)
                                  : frame->overlays()->showDialog(content, options),
            this);
        QTest::qWait(20);
        QCOMPARE(QApplication::focusWidget(), name->lineEdit()); // the first field to fill
        pressKey(frame.get(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), phone->lineEdit()); // past the choice made already
        gender->setFocus(); // Enter on the choice goes on to what is typed
        pressKey(frame.get(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), phone->lineEdit());
        pressKey(frame.get(), Qt::Key_Return);
        if (!busy) {
            QTRY_VERIFY(result.done());
            QCOMPARE(result.get(), QVariant(QStringLiteral("added")));
            return;
        }
        QTest::qWait(20);
        QVERIFY(!result.done());
        pressKey(frame.get(), Qt::Key_Escape);
        QTRY_VERIFY(result.done());
        QCOMPARE(result.get(), QVariant(QStringLiteral("cancelled")));
    }

    // On a page, Enter in its last field presses the page's one primary button; on a chip it
    // starts nothing, and with two primary buttons the last field's Enter picks none.
    void pageEnterPressesItsOnePrimaryFromAField()
    {
        auto frame = shownFrame();
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *amount = new TextField(QStringLiteral("amount"), QStringLiteral("Amount to Pay"), page);
        auto *chip = new Chip(QStringLiteral("cash"), QStringLiteral("Cash"), page);
        auto *confirm = new PrimaryButton(QStringLiteral("confirm"), QStringLiteral("Confirm Payment"), page);
        for (QWidget *w : std::initializer_list<QWidget *> { amount, chip, confirm })
            layout->addWidget(w);
        int presses = 0;
        connect(confirm, &QAbstractButton::clicked, page, [&presses] { ++presses; });
        (void)frame->navigator()->push(page);
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));

        pressEnter(amount);
        QCOMPARE(presses, 1);
        chip->setFocus();
        QTest::keyClick(chip, Qt::Key_Return);
        QCOMPARE(presses, 1);
        auto *other = new PrimaryButton(QStringLiteral("other"), QStringLiteral("Other"), page);
        layout->addWidget(other);
        other->show();
        pressEnter(amount);
        QCOMPARE(presses, 1);
    }

    // Esc goes back exactly one page, in the innermost navigator shown (a shell's tab): the
    // page below comes back as it was left (scrolled). Where no navigator can go back, it is
    // the page's own back request (a shell's answer at its tab's root).
    void escGoesBackOnePage()
    {
        auto frame = shownFrame();
        auto *shell = new QWidget;
        auto *tabs = new TabNavigators(shell);
        (new QVBoxLayout(shell))->addWidget(tabs);
        Navigator *tab = tabs->addNavigator(QStringLiteral("tab"));
        int shellAnswers = 0;
        Navigator::setBackHandler(shell, [&shellAnswers] {
            ++shellAnswers;
            return true;
        });
        (void)frame->navigator()->push(shell);
        (void)tab->push(new QWidget);
        auto *list = new QScrollArea;
        auto *rows = new QWidget;
        rows->setMinimumHeight(3000);
        list->setWidget(rows);
        (void)tab->push(list);
        (void)tab->push(new QWidget); // a profile opened from the list
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        list->verticalScrollBar()->setValue(1200);

        pressKey(frame.get(), Qt::Key_Escape);
        QCOMPARE(tab->depth(), 2);
        QCOMPARE(tab->currentPage(), list);
        QCOMPARE(list->verticalScrollBar()->value(), 1200);
        QCOMPARE(shellAnswers, 0);
        pressKey(frame.get(), Qt::Key_Escape);
        QCOMPARE(tab->depth(), 1);
        pressKey(frame.get(), Qt::Key_Escape);
        QCOMPARE(shellAnswers, 1);
        QCOMPARE(frame->navigator()->currentPage(), shell);
    }

    // A back handler hears where the request came from: Esc (which never ends the program),
    // or the system back of Alt+Left and the mouse back button.
    void backHandlersHearWhereBackCameFrom()
    {
        auto frame = shownFrame();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        QStringList heard;
        Navigator::setBackHandler(frame->navigator()->currentPage(), [&heard] {
            heard.append(Navigator::backSource() == BackSource::Escape ? QStringLiteral("Esc")
                                                                       : QStringLiteral("system"));
            return true;
        });
        frame->setFocus();
        QTest::keyClick(frame.get(), Qt::Key_Escape);
        QTest::keyClick(frame.get(), Qt::Key_Left, Qt::AltModifier);
        QTest::mouseClick(frame.get(), Qt::BackButton);
        QCOMPARE(heard, (QStringList { "Esc", "system", "system" }));
        QVERIFY(Navigator::backSource() == BackSource::System); // outside a request
    }

    // A form with edits not saved asks before it goes, whichever way the user leaves it: Esc
    // or Alt+Left on a page, Esc on a sheet or on a dialog that only its Cancel closes, a
    // click beside a sheet. "Keep Editing" keeps it with what was typed; "Discard" leaves.
    // What the program filled in is no edit: an untouched form goes at once.
    void leavingUnsavedEditsAsksFirst_data()
    {
        QTest::addColumn<QString>("where"); // page, sheet, dialog
        QTest::addColumn<QString>("how"); // esc, altLeft, beside
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QVariant>("answer"); // to the question; none: no question expected
        QTest::newRow("page, Esc, untouched") << "page"
                                              << "esc" << false << QVariant();
        QTest::newRow("page, Esc, keep editing") << "page"
                                                 << "esc" << true << QVariant(false);
        QTest::newRow("page, Esc, discard") << "page"
                                            << "esc" << true << QVariant(true);
        QTest::newRow("page, Alt+Left, keep editing") << "page"
                                                      << "altLeft" << true << QVariant(false);
        QTest::newRow("sheet, Esc, keep editing") << "sheet"
                                                  << "esc" << true << QVariant(false);
        QTest::newRow("sheet, Esc, discard") << "sheet"
                                             << "esc" << true << QVariant(true);
        QTest::newRow("sheet, click beside, keep editing") << "sheet"
                                                           << "beside" << true << QVariant(false);
        QTest::newRow("sheet, click beside, untouched") << "sheet"
                                                        << "beside" << false << QVariant();
        QTest::newRow("dialog, Esc, keep editing") << "dialog"
                                                   << "esc" << true << QVariant(false);
        QTest::newRow("dialog, Esc, discard") << "dialog"
                                              << "esc" << true << QVariant(true);
        QTest::newRow("dialog, Esc, untouched") << "dialog"
                                                << "esc" << false << QVariant();
    }
    void leavingUnsavedEditsAsksFirst()
    {
        QFETCH(QString, where);
        QFETCH(QString, how);
        QFETCH(bool, typed);
        QFETCH(QVariant, answer);
        TestAnswers::clear();
        auto frame = shownFrame();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        auto *form = new QWidget;
        auto *layout = new QVBoxLayout(form);
        auto *name = new TextField(QStringLiteral("name"), QStringLiteral("Name"), form);
        name->setText(QStringLiteral("Asha")); // filled by the program
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), form);
        layout->addWidget(name);
        layout->addWidget(cancel);
        connect(
            cancel, &QPushButton::clicked, form, [form] { closeModal(form, QStringLiteral("cancelled")); });
        EditTracker::track(form);

        std::function<bool()> gone;
        if (where == QLatin1String("page")) {
            (void)frame->navigator()->push(form);
            gone = [&frame] { return frame->navigator()->depth() == 1; };
        } else {
            ModalOptions options;
            options.barrierDismissible = where == QLatin1String("sheet");
            auto shown = std::make_shared<kittest::Pending<QVariant>>(
                watch(where == QLatin1String("sheet") ? frame->overlays()->showBottomSheet(form, options)
                                                      : frame->overlays()->showDialog(form, options),
                    this));
            gone = [shown] { return shown->done(); };
        }
        QTRY_VERIFY(name->isVisible());
        if (typed) {
            name->lineEdit()->setFocus();
            QTest::keyClicks(name->lineEdit(), QStringLiteral(" Rao"));
        }
        if (answer.isValid())
            TestAnswers::push(ModalKind::Confirm, answer);

        if (how == QLatin1String("esc")) {
            pressKey(frame.get(), Qt::Key_Escape);
        } else if (how == QLatin1String("altLeft")) {
            frame->setFocus();
            QTest::keyClick(frame.get(), Qt::Key_Left, Qt::AltModifier);
        } else {
            QTest::mouseClick(ModalLayer::of(form), Qt::LeftButton, {}, QPoint(5, 5));
        }

        if (!answer.isValid()) {
            QTRY_VERIFY(gone());
            QVERIFY(TestAnswers::asked(ModalKind::Confirm).isEmpty());
            return;
        }
        QTRY_COMPARE(
            TestAnswers::asked(ModalKind::Confirm), QStringList { QStringLiteral("discardEditsDialog") });
        if (answer.toBool()) {
            QTRY_VERIFY(gone());
            return;
        }
        QCoreApplication::processEvents();
        QVERIFY(!gone());
        QCOMPARE(name->text(), QStringLiteral("Asha Rao"));
    }

    // A snack bar never lies over an open dialog: below it, above it, or at the window's top
    // when the panel fills the window; the dialog's buttons stay reachable.
    void snackBarLeavesTheDialogFree_data()
    {
        QTest::addColumn<int>("contentHeight");
        QTest::addColumn<bool>("sheet");
        QTest::newRow("short dialog") << 120 << false;
        QTest::newRow("tall dialog") << 640 << false;
        QTest::newRow("tall sheet") << 560 << true;
    }
    void snackBarLeavesTheDialogFree()
    {
        QFETCH(int, contentHeight);
        QFETCH(bool, sheet);
        auto frame = shownFrame();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        auto *content = new QWidget;
        content->setMinimumHeight(contentHeight);
        auto *layout = new QVBoxLayout(content);
        layout->addStretch(1);
        auto *add = new QPushButton(QStringLiteral("Add"), content);
        layout->addWidget(add);
        ModalOptions options;
        options.barrierDismissible = false;
        (void)(sheet ? frame->overlays()->showBottomSheet(content, options)
                     : frame->overlays()->showDialog(content, options));
        QTest::qWait(20);
        frame->overlays()->showSnackBar({ QStringLiteral("Please enter both name and phone number") });
        auto *snack = frame->findChild<QWidget *>(QStringLiteral("snackBar"));
        QVERIFY(snack);
        const QWidget *panel = frame->overlays()->topModal()->panel();
        const QRect panelRect(panel->mapTo(frame.get(), QPoint(0, 0)), panel->size());
        const QRect addRect(add->mapTo(frame.get(), QPoint(0, 0)), add->size());
        QVERIFY(!snack->geometry().intersects(addRect));
        QVERIFY(snack->geometry().intersects(frame->rect()));
        if (panelRect.height() < frame->height() - 2 * snack->height() - 40)
            QVERIFY(!snack->geometry().intersects(panelRect));
        QVERIFY(clickReaches(add));
    }

    // A floating button keeps room under itself in the page's scrolling content: at the end
    // of the list the last row comes clear of it, also while it slides aside; hidden, the
    // room goes.
    void floatingButtonKeepsRoomUnderIt()
    {
        QWidget page;
        page.resize(400, 500);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(&page);
        scroll->setWidgetResizable(true);
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        QPushButton *last = nullptr;
        for (int i = 0; i < 20; ++i)
            column->addWidget(last = new QPushButton(QStringLiteral("Renew %1").arg(i)));
        scroll->setWidget(body);
        layout->addWidget(scroll);
        auto *fab
            = new FloatingActionButton(QStringLiteral("fab"), Icon::Add, QStringLiteral("Add Staff"), &page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QSize hint = fab->sizeHint();
        // Over the lower middle of the page, where the rows' buttons are.
        fab->setGeometry(0, 500 - hint.height() - 24, 400, hint.height());
        fab->raise();
        // Up to its top, and a gap.
        const int viewportBottom
            = scroll->viewport()->mapTo(&page, QPoint(0, scroll->viewport()->height())).y();
        QTRY_COMPARE(reservedRoom(scroll), viewportBottom - fab->y() + 12);
        QScrollBar *bar = scroll->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QVERIFY(clickReaches(last));

        const int room = reservedRoom(scroll);
        fab->move(fab->x() + 300, fab->y()); // slides aside
        QTest::qWait(20);
        QCOMPARE(reservedRoom(scroll), room);
        fab->hide();
        QTRY_COMPARE(reservedRoom(scroll), 0);
    }

    // Every control Tab reaches shows it has the focus while the keyboard is in use (kit
    // controls, plain buttons with the theme's own styles, a screen's own styled button); page
    // containers are no Tab stops, so digits typed after Tab land in the next field.
    void focusShowsWhereKeysGo_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : { "primary", "outlined", "floating", "chip", "toggle", "textButton",
                 "styledButton", "toolButton", "checkBox", "tile", "dropDown" })
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void focusShowsWhereKeysGo()
    {
        QFETCH(QString, kind);
        Theme::apply(*qApp);
        QVERIFY(focusring::isInstalled());
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *before = new QLineEdit(&window);
        layout->addWidget(before);
        QWidget *control = nullptr;
        if (kind == QLatin1String("primary"))
            control = new PrimaryButton(kind, QStringLiteral("Confirm Payment"));
        else if (kind == QLatin1String("outlined"))
            control = new OutlinedButton(kind, QStringLiteral("Back"));
        else if (kind == QLatin1String("floating"))
            control = new FloatingActionButton(kind, Icon::Receipt, QStringLiteral("Download PDF Report"));
        else if (kind == QLatin1String("chip"))
            control = new Chip(kind, QStringLiteral("Expired"));
        else if (kind == QLatin1String("toggle"))
            control = new Toggle(kind);
        else if (kind == QLatin1String("checkBox"))
            control = new QCheckBox(QStringLiteral("Workout meals"));
        else if (kind == QLatin1String("toolButton")) {
            auto *tool = new QToolButton;
            tool->setIcon(makeIcon(Icon::Bin, Theme::color(Token::Error)));
            control = tool;
        } else if (kind == QLatin1String("tile")) {
            auto *tile = new ListTile(kind, QStringLiteral("Receipt settings"));
            tile->setClickable(true);
            control = tile;
        } else if (kind == QLatin1String("dropDown")) {
            auto *drop = new DropDown(kind, QStringLiteral("Gender"));
            drop->setEntries({ { QStringLiteral("Male"), QStringLiteral("Male") } });
            control = drop;
        } else {
            auto *push = new QPushButton(QStringLiteral("Cancel"));
            push->setProperty("kind", "text");
            if (kind == QLatin1String("styledButton"))
                push->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
            control = push;
        }
        layout->addWidget(control);
        // A page container between the control and the next field.
        auto *scroll = new QScrollArea(&window);
        auto *inner = new QWidget;
        auto *after = new QLineEdit(inner);
        (new QVBoxLayout(inner))->addWidget(after);
        scroll->setWidget(inner);
        scroll->setWidgetResizable(true);
        layout->addWidget(scroll);
        window.resize(420, 360);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        focusring::setKeyboardMode(true);

        before->setFocus();
        const QImage plain = control->grab().toImage();
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), control);
        QVERIFY(focusring::keyboardMode());
        QVERIFY2(control->grab().toImage() != plain, "the focused control looks as it does unfocused");

        QTest::keyClick(control, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after); // not the scroll area on the way
        QTest::keyClicks(after, QStringLiteral("750"));
        QCOMPARE(after->text(), QStringLiteral("750"));

        // A click puts the keyboard away: no ring on what the mouse pressed.
        QTest::mouseClick(before, Qt::LeftButton);
        QVERIFY(!focusring::keyboardMode());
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

    // A page's floating button stays clear of a snack bar that would lie over it (a narrow
    // window); one beside the bar's span leaves the bar at the bottom.
    void snackBarStaysClearOfTheFloatingButton_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("lifted");
        QTest::newRow("narrow window") << 700 << true;
        QTest::newRow("wide window") << 1280 << false;
    }

    void snackBarStaysClearOfTheFloatingButton()
    {
        QFETCH(int, width);
        QFETCH(bool, lifted);
        AppFrame frame;
        frame.resize(width, 700);
        auto *page = new QWidget;
        auto *add
            = new FloatingActionButton(QStringLiteral("addButton"), Icon::Add, QStringLiteral("Add"), page);
        (void)frame.navigator()->push(page);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        const QSize hint = add->sizeHint();
        add->setGeometry(page->width() - hint.width() - 24, page->height() - hint.height() - 24, hint.width(),
            hint.height());

        frame.overlays()->showSnackBar({ QStringLiteral(
            "The server did not answer in time. Checking whether the workout plan was saved…") });
        auto *snack = frame.findChild<QWidget *>(QStringLiteral("snackBar"));
        QVERIFY(snack);
        const QRect button(add->mapTo(&frame, QPoint(0, 0)), add->size());
        QVERIFY(!snack->geometry().intersects(button));
        QCOMPARE(snack->geometry().bottom() < button.top(), lifted);
        frame.overlays()->clearSnackBars();
    }

    // A snack bar keeps clear of a page's primary button (a Confirm at the page's foot, a gate
    // button over its corner): it rises above one it would lie over, and stays at the foot
    // when the button is higher up or scrolled out of sight.
    void snackBarKeepsClearOfPrimaryButtons_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("lifted");
        QTest::newRow("confirm at the page's foot") << "foot" << true;
        QTest::newRow("gate button over the corner") << "corner" << true;
        QTest::newRow("confirm high up the page") << "top" << false;
        QTest::newRow("confirm scrolled below the view") << "scrolled away" << false;
    }
    void snackBarKeepsClearOfPrimaryButtons()
    {
        QFETCH(QString, place);
        QFETCH(bool, lifted);
        AppFrame frame;
        frame.resize(900, 700);
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *scroll = new QScrollArea(page);
        scroll->setWidgetResizable(true);
        layout->addWidget(scroll);
        auto *body = new QWidget;
        body->setMinimumHeight(place == QLatin1String("scrolled away") ? 2000 : 0);
        auto *column = new QVBoxLayout(body);
        scroll->setWidget(body);
        auto *confirm = new PrimaryButton(QStringLiteral("confirmButton"), QStringLiteral("Confirm"));
        if (place == QLatin1String("corner")) {
            confirm->setParent(page);
            confirm->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        } else if (place == QLatin1String("top")) {
            column->addWidget(confirm);
            column->addStretch(1);
        } else {
            column->addStretch(1);
            column->addWidget(confirm);
        }
        (void)frame.navigator()->push(page);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        if (place == QLatin1String("corner"))
            confirm->setGeometry(page->width() - 420, page->height() - 80, 400, 56);

        frame.overlays()->showSnackBar({ QStringLiteral("Not answered yet: the desk is checking whether "
                                                        "the payment was stored") });
        auto *snack = frame.findChild<QWidget *>(QStringLiteral("snackBar"));
        QVERIFY(snack);
        const QRect button(confirm->mapTo(&frame, QPoint(0, 0)), confirm->size());
        if (place != QLatin1String("scrolled away"))
            QVERIFY(!snack->geometry().intersects(button));
        QVERIFY(clickReaches(confirm) || place == QLatin1String("scrolled away"));
        // Lifted: just above the button; else at the window's foot.
        QCOMPARE(snack->geometry().bottom() < frame.height() - 40, lifted);
        if (lifted)
            QVERIFY(snack->geometry().bottom() < button.top());
        frame.overlays()->clearSnackBars();
    }

    // A sheet that slides in while a snack bar shows (or right after one was asked for) ends
    // with its buttons clear of the bar: the bar is placed for where the sheet comes to rest.
    void snackBarLeavesASlidingSheetFree()
    {
        Animation::setEnabled(true);
        const auto animationsOff = qScopeGuard([] { Animation::setEnabled(false); });
        auto frame = shownFrame();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        frame->overlays()->showSnackBar({ QStringLiteral("Opening WhatsApp...") });
        auto *content = new QWidget;
        content->setMinimumHeight(260);
        auto *layout = new QVBoxLayout(content);
        layout->addStretch(1);
        auto *confirm = new PrimaryButton(QStringLiteral("sheetConfirm"), QStringLiteral("Confirm"), content);
        layout->addWidget(confirm);
        (void)frame->overlays()->showBottomSheet(content);
        auto *snack = frame->findChild<QWidget *>(QStringLiteral("snackBar"));
        QVERIFY(snack);
        const QWidget *panel = frame->overlays()->topModal()->panel();
        const QRect resting = frame->overlays()->topModal()->restingPanelRect();
        // Once the sheet rests where it slid to, the bar lies beside it, off its Confirm.
        QTRY_COMPARE(panel->geometry(), resting);
        QTest::qWait(Animation::kShortMs + 50);
        const QRect button(confirm->mapTo(frame.get(), QPoint(0, 0)), confirm->size());
        QVERIFY(!snack->geometry().intersects(button));
        QVERIFY(!snack->geometry().intersects(QRect(panel->mapTo(frame.get(), QPoint(0, 0)), panel->size())));
        QVERIFY(clickReaches(confirm));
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
