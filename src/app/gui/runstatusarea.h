#pragma once

#include <QGroupBox>
#include <QString>

class QLabel;
class QTableWidget;

// The strip under the main window's two panes: what the last run of each kind
// did, on which side, read from the run log (so a run of the headless
// program shows as well), and what the run buttons will do next.
class TRunStatusArea : public QGroupBox {
    Q_OBJECT
public:
    enum TColumn : int { colKind = 0, colLastRun, colDirection, colORPA, colOutlook, colConflicts, colCount };

    explicit TRunStatusArea(QWidget* parent = nullptr);

    // Reads the run log and the settings' choices again, in the current
    // language.
    void Refresh();

    // One row per kind, in the kind registry's order (the order of the run).
    QTableWidget* RunsTable;
    // Which kinds the buttons run, and how.
    QLabel* NextRunLab;

    QString CellText(int kind, int column) const;
};
