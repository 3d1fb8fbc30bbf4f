#include "ui/widgets/StagedMaker.h"

#include <QElapsedTimer>
#include <QWidget>

StagedMaker::StagedMaker(QObject *parent) : QObject(parent)
{
    m_more.setSingleShot(true);
    // A zero timer, not a queued call: it fires after the layout and paint of what the turn
    // before made have gone out.
    m_more.setInterval(0);
    connect(&m_more, &QTimer::timeout, this, [this] { makeMore(1); });
}

void StagedMaker::start(qsizetype count, Make make, qsizetype first)
{
    m_more.stop();
    m_make = std::move(make);
    m_count = count;
    m_next = 0;
    makeMore(first);
}

void StagedMaker::stop()
{
    m_more.stop();
    m_count = m_next;
    m_make = nullptr;
}

void StagedMaker::makeMore(qsizetype atLeast)
{
    QElapsedTimer turn;
    turn.start();
    qsizetype made = 0;
    while (m_next < m_count) {
        if (made >= atLeast && turn.elapsed() >= kTurnBudgetMs) {
            m_more.start();
            return;
        }
        QWidget *widget = m_make(m_next++);
        // What Qt would do in the pass after this turn, for all the turn's widgets at once.
        if (widget && widget->parentWidget() && widget->parentWidget()->isVisible()
            && !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            widget->show();
        ++made;
    }
    Q_EMIT finished();
}
