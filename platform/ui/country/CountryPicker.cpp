/*
 * Builds a searchable list of countries and reports the row the user chooses. The constructor adds
 * one list item per entry of Countries::all(), in that order, so a row number is also an index
 * into that list; applyFilter() and pick() depend on this. Searching hides rows instead of
 * removing them, which keeps the numbers valid. The delegate paints from the item roles and asks
 * the picker for the current code as it paints, so a new m_current needs a repaint but no change
 * to the items. Focus stays in the search field, whose Up and Down keys are turned into moves in
 * the list.
 */
#include "ui/country/CountryPicker.h"

#include "ui/controls/Icons.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Theme.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

namespace ui {

namespace {

enum Role { CodeRole = Qt::UserRole + 1, NameRole, DialRole, FlagRole };

// Holds no copy of the current code but reads it through m_picker at each paint. The picker must
// therefore outlive the delegate; the list that owns the delegate is a child of the picker.
class CountryDelegate : public QStyledItemDelegate
{
public:
    CountryDelegate(const CountryPicker *picker, QObject *parent)
        : QStyledItemDelegate(parent), m_picker(picker)
    { }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The same for every row, as setUniformItemSizes(true) on the list requires.
        return QSize(200, 48);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(option.rect).adjusted(4, 2, -4, -2);
        if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
            p->setPen(Qt::NoPen);
            p->setBrush(Theme::color(Token::Overlay));
            p->drawRoundedRect(r, 10, 10);
        }
        qreal x = r.left() + 12;
        p->setFont(Theme::emojiFont(22));
        p->setPen(Theme::color(Token::OnSurface));
        p->drawText(QRectF(x, r.top(), 32, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
            index.data(FlagRole).toString());
        x += 40;
        const bool current = index.data(CodeRole).toString() == m_picker->currentCode();
        const QString dial = index.data(DialRole).toString();
        const QFont dialFont = Theme::font(14, QFont::DemiBold);
        const qreal dialW = QFontMetricsF(dialFont).horizontalAdvance(dial);
        // The check mark's space comes off the right edge first, then the dial code, and the name
        // gets what is left. For a row 400 wide starting at 0, r runs from 4 to 396 and the name
        // starts at 56. Right is 384, or 356 on the current row, whose check covers 364 to 384.
        // With a dial code 30 wide, a name in an ordinary row has 384 - 30 - 12 - 56 = 286 before
        // it is elided.
        const qreal right = r.right() - 12 - (current ? 28 : 0);
        p->setFont(Theme::font(15, current ? QFont::DemiBold : QFont::Normal));
        p->drawText(QRectF(x, r.top(), right - dialW - 12 - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
            p->fontMetrics().elidedText(
                index.data(NameRole).toString(), Qt::ElideRight, int(right - dialW - 12 - x)));
        p->setFont(dialFont);
        p->setPen(current ? Theme::color(Token::Primary) : Theme::color(Token::Label));
        p->drawText(
            QRectF(right - dialW, r.top(), dialW + 1, r.height()), Qt::AlignRight | Qt::AlignVCenter, dial);
        if (current) {
            paintIcon(*p, QRectF(r.right() - 32, r.center().y() - 10, 20, 20), Icon::Check,
                Theme::color(Token::Primary));
        }
        p->restore();
    }

private:
    const CountryPicker *m_picker;
};

} // namespace

CountryPicker::CountryPicker(const QString &objectName, QWidget *parent)
    : QWidget(parent), m_search(new TextField(objectName + QStringLiteral("Search"), QString(), this)),
      m_list(new QListWidget(this))
{
    setObjectName(objectName);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(pad::L, pad::M, pad::L, 0);
    column->setSpacing(pad::M);
    m_search->setLeadingIcon(Icon::Search);
    m_search->setTrailing(TextField::Trailing::Clear);
    m_search->setHint(QStringLiteral("Search country..."));
    column->addWidget(m_search);

    m_list->setObjectName(objectName + QStringLiteral("List"));
    m_list->setItemDelegate(new CountryDelegate(this, m_list));
    m_list->setMouseTracking(true);
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The list must not take focus on a click, or typing would stop reaching the search field.
    m_list->setFocusPolicy(Qt::NoFocus);
    for (const Country &c : Countries::all()) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(CodeRole, c.code);
        item->setData(NameRole, c.name);
        item->setData(DialRole, c.dialCode());
        item->setData(FlagRole, c.flag);
        // The explicit QString matters when QStringBuilder is enabled: the sum is then a proxy
        // type, not a string a QVariant can hold.
        item->setData(Qt::AccessibleTextRole, QString(c.name + QLatin1Char(' ') + c.dialCode()));
    }
    column->addWidget(m_list, 1);

    connect(m_search, &TextField::textChanged, this, &CountryPicker::applyFilter);
    connect(m_search, &TextField::returnPressed, this, [this] {
        // Enter takes the current row only while the filter still shows it, since a row can be
        // current and hidden at once. Otherwise the first shown row is picked, and with no row
        // shown nothing happens.
        const int row = m_list->currentRow() >= 0 && !m_list->item(m_list->currentRow())->isHidden()
            ? m_list->currentRow()
            : -1;
        if (row >= 0) {
            pick(row);
            return;
        }
        for (int i = 0; i < m_list->count(); ++i) {
            if (!m_list->item(i)->isHidden()) {
                pick(i);
                return;
            }
        }
    });
    connect(
        m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { pick(m_list->row(item)); });
    connect(m_list, &QListWidget::itemActivated, this,
        [this](QListWidgetItem *item) { pick(m_list->row(item)); });
    m_search->lineEdit()->installEventFilter(this);
    setFocusProxy(m_search);
}

// With rows 1 and 2 hidden, Down from row 0 lands on row 3. With no current row (-1), Down starts
// looking at row 0, while Up starts at -2 and moves nowhere. Both keys are consumed even when no
// row is found, so the line edit does not act on them.
bool CountryPicker::eventFilter(QObject *watched, QEvent *event)
{
    // Up and Down in the search box move through the rows shown.
    if (watched == m_search->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            const int step = key == Qt::Key_Down ? 1 : -1;
            for (int i = m_list->currentRow() + step; i >= 0 && i < m_list->count(); i += step) {
                if (!m_list->item(i)->isHidden()) {
                    m_list->setCurrentRow(i);
                    m_list->scrollToItem(m_list->item(i));
                    break;
                }
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CountryPicker::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Typing starts the search at once.
    m_search->setFocus(Qt::PopupFocusReason);
}

QSize CountryPicker::sizeHint() const
{
    return QSize(420, 560);
}

// Spaces and case do not matter: " in" becomes "IN". A code that no row has is still stored, but
// then no row shows the check and the list's current row stays where it was. No signal is emitted.
void CountryPicker::setCurrentCode(const QString &alpha2)
{
    m_current = alpha2.trimmed().toUpper();
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->data(CodeRole).toString() == m_current) {
            m_list->setCurrentRow(i);
            m_list->scrollToItem(m_list->item(i), QAbstractItemView::PositionAtCenter);
            break;
        }
    }
    // The check depends on m_current, which is not item data, so the list has no other cue to
    // repaint it.
    m_list->viewport()->update();
}

void CountryPicker::setFilterText(const QString &text)
{
    m_search->setText(text);
}

void CountryPicker::applyFilter(const QString &text)
{
    const QList<Country> &all = Countries::all();
    for (int i = 0; i < m_list->count() && i < all.size(); ++i) {
        m_list->item(i)->setHidden(!Countries::matches(all.at(i), text));
    }
}

QStringList CountryPicker::visibleCodes() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i) {
        if (!m_list->item(i)->isHidden()) {
            out.append(m_list->item(i)->data(CodeRole).toString());
        }
    }
    return out;
}

void CountryPicker::pick(int row)
{
    if (row < 0 || row >= Countries::all().size()) {
        return;
    }
    const Country country = Countries::all().at(row);
    // Set before the signal, so a slot that calls currentCode() already sees the new choice.
    m_current = country.code;
    m_list->viewport()->update();
    Q_EMIT countryPicked(country);
}

} // namespace ui
