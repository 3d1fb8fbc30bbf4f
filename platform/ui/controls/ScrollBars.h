#pragma once

#include <QScrollArea>

namespace ui {

// A scroll area as tall as its content wants, scrolling only where it gets less (a dialog in
// a short window): its size hint is its content's, and it tells its layout when the content
// grows or shrinks (an error line appearing), so a dialog holding it fits again. Scrolls up
// and down only.
class FittingScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit FittingScrollArea(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Keeps a centred content column where it is when the vertical scroll bar comes and goes:
// while the bar shows at the right, the content gets the bar's width as room at the left
// too, so its middle stays the viewport's middle plus half a bar, as without the bar.
void keepCentredBesideScrollBar(QScrollArea *area);

// A scroll area that scrolls up and down only is as narrow as its content allows and no
// narrower: its smallest width follows the content's (with room for the vertical bar), so
// the window is held at the width the page needs instead of letting the content run off its
// right edge, cut. Call it once the area has its content.
void holdContentWidth(QScrollArea *area);

} // namespace ui
