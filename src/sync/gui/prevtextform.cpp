#include "sync/gui/prevtextform.h"

#include "shell/gui/formutil.h"
#include "shell/gui/translate.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Stored texts end their lines with CR LF (or a lone CR); the editor wants LF.
QString editorText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QPlainTextEdit* makeMemo(const QString& name, QWidget* parent) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    // The window only compares; what is typed here would go nowhere.
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

} // namespace

TPreviewTextForm::TPreviewTextForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PreviewTextForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    SetTag(this, -1207);
    resize(472, 326);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(5);
    Splitter1->setOpaqueResize(true);
    Splitter1->setChildrenCollapsible(false);
    Memo1 = makeMemo(QStringLiteral("Memo1"), Splitter1);
    Memo2 = makeMemo(QStringLiteral("Memo2"), Splitter1);
    Splitter1->addWidget(Memo1);
    Splitter1->addWidget(Memo2);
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
    SetTag(CloseBtn, -41);
    panelLayout->addWidget(CloseBtn);
    layout->addWidget(Panel1);

    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TPreviewTextForm::setTexts(const QString& left, const QString& right) {
    Memo1->setPlainText(editorText(left));
    Memo2->setPlainText(editorText(right));
}

void ShowPreviewText(const QString& left, const QString& right) {
    TPreviewTextForm form;
    TranslateForm(&form);
    form.setTexts(left, right);
    CenterOn(&form, MainForm());
    form.exec();
}
