/*
 * Builds a settings page where reports, a batch, a plan and status filters are picked, and writes
 * the result to one file on a worker thread. The constructor loads the name lists before it builds
 * the widgets, because the drop-downs are filled from those lists. A click on the button starts a
 * coroutine that gathers the choices into a request, awaits the worker and then shows an error bar
 * or a card with the written path. The button's look is derived from _busy and _done, so
 * _setButton has to run after either flag changes.
 */
#include "SettingsReportsScreen.h"

#include "PageParts.h"
#include "data/store.h"
#include "services/ReportExport.h"
#include "system/Clock.h"
#include "system/Workers.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Selection.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"

#include <QCoroFuture>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// These two entries stand for "no filter". The same text is shown, stored as the drop-down's value
// and compared in the export, which leaves the request's batch or plan unset on a match.
const QString kAllBatches = QStringLiteral("All batches");
const QString kAllPlans = QStringLiteral("All plans");

QLabel *heading(const QString &text)
{
    auto *l = pageparts::sectionHeading(text);
    return l;
}

// Each pair in chips is a label and then a value. The value is what the group reports, while
// prefix + value names the chip: "reportChoice_" and "members" give "reportChoice_members".
ui::ChipGroup *chipRow(QWidget *owner, QVBoxLayout *column, ui::ChipGroup::Mode mode,
    const QList<std::pair<QString, QString>> &chips, const QString &prefix)
{
    auto *group = new ui::ChipGroup(mode, owner);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    for (const auto &[label, value] : chips) {
        auto *chip = new ui::Chip(prefix + value, label);
        chip->setFilterStyle(true);
        group->addChip(chip, value);
        row->addWidget(chip);
    }
    row->addStretch(1);
    column->addLayout(row);
    return group;
}

} // namespace

// A null store means the application's shared one. _store is a reference, so the store has to
// outlive the screen.
SettingsReportsScreen::SettingsReportsScreen(AppStore *store, const QString &folder, QWidget *parent)
    : QWidget(parent), _store(store ? *store : AppStore::instance()), _folder(folder)
{
    setObjectName(QStringLiteral("SettingsReportsScreen"));
    _loadLists();
    _build();
}

// The "all" entry is put first only if the store's list lacks it, so an empty store still gives
// one choice. A later call refreshes the two lists but not the drop-downs, which took their
// entries in _build.
void SettingsReportsScreen::_loadLists()
{
    _batchList = _store.batchNames();
    if (!_batchList.contains(kAllBatches))
        _batchList.prepend(kAllBatches);
    _planList = _store.planNames();
    if (!_planList.contains(kAllPlans))
        _planList.prepend(kAllPlans);
}

QString SettingsReportsScreen::_defaultSaveDirectory() const
{
    return _folder.isEmpty() ? report_export::defaultSaveDirectory() : _folder;
}

void SettingsReportsScreen::_build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("settingsReportsPage"), QStringLiteral("Download Reports"));
    layout->addWidget(m_page);
    QVBoxLayout *column = m_page->column();
    column->setSpacing(10);

    column->addWidget(heading(QStringLiteral("Choose reports")));
    m_reports = chipRow(this, column, ui::ChipGroup::Mode::Multi,
        { { QStringLiteral("Collections"), QStringLiteral("collections") },
            { QStringLiteral("Members"), QStringLiteral("members") } },
        QStringLiteral("reportChoice_"));
    // Set before the connect: _syncFilterBlocks uses both filter blocks, and they are still null
    // at this point. The call at the end of _build brings them in line with this choice.
    m_reports->setValues({ QStringLiteral("collections") });
    connect(m_reports, &ui::ChipGroup::selectionChanged, this, &SettingsReportsScreen::_syncFilterBlocks);

    // Each name is both label and value, so the export reads back the store's own text. The inner
    // handler captures by value because it outlives this function; resetting to a valid value also
    // means that a repeated signal stops at its check.
    const auto dropDown = [&](const QString &objectName, const QString &label, const QStringList &choices,
                              const QString &all) {
        auto *box = new ui::DropDown(objectName, label);
        QList<ui::DropDownEntry> entries;
        for (const QString &c : choices)
            entries.append({ c, c });
        box->setEntries(entries);
        box->setValue(all);
        // A drop-down that reports no choice means every batch or plan.
        connect(box, &ui::DropDown::valueChanged, box, [box, all](const QVariant &v) {
            if (!v.isValid())
                box->setValue(all);
        });
        column->addWidget(box);
        return box;
    };
    m_batch = dropDown(QStringLiteral("reportBatch"), QStringLiteral("Batch"), _batchList, kAllBatches);
    m_plan = dropDown(QStringLiteral("reportPlan"), QStringLiteral("Plan"), _planList, kAllPlans);

    m_memberBlock = new QWidget;
    m_memberBlock->setObjectName(QStringLiteral("membersFilterBlock"));
    auto *memberColumn = new QVBoxLayout(m_memberBlock);
    memberColumn->setContentsMargins(0, 0, 0, 0);
    memberColumn->addWidget(heading(QStringLiteral("Members Filter")));
    m_memberFilter = chipRow(this, memberColumn, ui::ChipGroup::Mode::Single,
        { { QStringLiteral("Total"), QStringLiteral("total") },
            { QStringLiteral("Active"), QStringLiteral("active") },
            { QStringLiteral("Expired"), QStringLiteral("expired") } },
        QStringLiteral("memberFilter_"));
    // A starting value gives the request a member filter even if the chips are never touched.
    m_memberFilter->setValue(QStringLiteral("total"));
    column->addWidget(m_memberBlock);

    m_collectionBlock = new QWidget;
    m_collectionBlock->setObjectName(QStringLiteral("collectionsFilterBlock"));
    auto *collectionColumn = new QVBoxLayout(m_collectionBlock);
    collectionColumn->setContentsMargins(0, 0, 0, 0);
    collectionColumn->addWidget(heading(QStringLiteral("Collections Filter")));
    m_collectionFilter = chipRow(this, collectionColumn, ui::ChipGroup::Mode::Single,
        { { QStringLiteral("Total"), QStringLiteral("total") },
            { QStringLiteral("Collected"), QStringLiteral("collected") },
            { QStringLiteral("Due"), QStringLiteral("due") } },
        QStringLiteral("collectionFilter_"));
    m_collectionFilter->setValue(QStringLiteral("total"));
    column->addWidget(m_collectionBlock);
    // Ticking a report shows its filter block in room kept for it: the button below stays
    // where the pointer is.
    ui::keepSpaceWhenHidden(m_memberBlock);
    ui::keepSpaceWhenHidden(m_collectionBlock);

    column->addSpacing(12);
    m_button = new ui::PrimaryButton(QStringLiteral("downloadReports"), QStringLiteral("Download Reports"));
    m_button->setMinimumHeight(50);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    // Stretches of 1, 2 and 1 give the button about half of the row's width.
    buttonRow->addWidget(m_button, 2);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);
    column->addStretch(1);
    // The _busy check lives here and not in the coroutine, so any other caller has to look at
    // isBusy() first. Dropping the returned task is fine: a QCoro task starts at once and runs on
    // without its handle.
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (!_busy)
            (void)_exportSelectedReports();
    });
    _syncFilterBlocks();
    _setButton();
}

// Hiding a block leaves its chips as they were, so a choice made there returns when the report is
// ticked again.
void SettingsReportsScreen::_syncFilterBlocks()
{
    const QVariantList chosen = m_reports->values();
    m_memberBlock->setVisible(chosen.contains(QStringLiteral("members")));
    m_collectionBlock->setVisible(chosen.contains(QStringLiteral("collections")));
}

void SettingsReportsScreen::_setButton()
{
    m_button->setBusy(_busy);
    m_button->setText(_done ? QStringLiteral("✅ Done") : QStringLiteral("Download Reports"));
    // "✅ Done" carries its own tick; a check icon beside it would show two.
    m_button->setIcon(_done ? std::nullopt : std::optional<ui::Icon>(ui::Icon::Receipt));
}

// The screen can be destroyed during either await, so self is checked after each one before a
// member is touched. The overlay manager has its own guarded pointer, fetched while the screen
// surely exists.
QCoro::Task<> SettingsReportsScreen::_exportSelectedReports()
{
    QPointer<SettingsReportsScreen> self(this);
    QPointer<ui::OverlayManager> overlays = ui::OverlayManager::of(this);
    const QVariantList chosen = m_reports->values();
    // Leaves before _busy is set, so there is no state to undo.
    if (chosen.isEmpty()) {
        ui::SnackBar bar;
        bar.text = QStringLiteral("Please select at least one report");
        bar.durationMs = 4000;
        overlays->showSnackBar(bar);
        co_return;
    }
    // Set before the first await, so a click handled while the worker runs finds it true.
    _busy = true;
    _setButton();

    report_export::ReportRequest request;
    request.collections = chosen.contains(QStringLiteral("collections"));
    request.members = chosen.contains(QStringLiteral("members"));
    // "All batches" or an empty value leaves request.batch unset; a name such as "Morning" is
    // passed on as it is. The plan below follows the same rule.
    const QString batch = m_batch->value().toString();
    if (!batch.isEmpty() && batch != kAllBatches)
        request.batch = batch;
    const QString plan = m_plan->value().toString();
    if (!plan.isEmpty() && plan != kAllPlans)
        request.plan = plan;
    // Both filters are filled in whichever reports are chosen; the collections and members flags
    // tell which reports are wanted.
    request.memberFilter = m_memberFilter->value().toString();
    request.collectionFilter = m_collectionFilter->value().toString();
    // Folder and file name are worked out here because the worker must not touch the screen, which
    // may be gone by then.
    const QString folder = _defaultSaveDirectory();
    const QString fileName = report_export::makeFileName(Clock::now());

    // The rows as they are now, shared with the store (nothing is copied): the report is made
    // and written on a worker, so the window stays free on a large gym, and a change the store
    // makes meanwhile gives the store its own copy instead of reaching the rows being read.
    const report_export::ReportSource source = report_export::ReportSource::of(_store);
    // The path written, or the failure's text.
    using Outcome = std::pair<QString, std::optional<QString>>;
    // Everything is captured by value, so the job can finish without the screen. A standard
    // exception is turned into text inside the job, so the await below returns normally and the
    // failure travels as the second half of the pair.
    QFuture<Outcome> job
        = QtConcurrent::run(Workers::pool(), [source, request, folder, fileName]() -> Outcome {
              try {
                  report_export::ensureFolder(folder);
                  return { report_export::writeReportFile(folder, fileName, source, request), std::nullopt };
              } catch (const std::exception &e) {
                  return { QString(), QString::fromUtf8(e.what()) };
              }
          });
    const Outcome outcome = co_await job;
    const QString written = outcome.first;
    const std::optional<QString> failure = outcome.second;
    if (!self)
        co_return; // the file stays; nothing is shown
    // A failed export makes the button usable again and leaves _lastFile alone, so lastFile()
    // still names the previous successful file.
    if (failure) {
        _busy = false;
        _setButton();
        ui::SnackBar bar;
        bar.text = QStringLiteral("Export failed: ") + *failure;
        bar.background = ui::Theme::color(ui::Token::Error);
        overlays->showSnackBar(bar);
        co_return;
    }
    _lastFile = written;
    _busy = false;
    _done = true;
    _setButton();

    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("reportSavedCard"));
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(24, 24, 24, 24);
    // The text's "✅" is the card's one tick (a check icon above it would be a second).
    auto *saved = new QLabel(QStringLiteral("✅ Reports saved to:\nDownload/Gym Reports"));
    saved->setObjectName(QStringLiteral("reportSavedText"));
    saved->setAlignment(Qt::AlignCenter);
    saved->setFont(ui::Theme::font(15, QFont::DemiBold));
    cardColumn->addWidget(saved);
    // The short name above is the folder's; the whole path says where on this computer the
    // file lies. A break may fall after any separator, so a long path wraps inside the card.
    QString where = QDir::toNativeSeparators(written);
    where.replace(QDir::separator(), QString(QDir::separator()) + QChar(0x200B));
    // For a path like /home/x/r.csv, a zero-width space now follows each separator. Only the
    // label's text has these invisible characters; _lastFile keeps the real path.
    auto *path = new QLabel(where);
    path->setObjectName(QStringLiteral("reportSavedPath"));
    path->setAlignment(Qt::AlignCenter);
    path->setWordWrap(true);
    // Plain text keeps characters such as "<" or "&" in a folder name from being read as markup.
    path->setTextFormat(Qt::PlainText);
    path->setFont(ui::Theme::font(12));
    cardColumn->addWidget(path);
    ui::ModalOptions options;
    options.objectName = QStringLiteral("reportSavedModal");
    // A click beside the card does not close it; the timer does after 1500 ms. The barrier's alpha
    // of 102 out of 255 is 40 percent black.
    options.barrierDismissible = false;
    options.barrierColor = QColor(0, 0, 0, 102);
    options.widthFraction = 0.6;
    options.autoCloseMs = 1500;
    // Waits until the card has closed, so the button shows "✅ Done" for as long as the card is up.
    co_await overlays->showDialog(card, options);
    if (!self)
        co_return;
    _done = false;
    _setButton();
}
