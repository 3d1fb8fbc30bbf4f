/*
 * Hand-painted choice controls: a segmented switcher, an on/off toggle with its labelled row, a
 * drop-down, and chips with a group that decides which of them are checked. The switcher, toggle
 * and chip hold two states side by side: the logical one, which changes at once, and a painted
 * fraction (m_position, m_knob, m_selected) that motion::animate moves after it, repainting at
 * each step. Signals therefore speak of the new state while the picture is still on its way. A
 * grouped chip leaves its checked state to ChipGroup, which sets it in answer to the click.
 */
#include "ui/controls/Selection.h"

#include "ui/controls/FocusRing.h"
#include "ui/controls/Icons.h"
#include "ui/controls/Motion.h"
#include "ui/theme/Theme.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QWheelEvent>

namespace ui {

namespace {

// Blends each channel in a straight line, alpha included: t = 0 gives a, t = 1 gives b, and alpha
// 1.0 towards 0.22 at t = 0.5 gives 0.61. Keep t within 0..1, as channels outside that range make
// no valid color.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

} // namespace

// ---------------------------------------------------------------------------------------

SegmentedSwitcher::SegmentedSwitcher(const QString &objectName, const QStringList &options, QWidget *parent)
    : QWidget(parent), m_options(options)
{
    setObjectName(objectName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    focusring::drawsOwnFocus(this); // its track takes the accent border
}

void SegmentedSwitcher::setCurrentIndex(int index)
{
    // The arrow keys rely on this check: they pass m_index - 1 or + 1 unchecked, and a step past
    // either end stops here.
    if (index < 0 || index >= m_options.size() || index == m_index) {
        return;
    }
    m_index = index;
    // The slide starts from m_position, not from the old index, so a change in mid-slide goes on
    // from where the highlight is.
    motion::animate(
        this, "slide", m_position, index, duration::Segment, QEasingCurve::OutCubic, [this](qreal v) {
            m_position = v;
            update();
        });
    Q_EMIT currentChanged(index);
}

QSize SegmentedSwitcher::sizeHint() const
{
    const QFontMetrics fm(Theme::font(14, QFont::DemiBold));
    int widest = 0;
    for (const QString &o : m_options) {
        widest = qMax(widest, fm.horizontalAdvance(o));
    }
    // All segments are as wide as the widest text needs. Three options of at most 60 pixels give
    // (60 + 32) * 3 + 8 = 284, where the 8 is the inset of 4 on both sides in segmentRect().
    return QSize((widest + 32) * qMax<qsizetype>(1, m_options.size()) + 8, 44);
}

QRectF SegmentedSwitcher::segmentRect(qreal position) const
{
    const qreal inset = 4;
    // The position may be a fraction, which is how the highlight slides. At width 284 with three
    // options a segment is 92 wide, and position 1.5 starts at 4 + 138 = 142. The qMax avoids a
    // division by zero when there are no options.
    const qreal w = (width() - 2 * inset) / qMax<qsizetype>(1, m_options.size());
    return QRectF(inset + position * w, inset, w, height() - 2 * inset);
}

void SegmentedSwitcher::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::color(Token::InputFill));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The highlight is painted before the texts, which have to lie on top of it.
    const QRectF hi = segmentRect(m_position);
    p.setBrush(Theme::color(Token::Primary));
    p.drawRoundedRect(hi, hi.height() / 2, hi.height() / 2);
    if (hasFocus()) {
        p.setPen(QPen(Theme::color(Token::Primary), 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    }
    p.setFont(Theme::font(14, QFont::DemiBold));
    for (int i = 0; i < m_options.size(); ++i) {
        // Text turns white as the highlight passes under it.
        const qreal nearness = qMax(0.0, 1.0 - qAbs(m_position - i));
        // With the highlight at 0.25, segment 0 gets nearness 0.75, segment 1 gets 0.25 and those
        // further off get 0.
        p.setPen(mix(Theme::color(Token::Label), Theme::color(Token::OnPrimary), nearness));
        p.drawText(segmentRect(i), Qt::AlignCenter, m_options.at(i));
    }
}

void SegmentedSwitcher::mousePressEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_options.size(); ++i) {
        // Uses the same rectangles as the painting, so a press in the inset around the segments
        // selects nothing. On an edge shared by two segments the left one wins, being tested
        // first.
        if (segmentRect(i).contains(event->position())) {
            setCurrentIndex(i);
            return;
        }
    }
}

void SegmentedSwitcher::keyPressEvent(QKeyEvent *event)
{
    // At the first or last segment the key changes nothing but is still used up here; other keys
    // go to the base class.
    if (event->key() == Qt::Key_Left) {
        setCurrentIndex(m_index - 1);
    } else if (event->key() == Qt::Key_Right) {
        setCurrentIndex(m_index + 1);
    } else {
        QWidget::keyPressEvent(event);
    }
}

// ---------------------------------------------------------------------------------------

Toggle::Toggle(const QString &objectName, QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(objectName);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Toggle::sizeHint() const
{
    return QSize(46, 28);
}

// Qt calls this for setChecked(), but not for a change made inside nextCheckState(). Together the
// two overrides cover changes from code and from clicks.
void Toggle::checkStateSet()
{
    animateKnob();
}

void Toggle::nextCheckState()
{
    // The base flips the state first, because animateKnob() takes its target from isChecked().
    QAbstractButton::nextCheckState();
    animateKnob();
}

void Toggle::animateKnob()
{
    motion::animate(
        this, "knob", m_knob, isChecked() ? 1.0 : 0.0, 150, QEasingCurve::OutCubic, [this](qreal v) {
            m_knob = v;
            update();
        });
}

void Toggle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        p.setOpacity(0.5);
    }
    // At the hinted 46 by 28 the track is 44 by 22 and the knob 18 across. The knob's left edge
    // runs from 3 to 3 + (44 - 18 - 4) = 25, which leaves 2 pixels of track beyond it at either
    // end.
    const QRectF track(1, 3, width() - 2, height() - 6);
    p.setPen(Qt::NoPen);
    p.setBrush(mix(Theme::color(Token::Divider), Theme::color(Token::Primary), m_knob));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = track.height() - 4;
    const qreal x = track.left() + 2 + (track.width() - d - 4) * m_knob;
    p.setBrush(mix(QColor(0xD0, 0xD0, 0xD4), Theme::color(Token::OnPrimary), m_knob));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

// ---------------------------------------------------------------------------------------

SwitchRow::SwitchRow(
    const QString &objectName, const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), m_toggle(new Toggle(objectName + QStringLiteral("Switch"), this))
{
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    // Hover makes Qt repaint the row as the pointer enters and leaves; paintEvent() depends on
    // that to show and remove its overlay.
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(pad::L, pad::S, pad::M, pad::S);
    row->setSpacing(pad::M);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(objectName + QStringLiteral("Title"));
    titleLabel->setFont(Theme::font(15, QFont::Medium));
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto *sub = new QLabel(subtitle, this);
        sub->setObjectName(objectName + QStringLiteral("Subtitle"));
        sub->setProperty("kind", QStringLiteral("secondary"));
        sub->setFont(Theme::font(13));
        sub->setWordWrap(true);
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    // The row keeps no checked state of its own: the switch holds it, and its signal is passed on
    // whether the change came from a click or from setChecked().
    connect(m_toggle, &Toggle::toggled, this, &SwitchRow::toggled);
}

bool SwitchRow::isChecked() const
{
    return m_toggle->isChecked();
}

void SwitchRow::setChecked(bool checked)
{
    m_toggle->setChecked(checked);
}

void SwitchRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the row does nothing, so a press can be called off by dragging away. The
    // click goes through the switch, which flips, animates and signals as if it had been pressed
    // itself.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && m_toggle->isEnabled()) {
        m_toggle->click();
    }
}

void SwitchRow::paintEvent(QPaintEvent *)
{
    if (!underMouse()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::color(Token::Overlay));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---------------------------------------------------------------------------------------

DropDown::DropDown(const QString &objectName, const QString &label, QWidget *parent)
    : QComboBox(parent), m_label(label)
{
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(Theme::font(15));
    // A click or Tab gives it the focus, a turn of the wheel does not (a combo box takes it
    // from the wheel too): the wheel over a closed drop-down scrolls the page, and the keys
    // typed next still go to the field the user was in, not into this choice.
    setFocusPolicy(Qt::StrongFocus);
    focusring::drawsOwnFocus(this); // its box takes the accent border, as a text field's does
    // Sent on a change of index, so two entries with equal values still signal when the choice
    // moves between them.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { Q_EMIT valueChanged(value()); });
}

void DropDown::setEntries(const QList<DropDownEntry> &entries)
{
    const QVariant keep = value();
    {
        // clear() and addItem() can move the index by themselves. With signals blocked, listeners
        // see none of these steps, and the comparison below sends at most one valueChanged.
        const QSignalBlocker block(this);
        clear();
        for (const DropDownEntry &e : entries) {
            addItem(e.label, e.value);
        }
        // The old choice is found again by value, not by position. If 7 was chosen and the new
        // entries have no 7, findData gives -1 and the value becomes invalid. The explicit -1 also
        // undoes a first entry that addItem may have selected.
        setCurrentIndex(keep.isValid() ? findData(keep) : -1);
    }
    if (value() != keep) {
        Q_EMIT valueChanged(value());
    }
    // The value may be the same while its label is a new one, so the box is repainted in either
    // case.
    update();
}

void DropDown::setValue(const QVariant &value)
{
    // A value that no entry holds clears the choice, just as an invalid one does.
    setCurrentIndex(value.isValid() ? findData(value) : -1);
}

QVariant DropDown::value() const
{
    return currentIndex() >= 0 ? currentData() : QVariant();
}

void DropDown::setLabel(const QString &label)
{
    m_label = label;
    // Having a label or not decides the height in sizeHint(), so the layout must ask again.
    updateGeometry();
    update();
}

void DropDown::changeEvent(QEvent *event)
{
    // Until its list is first opened the box keeps no list in step with it: the combo box
    // makes its list (a view, a popup window) on the first change of font, palette or style,
    // which every box gets while its page is built, and lays the list out again on each one,
    // though most lists are never opened. The box sizes and paints itself; the list is told
    // of the box's font, palette and style when it opens.
    const auto type = event->type();
    if (!m_listMade
        && (type == QEvent::FontChange || type == QEvent::PaletteChange || type == QEvent::StyleChange)) {
        QWidget::changeEvent(event);
        return;
    }
    QComboBox::changeEvent(event);
}

void DropDown::wheelEvent(QWheelEvent *event)
{
    // The base class is left out because it would step through the entries; an ignored event goes
    // on to the parent.
    event->ignore();
}

void DropDown::showPopup()
{
    // Delivers once, before the list is first shown, the changes that changeEvent() kept from the
    // combo box. From here on changeEvent() passes them straight through.
    if (!m_listMade) {
        m_listMade = true;
        for (const QEvent::Type type : { QEvent::StyleChange, QEvent::FontChange, QEvent::PaletteChange }) {
            QEvent change(type);
            QComboBox::changeEvent(&change);
        }
    }
    // The base class places and shows the popup first; what follows only corrects its geometry, to
    // keep it within the window.
    QComboBox::showPopup();
    QWidget *popup = view()->window();
    if (!popup || popup == window())
        return;
    // Everything is compared in global coordinates, since the popup is a window of its own.
    const QRect area(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    const int boxTop = mapToGlobal(QPoint(0, 0)).y();
    const int boxBottom = boxTop + height();
    const int below = area.bottom() - boxBottom;
    const int above = boxTop - area.top();
    QRect r = popup->geometry();
    // Opens upwards only if the list does not fit below and there is more room above. With a
    // window from y 100 to 699 and a box from 560 to 604, 95 pixels are left below and 460 above,
    // so a list 200 high goes above, ending at 559.
    if (r.height() > below && above > below) {
        r.setHeight(qMin(r.height(), above));
        r.moveBottom(boxTop - 1);
    } else {
        r.setHeight(qMin(r.height(), qMax(below, 0)));
        r.moveTop(boxBottom + 1);
    }
    // Sideways as the box, pulled back inside the window when it is wider than the room.
    r.moveLeft(qBound(area.left(), r.left(), qMax(area.left(), area.right() - r.width() + 1)));
    // With no height left the popup stays where the base class put it. In the sideways bound, the
    // inner qMax keeps the upper limit from falling below the lower one when the list is wider
    // than the window; it then starts at the window's left edge.
    if (r.height() > 0)
        popup->setGeometry(r);
}

QSize DropDown::sizeHint() const
{
    return QSize(240, m_label.isEmpty() ? 44 : pad::FieldHeight);
}

QSize DropDown::minimumSizeHint() const
{
    return QSize(100, sizeHint().height());
}

void DropDown::setAccented(bool accented)
{
    if (accented == m_accented)
        return;
    m_accented = accented;
    update();
}

void DropDown::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        p.setOpacity(0.5);
    }
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::color(Token::InputFill));
    p.drawRoundedRect(box, radius::Input, radius::Input);
    // m_listMade has to be tested first: view() creates the list when there is none, so a mere
    // repaint would bring about the work that changeEvent() puts off.
    if (hasFocus() || (m_listMade && view()->isVisible())) {
        p.setPen(QPen(Theme::color(Token::Primary), metric::FocusBorder));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.4, 0.4, -0.4, -0.4), radius::Input, radius::Input);
    }
    const qreal left = pad::InputH;
    // The 24 are the chevron's 20 pixels and a gap of 4 between it and the text.
    const qreal right = width() - pad::InputH - 24;
    const bool chosen = currentIndex() >= 0;
    const QString shown = chosen ? currentText() : placeholderText();
    const QColor valueColor = m_accented ? Theme::color(Token::Primary) : Theme::color(Token::OnSurface);
    if (!m_label.isEmpty()) {
        // A small label above the value needs something to stand over. With neither a choice nor a
        // placeholder, the label itself fills the box at full size, like a hint.
        if (chosen || !placeholderText().isEmpty()) {
            p.setFont(Theme::font(metric::LabelSize));
            p.setPen(hasFocus() ? Theme::color(Token::Primary) : Theme::color(Token::Label));
            p.drawText(QRectF(left, 6, right - left, 16), Qt::AlignLeft | Qt::AlignVCenter, m_label);
            p.setFont(Theme::font(15));
            p.setPen(chosen ? valueColor : Theme::color(Token::Hint));
            p.drawText(QRectF(left, 22, right - left, height() - 28), Qt::AlignLeft | Qt::AlignVCenter,
                p.fontMetrics().elidedText(shown, Qt::ElideRight, int(right - left)));
        } else {
            p.setFont(Theme::font(15));
            p.setPen(Theme::color(Token::Label));
            p.drawText(QRectF(left, 0, right - left, height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
        }
    } else {
        p.setFont(Theme::font(15));
        p.setPen(chosen ? valueColor : Theme::color(Token::Hint));
        p.drawText(QRectF(left, 0, right - left, height()), Qt::AlignLeft | Qt::AlignVCenter,
            p.fontMetrics().elidedText(shown, Qt::ElideRight, int(right - left)));
    }
    paintIcon(p, QRectF(width() - pad::InputH - 20, (height() - 20) / 2.0, 20, 20), Icon::ChevronDown,
        Theme::color(Token::Label));
}

// ---------------------------------------------------------------------------------------

Chip::Chip(const QString &objectName, const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(objectName);
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Chip::setFilterStyle(bool filter)
{
    m_filter = filter;
    // The filter style widens the chip by 20 for its check mark, so the layout has to measure
    // again.
    updateGeometry();
    update();
}

void Chip::setCount(std::optional<int> count)
{
    m_count = count;
    updateGeometry();
    update();
}

QSize Chip::sizeHint() const
{
    const QFontMetrics fm(Theme::font(14, QFont::Medium));
    // The 28 are 14 pixels of padding on either side, matching the x that paintEvent() starts
    // from. Change the two together.
    int w = fm.horizontalAdvance(text()) + 28;
    if (m_filter) {
        w += 20;
    }
    // Tests whether a count was given, not its size: a count of 0 is shown. The 18 added for it
    // are the gap of 6 before the pill and 12 of padding inside it.
    if (m_count) {
        w += QFontMetrics(Theme::font(12, QFont::DemiBold)).horizontalAdvance(QString::number(*m_count)) + 18;
    }
    return QSize(w, 36);
}

void Chip::checkStateSet()
{
    animateSelection();
}

void Chip::nextCheckState()
{
    // In a group the click leaves the state alone: ChipGroup::onClicked() sets it through
    // setChecked(), and checkStateSet() then starts the animation.
    if (!m_managed) {
        QAbstractButton::nextCheckState();
        animateSelection();
    }
}

void Chip::animateSelection()
{
    motion::animate(this, "sel", m_selected, isChecked() ? 1.0 : 0.0, duration::Chip, QEasingCurve::OutCubic,
        [this](qreal v) {
            m_selected = v;
            update();
        });
}

void Chip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        p.setOpacity(0.5);
    }
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor selectedFill = Theme::color(Token::Primary);
    // A filter chip is only tinted when selected; mix() blends alpha too, so the fill fades
    // between the two strengths.
    if (m_filter) {
        selectedFill.setAlphaF(0.22);
    }
    p.setPen(QPen(mix(Theme::color(Token::Divider), Theme::color(Token::Primary), m_selected), 1.0));
    p.setBrush(mix(Theme::color(Token::InputFill), selectedFill, m_selected));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);

    const QColor textColor = mix(Theme::color(Token::Label), Theme::color(Token::OnPrimary), m_selected);
    qreal x = 14;
    // The text starts at 24 when unselected and at 34 when selected. The width reserved in
    // sizeHint() is the same for both, so selecting a chip does not move its neighbours.
    if (m_filter) {
        QColor checkColor = Theme::color(Token::OnPrimary);
        checkColor.setAlphaF(m_selected);
        paintIcon(p, QRectF(x - 2, (height() - 18) / 2.0, 18, 18), Icon::Check, checkColor);
        // The text moves aside for the check mark; without it, it sits in the middle.
        x += 10 + 10 * m_selected;
    }
    const QFont f = Theme::font(14, QFont::Medium);
    p.setFont(f);
    p.setPen(textColor);
    const int tw = QFontMetrics(f).horizontalAdvance(text());
    p.drawText(QRectF(x, 0, tw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    x += tw + 6;
    if (m_count) {
        const QFont cf = Theme::font(12, QFont::DemiBold);
        const QString n = QString::number(*m_count);
        const qreal cw = QFontMetrics(cf).horizontalAdvance(n) + 12;
        const QRectF pill(x, (height() - 20) / 2.0, cw, 20);
        // The pill's fill switches at the halfway point, while the text color blends all the way.
        QColor pillFill = m_selected > 0.5 ? QColor(255, 255, 255, 50) : Theme::color(Token::Divider);
        p.setPen(Qt::NoPen);
        p.setBrush(pillFill);
        p.drawRoundedRect(pill, 10, 10);
        p.setFont(cf);
        p.setPen(textColor);
        p.drawText(pill, Qt::AlignCenter, n);
    }
}

// ---------------------------------------------------------------------------------------

ChipGroup::ChipGroup(Mode mode, QObject *parent) : QObject(parent), m_mode(mode)
{ }

void ChipGroup::addChip(Chip *chip, const QVariant &value)
{
    // From now on the chip no longer checks itself when clicked, so onClicked() finds it in the
    // state it had before the click.
    chip->m_managed = true;
    m_chips.append({ chip, value });
    connect(chip, &Chip::clicked, this, [this, chip] { onClicked(chip); });
}

QList<Chip *> ChipGroup::chips() const
{
    QList<Chip *> out;
    for (const auto &entry : m_chips) {
        // An entry's chip can be null, so it is tested here and in the other loops that use it.
        if (entry.first) {
            out.append(entry.first);
        }
    }
    return out;
}

void ChipGroup::onClicked(Chip *chip)
{
    if (m_mode == Mode::Multi) {
        chip->setChecked(!chip->isChecked());
        Q_EMIT selectionChanged();
        return;
    }
    // Still the state before the click: the user has clicked the chip already chosen. SingleOrNone
    // clears it, while the remaining mode keeps it and reports the value as reselected, without
    // selectionChanged.
    if (chip->isChecked()) {
        if (m_mode == Mode::SingleOrNone) {
            chip->setChecked(false);
            Q_EMIT selectionChanged();
        } else {
            for (const auto &entry : m_chips) {
                if (entry.first == chip) {
                    Q_EMIT reselected(entry.second);
                }
            }
        }
        return;
    }
    // Chips change one by one in the order they were added. With A and B, going from B to A leaves
    // both checked for a moment, so listeners should wait for selectionChanged, sent once all are
    // settled.
    for (const auto &entry : m_chips) {
        if (entry.first) {
            entry.first->setChecked(entry.first == chip);
        }
    }
    Q_EMIT selectionChanged();
}

QVariant ChipGroup::value() const
{
    // Gives the first checked chip in the order of adding; in Multi mode values() is the one that
    // gives them all.
    for (const auto &entry : m_chips) {
        if (entry.first && entry.first->isChecked()) {
            return entry.second;
        }
    }
    return {};
}

void ChipGroup::setValue(const QVariant &value)
{
    // Sets the chips without sending selectionChanged, which is kept for clicks. An invalid or
    // unknown value unchecks every chip, in each mode.
    for (const auto &entry : m_chips) {
        if (entry.first) {
            entry.first->setChecked(value.isValid() && entry.second == value);
        }
    }
}

QVariantList ChipGroup::values() const
{
    // The order is that in which chips were added, not the order of the clicks.
    QVariantList out;
    for (const auto &entry : m_chips) {
        if (entry.first && entry.first->isChecked()) {
            out.append(entry.second);
        }
    }
    return out;
}

void ChipGroup::setValues(const QVariantList &values)
{
    for (const auto &entry : m_chips) {
        if (entry.first) {
            // Chips not listed are unchecked, and listed values that no chip holds are passed
            // over. The mode is not consulted, so several chips can end up checked in a
            // single-choice group too.
            entry.first->setChecked(values.contains(entry.second));
        }
    }
}

} // namespace ui
