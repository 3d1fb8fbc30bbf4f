#include "system/FileSelector.h"
#include "ui/overlay/TestAnswers.h"
#include "ui/system/DesktopFileSelector.h"
#include "ui/system/DesktopUrlLauncher.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroTask>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

// The desktop file dialogs open without a modal loop and hand back what the user chose.
class TstFileDialogs : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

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
        QImage(8, 8, QImage::Format_RGB32).save(picture);

        DesktopFileSelector selector;
        auto task = selector.openImage(QStringLiteral("Choose a picture"));
        QFileDialog *dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Choose a picture"));
        QVERIFY(dialog->fileMode() == QFileDialog::ExistingFile);
        dialog->setDirectory(m_dir.path());
        dialog->selectFile(picture);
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
        selector.queueAnswer(QString());
        QCOMPARE(QCoro::waitFor(selector.openImage(QStringLiteral("x"))), QStringLiteral("/a.png"));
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
        QVERIFY(launcher.canLaunch(QUrl(QStringLiteral("tel:+911234567890"))));
    }
};

QTEST_MAIN(TstFileDialogs)
#include "tst_filedialogs.moc"
