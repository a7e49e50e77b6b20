#pragma once

#include <QDialog>
#include <QLabel>

class QPushButton;

// A label that reports clicks; the about box's links open their hint.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Help > About: program name and version, the maker's notice and addresses,
// and the translator of the current language.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    // Shows the box modally, owned by the application.
    static void Execute();

    QLabel* Image1;
    QLabel* NameLab;
    TClickLabel* CopyrightLab;
    TClickLabel* WebLab;
    TClickLabel* MailLab;
    QLabel* Label1;
    TClickLabel* TranslatorLab;
    QPushButton* OKBtn;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormKeyDown(QKeyEvent* event);
    // Opens the label's hint with the shell when it has one.
    void OnClick(QLabel* label);
    static void ShowAsLink(QLabel* label);
};
