#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class TVersionsView;
class QWidget;

// The two full texts of a conflict side by side: the ORPA version on the
// left, the Outlook version on the right, the lines that differ marked.
class TPreviewTextForm : public QDialog {
    Q_OBJECT
public:
    explicit TPreviewTextForm(QWidget* parent = nullptr);

    void setTexts(const QString& left, const QString& right);

    TVersionsView* Splitter1; // the two versions, differing lines marked
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo2;
    QWidget* Panel1;
    QPushButton* CloseBtn;
};

// Shows the two texts in a TPreviewTextForm and waits until it is closed.
void ShowPreviewText(const QString& left, const QString& right);
