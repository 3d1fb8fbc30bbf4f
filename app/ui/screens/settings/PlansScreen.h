#pragma once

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
    QCoro::Task<> _saveAndClose(QPointer<QWidget> dialog, std::function<QCoro::Task<>()> change);
    QCoro::Task<bool> _confirmDelete(QString question);
    QCoro::Task<> _showDuplicateWarning(QString message);
    QCoro::Task<> _delete(
        QString question, std::function<QCoro::Task<>()> change, QString title, QString message);
    // Runs a store change; false (and the error shown) when it failed.
    QCoro::Task<bool> _apply(std::function<QCoro::Task<>()> change);

    AppStore &_store;
    pageparts::ScrollPage *m_page = nullptr;
    QSet<QString> m_expanded;
    bool m_saving = false;
};
