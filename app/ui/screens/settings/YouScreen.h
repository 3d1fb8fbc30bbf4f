#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppStore;
class QLabel;
namespace ui {
class Card;
class ListTile;
} // namespace ui
namespace pageparts {
class ScrollPage;
}

// The "You" tab of the owner and reception shell: the gym id, the member counts, the
// account and receipt settings, log out, and the regional choices (currency, tax label,
// dial code). Pages it opens go on the tab's own navigator.
class YouScreen : public QWidget
{
    Q_OBJECT
public:
    static const QStringList &currencies();
    static const QStringList &taxLabels();

    explicit YouScreen(QWidget *parent = nullptr);

    QCoro::Task<> _showCurrencyPicker();
    QCoro::Task<> _showTaxLabelPicker();
    QCoro::Task<> _showDialCodeEditor();
    QCoro::Task<> _confirmLogout();

private:
    void _build();
    void _refreshFromStore();
    ui::Card *_statsCard();
    ui::Card *_settingsCard();
    ui::Card *_regionalSettingsCard();
    QCoro::Task<> _pickFromList(QString title, QStringList entries, QString current, bool currency);

    AppStore &_store;
    pageparts::ScrollPage *m_page;
    QLabel *m_gymChip;
    QList<QPair<QLabel *, int>> m_counts; // label and which count (0 total, 1 active, 2 expired)
    QLabel *m_currency = nullptr;
    QLabel *m_tax = nullptr;
    QLabel *m_dial = nullptr;
};
