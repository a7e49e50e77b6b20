/*
 * Fills the status strip under the main window: a table with one row per kind from the kind
 * registry and one column per TColumn entry, and a label under it saying what the run buttons will
 * do. The constructor builds the table, creates every cell item once and then calls Refresh.
 * Refresh only rewrites texts and tips, from ReadLastRuns and the settings, in the current
 * language, so it can be called again at any time and relies on every cell item already existing.
 */
#include "app/gui/runstatusarea.h"

#include "shell/kindregistry.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/textids.h"
#include "sync/outlsync.h"
#include "sync/runlog.h"
#include "util/datetime.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// "|"-separated language texts, one part by index.
QString part(int id, int index) {
    // section returns the field at that index, so for "A|B|C" an index of 1 gives "B"; an index
    // past the last field gives an empty string.
    return GetRawText(id).section(u'|', index, index);
}

// The figures of one side: short in the cell, in words in its tip.
void setSide(QTableWidgetItem* cell, int created, int updated, int deleted) {
    // Both texts get the figures in the same order: created, updated, deleted.
    cell->setText(FormatText(GetText(txRunCounts), {created, updated, deleted}));
    cell->setToolTip(FormatText(GetText(txRunCountsHint), {created, updated, deleted}));
}

// A run's time to the minute, in the user's date format.
QString runTime(const QDateTime& time) {
    // The stored time is turned into local time first, so the cell shows the user's clock.
    const TDateTime local = DateTimeFromQDateTime(time.toLocalTime());
    return DateToStr(local) + u' ' + FormatDateTime(QStringLiteral("hh:mm"), local);
}

} // namespace

TRunStatusArea::TRunStatusArea(QWidget* parent) : QGroupBox(parent) {
    setObjectName(QStringLiteral("RunStatusArea"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 6);
    layout->setSpacing(4);

    // Row k is the kind at index k of KindRegistry; Refresh and CellText use the same index.
    RunsTable = new QTableWidget(KindCount(), colCount, this);
    RunsTable->setObjectName(QStringLiteral("RunsTable"));
    RunsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RunsTable->setSelectionMode(QAbstractItemView::NoSelection);
    RunsTable->setFocusPolicy(Qt::NoFocus);
    RunsTable->verticalHeader()->setVisible(false);
    RunsTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RunsTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RunsTable->setShowGrid(false);
    RunsTable->setAlternatingRowColors(true);
    RunsTable->setWordWrap(false);
    // One width per column; the last column also stretches to fill the rest.
    const int widths[colCount] = {72, 150, 100, 130, 130, 100};
    for (int c = 0; c < colCount; ++c)
        RunsTable->setColumnWidth(c, widths[c]);
    RunsTable->horizontalHeader()->setStretchLastSection(true);
    RunsTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    RunsTable->horizontalHeader()->setSectionsClickable(false);
    // For a font 16 pixels high the rows are 20 pixels; the fixed resize mode keeps them so, which
    // the fixed table height below depends on.
    const int rowHeight = RunsTable->fontMetrics().height() + 4;
    RunsTable->verticalHeader()->setDefaultSectionSize(rowHeight);
    RunsTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Items made up front so Refresh can set texts without checking for null.
    for (int k = 0; k < KindCount(); ++k)
        for (int c = 0; c < colCount; ++c)
            RunsTable->setItem(k, c, new QTableWidgetItem);
    // Every row shows without scrolling.
    RunsTable->setFixedHeight(RunsTable->horizontalHeader()->sizeHint().height() + KindCount() * rowHeight +
                              2 * RunsTable->frameWidth());
    layout->addWidget(RunsTable);

    NextRunLab = new QLabel(this);
    NextRunLab->setObjectName(QStringLiteral("NextRunLab"));
    NextRunLab->setWordWrap(true);
    NextRunLab->setTextFormat(Qt::PlainText);
    layout->addWidget(NextRunLab);

    // Without this first fill the table would stay blank until someone calls Refresh.
    Refresh();
}

QString TRunStatusArea::CellText(int kind, int column) const {
    const QTableWidgetItem* item = RunsTable->item(kind, column);
    // A kind or column out of range has no item and gives an empty string.
    return item ? item->text() : QString();
}

void TRunStatusArea::Refresh() {
    setTitle(GetText(txLastSynchronization));
    // Header items are made on the first Refresh and reused afterwards.
    for (int c = 0; c < colCount; ++c) {
        auto* header = RunsTable->horizontalHeaderItem(c);
        if (!header) RunsTable->setHorizontalHeaderItem(c, header = new QTableWidgetItem);
        header->setText(part(txRunColumns, c));
    }

    const TLastRuns last = ReadLastRuns();
    for (int k = 0; k < KindCount(); ++k) {
        for (int c = 0; c < colCount; ++c) {
            // Cleared first so a row whose kind now has no run, or did not synchronize, keeps no
            // old figures or tips.
            RunsTable->item(k, c)->setText(QString());
            RunsTable->item(k, c)->setToolTip(QString());
        }
        RunsTable->item(k, colKind)->setText(GetText(KindRegistry()[k].TextID));
        // No log entry for this kind: only its name and the "not yet" text show.
        if (!last[k]) {
            RunsTable->item(k, colLastRun)->setText(GetText(txNotSynchronizedYet));
            continue;
        }
        const TRunLogEntry& entry = *last[k];
        QString when = runTime(entry.Time);
        // A cancelled or failed run gets its outcome after the time, separated by a comma.
        if (entry.Outcome == TRunOutcome::Cancelled) when += QStringLiteral(", ") + GetText(txRunCancelled);
        if (entry.Outcome == TRunOutcome::Failed) when += QStringLiteral(", ") + GetText(txRunFailed);
        RunsTable->item(k, colLastRun)->setText(when);
        // The tip shows the stored time in ISO form, unconverted, to the second.
        RunsTable->item(k, colLastRun)->setToolTip(entry.Time.toString(Qt::ISODate));
        // The direction's enum value is the index into the "|" list, so the parts of that text
        // must follow the enum's order.
        RunsTable->item(k, colDirection)->setText(part(txDirections, int(entry.SyncDirection)));
        // A run that did not get to synchronize shows only time, direction and this note; the
        // Outlook and conflict cells stay empty.
        if (!entry.Synchronized) {
            RunsTable->item(k, colORPA)->setText(GetText(txNotSynchronized));
            continue;
        }
        const TReconcileCounts& c = entry.Counts;
        setSide(RunsTable->item(k, colORPA), c.CreatedInORPA, c.UpdatedInORPA, c.DeletedInORPA);
        setSide(RunsTable->item(k, colOutlook), c.CreatedInOutlook, c.UpdatedInOutlook, c.DeletedInOutlook);
        RunsTable->item(k, colConflicts)
            ->setText(FormatText(GetText(txConflictCounts), {c.ConflictsFound, c.ConflictsWritten}));
    }

    // What the buttons will do: the kinds chosen in the options, and the
    // three directions with the deletion rule of the one-way runs.
    QStringList kinds;
    // A kind is listed when its bit is set in SyncItems, in registry order.
    for (int k = 0; k < KindCount(); ++k)
        if (Settings().SyncItems & KindRegistry()[k].SettingsBit) kinds << GetText(KindRegistry()[k].TextID);
    QString next = kinds.isEmpty()
                       ? GetText(txNoKindsChosen)
                       : FormatText(GetText(txButtonsSynchronize), {kinds.join(QStringLiteral(", "))});
    // The legend and the deletion rule are added even when no kind is chosen.
    next += u' ' + GetText(txDirectionLegend) + u' ' +
            GetText(Settings().DeleteItems ? txDeletionsCarried : txDeletionsNotCarried);
    NextRunLab->setText(next);
}
