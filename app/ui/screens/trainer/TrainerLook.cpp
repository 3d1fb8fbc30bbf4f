#include "ui/screens/trainer/TrainerLook.h"

#include "engine/PluginRegistry.h"
#include "system/UrlLauncher.h"
#include "ui/controls/Avatar.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/Display.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/trainer/TrainerProfileScreen.h"
#include "ui/theme/Theme.h"

#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace trainerlook {

namespace {

// The room a push button leaves between its icon and its text.
constexpr int kIconGap = 4;
// The spaces after a colour emoji in a text take the emoji face's width, wider than the
// measure of the text gives them: the text after the glyph stands this much further right.
constexpr int kEmojiSpaces = 2;

// A push button whose icon reaches a little beyond its own room: its size leaves that out,
// so the button is as wide as it was with the glyph in its text.
class ContactButton : public QPushButton
{
public:
    ContactButton(const QString &text, int overhang, QWidget *parent)
        : QPushButton(text, parent), m_overhang(overhang)
    { }
    QSize sizeHint() const override { return QPushButton::sizeHint() - QSize(m_overhang, 0); }
    QSize minimumSizeHint() const override { return QPushButton::minimumSizeHint() - QSize(m_overhang, 0); }

private:
    int m_overhang;
};

} // namespace

void openMember(QWidget *from, const Row &member)
{
    ui::Navigator *nav = ui::Navigator::of(from);
    if (!nav)
        return;
    const QVariant arguments = QVariant(member.toMap());
    (void)nav->push(new TrainerProfileScreen({}, nav->pageHost()), {}, arguments);
}

bool launch(const QUrl &url)
{
    UrlLauncher *launcher = PluginRegistry::instance().find<UrlLauncher>();
    if (!launcher || !url.isValid() || url.isEmpty())
        return false;
    return launcher->launch(url);
}

void snack(QWidget *context, const QString &text, int durationMs, const QString &objectName)
{
    if (!context || !context->isVisible())
        return;
    ui::SnackBar bar;
    bar.text = text;
    bar.durationMs = durationMs;
    if (!objectName.isEmpty())
        bar.objectName = objectName;
    ui::OverlayManager::of(context)->showSnackBar(bar);
}

QCoro::Task<bool> ask(QWidget *context, QString title, QString text, QString confirmText, QString objectName)
{
    ui::ConfirmDialog dialog;
    dialog.title = title;
    dialog.text = text;
    dialog.confirmText = confirmText;
    dialog.cancelText = QStringLiteral("Cancel");
    dialog.objectName = objectName;
    const bool yes = co_await ui::OverlayManager::of(context)->confirm(dialog);
    co_return yes;
}

void once(QObject *owner, bool &posted, const std::function<void()> &work)
{
    if (posted)
        return;
    posted = true;
    QTimer::singleShot(0, owner, [&posted, work] {
        posted = false;
        work();
    });
}

namespace {

QLabel *styled(QLabel *label, int size, bool bold, const QColor &color)
{
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui::Theme::font(size, bold ? QFont::Bold : QFont::Normal));
    if (color.isValid())
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

} // namespace

QLabel *text(const QString &value, int size, bool bold, const QColor &color, QWidget *parent)
{
    return styled(new QLabel(value, parent), size, bold, color);
}

QLabel *dataText(const QString &value, int size, bool bold, const QColor &color, QWidget *parent, bool wrap)
{
    using Fit = ui::DataLabel::Fit;
    return styled(new ui::DataLabel(value, wrap ? Fit::Wrap : Fit::Elide, parent), size, bold, color);
}

QLabel *badge(const QString &objectName, const QString &value, const QColor &color, QWidget *parent)
{
    auto *label = text(value, 11, true, {}, parent);
    label->setObjectName(objectName);
    QColor fill = color;
    fill.setAlpha(46);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %1;"
                                        " border-radius: 9px; padding: 2px 8px; }")
                             .arg(color.name(), fill.name(QColor::HexArgb)));
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return label;
}

QPushButton *contactButton(const QString &objectName, const QString &glyph, const QString &label,
    const QColor &color, QWidget *parent)
{
    // The glyph and the two spaces after it, drawn once into a picture that stands where they
    // stood in the text: a colour emoji in the text was shaped and its picture decoded again
    // at each layout and paint of every button of a list. The picture is centred with the
    // text as the whole text was; the glyph in it stands where it stood.
    const QFont font = ui::Theme::font(13, QFont::DemiBold);
    const QFontMetrics metrics(font);
    // Measured once per glyph and label (measuring shapes the emoji too).
    static QHash<QString, int> leads;
    const QString text = glyph + QStringLiteral("  ") + label;
    auto known = leads.constFind(text);
    if (known == leads.cend())
        known = leads.insert(text,
            metrics.size(Qt::TextShowMnemonic, text).width()
                - metrics.size(Qt::TextShowMnemonic, label).width());
    const int lead = *known;
    const QSize size(lead - kIconGap + 2 * kEmojiSpaces, metrics.height());
    auto *button = new ContactButton(label, 2 * kEmojiSpaces, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(38);
    button->setFont(font);
    const QPixmap picture = ui::Theme::glyph(
        glyph, font, color, size, button->devicePixelRatioF(), QPointF(kEmojiSpaces, metrics.ascent()));
    button->setIcon(QIcon(picture));
    button->setIconSize(size);
    QColor fill = color;
    fill.setAlpha(40);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %1;"
                       " border-radius: 10px; padding: 7px 14px; }"
                       "QPushButton:hover { background: %3; }")
            .arg(color.name(), fill.name(QColor::HexArgb),
                QColor(color.red(), color.green(), color.blue(), 80).name(QColor::HexArgb)));
    return button;
}

QPushButton *callButton(const QString &objectName, QWidget *parent)
{
    return contactButton(objectName, QStringLiteral("📞"), QStringLiteral("Call"), blue(), parent);
}

QPushButton *whatsAppButton(const QString &objectName, const QString &label, QWidget *parent)
{
    return contactButton(objectName, QStringLiteral("💬"), label, whatsApp(), parent);
}

ui::Card *memberCard(const QString &objectName, const QString &memberId, QWidget *parent)
{
    auto *card = new ui::Card(objectName, parent);
    card->setProperty("memberId", memberId);
    card->setClickable(true);
    return card;
}

QWidget *avatar(const QString &objectName, const QString &url, const QString &letter, int radius,
    const QColor &letterColor, QWidget *parent)
{
    auto *picture = new ui::Avatar(objectName, radius * 2, parent);
    picture->setName(letter);
    picture->setSource(url.trimmed());
    if (letterColor.isValid())
        picture->setStyleSheet(QStringLiteral("color: %1;").arg(letterColor.name()));
    return picture;
}

QString initial(const QString &name, bool upper)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    return upper ? name.left(1).toUpper() : name.left(1);
}

QColor green()
{
    return ui::Theme::color(ui::Token::Success);
}
QColor red()
{
    return ui::Theme::color(ui::Token::Error);
}
QColor orange()
{
    return ui::Theme::color(ui::Token::Warning);
}
QColor amber()
{
    return QColor(0xFF, 0xC1, 0x07);
}
QColor blue()
{
    return ui::Theme::color(ui::Token::Primary);
}
QColor whatsApp()
{
    return QColor(0x25, 0xD3, 0x66);
}
QColor grey()
{
    return QColor(0x8E, 0x8E, 0x93);
}

} // namespace trainerlook
