/*
 * Shared building blocks for the workout screens: exercise wording, a picture widget, entry and
 * delete dialogs, day tile texts, menus and save messages. The free functions keep no state; the
 * screens supply the parent widget and the data. The picture widget starts from a list of
 * candidate file names and reads nothing until it is first painted or asked for its file. A worker
 * then finds and decodes the first usable candidate, and the widget's own thread turns the result
 * into a pixmap or a running movie. One loaded flag settles which read counts when a direct
 * request overtakes the worker.
 */
#include "ui/screens/workout/WorkoutLook.h"

#include "data/models/WorkoutPlan.h"
#include "system/Workers.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/Icons.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "utils/AppAssets.h"
#include "utils/RowValues.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace workout_picker_sheet {

// Raises only the first letter of each word and leaves the rest alone, so "EZ barbell" becomes "EZ
// Barbell". Splitting on single spaces keeps empty parts, so a run of spaces comes back unchanged
// from the join.
QString capitalize(const QString &text)
{
    if (text.isEmpty())
        return text;
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1);
    }
    return words.join(QLatin1Char(' '));
}

QString formatList(const QStringList &items)
{
    QStringList out;
    out.reserve(items.size());
    for (const QString &item : items)
        out.append(capitalize(item));
    return out.join(QStringLiteral(", "));
}

QString bodyAndEquipment(const WorkoutV2 &workout, const QString &separator)
{
    QStringList parts;
    // A list that formats to nothing is left out, so the separator never stands at an end: no
    // equipment gives just "Chest".
    for (const QString &line : { formatList(workout.bodyParts), formatList(workout.equipments) }) {
        if (!line.isEmpty())
            parts.append(line);
    }
    return parts.join(separator);
}

} // namespace workout_picker_sheet

namespace workout_look {

// The order is the order of preference, as the reader takes the first candidate that works. An
// image name replaces the GIF instead of preceding it. With id "12", no image name and withStill,
// the result is 12.gif, then 12.png.
QStringList mediaCandidates(const WorkoutV2 &workout, bool useImageUrl, bool withStill)
{
    const QString folder = QStringLiteral("assets/workout/media/");
    QStringList names;
    if (useImageUrl && workout.imageUrl && !workout.imageUrl->isEmpty())
        names << folder + *workout.imageUrl;
    else
        names << folder + workout.id + QStringLiteral(".gif");
    if (withStill)
        names << folder + workout.id + QStringLiteral(".png");
    return names;
}

ExerciseMedia::ExerciseMedia(const QStringList &candidates, int side, int radius, QWidget *parent)
    : QWidget(parent), m_candidates(candidates), m_side(side), m_radius(radius)
{
    setObjectName(QStringLiteral("exerciseMedia"));
    setFixedSize(side, side);
}

// Reads on the calling thread when nothing is loaded yet, so the answer is final on return. It is
// empty when no candidate could be shown.
QString ExerciseMedia::shownFile()
{
    load();
    return m_file;
}

// Touches no widget state, which lets it run on a worker as well as directly. It returns a QImage
// because pixmaps belong to the GUI thread, and for an animation only the path. The index lets a
// caller resume after a candidate that failed; an empty path means the list is used up.
ExerciseMedia::Read ExerciseMedia::read(const QStringList &candidates, qsizetype from, int most)
{
    for (qsizetype i = from; i < candidates.size(); ++i) {
        const QString path = AppAssets::locate(candidates.at(i));
        if (path.isEmpty())
            continue;
        QImageReader reader(path);
        if (reader.supportsAnimation() && reader.imageCount() > 1)
            return { i, path, true, {} };
        // A still is decoded no larger than the square needs (on a 2x screen): a list of
        // thumbnails holds small images.
        const QSize full = reader.size();
        // Only shrinks, keeping the proportions: for a side of 60 the limit is 120, so a 600x300
        // picture is decoded at 120x60, while an 80x80 one stays as it is.
        if (full.isValid() && (full.width() > most || full.height() > most))
            reader.setScaledSize(full.scaled(most, most, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (!image.isNull())
            return { i, path, false, std::move(image) };
    }
    return { candidates.size(), {}, false, {} };
}

void ExerciseMedia::load()
{
    // A worker read may still be under way here; it is not waited for, and its result is dropped
    // when it arrives because the flag is set by then.
    if (m_loaded)
        return;
    _showFrom(read(m_candidates, 0, m_side * 2));
}

void ExerciseMedia::_showFrom(Read found)
{
    // Set even when nothing was found, so a missing picture is not searched for again at every
    // paint.
    m_loaded = true;
    while (!found.path.isEmpty()) {
        if (!found.animated) {
            m_still = QPixmap::fromImage(found.still);
            m_file = found.path;
            break;
        }
        auto *movie = new QMovie(found.path, {}, this);
        if (movie->isValid()) {
            m_movie = movie;
            connect(movie, &QMovie::frameChanged, this, [this] { update(); });
            movie->start();
            m_file = found.path;
            break;
        }
        // The file looked animated but the movie cannot play it, so the search goes on from the
        // next candidate, this time on the widget's own thread.
        delete movie;
        found = read(m_candidates, found.index + 1, m_side * 2);
    }
    update();
}

// Called from every paint; the two flags let only one read start.
void ExerciseMedia::_readLater()
{
    if (m_loaded || m_reading)
        return;
    // Read and decoded on a worker: a sheet or a day opens with a dozen of them in view, and
    // decoding them in the turn that paints it held the window.
    auto *watcher = new QFutureWatcher<Read>(this);
    // The watcher is a child of the widget, so if the widget goes first no callback reaches it.
    // The worker itself uses only copies of its arguments.
    m_reading = watcher;
    connect(watcher, &QFutureWatcher<Read>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_reading = nullptr;
        if (!m_loaded)
            _showFrom(watcher->result());
    });
    // Set after the connection, so a read that finishes at once is still reported.
    watcher->setFuture(
        QtConcurrent::run(Workers::pool(), &ExerciseMedia::read, m_candidates, qsizetype(0), m_side * 2));
}

QSize ExerciseMedia::sizeHint() const
{
    return { m_side, m_side };
}

void ExerciseMedia::paintEvent(QPaintEvent *)
{
    // Starting here means a thumbnail that is never painted costs no file read.
    _readLater();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(clip, Qt::white);
    p.setClipPath(clip);
    const QPixmap frame = m_movie ? m_movie->currentPixmap() : m_still;
    if (!frame.isNull()) {
        // Fits the whole frame into the square and centres it: a 300x200 frame in a side of 60 is
        // drawn 60x40, 10 pixels from the top.
        const QSize scaled = frame.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        p.drawPixmap(target, frame);
        return;
    }
    if (!m_loaded)
        return; // the white square until the file is read
    // Loaded, yet there is no frame to draw: a faint icon half the side wide takes the middle.
    const qreal icon = m_side * 0.5;
    ui::paintIcon(p, QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon), ui::Icon::Dumbbell,
        QColor(0, 0, 0, 70));
}

// The texts are taken by value so that they live in the coroutine while the dialog is open.
QCoro::Task<bool> confirmDelete(
    QWidget *context, QString title, QString text, QString confirmText, QString objectName)
{
    ui::ConfirmDialog dialog;
    dialog.title = title;
    dialog.text = text;
    dialog.confirmText = confirmText;
    dialog.destructive = true;
    dialog.objectName = objectName;
    co_return co_await ui::OverlayManager::of(context)->confirm(dialog);
}

QCoro::Task<std::optional<WorkoutPlanItem>> askForEntry(
    QWidget *context, QWidget *content, QString objectName, bool asSheet)
{
    ui::ModalOptions options;
    options.objectName = objectName;
    if (asSheet)
        options.heightFraction = 0.9;
    else
        options.maxWidth = 460;
    ui::OverlayManager *overlays = ui::OverlayManager::of(context);
    QVariant result;
    if (asSheet)
        result = co_await overlays->showBottomSheet(content, options);
    else
        result = co_await overlays->showDialog(content, options);
    // Only a result of exactly this type counts as an entry; whatever else the overlay closes
    // with, an empty result included, becomes nullopt.
    if (result.metaType() != QMetaType::fromType<WorkoutPlanItem>())
        co_return std::nullopt;
    co_return result.value<WorkoutPlanItem>();
}

bool isRestDay(const QVariantMap &day)
{
    // Only a stored boolean true marks rest; the text "true" or the number 1 leaves a training
    // day.
    const QVariant rest = day.value(QStringLiteral("isRest"));
    return rest.typeId() == QMetaType::Bool && rest.toBool();
}

// The labels belong to the card, but the layout is returned without a parent for the caller to add
// to its own. A missing or null name falls back to the default for the index, while a stored empty
// name stays empty. On a rest day the chip takes the place of the muscle group, even if one is
// stored.
QVBoxLayout *dayTileTexts(const QVariantMap &day, int index, QWidget *card)
{
    const bool rest = isRestDay(day);
    const QVariant stored = day.value(QStringLiteral("day"));
    // Every tile names its day, rest days too, so seven days never read alike.
    const QString name
        = (!stored.isValid() || stored.isNull()) ? workout_plan::defaultDayName(index) : Rows::text(stored);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Names and muscle groups are typed by people: however long, they stay inside the tile.
    auto *title = new ui::DataLabel(name, ui::DataLabel::Fit::Elide, card);
    title->setObjectName(QStringLiteral("dayTitle"));
    QFont font = ui::Theme::font(17, rest ? QFont::Normal : QFont::DemiBold);
    font.setItalic(rest);
    title->setFont(font);
    if (rest)
        title->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Label)));
    texts->addWidget(title);
    const QString muscle = Rows::text(day.value(QStringLiteral("muscle")));
    if (rest) {
        texts->addWidget(pageparts::chip(QStringLiteral("restChip"), QStringLiteral("🌙 Rest Day"),
                             QColor(0x9e, 0x9e, 0x9e)),
            0, Qt::AlignLeft);
    } else if (!muscle.isEmpty()) {
        auto *line = new ui::DataLabel(muscle, ui::DataLabel::Fit::Wrap, card);
        line->setMaxLines(2);
        line->setObjectName(QStringLiteral("dayMuscle"));
        line->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Primary)));
        texts->addWidget(line);
    }
    return texts;
}

QString dayNameTakenText(const QString &name)
{
    return workout_plan::dayNameTakenText(name);
}

void showSaveFailure(QWidget *context, const QString &error)
{
    memberlook::snack(context, QStringLiteral("Could not save the workout plan: ") + error, true,
        QStringLiteral("workoutSaveErrorSnackBar"));
}

writeoutcome::Texts saveTexts()
{
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the workout plan");
    texts.stored = QStringLiteral("saved");
    texts.again = QStringLiteral("Check it and make the change again.");
    return texts;
}

QAction *menuAction(QMenu *menu, const QString &objectName, const QString &text)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(objectName);
    return action;
}

// The button does not take ownership of the menu, so the caller must give the menu a parent that
// outlives its use.
QToolButton *menuButton(const QString &objectName, QMenu *menu, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(QStringLiteral("⋮"));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(36, 36);
    // A press opens the menu directly, so the button needs no click handler.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    // The hover radius of 18 is half the fixed size of 36, which makes the highlight a circle.
    button->setStyleSheet(
        QStringLiteral("QToolButton { font-size: 20px; border: none; color: %1; }"
                       "QToolButton::menu-indicator { image: none; width: 0; }"
                       "QToolButton:hover { background: rgba(255,255,255,20); border-radius: 18px; }")
            .arg(ui::Theme::css(ui::Token::OnSurface)));
    return button;
}

} // namespace workout_look
