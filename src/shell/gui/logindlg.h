#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the login and password of a network database.
class TLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit TLoginDialog(QWidget* parent = nullptr);

    // Sets the dialog up from the values handed in (texts, caption, prompt,
    // fields, the remember box ticked when a password is known).
    void Prepare(const QString& caption, const QString& prompt, const QString& login,
                 const QString& password);
    // Shows the dialog modally; on OK the three values are replaced.
    static bool Execute(const QString& caption, const QString& prompt, QString& login, QString& password,
                        bool& remember);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLineEdit* LoginEd;
    QLabel* Label2;
    QLineEdit* PasswordEd;
    QCheckBox* RemembCB;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    static constexpr int kMaxLength = 40;

private:
    void EditChange();
};
