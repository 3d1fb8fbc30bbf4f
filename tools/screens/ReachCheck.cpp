#include "ReachCheck.h"

#include "ui/controls/FocusRing.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/overlay/SnackBarWidget.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>

namespace {

bool inside(const QWidget *outer, const QWidget *w)
{
    return outer && w && (outer == w || outer->isAncestorOf(w));
}

// "name (Class) in parent > grandparent", the named ancestors nearest first.
QString describe(const QWidget *w)
{
    if (!w)
        return QStringLiteral("nothing");
    QString text = w->objectName().isEmpty() ? QStringLiteral("<unnamed>") : w->objectName();
    text += QStringLiteral(" (") + QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(')');
    if (const auto *b = qobject_cast<const QAbstractButton *>(w); b && !b->text().isEmpty())
        text += QStringLiteral(" \"") + b->text() + QLatin1Char('"');
    QStringList path;
    for (const QWidget *p = w->parentWidget(); p && path.size() < 3; p = p->parentWidget()) {
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            path.append(p->objectName());
    }
    if (!path.isEmpty())
        text += QStringLiteral(" in ") + path.join(QStringLiteral(" > "));
    return text;
}

// The part of `w` its ancestors let show (window coordinates); empty when scrolled away.
QRect clippedRect(const QWidget *w)
{
    const QWidget *window = w->window();
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
        r &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    return r & window->rect();
}

// What a click at `p` (window coordinates) lands on: the widget QApplication::widgetAt finds
// there. A window larger than the offscreen screen reaches past the screen's edge, where no
// window is found: there the window's own child lookup, which is what widgetAt does within a
// window.
QWidget *widgetAt(QWidget *window, const QPoint &p)
{
    if (QWidget *hit = QApplication::widgetAt(window->mapToGlobal(p)))
        return hit;
    QWidget *child = window->childAt(p);
    return child ? child : window;
}

QString at(const QPoint &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

} // namespace

QStringList ReachCheck::coveredButtons(QWidget *window)
{
    QStringList problems;
    ui::OverlayManager *overlays = ui::OverlayManager::of(window);
    ui::ModalLayer *modal = overlays ? overlays->topModal() : nullptr;
    QWidget *frameLayer = overlays ? overlays->frameLayer() : nullptr;
    const bool blocked = overlays && overlays->isInputBlocked();
    const auto buttons = window->findChildren<QAbstractButton *>();
    for (QAbstractButton *b : buttons) {
        if (!b->isVisible() || !b->isEnabled() || b->window() != window)
            continue;
        if (blocked && !inside(frameLayer, b))
            continue; // the offline overlay takes the whole window on purpose
        if (modal && !inside(modal, b))
            continue; // under the open dialog's barrier on purpose
        const QRect shown = clippedRect(b);
        const QPoint centre = b->mapTo(window, b->rect().center());
        if (!shown.contains(centre))
            continue; // scrolled or clipped out of view: nothing to click there now
        QWidget *hit = widgetAt(window, centre);
        if (inside(b, hit))
            continue;
        bool snack = false;
        for (QWidget *p = hit; p && !snack; p = p->parentWidget())
            snack = qobject_cast<ui::SnackBarWidget *>(p) != nullptr;
        if (snack && !modal)
            continue; // a page's snack bar goes by itself; a dialog's buttons it must leave free
        problems.append(describe(b) + QStringLiteral(" at ") + at(centre) + QStringLiteral(" is covered by ")
            + describe(hit));
    }
    return problems;
}

QStringList ReachCheck::controlsWithoutFocus(QWidget *window)
{
    QStringList problems;
    ui::OverlayManager *overlays = ui::OverlayManager::of(window);
    ui::ModalLayer *modal = overlays ? overlays->topModal() : nullptr;
    if (overlays && overlays->isInputBlocked())
        return problems;
    const bool keyboard = ui::focusring::keyboardMode();
    ui::focusring::setKeyboardMode(true);
    QPointer<QWidget> before = QApplication::focusWidget();
    // The Tab order of the window, once round.
    QList<QWidget *> chain;
    for (QWidget *w = window->nextInFocusChain(); w && w != window && chain.size() < 5000;
         w = w->nextInFocusChain())
        chain.append(w);
    int unfocusable = 0;
    for (QWidget *w : std::as_const(chain)) {
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled() || w->window() != window)
            continue;
        if (modal && !inside(modal, w))
            continue; // Tab stays inside the open dialog
        if (clippedRect(w).isEmpty())
            continue;
        // A field's focus shows on the field around its editor (border, label, caret).
        QWidget *shown = w->parentWidget() && (w->inherits("QLineEdit") || w->inherits("QAbstractScrollArea"))
            ? w->parentWidget()
            : w;
        if (w->hasFocus())
            w->clearFocus();
        const QImage plain = shown->grab().toImage();
        w->setFocus(Qt::TabFocusReason);
        if (!w->hasFocus()) {
            ++unfocusable;
            continue;
        }
        const QImage focused = shown->grab().toImage();
        w->clearFocus();
        if (plain == focused)
            problems.append(describe(w) + QStringLiteral(" takes the focus from Tab but shows none"));
    }
    if (unfocusable > 0)
        problems.append(
            QStringLiteral("%1 controls could not take the focus (the window is not active): their "
                           "focus was not checked")
                .arg(unfocusable));
    if (before)
        before->setFocus(Qt::OtherFocusReason);
    ui::focusring::setKeyboardMode(keyboard);
    return problems;
}

QStringList ReachCheck::cutTexts(QWidget *window)
{
    QStringList problems;
    ui::OverlayManager *overlays = ui::OverlayManager::of(window);
    ui::ModalLayer *modal = overlays ? overlays->topModal() : nullptr;
    const auto covered = [&](const QWidget *w) {
        return w->window() != window || !w->isVisible() || (modal && !inside(modal, w));
    };
    // Content wider than a scroll area that does not scroll sideways runs off its edge.
    for (QAbstractScrollArea *area : window->findChildren<QAbstractScrollArea *>()) {
        auto *scroll = qobject_cast<QScrollArea *>(area);
        if (!scroll || !scroll->widget() || covered(scroll)
            || scroll->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            continue;
        if (scroll->widget()->width() > scroll->viewport()->width() + 1)
            problems.append(describe(scroll)
                + QStringLiteral(": its content is %1 px wide in %2 px")
                      .arg(scroll->widget()->width())
                      .arg(scroll->viewport()->width()));
    }
    // A label on one line narrower than its text, or shown only in part. A label of data cut
    // with "…" where its row is narrow shows that it goes on (and its whole text on hover).
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (covered(label) || label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull()
            || label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())
            || label->inherits("ui::DataLabel"))
            continue;
        const QRect shown = clippedRect(label);
        if (shown.isEmpty())
            continue; // scrolled out of view
        const QFontMetrics metrics(label->font());
        int need = 0;
        for (const QString &line : label->text().split(QLatin1Char('\n')))
            need = qMax(need, metrics.horizontalAdvance(line));
        const int room = label->contentsRect().width() - 2 * label->margin() - label->indent();
        const QRect whole(label->mapTo(window, QPoint(0, 0)), label->size());
        if (need > room + 1)
            problems.append(describe(label) + QStringLiteral(" \"") + label->text()
                + QStringLiteral("\" needs %1 px, has %2").arg(need).arg(room));
        else if (shown.width() + 1 < whole.width() && shown.height() >= whole.height() - 1)
            problems.append(describe(label) + QStringLiteral(" \"") + label->text()
                + QStringLiteral("\" shows %1 of %2 px").arg(shown.width()).arg(whole.width()));
    }
    // A button narrower than its text.
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        auto *push = qobject_cast<QPushButton *>(button);
        if (!push || covered(push) || push->text().isEmpty() || clippedRect(push).isEmpty())
            continue;
        int need = 0;
        for (const QString &line : push->text().split(QLatin1Char('\n')))
            need = qMax(need, QFontMetrics(push->font()).horizontalAdvance(line));
        if (push->width() < need)
            problems.append(describe(push)
                + QStringLiteral(" is %1 px wide for a text of %2 px").arg(push->width()).arg(need));
    }
    // A field the layout had no room for: it lies over the widget laid out next to it, which
    // covers its message line or its text.
    const auto laidOut = [](QLayout *layout, QWidget *w) {
        std::function<bool(QLayout *)> find = [&](QLayout *l) {
            for (int i = 0; l && i < l->count(); ++i) {
                QLayoutItem *item = l->itemAt(i);
                if (item->widget() == w || (item->layout() && find(item->layout())))
                    return true;
            }
            return false;
        };
        return find(layout);
    };
    for (QWidget *field : window->findChildren<QWidget *>()) {
        if (!field->inherits("ui::TextField") && !field->inherits("ui::TextArea"))
            continue;
        QWidget *parent = field->parentWidget();
        if (covered(field) || !parent || !parent->layout() || !laidOut(parent->layout(), field))
            continue;
        for (QObject *o : parent->children()) {
            auto *other = qobject_cast<QWidget *>(o);
            if (!other || other == field || !other->isVisible() || !laidOut(parent->layout(), other))
                continue;
            const QRect overlap = field->geometry() & other->geometry();
            if (overlap.height() > 1 && overlap.width() > 1)
                problems.append(describe(field) + QStringLiteral(" lies %1 px over ").arg(overlap.height())
                    + describe(other));
        }
    }
    return problems;
}

QStringList ReachCheck::widthTakingTexts(QWidget *window)
{
    QStringList problems;
    const auto settle = [] {
        // A layout change goes up one widget per pass of the posted layout requests.
        for (int i = 0; i < 12; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    // The window's smallest width, or the smallest width of a dialog's or sheet's content for a
    // label inside one (a panel is as wide as the window gives it: a label wider is cut).
    const auto need = [window](QLabel *label) {
        if (ui::ModalLayer *layer = ui::ModalLayer::of(label))
            return layer->panel()->minimumSizeHint().width();
        return window->minimumSizeHint().width();
    };
    settle();
    // A dozen letters more, then hundreds: a label whose need keeps growing with its text
    // holds the window as wide as the longest text anyone typed.
    const QString someText(12, QLatin1Char('W'));
    const QString longText(400, QLatin1Char('W'));
    const auto labels = window->findChildren<QLabel *>();
    for (const QPointer<QLabel> label : labels) {
        if (!label || !label->isVisible() || label->window() != window || label->text().isEmpty()
            || !label->pixmap().isNull() || label->textFormat() == Qt::RichText)
            continue;
        const QString was = label->text();
        label->setText(was + someText);
        settle();
        const int before = need(label);
        label->setText(was + longText);
        settle();
        const int with = need(label);
        if (label)
            label->setText(was);
        settle();
        if (label && with > before + 2)
            problems.append(describe(label) + QStringLiteral(" \"") + was.left(40)
                + QStringLiteral("\" takes %1 px more with a longer text").arg(with - before));
    }
    return problems;
}

void ReachCheck::record(const QString &screen, const QString &when, const QStringList &problems)
{
    for (const QString &p : problems)
        m_failures.append(screen + when + QStringLiteral(": ") + p);
}

void ReachCheck::check(QWidget *window, const QString &screen)
{
    m_visited.append(screen);
    QApplication::processEvents();
    record(screen, QString(), coveredButtons(window));
    record(screen, QString(), controlsWithoutFocus(window));
    record(screen, QString(), cutTexts(window));
    // Each scroll area at its end, one at a time, then back where it was.
    const auto areas = window->findChildren<QAbstractScrollArea *>();
    for (QAbstractScrollArea *area : areas) {
        QScrollBar *bar = area->verticalScrollBar();
        if (!area->isVisible() || area->window() != window || bar->maximum() <= 0)
            continue;
        const int was = bar->value();
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        // Content may have grown (a footer, a row pool filling in): at the very end again.
        bar->setValue(bar->maximum());
        record(screen, QStringLiteral(" (") + describe(area) + QStringLiteral(" at its end)"),
            coveredButtons(window));
        bar->setValue(was);
    }
    QApplication::processEvents();
}
