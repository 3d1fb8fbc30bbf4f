/*
 * Drives the controls as a user would, with keys, pastes, clicks, drags and wheel turns, and
 * compares texts, signals and geometry afterwards. Tests with a table run once per row of their
 * _data function. Small pages with a list, a swipeable card or rows are built by the fixtures, and
 * the drags go to the window in its own coordinates. Reloads and searches are coroutines whose end
 * the test decides, by a flag or a delay. Movement is switched off for the whole run, so end
 * states can be compared directly after an action.
 */
#include "PointerDrags.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/controls/InputFilter.h"
#include "ui/controls/Lists.h"
#include "ui/controls/Motion.h"
#include "ui/controls/Painting.h"
#include "ui/controls/SearchField.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextArea.h"
#include "ui/controls/TextField.h"
#include "ui/controls/ToolTips.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Tokens.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QCoro/QCoroTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QToolTip>

using namespace std::chrono_literals;

namespace {

// A page that notes the keys no control inside it used.
class KeyCatcher : public QWidget
{
public:
    // In order of arrival; a key that a child control accepted never gets here.
    QList<int> keys;

protected:
    // Does not pass the event on to the base class, so a key that arrives here counts as used and
    // goes no further up.
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

// A page whose list can be pulled: empty room at the top, a clickable card, a button,
// selectable text, and enough rows under them to scroll. The reload runs until `release`.
struct PullPage
{
    // Held by value, while the widgets below are created without a parent. The layouts and the
    // scroll area hand them to this window, which deletes them when the page ends.
    QWidget window;
    QScrollArea *list = new QScrollArea;
    QWidget *room = new QWidget;
    ui::Card *card = new ui::Card(QStringLiteral("card"));
    QPushButton *button = new QPushButton(QStringLiteral("Button"));
    QLabel *selectable = new QLabel(QStringLiteral("Selectable text"));
    ui::PullToRefresh *pull = nullptr;
    int started = 0;
    int clicks = 0;
    // The running reload looks at this flag every 5 ms. Until a test sets it, the reload stays
    // under way, however long the test takes.
    bool release = false;

    PullPage()
    {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        // A plain widget that takes no press itself, so a drag from here begins on the list and
        // not on a control.
        room->setFixedHeight(60);
        column->addWidget(room);
        card->setClickable(true);
        card->setFixedHeight(90);
        (new QVBoxLayout(card))->addWidget(new QLabel(QStringLiteral("A card")));
        QObject::connect(card, &ui::Card::clicked, &window, [this] { ++clicks; });
        column->addWidget(card);
        column->addWidget(button);
        selectable->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(selectable);
        // Twelve rows of 70 px are 840 px, more than the 500 px window, so the list can scroll.
        for (int i = 0; i < 12; ++i) {
            auto *row = new ui::Card(QStringLiteral("row%1").arg(i));
            row->setFixedHeight(70);
            column->addWidget(row);
        }
        list->setObjectName(QStringLiteral("list"));
        list->setWidgetResizable(true);
        list->setWidget(content);
        (new QVBoxLayout(&window))->addWidget(list);
        // The reload refers to this object, so a page has to stay where it was built and must not
        // be copied.
        pull = new ui::PullToRefresh(list, [this]() -> QCoro::Task<void> {
            // Counted before the first wait, so a started reload shows in the count as soon as the
            // pull is released.
            ++started;
            while (!release)
                co_await QCoro::sleepFor(5ms);
        });
        window.resize(400, 500);
        window.show();
    }
    // The centre of a widget in window coordinates. It is only right once the window has been laid
    // out, so tests wait for the window to be exposed before they ask.
    QPoint at(QWidget *w) const { return w->mapTo(&window, w->rect().center()); }
    QWidget *indicator() const { return pull->indicator(); }
};

// A card that swipes away, alone on a page: a clickable face, a button and selectable text.
struct SwipePage
{
    QWidget window;
    ui::Card *card = new ui::Card(QStringLiteral("card"));
    QPushButton *button = new QPushButton(QStringLiteral("Menu"));
    QLabel *selectable = new QLabel(QStringLiteral("Selectable text"));
    QLabel *face = new QLabel(QStringLiteral("Bench press"));
    ui::SwipeToDismiss *swipe = nullptr;
    int clicks = 0;
    int dismissed = 0;

    explicit SwipePage(ui::SwipeToDismiss::Direction direction)
    {
        card->setClickable(true);
        auto *row = new QHBoxLayout(card);
        // The stretch gives the face the free width, so a swipe has a wide place to start beside
        // the button and the text.
        row->addWidget(face, 1);
        selectable->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(selectable);
        row->addWidget(button);
        QObject::connect(card, &ui::Card::clicked, &window, [this] { ++clicks; });
        swipe = new ui::SwipeToDismiss(QStringLiteral("swipe"), card, direction);
        QObject::connect(swipe, &ui::SwipeToDismiss::dismissed, &window, [this] { ++dismissed; });
        auto *column = new QVBoxLayout(&window);
        column->addWidget(swipe);
        // Takes up the height that is left, so the card keeps its natural height at the top of the
        // page.
        column->addStretch(1);
        window.resize(400, 300);
        window.show();
    }
    // The same as in PullPage: valid only after the layout has run.
    QPoint at(QWidget *w) const { return w->mapTo(&window, w->rect().center()); }
};

// Types `keys` into the focused widget as key presses: "\b" is Backspace, "\x7f" Delete,
// "\x01" Home, "\x05" End; anything else is typed as it is.
void press(QWidget *w, const QString &keys)
{
    // Each character is a key click of its own, so the field's filter sees every state in between,
    // as it would with a person typing. "999.50\b\b\b" is six characters typed and then three
    // deletions.
    for (const QChar c : keys) {
        switch (c.unicode()) {
        case 0x08:
            QTest::keyClick(w, Qt::Key_Backspace);
            break;
        case 0x7f:
            QTest::keyClick(w, Qt::Key_Delete);
            break;
        case 0x01:
            QTest::keyClick(w, Qt::Key_Home);
            break;
        case 0x05:
            QTest::keyClick(w, Qt::Key_End);
            break;
        default:
            // The simulated key presses of QTest know the keys of ASCII characters only. Others,
            // such as Devanagari digits, travel as the text of an unknown key.
            if (c.unicode() > 127) // a key of another script's layout
                QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
            else
                QTest::keyClicks(w, QString(c));
        }
    }
}

// How far the pointer has to move before a press counts as a drag, as the platform sets it. Pull
// distances are built on top of it, so they hold on platforms with different values.
int slop()
{
    return QGuiApplication::styleHints()->startDragDistance();
}

} // namespace

// Each slot is one test, run in the order declared here. The controls are built inside the tests,
// so a failed test leaves none of them behind for the next.
class TestControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Without this the swipe tests, which compare the card's offset right after the release, would
    // read a value from the middle of a movement.
    void initTestCase() { ui::motion::setEnabled(false); }

    void inputFilter_data();
    void inputFilter();
    void typedAndPastedTextIsFiltered();
    void editOfStoredTextKeepsTheRest_data();
    void editOfStoredTextKeepsTheRest();
    void shrinkingMaximumTrimsText();
    void phoneFieldCountsItsDigits();
    void numberReading_data();
    void numberReading();
    void numberAsShownOnceLeft_data();
    void numberAsShownOnceLeft();
    void numberFieldKeepsWhatIsTyped_data();
    void numberFieldKeepsWhatIsTyped();
    void numberFieldTakesPastedNumbers();
    void unreadNumberStopsASave();
    void messageLineKeepsItsHeight();
    void longMessageWraps();
    void dataLabelFollowsTextFontAndWidth_data();
    void dataLabelFollowsTextFontAndWidth();
    void dataLabelCutsALongTextAsAWholeOne_data();
    void dataLabelCutsALongTextAsAWholeOne();

    void textAreaCutsAtMaximum();
    void controlCharactersAreDropped_data();
    void controlCharactersAreDropped();

    void busyButtonIgnoresPresses();
    void doubleClickIsOneClick();
    void countdownLabelCountsDownAndRestores();

    void infiniteListTriggerDistance_data();
    void infiniteListTriggerDistance();
    void infiniteListAsksOncePerApproach();
    void infiniteListFillsShortView();
    void loadFailureRetriesByMouseKeysAndReturn();

    void searchIsDebounced();
    void searchDropsStaleAnswer();

    void refreshHoldsIndicatorUntilReloadEnds();

    void pullRefreshesOnceAndHoldsIndicator_data();
    void pullRefreshesOnceAndHoldsIndicator();
    void dragsThatAreNoPullReloadNothing_data();
    void dragsThatAreNoPullReloadNothing();
    void swipeRemovesOnlyPastItsShare_data();
    void swipeRemovesOnlyPastItsShare();
    void swipeAndPullShareNoDrag();

    void chipGroupModes();
    void dropDownValues();
    void dropDownListStaysInWindow();
    void dropDownChosenByClickAndKeys();
    void wheelOverClosedDropDownScrollsThePage();

    void toolTipsStayOnTheScreen_data();
    void toolTipsStayOnTheScreen();
};

void TestControls::inputFilter_data()
{
    // The kind travels as an int and is turned back in the test. A maximum of -1 means no limit.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    using K = ui::InputFilter::Kind;
    QTest::newRow("digits strip") << int(K::Digits) << 10 << "98 765-43210"
                                  << "9876543210";
    // The limit cuts at the end: of ten digits with a maximum of 9 the first nine stay.
    QTest::newRow("digits cut at max") << int(K::Digits) << 9 << "1234567890"
                                       << "123456789";
    QTest::newRow("digits no max") << int(K::Digits) << -1 << "a1b2c3"
                                   << "123";
    // This kind keeps ASCII digits only and drops the others without converting them. Reading a
    // number is different: there Devanagari digits come out as ASCII ones.
    QTest::newRow("digits drop non-ascii digits") << int(K::Digits) << -1 << QString::fromUtf8("١٢3") << "3";
    // The apostrophe and the 2 go, but the blank before the 2 stays, as the filter does not trim.
    QTest::newRow("name keeps letters space dash") << int(K::LettersSpaceDash) << 50 << "Anne-Marie O'Neil 2"
                                                   << "Anne-Marie ONeil ";
    QTest::newRow("name unicode letters")
        << int(K::LettersSpaceDash) << 50 << QString::fromUtf8("Zoë Ångström")
        << QString::fromUtf8("Zoë Ångström");
    QTest::newRow("name max 5") << int(K::LettersSpaceDash) << 5 << "Abcdefg"
                                << "Abcde";
    // A carriage return and a line feed both vanish, and nothing is put in their place.
    QTest::newRow("any drops line breaks") << int(K::Any) << -1 << "a\nb\r\nc"
                                           << "abc";
    // Vowel signs are combining marks in Unicode, not letters. A filter that asked only for
    // letters would break such names.
    QTest::newRow("name in Devanagari keeps its vowel signs")
        << int(K::LettersSpaceDash) << 50 << QString::fromUtf8("राहुल शर्मा") << QString::fromUtf8("राहुल शर्मा");
    QTest::newRow("name in Tamil keeps its vowel signs")
        << int(K::LettersSpaceDash) << 50 << QString::fromUtf8("முருகன் செல்வம்")
        << QString::fromUtf8("முருகன் செல்வம்");
    // The kept letters close up: "Ann", two dropped characters and "a" give "Anna".
    QTest::newRow("name drops a NUL and a direction mark")
        << int(K::LettersSpaceDash) << 50 << QStringLiteral("Ann") + QChar(0) + QChar(0x200F) + "a"
        << "Anna";
    QTest::newRow("digits drop a NUL") << int(K::Digits) << 10 << QStringLiteral("98") + QChar(0) + "45"
                                       << "9845";
}

void TestControls::inputFilter()
{
    QFETCH(int, kind);
    QFETCH(int, max);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    ui::InputFilter filter(ui::InputFilter::Kind(kind), max);
    QCOMPARE(filter.apply(input), expected);
    // The caret starts behind the whole input and has to end behind what is left: for "a1b2c3" it
    // goes from 6 to 3.
    int pos = int(input.size());
    QString edited = input;
    // The validator repairs the text in place and then accepts it. A refusal would make the line
    // edit throw away the whole paste.
    QCOMPARE(filter.validate(edited, pos), QValidator::Acceptable);
    QCOMPARE(edited, expected);
    QCOMPARE(pos, int(expected.size()));
}

void TestControls::typedAndPastedTextIsFiltered()
{
    ui::TextField field(QStringLiteral("phone"), QStringLiteral("Mobile Number"));
    field.setInputFilter(ui::InputFilter::digitsOnly(10));
    field.show();
    // Seven keys, of which the "a" and the "-" leave nothing behind.
    QTest::keyClicks(field.lineEdit(), QStringLiteral("98a76-5"));
    QCOMPARE(field.text(), QStringLiteral("98765"));
    // Typing in the middle keeps the caret after what was typed.
    field.lineEdit()->setCursorPosition(2);
    // From position 2 in "98765" the "x" is dropped and the "0" goes in, so the caret stands at 3.
    // A caret moved by both keys would be at 4.
    QTest::keyClicks(field.lineEdit(), QStringLiteral("x0"));
    QCOMPARE(field.text(), QStringLiteral("980765"));
    QCOMPARE(field.lineEdit()->cursorPosition(), 3);
    // A paste longer than the maximum is cut, not refused.
    field.lineEdit()->selectAll();
    field.lineEdit()->insert(QStringLiteral("+91 98765 43210 99"));
    // The digits of the paste are 91987654321099; the first ten stay, country code included.
    QCOMPARE(field.text(), QStringLiteral("9198765432"));
    // Programmatic text goes through the filter and leaves the caret at the end.
    field.setText(QStringLiteral("12-34"));
    QCOMPARE(field.text(), QStringLiteral("1234"));
    QCOMPARE(field.lineEdit()->cursorPosition(), 4);
}

void TestControls::shrinkingMaximumTrimsText()
{
    ui::TextField field(QStringLiteral("phone"));
    field.setInputFilter(ui::InputFilter::digitsOnly(10));
    field.setText(QStringLiteral("9876543210"));
    // The country changes to one with 9 national digits.
    field.setMaxLength(9);
    // The cut happens when the limit changes, without waiting for an edit.
    QCOMPARE(field.text(), QStringLiteral("987654321"));
    field.setMaxLength(10);
    field.lineEdit()->end(false);
    // The digit cut before does not come back by itself. The typed 0 fills the tenth place, and
    // the 5 finds no room.
    QTest::keyClicks(field.lineEdit(), QStringLiteral("05"));
    QCOMPARE(field.text(), QStringLiteral("9876543210"));
}

void TestControls::phoneFieldCountsItsDigits()
{
    ui::TextField field(QStringLiteral("phone"), QStringLiteral("Mobile (10 digits)"));
    field.setExpectedDigits(10);
    field.show();
    QCOMPARE(field.countText(), QString()); // nothing typed, nothing to count
    // Taken while no count is shown, to compare with the height once there is one.
    const int height = field.height();
    QTest::keyClicks(field.lineEdit(), QStringLiteral("98a45"));
    QCOMPARE(field.text(), QStringLiteral("9845"));
    QCOMPARE(field.countText(), QStringLiteral("4 of 10 digits"));
    QCOMPARE(field.height(), height); // the line was there from the start
    // A form's error stands before the count; an edit takes it away again.
    field.setErrorText(QStringLiteral("Enter 10 digits"));
    // Six more digits complete the ten: 9845 and 000012. The first of them takes the error away,
    // and a complete number shows no count.
    QTest::keyClicks(field.lineEdit(), QStringLiteral("000012"));
    QCOMPARE(field.errorText(), QString());
    QCOMPARE(field.countText(), QString());
    QTest::keyClicks(field.lineEdit(), QStringLiteral("3"));
    // The eleventh digit was not taken, as the field is full at ten.
    QCOMPARE(field.text(), QStringLiteral("9845000012"));
    // A country of fewer digits keeps the number, and its count says so.
    field.setExpectedDigits(9);
    // Unlike setMaxLength() on a plain digit field, a smaller expected count cuts nothing. The
    // user sees what is too many and decides.
    QCOMPARE(field.text(), QStringLiteral("9845000012"));
    QCOMPARE(field.countText(), QStringLiteral("10 digits: 1 too many"));
    // Nine digits are left, which is now a complete number, so the count goes.
    QTest::keyClick(field.lineEdit(), Qt::Key_Backspace);
    QCOMPARE(field.countText(), QString());
}

void TestControls::numberReading_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("wholeOnly");
    QTest::addColumn<int>("maxDigits");
    QTest::addColumn<QString>("expected"); // the digits kept, or "!" + the start of the refusal
    QTest::newRow("plain") << "1500" << true << -1 << "1500";
    QTest::newRow("leading zeros kept") << "007" << true << -1 << "007";
    QTest::newRow("decimal into whole") << "999.50" << true << -1 << "!Whole numbers only";
    QTest::newRow("decimal point being typed") << "999." << true << -1 << "!Whole numbers only";
    // Decimals that are all zero change no value, so the whole number is read; "999.50" above
    // would lose something and is refused.
    QTest::newRow("zero decimals are whole") << "1,500.00" << true << -1 << "1500";
    QTest::newRow("decimal kept") << "999.50" << false << -1 << "999.50";
    QTest::newRow("grouping and currency after") << "1,500.50 Rs" << false << -1 << "1500.50";
    QTest::newRow("rupee sign, indian grouping") << QString::fromUtf8("₹1,50,000") << true << -1 << "150000";
    // Indian grouping has three digits at the end and pairs before them: 1, 23, 45, 678.
    QTest::newRow("indian grouping, crore") << "1,23,45,678" << true << -1 << "12345678";
    QTest::newRow("international grouping") << "1,234,567" << true << -1 << "1234567";
    QTest::newRow("space grouping") << QString::fromUtf8("1 500") << true << -1 << "1500";
    QTest::newRow("Rs. before, slash-dash after") << "Rs. 2,000/-" << true << -1 << "2000";
    QTest::newRow("currency code") << "INR 750" << true << -1 << "750";
    QTest::newRow("currency code after") << "750 USD" << true << -1 << "750";
    QTest::newRow("three letters before") << "abc 500" << true << -1 << "!Not a number";
    QTest::newRow("three letters after") << "500 xyz" << true << -1 << "!Not a number";
    // ALL is a currency code as well. Only the upper-case form can pass as one, or an ordinary
    // word after a number would be swallowed.
    QTest::newRow("a word that is a code in lower case") << "500 all" << true << -1 << "!Not a number";
    QTest::newRow("devanagari digits") << QString::fromUtf8("१२००") << true << -1 << "1200";
    // One comma at the end may be the start of a group, so the answer is advice on typing and not
    // the plain refusal.
    QTest::newRow("comma being typed") << "1," << true << -1 << "!Type the digits without commas";
    // After a comma the last group needs three digits in both groupings. Two could be decimals,
    // and reading them as 99950 would be a hundred times too much.
    QTest::newRow("comma as decimal comma") << "999,50" << true << -1 << "!Not a number";
    QTest::newRow("broken groups") << "1,5000" << true << -1 << "!Not a number";
    // Ends in two groups of three but has pairs before them, so it fits neither grouping as a
    // whole.
    QTest::newRow("mixed indian and western") << "12,34,567,890" << true << -1 << "!Not a number";
    // A point followed by a comma is not turned round into 1500.50; the form is refused even where
    // decimals are allowed.
    QTest::newRow("european form") << "1.500,50" << false << -1 << "!Not a number";
    QTest::newRow("two points") << "1.2.3" << false << -1 << "!Not a number";
    QTest::newRow("letter inside") << "12a4" << true << -1 << "!Not a number";
    QTest::newRow("words only") << "abc" << true << -1 << "!Not a number";
    QTest::newRow("negative") << "-500" << true << -1 << "!Cannot be negative";
    // The limit counts digits, not characters: "1,000" has four digits, one more than the three
    // allowed.
    QTest::newRow("longer than allowed") << "1,000" << true << 3 << "!At most 3 digits";
    // Blanks alone are no error; they read as an empty number, so a field left empty does not
    // count as unreadable.
    QTest::newRow("empty") << "  " << true << -1 << "";
}

void TestControls::numberReading()
{
    QFETCH(QString, input);
    QFETCH(bool, wholeOnly);
    QFETCH(int, maxDigits);
    QFETCH(QString, expected);
    const ui::InputFilter::Reading r = ui::InputFilter::readNumber(input, wholeOnly, maxDigits);
    // The mark is cut off and the rest compared with the start of the message, so the wording
    // after it may change freely.
    if (expected.startsWith(QLatin1Char('!'))) {
        QVERIFY2(!r.ok(), qPrintable(r.text));
        QVERIFY2(r.error.startsWith(expected.mid(1)), qPrintable(r.error));
    } else {
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.text, expected);
    }
}

// The number a field shows once the user has left it: the number its text reads as, written
// plainly; a text that reads as no number stays as it is.
void TestControls::numberAsShownOnceLeft_data()
{
    QTest::addColumn<bool>("wholeOnly");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // One zero has to stay; stripping all leading zeros would leave an empty field.
    QTest::newRow("zeros") << true << "000"
                           << "0";
    QTest::newRow("leading zeros") << true << "007"
                                   << "7";
    QTest::newRow("grouped with a mark") << true << "Rs 1,500"
                                         << "1500";
    QTest::newRow("blanks around") << true << " 42 "
                                   << "42";
    // Does not read as a whole number, so it stays for the user to correct instead of being
    // rounded.
    QTest::newRow("decimal into whole") << true << "999.50"
                                        << "999.50";
    QTest::newRow("no number") << true << "abc"
                               << "abc";
    QTest::newRow("empty") << true << ""
                           << "";
    // The point goes with nothing behind it, and a missing whole part below is filled with 0.
    QTest::newRow("point without decimals") << false << "5."
                                            << "5";
    QTest::newRow("decimals without a whole") << false << ".5"
                                              << "0.5";
    // Leading zeros go, but the zero at the end of the decimals stays: "007.50" becomes "7.50".
    QTest::newRow("decimals kept as typed") << false << "007.50"
                                            << "7.50";
}

void TestControls::numberAsShownOnceLeft()
{
    QFETCH(bool, wholeOnly);
    QFETCH(QString, typed);
    // The factory functions return a new filter, which no field takes over here, so the pointer
    // has to free it.
    std::unique_ptr<ui::InputFilter> filter(
        wholeOnly ? ui::InputFilter::wholeNumber() : ui::InputFilter::decimalNumber());
    // Compares with the column "shown" of the current row.
    QTEST(filter->normalised(typed), "shown");
}

void TestControls::editOfStoredTextKeepsTheRest_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    using K = ui::InputFilter::Kind;
    // Has 12 digits, two more than the maximum of 10 in the first rows. Filtered as new input it
    // would lose its blanks and its last two digits.
    const QString phone = QStringLiteral("+91 80 4000 1234");
    // Only the 4 goes. The blanks and the plus, which the filter would not let anyone type, stay
    // as stored.
    QTest::newRow("backspace at the end") << int(K::Digits) << 10 << phone << "\x05\b"
                                          << "+91 80 4000 123";
    // Delete at the start takes the plus alone; the other foreign characters stay.
    QTest::newRow("delete at the start") << int(K::Digits) << 10 << phone << "\x01\x7f"
                                         << "91 80 4000 1234";
    // Past the maximum already: typing adds nothing, deleting still works.
    QTest::newRow("no room to type") << int(K::Digits) << 10 << phone << "\x055" << phone;
    // With a maximum of 20 there is room: the "x" is dropped and the 9 is added behind the stored
    // text.
    QTest::newRow("letters typed are dropped") << int(K::Digits) << 20 << phone << "\x05x9" << phone + "9";
    // The apostrophe was stored and stays, although typing one into such a field would leave
    // nothing.
    QTest::newRow("a name keeps its apostrophe") << int(K::LettersSpaceDash) << 50 << "O'Neil"
                                                 << "\x05s"
                                                 << "O'Neils";
}

void TestControls::editOfStoredTextKeepsTheRest()
{
    QFETCH(int, kind);
    QFETCH(int, max);
    QFETCH(QString, stored);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    ui::TextField field(QStringLiteral("field"), QStringLiteral("Field"));
    field.setInputFilter(new ui::InputFilter(ui::InputFilter::Kind(kind), max));
    field.show();
    // Puts the text in without the filter, unlike setText(), which would already have changed it
    // here.
    field.setTextAsIs(stored);
    QCOMPARE(field.text(), stored);
    field.lineEdit()->setFocus();
    press(field.lineEdit(), keys);
    QCOMPARE(field.text(), expected);
}

void TestControls::numberFieldKeepsWhatIsTyped_data()
{
    QTest::addColumn<bool>("whole");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("note"); // the start of the note under the field
    // Had the point been dropped, the field would read 99950 without a word.
    QTest::newRow("decimal into whole") << true << -1 << "999.50"
                                        << "999.50"
                                        << "Whole numbers only";
    QTest::newRow("zero decimals into whole") << true << -1 << "1500.05"
                                              << "1500.05"
                                              << "Whole numbers only";
    QTest::newRow("grouping comma") << true << -1 << "1,500"
                                    << "1,500"
                                    << "Type the digits without commas";
    QTest::newRow("decimal comma") << true << -1 << "999,50"
                                   << "999,50"
                                   << "Not a number";
    QTest::newRow("letter inside") << true << -1 << "12a4"
                                   << "12a4"
                                   << "Not a number";
    QTest::newRow("minus") << true << -1 << "-5"
                           << "-5"
                           << "Cannot be negative";
    // A number too long stays whole with a note, whereas a digit filter would cut it. A number cut
    // short would be another amount.
    QTest::newRow("past the maximum") << true << 3 << "1000"
                                      << "1000"
                                      << "At most 3 digits";
    // The three deletions take the 0, the 5 and the point. The note has to go as soon as the rest
    // reads.
    QTest::newRow("fixed with backspace") << true << -1 << "999.50\b\b\b"
                                          << "999" << QString();
    QTest::newRow("whole") << true << -1 << "1500"
                           << "1500" << QString();
    QTest::newRow("decimal") << false << -1 << "12.5"
                             << "12.5" << QString();
    QTest::newRow("two points") << false << -1 << "1.2.3"
                                << "1.2.3"
                                << "Not a number";
    // The digits are turned into ASCII as they are typed, so the field's text can be used as a
    // number without another step.
    QTest::newRow("devanagari digits") << true << -1 << QString::fromUtf8("१२००") << "1200" << QString();
}

void TestControls::numberFieldKeepsWhatIsTyped()
{
    QFETCH(bool, whole);
    QFETCH(int, max);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    QFETCH(QString, note);
    ui::TextField price(QStringLiteral("price"), QStringLiteral("Price"));
    price.setInputFilter(whole ? ui::InputFilter::wholeNumber(max) : ui::InputFilter::decimalNumber());
    price.show();
    price.lineEdit()->setFocus();
    // Typed key by key: a character the field does not take is kept with a note, never
    // dropped so that the digits after it join the ones before.
    press(price.lineEdit(), keys);
    QCOMPARE(price.text(), expected);
    // The note, readsAsNumber() and validate() have to agree: either all three accept the text, or
    // all three object.
    if (note.isEmpty()) {
        QVERIFY2(price.noticeText().isEmpty(), qPrintable(price.noticeText()));
        QVERIFY(price.readsAsNumber());
        QVERIFY(price.validate());
    } else {
        QVERIFY2(price.noticeText().startsWith(note), qPrintable(price.noticeText()));
        QVERIFY(!price.readsAsNumber());
        QVERIFY(!price.validate());
    }
}

void TestControls::numberFieldTakesPastedNumbers()
{
    ui::TextField price(QStringLiteral("price"), QStringLiteral("Price"));
    price.setInputFilter(ui::InputFilter::wholeNumber());
    price.show();
    // Watches the text the field reports, which must be the converted number and not the paste.
    QSignalSpy edited(&price, &ui::TextField::textEdited);
    // A paste that reads as a number goes in as its digits, over the selection.
    price.lineEdit()->insert(QString::fromUtf8("₹1,50,000"));
    QCOMPARE(price.text(), QStringLiteral("150000"));
    QVERIFY(price.noticeText().isEmpty());
    // Earlier signals are left open; the last word to listeners has to be the digits.
    QCOMPARE(edited.last().first().toString(), QStringLiteral("150000"));
    // With everything selected the paste replaces the old number; without it the new digits would
    // join 150000.
    price.lineEdit()->selectAll();
    price.lineEdit()->insert(QStringLiteral("Rs. 2,000/-"));
    QCOMPARE(price.text(), QStringLiteral("2000"));
    // One that does not read stays as pasted, with the note.
    price.lineEdit()->selectAll();
    price.lineEdit()->insert(QStringLiteral("999.50"));
    // The text stays as pasted, since dropping the point would make it 99950.
    QCOMPARE(price.text(), QStringLiteral("999.50"));
    QVERIFY(price.noticeText().startsWith(QStringLiteral("Whole numbers only")));

    ui::TextField rate(QStringLiteral("rate"), QStringLiteral("Rate"));
    rate.setInputFilter(ui::InputFilter::decimalNumber());
    rate.show();
    rate.lineEdit()->insert(QStringLiteral("1,500.50 Rs"));
    // Comma and currency mark go, while the point and both decimals stay for a decimal field.
    QCOMPARE(rate.text(), QStringLiteral("1500.50"));

    // Text set by the program is never turned into another value, and a maximum that
    // shrinks does not cut a number.
    ui::TextField percent(QStringLiteral("percent"), QStringLiteral("Value"));
    percent.setInputFilter(ui::InputFilter::wholeNumber());
    percent.setText(QStringLiteral("1500"));
    percent.setMaxLength(3);
    // A cut to three digits would turn 1500 into 150. The number stays and the note says what is
    // wrong.
    QCOMPARE(percent.text(), QStringLiteral("1500"));
    QVERIFY(percent.noticeText().startsWith(QStringLiteral("At most 3 digits")));
}

void TestControls::unreadNumberStopsASave()
{
    // A form below the fold of its page: the field that does not read yet is found, takes
    // the focus and is scrolled into view; once it reads, nothing stops the save.
    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    outer->addWidget(area);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *name = new ui::TextField(QStringLiteral("name"), QStringLiteral("Name"));
    column->addWidget(name);
    auto *spacer = new QWidget;
    // Three times the height of the window, so the amount field starts out of sight.
    spacer->setFixedHeight(900);
    column->addWidget(spacer);
    auto *amount = new ui::TextField(QStringLiteral("amount"), QStringLiteral("Amount"));
    amount->setInputFilter(ui::InputFilter::wholeNumber());
    column->addWidget(amount);
    auto *hidden = new ui::TextField(QStringLiteral("hidden"), QStringLiteral("Hidden"));
    hidden->setInputFilter(ui::InputFilter::wholeNumber());
    // Unreadable on purpose, but hidden: a field the user cannot see must not stop the save.
    hidden->setText(QStringLiteral("1.5"));
    hidden->hide();
    column->addWidget(hidden);
    area->setWidget(content);
    window.resize(360, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The amount is still empty and the hidden field is skipped, so nothing is in the way.
    QCOMPARE(ui::focusUnreadNumber(&window), nullptr);
    amount->lineEdit()->setFocus();
    QTest::keyClicks(amount->lineEdit(), QStringLiteral("12.5"));
    // Focus and scroll position are moved away first, so that only the call below can have brought
    // them to the field.
    name->lineEdit()->setFocus();
    area->verticalScrollBar()->setValue(0);
    QCOMPARE(ui::focusUnreadNumber(&window), amount);
    QTRY_VERIFY(amount->lineEdit()->hasFocus());
    // The field's rectangle in the coordinates of the visible part; it has to lie inside as a
    // whole, not just touch it.
    const QRect shown(amount->mapTo(area->viewport(), QPoint(0, 0)), amount->size());
    QVERIFY2(area->viewport()->rect().contains(shown), "the field is scrolled into view");
    // Two deletions take the 5 and the point, which leaves the whole number 12.
    QTest::keyClick(amount->lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(amount->lineEdit(), Qt::Key_Backspace);
    QCOMPARE(amount->text(), QStringLiteral("12"));
    QCOMPARE(ui::focusUnreadNumber(&window), nullptr);
}

void TestControls::messageLineKeepsItsHeight()
{
    // A field that can show a message has room for it from the start; a field that showed
    // one keeps the room when it goes.
    ui::TextField amount(QStringLiteral("amount"), QStringLiteral("Amount"));
    amount.setInputFilter(ui::InputFilter::wholeNumber());
    // Measured before any message exists. Were the room added later, the fields below would jump
    // while the user types.
    const int amountHeight = amount.height();
    amount.show();
    amount.lineEdit()->insert(QStringLiteral("1.5"));
    QVERIFY(!amount.noticeText().isEmpty());
    QCOMPARE(amount.height(), amountHeight);

    ui::TextField name(QStringLiteral("name"), QStringLiteral("Name"));
    // Without a filter or a validator the field keeps no room for a message, so this is the
    // smaller height.
    const int bare = name.height();
    name.setErrorText(QStringLiteral("Required"));
    const int withMessage = name.height();
    QVERIFY(withMessage > bare);
    // Room kept from the start and room made by a first message have to be the same height, or
    // forms would line up badly.
    QCOMPARE(amountHeight, withMessage);
    name.setErrorText(QString());
    // The empty message line stays; a field that shrank again would move the rest of the form
    // twice.
    QCOMPARE(name.height(), withMessage);

    ui::TextField phone(QStringLiteral("phone"), QStringLiteral("Phone"));
    phone.reserveMessageLine();
    QCOMPARE(phone.height(), withMessage);
}

void TestControls::longMessageWraps()
{
    // A half-width field of a small dialog: its message takes a second line instead of
    // being cut; the field keeps the one-line height while the message fits in one.
    ui::TextField sets(QStringLiteral("sets"), QStringLiteral("Sets"));
    // Accepts everything, but a field with a validator can show a message and so has its message
    // line from the start. That makes the height below the one with one line.
    sets.setValidator([](const QString &) { return QString(); });
    sets.resize(170, sets.height());
    sets.show();
    const int oneLine = sets.height();
    const QString message = QStringLiteral("Sets must be a whole number of 1 or more");
    sets.setErrorText(message);
    QVERIFY(sets.height() > oneLine);
    const QFont font = ui::Theme::font(ui::metric::LabelSize);
    // Repeats the field's own wrapping: its width less the padding on both sides, three lines at
    // most.
    const QStringList lines = ui::wrapLines(message, font, sets.width() - 2 * ui::pad::InputH, 3);
    QVERIFY(lines.size() >= 2);
    // Joined with blanks the lines give the message back, so no word was lost or cut.
    QCOMPARE(lines.join(QLatin1Char(' ')), message);
    sets.setErrorText(QStringLiteral("Required"));
    // The second line goes again with a shorter message, while the first stays.
    QCOMPARE(sets.height(), oneLine);
    // Wider, the long message fits one line again.
    sets.setErrorText(message);
    sets.resize(600, sets.height());
    // No new message was set: the change of width alone has to bring the wrapping up to date.
    QCOMPARE(sets.height(), oneLine);

    // Past three lines the last one is cut with a mark; a word longer than a line breaks.
    const QStringList cut = ui::wrapLines(QString(400, QLatin1Char('x')), font, 150, 3);
    QCOMPARE(cut.size(), 3);
    QVERIFY(cut.last().endsWith(QChar(0x2026)));
    const QFontMetricsF metrics(font);
    // The half pixel allows for rounding in the text widths.
    for (const QString &line : cut)
        QVERIFY(metrics.horizontalAdvance(line) <= 150.5);
}

void TestControls::dataLabelFollowsTextFontAndWidth_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::newRow("one line") << false;
    QTest::newRow("two lines") << true;
}

void TestControls::dataLabelFollowsTextFontAndWidth()
{
    // What a label shows is kept per width: a new text, a new font or another width is fitted
    // anew, never shown as the one before was.
    QFETCH(bool, wrap);
    ui::DataLabel label(
        QStringLiteral("Asha Rao"), wrap ? ui::DataLabel::Fit::Wrap : ui::DataLabel::Fit::Elide);
    label.setMaxLines(2);
    label.setFont(ui::Theme::font(13));
    label.resize(200, 120);
    label.show();
    QVERIFY(!label.isCut());
    // Twelve times the name makes well over 200 characters, which two lines of 200 px cannot hold
    // in this size.
    const QString name = QStringLiteral("Venkata Subramanian ").repeated(12).trimmed();
    label.setText(name);
    QVERIFY(label.isCut());
    // Read after the font was set, since the expected heights below depend on it.
    const QFontMetrics fm = label.fontMetrics();
    if (wrap) // two lines, the second ending with "…"
        QCOMPARE(label.heightForWidth(200), fm.height() + fm.lineSpacing());
    QCOMPARE(label.text(), name); // the whole text, for the pointer
    // The width of the whole text and 40 px to spare, so it fits on one line in both modes.
    label.resize(fm.horizontalAdvance(name) + 40, 120);
    QVERIFY(!label.isCut());
    if (wrap)
        QCOMPARE(label.heightForWidth(label.width()), fm.height());
    // A width that was fitted before: the answer has to be "cut" again and not the one from the
    // wide label.
    label.resize(200, 120);
    QVERIFY(label.isCut());
    label.setText(QStringLiteral("Asha Rao Kulkarni"));
    QVERIFY(!label.isCut());
    // Same text and same width; only the larger letters make it too long.
    label.setFont(ui::Theme::font(60));
    QVERIFY(label.isCut());
    label.setFont(ui::Theme::font(13));
    QVERIFY(!label.isCut());
}

void TestControls::dataLabelCutsALongTextAsAWholeOne_data()
{
    // Only the start of a long text is laid out; narrow letters need more of it than usual.
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<QString>("kind"); // "words", "narrow fitting", "narrow cut"
    for (const bool wrap : { false, true }) {
        // Every kind is tested with one line and with two, which gives six rows.
        for (const char *kind : { "words", "narrow fitting", "narrow cut" })
            QTest::addRow("%s, %s", wrap ? "two lines" : "one line", kind)
                << wrap << QString::fromLatin1(kind);
    }
}

void TestControls::dataLabelCutsALongTextAsAWholeOne()
{
    QFETCH(bool, wrap);
    QFETCH(QString, kind);
    const QFont font = ui::Theme::font(13);
    const int room = 200;
    const int lines = wrap ? 2 : 1;
    QString text = QStringLiteral("Flat 12, Industrial Estate Road, Sector ").repeated(60);
    if (kind != QLatin1String("words")) {
        // As many "i" as the lines hold, and one more where they are cut.
        const QFontMetricsF metrics(font);
        // Counts up while one more letter still fits, so it ends at the largest number a line can
        // hold.
        qsizetype perLine = 1;
        while (metrics.horizontalAdvance(QString(perLine + 1, QLatin1Char('i'))) <= room)
            ++perLine;
        // With 50 letters to a line and two lines, 100 letters just fit and 101 are cut. At this
        // edge a label that lays out too little of the text would give itself away.
        text = QString(perLine * lines + (kind == QLatin1String("narrow cut") ? 1 : 0), QLatin1Char('i'));
    }
    bool cut = false;
    // The expected answer comes from fitting the whole text; the label, which works on the start
    // only, has to come to the same.
    if (wrap)
        (void)ui::wrapLines(text, font, room, lines, nullptr, &cut);
    else
        cut = QFontMetrics(font).elidedText(text, Qt::ElideRight, room) != text;
    // Checks the test's own texts first: if the border were missed here, the comparison with the
    // label would prove nothing.
    QCOMPARE(cut, kind != QLatin1String("narrow fitting"));

    ui::DataLabel label(text, wrap ? ui::DataLabel::Fit::Wrap : ui::DataLabel::Fit::Elide);
    label.setMaxLines(lines);
    label.setFont(font);
    label.resize(room, 100);
    QCOMPARE(label.isCut(), cut);
    QCOMPARE(label.text(), text);
    const QFontMetrics fm(font);
    // Even the narrow text that fits fills both lines, so all three kinds need the height of two.
    if (wrap)
        QCOMPARE(label.heightForWidth(room), fm.height() + fm.lineSpacing());
    // However long, it asks for no more than a line of a usual length.
    QVERIFY(label.sizeHint().width() <= fm.averageCharWidth() * 80);
    QVERIFY(label.minimumSizeHint().width() <= fm.averageCharWidth() * 12);
}

void TestControls::textAreaCutsAtMaximum()
{
    ui::TextArea area(QStringLiteral("comments"), QStringLiteral("Comments"));
    area.setMaxLength(150);
    area.show();
    area.editor()->insertPlainText(QString(100, QLatin1Char('a')));
    // Only 50 places are left for these 100 letters, so the paste is cut and not refused as a
    // whole.
    area.editor()->insertPlainText(QString(100, QLatin1Char('b')));
    QCOMPARE(area.text().size(), 150);
    QCOMPARE(area.text(), QString(100, QLatin1Char('a')) + QString(50, QLatin1Char('b')));
    // A full area must not make room for a letter typed at the start either; the length stays at
    // 150.
    area.editor()->moveCursor(QTextCursor::Start);
    QTest::keyClicks(area.editor(), QStringLiteral("x"));
    QCOMPARE(area.text().size(), 150);
}

void TestControls::controlCharactersAreDropped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("keptOnLines"); // in a multi-line field
    // Builds a text from code points, so that characters nobody can see are readable in the table.
    // Each point is converted by itself, and one above 0xFFFF becomes a surrogate pair.
    const auto u = [](std::initializer_list<char32_t> points) {
        QString s;
        for (char32_t c : points)
            s += QString::fromUcs4(&c, 1);
        return s;
    };
    QTest::newRow("NUL") << u({ 'D', 'a', 'y', 0, ' ', '2' }) << "Day 2"
                         << "Day 2";
    QTest::newRow("tab, bell, escape, DEL") << u({ 'a', '\t', 'b', 7, 0x1B, 'c', 0x7F }) << "abc"
                                            << "abc";
    // 0x85 is a control that means "next line", yet it is dropped like the others and does not
    // become a line break.
    QTest::newRow("C1 controls") << u({ 'a', 0x80, 0x85, 0x9F, 'b' }) << "ab"
                                 << "ab";
    QTest::newRow("direction marks and embeddings")
        << u({ 0x200E, 'A', 0x200F, 0x202A, 'B', 0x202E, 0x2066, 'C', 0x2069, 0x061C }) << "ABC"
        << "ABC";
    QTest::newRow("zero-width space, word joiner, byte-order mark, soft hyphen")
        << u({ 0xFEFF, 'x', 0x200B, 'y', 0x2060, 'z', 0x00AD }) << "xyz"
        << "xyz";
    // The separators are the one case where the two fields differ: gone on a single line, turned
    // into ordinary line breaks in the area.
    QTest::newRow("line and paragraph separators on one line")
        << u({ 'a', 0x2028, 'b', 0x2029, 'c' }) << "abc"
        << "a\nb\nc";
    // Half of a pair is no character and cannot be written as a code point, so it is added as a
    // raw QChar.
    QTest::newRow("lone half of a surrogate pair") << u({ 'a' }) + QChar(0xD83D) + "b"
                                                   << "ab"
                                                   << "ab";
    // The joiner U+200D is as invisible as the dropped characters, but without it the family falls
    // apart into three single people.
    const QString family = QString::fromUtf8("👨\u200d👩\u200d👧");
    QTest::newRow("emoji joined by ZWJ stay") << family << family << family;
    // The letters of this flag are invisible tag characters behind a black flag; dropping them
    // would leave only the black flag.
    const QString scotland
        = QString::fromUtf8("🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F");
    QTest::newRow("flag of tags stays") << scotland << scotland << scotland;
    QTest::newRow("Indian scripts with joiners stay")
        << QString::fromUtf8("क्\u200dष राहुल முருகன்") << QString::fromUtf8("क्\u200dष राहुल முருகன்")
        << QString::fromUtf8("क्\u200dष राहुल முருகன்");
    // The non-joiner U+200C shapes the letters beside it in Persian, so it has to stay, unlike the
    // direction marks above.
    QTest::newRow("Persian with ZWNJ, Arabic, Hebrew")
        << QString::fromUtf8("می\u200cخواهم عربي עברית") << QString::fromUtf8("می\u200cخواهم عربي עברית")
        << QString::fromUtf8("می\u200cخواهم عربي עברית");
    // 5002 characters go in and 5000 stay: a long text is cleaned in the middle too, and nothing
    // else is lost.
    QTest::newRow("NUL amid 5000 characters")
        << QString(2500, QLatin1Char('a')) + QChar(0) + QChar(0x202E) + QString(2500, QLatin1Char('b'))
        << QString(2500, QLatin1Char('a')) + QString(2500, QLatin1Char('b'))
        << QString(2500, QLatin1Char('a')) + QString(2500, QLatin1Char('b'));
}

void TestControls::controlCharactersAreDropped()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, keptOnLines);
    // A field without a filter of its own: a paste into it, and the same pasted between
    // what is already there.
    ui::TextField field(QStringLiteral("name"), QStringLiteral("Name"));
    field.show();
    field.lineEdit()->insert(typed);
    QCOMPARE(field.text(), kept);
    // The brackets show that a paste in the middle leaves its surroundings alone.
    field.setText(QStringLiteral("[]"));
    field.lineEdit()->setCursorPosition(1);
    field.lineEdit()->insert(typed);
    QCOMPARE(field.text(), QLatin1Char('[') + kept + QLatin1Char(']'));
    // The caret counts the kept characters only: one for the bracket and then the cleaned text.
    QCOMPARE(field.lineEdit()->cursorPosition(), 1 + int(kept.size()));
    // Set by a screen, the text keeps none either.
    field.setText(typed);
    QCOMPARE(field.text(), kept);
    // A number field takes the number that is left.
    ui::TextField amount(QStringLiteral("amount"), QStringLiteral("Amount"));
    amount.setInputFilter(ui::InputFilter::wholeNumber());
    amount.show();
    // The hidden characters go before the number is read, so 15 and 00 join to 1500 instead of
    // being refused.
    amount.lineEdit()->insert(QStringLiteral("15") + QChar(0) + QStringLiteral("00\t"));
    QCOMPARE(amount.text(), QStringLiteral("1500"));
    QVERIFY(amount.readsAsNumber());

    // The multi-line area keeps its line breaks, and only them.
    ui::TextArea area(QStringLiteral("comments"), QStringLiteral("Comments"));
    area.show();
    // Put in first, so the next insertion is cleaned beside text that already has a line break.
    area.editor()->insertPlainText(QStringLiteral("first\n"));
    area.editor()->insertPlainText(typed + QStringLiteral("\nlast"));
    QCOMPARE(area.text(), QStringLiteral("first\n") + keptOnLines + QStringLiteral("\nlast"));
    // Cleaning rewrites the text, which could throw the caret back; it has to stand behind the
    // last word.
    QCOMPARE(area.editor()->textCursor().position(), int(area.text().size()));
}

void TestControls::busyButtonIgnoresPresses()
{
    KeyCatcher page;
    // A child of the page, so a key the button leaves alone travels on to the page and is noted
    // there.
    ui::PrimaryButton button(QStringLiteral("save"), QStringLiteral("Save"), &page);
    button.resize(200, 48);
    page.resize(200, 48);
    page.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);

    button.setBusy(true);
    // Mouse, double-click, Space and Return are all tried, as each reaches a button by its own
    // way.
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseDClick(&button, Qt::LeftButton);
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    QTest::keyClick(&button, Qt::Key_Return);
    QCOMPARE(clicks.count(), 1);
    // A button drawn as pressed while it ignores presses would look stuck.
    QVERIFY(!button.isDown());
    // Esc is no press: the page behind the waiting button hears it, and may be left meanwhile.
    QTest::keyClick(&button, Qt::Key_Escape);
    // Exactly one key: Space and Return were swallowed by the busy button and did not leak to the
    // page.
    QCOMPARE(page.keys, QList<int> { Qt::Key_Escape });
    QCOMPARE(clicks.count(), 1);

    // A press that started before the button turned busy does not complete either.
    button.setBusy(false);
    // The button turns busy between press and release, so the click would otherwise complete at
    // the release.
    QTest::mousePress(&button, Qt::LeftButton);
    button.setBusy(true);
    QTest::mouseRelease(&button, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);

    button.setBusy(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    // Checks that the press broken off above left nothing behind that blocks the next one.
    QCOMPARE(clicks.count(), 2);
}

// The events of a real double-click: press, release, double-click, release. Whatever the
// first click started may already be over when the second press comes.
void TestControls::doubleClickIsOneClick()
{
    ui::PrimaryButton primary(QStringLiteral("save"), QStringLiteral("Save"));
    ui::OutlinedButton outlined(QStringLiteral("send"), QStringLiteral("Send"));
    // Both kinds of button go through the same steps, as each has to keep the rule.
    for (QAbstractButton *button :
        { static_cast<QAbstractButton *>(&primary), static_cast<QAbstractButton *>(&outlined) }) {
        button->resize(200, 48);
        button->show();
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        QTest::mousePress(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
        QTest::mouseDClick(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
        // The second press belongs to the double-click and is dropped. Otherwise a save that ends
        // quickly would run twice.
        QCOMPARE(clicks.count(), 1);
        QVERIFY(!button->isDown());
        // Two clicks of their own are two clicks.
        QTest::mouseClick(button, Qt::LeftButton, {}, {}, 0);
        QCOMPARE(clicks.count(), 2);
    }
}

void TestControls::countdownLabelCountsDownAndRestores()
{
    ui::OutlinedButton button(QStringLiteral("resend"), QStringLiteral("Resend link"));
    button.setCountdownLabel([](int s) -> QString {
        return QStringLiteral("Resend link in ") + QString::number(s) + QStringLiteral("s");
    });
    QSignalSpy finished(&button, &ui::OutlinedButton::countdownFinished);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    button.resize(240, 48);
    button.show();
    button.startCountdown(2);
    // The first label is there at once, without waiting for the first second to pass.
    QCOMPARE(button.shownText(), QStringLiteral("Resend link in 2s"));
    QVERIFY(!button.isEnabled());
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks.count(), 0);
    // The limit of 1.5 s leaves half a second of delay, but a missed second would be noticed.
    QTRY_COMPARE_WITH_TIMEOUT(button.shownText(), QStringLiteral("Resend link in 1s"), 1500);
    QVERIFY(!button.isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 1500);
    // The signal comes with the old label and the enabled state back, so a listener can use the
    // button straight away.
    QCOMPARE(button.shownText(), QStringLiteral("Resend link"));
    QVERIFY(button.isEnabled());
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);

    // Stopping early restores the button at once.
    button.startCountdown(30);
    button.stopCountdown();
    QVERIFY(button.isEnabled());
    // Stopping early sends the same signal as running out, which makes it the second.
    QCOMPARE(finished.count(), 2);
}

namespace {

// A list of 20 rows of 100 px in a 400 px view, nothing loading.
struct ListFixture
{
    explicit ListFixture(int threshold) : list(QStringLiteral("members"), threshold)
    {
        list.resize(300, 400);
        // Set before the rows go in: a list that is still short would ask for more with every row.
        list.watcher()->setLoading(true); // no asks while the rows go in
        for (int i = 0; i < 20; ++i) {
            auto *row = new QWidget;
            row->setFixedHeight(100);
            list.addRow(row);
        }
        list.show();
        // Lets the layout work out the scroll range while loading still holds back the asks.
        // Without it the list would look too short to scroll when loading ends.
        QCoreApplication::processEvents();
        list.setLoading(false);
        QCoreApplication::processEvents();
    }
    QScrollBar *bar() const { return list.verticalScrollBar(); }
    ui::InfiniteList list;
};

} // namespace

void TestControls::infiniteListTriggerDistance_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("distanceFromEnd");
    QTest::addColumn<bool>("asks");
    QTest::newRow("200: far") << 200 << 800 << false;
    // With the row below it this pins the edge: 201 px from the end is outside, 200 px is inside.
    QTest::newRow("200: one px outside") << 200 << 201 << false;
    QTest::newRow("200: on the edge") << 200 << 200 << true;
    QTest::newRow("200: inside") << 200 << 150 << true;
    QTest::newRow("200: at the end") << 200 << 0 << true;
    // 150 px would be inside with the threshold of 200, so this row shows that the list's own
    // value counts.
    QTest::newRow("120: outside") << 120 << 150 << false;
    QTest::newRow("120: inside") << 120 << 119 << true;
}

void TestControls::infiniteListTriggerDistance()
{
    QFETCH(int, threshold);
    QFETCH(int, distanceFromEnd);
    QFETCH(bool, asks);
    ListFixture f(threshold);
    QSignalSpy more(&f.list, &ui::InfiniteList::loadMore);
    // Twenty rows of 100 px in a 400 px view leave enough range; a short one would put the "far"
    // row inside the threshold.
    QVERIFY(f.bar()->maximum() > 1000);
    // The fixture stands at the top and must not have asked yet, or the count below would be one
    // too high.
    QCOMPARE(more.count(), 0);
    f.bar()->setValue(f.bar()->maximum() - distanceFromEnd);
    QCOMPARE(more.count(), asks ? 1 : 0);
}

void TestControls::infiniteListAsksOncePerApproach()
{
    ListFixture f(200);
    QSignalSpy more(&f.list, &ui::InfiniteList::loadMore);
    const int max = f.bar()->maximum();
    // The first step already lies within 200 px and asks. The two after it come while that ask is
    // open and must stay silent.
    f.bar()->setValue(max - 100);
    f.bar()->setValue(max - 50);
    f.bar()->setValue(max);
    QCOMPARE(more.count(), 1);
    // The page arrives: new rows push the end away, the next approach asks again.
    for (int i = 0; i < 10; ++i) {
        // Ten rows add 1000 px, so the old position is outside the threshold again when loading
        // ends.
        auto *row = new QWidget;
        row->setFixedHeight(100);
        f.list.addRow(row);
    }
    f.list.setLoading(false);
    QCoreApplication::processEvents();
    // The end of loading alone must not ask again as long as the new end is far away.
    QCOMPARE(more.count(), 1);
    f.bar()->setValue(f.bar()->maximum() - 10);
    QCOMPARE(more.count(), 2);
    // Nothing more to load: no further asks.
    f.list.setLoading(false);
    f.list.setHasMore(false);
    f.bar()->setValue(0);
    f.bar()->setValue(f.bar()->maximum());
    QCOMPARE(more.count(), 2);
}

void TestControls::infiniteListFillsShortView()
{
    ui::InfiniteList list(QStringLiteral("short"), 200);
    list.resize(300, 400);
    QSignalSpy more(&list, &ui::InfiniteList::loadMore);
    list.show();
    // An empty view that cannot scroll asks for the first page by itself …
    QTRY_COMPARE(more.count(), 1);
    auto *row = new QWidget;
    row->setFixedHeight(60);
    // A row of 60 px in a 400 px view still leaves nothing to scroll, so no scroll movement could
    // trigger the next ask.
    list.addRow(row);
    list.setLoading(false);
    // … and again while the rows still do not fill it.
    QTRY_COMPARE(more.count(), 2);
    // Set before loading ends; in the other order the short list would ask a third time.
    list.setHasMore(false);
    list.setLoading(false);
    QTest::qWait(20);
    QCOMPARE(more.count(), 2);
}

// The failure box of a list: what failed and why, and "Retry" by a click, by the keyboard
// once it has the focus, and by the connection coming back, but only while it is shown.
void TestControls::loadFailureRetriesByMouseKeysAndReturn()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *failure = new ui::LoadFailure(QStringLiteral("failure"));
    layout->addWidget(failure);
    failure->setFailure(QStringLiteral("Could not load the members."),
        QStringLiteral("Could not connect to the server (connection refused)"));
    window.resize(360, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(failure->findChild<QLabel *>(QStringLiteral("failureTitle"))->text(),
        QStringLiteral("Could not load the members."));
    QVERIFY(failure->findChild<QLabel *>(QStringLiteral("failureReason"))->isVisible());
    QSignalSpy retried(failure, &ui::LoadFailure::retryRequested);

    QAbstractButton *retry = failure->retryButton();
    // The name is made from the name of the box, "failure", so several boxes can be told apart.
    QCOMPARE(retry->objectName(), QStringLiteral("failureRetry"));
    QCOMPARE(retry->text(), QStringLiteral("Retry"));
    QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
    QCOMPARE(retried.count(), 1);
    retry->setFocus();
    QTest::keyClick(retry, Qt::Key_Space);
    // Space only reaches the button because it has the focus; this is the way without a mouse.
    QCOMPARE(retried.count(), 2);

    // Plays the connection coming back. While the box is shown this counts like a press.
    failure->retryIfShown();
    QCOMPARE(retried.count(), 3);
    failure->hide();
    failure->retryIfShown();
    // The hidden box keeps still, so a list that has loaded meanwhile is not loaded again.
    QCOMPARE(retried.count(), 3);

    // Without a reason only the title shows.
    failure->show();
    failure->setFailure(QStringLiteral("Could not load the dues."), QString());
    // An empty reason hides its label, so the one from the failure before does not stay in view.
    QVERIFY(!failure->findChild<QLabel *>(QStringLiteral("failureReason"))->isVisible());
}

void TestControls::searchIsDebounced()
{
    ui::SearchField field(QStringLiteral("search"));
    // Short enough for a test, but still longer than the gaps between the simulated keys.
    field.setDebounce(40);
    QSignalSpy requested(&field, &ui::SearchField::searchRequested);
    field.show();
    QTest::keyClicks(field.lineEdit(), QStringLiteral("rah"));
    // The last key has only just been pressed, so the pause has not passed yet.
    QCOMPARE(requested.count(), 0);
    QTRY_COMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toString(), QStringLiteral("rah"));
    // Twice the pause without a key: a timer that repeated would have sent a second request.
    QTest::qWait(80);
    QCOMPARE(requested.count(), 1);
}

void TestControls::searchDropsStaleAnswer()
{
    ui::SearchField field(QStringLiteral("search"));
    field.setDebounce(10);
    // The first query is slow, the second fast: the slow answer arrives last.
    field.setSearch([](QString query) -> QCoro::Task<QVariant> {
        // The query is a parameter by value, so it lives in the coroutine and is still there after
        // the wait.
        co_await QCoro::sleepFor(query == QLatin1String("ra") ? 250ms : 20ms);
        co_return QVariant(QStringList { query + QStringLiteral(" result") });
    });
    QSignalSpy results(&field, &ui::SearchField::resultsReady);
    QSignalSpy requested(&field, &ui::SearchField::searchRequested);
    field.show();
    QTest::keyClicks(field.lineEdit(), QStringLiteral("ra"));
    // The first search has to be under way before typing goes on; otherwise the pause would join
    // both into one query.
    QTRY_COMPARE(requested.count(), 1);
    QTest::keyClicks(field.lineEdit(), QStringLiteral("hul"));
    QTRY_COMPARE(requested.count(), 2);
    QTRY_COMPARE(results.count(), 1);
    // "ra" and "hul" make "rahul", and its answer is the first to be reported although it was
    // asked second.
    QCOMPARE(results.at(0).at(0).toString(), QStringLiteral("rahul"));
    QCOMPARE(results.at(0).at(1).toStringList(), QStringList { QStringLiteral("rahul result") });
    // Wait past the slow answer: it must not replace the current one.
    QTRY_VERIFY_WITH_TIMEOUT(!field.isSearching(), 2000);
    QCOMPARE(results.count(), 1);
}

void TestControls::refreshHoldsIndicatorUntilReloadEnds()
{
    QWidget page;
    auto *button = new ui::RefreshButton(QStringLiteral("refresh"), &page);
    button->bindShortcut(&page);
    int started = 0;
    bool release = false;
    // The reload refers to local variables of this test, so it has to end before the test returns;
    // `release` sees to that.
    button->setHandler([&]() -> QCoro::Task<void> {
        ++started;
        while (!release) {
            co_await QCoro::sleepFor(5ms);
        }
    });
    QSignalSpy finished(button, &ui::RefreshButton::refreshFinished);
    page.show();
    // A shortcut only works in the active window, so being visible is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&page));
    page.setFocus();
    QTest::keyClick(&page, Qt::Key_F5);
    // Needs no wait: the reload runs up to its first pause before the key press returns.
    QCOMPARE(started, 1);
    QVERIFY(button->isRefreshing());
    // A press and F5 during the reload start nothing new.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(&page, Qt::Key_F5);
    // Several turns of the 5 ms loop, enough for a second reload to show itself if one had been
    // queued.
    QTest::qWait(30);
    QCOMPARE(started, 1);
    QVERIFY(button->isRefreshing());
    QCOMPARE(finished.count(), 0);
    release = true;
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!button->isRefreshing());
    QTest::mouseClick(button, Qt::LeftButton);
    // The flag is still set, so this reload ends without a pause; it shows that the button works
    // again.
    QCOMPARE(started, 2);
    QTRY_COMPARE(finished.count(), 2);
}

void TestControls::pullRefreshesOnceAndHoldsIndicator_data()
{
    QTest::addColumn<bool>("touch");
    QTest::addColumn<bool>("onCard");
    QTest::newRow("mouse on the list's room") << false << false;
    QTest::newRow("mouse on a card") << false << true;
    QTest::newRow("finger on the list's room") << true << false;
    QTest::newRow("finger on a card") << true << true;
}

void TestControls::pullRefreshesOnceAndHoldsIndicator()
{
    QFETCH(bool, touch);
    QFETCH(bool, onCard);
    PullPage page;
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    QSignalSpy finished(page.pull, &ui::PullToRefresh::refreshFinished);
    const QPoint from = page.at(onCard ? static_cast<QWidget *>(page.card) : page.room);
    // The way the list does not follow, then the trigger, then 20 px beyond it. The 4 px sideways
    // make the pull slightly slanted, as a real one is.
    const QPoint to = from + QPoint(4, slop() + ui::gesture::kPullTrigger + 20);
    if (touch) {
        drags::touch(&page.window, from, to);
    } else {
        // Held past the trigger, the indicator is out and nothing runs yet.
        QWidget *pressed = drags::mouse(&page.window, from, to, 6, false);
        QVERIFY(page.indicator()->isVisible());
        QVERIFY(page.pull->progress() >= 1.0);
        // Letting go starts the reload, not reaching the trigger, so a pull can still be taken
        // back.
        QCOMPARE(page.started, 0);
        drags::release(&page.window, pressed, to);
    }
    QCOMPARE(page.started, 1);
    // The flag is not set yet, so the reload cannot have ended and the indicator has to stay out.
    QVERIFY(page.pull->isRefreshing());
    QVERIFY(page.indicator()->isVisible());
    QCOMPARE(page.clicks, 0); // the pulled card did not open as well

    // A second pull while the reload runs is not taken; the indicator stays.
    drags::mouse(&page.window, from, to);
    // Time for a second reload to begin, had the pull been queued instead of ignored.
    QTest::qWait(30);
    QCOMPARE(page.started, 1);
    QVERIFY(page.indicator()->isVisible());
    QCOMPARE(finished.count(), 0);

    page.release = true;
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!page.pull->isRefreshing());
    // The indicator has to be gone by the time the finished signal is seen.
    QVERIFY(!page.indicator()->isVisible());
    QCOMPARE(page.started, 1);
}

void TestControls::dragsThatAreNoPullReloadNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("clicks");
    QTest::newRow("short of the trigger") << "short" << 0;
    QTest::newRow("upwards") << "up" << 0;
    QTest::newRow("sideways") << "sideways" << 0;
    QTest::newRow("list scrolled down") << "scrolled" << 0;
    QTest::newRow("from a button") << "button" << 0;
    QTest::newRow("selecting text") << "text" << 0;
    QTest::newRow("wheel past the top") << "wheel" << 0;
    // The one row with a click: where no drag begins, the card has to behave as it always does.
    QTest::newRow("a tap on the card") << "tap" << 1;
}

void TestControls::dragsThatAreNoPullReloadNothing()
{
    QFETCH(QString, how);
    QFETCH(int, clicks);
    PullPage page;
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    const QPoint card = page.at(page.card);
    // Far enough for a reload, so in the rows that use it only the direction or the starting place
    // can prevent one.
    const int full = slop() + ui::gesture::kPullTrigger + 20;
    if (how == QLatin1String("short")) {
        // Past the drag distance but only half the trigger: the pull begins and then falls short.
        const QPoint to = card + QPoint(0, slop() + ui::gesture::kPullTrigger / 2);
        QWidget *pressed = drags::mouse(&page.window, card, to, 6, false);
        QVERIFY(page.indicator()->isVisible()); // out, but not far enough
        QVERIFY(page.pull->progress() < 1.0);
        drags::release(&page.window, pressed, to);
    } else if (how == QLatin1String("up")) {
        const QPoint room = page.at(page.room);
        drags::mouse(&page.window, room, room - QPoint(0, full));
    } else if (how == QLatin1String("sideways")) {
        const QPoint room = page.at(page.room);
        // Moves down as well, but half as far as sideways, so the larger direction has to decide.
        drags::mouse(&page.window, room, room + QPoint(full, full / 2));
    } else if (how == QLatin1String("scrolled")) {
        // Away from the top a drag down belongs to the scrolled content.
        page.list->verticalScrollBar()->setValue(40);
        drags::mouse(&page.window, card, card + QPoint(0, full));
    } else if (how == QLatin1String("button")) {
        const QPoint button = page.at(page.button);
        drags::mouse(&page.window, button, button + QPoint(0, full));
    } else if (how == QLatin1String("text")) {
        const QPoint text = page.at(page.selectable);
        drags::mouse(&page.window, text, text + QPoint(0, full));
    } else if (how == QLatin1String("wheel")) {
        for (int i = 0; i < 10; ++i) {
            // The event takes its position in the viewport's own coordinates, so the window
            // position is converted. An angle of 120 is one notch upwards, ten of them at the top
            // of the list.
            QWheelEvent wheel(QPointF(card - page.list->viewport()->mapTo(&page.window, QPoint())),
                QPointF(page.window.mapToGlobal(card)), QPoint(), QPoint(0, 120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(page.list->viewport(), &wheel);
        }
    } else {
        // A few pixels, less than the drag distance, as a hand shakes during a tap.
        drags::mouse(&page.window, card, card + QPoint(2, 3));
    }
    // A reload or an indicator that came a moment late would show up in this pause.
    QTest::qWait(20);
    QCOMPARE(page.started, 0);
    QVERIFY(!page.indicator()->isVisible());
    QCOMPARE(page.clicks, clicks);
}

void TestControls::swipeRemovesOnlyPastItsShare_data()
{
    using Direction = ui::SwipeToDismiss::Direction;
    QTest::addColumn<bool>("touch");
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<QString>("from");
    // Negative is to the left. The height is given in card widths as well.
    QTest::addColumn<QPointF>("travel"); // in card widths
    QTest::addColumn<bool>("dismissed");
    // 0.3 of the width is too short and 0.6 is enough, so the share that dismisses lies between
    // the two.
    QTest::newRow("short to the left") << false << Direction::Left << "face" << QPointF(-0.3, 0) << false;
    // Slightly slanted: 0.05 down beside 0.6 sideways still counts as a swipe.
    QTest::newRow("far to the left") << false << Direction::Left << "face" << QPointF(-0.6, 0.05) << true;
    QTest::newRow("finger far to the left") << true << Direction::Left << "face" << QPointF(-0.6, 0) << true;
    QTest::newRow("finger short to the left")
        << true << Direction::Left << "face" << QPointF(-0.3, 0) << false;
    QTest::newRow("to the right, left only")
        << false << Direction::Left << "face" << QPointF(0.7, 0) << false;
    // The same way as the row before; only the permitted direction differs, and now the card goes.
    QTest::newRow("to the right, both ways") << false << Direction::Both << "face" << QPointF(0.7, 0) << true;
    // Mostly downwards, so the swipe never takes hold, although both directions are allowed.
    QTest::newRow("up and down first") << false << Direction::Both << "face" << QPointF(0.1, 0.5) << false;
    QTest::newRow("from the button") << false << Direction::Both << "button" << QPointF(-0.7, 0) << false;
    QTest::newRow("selecting text") << false << Direction::Both << "text" << QPointF(-0.7, 0) << false;
}

void TestControls::swipeRemovesOnlyPastItsShare()
{
    QFETCH(bool, touch);
    QFETCH(ui::SwipeToDismiss::Direction, direction);
    QFETCH(QString, from);
    QFETCH(QPointF, travel);
    QFETCH(bool, dismissed);
    SwipePage page(direction);
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    QWidget *start = from == QLatin1String("button")
        ? static_cast<QWidget *>(page.button)
        : (from == QLatin1String("text") ? page.selectable : page.face);
    const QPoint at = page.at(start);
    // Measured after the window is exposed; the travel is a share of this width.
    const int width = page.swipe->width();
    const QPoint to = at + QPoint(int(travel.x() * width), int(travel.y() * width));
    // Whether the card should follow at all: the press is on the face, the way is more sideways
    // than up or down, and the direction is allowed. A short swipe is taken too, it only springs
    // back afterwards.
    const bool taken = from == QLatin1String("face") && std::abs(travel.x()) > std::abs(travel.y())
        && (travel.x() < 0 || direction == ui::SwipeToDismiss::Direction::Both);
    if (touch) {
        drags::touch(&page.window, at, to);
    } else {
        // Keeps the button held, so the card can be looked at in the middle of the swipe.
        QWidget *pressed = drags::mouse(&page.window, at, to, 6, false);
        // The card follows the pointer over the red ground, or stays put.
        QCOMPARE(page.swipe->offset() != 0, taken);
        if (taken)
            QCOMPARE(page.card->x(), page.swipe->offset());
        drags::release(&page.window, pressed, to);
    }
    // Signal, state and offset are each compared, so none of them can tell another story than the
    // rest.
    QCOMPARE(page.dismissed, dismissed ? 1 : 0);
    QCOMPARE(page.swipe->isDismissed(), dismissed);
    // Holds right after the release only because movement is switched off for the run.
    if (dismissed)
        QCOMPARE(std::abs(page.swipe->offset()), width); // slid out
    else
        QCOMPARE(page.swipe->offset(), 0); // sprang back
    if (taken)
        QCOMPARE(page.clicks, 0); // a swiped card does not open as well
}

void TestControls::swipeAndPullShareNoDrag()
{
    // A swipeable card in a list that can be pulled: sideways swipes it, down pulls the list.
    PullPage page;
    auto *holder = page.card->parentWidget();
    // The cast is right because PullPage lays its content out in a QVBoxLayout.
    auto *column = static_cast<QVBoxLayout *>(holder->layout());
    auto *swipe = new ui::SwipeToDismiss(
        QStringLiteral("swipe"), new ui::Card(QStringLiteral("swiped")), ui::SwipeToDismiss::Direction::Left);
    swipe->content()->setFixedHeight(90);
    // Place 1 is directly below the empty room, so the card lies in view at the top of the list.
    column->insertWidget(1, swipe);
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    // The card came in after the window was shown, so its place and width are only right after
    // another layout.
    QTRY_VERIFY(swipe->isVisible() && swipe->width() > 100);
    QSignalSpy dismissed(swipe, &ui::SwipeToDismiss::dismissed);
    const QPoint at = page.at(swipe);

    drags::mouse(&page.window, at, at + QPoint(0, slop() + ui::gesture::kPullTrigger + 20));
    QCOMPARE(page.started, 1);
    // The pull went across the swipeable card and must not have moved it.
    QCOMPARE(swipe->offset(), 0);
    // The first reload has to be over before the swipe, or a wrong second pull would be ignored
    // and go unnoticed.
    page.release = true;
    QTRY_VERIFY(!page.pull->isRefreshing());

    // Six tenths of the width, past the share that dismisses.
    drags::touch(&page.window, at, at - QPoint(swipe->width() * 6 / 10, 0));
    QCOMPARE(dismissed.count(), 1);
    QCOMPARE(page.started, 1);
    QVERIFY(!page.indicator()->isVisible());
}

void TestControls::chipGroupModes()
{
    ui::Chip all(QStringLiteral("all"), QStringLiteral("All"));
    ui::Chip male(QStringLiteral("male"), QStringLiteral("Male"));
    ui::ChipGroup single(ui::ChipGroup::Mode::Single);
    single.addChip(&all, QStringLiteral("All"));
    single.addChip(&male, QStringLiteral("Male"));
    // Chosen before the spies exist, so they count only what the clicks do.
    single.setValue(QStringLiteral("All"));
    QSignalSpy changed(&single, &ui::ChipGroup::selectionChanged);
    QSignalSpy again(&single, &ui::ChipGroup::reselected);
    male.click();
    QCOMPARE(single.value().toString(), QStringLiteral("Male"));
    // Choosing one chip has to let go of the other in this mode.
    QVERIFY(!all.isChecked());
    // A tap on the chosen chip keeps the choice.
    male.click();
    QCOMPARE(single.value().toString(), QStringLiteral("Male"));
    QCOMPARE(changed.count(), 1);
    // The second tap is reported as a signal of its own, so a listener can act on it although the
    // value is the same.
    QCOMPARE(again.count(), 1);

    ui::Chip a(QStringLiteral("a"), QStringLiteral("A"));
    ui::Chip b(QStringLiteral("b"), QStringLiteral("B"));
    ui::ChipGroup multi(ui::ChipGroup::Mode::Multi);
    multi.addChip(&a, 1);
    multi.addChip(&b, 2);
    // Clicked in the order b, a, but the values come in the order the chips were added: 1, then 2.
    b.click();
    a.click();
    QCOMPARE(multi.values(), (QVariantList { 1, 2 }));
    // In this mode a second click takes the chip out again instead of keeping it.
    b.click();
    QCOMPARE(multi.values(), (QVariantList { 1 }));
}

void TestControls::dropDownValues()
{
    ui::DropDown mode(QStringLiteral("mode"));
    // Each entry is the text shown and then the value stored. "Bank Transfer" with "Bank" shows
    // that the two may differ.
    mode.setEntries({ { QStringLiteral("Cash"), QStringLiteral("Cash") },
        { QStringLiteral("Bank Transfer"), QStringLiteral("Bank") } });
    // Nothing is chosen at first; the first entry is not taken by itself.
    QVERIFY(!mode.value().isValid());
    QSignalSpy changed(&mode, &ui::DropDown::valueChanged);
    mode.setValue(QStringLiteral("Bank"));
    QCOMPARE(mode.currentText(), QStringLiteral("Bank Transfer"));
    QCOMPARE(mode.value().toString(), QStringLiteral("Bank"));
    QCOMPARE(changed.count(), 1);
    // A value no entry holds falls back to no choice.
    mode.setValue(QStringLiteral("Cheque"));
    QVERIFY(!mode.value().isValid());
    // New entries keep the choice when it is still offered.
    mode.setValue(QStringLiteral("Cash"));
    // Cash moves from the first place to the second, so the choice has to follow the value and not
    // the position.
    mode.setEntries({ { QStringLiteral("UPI"), QStringLiteral("UPI") },
        { QStringLiteral("Cash"), QStringLiteral("Cash") } });
    QCOMPARE(mode.value().toString(), QStringLiteral("Cash"));
}

void TestControls::wheelOverClosedDropDownScrollsThePage()
{
    // A page taller than its window with a drop-down under the pointer: the wheel scrolls the
    // page and the choice stays.
    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    outer->addWidget(area);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *mode = new ui::DropDown(QStringLiteral("mode"), QStringLiteral("Payment Mode"));
    mode->setEntries({ { QStringLiteral("Cash"), QStringLiteral("Cash") },
        { QStringLiteral("UPI"), QStringLiteral("UPI") },
        { QStringLiteral("Bank"), QStringLiteral("Bank") } });
    mode->setValue(QStringLiteral("Cash"));
    column->addSpacing(40);
    column->addWidget(mode);
    auto *below = new QWidget;
    // Four times the height of the window, so there is something to scroll.
    below->setFixedHeight(1200);
    column->addWidget(below);
    area->setWidget(content);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy changed(mode, &ui::DropDown::valueChanged);

    const QPoint over = mode->mapTo(&window, mode->rect().center());
    // Makes sure the wheel really turns over the drop-down; over an empty place the test would
    // pass without checking it.
    QCOMPARE(window.childAt(over), mode);
    // Negative steps turn downwards. A box that used the wheel itself would move from Cash to
    // another entry.
    drags::wheel(&window, over, -2);
    QCOMPARE(mode->value(), QVariant(QStringLiteral("Cash")));
    QCOMPARE(changed.count(), 0);
    QVERIFY(area->verticalScrollBar()->value() > 0);
    // Scrolled back up over it: still the same choice.
    const int down = area->verticalScrollBar()->value();
    drags::wheel(&window, over, 1);
    QVERIFY2(area->verticalScrollBar()->value() < down, qPrintable(QString::number(down)));
    QCOMPARE(mode->value(), QVariant(QStringLiteral("Cash")));
}

// A tooltip repeats a text that may come from data: however long (a name of 5,000 letters,
// with or without blanks), it stays within the screen, its lines wrapped and its end cut with
// "…", the start of the text shown. One that fits shows as it is, and markup shows as typed.
void TestControls::toolTipsStayOnTheScreen_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QString words;
    while (words.size() < 5000)
        words += QStringLiteral("Ravindra Krishnamurthy ");
    // One word without a blank cannot be wrapped between words, so it has to be broken inside.
    const QString word(5000, QLatin1Char('W'));
    QTest::newRow("cut one-line data label") << "elide" << words << true;
    QTest::newRow("cut two-line data label") << "wrap" << words << true;
    QTest::newRow("a widget's own tooltip") << "button" << words << true;
    QTest::newRow("one word without blanks") << "button" << word << true;
    QTest::newRow("a short tooltip") << "button"
                                     << "Refresh (F5)" << false;
    // Has to be shown with its angle brackets; a tooltip that took it for rich text would show a
    // bold name.
    QTest::newRow("markup in a name") << "button"
                                      << "<b>Raj</b>" << false;
}

void TestControls::toolTipsStayOnTheScreen()
{
    QFETCH(QString, holder);
    QFETCH(QString, text);
    QFETCH(bool, cut);
    // Tooltips are shown by the application and not by the page, so this has to stand before the
    // request below.
    ui::tooltips::install();
    QWidget page;
    page.resize(300, 120);
    auto *layout = new QVBoxLayout(&page);
    QWidget *target = nullptr;
    if (holder == QLatin1String("button")) {
        target = new QPushButton(QStringLiteral("Name"), &page);
        // Only the button is given a tooltip. The data label has to offer its whole text by itself
        // because it is cut.
        target->setToolTip(text);
    } else {
        auto *label = new ui::DataLabel(text, ui::DataLabel::Fit::Elide, &page);
        if (holder == QLatin1String("wrap")) {
            label->setWordWrap(true);
            label->setMaxLines(2);
        }
        target = label;
    }
    layout->addWidget(target);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QPoint at = target->rect().center();
    // Asks for the tooltip directly, without resting the pointer. The event needs the place both
    // in the widget and on the screen.
    QHelpEvent request(QEvent::ToolTip, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &request);
    QTRY_VERIFY(QToolTip::isVisible());

    QWidget *tip = nullptr;
    // Qt shows a tooltip in a top-level label of this name. Its window is needed because QToolTip
    // tells the text but not the size.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
            tip = w;
    }
    QVERIFY(tip);
    const QRect screen = target->screen()->availableGeometry();
    QVERIFY2(screen.contains(tip->frameGeometry()),
        qPrintable(QStringLiteral("tooltip %1x%2 on a screen of %3x%4")
                       .arg(tip->width())
                       .arg(tip->height())
                       .arg(screen.width())
                       .arg(screen.height())));
    const QString shown = QToolTip::text();
    if (!cut) {
        // The text may come back as it is or with its markup escaped. Together with the next line
        // only the escaped form passes for the row with markup.
        QVERIFY(shown == text || shown.contains(text.toHtmlEscaped()));
        QVERIFY(!shown.contains(QStringLiteral("<b>")));
    } else {
        // The start has to be the beginning of the text, not some part from its middle.
        QVERIFY(shown.startsWith(text.left(20)));
        QVERIFY(shown.endsWith(QStringLiteral("…")));
        // Counts breaks, not lines: fewer breaks than the maximum means at most that many lines.
        QVERIFY(shown.count(QLatin1Char('\n')) < ui::tooltips::kMaxLines);
    }
    // The tooltip is a window of its own; left open, the next row could find this one instead of
    // its own.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
}

QTEST_MAIN(TestControls)
void TestControls::dropDownListStaysInWindow()
{
    // A window below the top of the screen, a drop-down at its top edge and one at its
    // bottom, each with a late entry chosen: the list opens inside the window's content,
    // never over its title bar.
    QWidget window;
    // Leaves 300 px of screen above the window, so a list that opened too high would have room to
    // leave it and be caught.
    window.setGeometry(200, 300, 420, 360);
    auto *top = new ui::DropDown(QStringLiteral("top"), QStringLiteral("Plan"), &window);
    auto *bottom = new ui::DropDown(QStringLiteral("bottom"), QStringLiteral("Batch"), &window);
    top->setGeometry(10, 4, 300, 52);
    // Ends at 352 of 360 px, so there is no room for a list below this box.
    bottom->setGeometry(10, 300, 300, 52);
    QList<ui::DropDownEntry> entries;
    for (int i = 0; i < 20; ++i)
        entries.append({ QStringLiteral("Entry %1").arg(i), i });
    for (ui::DropDown *box : { top, bottom }) {
        box->setEntries(entries);
        // A late entry: a list that lined its chosen row up with the box would reach far above it.
        box->setValue(15);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The content in screen coordinates, without the title bar, as the list's position is also
    // given on the screen.
    const QRect content(window.mapToGlobal(QPoint(0, 0)), window.size());
    for (ui::DropDown *box : { top, bottom }) {
        box->showPopup();
        // The view lies inside a container that is the real popup window, and that one has to fit.
        QWidget *popup = box->view()->window();
        QTRY_VERIFY(popup->isVisible());
        const QRect list = popup->geometry();
        QVERIFY2(content.contains(list),
            qPrintable(QStringLiteral("%1: list %2,%3 %4x%5")
                           .arg(box->objectName())
                           .arg(list.x())
                           .arg(list.y())
                           .arg(list.width())
                           .arg(list.height())));
        const QRect boxRect(box->mapToGlobal(QPoint(0, 0)), box->size());
        QVERIFY(!list.intersects(boxRect)); // it does not cover the box it belongs to
        // Closed before the next box opens, so the two lists cannot get in each other's way.
        box->hidePopup();
    }
}

// A drop-down whose list was never made until now: a click opens it, the keys move to another
// entry and Enter takes it; Esc closes it again without a choice.
void TestControls::dropDownChosenByClickAndKeys()
{
    QWidget window;
    window.resize(420, 360);
    auto *box = new ui::DropDown(QStringLiteral("plan"), QStringLiteral("Plan"), &window);
    box->setGeometry(10, 10, 300, 52);
    box->setEntries({ { QStringLiteral("Gold"), QStringLiteral("gold") },
        { QStringLiteral("Silver"), QStringLiteral("silver") },
        { QStringLiteral("Bronze"), QStringLiteral("bronze") } });
    // Set before the spy, so the count starts with the user's choice.
    box->setValue(QStringLiteral("gold"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy changed(box, &ui::DropDown::valueChanged);

    // Opens the list, goes down one entry and ends with the given key. A failed check leaves only
    // this function, so the comparisons after each call still run.
    const auto openAndPress = [box](Qt::Key key) {
        QTest::mouseClick(box, Qt::LeftButton);
        QTRY_VERIFY(box->view()->isVisible());
        QTest::keyClick(box->view(), Qt::Key_Down);
        QTest::keyClick(box->view(), key);
        // The list has to be closed before the next click, which would otherwise meet an open one.
        QTRY_VERIFY(!box->view()->isVisible());
    };
    openAndPress(Qt::Key_Return);
    // One step down from "gold" is "silver".
    QCOMPARE(box->value().toString(), QStringLiteral("silver"));
    QCOMPARE(changed.count(), 1);
    // The step down now reaches "bronze", but Esc throws it away: the value stays and no signal is
    // sent.
    openAndPress(Qt::Key_Escape);
    QCOMPARE(box->value().toString(), QStringLiteral("silver"));
    QCOMPARE(changed.count(), 1);
}

#include "tst_controls.moc"
