#include "sync/gui/changesform.h"

#include "shell/gui/translate.h"
#include "shell/kindregistry.h"
#include "shell/language.h"
#include "shell/textids.h"
#include "sync/gui/thrstatfrm.h"
#include "sync/outlsync.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TChangesForm::TChangesForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChangesForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    SetTag(this, -txShowChanges);
    resize(560, 360);

    auto* layout = new QVBoxLayout(this);
    TextLab = new QLabel(this);
    TextLab->setObjectName(QStringLiteral("TextLab"));
    TextLab->setWordWrap(true);
    layout->addWidget(TextLab);

    ChangesLV = new QTreeWidget(this);
    ChangesLV->setObjectName(QStringLiteral("ChangesLV"));
    ChangesLV->setColumnCount(4);
    ChangesLV->setRootIsDecorated(false);
    ChangesLV->setItemsExpandable(false);
    ChangesLV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ChangesLV->setSelectionMode(QAbstractItemView::SingleSelection);
    ChangesLV->setSelectionBehavior(QAbstractItemView::SelectRows);
    ChangesLV->header()->setStretchLastSection(true);
    layout->addWidget(ChangesLV, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    CloseBtn = new QPushButton(this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setDefault(true);
    SetTag(CloseBtn, -txClose);
    buttons->addWidget(CloseBtn);
    layout->addLayout(buttons);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TChangesForm::setChanges(const TRunSummary& Summary) {
    ChangesLV->setHeaderLabels({GetTextPart(txChangeColumns, 0), GetTextPart(txChangeColumns, 1),
                                GetTextPart(txChangeColumns, 2), GetTextPart(txChangeColumns, 3)});
    ChangesLV->clear();
    QList<QTreeWidgetItem*> rows;
    for (int k = 0; k < KindCount(); ++k) {
        for (const TPlannedChange& c : Summary.Changes[k]) {
            QString subject = c.Subject;
            subject.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
                .replace(u'\r', u' ')
                .replace(u'\n', u' ');
            rows << new QTreeWidgetItem(QStringList{
                GetText(KindRegistry()[k].TextID), QString::fromLatin1(TPlannedChange::SideName(c.Side)),
                QString::fromLatin1(TPlannedChange::ActionName(c.Action)), subject});
        }
    }
    ChangesLV->addTopLevelItems(rows);
    TextLab->setText(GetText(rows.isEmpty() ? txNoChanges : txNothingWritten));
}

int RunDryRun(TDB& DB, TRunSummary& Summary) {
    TThreadsStatForm form(DB, nullptr, true);
    TranslateForm(&form);
    const int result = form.exec();
    // Only a worker that has ended has figures that stay put.
    if (result == rrFinished) Summary = form.Thread()->Summary();
    return result;
}

void ShowChanges(const TRunSummary& Summary) {
    TChangesForm form;
    TranslateForm(&form);
    form.setChanges(Summary);
    form.exec();
}
