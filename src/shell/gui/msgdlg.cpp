/*
 * Shows a message with tagged text and links, an optional "don't show again" box, and either OK or
 * a Yes/No pair, modal only for its owner. TParentModalForm supplies that owner-only modality.
 * TMessageDialog lays out the widgets, and in Prepare it sizes the window to the text's height and
 * moves the buttons and box to fit. Execute runs the dialog and writes the box's state back into
 * the request. Link clicks go to the request's handler, or to the platform shell when there is
 * none.
 */
#include "shell/gui/msgdlg.h"

#include "platform/platform.h"
#include "shell/gui/formutil.h"
#include "shell/gui/translate.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/textids.h"
#include "tagged_text/gui/tagtext.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

namespace {
constexpr int kClientWidth = 393;
constexpr int kTextTop = 12;
constexpr int kTextWidth = 361;
constexpr int kDontShowHeight = 20;
constexpr int kButtonHeight = 25;
constexpr int kButtonWidth = 75;
} // namespace

// Attaching to the owner's top-level window lets a child widget serve as the owner.
TParentModalForm::TParentModalForm(QWidget* owner) : QDialog(owner ? owner->window() : nullptr) {}

int TParentModalForm::ShowParentModal() {
    QWidget* owner = parentWidget();
    // With an owner only the owner waits; Qt disables it and gives it back
    // when the window closes.
    setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    const int result = exec();
    if (owner) {
        // Brings the owner back to the front and gives it focus once the dialog has finished.
        owner->raise();
        owner->activateWindow();
    }
    hide();
    return result;
}

TMessageDialog::TMessageDialog(QWidget* owner) : TParentModalForm(owner) {
    setObjectName(QStringLiteral("MessageDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientWidth, 133);

    TagText1 = new TTagText(this);
    TagText1->setObjectName(QStringLiteral("TagText1"));
    TagText1->setGeometry(16, kTextTop, kTextWidth, 65);

    DontShowCB = new QCheckBox(this);
    DontShowCB->setObjectName(QStringLiteral("DontShowCB"));
    DontShowCB->setGeometry(16, 85, kTextWidth, kDontShowHeight);
    SetTag(DontShowCB, -txDontShowAgain);

    OKBtn = new QPushButton(this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    SetTag(OKBtn, -txOK);
    YesBtn = new QPushButton(this);
    YesBtn->setObjectName(QStringLiteral("YesBtn"));
    SetTag(YesBtn, -txYes);
    NoBtn = new QPushButton(this);
    NoBtn->setObjectName(QStringLiteral("NoBtn"));
    SetTag(NoBtn, -txNo);
    YesBtn->hide();
    NoBtn->hide();
    OKBtn->setDefault(true);

    connect(OKBtn, &QPushButton::clicked, this, [this] { done(mrOK); });
    // Yes returns the same mrOK as OK, so Execute reports true for either.
    connect(YesBtn, &QPushButton::clicked, this, [this] { done(mrOK); });
    connect(NoBtn, &QPushButton::clicked, this, [this] { done(mrNo); });
    TagText1->FOnURLClick = [this](TTagText*, const QString& url) { TagText1URLClick(url); };
    FormCreate();
    placeButtons();
}

void TMessageDialog::FormCreate() {
    QPalette colors = TagText1->palette();
    // The tagged text takes the form's text colour, and its links use clHighlight.
    colors.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    TagText1->setPalette(colors);
    TagText1->setURLColor(clHighlight);
}

void TMessageDialog::placeButtons() {
    // The buttons and the box keep their distance to the bottom edge.
    const int bottom = height();
    // At the initial height of 133, the buttons sit at y 100, with OK and No at x 302 and Yes at x
    // 221, and the box sits at y 68.
    const int buttonTop = bottom - 8 - kButtonHeight;
    const int right = kClientWidth - 16;
    OKBtn->setGeometry(right - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
    NoBtn->setGeometry(right - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
    YesBtn->setGeometry(right - 2 * kButtonWidth - 6, buttonTop, kButtonWidth, kButtonHeight);
    DontShowCB->move(DontShowCB->x(), buttonTop - 12 - kDontShowHeight);
}

void TMessageDialog::Prepare(const TMessageDialogRequest& request) {
    TranslateForm(this);
    setWindowTitle(QString::fromLatin1(kProgramName));

    TagText1->setCaption(request.Text);
    // The text's height at the fixed width decides the window height.
    const int textHeight = TagText1->textHeight(TagText1->width());
    TagText1->resize(TagText1->width(), textHeight);

    const bool withBox = request.DontShowTextId >= 0;
    DontShowCB->setVisible(withBox);
    // Id 0 shows the box with its default translated text; a negative id hides it.
    if (request.DontShowTextId > 0) DontShowCB->setText(GetText(request.DontShowTextId));
    DontShowCB->setChecked(!request.Show);

    // The window grows with the text; the box takes its own row above the
    // buttons and leaves no gap when hidden.
    const int withoutBox = kTextTop + textHeight + 12 + kButtonHeight + 8;
    // For example, a 40-pixel text gives 40 + 57 = 97 without the box and 125 with it. The box
    // then sits at y 60, 8 pixels below the text.
    const int client = withBox ? withoutBox + kDontShowHeight + 8 : withoutBox;
    setFixedSize(kClientWidth, client);
    placeButtons();

    // Yes/No needs both text ids; with only one of them the dialog still shows OK.
    const bool yesNo = request.YesTextId > 0 && request.NoTextId > 0;
    OKBtn->setVisible(!yesNo);
    OKBtn->setDefault(!yesNo);
    YesBtn->setVisible(yesNo);
    NoBtn->setVisible(yesNo);
    YesBtn->setDefault(yesNo);
    if (yesNo) {
        YesBtn->setText(GetText(request.YesTextId));
        NoBtn->setText(GetText(request.NoTextId));
    }
    FOnURLClick = request.OnURLClick;
    // Centres over the owner's window, else over the main window, else on the screen.
    CenterOn(this, parentWidget() ? parentWidget() : MainForm());
}

void TMessageDialog::TagText1URLClick(const QString& url) {
    if (FOnURLClick)
        FOnURLClick(url);
    else
        platform::shell().openDocument(url);
}

bool TMessageDialog::Execute(TMessageDialogRequest& request) {
    TMessageDialog dialog(request.Owner);
    dialog.Prepare(request);
    const int result = dialog.ShowParentModal();
    // Written whichever way the dialog closed, including No or the title bar's close.
    request.Show = !dialog.DontShowCB->isChecked();
    // Closing from the title bar gives a result other than mrOK, and so false.
    return result == mrOK;
}
