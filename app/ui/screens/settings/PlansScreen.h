#pragma once

#include "ui/widgets/WriteOutcomeNotice.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AppStore;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class TextField;
}

// The gym's plan catalogue: the membership plans ("GYM") and the extra sessions with
// their own plans ("EXTRAS"). Every change is awaited; a refused or failed write is shown
// and the store puts the catalogue back.
class PlansScreen : public QWidget
{
    Q_OBJECT
public:
    explicit PlansScreen(QWidget *parent = nullptr);

private:
    void _rebuild();
    QWidget *_planCard(const QVariantMap &plan, const QString &session);
    QWidget *_sessionTile(const QString &session);
    QWidget *_sectionHeader(const QString &title, const QString &buttonName);
    QWidget *_emptyBox(const QString &text);

    QCoro::Task<> _addGymPlanDialog(std::optional<QVariantMap> existing = std::nullopt);
    QCoro::Task<> _addSessionPlanDialog(QString session, std::optional<QVariantMap> existing = std::nullopt);
    QCoro::Task<> _addSessionDialog();
    // A plan form (name, days, price); save runs with the dialog's fields.
    struct PlanFields
    {
        ui::TextField *name = nullptr;
        ui::TextField *days = nullptr;
        ui::TextField *price = nullptr;
    };
    QCoro::Task<> _planDialog(QString title, std::optional<QVariantMap> existing, QString session);
    QCoro::Task<> _savePlan(
        QPointer<QWidget> dialog, PlanFields fields, std::optional<QVariantMap> existing, QString session);
    QCoro::Task<> _saveSession(QPointer<QWidget> dialog, ui::TextField *field);
    // A change of the catalogue made with the write key it is given.
    using Change = std::function<QCoro::Task<>(QString writeKey)>;
    QCoro::Task<> _saveAndClose(QPointer<QWidget> dialog, Change change);
    QCoro::Task<bool> _confirmDelete(QString question);
    QCoro::Task<> _showDuplicateWarning(QString message);
    QCoro::Task<> _delete(QString question, Change change, QString title, QString message);
    // Runs a store change with that key (leaving `dialog` meanwhile asks, as leaving the
    // screen does); false (and the error shown) when it failed or was found not stored after
    // its answer was lost, nothing when the screen was left before the answer.
    QCoro::Task<std::optional<bool>> _apply(Change change, QString writeKey, QWidget *dialog = nullptr);

    AppStore &_store;
    pageparts::ScrollPage *m_page = nullptr;
    QSet<QString> m_expanded;
    bool m_saving = false;
    // The key of the open dialog's save: kept while the same dialog is saved again.
    writeoutcome::ScreenKey m_dialogKey;
};
