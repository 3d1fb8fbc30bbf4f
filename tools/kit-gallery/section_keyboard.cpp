// What the kit does for the keyboard and for things that float: the focus ring every control
// shows when Tab reaches it, a dialog answered with Enter and Esc, and the room a floating
// button keeps under itself at the end of a list.

#include "Gallery.h"
#include "ui/anim/Animation.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/FocusRing.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

using namespace ui;

// `control` in a small window of its own, focused from the keyboard, as a picture.
QPixmap focusedPicture(QWidget *control, QSize size)
{
    QWidget window;
    window.setAutoFillBackground(true);
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(pad::S, pad::S, pad::S, pad::S);
    row->addWidget(control);
    window.resize(size);
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    focusring::setKeyboardMode(true);
    control->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QPixmap picture = window.grab();
    focusring::setKeyboardMode(false);
    return picture;
}

QWidget *focusRings()
{
    auto *column = new QVBoxLayout;
    column->setSpacing(pad::S);
    column->addWidget(gallery::caption(QStringLiteral("Reached with Tab")));
    struct Item
    {
        QString caption;
        QWidget *control;
        QSize size;
    };
    auto *textButton = new QPushButton(QStringLiteral("Cancel"));
    textButton->setProperty("kind", "text");
    auto *check = new QCheckBox(QStringLiteral("Include workout meals"));
    auto *chip = new Chip(QStringLiteral("chip"), QStringLiteral("Expired"));
    auto *toggle = new Toggle(QStringLiteral("toggle"));
    auto *icon = new QToolButton;
    icon->setIcon(makeIcon(Icon::Bin, Theme::color(Token::Error)));
    auto *field = new TextField(QStringLiteral("field"), QStringLiteral("Amount to Pay"));
    const QList<Item> items {
        { QStringLiteral("Primary button"),
            new PrimaryButton(QStringLiteral("primary"), QStringLiteral("Confirm Payment")), { 380, 64 } },
        { QStringLiteral("Outlined button"),
            new OutlinedButton(QStringLiteral("outlined"), QStringLiteral("Back")), { 380, 64 } },
        { QStringLiteral("Text button"), textButton, { 160, 52 } },
        { QStringLiteral("Floating button"),
            new FloatingActionButton(
                QStringLiteral("fab"), Icon::Receipt, QStringLiteral("Download PDF Report")),
            { 300, 88 } },
        { QStringLiteral("Chip"), chip, { 140, 52 } },
        { QStringLiteral("Switch and check box"), toggle, { 80, 48 } },
        { QString(), check, { 260, 44 } },
        { QStringLiteral("Icon button"), icon, { 60, 52 } },
        { QStringLiteral("Text field (its own border)"), field, { 380, 76 } },
    };
    for (const Item &item : items) {
        if (!item.caption.isEmpty())
            column->addWidget(gallery::caption(item.caption));
        auto *picture = new QLabel;
        picture->setPixmap(focusedPicture(item.control, item.size));
        column->addWidget(picture);
    }
    column->addStretch(1);
    return gallery::page(QStringLiteral("Focus"), column);
}

// A page of the window with fields and a primary button; the confirm dialog it opened is
// up, its default button focused: Enter confirms, Esc cancels.
QWidget *dialogKeys()
{
    Animation::setEnabled(false);
    auto *frame = new AppFrame;
    frame->navigator()->addRoute(QStringLiteral("/"), [](const RouteSettings &) {
        auto *column = new QVBoxLayout;
        column->setSpacing(pad::M);
        column->addWidget(new TextField(QStringLiteral("amount"), QStringLiteral("Amount to Pay")));
        column->addWidget(new PrimaryButton(QStringLiteral("confirm"), QStringLiteral("Confirm Payment")));
        auto *note = new QLabel(QStringLiteral("Enter in the amount presses Confirm Payment.\n"
                                               "In the dialog Enter presses Confirm, Esc presses Cancel."));
        note->setProperty("kind", "secondary");
        note->setWordWrap(true);
        column->addWidget(note);
        column->addStretch(1);
        return gallery::page(QStringLiteral("Payment"), column);
    });
    frame->navigator()->pushNamed(QStringLiteral("/"));
    frame->resize(520, 640);
    frame->show();
    frame->activateWindow();
    QApplication::processEvents();
    focusring::setKeyboardMode(true);
    ConfirmDialog d;
    d.title = QStringLiteral("Confirm Payment");
    d.text = QStringLiteral("Record ₹500 via Cash?");
    d.confirmText = QStringLiteral("Confirm");
    (void)frame->overlays()->confirm(d);
    QApplication::processEvents();
    // The snack bar of the screen beneath leaves the dialog's buttons free.
    frame->overlays()->showSnackBar(
        { QStringLiteral("Please enter a valid amount"), Theme::color(Token::Error), 60000 });
    QApplication::processEvents();
    // Pictured while the window is active, so the focus shows.
    auto *picture = new QLabel;
    picture->setPixmap(frame->grab());
    focusring::setKeyboardMode(false);
    delete frame;
    return picture;
}

// A list under a floating button, scrolled to its end: the last row comes clear of it.
QWidget *floatingRoom()
{
    auto *root = new QWidget;
    root->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(root);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(pad::Page, pad::Page, pad::Page, pad::Page);
    column->setSpacing(pad::S);
    for (int i = 1; i <= 14; ++i) {
        auto *row = new QHBoxLayout;
        auto *name = new QLabel(QStringLiteral("Member %1").arg(i));
        name->setFont(Theme::font(16));
        row->addWidget(name, 1);
        auto *renew = new QPushButton(QStringLiteral("Renew"));
        renew->setProperty("kind", "outlined");
        row->addWidget(renew);
        column->addLayout(row);
    }
    auto *end = new QLabel(QStringLiteral("The end of the list stays above the button."));
    end->setProperty("kind", "secondary");
    column->addWidget(end);
    scroll->setWidget(body);
    layout->addWidget(scroll);
    auto *fab = new FloatingActionButton(QStringLiteral("fab"), Icon::Add, QStringLiteral("Add Staff"), root);
    // Placed as a screen places it, in its resize; here once for the picture.
    const QSize hint = fab->sizeHint();
    QObject::connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, scroll,
        [scroll](int, int max) { scroll->verticalScrollBar()->setValue(max); });
    root->resize(420, 640);
    fab->setGeometry(
        420 - hint.width() - pad::Xl, 640 - hint.height() - pad::Xl, hint.width(), hint.height());
    return root;
}

gallery::Register r1 { { QStringLiteral("29-focus-rings"), QStringLiteral("Focus"), 209, { 420, 900 },
    &focusRings } };
gallery::Register r2 { { QStringLiteral("2a-dialog-keys"), QStringLiteral("Enter and Esc"), 210, { 520, 640 },
    &dialogKeys } };
gallery::Register r3 { { QStringLiteral("2b-floating-room"), QStringLiteral("Floating room"), 211,
    { 420, 640 }, &floatingRoom } };

} // namespace
