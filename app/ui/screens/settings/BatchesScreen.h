#pragma once

#include "data/store.h"
#include "ui/widgets/WriteOutcomeNotice.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTime>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QVBoxLayout;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class TextField;
}

// The gym's batches: named daily time slots. Every save is awaited; a refused or failed
// write is shown and the list put back. A rename writes the new batch before the old one
// is removed, so a failure never loses the batch.
class BatchesScreen : public QWidget
{
    Q_OBJECT
public:
    explicit BatchesScreen(QWidget *parent = nullptr);

    // What the add/edit dialog checks before saving; empty when the input may be saved.
    static QString checkBatch(const QString &name, const QTime &from, const QTime &to, const RowList &batches,
        const std::optional<QString> &editedName);
    // Start and end times of the dialog: adding starts now and ends an hour later (same
    // minute, the hour wrapping); editing reads "HH:mm" texts, now where a text has no ":".
    static QPair<QTime, QTime> initialTimes(const std::optional<QVariantMap> &batch, const QTime &now);

private:
    void _onStore();
    QCoro::Task<> _showAddEditDialog(std::optional<QVariantMap> batch = std::nullopt);
    QCoro::Task<> _pickTime(QPointer<QWidget> dialog, const char *which);
    QCoro::Task<> _save(QPointer<QWidget> dialog, ui::TextField *field, std::optional<QVariantMap> batch);
    QCoro::Task<> _confirmRemove(QVariantMap batch);

    AppStore &_store;
    pageparts::ScrollPage *m_page = nullptr;
    bool m_saving = false;
    // The key of the open dialog's save: kept while the same dialog is saved again.
    writeoutcome::ScreenKey m_dialogKey;
    RowList m_shown; // the batches the list shows
};
