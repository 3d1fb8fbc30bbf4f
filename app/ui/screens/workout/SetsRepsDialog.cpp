/*
 * Builds a small form of three text fields for one exercise and turns what is typed there into a
 * plan entry. The free functions hold the limits and word the reasons; they and item() both read
 * text through readWhole, so a text is checked and stored as the same number. The constructor
 * fills the fields and hangs a validator on each. Save closes the modal with item() as its result
 * once the validators pass, while Cancel closes it with no value. ask() wraps this as a coroutine
 * that shows the dialog and hands back the entry.
 */
#include "ui/screens/workout/SetsRepsDialog.h"

#include "ui/controls/Buttons.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/TextField.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/workout/WorkoutLook.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace sets_reps_dialog {
QString capitalize(const QString &text)
{
    // The rest of the text keeps its case: "bench PRESS" becomes "Bench PRESS".
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

QString countError(const QString &text, const QString &what, qint64 most)
{
    // A number too long to read is out of range as much as one that reads.
    const std::optional<qint64> n = SetsRepsDialog::readWhole(text);
    // The missing number is tested first, as an empty optional must not be dereferenced. With
    // `most` at 100, "1" and "100" pass while "0" and "101" get the reason.
    if (!n || *n < 1 || *n > most)
        return what + QStringLiteral(" must be a whole number from 1 to ") + QString::number(most);
    return {};
}

QString restError(const QString &text)
{
    // Blank has to be let through before readWhole, which gives nothing for it and would turn "no
    // rest" into an error.
    if (text.trimmed().isEmpty())
        return {}; // no rest
    const std::optional<qint64> n = SetsRepsDialog::readWhole(text);
    // Unlike sets and repetitions, 0 is accepted and is stored as a rest of 0, distinct from none.
    if (!n || *n < 0 || *n > kMostRestSeconds)
        return QStringLiteral("Rest must be whole seconds from 0 to ") + QString::number(kMostRestSeconds)
            + QStringLiteral(", or empty");
    return {};
}
} // namespace sets_reps_dialog

// The workout is copied because item() needs its id at Save; `initial` is read only here, to fill
// the fields.
SetsRepsDialog::SetsRepsDialog(
    const WorkoutV2 &workout, const std::optional<WorkoutPlanItem> &initial, QWidget *parent)
    : QWidget(parent), m_workout(workout)
{
    setObjectName(QStringLiteral("setsRepsDialog"));
    setMinimumWidth(380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ui::pad::Xl, ui::pad::Xl, ui::pad::Xl, ui::pad::L);
    column->setSpacing(ui::pad::M);
    auto *title
        = new ui::DataLabel(sets_reps_dialog::capitalize(workout.name), ui::DataLabel::Fit::Wrap, this);
    title->setObjectName(QStringLiteral("setsRepsTitle"));
    title->setFont(ui::Theme::font(19, QFont::DemiBold));
    column->addWidget(title);

    m_sets = new ui::TextField(QStringLiteral("setsField"), QStringLiteral("Sets"), this);
    m_reps = new ui::TextField(QStringLiteral("repsField"), QStringLiteral("Reps"), this);
    m_rest = new ui::TextField(QStringLiteral("restField"), QStringLiteral("Rest (sec)"), this);
    m_sets->setText(initial ? QString::number(initial->sets) : QStringLiteral("3"));
    m_reps->setText(initial ? QString::number(initial->reps) : QStringLiteral("10"));
    // The test is for a value being there, so a stored rest of 0 shows as "0" and not as 60.
    m_rest->setText(initial && initial->restSec ? QString::number(*initial->restSec) : QStringLiteral("60"));
    auto *pair = new QHBoxLayout;
    pair->setSpacing(ui::pad::M);
    // Tops in line: a reason under one of them may take two lines.
    pair->addWidget(m_sets, 1, Qt::AlignTop);
    pair->addWidget(m_reps, 1, Qt::AlignTop);
    column->addLayout(pair);
    column->addWidget(m_rest);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("setsCancelButton"));
    cancel->setProperty("kind", QStringLiteral("text"));
    cancel->setCursor(Qt::PointingHandCursor);
    auto *save = new ui::PrimaryButton(QStringLiteral("setsSaveButton"), QStringLiteral("Save"), this);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { ui::closeModal(this); });
    m_sets->setValidator([](const QString &text) {
        return sets_reps_dialog::countError(text, QStringLiteral("Sets"), sets_reps_dialog::kMostSets);
    });
    m_reps->setValidator([](const QString &text) {
        return sets_reps_dialog::countError(text, QStringLiteral("Reps"), sets_reps_dialog::kMostReps);
    });
    m_rest->setValidator(&sets_reps_dialog::restError);
    connect(save, &QAbstractButton::clicked, this, [this] {
        // A number that is not one stays in its field with the reason under it; nothing is
        // stored until all three read as what they mean.
        bool ok = true;
        // validate() stands before `ok` so that it runs even after a failure; the other way round,
        // the first bad field would keep the later ones from showing their reasons.
        for (ui::TextField *field : { m_sets, m_reps, m_rest })
            ok = field->validate() && ok;
        if (ok)
            ui::closeModal(this, QVariant::fromValue(item()));
    });
    // Enter is the dialog's as in every form: Sets, then Reps, then Rest, which saves.
}

std::optional<qint64> SetsRepsDialog::readWhole(const QString &text)
{
    // The pattern turns away "1.5", "1e3" and empty text before any conversion.
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    const QString t = text.trimmed();
    if (!whole.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    // Digits alone may still overflow 64 bits; `ok` is then false and the text counts as no
    // number.
    const qint64 n = t.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

WorkoutPlanItem SetsRepsDialog::item() const
{
    WorkoutPlanItem item;
    item.workoutId = m_workout.id;
    // The fallback to 0 matters only when item() is called without validation, since Save gets
    // here after countError has passed both fields.
    item.sets = readWhole(m_sets->text()).value_or(0);
    item.reps = readWhole(m_reps->text()).value_or(0);
    item.restSec = readWhole(m_rest->text());
    return item;
}

QCoro::Task<std::optional<WorkoutPlanItem>> SetsRepsDialog::ask(
    QWidget *context, WorkoutV2 workout, std::optional<WorkoutPlanItem> initial)
{
    auto *dialog = new SetsRepsDialog(workout, initial);
    const QString objectName = QStringLiteral("setsRepsModal");
    co_return co_await workout_look::askForEntry(context, dialog, objectName, false);
}
