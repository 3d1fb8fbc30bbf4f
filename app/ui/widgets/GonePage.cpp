#include "ui/widgets/GonePage.h"

#include "data/store.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Icons.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Tokens.h"
#include "utils/RowValues.h"

#include <QCoro/QCoroTask>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace gone_page {

namespace {

const QString kCover = QStringLiteral("goneCover");
// Set on a page that watches its row (and so covers itself when the row goes).
const char *const kWatched = "goneWatched";

// The cover: it fills its page, stays over everything the page shows and takes every click.
class Cover : public QWidget
{
public:
    Cover(QWidget *page, const QString &title, const QString &text, Leave leave) : QWidget(page)
    {
        setObjectName(kCover);
        setAttribute(Qt::WA_StyledBackground);
        setAutoFillBackground(true);
        // The ground of what it covers: a sheet's or a page's.
        QPalette pal = palette();
        pal.setColor(QPalette::Window,
            ui::Theme::color(ui::ModalLayer::of(page) ? ui::Token::Surface : ui::Token::Background));
        setPalette(pal);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(ui::pad::Xl, ui::pad::Xl, ui::pad::Xl, ui::pad::Xl);
        column->setSpacing(ui::pad::M);
        column->addStretch(1);
        auto *icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("goneIcon"));
        icon->setPixmap(
            ui::iconPixmap(ui::Icon::Warning, 40, ui::Theme::color(ui::Token::Error), devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        auto *heading = new QLabel(title, this);
        heading->setObjectName(QStringLiteral("goneTitle"));
        heading->setTextFormat(Qt::PlainText);
        heading->setAlignment(Qt::AlignCenter);
        heading->setFont(ui::Theme::font(18, QFont::DemiBold));
        column->addWidget(heading);
        auto *words = new QLabel(text, this);
        words->setObjectName(QStringLiteral("goneText"));
        words->setTextFormat(Qt::PlainText);
        words->setWordWrap(true);
        words->setAlignment(Qt::AlignCenter);
        words->setFont(ui::Theme::font(14));
        words->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Label)));
        column->addWidget(words);
        column->addSpacing(ui::pad::S);
        auto *back = new ui::OutlinedButton(QStringLiteral("goneBack"), QStringLiteral("Back"), this);
        back->setIcon(ui::Icon::Back);
        back->setMinimumWidth(160);
        connect(back, &QAbstractButton::clicked, this, [this, leave] {
            if (leave)
                leave();
            else
                leaveGonePages(parentWidget());
        });
        column->addWidget(back, 0, Qt::AlignHCenter);
        column->addStretch(1);
        // What the page showed goes: nothing of it can be clicked or reached with Tab.
        for (QWidget *part : page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (part != this && !part->isWindow())
                part->hide();
        }
        page->installEventFilter(this);
        setGeometry(page->rect());
        raise();
        show();
        back->setFocus();
        // Nothing typed on a page whose row is gone can be saved: leaving it asks nothing, and
        // back (Esc, Alt+Left) leaves as its Back button does.
        ui::setUnsavedEdits(page, {});
        // Nor is any question the page asked answered any more (a name being typed, a delete to
        // confirm): its dialogs and sheets close. One that watches the row itself stays and says
        // it is gone with a way back of its own.
        ui::OverlayManager::of(page)->closeModalsOf(page, [](const ui::ModalLayer *modal) {
            const QWidget *content = modal->content();
            if (!content)
                return false;
            if (content->property(kWatched).toBool())
                return true;
            const QList<QWidget *> parts = content->findChildren<QWidget *>();
            return std::any_of(parts.cbegin(), parts.cend(),
                [](const QWidget *w) { return w->property(kWatched).toBool(); });
        });
        if (!ui::ModalLayer::of(page) && ui::Navigator::of(page)
            && ui::Navigator::of(page)->pageAt(0) != page) {
            QPointer<QAbstractButton> way(back);
            ui::Navigator::setBackHandler(page, [way] {
                if (way)
                    way->click();
                return true;
            });
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent()) {
            if (event->type() == QEvent::Resize) {
                setGeometry(parentWidget()->rect());
            } else if (event->type() == QEvent::ChildAdded) {
                // A part the page makes later goes too, once it is in place.
                if (auto *part = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child());
                    part && part != this) {
                    QPointer<QWidget> later(part);
                    QMetaObject::invokeMethod(
                        this,
                        [later] {
                            if (later && !later->isWindow())
                                later->hide();
                        },
                        Qt::QueuedConnection);
                }
                raise();
            }
        }
        return QWidget::eventFilter(watched, event);
    }
};

const char *const kDeleting = "goneDeletingHere";

// Whether a page of `nav` shows a cover of its own (not one of a navigator inside it).
bool pageGone(const ui::Navigator *nav, const QWidget *page)
{
    if (!page)
        return false;
    for (const QWidget *cover : page->findChildren<QWidget *>(kCover)) {
        if (ui::Navigator::of(cover) == nav)
            return true;
    }
    return false;
}

// Pops the gone pages on top of `nav`, then does the same in the navigators of the page it
// shows then (a shell's tab).
void popGonePages(ui::Navigator *nav)
{
    int alive = nav->depth() - 1;
    while (alive > 0 && pageGone(nav, nav->pageAt(alive)))
        --alive;
    if (alive < nav->depth() - 1)
        nav->popUntil([alive](const ui::RouteInfo &info) { return info.index <= alive; });
    QWidget *top = nav->currentPage();
    if (!top)
        return;
    for (ui::Navigator *inner : top->findChildren<ui::Navigator *>()) {
        if (ui::Navigator::of(inner) == nav && inner->isVisibleTo(top))
            popGonePages(inner);
    }
}

void cover(QWidget *page, const QString &title, const QString &text, const Leave &leave)
{
    if (!page || isCovered(page) || page->property(kDeleting).toBool())
        return;
    new Cover(page, title, text, leave);
}

const QString kMemberGoneTitle = QStringLiteral("Member deleted");
const QString kMemberGoneText
    = QStringLiteral("This member was deleted at another desk. Nothing more can be done here.");

const Row *cachedInvoice(const AppStore &store, const QString &id)
{
    return store.cachedInvoice(id);
}

QCoro::Task<> check(QString id, bool member)
{
    AppStore &store = AppStore::instance();
    // A row gone leaves the store's lists, and the watches cover its pages.
    if (member)
        co_await store.memberStillStored(id);
    else
        co_await store.invoiceStillStored(id);
}

} // namespace

void showMemberGone(QWidget *page, Leave leave)
{
    // A page whose invoice went first (a member is deleted with his invoices) says what went
    // in the end: the member.
    if (QWidget *shown = page ? page->findChild<QWidget *>(kCover, Qt::FindDirectChildrenOnly) : nullptr) {
        auto *title = shown->findChild<QLabel *>(QStringLiteral("goneTitle"));
        auto *text = shown->findChild<QLabel *>(QStringLiteral("goneText"));
        if (title && text) {
            title->setText(kMemberGoneTitle);
            text->setText(kMemberGoneText);
        }
        return;
    }
    cover(page, kMemberGoneTitle, kMemberGoneText, leave);
}

void showInvoiceGone(QWidget *page, Leave leave)
{
    cover(page, QStringLiteral("Invoice deleted"),
        QStringLiteral("This invoice was deleted at another desk. Nothing more can be done here."), leave);
}

void showInvoiceNotStored(QWidget *page, Leave leave)
{
    cover(page, QStringLiteral("Invoice not stored"),
        QStringLiteral("This invoice was not stored. Nothing more can be done here."), leave);
}

void watchMember(QWidget *page, std::function<QString()> memberId, Follow follow, Leave leave)
{
    AppStore &store = AppStore::instance();
    page->setProperty(kWatched, true);
    QObject::connect(&store, &AppStore::membersChanged, page,
        [page, memberId = std::move(memberId), follow = std::move(follow), leave = std::move(leave), &store](
            const RowChanges &changes) {
            const QString id = memberId ? memberId() : QString();
            if (id.isEmpty() || store.memberMode)
                return;
            if (const auto to = changes.moved.constFind(id); to != changes.moved.cend()) {
                if (follow && !isCovered(page))
                    follow(*to);
                return;
            }
            if (!changes.removed.contains(id) || store.cachedMember(id))
                return;
            showMemberGone(page, leave);
        });
}

void watchInvoice(QWidget *page, std::function<QString()> invoiceId, Leave leave)
{
    AppStore &store = AppStore::instance();
    page->setProperty(kWatched, true);
    QObject::connect(&store, &AppStore::paymentsChanged, page,
        [page, invoiceId = std::move(invoiceId), leave = std::move(leave), &store](
            const RowChanges &changes) {
            const QString id = invoiceId ? invoiceId() : QString();
            if (id.isEmpty() || !changes.removed.contains(id) || cachedInvoice(store, id) || store.memberMode)
                return;
            // A new invoice of this desk that was refused, or found not stored after its
            // answer was lost, was never anyone's to delete.
            if (store.invoiceNeverStored(id))
                showInvoiceNotStored(page, leave);
            else
                showInvoiceGone(page, leave);
        });
}

void checkMember(const QString &memberId)
{
    if (!memberId.isEmpty())
        (void)check(memberId, true);
}

void checkInvoice(const QString &invoiceId)
{
    if (!invoiceId.isEmpty())
        (void)check(invoiceId, false);
}

void deleting(QWidget *page, bool on)
{
    if (page)
        page->setProperty(kDeleting, on);
}

bool isCovered(const QWidget *page)
{
    return page && page->findChild<QWidget *>(kCover, Qt::FindDirectChildrenOnly);
}

void leaveGonePages(QWidget *from)
{
    if (!from)
        return;
    QWidget *window = from->window();
    if (ui::ModalLayer::of(from))
        ui::closeModal(from);
    for (ui::Navigator *nav : window->findChildren<ui::Navigator *>()) {
        if (!ui::Navigator::of(nav))
            popGonePages(nav);
    }
}

} // namespace gone_page
