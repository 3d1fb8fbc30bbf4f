#include "ShellBase.h"

#include "ShellPages.h"
#include "config/ResponsiveLayout.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/TabNavigators.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AccountLoss.h"

#include <QPointer>
#include <QVBoxLayout>

#include <utility>

ShellBase::ShellBase(const QString &objectName, const QList<ShellNavBar::Entry> &entries,
    const ShellNavBar::Style &style, QWidget *parent)
    : QWidget(parent), m_tabs(new ui::TabNavigators)
{
    setObjectName(objectName);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::Theme::color(ui::Token::Background));
    setPalette(pal);

    m_tabs->setObjectName(objectName + QStringLiteral("Tabs"));
    // The shells decide themselves what a tap on the selected tab does.
    m_tabs->setPopToRootOnReselect(false);
    connect(m_tabs, &ui::TabNavigators::currentChanged, this, [this](int index) { openRoot(index); });
    m_bar = new ShellNavBar(objectName + QStringLiteral("Bar"), entries, style, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, barPadding());
    layout->addWidget(ResponsiveLayout::buildCenteredContent(m_tabs, this));
    m_bar->raise();
    ui::keepSnackBarsAbove(m_bar);

    // The shell's page is never popped by back; the shell answers the request itself.
    ui::Navigator::setBackHandler(this, [this] {
        _handleSystemBack();
        return true;
    });
    // An account the owner removed or blocked meanwhile is told so and signed out.
    account_loss::follow(this);
}

ui::Navigator *ShellBase::addTab(const QString &objectName)
{
    ui::Navigator *nav = m_tabs->addNavigator(objectName);
    nav->setDefaultTransition(ui::Transition::Slide);
    m_pendingRoots.append(std::function<void(ui::Navigator *)>());
    if (m_tabs->count() == 1)
        m_tabs->setCurrentIndex(0);
    return nav;
}

ui::Navigator *ShellBase::addTab(const QString &objectName, std::function<void(ui::Navigator *)> openRoot)
{
    ui::Navigator *nav = addTab(objectName);
    m_pendingRoots.last() = std::move(openRoot);
    if (m_tabs->count() == 1 && isVisible())
        this->openRoot(0);
    return nav;
}

void ShellBase::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first tab's page is built once the shell is in its window: a page built before is
    // styled once for the shell on its own and once more when the shell joins the window,
    // which for a dashboard is most of the time it takes to open.
    openRoot(m_tabs->currentIndex());
}

void ShellBase::openRoot(int index) const
{
    if (index < 0 || index >= m_pendingRoots.size() || !m_pendingRoots.at(index))
        return;
    const std::function<void(ui::Navigator *)> open = std::exchange(m_pendingRoots[index], {});
    open(m_tabs->navigator(index));
}

ui::Navigator *ShellBase::tabNavigator(int index) const
{
    openRoot(index);
    return m_tabs->navigator(index);
}

void ShellBase::selectTab(int index)
{
    openRoot(index);
    _currentIndex = index;
    m_tabs->setCurrentIndex(index);
}

int ShellBase::barPadding() const
{
    return m_bar->totalHeight();
}

void ShellBase::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The bar takes exactly the strip the pages leave free below them.
    const int h = barPadding();
    m_bar->setGeometry(0, height() - h, width(), h);
    m_bar->raise();
}

void ShellBase::requestAppClose()
{
    // Esc goes back through pages only: at a tab's root it leaves the program running (the
    // system back, Alt+Left or the mouse back button, keeps the shell's rule).
    if (ui::Navigator::backSource() == ui::BackSource::Escape)
        return;
    Q_EMIT closeRequested();
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *frame = qobject_cast<ui::AppFrame *>(w)) {
            frame->closeWindow();
            return;
        }
    }
    if (window() != this)
        window()->close();
}

QCoro::Task<> ShellBase::askToExit(QString title)
{
    if (m_asking)
        co_return;
    m_asking = true;
    QPointer<ShellBase> self(this);
    ui::ConfirmDialog dialog;
    dialog.title = title;
    dialog.text = QStringLiteral("Are you sure you want to close the app?");
    dialog.confirmText = QStringLiteral("Exit");
    dialog.cancelText = QStringLiteral("Cancel");
    dialog.destructive = true;
    dialog.barrierDismissible = false;
    dialog.objectName = QStringLiteral("exitDialog");
    const bool exit = co_await ui::OverlayManager::of(this)->confirm(dialog);
    if (!self)
        co_return;
    m_asking = false;
    if (exit)
        requestAppClose();
}

QCoro::Task<> ShellBase::pushAddForm()
{
    ui::Navigator *root = ui::Navigator::rootOf(this);
    if (!root)
        co_return;
    ui::PushOptions options;
    options.transition = ui::Transition::Fade;
    co_await root->push(shellpages::memberForm(), options);
}

void ShellBase::_onCenterButtonPressed()
{
    if (_isAddOpen)
        return;
    (void)openAddForm();
}

QCoro::Task<> ShellBase::openAddForm()
{
    QPointer<ShellBase> self(this);
    _isAddOpen = true;
    updateBar();
    co_await pushAddForm();
    if (!self)
        co_return;
    _isAddOpen = false;
    updateBar();
}
