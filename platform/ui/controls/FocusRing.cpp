/*
 * Paints a ring over the focused control from outside, so the controls need no code for it. One
 * Manager, a child of the application object, filters the application's events: keys and mouse
 * presses flip its keyboard flag, focus changes set m_focus, and a Paint for m_focus is sent again
 * from inside the filter so that the ring can follow the control's own painting. The mode
 * functions reach it through manager(), which is null until install() and again once the
 * application object is gone; they then return false or do nothing.
 */
#include "ui/controls/FocusRing.h"

#include "ui/theme/Theme.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

namespace ui::focusring {

namespace {

// Dynamic property set by drawsOwnFocus and read by wantsRing, so a widget of any class can opt
// out.
const char *const kOwnFocus = "_ui_drawsOwnFocus";

bool isTextInput(const QWidget *w)
{
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
        || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
        return true;
    const auto *combo = qobject_cast<const QComboBox *>(w);
    return combo && combo->isEditable();
}

// A scroll area that only holds a page: nothing to type into, nothing to show as focused.
bool isPageContainer(const QWidget *w)
{
    // The excluded classes derive from QAbstractScrollArea too but use keys themselves. Another
    // such subclass counts as a page and loses its Tab stop unless it is added here.
    return qobject_cast<const QAbstractScrollArea *>(w) && !qobject_cast<const QAbstractItemView *>(w)
        && !qobject_cast<const QTextEdit *>(w) && !qobject_cast<const QPlainTextEdit *>(w)
        && !qobject_cast<const QGraphicsView *>(w) && !qobject_cast<const QMdiArea *>(w);
}

class Manager : public QObject
{
public:
    explicit Manager(QObject *parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, &Manager::focusChanged);
        qApp->installEventFilter(this);
        // The signal reports only later changes, so a widget that already has the focus is taken
        // over by hand.
        focusChanged(nullptr, QApplication::focusWidget());
    }

    bool keyboard = false;

    void setKeyboard(bool on)
    {
        if (keyboard == on)
            return;
        keyboard = on;
        if (m_focus)
            m_focus->update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        // Sent ahead of KeyPress, so a key that ends as a shortcut also switches the mode.
        case QEvent::ShortcutOverride:
            if (!keyboard && watched->isWidgetType())
                setKeyboard(true);
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (keyboard && watched->isWidgetType())
                setKeyboard(false);
            return false;
        case QEvent::Polish:
            if (watched->isWidgetType()) {
                auto *w = static_cast<QWidget *>(watched);
                // Taken by a click (the keys then scroll it), never by Tab.
                if (isPageContainer(w) && w->focusPolicy() == Qt::StrongFocus)
                    w->setFocusPolicy(Qt::ClickFocus);
            }
            return false;
        case QEvent::Paint:
            // The resent event passes this filter again; m_painting lets it through, and without
            // it the filter would recurse without end.
            if (watched == m_focus && !m_painting && keyboard && wantsRing(m_focus)) {
                // The control paints itself first, through the whole delivery (a scroll area
                // paints its viewport from its own filter); the ring goes over its edge.
                QPointer<QWidget> focus = m_focus;
                m_painting = true;
                QCoreApplication::sendEvent(watched, event);
                m_painting = false;
                // Painting may delete the control or move the focus, hence the guarded local copy
                // instead of m_focus.
                if (focus)
                    paintRing(focus);
                // Letting the event go on would paint the control a second time, over the ring.
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    void focusChanged(QWidget *old, QWidget *now)
    {
        if (old)
            old->update();
        m_focus = now;
        if (now)
            now->update();
    }

    static void paintRing(QWidget *w)
    {
        QPainter p(w);
        p.setRenderHint(QPainter::Antialiasing);
        // The 2 pixel pen is centred on the path, so an inset of 1 keeps it inside. Contents 40
        // high give r a height of 38 and a rounding of 12; 20 high gives 18 and 9, fully round
        // ends.
        const QRectF r = QRectF(w->contentsRect()).adjusted(1, 1, -1, -1);
        const qreal rounding = qMin<qreal>(r.height() / 2, 12);
        p.setPen(QPen(color(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, rounding, rounding);
    }

    QPointer<QWidget> m_focus;
    bool m_painting = false;
};

QPointer<Manager> &manager()
{
    static QPointer<Manager> m;
    return m;
}

} // namespace

void install()
{
    if (!manager() && qApp)
        manager() = new Manager(qApp);
}

bool isInstalled()
{
    return !manager().isNull();
}

void drawsOwnFocus(QWidget *widget)
{
    widget->setProperty(kOwnFocus, true);
}

bool keyboardMode()
{
    return manager() && manager()->keyboard;
}

void setKeyboardMode(bool on)
{
    if (manager())
        manager()->setKeyboard(on);
}

bool wantsRing(const QWidget *widget)
{
    // Only what Tab reaches: a container focused by a click or by the program has no ring.
    if (!widget || widget->isWindow() || !(widget->focusPolicy() & Qt::TabFocus) || isTextInput(widget)
        || isPageContainer(widget))
        return false;
    // The window itself is still checked before the walk stops, so a mark on it covers its
    // contents but not a dialog parented to it.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property(kOwnFocus).toBool())
            return false;
        if (w->isWindow())
            break;
    }
    return true;
}

QColor color()
{
    return Theme::color(Token::OnSurface);
}

} // namespace ui::focusring
