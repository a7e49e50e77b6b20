/*
 * Asks for a login and password. Execute builds the dialog, Prepare fills the caption, prompt and
 * fields, and after a confirmed exec the values are copied back into the caller's variables.
 * EditChange keeps OK disabled while either field is empty, and Execute checks the same rule again
 * after the dialog closes.
 */
#include "shell/gui/logindlg.h"

#include "shell/gui/formutil.h"
#include "shell/gui/translate.h"
#include "shell/textids.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TLoginDialog::TLoginDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(289, 189);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 273, 138);

    Label1 = new QLabel(GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 20, 241, 17);
    SetTag(Label1, -txUserName);
    LoginEd = new QLineEdit(GroupBox1);
    LoginEd->setObjectName(QStringLiteral("LoginEd"));
    LoginEd->setGeometry(16, 38, 241, 23);
    // kMaxLength (40) caps both fields, so longer text handed to Prepare is cut by setText.
    LoginEd->setMaxLength(kMaxLength);
    Label1->setBuddy(LoginEd);

    Label2 = new QLabel(GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(16, 66, 241, 17);
    SetTag(Label2, -txPassword);
    PasswordEd = new QLineEdit(GroupBox1);
    PasswordEd->setObjectName(QStringLiteral("PasswordEd"));
    PasswordEd->setGeometry(16, 84, 241, 23);
    PasswordEd->setMaxLength(kMaxLength);
    PasswordEd->setEchoMode(QLineEdit::Password);
    PasswordEd->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
    Label2->setBuddy(PasswordEd);

    RemembCB = new QCheckBox(GroupBox1);
    RemembCB->setObjectName(QStringLiteral("RemembCB"));
    RemembCB->setGeometry(16, 112, 241, 20);
    SetTag(RemembCB, -txRememberPassword);

    OKBtn = new QPushButton(this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(125, 156, 75, 25);
    OKBtn->setDefault(true);
    SetTag(OKBtn, -txOK);
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(206, 156, 75, 25);
    SetTag(CancelBtn, -txCancel);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(LoginEd, &QLineEdit::textChanged, this, &TLoginDialog::EditChange);
    connect(PasswordEd, &QLineEdit::textChanged, this, &TLoginDialog::EditChange);
    // Both fields start empty, so OK starts disabled.
    EditChange();
}

void TLoginDialog::Prepare(const QString& caption, const QString& prompt, const QString& login,
                           const QString& password) {
    // Translates first, so the caption and prompt set next replace any translated texts.
    TranslateForm(this);
    setWindowTitle(caption);
    GroupBox1->setTitle(prompt);
    LoginEd->setText(login);
    PasswordEd->setText(password);
    // A password passed in means one was stored, so the box starts ticked.
    RemembCB->setChecked(!password.isEmpty());
    // setText emits textChanged only when the text actually changes, so this call also covers
    // empty values passed in.
    EditChange();
    // With no main window, CenterOn falls back to the screen.
    CenterOn(this, MainForm());
}

void TLoginDialog::EditChange() {
    // Return in an empty field must not confirm either: the default button
    // follows the enabled state.
    OKBtn->setEnabled(!LoginEd->text().isEmpty() && !PasswordEd->text().isEmpty());
}

bool TLoginDialog::Execute(const QString& caption, const QString& prompt, QString& login, QString& password,
                           bool& remember) {
    TLoginDialog dialog;
    dialog.Prepare(caption, prompt, login, password);
    // On Cancel or close, the caller's login, password and remember flag are left untouched.
    if (dialog.exec() != QDialog::Accepted) return false;
    // accept() can come from elsewhere than the button (a test, the platform);
    // an empty field is never a confirmation.
    if (dialog.LoginEd->text().isEmpty() || dialog.PasswordEd->text().isEmpty()) return false;
    login = dialog.LoginEd->text();
    password = dialog.PasswordEd->text();
    // All three outputs are written together, and only after both fields were checked as
    // non-empty.
    remember = dialog.RemembCB->isChecked();
    return true;
}
