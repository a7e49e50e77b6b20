#pragma once

#include <QList>
#include <QSplitter>

class QPlainTextEdit;

// Two versions of an item side by side, ORPA on the left and Outlook on the
// right, with the lines that differ between them marked on both sides. The
// comparison window and the change preview's lower pane both show it.
class TVersionsView : public QSplitter {
    Q_OBJECT
public:
    explicit TVersionsView(QWidget* parent = nullptr);

    void setTexts(const QString& left, const QString& right);
    void clear() { setTexts(QString(), QString()); }

    // The lines (0-based) marked as differing: side 0 left, 1 right.
    const QList<int>& MarkedLines(int side) const { return FMarked[side == 0 ? 0 : 1]; }

    // The lines of each text that have no partner in the other, by the
    // longest common run of equal lines. Very long texts are compared line
    // by line at the same place instead, which is enough to point at changes.
    static void DifferingLines(const QStringList& left, const QStringList& right, QList<int>& leftMarked,
                               QList<int>& rightMarked);

    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo2;

private:
    void mark(QPlainTextEdit* memo, const QList<int>& lines);

    QList<int> FMarked[2];
};
