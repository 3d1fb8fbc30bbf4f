/*
 * Asks for a path through a Qt file dialog, or takes it from the test queue without creating one.
 * openImage() and saveFile() are plain functions that prepare the dialog and hand it to run(), the
 * coroutine that waits for it, deletes it and remembers the folder. Both share that last folder,
 * so a save starts where the last image was opened. An empty path means nothing was chosen.
 */
#include "DesktopFileSelector.h"

#include "DialogAwait.h"
#include "ui/overlay/TestAnswers.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>

namespace {

QString imageFilter()
{
    QStringList patterns;
    // With png and jpg supported, the filter reads "Images (*.png *.jpg)".
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    return QStringLiteral("Images (%1)").arg(patterns.join(u' '));
}

// The kit's test seam for file dialogs: a queued answer closes the next one at once.
std::optional<QString> queuedAnswer()
{
    // Recorded before the queue is checked, so a dialog that is really shown is recorded too.
    ui::TestAnswers::recordAsked(ui::ModalKind::File, QLatin1String(DesktopFileSelector::dialogObjectName));
    if (!ui::TestAnswers::has(ui::ModalKind::File))
        return std::nullopt;
    return ui::TestAnswers::take(ui::ModalKind::File).toString();
}

// Wraps a known answer as a finished task; the string is taken by value so that the coroutine owns
// it.
QCoro::Task<QString> ready(QString answer)
{
    co_return answer;
}

} // namespace

QCoro::Task<QString> DesktopFileSelector::openImage(const QString &title)
{
    if (std::optional<QString> answer = queuedAnswer())
        return ready(*answer);
    const QString folder = m_lastFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
        : m_lastFolder;
    auto *dialog = new QFileDialog(QApplication::activeWindow(), title, folder, imageFilter());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return run(dialog);
}

QCoro::Task<QString> DesktopFileSelector::saveFile(
    const QString &title, const QString &suggestedName, const QString &filter)
{
    if (std::optional<QString> answer = queuedAnswer())
        return ready(*answer);
    const QString folder = m_lastFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        : m_lastFolder;
    // Only the name part of the suggestion is used: it never chooses the folder.
    const QString name = QFileInfo(suggestedName).fileName();
    auto *dialog = new QFileDialog(QApplication::activeWindow(), title, QDir(folder).filePath(name), filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    return run(dialog);
}

QCoro::Task<QString> DesktopFileSelector::run(QFileDialog *dialog)
{
    // Both the selector and the dialog can be destroyed during the wait, the dialog along with its
    // parent window, so each is checked through a QPointer afterwards.
    QPointer<DesktopFileSelector> self(this);
    QPointer<QFileDialog> guard(dialog);
    dialog->setObjectName(QString::fromLatin1(dialogObjectName));
    const int result = co_await openAndAwait(dialog);
    QString path;
    // The selection is read while the dialog still exists; its deletion is only scheduled below.
    if (guard && result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        path = dialog->selectedFiles().constFirst();
    if (guard)
        guard->deleteLater();
    // A cancelled dialog leaves the remembered folder as it was. Choosing /a/b/c.png stores /a/b.
    if (self && !path.isEmpty())
        self->m_lastFolder = QFileInfo(path).absolutePath();
    co_return path;
}
