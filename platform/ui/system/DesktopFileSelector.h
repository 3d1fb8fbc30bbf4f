#pragma once

#include "system/FileSelector.h"

class QFileDialog;

// The desktop's file dialogs, opened window-modally over the active window.
class DesktopFileSelector : public FileSelector
{
    Q_OBJECT
public:
    using FileSelector::FileSelector;

    QCoro::Task<QString> openImage(const QString &title) override;
    QCoro::Task<QString> saveFile(
        const QString &title, const QString &suggestedName, const QString &filter) override;

    // The object name of the dialogs, so tests can find and answer them.
    static constexpr char dialogObjectName[] = "systemFileDialog";

private:
    QCoro::Task<QString> run(QFileDialog *dialog);
    QString m_lastFolder;
};
