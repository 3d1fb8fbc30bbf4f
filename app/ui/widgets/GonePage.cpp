#include "ui/widgets/GonePage.h"

#include "data/store.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Icons.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Tokens.h"
#include "utils/RowValues.h"

#include <QCoro/QCoroTask>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace gone_page {

namespace {

const QString kCover = QStringLiteral("goneCover");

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
                leaveDefault();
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

private:
    void leaveDefault()
    {
        QWidget *page = parentWidget();
        if (ui::ModalLayer::of(page)) {
            ui::closeModal(page);
            return;
        }
        ui::Navigator *nav = ui::Navigator::of(page);
        if (!nav)
            return;
        for (QWidget *w = page; w; w = w->parentWidget()) {
            if (w == nav->currentPage()) {
                nav->pop();
                return;
            }
        }
    }
};

const char *const kDeleting = "goneDeletingHere";

void cover(QWidget *page, const QString &title, const QString &text, const Leave &leave)
{
    if (!page || isCovered(page) || page->property(kDeleting).toBool())
        return;
    new Cover(page, title, text, leave);
}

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
    cover(page, QStringLiteral("Member deleted"),
        QStringLiteral("This member was deleted at another desk. Nothing more can be done here."), leave);
}

void showInvoiceGone(QWidget *page, Leave leave)
{
    cover(page, QStringLiteral("Invoice deleted"),
        QStringLiteral("This invoice was deleted at another desk. Nothing more can be done here."), leave);
}

void watchMember(QWidget *page, std::function<QString()> memberId, Leave leave)
{
    AppStore &store = AppStore::instance();
    QObject::connect(&store, &AppStore::membersChanged, page,
        [page, memberId = std::move(memberId), leave = std::move(leave), &store](const RowChanges &changes) {
            const QString id = memberId ? memberId() : QString();
            if (id.isEmpty() || !changes.removed.contains(id) || store.cachedMember(id) || store.memberMode)
                return;
            showMemberGone(page, leave);
        });
}

void watchInvoice(QWidget *page, std::function<QString()> invoiceId, Leave leave)
{
    AppStore &store = AppStore::instance();
    QObject::connect(&store, &AppStore::paymentsChanged, page,
        [page, invoiceId = std::move(invoiceId), leave = std::move(leave), &store](
            const RowChanges &changes) {
            const QString id = invoiceId ? invoiceId() : QString();
            if (id.isEmpty() || !changes.removed.contains(id) || cachedInvoice(store, id) || store.memberMode)
                return;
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

} // namespace gone_page
