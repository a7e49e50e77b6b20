/*
 * Edits the synchronisation options: one check box per kind from the kind registry, the carry-over
 * of deletions, and the statistics address. The boxes are built once in the constructor and loaded
 * from Settings on every show the program makes. They are written back only when OK is pressed,
 * before the dialog is accepted; Cancel leaves Settings untouched. KindBoxes is indexed like the
 * registry, whatever order the boxes have on screen.
 */
#include "shell/gui/optionsdlg.h"

#include "shell/gui/formutil.h"
#include "shell/gui/translate.h"
#include "shell/kindregistry.h"
#include "shell/settings.h"
#include "shell/textids.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TOptionsDialog::TOptionsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OptionsDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(217, 301);
    SetTag(this, -txOptions);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 201, 154);
    SetTag(GroupBox1, -txSynchronization);

    // The label and the kinds' boxes fill the group box top to bottom, the
    // boxes in the order the kind registry gives their places.
    // The margins come on top of the group's own frame and title.
    auto* kindsLayout = new QVBoxLayout(GroupBox1);
    kindsLayout->setContentsMargins(9, 2, 9, 3);
    kindsLayout->setSpacing(4);
    Label1 = new QLabel(GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFixedHeight(30);
    Label1->setWordWrap(true);
    SetTag(Label1, -txSyncTheseItems);
    kindsLayout->addWidget(Label1);

    const std::span<const TKindDescriptor> kinds = KindRegistry();
    KindBoxes.resize(kinds.size());
    // Places run from 0 to the kind count minus one, and the kinds with each OptionsOrder get
    // their box in that place. For example, kinds A (order 1) and B (order 0) show B first, yet
    // KindBoxes[0] is A's box.
    for (int place = 0; place < int(kinds.size()); ++place) {
        for (size_t k = 0; k < kinds.size(); ++k) {
            if (kinds[k].OptionsOrder != place) continue;
            auto* box = new QCheckBox(GroupBox1);
            box->setObjectName(QString::fromLatin1(kinds[k].OptionsBoxName));
            box->setFixedHeight(20);
            SetTag(box, -kinds[k].TextID);
            kindsLayout->addWidget(box);
            KindBoxes[k] = box;
        }
    }
    // The stretch keeps the boxes packed at the top when the group has room left over.
    kindsLayout->addStretch();

    AllowDeleteCB = new QCheckBox(this);
    AllowDeleteCB->setObjectName(QStringLiteral("AllowDeleteCB"));
    AllowDeleteCB->setGeometry(20, 172, 189, 20);
    SetTag(AllowDeleteCB, -txCarryOverDeletions);

    StatisticsLbl = new QLabel(this);
    StatisticsLbl->setObjectName(QStringLiteral("StatisticsLbl"));
    StatisticsLbl->setGeometry(8, 198, 201, 30);
    StatisticsLbl->setWordWrap(true);
    SetTag(StatisticsLbl, -txStatisticsAddress);
    StatisticsEd = new QLineEdit(this);
    StatisticsEd->setObjectName(QStringLiteral("StatisticsEd"));
    StatisticsEd->setGeometry(8, 230, 201, 22);
    StatisticsLbl->setBuddy(StatisticsEd);

    OKBtn = new QPushButton(this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(54, 266, 75, 25);
    OKBtn->setDefault(true);
    SetTag(OKBtn, -txOK);
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(134, 266, 75, 25);
    SetTag(CancelBtn, -txCancel);

    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // Settings are written before accept, so the caller already sees them once exec returns.
        OKBtnClick();
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

QCheckBox* TOptionsDialog::KindBox(std::string_view Name) const {
    const int k = KindIndex(Name);
    // Any index outside KindBoxes, negative ones included, gives null.
    return k >= 0 && k < int(KindBoxes.size()) ? KindBoxes[k] : nullptr;
}

void TOptionsDialog::showEvent(QShowEvent* event) {
    // Spontaneous shows (the window coming back from minimised) keep the
    // user's unconfirmed ticks.
    if (!event->spontaneous()) {
        FormShow();
        // Centres on the screen each time the program shows the dialog.
        CenterOnScreen(this);
    }
    QDialog::showEvent(event);
}

void TOptionsDialog::FormShow() {
    TranslateForm(this);
    // Each box is ticked when its kind's bit is set in SyncItems.
    const int items = Settings().SyncItems;
    for (size_t k = 0; k < KindBoxes.size(); ++k)
        KindBoxes[k]->setChecked(items & KindRegistry()[k].SettingsBit);
    AllowDeleteCB->setChecked(Settings().DeleteItems);
    StatisticsEd->setText(Settings().StatisticsAddress);
}

void TOptionsDialog::OKBtnClick() {
    // Bit 2 stands for no kind; confirming the dialog drops it.
    int items = 0;
    for (size_t k = 0; k < KindBoxes.size(); ++k)
        if (KindBoxes[k]->isChecked()) items |= KindRegistry()[k].SettingsBit;
    Settings().SyncItems = items;
    Settings().DeleteItems = AllowDeleteCB->isChecked();
    // Leading and trailing spaces are stripped from the address before it is stored.
    Settings().StatisticsAddress = StatisticsEd->text().trimmed();
}
