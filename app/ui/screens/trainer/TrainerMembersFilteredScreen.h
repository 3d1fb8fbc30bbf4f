#pragma once

#include "json/Row.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>

class AppStore;
class QVBoxLayout;
namespace pageparts {
class ScrollPage;
}

// Today's admissions, renewals or paid dues behind one of the trainer dashboard's tiles:
// the members the dashboard found (or, without ids, those the backend's invoices of today
// name), read live, with their dues and, under the gym's rights, call and WhatsApp.
class TrainerMembersFilteredScreen : public QWidget
{
    Q_OBJECT
public:
    // arguments: {"filter": "admission" | "renewal" | "duePaid", "memberIds": [...]}; without
    // them the page's route arguments are read when it is first shown.
    explicit TrainerMembersFilteredScreen(const QVariant &arguments = {}, QWidget *parent = nullptr);

    static QString titleFor(const QString &filter);
    bool isLoading() const { return _loading; }
    const RowList &rows() const { return _rows; }
    QCoro::Task<> _fetchLiveMembers();
    QCoro::Task<> _confirmAction(QString title, QString number, std::function<void()> action);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _readArguments(const QVariant &arguments);
    void _rebuild();
    void _rebuildSoon();
    QWidget *_memberCard(const Row &row, QWidget *parent);
    // The phone and the calling code it was stored under.
    void _openWhatsApp(const QString &phone, const QString &code);

    AppStore &_store;
    bool _argumentsRead = false;
    bool _loading = true;
    QString _loadError; // why the last read failed; empty: it did not
    bool _rebuildPosted = false;
    quint64 _run = 0;
    QString _filter;
    QStringList _memberIds;
    RowList _rows;
    pageparts::ScrollPage *m_page = nullptr;
};
