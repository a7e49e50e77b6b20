#include "sync/gui/versionsview.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <vector>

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

// Above this many line pairs the table of the common run would cost more
// memory than a comparison window is worth.
constexpr qsizetype kMaxCompareCells = 4'000'000;

} // namespace

TVersionsView::TVersionsView(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("Splitter1"));
    setHandleWidth(5);
    setOpaqueResize(true);
    setChildrenCollapsible(false);
    Memo1 = makeMemo(QStringLiteral("Memo1"), this);
    Memo2 = makeMemo(QStringLiteral("Memo2"), this);
    addWidget(Memo1);
    addWidget(Memo2);
}

void TVersionsView::DifferingLines(const QStringList& left, const QStringList& right, QList<int>& leftMarked,
                                   QList<int>& rightMarked) {
    leftMarked.clear();
    rightMarked.clear();
    const qsizetype n = left.size(), m = right.size();
    if ((n + 1) * (m + 1) > kMaxCompareCells) {
        for (qsizetype i = 0; i < std::max(n, m); ++i) {
            const bool same = i < n && i < m && left[i] == right[i];
            if (!same && i < n) leftMarked << int(i);
            if (!same && i < m) rightMarked << int(i);
        }
        return;
    }
    // common[i][j]: length of the longest common run of left[i..] and right[j..].
    std::vector<int> common(size_t((n + 1) * (m + 1)), 0);
    auto at = [&](qsizetype i, qsizetype j) -> int& { return common[size_t(i * (m + 1) + j)]; };
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) = left[i] == right[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    qsizetype i = 0, j = 0;
    while (i < n && j < m) {
        if (left[i] == right[j]) {
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            leftMarked << int(i++);
        } else {
            rightMarked << int(j++);
        }
    }
    for (; i < n; ++i)
        leftMarked << int(i);
    for (; j < m; ++j)
        rightMarked << int(j);
}

void TVersionsView::setTexts(const QString& left, const QString& right) {
    const QString l = editorText(left), r = editorText(right);
    Memo1->setPlainText(l);
    Memo2->setPlainText(r);
    // Two empty texts (nothing selected) have nothing to mark.
    if (l.isEmpty() && r.isEmpty()) {
        FMarked[0].clear();
        FMarked[1].clear();
    } else {
        DifferingLines(l.split(u'\n'), r.split(u'\n'), FMarked[0], FMarked[1]);
    }
    mark(Memo1, FMarked[0]);
    mark(Memo2, FMarked[1]);
}

void TVersionsView::mark(QPlainTextEdit* memo, const QList<int>& lines) {
    QList<QTextEdit::ExtraSelection> selections;
    QTextCharFormat format;
    format.setBackground(QColor(255, 236, 150));
    format.setProperty(QTextFormat::FullWidthSelection, true);
    for (int line : lines) {
        const QTextBlock block = memo->document()->findBlockByNumber(line);
        if (!block.isValid()) continue;
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(block);
        selection.format = format;
        selections << selection;
    }
    memo->setExtraSelections(selections);
}
