#pragma once

#include "ui/country/Countries.h"

#include <QWidget>

class QListWidget;

namespace ui {

class TextField;

// The country list a bottom sheet hosts: a search field hinted "Search country..." and
// one row per country with its flag, name and "+code"; the current country has a check
// mark. Choosing a row (click, Enter) emits countryPicked().
class CountryPicker : public QWidget
{
    Q_OBJECT
public:
    explicit CountryPicker(const QString &objectName, QWidget *parent = nullptr);

    void setCurrentCode(const QString &alpha2);
    QString currentCode() const { return m_current; }
    void setFilterText(const QString &text);
    // The codes of the rows now shown, in order.
    QStringList visibleCodes() const;
    TextField *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void countryPicked(const ui::Country &country);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyFilter(const QString &text);
    void pick(int row);

    TextField *m_search;
    QListWidget *m_list;
    QString m_current;
};

} // namespace ui
