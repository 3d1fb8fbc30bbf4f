#pragma once

#include "ui/widgets/WriteOutcomeNotice.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class AppStore;
namespace ui {
class ListTile;
class TextField;
} // namespace ui
namespace pageparts {
class ScrollPage;
}

// The Settings tab of the owner and reception shell: the gym's management pages and the
// enrollment fee. Every page it opens slides in on the navigator that holds it.
class SettingsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget *parent = nullptr);

    // The fee dialog; completes when it has closed.
    QCoro::Task<> _showEnrollmentFeeDialog();
    ui::ListTile *feeTile() const { return m_fee; }

private:
    void _onStore();
    void _slideTo(const std::function<QWidget *(QWidget *)> &make);
    void _pushNamedWithSlide(const QString &name);
    QCoro::Task<> _saveFee(QPointer<QWidget> dialog, ui::TextField *field);

    AppStore &_store;
    pageparts::ScrollPage *m_page;
    ui::ListTile *m_fee = nullptr;
    bool m_savingFee = false;
    // The fee save's key: kept while the same dialog saves again after a failure.
    writeoutcome::ScreenKey m_feeKey;
};
