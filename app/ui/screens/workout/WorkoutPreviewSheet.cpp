/*
 * Shows one exercise in a scrolling column with its buttons fixed below, and can turn it into a
 * plan entry. The static open builds the sheet and waits for the value it closes with. With
 * showAdd set, the add button starts _addToPlan, which asks for sets and repetitions and closes
 * the sheet with the resulting entry; the close button closes it without one. Cancelling the
 * question leaves the preview open.
 */
#include "ui/screens/workout/WorkoutPreviewSheet.h"

#include "ui/controls/Buttons.h"
#include "ui/controls/DataLabel.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/workout/SetsRepsDialog.h"
#include "ui/screens/workout/WorkoutLook.h"
#include "ui/theme/Theme.h"

#include <QCoro/QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// Makes a wrapping text label in the theme's font at the given size. Callers that want a heavier
// weight set the font again afterwards.
QLabel *label(const QString &text, int size, QWidget *parent, const QString &objectName)
{
    // The exercise's texts wrap inside the sheet, a word of any length too.
    auto *l = new ui::DataLabel(text, ui::DataLabel::Fit::Wrap, parent);
    l->setObjectName(objectName);
    l->setFont(ui::Theme::font(size));
    return l;
}

} // namespace

// Builds the whole sheet from its own copy of the exercise, which _addToPlan later passes on. The
// showAdd flag is read here once to choose the buttons, so changing it afterwards would have no
// effect on them.
WorkoutPreviewSheet::WorkoutPreviewSheet(const WorkoutV2 &workout_, bool showAdd_, QWidget *parent)
    : QWidget(parent), workout(workout_), showAdd(showAdd_)
{
    setObjectName(QStringLiteral("workoutPreviewSheet"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(ui::pad::Xl, ui::pad::M, ui::pad::Xl, ui::pad::L);
    outer->setSpacing(ui::pad::M);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::pad::M);

    auto *media
        = new workout_look::ExerciseMedia(workout_look::mediaCandidates(workout, true, true), 260, 16, body);
    media->setObjectName(QStringLiteral("previewMedia"));
    column->addWidget(media, 0, Qt::AlignHCenter);

    auto *name
        = label(workout_picker_sheet::capitalize(workout.name), 20, body, QStringLiteral("previewName"));
    name->setFont(ui::Theme::font(20, QFont::Bold));
    column->addWidget(name);

    // Only lists with content add a part, so the separator never stands alone. Body part "chest"
    // with equipment "barbell" gives "Body: Chest  •  Equip: Barbell"; with the equipment list
    // empty it is just "Body: Chest".
    QStringList facts;
    if (!workout.bodyParts.isEmpty())
        facts << QStringLiteral("Body: ") + workout_picker_sheet::formatList(workout.bodyParts);
    if (!workout.equipments.isEmpty())
        facts << QStringLiteral("Equip: ") + workout_picker_sheet::formatList(workout.equipments);
    auto *factLine = label(facts.join(QStringLiteral("  •  ")), 14, body, QStringLiteral("previewFacts"));
    factLine->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Primary)));
    column->addWidget(factLine);

    auto *heading
        = label(QStringLiteral("Instructions:"), 16, body, QStringLiteral("previewInstructionsHeading"));
    heading->setFont(ui::Theme::font(16, QFont::DemiBold));
    column->addWidget(heading);
    for (const QString &step : std::as_const(workout.instructions))
        column->addWidget(label(QStringLiteral("• ") + step, 14, body, QStringLiteral("previewInstruction")));
    column->addStretch(1);
    scroll->setWidget(body);
    // The scroll area takes all spare height, which keeps the buttons in view however long the
    // instructions are.
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(ui::pad::M);
    if (showAdd) {
        auto *close
            = new ui::OutlinedButton(QStringLiteral("previewCloseButton"), QStringLiteral("Close"), this);
        auto *add
            = new ui::PrimaryButton(QStringLiteral("previewAddButton"), QStringLiteral("Add to Plan"), this);
        add->setIcon(ui::Icon::Add);
        buttons->addWidget(close, 1);
        buttons->addWidget(add, 1);
        // Closing without a value is what makes open give back nothing, and a waiting picker then
        // stays as it was.
        connect(close, &QAbstractButton::clicked, this, [this] { ui::closeModal(this); });
        connect(add, &QAbstractButton::clicked, this, [this] { (void)_addToPlan(); });
    } else {
        auto *close
            = new ui::OutlinedButton(QStringLiteral("previewCloseButton"), QStringLiteral("Close"), this);
        close->setIcon(ui::Icon::Close);
        buttons->addWidget(close, 1);
        connect(close, &QAbstractButton::clicked, this, [this] { ui::closeModal(this); });
    }
    outer->addLayout(buttons);
}

// Asks for sets and repetitions, then closes the preview with the entry. It runs detached from the
// click that started it, so the sheet can disappear at either wait and is tested after both.
QCoro::Task<> WorkoutPreviewSheet::_addToPlan()
{
    QPointer<WorkoutPreviewSheet> self(this);
    const std::optional<WorkoutPlanItem> item = co_await SetsRepsDialog::ask(this, workout);
    // No entry means the question was cancelled: the preview stays open and the button can be used
    // again.
    if (!self || !item)
        co_return;
    // The dialog's closing leaves its space first.
    co_await QCoro::sleepFor(100ms);
    // Tested a second time because the sheet can also be destroyed during the 100 ms pause.
    if (self)
        ui::closeModal(self, QVariant::fromValue(*item));
}

// The exercise is taken by value, so the coroutine holds its own copy while it is suspended and
// does not depend on the caller's list staying alive or unchanged.
QCoro::Task<std::optional<WorkoutPlanItem>> WorkoutPreviewSheet::open(
    QWidget *context, WorkoutV2 workout, bool showAdd)
{
    auto *sheet = new WorkoutPreviewSheet(workout, showAdd);
    const QString objectName = QStringLiteral("workoutPreviewModal");
    co_return co_await workout_look::askForEntry(context, sheet, objectName, true);
}
