#pragma once

#include "data/models/WorkoutPlanItem.h"
#include "data/models/WorkoutV2.h"
#include "ui/widgets/WriteOutcomeNotice.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAction;
class QLabel;
class QMovie;
class QVBoxLayout;
class QMenu;
class QToolButton;

// Word capitalisation and list lines shared by the picker, the preview and the day editor.
namespace workout_picker_sheet {
// Every word (split at single spaces) with its first character in upper case, the rest
// unchanged; empty words stay empty.
QString capitalize(const QString &text);
// The items, each word-capitalised, joined by ", ".
QString formatList(const QStringList &items);
// Body parts and equipment lines joined by `separator`, leaving out an empty one.
QString bodyAndEquipment(const WorkoutV2 &workout, const QString &separator = QStringLiteral(" • "));
} // namespace workout_picker_sheet

namespace workout_look {

// The media files of an exercise, in the order they are tried: the catalogue's imageUrl
// (when asked for and not empty), else the id's ".gif", then the id's ".png".
QStringList mediaCandidates(const WorkoutV2 &workout, bool useImageUrl, bool withStill);

// A square that shows the first of the candidates that loads (an animation plays), else a
// dumbbell icon. White with rounded corners, as the plan screens show exercises. The file
// is read (on a worker) when the square is first drawn, so a long list reads only the rows
// in view; the square stays white until then.
class ExerciseMedia : public QWidget
{
    Q_OBJECT
public:
    ExerciseMedia(const QStringList &candidates, int side, int radius, QWidget *parent = nullptr);
    // The file shown; empty when the icon stands in. Reads it now when it is not read yet.
    QString shownFile();
    // Whether the file (or the lack of one) is known: the worker's read came back.
    bool isRead() const { return m_loaded; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The first candidate from `from` on that reads (index past the end: none), a still
    // decoded for a square of `most`. Touches nothing but the files.
    struct Read
    {
        qsizetype index = 0;
        QString path;
        bool animated = false;
        QImage still;
    };
    static Read read(const QStringList &candidates, qsizetype from, int most);
    void load();
    void _readLater();
    void _showFrom(Read found);

    QStringList m_candidates;
    bool m_loaded = false;
    QObject *m_reading = nullptr;
    QString m_file;
    QPixmap m_still;
    QPointer<QMovie> m_movie;
    int m_side;
    int m_radius;
};

// The texts of a day tile, alike on the staff's plan editor and in the member's week: the
// day's name (its default "Day n" when it has none) and under it, for a rest day, the
// "Rest Day" chip, else the muscle group when there is one. `index` is the day's place.
QVBoxLayout *dayTileTexts(const QVariantMap &day, int index, QWidget *card);
// Whether a day entry is a rest day ("isRest" the boolean true).
bool isRestDay(const QVariantMap &day);

// A destructive question ("Delete", "Delete All"); true only for the red button.
QCoro::Task<bool> confirmDelete(
    QWidget *context, QString title, QString text, QString confirmText, QString objectName);
// Shows `content` as a dialog or as a tall bottom sheet over `context`'s window; the plan
// entry it closed with, else nothing.
QCoro::Task<std::optional<WorkoutPlanItem>> askForEntry(
    QWidget *context, QWidget *content, QString objectName, bool asSheet);
// Why a day cannot take a name: another day of the plan has it.
QString dayNameTakenText(const QString &name);

// The red snack bar of a plan change that was not stored.
void showSaveFailure(QWidget *context, const QString &error);
// How a plan edit whose answer was lost is told: "Checking whether the workout plan was
// saved…", and when it was not, "The workout plan was not saved. …".
writeoutcome::Texts saveTexts();

// An item of a "⋮" menu, named for tests.
QAction *menuAction(QMenu *menu, const QString &objectName, const QString &text);
// A round "⋮" button that opens `menu`.
QToolButton *menuButton(const QString &objectName, QMenu *menu, QWidget *parent = nullptr);

} // namespace workout_look
