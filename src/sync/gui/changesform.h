#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;
struct TRunSummary;

// What a dry run found, item by item: kind, side, change and the item. The
// list only informs; nothing in it can be chosen or changed.
class TChangesForm : public QDialog {
    Q_OBJECT
public:
    explicit TChangesForm(QWidget* parent = nullptr);

    void setChanges(const TRunSummary& Summary);

    QLabel* TextLab;
    QTreeWidget* ChangesLV;
    QPushButton* CloseBtn;
};

// Works out, without writing anything, what a run both ways of the main
// window's database with the settings' choices would do, behind the
// progress window; the result as RunSynchronization gives it, and what was
// found in Summary.
class TDB;
int RunDryRun(TDB& DB, TRunSummary& Summary);

// Shows the changes of a dry run in a TChangesForm until it is closed.
void ShowChanges(const TRunSummary& Summary);
