#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QTreeWidget>
#include <functional>

enum class TItemType : int;
class QLabel;
class TVersionsView;
class QPushButton;
struct TSyncItems;
class TSyncItemsList;

// The conflict list of the preview. It reports plain clicks and double
// clicks with their place, and draws the focus frame around the whole row
// (the cells themselves are drawn by the preview's delegate).
class TSyncListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TSyncListView(QWidget* parent = nullptr);
    std::function<void(const QPoint&)> OnClick; // viewport coordinates
    std::function<void()> OnDblClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
};

// The preview of the items changed on both sides: one row per conflict, the
// ORPA version left, the Outlook version right, and between them the arrow
// that says which version overwrites the other. A click on the arrow turns
// it; the chosen direction is written back into the record at once.
class TSynchrForm : public QDialog {
    Q_OBJECT
public:
    explicit TSynchrForm(QWidget* parent = nullptr);
    ~TSynchrForm() override;

    // Takes the conflict list (not owned), the column captions (one per line;
    // missing ones stay empty) and the explanatory text.
    void Prepare(TSyncItemsList& items, const QString& captions, const QString& text);
    // Shows the window modally; true when the choices were confirmed.
    static bool ShowSyncPreview(TSyncItemsList& items, const QString& captions, const QString& text);

    // The arrow shown in a row (a direction, 0..2), or -1 for no such row.
    int ArrowIndex(int row) const;
    // The arrow picture of a direction: 0 ORPA to Outlook, 1 Outlook to ORPA,
    // 2 no transfer.
    static QPixmap ArrowImage(int direction, qreal devicePixelRatio = 1.0);
    int RowHeight() const { return FRowHeight; }
    // The picture of a kind in the "Type" column; none for kinds a run
    // never shows.
    static QIcon KindIcon(TItemType type);
    // The two versions of a conflict as the comparison shows them.
    static void VersionTexts(const TSyncItems& record, QString& left, QString& right);

    // Milliseconds of a monotonic clock; the double-click guard reads it, and
    // tests replace it so that they need not wait.
    std::function<qint64()> MSecClock;

    QLabel* TextLab;
    TSyncListView* SyncItemsLV;
    TVersionsView* VersionsView; // the selected row's two versions
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QList<QPixmap> ArrowIL;
    TSyncItemsList* FItems = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void SyncItemsLVClick(const QPoint& pos);
    void SyncItemsLVDblClick();
    void showArrow(QTreeWidgetItem* row, int direction);
    void FitHeaders();
    void ShowSelectedVersions();

    int FRowHeight = 0;
    bool FArrowClicked = false;
    qint64 FLastArrowClick = 0;
};
