#pragma once

#include <QComboBox>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TDatabase;
class TOptionsDialog;
class TRunStatusArea;

// A combo box that tells its owner just before its list drops down, so the
// list can be refilled from the settings at that moment.
class TMainComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override;
};

// The program's only main window: which ORPA database (left) and which
// Outlook data (right) a run works on, and the three buttons that start one.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The dialog of Tools > Options; created once by the program. Without one
    // the menu item makes its own.
    void setOptionsDialog(TOptionsDialog* dialog) { FOptionsDialog = dialog; }

    // The help page beside the program, and the support mail link.
    static QString HelpFileName();
    static QString SupportMailLink();
    // The path part of a network database name typed as a UNC path.
    static QString ShortenUNCPath(const QString& path);

    QWidget* ClientArea;
    QGroupBox* GroupBox1;
    QRadioButton* LocalRB;
    QRadioButton* NetRB;
    QStackedWidget* PageControl1;
    QWidget* LocalTS;
    QWidget* NetTS;
    QLabel* LocFileLab;
    TMainComboBox* LocFileCB;
    QPushButton* LocSelFileBtn;
    QLabel* ServerLab;
    TMainComboBox* ServerCB;
    QPushButton* SelServerBtn;
    QLabel* NetFileLab;
    TMainComboBox* NetFileCB;
    QGroupBox* GroupBox2;
    QLabel* LoginLab;
    TMainComboBox* LoginCB;
    QLabel* NetPassLab;
    QLineEdit* NetPassEd;
    QCheckBox* NetRememberCB;
    QGroupBox* OutlookGB;
    QRadioButton* OutlProfRB;
    QRadioButton* OutlPSTRB;
    TMainComboBox* OutlFileCB;
    QPushButton* OutlOpenBtn;
    QPushButton* SyncBtn;
    QPushButton* SyncZap2;
    QPushButton* SyncZap1;
    QPushButton* ShowChangesBtn; // what a run both ways would do, without writing
    // Under the two panes: the last run of each kind and what the buttons run.
    TRunStatusArea* StatusArea;

    QMenu* FileMI;
    QAction* FileExitMI;
    QMenu* ToolsMI;
    QAction* ToolsOptMI;
    QMenu* ToolsLangMI;
    QMenu* HelpMI;
    QAction* HelpContMI;
    QAction* HelpEmailMI;
    QAction* HelpAboutMI;

    // Event handlers, public so that scripted tests drive the window the way
    // a user would.
    void FileExitMIClick();
    void ToolsOptMIClick();
    void ToolsLangMIClick(QAction* item);
    void HelpContMIClick();
    void HelpEmailMIClick();
    void HelpAboutMIClick();
    void TextChange();
    void DB1RBClick(QRadioButton* sender);
    void FileCBDropDown(QComboBox* sender);
    void ServerCBDropDown();
    void LoginCBDropDown();
    void Login1CBClick();
    void LocSelFile1BtnClick();
    void SelServer1BtnClick();
    void OutlRBClick();
    void OutlFileCBDropDown();
    void OutlOpenBtnClick();
    void SyncBtnClick(QObject* sender);
    // Copies the controls back into the settings; runs once, when the window goes.
    void FormDestroy();

    const QStringList& OutlProfiles() const { return FOutlProfiles; }
    TDatabase* DB() const { return FDB.get(); }

protected:
    // The two steps of a run that need the outside world; tests of the
    // window's own rules replace them.
    virtual bool OpenDatabase(QString& fileName);
    virtual int RunSync();
    // Works out what a run both ways would write and lists it; writes nothing.
    virtual int RunShowChanges();

private:
    void FormCreate();
    void LoadOutlookLists();
    // Puts a path chosen in the file-open dialog at the top of the PST list.
    void AddOutlookFile(const QString& fileName);
    // Replaces the items of a drop-down, keeping what the user typed.
    static void ReplaceItems(QComboBox* combo, const QStringList& items);

    std::unique_ptr<TDatabase> FDB;
    QStringList FOutlProfiles;
    TOptionsDialog* FOptionsDialog = nullptr;
    bool FDestroyed = false;
};
