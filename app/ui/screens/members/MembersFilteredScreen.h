#pragma once

#include "data/store.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class CardColumn;
class QLabel;
class QVBoxLayout;
namespace ui {
class LoadFailure;
class Spinner;
} // namespace ui

// The filtered list's own helpers.
namespace members_filtered_screen {
// The title of a filter: "Today's Admissions", "Today's Renewals", "Due Paid Today" or
// "Filtered Members".
QString titleFor(const QString &filter);
} // namespace members_filtered_screen

// The members behind one of today's figures (admissions, renewals, dues paid), read live
// once per route argument {filter, memberIds}; a card per member with dues, Call and
// WhatsApp. A card opens the member's profile.
class MembersFilteredScreen : public QWidget
{
    Q_OBJECT
public:
    explicit MembersFilteredScreen(QWidget *parent = nullptr);
    ~MembersFilteredScreen() override;

    // Takes a route argument: a fetch starts only when the filter or the ids changed.
    void setArgument(const QVariant &argument);
    bool isLoading() const { return _loading; }
    const RowList &rows() const { return _rows; }
    QString title() const { return _title; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _fetchLiveMembers();
    void _rebuild();
    QWidget *_card(const Row &row);
    // The card's phone and the calling code it was stored under.
    void _call(const QString &phone, const QString &code);
    void _openWhatsApp(const QString &phone, const QString &code);

    AppStore &_store;
    RowList _rows;
    bool _loading = true;
    QString _loadError; // why the last read failed; empty: it did not
    QString _filter;
    QStringList _memberIds;
    QString _title = QStringLiteral("Filtered Members");
    quint64 _fetchRun = 0;

    QLabel *m_title = nullptr;
    QVBoxLayout *m_cards = nullptr;
    CardColumn *m_column = nullptr;
    ui::Spinner *m_spinner = nullptr;
    QLabel *m_empty = nullptr;
    ui::LoadFailure *m_failed = nullptr;
};
