/*
 * Builds the fixed-size about box: the program name with its version, a clickable notice, the web
 * and mail lines, and the translator of the current language. Each clickable line is a TClickLabel
 * whose clicked signal goes to OnClick. OnClick opens the label's tooltip through the platform
 * shell, so the tooltip doubles as the link target. The constructor lays out the widgets,
 * translates them, then fills in texts and styles. Execute creates the box, centres it and runs it
 * modally, and Escape closes it through keyPressEvent.
 */
#include "shell/gui/aboutfrm.h"

#include "platform/platform.h"
#include "shell/gui/formutil.h"
#include "shell/gui/productinfo.h"
#include "shell/gui/translate.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/textids.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

// Emits clicked only for a left-button release inside the label, so pressing and then dragging off
// the label before releasing does nothing.
void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(393, 201);
    SetTag(this, -txAboutCaption);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(16, 16, 32, 32);

    NameLab = new QLabel(this);
    NameLab->setObjectName(QStringLiteral("NameLab"));
    NameLab->setGeometry(64, 16, 313, 20);
    QFont nameFont = NameLab->font();
    nameFont.setBold(true);
    NameLab->setFont(nameFont);

    // The notice label gets no tooltip, so clicking it opens nothing.
    CopyrightLab = new TClickLabel(QString::fromUtf8(kProductLegalNotice), this);
    CopyrightLab->setObjectName(QStringLiteral("CopyrightLab"));
    CopyrightLab->setGeometry(64, 44, 313, 17);

    WebLab = new TClickLabel(QString::fromLatin1(kProductWebAddress), this);
    WebLab->setObjectName(QStringLiteral("WebLab"));
    WebLab->setGeometry(64, 68, 313, 17);
    WebLab->setToolTip(QString::fromLatin1(kProductWebAddress));

    MailLab = new TClickLabel(QString::fromLatin1(kProductSupportMail), this);
    MailLab->setObjectName(QStringLiteral("MailLab"));
    MailLab->setGeometry(64, 92, 313, 17);
    // The mail tooltip carries the mailto: prefix so the shell opens a mail client, while the
    // label itself shows only the bare address.
    MailLab->setToolTip(QStringLiteral("mailto:") + QString::fromLatin1(kProductSupportMail));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(64, 124, 120, 17);
    SetTag(Label1, -txTranslation);

    TranslatorLab = new TClickLabel(this);
    TranslatorLab->setObjectName(QStringLiteral("TranslatorLab"));
    TranslatorLab->setGeometry(190, 124, 187, 17);

    OKBtn = new QPushButton(this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(159, 164, 75, 25);
    OKBtn->setDefault(true);
    SetTag(OKBtn, -txOK);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

    for (TClickLabel* label : {CopyrightLab, WebLab, MailLab, TranslatorLab})
        connect(label, &TClickLabel::clicked, this, [this, label] { OnClick(label); });

    // Runs after every tagged widget exists, and before the name and translator texts are set
    // below.
    TranslateForm(this);
    const QIcon icon = QApplication::windowIcon();
    // Without an application icon the image label stays empty.
    if (!icon.isNull()) Image1->setPixmap(icon.pixmap(32, 32));

    // Labels keep their colour and style but use the window's face and size.
    const QFont formFont = font();
    for (QLabel* label : findChildren<QLabel*>()) {
        // Only labels whose family differs are changed, and they keep their bold, underline and
        // palette. Labels already in the form's family keep their own size.
        if (label->font().family() != formFont.family()) {
            QFont f = label->font();
            f.setFamily(formFont.family());
            f.setPointSizeF(formFont.pointSizeF());
            label->setFont(f);
        }
    }

    NameLab->setText(QString::fromLatin1(kProgramName) + u' ' + QStringLiteral(ORPA_VERSION));
    ShowAsLink(WebLab);
    ShowAsLink(MailLab);

    // The translator line is for translations; English (id 9) is the original.
    const LanguageInfo* language = CurrentLanguage();
    const bool translated = language && language->LanguageID != 9;
    Label1->setVisible(translated);
    TranslatorLab->setVisible(translated);
    if (translated) {
        Label1->adjustSize();
        TranslatorLab->setText(language->TranslatorName);
        TranslatorLab->setToolTip(language->TranslatorURL);
        // Label1 was just shrunk to its translated text. For example, with Label1 at x 64 and 80
        // wide, the translator line starts at 150 and is 393 - 150 - 16 = 227 wide.
        TranslatorLab->move(Label1->x() + Label1->width() + 6, Label1->y());
        TranslatorLab->resize(width() - TranslatorLab->x() - 16, TranslatorLab->height());
        // Without a URL the name shows as plain text, and OnClick opens nothing for it.
        if (!language->TranslatorURL.isEmpty()) ShowAsLink(TranslatorLab);
    }
}

void TAboutForm::ShowAsLink(QLabel* label) {
    label->setCursor(Qt::PointingHandCursor);
    QFont f = label->font();
    f.setUnderline(true);
    label->setFont(f);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
}

void TAboutForm::OnClick(QLabel* label) {
    // The web, mail and translator labels carry their target in the tooltip; an empty tooltip
    // makes the click a no-op.
    if (!label->toolTip().isEmpty()) platform::shell().openDocument(label->toolTip());
}

void TAboutForm::keyPressEvent(QKeyEvent* event) {
    // Escape is accepted here and closes the box. Other keys stay ignored and go on to QDialog, so
    // Return still presses the default OK button.
    FormKeyDown(event);
    if (!event->isAccepted()) QDialog::keyPressEvent(event);
}

void TAboutForm::FormKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
    } else {
        event->ignore();
    }
}

void TAboutForm::Execute() {
    // The box has no parent, is centred on the screen rather than over a window, and is destroyed
    // when exec returns.
    TAboutForm form;
    CenterOnScreen(&form);
    form.exec();
}
