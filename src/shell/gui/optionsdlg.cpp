#include "shell/gui/optionsdlg.h"

#include "shell/gui/formutil.h"
#include "shell/gui/translate.h"
#include "shell/settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

TOptionsDialog::TOptionsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OptionsDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(217, 301);
    SetTag(this, -1400);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 201, 154);
    SetTag(GroupBox1, -1471);

    Label1 = new QLabel(GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(12, 22, 177, 30);
    Label1->setWordWrap(true);
    SetTag(Label1, -1472);

    // Top to bottom: events, to-dos, notes, contacts.
    auto addBox = [this](const char* name, int tag, int top) {
        auto* box = new QCheckBox(GroupBox1);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(12, top, 177, 20);
        SetTag(box, tag);
        return box;
    };
    SyncTasksCB = addBox("SyncTasksCB", -121, 56);
    SyncToDosCB = addBox("SyncToDosCB", -122, 80);
    SyncNotesCB = addBox("SyncNotesCB", -123, 104);
    SyncContCB = addBox("SyncContCB", -124, 128);

    AllowDeleteCB = new QCheckBox(this);
    AllowDeleteCB->setObjectName(QStringLiteral("AllowDeleteCB"));
    AllowDeleteCB->setGeometry(20, 172, 189, 20);
    SetTag(AllowDeleteCB, -4225);

    StatisticsLbl = new QLabel(this);
    StatisticsLbl->setObjectName(QStringLiteral("StatisticsLbl"));
    StatisticsLbl->setGeometry(8, 198, 201, 30);
    StatisticsLbl->setWordWrap(true);
    SetTag(StatisticsLbl, -1473);
    StatisticsEd = new QLineEdit(this);
    StatisticsEd->setObjectName(QStringLiteral("StatisticsEd"));
    StatisticsEd->setGeometry(8, 230, 201, 22);
    StatisticsLbl->setBuddy(StatisticsEd);

    OKBtn = new QPushButton(this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(54, 266, 75, 25);
    OKBtn->setDefault(true);
    SetTag(OKBtn, -10);
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(134, 266, 75, 25);
    SetTag(CancelBtn, -11);

    connect(OKBtn, &QPushButton::clicked, this, [this] {
        OKBtnClick();
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TOptionsDialog::showEvent(QShowEvent* event) {
    // Spontaneous shows (the window coming back from minimised) keep the
    // user's unconfirmed ticks.
    if (!event->spontaneous()) {
        FormShow();
        CenterOnScreen(this);
    }
    QDialog::showEvent(event);
}

void TOptionsDialog::FormShow() {
    TranslateForm(this);
    const int items = Settings().SyncItems;
    SyncTasksCB->setChecked(items & siEvents);
    SyncToDosCB->setChecked(items & siToDos);
    SyncNotesCB->setChecked(items & siNotes);
    SyncContCB->setChecked(items & siContacts);
    AllowDeleteCB->setChecked(Settings().DeleteItems);
    StatisticsEd->setText(Settings().StatisticsAddress);
}

void TOptionsDialog::OKBtnClick() {
    // Bit 2 stands for no kind; confirming the dialog drops it.
    int items = 0;
    if (SyncTasksCB->isChecked()) items |= siEvents;
    if (SyncToDosCB->isChecked()) items |= siToDos;
    if (SyncNotesCB->isChecked()) items |= siNotes;
    if (SyncContCB->isChecked()) items |= siContacts;
    Settings().SyncItems = items;
    Settings().DeleteItems = AllowDeleteCB->isChecked();
    Settings().StatisticsAddress = StatisticsEd->text().trimmed();
}
