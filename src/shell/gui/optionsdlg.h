#pragma once

#include <QDialog>
#include <string_view>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Tools > Options: which kinds are synchronized, whether deletions are
// carried over, and where usage statistics go (nowhere unless given). Created once at start and shown
// modally; every show reads the settings afresh, and only OK writes them back.
class TOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TOptionsDialog(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    // One box per kind, indexed as the kind registry orders the kinds.
    std::vector<QCheckBox*> KindBoxes;
    // The box of the kind named Name in the registry; null for none.
    QCheckBox* KindBox(std::string_view Name) const;
    QCheckBox* AllowDeleteCB;
    // The usage statistics service's address; empty keeps the statistics off.
    QLabel* StatisticsLbl;
    QLineEdit* StatisticsEd;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void OKBtnClick();
};
