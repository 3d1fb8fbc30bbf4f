#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QWidget;

// What a user can reach on a drawn screen:
// - every visible, enabled button is hit by a click at its centre: the widget a click there
//   lands on is the button or a part of it, not a bar, a floating button, a snack bar or a
//   strip laid over it. Checked where the screen stands, and again with each scroll area
//   scrolled to its end (the last row of a list must come clear of whatever floats over it);
// - every control Tab reaches shows that it has the focus (it looks different focused);
// - no text is cut: a label or button that does not wrap is as wide as its text (a label of data
//   may be cut with "…", see ui::DataLabel), and nothing runs past the right edge of what shows
//   it (a page wider than its window, content wider than a scroll area that does not scroll
//   sideways).
// Buttons of the page below an open dialog are covered by its barrier on purpose, as is
// everything under the offline overlay; a snack bar over a page's button goes by itself, but
// never over a dialog's.
class ReachCheck
{
public:
    // Checks the screen `window` shows now and leaves it as it was (scroll positions, focus).
    void check(QWidget *window, const QString &screen);

    const QStringList &visited() const { return m_visited; }
    const QStringList &failures() const { return m_failures; }

    // The buttons of `window` that a click at their centre does not reach now, described.
    static QStringList coveredButtons(QWidget *window);
    // The controls of `window` that Tab reaches and that look the same with and without the
    // focus, described.
    static QStringList controlsWithoutFocus(QWidget *window);
    // The texts of `window` cut now (narrower than their text, or past an edge), described.
    static QStringList cutTexts(QWidget *window);
    // The labels of `window` that would hold it wider the longer their text: each one shown is
    // given a dozen letters more and then hundreds for a moment, and those whose window (or
    // dialog) needs more width with the second are described with how much. A label of data
    // (a name, a note, a result) must not: the page it is on would hold the window as wide as
    // the longest text anyone typed.
    static QStringList widthTakingTexts(QWidget *window);

private:
    void record(const QString &screen, const QString &when, const QStringList &problems);

    QStringList m_visited;
    QStringList m_failures;
};
