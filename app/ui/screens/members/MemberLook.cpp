#include "ui/screens/members/MemberLook.h"

#include "ui/controls/DataLabel.h"
#include "ui/controls/Display.h"
#include "ui/controls/Painting.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace memberlook {

QToolButton *glyphButton(
    const QString &objectName, const QString &glyph, const QColor &color, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(36, 36);
    button->setIconSize(QSize(24, 24));
    // The glyph is a picture drawn once and shared by every button that shows it: a colour
    // emoji in the text was shaped, and its picture decoded, again at each layout and paint.
    if (!glyph.isEmpty()) {
        button->setIcon(QIcon(ui::Theme::glyph(
            glyph, ui::Theme::font(17), color, button->iconSize(), button->devicePixelRatioF())));
        button->setAccessibleName(glyph);
    }
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; }"
                       "QToolButton:hover { background: rgba(255,255,255,20); border-radius: 18px; }"));
    return button;
}

QWidget *dialogBody(const QString &objectName, const QString &title, QVBoxLayout **layout, int minWidth)
{
    auto *body = new QWidget;
    body->setObjectName(objectName);
    body->setMinimumWidth(minWidth);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(ui::pad::Xl, ui::pad::Xl, ui::pad::Xl, ui::pad::L);
    column->setSpacing(ui::pad::M);
    auto *heading = new QLabel(title, body);
    heading->setObjectName(objectName + QStringLiteral("Title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(ui::Theme::font(19, QFont::DemiBold));
    column->addWidget(heading);
    ui::EditTracker::track(body);
    *layout = column;
    return body;
}

void snack(QWidget *context, const QString &text, bool error, const QString &objectName)
{
    snack(context, text, error ? ui::SnackKind::Error : ui::SnackKind::Plain, objectName);
}

void snack(QWidget *context, const QString &text, ui::SnackKind kind, const QString &objectName)
{
    ui::SnackBar bar;
    bar.text = text;
    bar.durationMs = 4000;
    bar.kind = kind;
    if (!objectName.isEmpty())
        bar.objectName = objectName;
    ui::OverlayManager::of(context)->showSnackBar(bar);
}

namespace {

// A label that keeps the heights it measured for the widths its layouts tried. A wrapping
// label lays its text out anew at every measure (and reads a colour emoji's glyph again each
// time), and one pass over a column of cards measures each of its labels several times at a
// few widths, and again with every card added below. The heights are kept while what they
// were measured from stays: the text and the settings that wrap it, the font and the style.
class MeasuredLabel : public ui::DataLabel
{
public:
    MeasuredLabel(const QString &text, QWidget *parent) : ui::DataLabel(text, Fit::Wrap, parent) { }

    int heightForWidth(int width) const override
    {
        const Shape now { text(), textFormat(), alignment(), wordWrap(), indent(), margin(), maxLines() };
        if (!(now == m_shape)) {
            m_shape = now;
            m_heights.clear();
        }
        for (const auto &[w, h] : m_heights) {
            if (w == width)
                return h;
        }
        const int height = ui::DataLabel::heightForWidth(width);
        if (m_heights.size() == kKept)
            m_heights.removeFirst();
        m_heights.append({ width, height });
        return height;
    }

protected:
    void changeEvent(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
            m_heights.clear();
            break;
        default:
            break;
        }
        ui::DataLabel::changeEvent(event);
    }

private:
    struct Shape
    {
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        Qt::Alignment alignment;
        bool wrap = false;
        int indent = 0;
        int margin = 0;
        int lines = 0;
        bool operator==(const Shape &o) const
        {
            return text == o.text && format == o.format && alignment == o.alignment && wrap == o.wrap
                && indent == o.indent && margin == o.margin && lines == o.lines;
        }
    };
    static constexpr int kKept = 4;
    mutable Shape m_shape;
    mutable QList<std::pair<int, int>> m_heights;
};

} // namespace

namespace {

QLabel *styled(QLabel *label, int size, bool dim)
{
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui::Theme::font(size > 0 ? size : ui::metric::BodySize));
    // The theme's rule for secondary text gives the dim colour: a style sheet of the label's
    // own would be parsed and matched again for every label of every list.
    if (dim)
        label->setProperty("kind", QStringLiteral("secondary"));
    return label;
}

} // namespace

QLabel *text(const QString &value, int size, bool dim, QWidget *parent)
{
    // A word longer than the row is wide (a name or an address typed without blanks) breaks
    // at the row's edge instead of pushing the card past it, also in a text set later.
    return styled(new MeasuredLabel(ui::breakLongWords(value), parent), size, dim);
}

QLabel *clampLines(QLabel *label, int lines)
{
    if (auto *data = dynamic_cast<ui::DataLabel *>(label)) {
        data->setWordWrap(true);
        data->setMaxLines(lines);
    }
    return label;
}

QLabel *heading(const QString &value, int size, QWidget *parent)
{
    QLabel *label = styled(new ui::DataLabel(value, ui::DataLabel::Fit::Elide, parent), size, false);
    label->setFont(ui::Theme::font(size, QFont::DemiBold));
    return label;
}

QLabel *line(const QString &value, int size, bool dim, QWidget *parent)
{
    // One line as wide as its text (an amount, a date): never cut, never broken.
    return styled(new QLabel(value, parent), size, dim);
}

QVBoxLayout *scrollColumn(QWidget *sheet)
{
    auto *outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *body = new QWidget(scroll);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(ui::pad::Xl, ui::pad::M, ui::pad::Xl, ui::pad::L);
    column->setSpacing(ui::pad::M);
    return column;
}

QWidget *summaryBox(const QString &objectName, QVBoxLayout **layout, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(
        QStringLiteral("#%1 { background: rgba(0,0,0,60); border-radius: 12px; }").arg(objectName));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::L, ui::pad::M);
    column->setSpacing(0);
    *layout = column;
    return box;
}

QWidget *summaryLine(const QString &objectName, const QString &label, const QString &value,
    const QString &colour, bool bold, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 2, 0, 2);
    auto *left = text(label, 0, false, line);
    auto *right = text(value, 0, false, line);
    right->setObjectName(objectName);
    right->setAlignment(Qt::AlignRight);
    const QString style = colour.isEmpty() ? QString() : QStringLiteral("color: %1;").arg(colour);
    left->setStyleSheet(style);
    right->setStyleSheet(style);
    if (bold) {
        left->setFont(ui::Theme::font(15, QFont::Bold));
        right->setFont(ui::Theme::font(15, QFont::Bold));
    }
    layout->addWidget(left, 1);
    layout->addWidget(right);
    return line;
}

void addOptionalLine(QBoxLayout *summary, QWidget *line, bool shown)
{
    summary->addWidget(line);
    if (!shown) {
        ui::keepSpaceWhenHidden(line);
        line->hide();
    }
}

QWidget *summaryDivider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(ui::Theme::css(ui::Token::Divider)));
    return line;
}

void ShownLines::show(const QList<ShownLine> &lines, const QList<qsizetype> &dividers)
{
    if (!m_layout || (dividers == m_dividers && showInPlace(lines)))
        return;
    ui::emptyLayout(m_layout);
    m_made.clear();
    m_dividers = dividers;
    // Made where they are shown: moved in afterwards, each line would be styled again.
    QWidget *const in = m_layout->parentWidget();
    for (qsizetype i = 0; i <= lines.size(); ++i) {
        if (dividers.contains(i))
            m_layout->addWidget(summaryDivider(in));
        if (i == lines.size())
            break;
        const ShownLine &line = lines.at(i);
        QWidget *made = m_kind == Kind::Boxes
            ? edit_invoice_screen::infoBox(line.label, line.value, in)
            : summaryLine(line.name, line.label, line.value, line.colour, line.bold, in);
        addOptionalLine(m_layout, made, !line.optional || line.shown);
        m_made.append({ made, line });
    }
    ui::showAddedNow(m_layout);
}

bool ShownLines::showInPlace(const QList<ShownLine> &lines)
{
    if (m_made.size() != lines.size())
        return false;
    QList<QList<QLabel *>> labels;
    for (qsizetype i = 0; i < m_made.size(); ++i) {
        const ShownLine &was = m_made.at(i).line;
        const ShownLine &now = lines.at(i);
        if (!m_made.at(i).widget || was.name != now.name || was.colour != now.colour || was.bold != now.bold
            || was.optional != now.optional)
            return false;
        labels.append(m_made.at(i).widget->findChildren<QLabel *>(Qt::FindDirectChildrenOnly));
        if (labels.last().size() != 2)
            return false;
    }
    for (qsizetype i = 0; i < m_made.size(); ++i) {
        Made &made = m_made[i];
        const ShownLine &now = lines.at(i);
        // A summary's labels break a long word where a line made anew would.
        const bool broken = m_kind == Kind::Summary;
        const auto shown = [broken](const QString &text) { return broken ? ui::breakLongWords(text) : text; };
        if (made.line.label != now.label)
            labels.at(i).at(0)->setText(shown(now.label));
        if (made.line.value != now.value)
            labels.at(i).at(1)->setText(shown(now.value));
        if (now.optional && made.line.shown != now.shown) {
            ui::keepSpaceWhenHidden(made.widget);
            made.widget->setVisible(now.shown);
        }
        made.line = now;
    }
    return true;
}

} // namespace memberlook

namespace edit_invoice_screen {
QWidget *infoBox(const QString &label, const QString &value, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("infoBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#infoBox { background: rgba(0,0,0,60); border-radius: 10px; }"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(2);
    auto *top = new QLabel(label, box);
    top->setTextFormat(Qt::PlainText);
    top->setFont(ui::Theme::font(11));
    top->setStyleSheet(QStringLiteral("color: rgba(255,255,255,138);"));
    auto *bottom = new QLabel(value, box);
    bottom->setObjectName(QStringLiteral("infoBoxValue"));
    bottom->setTextFormat(Qt::PlainText);
    bottom->setFont(ui::Theme::font(13, QFont::DemiBold));
    column->addWidget(top);
    column->addWidget(bottom);
    return box;
}
} // namespace edit_invoice_screen
