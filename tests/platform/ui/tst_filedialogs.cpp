/*
 * Checks the desktop file selector, sharer and URL launcher through their public calls. The dialog
 * tests start a request, keep its task, find the window that it opened, act on it as a user would,
 * and then wait for the task to yield the path. Two further tests answer from a queue instead of a
 * window, one through static test answers and one through a queued selector. The call link test
 * runs once per data row, against folders of its own reached through environment variables, which
 * it puts back before it checks anything.
 */
#include "system/FileSelector.h"
#include "ui/overlay/TestAnswers.h"
#include "ui/system/DesktopFileSelector.h"
#include "ui/system/DesktopUrlLauncher.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// The desktop file dialogs open without a modal loop and hand back what the user chose.
class TstFileDialogs : public QObject
{
    Q_OBJECT
private:
    // Shared by the tests that need real paths; the folder is removed when the test object is
    // destroyed.
    QTemporaryDir m_dir;

    // Finds the dialog among the application's top-level widgets by type, visibility and object
    // name, so other windows or a closed dialog don't match. Null means that none is open, which
    // one test expects.
    static QFileDialog *openDialog()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible()
                && dialog->objectName() == QLatin1String(DesktopFileSelector::dialogObjectName))
                return dialog;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void openImageReturnsTheChosenFile()
    {
        const QString picture = m_dir.filePath(QStringLiteral("member.png"));
        // The file has to exist, because a dialog in ExistingFile mode does not accept a missing
        // one.
        QImage(8, 8, QImage::Format_RGB32).save(picture);

        DesktopFileSelector selector;
        // The task is held rather than awaited: the dialog must already be visible when this call
        // returns, as openDialog() looks for it without running the event loop.
        auto task = selector.openImage(QStringLiteral("Choose a picture"));
        QFileDialog *dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Choose a picture"));
        QVERIFY(dialog->fileMode() == QFileDialog::ExistingFile);
        dialog->setDirectory(m_dir.path());
        dialog->selectFile(picture);
        // QFileDialog makes accept() protected, while it is public in QDialog. The cast gets past
        // that, and the virtual call still runs the file dialog's own version.
        static_cast<QDialog *>(dialog)->accept();
        QCOMPARE(QCoro::waitFor(task), picture);
    }

    void cancellingGivesAnEmptyPath()
    {
        DesktopFileSelector selector;
        auto task = selector.saveFile(QStringLiteral("Save receipt"), QStringLiteral("invoice_12.pdf"),
            QStringLiteral("PDF files (*.pdf)"));
        QFileDialog *dialog = openDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->acceptMode() == QFileDialog::AcceptSave);
        dialog->reject();
        QCOMPARE(QCoro::waitFor(task), QString());
    }

    void saveOffersOnlyTheSuggestedName()
    {
        DesktopFileSelector selector;
        // The suggestion carries folders on purpose. Only its last part, invoice_1.pdf, may reach
        // the dialog; if "../../etc/" survived, the result would fall outside m_dir and the folder
        // comparison below would fail.
        auto task = selector.saveFile(QStringLiteral("Save"), QStringLiteral("../../etc/invoice_1.pdf"),
            QStringLiteral("PDF files (*.pdf)"));
        QFileDialog *dialog = openDialog();
        QVERIFY(dialog);
        dialog->setDirectory(m_dir.path());
        static_cast<QDialog *>(dialog)->accept(); // with the offered name
        const QString path = QCoro::waitFor(task);
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("invoice_1.pdf"));
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
    }

    void kitTestSeamAnswersWithoutADialog()
    {
        // The answers are static state, so they are emptied before and after to keep them from
        // reaching another test.
        ui::TestAnswers::clear();
        ui::TestAnswers::push(ui::ModalKind::File, QStringLiteral("/pictures/queued.png"));
        DesktopFileSelector selector;
        auto task = selector.openImage(QStringLiteral("Choose a picture"));
        QVERIFY(!openDialog());
        QCOMPARE(QCoro::waitFor(task), QStringLiteral("/pictures/queued.png"));
        QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::File).size(), 1);
        ui::TestAnswers::clear();
    }

    void queuedDoubleAnswersInOrder()
    {
        QueuedFileSelector selector;
        selector.queueAnswer(QStringLiteral("/a.png"));
        // An empty answer stands for a cancelled dialog.
        selector.queueAnswer(QString());
        QCOMPARE(QCoro::waitFor(selector.openImage(QStringLiteral("x"))), QStringLiteral("/a.png"));
        // Opening and saving draw on the same queue, so this second request gets the second
        // answer.
        QCOMPARE(
            QCoro::waitFor(selector.saveFile(QStringLiteral("y"), QStringLiteral("r.pdf"), {})), QString());
        QCOMPARE(selector.requests().size(), 2);
        QCOMPARE(selector.requests().at(1).suggestedName, QStringLiteral("r.pdf"));
    }

    void sharingAMissingFileFails()
    {
        DesktopSharer sharer;
        QVERIFY(!sharer.shareFile(m_dir.filePath(QStringLiteral("gone.pdf")), QStringLiteral("Receipt")));
    }

    void launcherRefusesWhatItCannotOpen()
    {
        DesktopUrlLauncher launcher;
        QVERIFY(!launcher.canLaunch(QUrl(QStringLiteral("file:///etc/passwd"))));
        QVERIFY(!launcher.launch(QUrl(QStringLiteral("javascript:alert(1)"))));
    }

    // A call link is offered only when the desktop's lists name a program for it; a web link
    // always is. Each case is a private set of the desktop's folders.
    void callLinksNeedAProgram_data()
    {
        QTest::addColumn<QString>("file"); // under the case's folder; empty: no list at all
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("tel");
        QTest::newRow("no lists") << QString() << QString() << false;
        // Traced: XDG_CONFIG_HOME becomes the case's "config" folder, so this list is the user's
        // own, and its tel entry names dialer.desktop; the call link is expected to be offered.
        QTest::newRow("user's default") << "config/mimeapps.list"
                                        << "[Default Applications]\nx-scheme-handler/tel=dialer.desktop\n"
                                        << true;
        QTest::newRow("installed program") << "data/applications/mimeinfo.cache"
                                           << "[MIME Cache]\nx-scheme-handler/tel=phone.desktop;\n"
                                           << true;
        // The tel key names a program here too, but under the removed group, so it must not count.
        QTest::newRow("removed association")
            << "config/mimeapps.list"
            << "[Removed Associations]\nx-scheme-handler/tel=dialer.desktop\n"
            << false;
        // The key is present, but its value holds just a separator and names no program.
        QTest::newRow("empty association") << "config/mimeapps.list"
                                           << "[Added Associations]\nx-scheme-handler/tel=;\n"
                                           << false;
        QTest::newRow("another scheme only")
            << "config/mimeapps.list"
            << "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n"
            << false;
    }
    void callLinksNeedAProgram()
    {
        QFETCH(QString, file);
        QFETCH(QString, content);
        QFETCH(bool, tel);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString config = root.filePath(QStringLiteral("config"));
        const QString data = root.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(config) && QDir().mkpath(data + QStringLiteral("/applications")));
        // The inner scope closes the file, so its content is written out before the launcher looks
        // for it.
        if (!file.isEmpty()) {
            QFile list(root.filePath(file));
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write(content.toUtf8());
        }
        const QList<QByteArray> keys
            = { "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS" };
        // An empty optional marks a variable that was not set, which differs from one set to an
        // empty value; the restore loop unsets the former.
        QList<std::optional<QByteArray>> saved;
        for (const QByteArray &key : keys)
            saved.append(qEnvironmentVariableIsSet(key.constData())
                    ? std::optional<QByteArray>(qgetenv(key.constData()))
                    : std::nullopt);
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        // This folder is not created, so lists installed on the machine running the test cannot
        // change the outcome.
        qputenv("XDG_CONFIG_DIRS", root.filePath(QStringLiteral("none")).toUtf8());
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("none")).toUtf8());
        DesktopUrlLauncher launcher;
        // Both results are stored and compared after the variables are restored: a failing check
        // returns from the function at once and would leave the changed environment to later rows.
        const bool call = launcher.canLaunch(QUrl(QStringLiteral("tel:+911234567890")));
        const bool web = launcher.canLaunch(QUrl(QStringLiteral("https://example.org/")));
        for (int i = 0; i < keys.size(); ++i) {
            if (saved.at(i))
                qputenv(keys.at(i).constData(), *saved.at(i));
            else
                qunsetenv(keys.at(i).constData());
        }
        QCOMPARE(call, tel);
        QVERIFY(web);
    }
};

// Supplies a main() with the QApplication that widgets need.
QTEST_MAIN(TstFileDialogs)
#include "tst_filedialogs.moc"
