#pragma once

#include "json/Row.h"
#include "ui/country/Countries.h"
#include "ui/widgets/WriteOutcomeNotice.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AppStore;
class QLabel;
class QPushButton;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class InputFilter;
class PrimaryButton;
class SwitchRow;
class TextArea;
class TextField;
} // namespace ui

// "Receipt & Invoice Settings": what the receipt prints about the gym (name, tax number,
// address, contact phone and e-mail, tax switch and split rates, five terms, a signature
// image). Save uploads a newly picked image, stores the gym's settings row "receipt", writes
// the activity-log row and keeps this gym's local copy; a failed save is shown and nothing
// is logged or kept.
class ReceiptInvoiceSettingsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit ReceiptInvoiceSettingsScreen(QWidget *parent = nullptr);

    // The settings map to save (`signatureUrl` only when given): the inputs' values, where an
    // input still shows what was loaded the loaded value itself.
    QVariantMap settingsMap(const std::optional<QString> &signatureUrl) const;
    // Fills the inputs from a settings map.
    void fill(const QVariantMap &settings);
    // Keys of `map` whose values, as text, differ from `loaded` (absent counts as none).
    static QStringList changedFields(const QVariantMap &map, const QVariantMap &loaded);
    bool isStarting() const { return m_starting; }
    bool isSaving() const { return _saving; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _start();
    QCoro::Task<> _pickCountry();
    QCoro::Task<> _pickSignature();
    QCoro::Task<> _save();
    void _refreshCountry();
    // What the inputs give now, by settings key (no `signatureUrl`, no `updatedAt`).
    QVariantMap inputValues() const;
    void _setSaving(bool saving);

    AppStore &_store;
    pageparts::ScrollPage *m_page = nullptr;
    ui::TextField *m_gymName = nullptr;
    ui::TextField *m_taxNumber = nullptr;
    ui::TextArea *m_address = nullptr;
    QList<ui::TextField *> m_terms;
    ui::TextField *m_phone = nullptr;
    ui::TextField *m_email = nullptr;
    ui::TextField *m_cgst = nullptr;
    ui::TextField *m_sgst = nullptr;
    ui::SwitchRow *m_taxSwitch = nullptr;
    QWidget *m_rates = nullptr;
    QPushButton *m_country = nullptr;
    QLabel *m_signatureBox = nullptr;
    ui::PrimaryButton *m_saveButton = nullptr;
    ui::Country _selectedCountry;
    std::optional<QByteArray> _signatureImage;
    bool _saving = false;
    QVariantMap _loadedSettings;
    std::optional<Row> m_storedRow; // the gym's stored row the form was filled from
    // The save's key: kept while the same form is saved again after a failure.
    writeoutcome::ScreenKey m_saveKey;
    QVariantMap m_filledValues; // inputValues() right after the loaded settings filled the form
    QString m_gymId;
    bool m_started = false;
    bool m_starting = true;
};
