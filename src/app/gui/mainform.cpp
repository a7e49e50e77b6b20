/*
 * Builds and runs the program's main window. Its left side names a database, either a local file
 * or a file on a server with a login, and its right side names an Outlook profile store or data
 * file; the run buttons sit between the two. The constructor places fixed-size widgets, connects
 * their signals and then calls FormCreate, which restores the last choices from Settings;
 * FormDestroy writes them back. Every input change goes through TextChange, which decides which
 * run buttons are enabled. SyncBtnClick opens the database for a single run, records the recently
 * used names, runs the chosen direction and frees the database again.
 */
#include "app/gui/mainform.h"

#include "app/gui/runstatusarea.h"
#include "opendb/tdatabase.h"
#include "outlook/mapisession.h"
#include "outlook/msgstore.h"
#include "platform/platform.h"
#include "shell/gui/aboutfrm.h"
#include "shell/gui/formutil.h"
#include "shell/gui/optionsdlg.h"
#include "shell/gui/productinfo.h"
#include "shell/gui/translate.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/textids.h"
#include "shell/ui.h"
#include "sync/gui/changesform.h"
#include "sync/gui/runsync.h"
#include "sync/outlsync.h"
#include "usage/usage.h"
#include "util/exceptions.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The widget is returned, so creating, naming and tagging fit in one expression; a tag of 0 leaves
// no tag set.
template <class T> T* named(T* widget, const char* name, int tag = 0) {
    widget->setObjectName(QString::fromLatin1(name));
    if (tag) SetTag(widget, tag);
    return widget;
}

QLabel* addLabel(QWidget* parent, const char* name, int tag, int x, int y) {
    auto* label = named(new QLabel(parent), name, tag);
    label->setGeometry(x, y, 280, 16);
    return label;
}

// Editable combos use NoInsert, so text typed into them is never added to their lists; the lists
// are filled on drop-down instead.
TMainComboBox* addCombo(QWidget* parent, const char* name, int x, int y, int width, bool editable = true) {
    auto* combo = named(new TMainComboBox(parent), name);
    combo->setEditable(editable);
    if (editable) combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setGeometry(x, y, width, 23);
    return combo;
}

QPushButton* addEllipsis(QWidget* parent, const char* name, int x, int y) {
    auto* button = named(new QPushButton(QStringLiteral("..."), parent), name);
    button->setGeometry(x, y, 25, 25);
    return button;
}

// Everything a file-open dialog of this window shares: hide read-only (not a
// choice Qt offers), the file must exist, the user may resize it.
QString askForFile(QWidget* owner, const QString& current, const QString& extension) {
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setSizeGripEnabled(true);
    // The filter shows only files with the given extension, and a name typed without it gets the
    // extension added.
    dialog.setDefaultSuffix(extension);
    dialog.setNameFilter(QStringLiteral("*.%1 (*.%1)").arg(extension));
    // The dialog opens in the folder of the current name, with that file already selected.
    if (!current.isEmpty()) {
        const QFileInfo info(current);
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    // A cancel, or no selection, gives an empty string, which the callers take as "keep the
    // current name".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

// The servers the user may pick from: those used before and this computer.
// There is no network neighbourhood to browse here.
bool askForServer(QWidget* owner, QString& server) {
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("MainServerDialog"));
    dialog.setWindowTitle(GetText(txSelectServer));
    dialog.resize(300, 280);
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("ServerList"));
    // A copy of the remembered servers is used, so adding localhost here does not change the
    // settings.
    QStringList servers = Settings().Servers;
    AddToMRU(servers, QStringLiteral("localhost"));
    // After AddToMRU, the first entry of the list is moved to its end.
    servers.move(0, servers.size() - 1);
    list->addItems(servers);
    auto* edit = new QLineEdit(server, &dialog);
    edit->setObjectName(QStringLiteral("ServerEd"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(GetText(txOK));
    buttons->button(QDialogButtonBox::Cancel)->setText(GetText(txCancel));
    layout->addWidget(list);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    // Picking a list entry copies it into the edit field, so the field always holds the answer; a
    // double-click also accepts the dialog.
    QObject::connect(list, &QListWidget::currentTextChanged, edit, &QLineEdit::setText);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // An answer that is blank after trimming counts as a refusal, and server is then left
    // unchanged.
    if (dialog.exec() != QDialog::Accepted || edit->text().trimmed().isEmpty()) return false;
    server = edit->text().trimmed();
    return true;
}

void showError(const QString& text) {
    ShowMessageBox(text, QString::fromLatin1(kProgramName), mbOK | mbIconError);
}

} // namespace

void TMainComboBox::showPopup() {
    // The handler runs before the list opens, so items refilled from the settings are already in
    // place when it shows.
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
}

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    // The window has no maximize button and cannot be resized; all its children are placed at
    // fixed pixel positions.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    // The two panes keep their own fixed area; the run status goes below it.
    auto* central = named(new QWidget(this), "CentralArea");
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 8);
    centralLayout->setSpacing(0);
    ClientArea = named(new QWidget(central), "ClientArea");
    // ClientArea's fixed size matches the two group boxes and the button column placed on it
    // below.
    ClientArea->setFixedSize(762, 321);
    centralLayout->addWidget(ClientArea);
    StatusArea = new TRunStatusArea(central);
    StatusArea->setFixedWidth(745);
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(8, 0, 9, 0);
    statusRow->addWidget(StatusArea);
    centralLayout->addLayout(statusRow);
    setCentralWidget(central);

    // The database side.
    GroupBox1 = named(new QGroupBox(ClientArea), "GroupBox1");
    GroupBox1->setGeometry(8, 8, 345, 305);
    LocalRB = named(new QRadioButton(GroupBox1), "LocalRB", -txLocalDatabase);
    LocalRB->setGeometry(12, 20, 320, 20);
    // The local page is the default; FormCreate switches to the network page when the settings say
    // so.
    LocalRB->setChecked(true);
    NetRB = named(new QRadioButton(GroupBox1), "NetRB", -txNetworkDatabase);
    NetRB->setGeometry(12, 42, 320, 20);
    setTabOrder(LocalRB, NetRB);

    PageControl1 = named(new QStackedWidget(GroupBox1), "PageControl1");
    PageControl1->setGeometry(8, 68, 329, 229);
    // The pages are created without a parent and get one through addWidget. Index 0 is local and
    // index 1 is network, the order DB1RBClick relies on.
    LocalTS = named(new QWidget, "LocalTS");
    NetTS = named(new QWidget, "NetTS");
    PageControl1->addWidget(LocalTS);
    PageControl1->addWidget(NetTS);

    LocFileLab = addLabel(LocalTS, "LocFileLab", -txDatabaseFile, 4, 4);
    LocFileCB = addCombo(LocalTS, "LocFileCB", 4, 22, 290);
    LocSelFileBtn = addEllipsis(LocalTS, "LocSelFileBtn", 298, 21);

    ServerLab = addLabel(NetTS, "ServerLab", -txServer, 4, 4);
    ServerCB = addCombo(NetTS, "ServerCB", 4, 22, 290);
    SelServerBtn = addEllipsis(NetTS, "SelServerBtn", 298, 21);
    NetFileLab = addLabel(NetTS, "NetFileLab", -txDatabaseFile, 4, 52);
    NetFileCB = addCombo(NetTS, "NetFileCB", 4, 70, 290);

    GroupBox2 = named(new QGroupBox(NetTS), "GroupBox2", -txDatabaseLogin);
    GroupBox2->setGeometry(4, 104, 321, 121);
    LoginLab = addLabel(GroupBox2, "LoginLab", -txLoginUserName, 12, 20);
    LoginCB = addCombo(GroupBox2, "LoginCB", 12, 38, 297);
    NetPassLab = addLabel(GroupBox2, "NetPassLab", -txLoginPassword, 12, 66);
    NetPassEd = named(new QLineEdit(GroupBox2), "NetPassEd");
    NetPassEd->setGeometry(12, 84, 150, 23);
    NetPassEd->setEchoMode(QLineEdit::Password);
    NetRememberCB = named(new QCheckBox(GroupBox2), "NetRememberCB", -txRememberPassword);
    NetRememberCB->setGeometry(172, 85, 140, 20);

    // The Outlook side.
    OutlookGB = named(new QGroupBox(ClientArea), "OutlookGB");
    OutlookGB->setGeometry(408, 8, 345, 305);
    OutlProfRB = named(new QRadioButton(OutlookGB), "OutlProfRB", -txOutlookProfile);
    OutlProfRB->setGeometry(12, 20, 320, 20);
    OutlProfRB->setChecked(true);
    OutlPSTRB = named(new QRadioButton(OutlookGB), "OutlPSTRB", -txOutlookDataFile);
    OutlPSTRB->setGeometry(12, 42, 320, 20);
    // The Outlook list cannot be edited; its items come only from the profile or file lists.
    OutlFileCB = addCombo(OutlookGB, "OutlFileCB", 12, 90, 290, false);
    OutlOpenBtn = addEllipsis(OutlookGB, "OutlOpenBtn", 306, 89);
    // The open button only makes sense for data files, so OutlRBClick shows it when that option is
    // checked.
    OutlOpenBtn->setVisible(false);

    // The run buttons between the groups.
    SyncBtn = named(new QPushButton(ClientArea), "SyncBtn", -txSyncButton);
    SyncBtn->setGeometry(360, 88, 41, 25);
    SyncZap2 = named(new QPushButton(QStringLiteral(">>"), ClientArea), "SyncZap2");
    SyncZap2->setGeometry(360, 120, 41, 25);
    SyncZap1 = named(new QPushButton(QStringLiteral("<<"), ClientArea), "SyncZap1");
    SyncZap1->setGeometry(360, 152, 41, 25);
    // The column between the sides is narrow: the button's name is its tip.
    ShowChangesBtn = named(new QPushButton(QStringLiteral("?"), ClientArea), "ShowChangesBtn");
    ShowChangesBtn->setGeometry(360, 200, 41, 25);
    ShowChangesBtn->setToolTip(GetText(txShowChanges));
    ShowChangesBtn->setAccessibleName(GetText(txShowChanges));
    // The buttons stay disabled until TextChange finds both sides filled in.
    for (QPushButton* button : {SyncBtn, SyncZap2, SyncZap1, ShowChangesBtn})
        button->setEnabled(false);

    // The menu.
    FileMI = named(menuBar()->addMenu(QString()), "FileMI", -txFileMenu);
    FileExitMI = named(FileMI->addAction(QString()), "FileExitMI", -txExit);
    ToolsMI = named(menuBar()->addMenu(QString()), "ToolsMI", -txToolsMenu);
    ToolsOptMI = named(ToolsMI->addAction(QString()), "ToolsOptMI", -txOptionsMenu);
    ToolsLangMI = named(ToolsMI->addMenu(QString()), "ToolsLangMI", -txLanguageMenu);
    HelpMI = named(menuBar()->addMenu(QString()), "HelpMI", -txHelpMenu);
    HelpContMI = named(HelpMI->addAction(QString()), "HelpContMI", -txContents);
    HelpEmailMI = named(HelpMI->addAction(QString()), "HelpEmailMI", -txEmailSupport);
    HelpMI->addSeparator();
    HelpAboutMI = named(HelpMI->addAction(QString()), "HelpAboutMI", -txAboutMenu);

    // A fixed window: the client area's size plus the menu.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(FileExitMI, &QAction::triggered, this, [this] { FileExitMIClick(); });
    connect(ToolsOptMI, &QAction::triggered, this, [this] { ToolsOptMIClick(); });
    connect(HelpContMI, &QAction::triggered, this, [this] { HelpContMIClick(); });
    connect(HelpEmailMI, &QAction::triggered, this, [this] { HelpEmailMIClick(); });
    connect(HelpAboutMI, &QAction::triggered, this, [this] { HelpAboutMIClick(); });

    // Checking a button from the settings shows its page as a click would.
    for (QRadioButton* button : {LocalRB, NetRB})
        connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
            if (checked) DB1RBClick(button);
        });
    // Every field that takes part in the enabling rule re-runs TextChange when it changes.
    for (QComboBox* combo : {LocFileCB, ServerCB, NetFileCB, LoginCB})
        connect(combo, &QComboBox::editTextChanged, this, [this] { TextChange(); });
    connect(NetPassEd, &QLineEdit::textChanged, this, [this] { TextChange(); });
    // The Outlook list is not editable, so its change signal is currentTextChanged instead of
    // editTextChanged.
    connect(OutlFileCB, &QComboBox::currentTextChanged, this, [this] { TextChange(); });

    LocFileCB->OnDropDown = [this] { FileCBDropDown(LocFileCB); };
    NetFileCB->OnDropDown = [this] { FileCBDropDown(NetFileCB); };
    ServerCB->OnDropDown = [this] { ServerCBDropDown(); };
    LoginCB->OnDropDown = [this] { LoginCBDropDown(); };
    OutlFileCB->OnDropDown = [this] { OutlFileCBDropDown(); };
    // Choosing a remembered login fills in its stored password, if it has one.
    connect(LoginCB, &QComboBox::activated, this, [this] { Login1CBClick(); });

    // Logins are upper case, as the server keeps them.
    connect(LoginCB->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            // The cursor is saved because setText moves it to the end. The second textChanged that
            // setText causes finds the text already upper case, so it stops there.
            const int cursor = LoginCB->lineEdit()->cursorPosition();
            LoginCB->lineEdit()->setText(upper);
            LoginCB->lineEdit()->setCursorPosition(cursor);
        }
    });

    connect(LocSelFileBtn, &QPushButton::clicked, this, [this] { LocSelFile1BtnClick(); });
    connect(SelServerBtn, &QPushButton::clicked, this, [this] { SelServer1BtnClick(); });
    connect(OutlProfRB, &QRadioButton::clicked, this, [this] { OutlRBClick(); });
    connect(OutlPSTRB, &QRadioButton::clicked, this, [this] { OutlRBClick(); });
    connect(OutlOpenBtn, &QPushButton::clicked, this, [this] { OutlOpenBtnClick(); });
    for (QPushButton* button : {SyncBtn, SyncZap2, SyncZap1, ShowChangesBtn})
        connect(button, &QPushButton::clicked, this, [this, button] { SyncBtnClick(button); });

    // FormCreate runs after every connection is made, so the values it restores pass through the
    // same handlers as the user's own edits.
    FormCreate();
}

TMainForm::~TMainForm() {
    // FormDestroy sets FDestroyed, so any later call to it does nothing.
    FormDestroy();
}

QString TMainForm::HelpFileName() {
    const QFileInfo program(platform::folders().programPath());
    // The help file sits next to the program, with the program's extension replaced by ".html";
    // for example, "dir/prog.exe" gives "dir/prog.html".
    return program.dir().filePath(program.completeBaseName() + QStringLiteral(".html"));
}

QString TMainForm::SupportMailLink() {
    // Blanks are written as "%20" so that every mail program reads the
    // subject the same way.
    QString subject =
        QString::fromLatin1(kProgramName) + QStringLiteral(" v. ") + QString::fromLatin1(ORPA_VERSION);
    subject.replace(u' ', QStringLiteral("%20"));
    // Line breaks in the body are written as "%0A", in the same escaped form as the blanks.
    return QStringLiteral("mailto:") + QString::fromLatin1(kProductSupportMail) +
           QStringLiteral("?subject=") + subject +
           QStringLiteral("&body=Dear%20Support,%0A%0AProblem%20description:");
}

// A network database path typed as a UNC name ("\\server\share\dir\db.orpa")
// names the server twice. The server part is dropped and the rest is kept
// from the backslash after the server name on ("\share\dir\db.orpa"), so
// that "server:" in front of it gives a name the server resolves on its own
// disks. A UNC name with nothing after the server name leaves no path, and
// the open reports the name as not found.
QString TMainForm::ShortenUNCPath(const QString& path) {
    if (!path.startsWith(QStringLiteral("\\\\"))) return path;
    // The search starts at index 2, after the two leading backslashes. For example,
    // "\\srv\data\db.orpa" gives 5 and keeps "\data\db.orpa". A name that does not begin with two
    // backslashes is returned unchanged.
    const int next = path.indexOf(u'\\', 2);
    return next < 0 ? QString() : path.mid(next);
}

void TMainForm::FormCreate() {
    QApplication::setApplicationName(QString::fromLatin1(kProgramName));
    setWindowTitle(QString::fromLatin1(kProgramName));

    // The form is translated before the language menu is filled, so the menu's own title is
    // already in the current language.
    TranslateForm(this);
    FillLanguageMenu(ToolsLangMI, [this](QAction* item) { ToolsLangMIClick(item); });

    // DBType 1 means network, as FormDestroy writes it. Checking NetRB fires toggled, which
    // switches the page through DB1RBClick.
    if (Settings().DBType == 1) NetRB->setChecked(true);

    LocFileCB->setEditText(Settings().LocDBFile);
    ServerCB->setEditText(Settings().Server);
    NetFileCB->setEditText(Settings().NetFile);
    LoginCB->setEditText(Settings().NetLogin);
    // The password comes back even when it is not to be remembered: the
    // settings file only keeps it when it is.
    NetPassEd->setText(Settings().NetPass);
    NetRememberCB->setChecked(Settings().NetRememb);

    // When Outlook is not available, its lists are never loaded, so its combo stays empty and
    // TextChange keeps every run button disabled.
    OutlookGB->setEnabled(IsOutlookAvailable());
    if (OutlookGB->isEnabled()) {
        LoadOutlookLists();
        OutlRBClick();
    }
    // This call settles the buttons even when none of the restores above changed a field.
    TextChange();
}

void TMainForm::LoadOutlookLists() {
    // The MAPI session is opened only for the length of this method. The inner catch closes it on
    // failure before rethrowing, so it is closed on every path. Only EORPAError is shown here; any
    // other exception leaves the method.
    try {
        MAPIOpen(ORPAProfileName);
        try {
            QStringList files;
            const int defaultFile = ListStoreFiles(files, false);
            // The default store is moved to the front. An index of 0 is already first, and a
            // negative index means there is no default.
            if (defaultFile > 0) files.move(defaultFile, 0);
            // Walking backwards leaves the default store first and the
            // others in the order MAPI lists them, ahead of older entries.
            for (int i = files.size() - 1; i >= 0; --i)
                AddToMRU(Settings().OutlSyncFiles, files[i]);

            const int defaultProfile = ListProfiles(FOutlProfiles);
            // The profile in use is one named "Outlook", compared without regard to case. Failing
            // that it is the default profile, and failing that the first one listed.
            if (!FOutlProfiles.isEmpty()) {
                auto outlook =
                    std::find_if(FOutlProfiles.cbegin(), FOutlProfiles.cend(), [](const QString& name) {
                        return name.compare(QStringLiteral("Outlook"), Qt::CaseInsensitive) == 0;
                    });
                if (outlook != FOutlProfiles.cend())
                    Settings().OutlProfileName = *outlook;
                else
                    Settings().OutlProfileName = FOutlProfiles.at(defaultProfile >= 0 ? defaultProfile : 0);
            }
            // FOutlProfiles is passed again, to ListMessageStores, with the chosen profile's name;
            // whatever it then holds is what OutlRBClick shows under the profile option.
            ListMessageStores(platform::ToAnsi(Settings().OutlProfileName), FOutlProfiles);
        } catch (...) {
            MAPIClose(true);
            throw;
        }
        MAPIClose(true);
    } catch (const EORPAError& e) {
        showError(e.message().isEmpty() ? QString::fromLatin1(e.className()) : e.message());
    }
}

void TMainForm::FormDestroy() {
    if (FDestroyed) return;
    FDestroyed = true;
    TSettings& s = Settings();
    // The choices are written back in the same form FormCreate reads them, with 1 for network and
    // 0 for local.
    s.DBType = NetRB->isChecked() ? 1 : 0;
    s.LocDBFile = LocFileCB->currentText();
    s.Server = ServerCB->currentText();
    s.NetFile = NetFileCB->currentText();
    s.NetLogin = LoginCB->currentText();
    s.NetPass = NetPassEd->text();
    s.NetRememb = NetRememberCB->isChecked();
    s.OutlFileName = OutlFileCB->currentText();
    FOutlProfiles.clear();
}

void TMainForm::FileExitMIClick() {
    close();
}

void TMainForm::ToolsOptMIClick() {
    // A dialog already held in FOptionsDialog is shown again; without one, a temporary dialog is
    // built for this single showing.
    if (FOptionsDialog) {
        FOptionsDialog->exec();
    } else {
        TOptionsDialog dialog(this);
        dialog.exec();
    }
    // The kinds and the deletion rule the buttons run may have changed.
    StatusArea->Refresh();
}

void TMainForm::ToolsLangMIClick(QAction* item) {
    // After the language changes, the form is translated again and the menu is filled again with
    // the same handler, so it can be chosen once more.
    SelectLanguage(Tag(item));
    TranslateForm(this);
    FillLanguageMenu(ToolsLangMI, [this](QAction* next) { ToolsLangMIClick(next); });
    StatusArea->Refresh();
}

void TMainForm::HelpContMIClick() {
    platform::shell().openDocument(HelpFileName());
}

void TMainForm::HelpEmailMIClick() {
    platform::shell().openDocument(SupportMailLink());
}

void TMainForm::HelpAboutMIClick() {
    TAboutForm::Execute();
}

void TMainForm::TextChange() {
    // The local side needs only a file name; the network side needs server, file, login and
    // password.
    bool database;
    if (LocalRB->isChecked())
        database = !LocFileCB->currentText().isEmpty();
    else
        // A network database never starts with an empty password field.
        database = !ServerCB->currentText().isEmpty() && !NetFileCB->currentText().isEmpty() &&
                   !LoginCB->currentText().isEmpty() && !NetPassEd->text().isEmpty();
    const QString store = OutlFileCB->currentText();
    const bool enabled = database && !store.isEmpty();
    // A real Outlook PST file can only be read: only the run to ORPA is
    // offered, and the others say why they are not.
    const bool readOnly = OutlPSTRB->isChecked() && IsStoreFilePath(store) && IsRealPSTFile(store);
    const QString why = readOnly ? FormatText(GetText(txReadOnlyPST), {store}) : QString();
    // Show changes works out a run both ways, which such a file refuses.
    for (QPushButton* button : {SyncBtn, SyncZap2, SyncZap1, ShowChangesBtn}) {
        // On the first pass, each button's own tooltip is saved under "orpaHint", so it can be put
        // back once the read-only reason no longer applies.
        if (!button->property("orpaHint").isValid()) button->setProperty("orpaHint", button->toolTip());
        const bool writes = button != SyncZap1;
        button->setEnabled(enabled && !(readOnly && writes));
        button->setToolTip(readOnly && writes ? why : button->property("orpaHint").toString());
    }
}

void TMainForm::DB1RBClick(QRadioButton* sender) {
    // The page index is the button's place in the tab order.
    PageControl1->setCurrentIndex(sender == NetRB ? 1 : 0);
    // The two pages need different fields, so switching pages changes which buttons may be
    // enabled.
    TextChange();
}

void TMainForm::ReplaceItems(QComboBox* combo, const QStringList& items) {
    // Signals are blocked so that clearing and refilling the list does not run TextChange with
    // text that lasts only a moment.
    const QSignalBlocker block(combo);
    const QString text = combo->currentText();
    combo->clear();
    combo->addItems(items);
    // The current index becomes the exact, case-sensitive match, or -1 when there is none; the
    // typed text is then put back, whatever the index.
    combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    combo->setEditText(text);
}

void TMainForm::FileCBDropDown(QComboBox* sender) {
    ReplaceItems(sender, Settings().Files);
}

void TMainForm::ServerCBDropDown() {
    ReplaceItems(ServerCB, Settings().Servers);
}

void TMainForm::LoginCBDropDown() {
    const QSignalBlocker block(LoginCB);
    const QString text = LoginCB->currentText();
    LoginCB->clear();
    // Each entry is stored as "login|password" with an optional password. Only the login part is
    // listed, in upper case.
    const QStringList& logins = Settings().Logins;
    for (int i = 0; i < logins.size(); ++i) {
        const QString login = logins[i].section(u'|', 0, 0);
        // Empty logins are skipped, so an item's place in the list can differ from its place in
        // Settings().Logins; the item data keeps the real index. For example, {"|x", "bob|pw"}
        // gives a single item, "BOB", with data 1.
        if (!login.isEmpty()) LoginCB->addItem(login.toUpper(), i);
    }
    LoginCB->setCurrentIndex(-1);
    LoginCB->setEditText(text);
}

void TMainForm::Login1CBClick() {
    QString entry;
    const int index = LoginCB->currentIndex();
    if (index >= 0) {
        const int loginIndex = LoginCB->itemData(index).toInt();
        // An index outside the list leaves the entry empty, which clears the password and unchecks
        // remember.
        if (loginIndex >= 0 && loginIndex < Settings().Logins.size())
            entry = Settings().Logins.at(loginIndex);
    }
    const QString password = entry.section(u'|', 1, 1);
    NetPassEd->setText(password);
    // Remember is checked exactly when a password was stored with the login.
    NetRememberCB->setChecked(!password.isEmpty());
}

void TMainForm::LocSelFile1BtnClick() {
    const QString fileName = askForFile(this, LocFileCB->currentText(), QStringLiteral("orpa"));
    if (fileName.isEmpty()) return;
    LocFileCB->setEditText(QDir::toNativeSeparators(fileName));
    TextChange();
}

void TMainForm::SelServer1BtnClick() {
    QString server = ServerCB->currentText();
    // The server field changes only when the dialog is accepted with a name that is not blank.
    if (askForServer(this, server)) ServerCB->setEditText(server);
}

void TMainForm::OutlRBClick() {
    const bool pst = OutlPSTRB->isChecked();
    OutlOpenBtn->setVisible(pst);
    // Clearing the list and filling it again fires currentTextChanged, which also runs TextChange;
    // the explicit call below covers a list that ends up empty.
    OutlFileCB->clear();
    OutlFileCB->addItems(pst ? Settings().OutlSyncFiles : FOutlProfiles);
    if (OutlFileCB->count() > 0) OutlFileCB->setCurrentIndex(0);
    TextChange();
}

void TMainForm::OutlFileCBDropDown() {
    const QFontMetrics metrics(font());
    int width = 0;
    for (int i = 0; i < OutlFileCB->count(); ++i)
        width = std::max(width, metrics.horizontalAdvance(OutlFileCB->itemText(i)));
    // Only the popup is widened, to the longest item plus 6 pixels; the combo itself keeps its
    // fixed width.
    OutlFileCB->view()->setMinimumWidth(width + 6);
}

void TMainForm::AddOutlookFile(const QString& fileName) {
    AddToMRU(Settings().OutlSyncFiles, fileName);
    // The list is refilled from the settings, so the new file shows up under the data-file option.
    OutlRBClick();
}

void TMainForm::OutlOpenBtnClick() {
    const QString fileName = askForFile(this, OutlFileCB->currentText(), QStringLiteral("pst"));
    if (!fileName.isEmpty()) AddOutlookFile(QDir::toNativeSeparators(fileName));
}

bool TMainForm::OpenDatabase(QString& fileName) {
    // The name is passed by reference because the open may replace it.
    return FDB->Open(fileName);
}

int TMainForm::RunSync() {
    // The usage event is posted before the run starts, whatever the run's outcome.
    PostUsageEvent(QStringLiteral("Outlook"));
    return RunSynchronization(*FDB);
}

int TMainForm::RunShowChanges() {
    TRunSummary summary;
    const int result = RunDryRun(*FDB, summary);
    // The changes are shown only for a dry run that finished; a closed or failed run shows nothing
    // here.
    if (result == rrFinished) ShowChanges(summary);
    return result;
}

void TMainForm::SyncBtnClick(QObject* sender) {
    // A one-way run makes the target a copy of the source, deleting what the
    // source lacks even on a side never synchronized with it: the user says
    // so first, before anything is opened.
    if (sender == SyncZap2 || sender == SyncZap1) {
        const QString orpa = QStringLiteral("ORPA");
        const QString outlook = QStringLiteral("Outlook");
        // For example, for SyncZap2 the target is Outlook and the source is ORPA, so the text is
        // given {Outlook, ORPA, Outlook, ORPA}.
        const QString& target = sender == SyncZap2 ? outlook : orpa;
        const QString& source = sender == SyncZap2 ? orpa : outlook;
        const QString text =
            FormatText(GetText(Settings().DeleteItems ? txConfirmOneWayDeleting : txConfirmOneWayKeeping),
                       {target, source, target, source});
        if (ShowMessageBox(text, GetText(txConfirmation), mbYesNo | mbIconWarning) != mrYes) return;
    }
    // The guard frees the database on every way out, including the early returns after a failed
    // open and any exception, so FDB exists only during a run.
    struct TFreeDB {
        std::unique_ptr<TDatabase>& db;
        ~TFreeDB() { db.reset(); }
    } guard{FDB};
    try {
        FDB = std::make_unique<TDatabase>();
        TSettings& s = Settings();
        if (LocalRB->isChecked()) {
            QString path = LocFileCB->currentText();
            // The open may replace the name, by that of a restored copy.
            if (!OpenDatabase(path)) return;
            // A name is added to the recent files only after its open succeeded, and then as the
            // open left it.
            AddToMRU(s.Files, path);
        } else {
            QString server = ServerCB->currentText();
            // For example, server "\\srv" with file "\\srv\data\db.orpa" becomes the name
            // "srv:\data\db.orpa".
            if (server.startsWith(QStringLiteral("\\\\"))) server.remove(0, 2);
            const QString path = ShortenUNCPath(NetFileCB->currentText());
            QString name = server + u':' + path;
            // The login and password go into the settings before the open is tried.
            s.DBLogin = LoginCB->currentText();
            s.DBPassword = NetPassEd->text();
            if (!OpenDatabase(name)) return;
            AddToMRU(s.Servers, server);
            AddToMRU(s.Files, path);
            const QString login = LoginCB->currentText();
            // The earlier entry for this login is removed first, so only one remains. Its new form
            // carries the password only when remember is checked.
            for (int i = 0; i < s.Logins.size(); ++i) {
                if (s.Logins[i].section(u'|', 0, 0) == login) {
                    s.Logins.removeAt(i);
                    break;
                }
            }
            AddToMRU(s.Logins, NetRememberCB->isChecked() ? login + u'|' + NetPassEd->text() : login);
        }

        QString store = OutlFileCB->currentText();
        // Any text from the first " (" on is cut off, so only the store name before it is kept;
        // for example, "Personal (x)" becomes "Personal".
        const int bracket = store.indexOf(QStringLiteral(" ("));
        if (bracket >= 0) store.truncate(bracket);
        s.OutlFileName = store;
        if (sender == SyncZap2)
            s.SyncDirection = TRunDirection::ToOutlook;
        else if (sender == SyncZap1)
            s.SyncDirection = TRunDirection::ToORPA;
        else
            s.SyncDirection = TRunDirection::BothWays;

        // The show-changes path returns before RunSync, so it neither refreshes the status area
        // nor reports a finished run.
        if (sender == ShowChangesBtn) {
            // Only a look: nothing was written, so there is nothing to report.
            if (RunShowChanges() == rrClosed)
                ShowMessageBox(GetText(txSyncCancelled), GetText(txInformation), mbOK | mbIconInformation);
            return;
        }
        const int result = RunSync();
        // The run's figures are behind the closing message already.
        StatusArea->Refresh();
        switch (result) {
        case rrFinished:
            ShowMessageBox(GetText(txSyncFinished), GetText(txInformation), mbOK | mbIconInformation);
            break;
        case rrClosed:
            ShowMessageBox(GetText(txSyncCancelled), GetText(txInformation), mbOK | mbIconInformation);
            break;
        // Any other result has been reported already, or needs no message.
        default:
            break;
        }
    } catch (const EUserCancel&) {
    } catch (const EORPAError& e) {
        // An EORPAError that has no message is shown by its class name instead.
        showError(e.message().isEmpty() ? QString::fromLatin1(e.className()) : e.message());
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    }
}
