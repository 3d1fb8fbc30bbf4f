#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

class QLabel;

namespace ui {

// A row of options with one selected; the highlight slides to the chosen option.
class SegmentedSwitcher : public QWidget
{
    Q_OBJECT
public:
    SegmentedSwitcher(const QString &objectName, const QStringList &options, QWidget *parent = nullptr);

    int currentIndex() const { return m_index; }
    QString currentText() const { return m_options.value(m_index); }
    void setCurrentIndex(int index);
    QStringList options() const { return m_options; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRectF segmentRect(qreal position) const;

    QStringList m_options;
    int m_index = 0;
    qreal m_position = 0.0; // the highlight's place, animated between indexes
};

// An on/off switch.
class Toggle : public QAbstractButton
{
    Q_OBJECT
public:
    explicit Toggle(const QString &objectName, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void animateKnob();
    qreal m_knob = 0.0;
};

// A row with a title, an optional subtitle and a switch at its end; a click anywhere on
// the row flips the switch.
class SwitchRow : public QWidget
{
    Q_OBJECT
public:
    SwitchRow(const QString &objectName, const QString &title, const QString &subtitle = {},
        QWidget *parent = nullptr);

    bool isChecked() const;
    void setChecked(bool checked);
    Toggle *toggle() const { return m_toggle; }

Q_SIGNALS:
    void toggled(bool checked);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Toggle *m_toggle;
};

// One choice of a drop-down: what is shown and what is stored ("Bank Transfer" → "Bank").
struct DropDownEntry
{
    QString label;
    QVariant value;
};

// A drop-down of the dark theme with separate display labels and stored values, an
// optional floating label and a placeholder for "no choice".
class DropDown : public QComboBox
{
    Q_OBJECT
public:
    explicit DropDown(const QString &objectName, const QString &label = {}, QWidget *parent = nullptr);

    void setEntries(const QList<DropDownEntry> &entries);
    // Selects the entry holding `value`; a value that no entry holds clears the choice.
    void setValue(const QVariant &value);
    // The stored value of the chosen entry; invalid when nothing is chosen.
    QVariant value() const;
    void setLabel(const QString &label);
    // While accented (a filter that is on) the chosen value is drawn in the accent colour.
    void setAccented(bool accented);
    bool isAccented() const { return m_accented; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The list opens below the box (above it when more room is there), always inside the
    // window's content: never over its title bar or off its edges.
    void showPopup() override;

Q_SIGNALS:
    void valueChanged(const QVariant &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // A closed drop-down never takes the wheel, nor the focus from it: a turn over it while the
    // page is scrolled scrolls the page and leaves the choice as it was (the list, once open,
    // scrolls itself).
    void wheelEvent(QWheelEvent *event) override;

private:
    QString m_label;
    bool m_accented = false;
    bool m_listMade = false; // the list has been opened once
};

// A chip: a rounded label that can be selected, with an optional count.
class Chip : public QAbstractButton
{
    Q_OBJECT
public:
    Chip(const QString &objectName, const QString &text, QWidget *parent = nullptr);

    // Filter chips show a check mark while selected.
    void setFilterStyle(bool filter);
    void setCount(std::optional<int> count);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void animateSelection();
    friend class ChipGroup;
    bool m_managed = false; // a ChipGroup decides the state on click
    bool m_filter = false;
    std::optional<int> m_count;
    qreal m_selected = 0.0;
};

// Keeps a set of chips in step: one choice (optionally ignoring a tap on the chosen chip,
// or letting it clear the choice) or many choices.
class ChipGroup : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Single, SingleOrNone, Multi };

    explicit ChipGroup(Mode mode, QObject *parent = nullptr);

    void addChip(Chip *chip, const QVariant &value);
    QList<Chip *> chips() const;

    // Single modes: the chosen value (invalid when none).
    QVariant value() const;
    void setValue(const QVariant &value);
    // Multi mode: the chosen values in the order the chips were added.
    QVariantList values() const;
    void setValues(const QVariantList &values);

Q_SIGNALS:
    void selectionChanged();
    // A tap on the already chosen chip in Single mode (the choice stays).
    void reselected(const QVariant &value);

private:
    void onClicked(Chip *chip);

    Mode m_mode;
    QList<QPair<QPointer<Chip>, QVariant>> m_chips;
};

} // namespace ui
