// Overlays over a page: dialogs, the countdown confirm, a form with validation texts,
// sheets, a pop-up panel, pickers, snack bars and the frame layer.

#include "Gallery.h"
#include "ui/anim/Animation.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/Form.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

using namespace ui;

// A window frame with a plain list page under the overlays.
AppFrame *frameWithPage()
{
    // A static switch, not a setting of this frame, and it is not turned back on here. It comes
    // first so that it already holds when the page is pushed and the callers open their overlays.
    Animation::setEnabled(false);
    auto *frame = new AppFrame;
    // The route has to exist before pushNamed() asks for it. The builder captures nothing, so it
    // doesn't depend on this function's locals.
    frame->navigator()->addRoute(QStringLiteral("/"), [](const RouteSettings &) {
        auto *column = new QVBoxLayout;
        column->setSpacing(pad::M);
        for (const char *name : { "Ann Lee", "Ravi Kumar", "Joe Bloggs", "Mia Chen", "Sam Ortiz" }) {
            auto *row = new QLabel(QString::fromUtf8(name));
            row->setFont(Theme::font(16));
            column->addWidget(row);
        }
        column->addStretch(1);
        return gallery::page(QStringLiteral("Members"), column);
    });
    frame->navigator()->pushNamed(QStringLiteral("/"));
    // The frame has no parent here, so whoever receives the builder's result takes it over.
    return frame;
}

// Opens the dialog and returns at once with the frame, without waiting for an answer; the result
// of confirm() is not used.
QWidget *confirmCountdown()
{
    auto *frame = frameWithPage();
    ConfirmDialog d;
    d.title = QStringLiteral("Delete member?");
    d.text = QStringLiteral("The member and all invoices will be removed.");
    d.confirmText = QStringLiteral("Delete");
    d.destructive = true;
    d.countdownSeconds = 2;
    // Both texts are made from the number passed in: n = 2 gives "Wait (2)" here and "Delete
    // button will enable in 2 second(s)..." below.
    d.countdownLabel = [](int n) { return QStringLiteral("Wait (%1)").arg(n); };
    d.countdownHint
        = [](int n) { return QStringLiteral("Delete button will enable in %1 second(s)...").arg(n); };
    frame->overlays()->confirm(d);
    return frame;
}

QWidget *exitDialog()
{
    auto *frame = frameWithPage();
    frame->overlays()->showMessage(
        { QStringLiteral("Exit Ravolin?"), QStringLiteral("Are you sure you want to close the app?"),
            { { QStringLiteral("Cancel"), false, ButtonRole::Cancel, {} },
                { QStringLiteral("Exit"), true, ButtonRole::Destructive, {} } },
            false, {} });
    // Shown after the dialog, so the page pictures both overlays at once.
    frame->overlays()->showSnackBar(
        { QStringLiteral("Enrollment fee set: 500"), Theme::color(Token::Success), 60000 });
    return frame;
}

// Shows one field in error beside one that has no check. The form is still used after showForm(),
// so it has to outlive that call.
QWidget *formDialog()
{
    auto *frame = frameWithPage();
    auto *form = new Form;
    auto *name = new QLineEdit;
    name->setObjectName(QStringLiteral("planName"));
    name->setPlaceholderText(QStringLiteral("Plan name"));
    // The check ignores the text and always returns a message, so the error shows whatever the
    // field holds.
    form->addField(
        name, [] { return QStringLiteral("Required"); }, QStringLiteral("Name"));
    auto *fee = new QLineEdit(QStringLiteral("1500"));
    fee->setObjectName(QStringLiteral("planFee"));
    // The empty check leaves this field without a validation text of its own.
    form->addField(fee, {}, QStringLiteral("Fee"));
    FormDialog d;
    d.title = QStringLiteral("Add plan");
    d.form = form;
    frame->overlays()->showForm(d);
    // Nobody presses a button in the picture, so validation is started by hand to bring up the
    // error text.
    form->validate();
    return frame;
}

QWidget *statusDialog()
{
    auto *frame = frameWithPage();
    frame->overlays()->showStatus({ QStringLiteral("Payment recorded"), {}, StatusKind::Success, 60000 });
    return frame;
}

// The sheet is built without a parent and handed to the overlay manager, like the panel in
// popupPanel().
QWidget *bottomSheet()
{
    auto *frame = frameWithPage();
    auto *sheet = new QWidget;
    auto *column = new QVBoxLayout(sheet);
    // No top margin: the title starts at the sheet's upper edge as far as this layout is
    // concerned.
    column->setContentsMargins(pad::L, 0, pad::L, pad::L);
    auto *title = new QLabel(QStringLiteral("Choose a gym"));
    title->setProperty("kind", "title");
    column->addWidget(title);
    for (const char *gym : { "Downtown Fitness", "Uptown Iron", "Riverside Strength" }) {
        auto *row = new QLabel(QString::fromUtf8(gym));
        row->setMinimumHeight(pad::TileHeight);
        row->setFont(Theme::font(16));
        column->addWidget(row);
    }
    frame->overlays()->showBottomSheet(sheet);
    return frame;
}

QWidget *popupPanel()
{
    auto *frame = frameWithPage();
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(pad::Xl, pad::Xl, pad::Xl, pad::Xl);
    column->setSpacing(pad::M);
    auto *title = new QLabel(QStringLiteral("Search members"));
    title->setProperty("kind", "title");
    column->addWidget(title);
    auto *search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Name or phone"));
    column->addWidget(search);
    auto *hint = new QLabel(QStringLiteral("Type at least two letters."));
    hint->setProperty("kind", "secondary");
    column->addWidget(hint);
    ModalOptions o;
    // Alpha runs from 0 to 255, and 0.35 * 255 is 89.25, hence 89.
    o.barrierColor = QColor(0, 0, 0, 89); // 35 %
    frame->overlays()->showPanel(panel, o);
    return frame;
}

QWidget *datePicker()
{
    auto *frame = frameWithPage();
    // The first date lies within the span of the other two, 1 Jan 2026 to 31 Dec 2027; keep it so
    // when changing any of them.
    frame->overlays()->pickDate({ QDate(2026, 12, 14), QDate(2026, 1, 1), QDate(2027, 12, 31) });
    return frame;
}

QWidget *timePicker()
{
    auto *frame = frameWithPage();
    frame->overlays()->pickTime({ QTime(6, 30) });
    return frame;
}

// Covers the page with a dark layer and a message, then adds a snack bar, so the picture shows how
// the two stack.
QWidget *frameLayer()
{
    auto *frame = frameWithPage();
    auto *layer = new QWidget;
    // Asks Qt to paint the background from the style sheet for this plain widget.
    layer->setAttribute(Qt::WA_StyledBackground, true);
    // A rule without a selector applies to the child widgets as well, which is why the label below
    // sets its own background.
    layer->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 150);"));
    auto *column = new QVBoxLayout(layer);
    auto *text = new QLabel(QStringLiteral("No internet connection\nTrying to reconnect..."));
    text->setAlignment(Qt::AlignCenter);
    text->setFont(Theme::font(16, QFont::DemiBold));
    // Without this the label would paint the same shade again. Alpha 150 covers about 59 % once
    // and about 83 % twice, so the text would sit in a darker box.
    text->setStyleSheet(QStringLiteral("background: transparent;"));
    column->addWidget(text);
    frame->overlays()->setFrameLayer(layer);
    frame->overlays()->showSnackBar(
        { QStringLiteral("Logout error: no connection"), Theme::color(Token::Error), 60000 });
    return frame;
}

// One size for all nine pages below. It stands above them because objects at namespace scope in
// one file are initialised in order of definition.
const QSize kSize { 520, 640 };
gallery::Register r1 { { QStringLiteral("20-confirm-countdown"), QStringLiteral("Confirm"), 200, kSize,
    &confirmCountdown } };
gallery::Register r2 { { QStringLiteral("21-dialog-snackbar"), QStringLiteral("Dialog"), 201, kSize,
    &exitDialog } };
gallery::Register r3 { { QStringLiteral("22-form-dialog"), QStringLiteral("Form"), 202, kSize,
    &formDialog } };
gallery::Register r4 { { QStringLiteral("23-status-dialog"), QStringLiteral("Status"), 203, kSize,
    &statusDialog } };
gallery::Register r5 { { QStringLiteral("24-bottom-sheet"), QStringLiteral("Sheet"), 204, kSize,
    &bottomSheet } };
gallery::Register r6 { { QStringLiteral("25-popup-panel"), QStringLiteral("Panel"), 205, kSize,
    &popupPanel } };
gallery::Register r7 { { QStringLiteral("26-date-picker"), QStringLiteral("Date"), 206, kSize,
    &datePicker } };
gallery::Register r8 { { QStringLiteral("27-time-picker"), QStringLiteral("Time"), 207, kSize,
    &timePicker } };
gallery::Register r9 { { QStringLiteral("28-frame-layer"), QStringLiteral("Frame layer"), 208, kSize,
    &frameLayer } };

} // namespace
