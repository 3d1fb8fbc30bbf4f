// Staff control against the local backend: the owner adds a trainer through the staff
// dialog (no password is stored; the trainer signs in with his own e-mail account and the
// database lets him read the gym), a duplicate phone is refused with the store's text,
// removing the staff row takes the access away, and the trainer rights are the owner's
// alone: the database refuses a trainer who tries to change them.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "tst_signup_support.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/screens/account/UserControlScreen.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QToolButton>

using namespace screens_test;

// Drives the staff screen and its dialog as the signed-in owner, and checks the outcome from two
// more sides: the rows read back from the database, and what a trainer's own token is allowed to
// see. initTestCase creates the one owner, gym and member that all tests share, and the stores
// live as long as the process, so a staff row left by one test is there for the next.
class StaffControlTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void expectedDigits_data();
    void expectedDigits();
    void dialogChecks_data();
    void dialogChecks();
    void storedStaffNameIsEditedAsItIs();
    void storedStaffPhoneKeepsItsCountry_data();
    void storedStaffPhoneKeepsItsCountry();
    // Qt Test runs the slots in the order of their declaration, and this one needs a gym without
    // staff. The phone test before it removes its rows again, whereas switchesFollowTheStore
    // leaves its trainer behind and so has to come later.
    void addedStaffSignsInRemovedStaffCannot();
    void switchesFollowTheStore();

private:
    UserControlScreen *openScreen(Window &w);
    StaffDialog *openAddDialog(UserControlScreen *screen);
    int gymMembersVisibleTo(const QString &token);

    // Set once in initTestCase; the tests use it to keep their queries to this run's gym.
    QString m_gym;
    QString m_ownerEmail;
};

void StaffControlTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    m_ownerEmail = uniqueEmail(QStringLiteral("owner"));
    // This also signs the process client in, so what later goes through client() is done with the
    // owner's rights. The id is empty when the owner's account could not be confirmed.
    m_gym = signInOwnerWithGym(m_ownerEmail, QStringLiteral("owner-pass-1"), QStringLiteral("+919800000001"));
    QVERIFY(!m_gym.isEmpty());
    // The gym's calling code decides the country a new dialog starts with, and the prefix of a
    // stored number: "9822222222" typed under India is later expected as "+919822222222".
    AppStore::instance().countryDialCode = QStringLiteral("+91");
    QVariantMap member { { "gymId", m_gym }, { "id", "1" }, { "name", "Asha Rao" },
        { "phone", "9811111111" } };
    // The gym's only member. gymMembersVisibleTo relies on it: with this row in place, 1 means
    // that a token may read the gym and 0 that it may not.
    AwaitTask::run(client().from("members").insert(member).execute());
}

void StaffControlTest::cleanup()
{
    // An answer stays queued when a test fails before its question is asked; left there, it would
    // answer the first confirmation of the next test.
    ui::TestAnswers::clear();
}

// Returns null when the screen is still loading after 15 seconds, so callers check the result
// before they use it. Rows a test wants to see on the screen have to be inserted before this call.
UserControlScreen *StaffControlTest::openScreen(Window &w)
{
    auto *screen = new UserControlScreen;
    (void)w.nav()->push(screen);
    if (!QTest::qWaitFor([&] { return !screen->isLoading(); }, 15000))
        return nullptr;
    return screen;
}

// The result of the wait is dropped because the return value says the same: it is null when no
// dialog opened within two seconds.
StaffDialog *StaffControlTest::openAddDialog(UserControlScreen *screen)
{
    screen->findChild<ui::FloatingActionButton *>("addStaffButton")->click();
    (void)QTest::qWaitFor([&] { return screen->openDialog() != nullptr; }, 2000);
    return screen->openDialog();
}

// The query runs with the given token and not as the owner, so the count is what the database lets
// that person see.
int StaffControlTest::gymMembersVisibleTo(const QString &token)
{
    TestHttp http(*info());
    return int(
        http.get(QStringLiteral("/rest/v1/members?select=id&gymId=eq.") + m_gym, token).array().size());
}

void StaffControlTest::expectedDigits_data()
{
    QTest::addColumn<QString>("iso");
    QTest::addColumn<int>("digits");
    // The code is given in small letters here and in capitals in the other rows, so the lookup
    // must not depend on case.
    QTest::newRow("India") << "in" << 10;
    QTest::newRow("UAE") << "AE" << 9;
    QTest::newRow("Germany") << "DE" << 10;
}

void StaffControlTest::expectedDigits()
{
    QFETCH(QString, iso);
    QFETCH(int, digits);
    QCOMPARE(UserControlScreen::getExpectedDigits(iso), digits);
}

void StaffControlTest::dialogChecks_data()
{
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QStringList>("errors"); // name, e-mail, mobile
    QTest::newRow("blank") << "   "
                           << ""
                           << ""
                           << "IN"
                           << QStringList { "Name is required", "Email is required", "Phone is required" };
    // Each value falls just short of its rule: two letters where three are needed, a domain
    // without a dot, and five digits of ten. All three texts are expected from one validation.
    QTest::newRow("short") << "Al"
                           << "al@x"
                           << "98765"
                           << "IN"
                           << QStringList { "Min 3 characters required", "Enter a valid email",
                                  "Must be exactly 10 digits" };
    QTest::newRow("uae nine") << "Omar"
                              << "omar@gym.ae"
                              << "501234567"
                              << "AE" << QStringList { "", "", "" };
    // The same nine digits as in the row above, with only the country changed: complete for the
    // UAE, one short for India.
    QTest::newRow("india nine") << "Omar"
                                << "omar@gym.ae"
                                << "501234567"
                                << "IN" << QStringList { "", "", "Must be exactly 10 digits" };
}

void StaffControlTest::dialogChecks()
{
    QFETCH(QString, typedName);
    QFETCH(QString, email);
    QFETCH(QString, mobile);
    QFETCH(QString, country);
    QFETCH(QStringList, errors);
    Window w;
    UserControlScreen *screen = openScreen(w);
    QVERIFY(screen);
    StaffDialog *dialog = openAddDialog(screen);
    QVERIFY(dialog);
    // The country comes before the number because it sets how many digits the mobile field takes.
    // byCode() is dereferenced unchecked, so the rows may only use codes that the country list
    // has.
    dialog->setCountry(*ui::Countries::byCode(country));
    QCOMPARE(dialog->mobileField()->label(),
        QStringLiteral("Mobile (%1 digits)").arg(UserControlScreen::getExpectedDigits(country)));
    dialog->nameField()->setText(typedName);
    dialog->emailField()->setText(email);
    dialog->mobileField()->setText(mobile);
    // validate() has to go through all fields instead of stopping at the first error, since the
    // three texts are compared after this single call. It returns true only for the row in which
    // all of them are empty.
    QCOMPARE(dialog->validate(), errors == QStringList({ "", "", "" }));
    QCOMPARE(dialog->nameField()->errorText(), errors[0]);
    QCOMPARE(dialog->emailField()->errorText(), errors[1]);
    QCOMPARE(dialog->mobileField()->errorText(), errors[2]);
    if (QTest::currentDataTag() == QByteArray("short"))
        w.shot(QStringLiteral("staff-dialog-errors"));
    // Digits and punctuation never reach the name; neither does a 51st character.
    dialog->nameField()->setText(QStringLiteral("Ra3vi, K."));
    // The digit, the comma and the full stop are dropped while the blank between the words stays.
    QCOMPARE(dialog->nameField()->text(), QStringLiteral("Ravi K"));
    dialog->nameField()->setText(QString(60, QLatin1Char('a')));
    QCOMPARE(dialog->nameField()->text().size(), 50);
    // The UAE allows nine digits at most.
    dialog->setCountry(*ui::Countries::byCode(QStringLiteral("AE")));
    dialog->mobileField()->setText(QStringLiteral("98765432101"));
    // Eleven digits go in and the first nine remain, so the surplus is cut from the end.
    QCOMPARE(dialog->mobileField()->text(), QStringLiteral("987654321"));
    ui::closeModal(dialog, false);
}

// A staff name stored with letters the field does not let one type ("José O'Brien") shows as
// it is and keeps them through an edit; only what is typed is held to a to z, blanks and "-".
void StaffControlTest::storedStaffNameIsEditedAsItIs()
{
    const Row staff { { "id", "s1" }, { "name", QStringLiteral("José O'Brien") }, { "email", "jo@gym.test" },
        { "phone", "+919812345678" }, { "role", "reception" } };
    // The dialog stands alone here, without window, screen or backend, because only the behaviour
    // of the name field is looked at.
    StaffDialog dialog(staff, *ui::Countries::byCode(QStringLiteral("IN")));
    dialog.show();
    QLineEdit *name = dialog.nameField()->lineEdit();
    QCOMPARE(dialog.nameField()->text(), QStringLiteral("José O'Brien"));
    name->setFocus();
    // Moves the cursor to the end without selecting, so that Backspace takes just the last "n" and
    // not the whole name.
    name->end(false);
    QTest::keyClick(name, Qt::Key_Backspace);
    QCOMPARE(dialog.nameField()->text(), QStringLiteral("José O'Brie"));
    QTest::keyClicks(name, QStringLiteral("n-4 Jr"));
    // Of the keys "n-4 Jr" only the 4 is refused: "José O'Brie" grows by "n- Jr".
    QCOMPARE(dialog.nameField()->text(), QStringLiteral("José O'Brien- Jr"));
    // The same letter the stored name already contains is refused when it is typed, so the rule
    // applies to the key and not to the text as a whole.
    QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QStringLiteral("é"), Qt::NoModifier);
    QCOMPARE(dialog.nameField()->text(), QStringLiteral("José O'Brien- Jr"));
    // A refused key must not move the cursor either; it still stands behind the last character.
    QCOMPARE(name->cursorPosition(), int(dialog.nameField()->text().size()));
}

// A staff phone stored with another country's calling code opens under that country with
// every digit, and a save that leaves it alone stores it as it was.
void StaffControlTest::storedStaffPhoneKeepsItsCountry_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("shown");
    // The calling code 971 is split off and leaves nine digits, a full number for the UAE although
    // the gym itself uses +91.
    QTest::newRow("the United Arab Emirates, gym in India") << "+971501234567"
                                                            << "AE"
                                                            << "501234567";
    QTest::newRow("the gym's own country") << "+919812345678"
                                           << "IN"
                                           << "9812345678";
    // The field shows the digits without blanks, but the save has to write back "+44 7700 900123"
    // with them. A number put together again from country and digits would lose the blanks and
    // fail the last comparison.
    QTest::newRow("with blanks, kept as written") << "+44 7700 900123"
                                                  << "GB"
                                                  << "7700900123";
}

void StaffControlTest::storedStaffPhoneKeepsItsCountry()
{
    QFETCH(QString, stored);
    QFETCH(QString, country);
    QFETCH(QString, shown);
    // The time in milliseconds serves as the row's id, by which the row is read back and removed
    // further down.
    const QString id = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString name = QStringLiteral("Desk ") + QString(country).toLower();
    AwaitTask::run(client()
                       .from("staff")
                       .insert(QVariantMap { { "id", id }, { "gymId", m_gym }, { "name", name },
                           { "email", uniqueEmail(QStringLiteral("desk")) }, { "phone", stored },
                           { "role", "reception" }, { "staffType", "admin_like" } })
                       .execute());
    // A failed check returns from the function at once, so the removal hangs on the scope and not
    // on the last line. The guard is declared before the window and therefore runs after the
    // window is gone.
    const auto removeRow = qScopeGuard(
        [&] { AwaitTask::run(client().from("staff").remove().eq("gymId", m_gym).eq("id", id).execute()); });
    AppStore::instance().countryDialCode = QStringLiteral("+91");

    Window w;
    UserControlScreen *screen = openScreen(w);
    QVERIFY(screen);
    ui::Card *tile = nullptr;
    for (ui::Card *card : screen->findChildren<ui::Card *>()) {
        if (!card->objectName().startsWith(QLatin1String("staffTile")))
            continue;
        for (QLabel *label : card->findChildren<QLabel *>()) {
            // The tiles' object names are matched by prefix only, so the right one is recognised
            // by the label that holds this row's name, for example "Desk ae".
            if (label->text() == name)
                tile = card;
        }
    }
    QVERIFY(tile);
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    QTRY_VERIFY(screen->openDialog());
    StaffDialog *dialog = screen->openDialog();
    QCOMPARE(dialog->country().code, country);
    QCOMPARE(dialog->mobileField()->text(), shown);
    QCOMPARE(dialog->mobileField()->countText(), QString());
    w.shot(QStringLiteral("staff-dialog-stored-phone-") + country);

    // Saved with nothing changed: the number is stored as it was.
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    dialog->findChild<ui::PrimaryButton *>("staffSaveButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->openDialog(), 15000);
    const Row row = AwaitTask::run(
        client().from("staff").select().eq("gymId", m_gym).eq("id", id).maybeSingle().execute())
                        .row();
    // The number is read from the database after the dialog has closed, and compared as text, so a
    // lost blank or prefix would show.
    QCOMPARE(row.value("phone").toString(), stored);
}

void StaffControlTest::addedStaffSignsInRemovedStaffCannot()
{
    Window w;
    UserControlScreen *screen = openScreen(w);
    QVERIFY(screen);
    QCOMPARE(screen->findChild<QLabel *>("staffCount")->text(), QStringLiteral("0"));
    QVERIFY(screen->findChild<QWidget *>("staffEmpty"));
    w.shot(QStringLiteral("staff-control-empty"));

    // The owner adds a trainer.
    const QString email = uniqueEmail(QStringLiteral("trainer"));
    StaffDialog *dialog = openAddDialog(screen);
    QVERIFY(dialog);
    QCOMPARE(dialog->country().code, QStringLiteral("IN"));
    QCOMPARE(dialog->role(), QStringLiteral("reception"));
    dialog->nameField()->setText(QStringLiteral("  Tara Singh "));
    // Typed in capitals with blanks around it. The stored address is compared with the original
    // further down, which is in small letters, so the save has to trim and lower it.
    dialog->emailField()->setText(QStringLiteral(" ") + email.toUpper() + QStringLiteral(" "));
    dialog->mobileField()->setText(QStringLiteral("9822222222"));
    dialog->roleBox()->setCurrentIndex(1);
    QCOMPARE(dialog->role(), QStringLiteral("trainer"));
    w.shot(QStringLiteral("staff-dialog"));
    // A confirmation closed without "Confirm" saves nothing and keeps the dialog.
    ui::TestAnswers::push(ui::ModalKind::Confirm, false);
    dialog->findChild<ui::PrimaryButton *>("staffSaveButton")->click();
    // A fixed wait, because nothing is supposed to happen: a polling check would be content at
    // once, before a wrong save had time to show.
    QTest::qWait(100);
    QVERIFY(screen->openDialog());
    QVERIFY(AdminStore::instance().staff.isEmpty());
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    dialog->findChild<ui::PrimaryButton *>("staffSaveButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->openDialog(), 15000);
    // The refused question counts as well as the confirmed one, so each press on save asked
    // exactly once.
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Confirm).size(), 2);
    QCOMPARE(AdminStore::instance().staff.size(), 1);
    QCOMPARE(screen->findChild<QLabel *>("staffCount")->text(), QStringLiteral("1"));
    QCOMPARE(screen->findChild<QLabel *>("staffRoleBadge")->text(), QStringLiteral("TRAINER"));
    w.shot(QStringLiteral("staff-control"));

    const Row stored
        = AwaitTask::run(client().from("staff").select().eq("gymId", m_gym).maybeSingle().execute()).row();
    QCOMPARE(stored.value("name").toString(), QStringLiteral("Tara Singh"));
    QCOMPARE(stored.value("email").toString(), email);
    QCOMPARE(stored.value("phone").toString(), QStringLiteral("+919822222222"));
    QCOMPARE(stored.value("role").toString(), QStringLiteral("trainer"));
    QCOMPARE(stored.value("staffType").toString(), QStringLiteral("trainer"));
    QVERIFY(!stored.contains("password"));

    // A second row with the same phone is refused with the store's text; the dialog stays.
    StaffDialog *second = openAddDialog(screen);
    second->nameField()->setText(QStringLiteral("Copy Cat"));
    second->emailField()->setText(QStringLiteral("copy@example.com"));
    second->mobileField()->setText(QStringLiteral("9822222222"));
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    second->findChild<ui::PrimaryButton *>("staffSaveButton")->click();
    // Again a fixed wait: the dialog is open before the press and has to be open after the
    // refusal, so there is no change to wait for.
    QTest::qWait(300);
    QVERIFY(screen->openDialog());
    QCOMPARE(AdminStore::instance().staff.size(), 1);
    QCOMPARE(second->nameField()->text(), QStringLiteral("Copy Cat"));
    ui::closeModal(second, false);
    QTRY_VERIFY(!screen->openDialog());

    // The trainer signs in with his own account and the database lets him read the gym;
    // he cannot change the trainer rights.
    const QString token = confirmedAccount(email, QStringLiteral("trainer-pass-1"));
    QVERIFY(!token.isEmpty());
    TestHttp http(*info());
    QCOMPARE(
        http.get(QStringLiteral("/rest/v1/staff?select=role&email=eq.") + email, token).array().size(), 1);
    QCOMPARE(gymMembersVisibleTo(token), 1);
    const HttpResult refused = http.json("PATCH",
        QStringLiteral("/rest/v1/settings?gymId=eq.") + m_gym + QStringLiteral("&id=eq.app"),
        QVariantMap { { "trainerCanCallMembers", true } }, token);
    Q_UNUSED(refused) // the database lets the trainer change no row: the owner's row stays
    const Row rights = AwaitTask::run(
        client().from("settings").select().eq("gymId", m_gym).eq("id", "app").maybeSingle().execute())
                           .row();
    QVERIFY(!rights.value("trainerCanCallMembers").toBool());

    // Removing him takes the access away at once.
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    // There is a single tile at this point, so the first delete button found belongs to the
    // trainer.
    screen->findChild<QToolButton *>("staffDeleteButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(AdminStore::instance().staff.isEmpty(), 15000);
    QTRY_VERIFY(screen->findChild<QWidget *>("staffEmpty"));
    // The token is the one from before the removal. The rows have to disappear for a session that
    // is still signed in, without waiting for a new sign-in.
    QCOMPARE(
        http.get(QStringLiteral("/rest/v1/staff?select=role&email=eq.") + email, token).array().size(), 0);
    QCOMPARE(gymMembersVisibleTo(token), 0);
}

void StaffControlTest::switchesFollowTheStore()
{
    // A trainer of the gym, with his own account.
    const QString email = uniqueEmail(QStringLiteral("coach"));
    QVariantMap staffRow { { "id", QString::number(QDateTime::currentMSecsSinceEpoch()) }, { "gymId", m_gym },
        { "name", "Coach Kim" }, { "email", email }, { "phone", "+919833333333" }, { "role", "trainer" },
        { "staffType", "trainer" } };
    AwaitTask::run(client().from("staff").insert(staffRow).execute());
    const QString token = confirmedAccount(email, QStringLiteral("coach-pass-1"));
    QVERIFY(!token.isEmpty());
    TestHttp http(*info());
    const QString appRow = QStringLiteral("/rest/v1/settings?select=trainerCanCallMembers&gymId=eq.") + m_gym
        + QStringLiteral("&id=eq.app");
    // Reads the setting with the trainer's token. An empty answer gives an invalid value and then
    // false, the same as a switch that is off, so only a true result proves that the trainer can
    // read the row.
    auto trainerSees = [&] {
        return http.get(appRow, token).array().value(0).toMap().value("trainerCanCallMembers").toBool();
    };

    Window w;
    UserControlScreen *screen = openScreen(w);
    QVERIFY(screen);
    AppStore &store = AppStore::instance();
    auto *call = screen->findChild<ui::SwitchRow *>("switchCallMembers");
    QVERIFY(call);
    // The switch starts from the value in the store, which must be off for the presses below to
    // mean on and then off.
    QCOMPARE(call->isChecked(), store.trainerCanCallMembers);
    QVERIFY(!call->isChecked());
    QVERIFY(!trainerSees());

    // The owner's switch goes to the settings row "app"; the trainer then has the right.
    call->toggle()->click();
    // The change is followed through three places: the store, the switch on the screen, and the
    // row as the trainer reads it from the server. Each can lag behind the press, hence the waits.
    QTRY_VERIFY_WITH_TIMEOUT(store.trainerCanCallMembers, 15000);
    QTRY_VERIFY(call->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(trainerSees(), 15000);
    w.shot(QStringLiteral("staff-control-switch-on"));

    // The trainer cannot take it back himself: the database keeps the owner's value.
    http.json("PATCH", QStringLiteral("/rest/v1/settings?gymId=eq.") + m_gym + QStringLiteral("&id=eq.app"),
        QVariantMap { { "trainerCanCallMembers", false } }, token);
    // No wait is needed, since the value has to stay as it was. True also shows that the trainer
    // still reads the row, because a missing one would give false.
    QVERIFY(trainerSees());

    // Off again from the owner's switch.
    call->toggle()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!store.trainerCanCallMembers, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!trainerSees(), 15000);
    QVERIFY(!call->isChecked());
}

QTEST_MAIN(StaffControlTest)
#include "tst_staff_control.moc"
