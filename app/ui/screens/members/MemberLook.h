#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace ui {
enum class SnackKind;
}

class QBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

// Small pieces of look the member, plan and batch screens share.
namespace memberlook {

// A flat button showing a glyph (pencil, bin, camera) in the colour given.
QToolButton *glyphButton(
    const QString &objectName, const QString &glyph, const QColor &color, QWidget *parent = nullptr);
// A dialog body: a padded column with the title on top. Add the rest to the layout. What
// is typed or chosen in its fields is not dropped by Esc or a click beside the dialog without
// a word (ui::EditTracker); its own buttons close it as they say.
QWidget *dialogBody(
    const QString &objectName, const QString &title, QVBoxLayout **layout, int minWidth = 380);
// A snack bar of 4 s over the window of `context`; red for errors.
void snack(QWidget *context, const QString &text, bool error = false, const QString &objectName = {});
// The same in the colour of what it tells (a success is green).
void snack(QWidget *context, const QString &text, ui::SnackKind kind, const QString &objectName = {});
// A plain text label in the given size (0: body size), optionally dimmed.
QLabel *text(const QString &text, int size = 0, bool dim = false, QWidget *parent = nullptr);
// Wraps a text label (text()) to at most `lines` lines, the last one then cut with "…"; a
// pointer resting on a cut text shows it whole. For data of any length on a page that shows
// it once: a name, an address.
QLabel *clampLines(QLabel *label, int lines);
// The same on one line, not wrapped: for short texts of a set form (numbers, dates, amounts,
// a symbol of the colour emoji face, which is costly to measure). A wrapped label is laid out
// again for every width the layouts ask about; this one for its size hint alone.
QLabel *line(const QString &text, int size = 0, bool dim = false, QWidget *parent = nullptr);
// A name heading a sheet (the member a payment or an invoice is for), in the given size and
// bold: one line, cut with "…" where it does not fit, the whole name shown on hover. However
// long the name, what follows it stays in view.
QLabel *heading(const QString &text, int size, QWidget *parent = nullptr);
// A sheet's scrolling body: a transparent scroll area that fills `sheet`, holding a padded
// column; add the sheet's rows to the column returned.
QVBoxLayout *scrollColumn(QWidget *sheet);
// A rounded dark box for a money summary; its rows go into *layout.
QWidget *summaryBox(const QString &objectName, QVBoxLayout **layout, QWidget *parent = nullptr);
// One line of a summary: the label at the left, the value at the right (the value label
// carries `objectName`), optionally coloured and bold. A summary made again on every key
// makes its lines in the widget that shows them (`parent`): moved in afterwards, each of
// their widgets would be styled a second time.
QWidget *summaryLine(const QString &objectName, const QString &label, const QString &value,
    const QString &colour = {}, bool bold = false, QWidget *parent = nullptr);
// A thin divider between summary lines.
QWidget *summaryDivider(QWidget *parent = nullptr);
// Adds a line that only some amounts show (a discount, a tax); hidden, it keeps its space,
// so the button under the summary stays put while the user types an amount.
void addOptionalLine(QBoxLayout *summary, QWidget *line, bool shown);

// What a line of a summary (summaryLine), or one of the boxes above it (infoBox), shows.
struct ShownLine
{
    QString name; // the value label's object name (a summary line's)
    QString label;
    QString value;
    QString colour; // empty: the usual
    bool bold = false;
    bool optional = false; // a line only some amounts show (addOptionalLine)
    bool shown = true;
};

// The lines of a summary, or a row of boxes, that follow each key typed. They are made once
// and take each key's amounts in place: made anew at every key, each line's labels were
// styled and measured again and the page laid out around them. They are made anew (without a
// moment in which the page is shorter, see ui::showAddedNow) only when the lines themselves
// change: a line more or less, its colour or weight, a divider elsewhere.
class ShownLines
{
public:
    enum class Kind { Summary, Boxes };
    ShownLines() = default;
    ShownLines(QBoxLayout *layout, Kind kind) : m_layout(layout), m_kind(kind) { }
    // Shows `lines`, a divider before each line whose index `dividers` holds (the lines'
    // count: after the last).
    void show(const QList<ShownLine> &lines, const QList<qsizetype> &dividers = {});

private:
    bool showInPlace(const QList<ShownLine> &lines);
    struct Made
    {
        QPointer<QWidget> widget;
        ShownLine line;
    };
    QBoxLayout *m_layout = nullptr;
    Kind m_kind = Kind::Summary;
    QList<Made> m_made;
    QList<qsizetype> m_dividers;
};

} // namespace memberlook

// A read-only fact in a small rounded box: the label small and dim above the value.
namespace edit_invoice_screen {
QWidget *infoBox(const QString &label, const QString &value, QWidget *parent = nullptr);
} // namespace edit_invoice_screen
