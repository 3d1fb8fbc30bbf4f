#pragma once

#include "json/Row.h"
#include "ui/country/Countries.h"
#include "ui/widgets/WriteOutcomeNotice.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

class AppStore;
class QLabel;
class QPushButton;
class QVBoxLayout;
struct RowChanges;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class DropDown;
class PrimaryButton;
class TextArea;
class TextField;
} // namespace ui

// The dialog that records a walk-in: name, phone of the chosen country's digit count,
// address, gender and a comment. "Add" checks the input, refuses a phone already recorded,
// and closes only once the store has written the enquiry; a refused write keeps everything
// typed.
class AddEnquiryDialog : public QWidget
{
    Q_OBJECT
public:
    explicit AddEnquiryDialog(QWidget *parent = nullptr);

    ui::Country country() const { return _country; }
    int expectedDigits() const;
    void _setCountry(const ui::Country &country);
    QCoro::Task<> _add();

private:
    void _onPhone();
    void _onComment();
    void _showCountry();
    QCoro::Task<> _pickCountry();

    AppStore &_store;
    ui::Country _country;
    bool _adding = false;
    // The add's key: kept while this dialog adds the same enquiry again.
    writeoutcome::ScreenKey _key;
    ui::TextField *m_name = nullptr;
    QPushButton *m_countryButton = nullptr;
    ui::TextField *m_phone = nullptr;
    ui::TextField *m_address = nullptr;
    ui::DropDown *m_gender = nullptr;
    ui::TextArea *m_comments = nullptr;
    ui::PrimaryButton *m_addButton = nullptr;
};

// The active gym's walk-in enquiries: search, gender filter and three orders, a tile per
// enquiry that opens to its details with Call, WhatsApp and delete, and the add dialog.
class EnquiryScreen : public QWidget
{
    Q_OBJECT
public:
    explicit EnquiryScreen(QWidget *parent = nullptr);

    // The rows shown now, in their order.
    QList<QVariantMap> shownRows() const { return m_shown; }
    // Orders and filters of the list, for a given set of rows and "now".
    static QList<QVariantMap> shownList(const RowList &rows, const QString &query, const QString &gender,
        const QString &sort, const QDateTime &now);

    QCoro::Task<> _showAddEnquiryDialog();
    QCoro::Task<> _confirmDelete(QVariantMap row);
    void _openWhatsApp(const QString &phone);

private:
    void _onEnquiries(const RowChanges &changes);
    void _refresh();
    QWidget *_expandableTile(const QVariantMap &row);
    // The opened tile's gender, address, comments and buttons.
    void _fillDetails(QVBoxLayout *details, const QVariantMap &row);

    AppStore &_store;
    QString _query;
    QString _gender = QStringLiteral("All");
    QString _sort = QStringLiteral("Newest");
    pageparts::ScrollPage *m_page = nullptr;
    QLabel *m_title = nullptr;
    ui::TextField *m_search = nullptr;
    ui::DropDown *m_genderBox = nullptr;
    ui::DropDown *m_sortBox = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_empty = nullptr;
    QList<QVariantMap> m_shown;
    QSet<QString> m_expanded;
};
