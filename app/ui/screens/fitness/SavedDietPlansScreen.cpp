/*
 * Lists the diet plans kept in a local storage box as clickable cards, each pushing the result
 * page of its plan. The constructor opens the box and keeps either the box or the error text;
 * _rebuild then draws an error, an empty notice or the cards. The box's change signal runs
 * _rebuild again, which makes the whole column afresh from the box, so no copy of the list has to
 * be kept in step.
 */
#include "ui/screens/fitness/SavedDietPlansScreen.h"

#include "data/store.h"
#include "models/DietPlan.h"
#include "models/SavedDietPlan.h"
#include "storage/LocalStore.h"
#include "system/AppError.h"
#include "ui/controls/Display.h"
#include "ui/controls/Icons.h"
#include "ui/nav/Navigator.h"
#include "ui/screens/fitness/DietPlanResultScreen.h"
#include "ui/screens/fitness/FitnessLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SavedDietPlansScreen::SavedDietPlansScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("savedDietPlansScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("savedPlansPage"), QStringLiteral("Saved Diet Plans"), true, this);
    outer->addWidget(m_page);

    // The store's box opens at once (a local file), so there is no waiting state to show.
    try {
        // A failure must not leave the constructor: the box pointer stays null and the message is
        // kept for _rebuild to show.
        m_box = _ensureBoxOpen();
    } catch (const std::exception &e) {
        m_error = QString::fromUtf8(e.what());
    }
    // Without a box there is no signal to follow, so the error text stays for as long as this
    // screen lives.
    if (m_box)
        connect(m_box, &LocalBox::changed, this, &SavedDietPlansScreen::_rebuild);
    _rebuild();
}

// Throws when there is no local store, so it has to be called inside a try block.
LocalBox *SavedDietPlansScreen::_ensureBoxOpen()
{
    LocalStore *store = AppStore::instance().localStore;
    if (!store)
        throw AppError(QStringLiteral("local storage is not available"));
    return SavedDietPlans::ensureBoxOpen(*store);
}

void SavedDietPlansScreen::_rebuild()
{
    m_page->clearColumn();
    QVBoxLayout *column = m_page->column();
    auto centred = [column](const char *name, const QString &text, const QColor &colour) {
        QLabel *label = fitnesslook::label(text, 15, QFont::Normal, colour);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setContentsMargins(0, 80, 0, 0);
        column->addWidget(label);
    };
    // The pointer is a QPointer, so it is null both when opening failed and when the box was
    // deleted later. An empty error text means that opening went well and the box was closed
    // afterwards.
    if (!m_box || !m_box->isOpen()) {
        const QString error = m_error.isEmpty() ? QStringLiteral("the box is closed") : m_error;
        centred("storageErrorText", QStringLiteral("Error loading storage: ") + error,
            ui::Theme::color(ui::Token::Error));
        return;
    }
    const QList<BoxKey> keys = m_box->keys();
    if (keys.isEmpty()) {
        centred(
            "noSavedPlansText", QStringLiteral("No saved plans found."), ui::Theme::color(ui::Token::Label));
        return;
    }
    // The index is signed so that it can reach -1 and end the loop. With three keys the cards are
    // made for 2, 1 and 0.
    for (qsizetype i = keys.size() - 1; i >= 0; --i) // newest saved first
        column->addWidget(_buildPlanCard(keys.at(i), m_box->get(keys.at(i))));
}

QWidget *SavedDietPlansScreen::_buildPlanCard(const BoxKey &key, const QVariant &record)
{
    // A record that cannot be converted to the plan type gives a default-constructed plan, so its
    // card still appears, with default values.
    const SavedDietPlan plan = record.value<SavedDietPlan>();
    auto *card = new ui::Card(QStringLiteral("savedPlanCard"));
    card->setClickable(true);
    card->setProperty("planName", plan.name);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::M, ui::pad::M);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *name = fitnesslook::dataLabel(plan.name, 16, QFont::Bold, {}, card);
    name->setObjectName(QStringLiteral("savedPlanName"));
    texts->addWidget(name);
    QLabel *detail = fitnesslook::dataLabel(plan.date + QStringLiteral(" • ")
            + QString::number(plan.targetCalories) + QStringLiteral(" kcal • ") + plan.dietType,
        13, QFont::Normal, ui::Theme::color(ui::Token::Label), card);
    detail->setObjectName(QStringLiteral("savedPlanDetail"));
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    auto *arrow = new QLabel(card);
    arrow->setPixmap(
        ui::iconPixmap(ui::Icon::ChevronRight, 20, ui::Theme::color(ui::Token::Label), devicePixelRatioF()));
    row->addWidget(arrow);
    // Key and plan are captured by value, as the references passed in are not sure to last until a
    // click. When no navigator is found, the click does nothing.
    connect(card, &ui::Card::clicked, this, [this, key, plan] {
        if (ui::Navigator *nav = ui::Navigator::of(this))
            (void)nav->push(new DietPlanResultScreen(
                diet::mealsOf(plan), plan.targetCalories, plan.dietType, true, key, nav->pageHost()));
    });
    return card;
}
