#include "ui/controls/ToolTips.h"

#include "ui/controls/Painting.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QHelpEvent>
#include <QtGui/QScreen>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace ui::tooltips {

namespace {

// Room the tooltip's frame takes around its text (the theme's padding and border) and keeps
// from the screen's edges.
constexpr int kFrameRoom = 48;

class Filter : public QObject
{
public:
    explicit Filter(QObject *parent) : QObject(parent) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        const QString tip = widget->toolTip();
        // A widget without a tooltip of its own answers the request itself (a cut data label)
        // or leaves it to its parent.
        if (tip.isEmpty())
            return false;
        show(static_cast<QHelpEvent *>(event)->globalPos(), tip, widget, widget->toolTipDuration());
        return true;
    }
};

QPointer<Filter> g_filter;

} // namespace

void install()
{
    if (!g_filter && qApp)
        g_filter = new Filter(qApp);
}

bool isInstalled()
{
    return !g_filter.isNull();
}

QString bounded(const QString &text, const QFont &font, const QRect &screen)
{
    const int width = std::clamp(screen.width() - kFrameRoom, 1, kMaxLineWidth);
    const QFontMetrics metrics(font);
    const int room = std::max(metrics.height(), screen.height() / 2 - kFrameRoom);
    const int lines
        = std::clamp(1 + (room - metrics.height()) / std::max(1, metrics.lineSpacing()), 1, kMaxLines);
    // Each line of the text as it is where the whole text fits: Qt shows it unchanged.
    bool fits = text.count(QLatin1Char('\n')) < lines;
    if (fits) {
        for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
            if (metrics.horizontalAdvance(line.toString()) > width) {
                fits = false;
                break;
            }
        }
    }
    if (fits)
        return text;
    return wrapLines(text, font, width, lines).join(QLatin1Char('\n'));
}

void show(const QPoint &globalPos, const QString &text, QWidget *widget, int durationMs)
{
    QScreen *screen = QGuiApplication::screenAt(globalPos);
    if (!screen && widget)
        screen = widget->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QString shown = bounded(text, QToolTip::font(), area);
    // Shown as typed: a name that reads like markup ("<b>Raj</b>") is not drawn as markup.
    if (Qt::mightBeRichText(shown))
        shown
            = QStringLiteral("<p style='white-space:pre'>") + shown.toHtmlEscaped() + QStringLiteral("</p>");
    QToolTip::showText(globalPos, shown, widget, QRect(), durationMs);
}

} // namespace ui::tooltips
