#include "ui/widgets/StatusDialogs.h"

#include "ui/controls/DataLabel.h"
#include "ui/controls/Icons.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The most lines a message takes.
constexpr int kMessageLines = 4;

// One centred column: icon 48, title (white 18 semi-bold), message (white 70 %, 14).
QWidget *outcomeContent(ui::Icon icon, const QColor &iconColour, const QString &title, const QString &message)
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("outcomeDialog"));
    root->setStyleSheet(QStringLiteral("#outcomeDialog { background: #1C1E22; border-radius: 16px; }"));
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    auto *iconLabel = new QLabel(root);
    iconLabel->setObjectName(QStringLiteral("outcomeIcon"));
    iconLabel->setPixmap(ui::iconPixmap(icon, 48, iconColour, root->devicePixelRatioF()));
    iconLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(iconLabel, 0, Qt::AlignHCenter);

    auto *titleLabel = new QLabel(title, root);
    titleLabel->setObjectName(QStringLiteral("outcomeTitle"));
    titleLabel->setFont(ui::Theme::font(18, QFont::DemiBold));
    titleLabel->setStyleSheet(QStringLiteral("color: white;"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);

    // The message may name what it is about (a plan saved, a member): it wraps inside the
    // dialog, a word of any length too, and a very long one ends with "…" after a few lines
    // (whole where the pointer rests on it), so the dialog always fits the window.
    auto *messageLabel = new ui::DataLabel(message, ui::DataLabel::Fit::Wrap, root);
    messageLabel->setMaxLines(kMessageLines);
    messageLabel->setObjectName(QStringLiteral("outcomeMessage"));
    messageLabel->setFont(ui::Theme::font(14));
    messageLabel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179);"));
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    column->addWidget(messageLabel);
    return root;
}

QCoro::Task<> runOutcome(
    QPointer<QWidget> context, QWidget *content, QString name, int closeAfterMs, bool closePageAfter)
{
    ui::OverlayManager *overlays = ui::OverlayManager::of(context);
    if (!overlays) {
        delete content;
        co_return;
    }
    ui::ModalOptions options;
    options.objectName = name;
    options.barrierDismissible = false;
    options.autoCloseMs = qMax(1, closeAfterMs);
    options.maxWidth = 380;
    co_await overlays->showDialog(content, options);
    if (!closePageAfter || !context)
        co_return;
    if (ui::Navigator *navigator = ui::Navigator::of(context); navigator && navigator->canPop())
        navigator->pop();
}

} // namespace

void showStatusDialog(QWidget *context, const QString &message)
{
    QWidget *content = outcomeContent(
        ui::Icon::Error, ui::Theme::color(ui::Token::Error), QStringLiteral("Action Failed"), message);
    (void)runOutcome(context, content, QStringLiteral("statusDialog"), StatusDialogs::kStatusCloseMs, false);
}

void showSuccessDialog(QWidget *context, const QString &message, const QString &title,
    std::chrono::milliseconds dismissAfter, bool goBackToDashboard)
{
    QWidget *content = outcomeContent(ui::Icon::Check, QColor(0x4C, 0xAF, 0x50), title, message);
    (void)runOutcome(
        context, content, QStringLiteral("successDialog"), int(dismissAfter.count()), goBackToDashboard);
}
