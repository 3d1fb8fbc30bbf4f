#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class BoxKey;
class LocalBox;
namespace pageparts {
class ScrollPage;
}

// The diet plans saved on this machine, newest first; each opens in DietPlanResultScreen.
// The list follows the box, so a plan deleted there is gone when the member comes back.
class SavedDietPlansScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SavedDietPlansScreen(QWidget *parent = nullptr);

private:
    // The box "saved_diet_plans", taken as it is when open, else opened.
    LocalBox *_ensureBoxOpen();
    void _rebuild();
    QWidget *_buildPlanCard(const BoxKey &key, const QVariant &record);

    pageparts::ScrollPage *m_page = nullptr;
    QPointer<LocalBox> m_box;
    QString m_error;
};
