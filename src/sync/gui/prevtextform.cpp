#include "sync/gui/prevtextform.h"

#include "shell/gui/formutil.h"
#include "shell/gui/translate.h"
#include "shell/textids.h"
#include "sync/gui/versionsview.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TPreviewTextForm::TPreviewTextForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PreviewTextForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    SetTag(this, -txCompareVersions);
    resize(472, 326);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Splitter1 = new TVersionsView(this);
    Memo1 = Splitter1->Memo1;
    Memo2 = Splitter1->Memo2;
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({233, 472 - 233 - 5});
    layout->addWidget(Splitter1, 1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(40);
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(8, 7, 8, 7);
    panelLayout->addStretch(1);
    CloseBtn = new QPushButton(Panel1);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setFixedSize(80, 26);
    CloseBtn->setDefault(true);
    SetTag(CloseBtn, -txClose);
    panelLayout->addWidget(CloseBtn);
    layout->addWidget(Panel1);

    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TPreviewTextForm::setTexts(const QString& left, const QString& right) {
    Splitter1->setTexts(left, right);
}

void ShowPreviewText(const QString& left, const QString& right) {
    TPreviewTextForm form;
    TranslateForm(&form);
    form.setTexts(left, right);
    CenterOn(&form, MainForm());
    form.exec();
}
