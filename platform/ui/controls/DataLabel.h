#pragma once

#include <QLabel>

namespace ui {

// A label for a text that comes from data (a name, a note, a plan, a muscle group, an
// address, a calculated result): however long the text, it never makes its page wider.
//
// A plain QLabel asks its layout for the width of its whole text (of its longest word when it
// wraps), and the window keeps the smallest size its page asks for: a name of a thousand
// letters would hold the window wider than the screen. This label asks for a few letters'
// width only and fits its text into the width the page gives it:
// - Elide: one line, cut with "…" where the text does not fit; a pointer resting on it shows
//   the whole text.
// - Wrap: as many lines as the text needs (at most maxLines when set, the last one then cut
//   with "…"), a word longer than a line broken inside.
// - Shrink: one line in a smaller font where the text does not fit, down to half its size
//   (then cut with "…"): for a figure, which read with letters cut off would read wrong.
// Where the text fits, it looks and measures as a plain label. text() is always the whole text.
class DataLabel : public QLabel
{
    Q_OBJECT
public:
    enum class Fit { Elide, Wrap, Shrink };

    explicit DataLabel(const QString &text = {}, Fit fit = Fit::Elide, QWidget *parent = nullptr);
    explicit DataLabel(QWidget *parent) : DataLabel(QString(), Fit::Elide, parent) { }

    // Wrap is the label's word wrap: setWordWrap() chooses it too.
    Fit fit() const { return wordWrap() ? Fit::Wrap : (m_shrink ? Fit::Shrink : Fit::Elide); }
    void setFit(Fit fit);
    // Wrap: the most lines shown (0: as many as the text needs).
    int maxLines() const { return m_maxLines; }
    void setMaxLines(int lines);
    // Whether the text shown now is cut ("…"): it does not fit the label's width.
    bool isCut() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The room the text has inside a label of `width` (its contents less margin and indent).
    int textWidth(int width) const;
    QMargins textMargins() const;
    QString oneLine() const;
    // What the text shows in a label of `width` (Elide: its one line; Wrap: its lines) and
    // whether it is cut there. Kept for the last few widths while the text, the font and the
    // line limit stay: layouts ask at a few widths again and again, and each paint and each
    // hover asks again, where a long text costs a layout of its own every time.
    struct Fitted
    {
        QString text;
        QFont font;
        int room = -1;
        bool wrap = false;
        int maxLines = 0;
        QStringList lines;
        bool cut = false;
    };
    const Fitted &fitted(int width) const;
    // How much of the start of a text `lines` lines of `room` pixels can show, and the start
    // of one more line: what lies beyond never shows.
    qsizetype reach(int room, int lines) const;
    // A line of a usual length (what a plain wrapping label asks for at most).
    int lineWidth() const;
    // Shrink: the font the text is drawn in at `width`, at most the label's own.
    QFont shrunkFont(int width) const;

    int m_maxLines = 0;
    bool m_shrink = false;
    mutable QList<Fitted> m_fitted; // the latest last
};

} // namespace ui
