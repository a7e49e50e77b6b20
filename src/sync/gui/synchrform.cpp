#include "sync/gui/synchrform.h"

#include "model/itemtypes.h"
#include "model/orpaitem.h"
#include "shell/gui/formutil.h"
#include "shell/gui/translate.h"
#include "shell/textids.h"
#include "sync/gui/prevtextform.h"
#include "sync/gui/versionsview.h"
#include "sync/syncitems.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyledItemDelegate>

namespace {

constexpr int kTypeColumn = 0;
constexpr int kArrowColumn = 2;
constexpr int kKindIconSize = 16;
// The versions pane under the list pushes the buttons down by its height.
constexpr int kVersionsHeight = 150;
constexpr int kVersionsOffset = kVersionsHeight + 6;
// Room around a header caption: the style's margins and the sort-free
// section's padding.
constexpr int kHeaderPadding = 12;
constexpr int kArrowSize = 15;
constexpr qint64 kDoubleClickGuardMSecs = 600;
constexpr int kRecordRole = Qt::UserRole;
constexpr int kArrowRole = Qt::UserRole + 1;

TSyncItems* recordOf(const QTreeWidgetItem* row) {
    // The row keeps the record's address as a number; the record outlives the row.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return row ? reinterpret_cast<TSyncItems*>(row->data(0, kRecordRole).value<quintptr>()) : nullptr;
}

QString withLineFeeds(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

qint64 monotonicMSecs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// Draws every cell itself: the rows hold three lines of text, and the arrow
// column shows the picture of the record's direction.
class TSyncItemDelegate : public QStyledItemDelegate {
public:
    explicit TSyncItemDelegate(TSynchrForm* form) : QStyledItemDelegate(form), FForm(form) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect cell = option.rect;
        // The selection stays visible when the list loses the focus.
        const QPalette& palette = option.palette;
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->fillRect(cell,
                          palette.brush(QPalette::Active, selected ? QPalette::Highlight : QPalette::Base));
        const QRect inner = cell.adjusted(3, 2, 0, 0);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull()) {
            icon.paint(painter, QRect(inner.topLeft() + QPoint(0, 1), QSize(kKindIconSize, kKindIconSize)));
        } else if (index.column() == kArrowColumn) {
            const int direction = index.data(kArrowRole).toInt();
            if (direction >= 0 && direction < FForm->ArrowIL.size())
                painter->drawPixmap(inner.topLeft() + QPoint(0, 1), FForm->ArrowIL.at(direction));
        } else {
            painter->setPen(
                palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));
            painter->setFont(option.font);
            // No mnemonic flag: an "&" in a name is shown as it is.
            painter->drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs,
                              index.data(Qt::DisplayRole).toString());
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), FForm->RowHeight());
    }

private:
    TSynchrForm* FForm;
};

} // namespace

// ---------------------------------------------------------------------------
// TSyncListView

TSyncListView::TSyncListView(QWidget* parent) : QTreeWidget(parent) {}

void TSyncListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && OnClick) OnClick(event->position().toPoint());
}

void TSyncListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick();
}

void TSyncListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QTreeWidget::drawRow(painter, option, index);
    if (!hasFocus() || index.row() != currentIndex().row() || !currentIndex().isValid()) return;
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = option.rect;
    focus.backgroundColor = palette().color(QPalette::Highlight);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
}

// ---------------------------------------------------------------------------
// TSynchrForm

TSynchrForm::TSynchrForm(QWidget* parent) : QDialog(parent), MSecClock(monotonicMSecs) {
    setObjectName(QStringLiteral("SynchrForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(522, 310 + kVersionsOffset);
    SetTag(this, -txConflictingChanges);

    TextLab = new QLabel(this);
    TextLab->setObjectName(QStringLiteral("TextLab"));
    TextLab->setGeometry(8, 8, 505, 33);
    TextLab->setWordWrap(true);
    TextLab->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TextLab->setTextFormat(Qt::PlainText);

    SyncItemsLV = new TSyncListView(this);
    SyncItemsLV->setObjectName(QStringLiteral("SyncItemsLV"));
    SyncItemsLV->setGeometry(8, 40, 505, 225);
    SyncItemsLV->setColumnCount(4);
    SyncItemsLV->setRootIsDecorated(false);
    SyncItemsLV->setIndentation(0);
    SyncItemsLV->setUniformRowHeights(true);
    SyncItemsLV->setItemsExpandable(false);
    SyncItemsLV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SyncItemsLV->setSelectionMode(QAbstractItemView::SingleSelection);
    SyncItemsLV->setSelectionBehavior(QAbstractItemView::SelectRows);
    SyncItemsLV->setAllColumnsShowFocus(true);
    SyncItemsLV->setItemDelegate(new TSyncItemDelegate(this));
    SyncItemsLV->header()->setSectionsClickable(false);
    SyncItemsLV->header()->setSectionsMovable(false);
    SyncItemsLV->header()->setStretchLastSection(false);
    const int widths[] = {48, 192, 48, 192};
    for (int i = 0; i < 4; ++i)
        SyncItemsLV->header()->resizeSection(i, widths[i]);
    SyncItemsLV->headerItem()->setText(0, QString());
    SyncItemsLV->OnClick = [this](const QPoint& pos) { SyncItemsLVClick(pos); };
    SyncItemsLV->OnDblClick = [this] { SyncItemsLVDblClick(); };
    connect(SyncItemsLV, &QTreeWidget::currentItemChanged, this, [this] { ShowSelectedVersions(); });

    // Below the list, the selected conflict's two versions, as the
    // comparison window shows them, so that the user can choose without
    // opening it row by row.
    VersionsView = new TVersionsView(this);
    VersionsView->setObjectName(QStringLiteral("VersionsView"));
    VersionsView->setGeometry(8, 272, 505, kVersionsHeight);
    VersionsView->setSizes({250, 250});

    OKBtn = new QPushButton(this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(308, 276 + kVersionsOffset, 104, 26);
    OKBtn->setDefault(true);
    SetTag(OKBtn, -txSynchronize);
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(424, 276 + kVersionsOffset, 80, 26);
    SetTag(CancelBtn, -txCancel);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TSynchrForm::~TSynchrForm() = default;

void TSynchrForm::Prepare(TSyncItemsList& items, const QString& captions, const QString& text) {
    FItems = &items;
    TextLab->setText(withLineFeeds(text));
    const QStringList parts = withLineFeeds(captions).split(u'\n');
    for (int i = 0; i < 4; ++i)
        SyncItemsLV->headerItem()->setText(i, i < parts.size() ? parts.at(i) : QString());
    FitHeaders();
    CenterOn(this, MainForm());
}

bool TSynchrForm::ShowSyncPreview(TSyncItemsList& items, const QString& captions, const QString& text) {
    TSynchrForm form;
    form.Prepare(items, captions, text);
    return form.exec() == QDialog::Accepted;
}

void TSynchrForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TSynchrForm::FormShow() {
    TranslateForm(this);

    // High-resolution screens get the arrows drawn at their own resolution
    // instead of stretched pictures.
    const qreal ratio = devicePixelRatioF();
    ArrowIL.clear();
    for (int direction = 0; direction < 3; ++direction)
        ArrowIL << ArrowImage(direction, ratio);

    SyncItemsLV->clear();
    // Three lines of text in every row.
    FRowHeight = 3 * QFontMetrics(font()).height() + kArrowSize;
    if (!FItems) return;
    for (int i = 0; i < FItems->Count(); ++i) {
        TSyncItems* record = FItems->Items(i);
        auto* row = new QTreeWidgetItem(SyncItemsLV);
        row->setData(0, kRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
        record->Direction = DefaultDirection(*record);
        if (record->Item1) {
            row->setText(1, PreviewORPAText(*record));
            row->setIcon(kTypeColumn, KindIcon(ItemTypeOfID(record->Item1.idItem())));
        }
        row->setText(3, PreviewOutlookText(*record));
        showArrow(row, record->Direction);
    }
    // Again now that the list is polished: its frame and scroll bar have
    // their real widths only from here on.
    FitHeaders();
    // The pane below shows a conflict from the start.
    if (SyncItemsLV->topLevelItemCount() > 0) SyncItemsLV->setCurrentItem(SyncItemsLV->topLevelItem(0));
    ShowSelectedVersions();
}

QIcon TSynchrForm::KindIcon(TItemType type) {
    // The pictures live in the GUI library's resources, which a static
    // library only brings along when asked.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(kindicons);
        return true;
    }();
    (void)loaded;
    const char* name = nullptr;
    switch (type) {
    case TItemType::itContact:
    case TItemType::itContGroup:
        name = "contact";
        break;
    case TItemType::itTask:
        name = "event";
        break;
    case TItemType::itToDo:
        name = "todo";
        break;
    case TItemType::itNote:
    case TItemType::itNoteTab:
        name = "note";
        break;
    default:
        return QIcon();
    }
    QIcon icon;
    icon.addFile(QStringLiteral(":/kinds/%1.png").arg(QLatin1String(name)));
    icon.addFile(QStringLiteral(":/kinds/%1@2x.png").arg(QLatin1String(name)));
    return icon;
}

void TSynchrForm::FitHeaders() {
    // The captions come from the language file and may be longer than the
    // narrow columns; a column grows to its caption, and what it needs is
    // taken from the free room at the right, then from the Outlook column.
    QHeaderView* header = SyncItemsLV->header();
    const QFontMetrics metrics(header->font());
    const int widths[] = {48, 192, 48, 192};
    int sizes[4];
    int total = 0;
    for (int i = 0; i < 4; ++i) {
        const int caption = metrics.horizontalAdvance(SyncItemsLV->headerItem()->text(i)) + kHeaderPadding;
        sizes[i] = std::max(widths[i], i == kTypeColumn ? std::max(caption, kKindIconSize + 8) : caption);
        total += sizes[i];
    }
    // The room of the list without its frame and with a vertical scroll
    // bar, which a few rows of three lines already need.
    const int room =
        SyncItemsLV->width() - 2 * SyncItemsLV->frameWidth() -
        std::max(SyncItemsLV->verticalScrollBar()->sizeHint().width(),
                 SyncItemsLV->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, SyncItemsLV));
    if (total > room) {
        const int taken = std::min(total - room, sizes[3] - widths[3] / 2);
        sizes[3] -= taken;
        // A caption longer than all that: it is cut rather than the list
        // scrolled sideways.
        sizes[kArrowColumn] = std::max(widths[kArrowColumn], sizes[kArrowColumn] - (total - taken - room));
    }
    for (int i = 0; i < 4; ++i)
        header->resizeSection(i, sizes[i]);
}

void TSynchrForm::VersionTexts(const TSyncItems& record, QString& left, QString& right) {
    TORPAItem* orpa = record.Item1.get();
    TORPAItem* outlook = record.Item2.get();
    left = orpa ? orpa->FullText() : QString();
    right = outlook ? outlook->FullText() : record.Text2;
}

void TSynchrForm::ShowSelectedVersions() {
    TSyncItems* record = recordOf(SyncItemsLV->currentItem());
    if (!record) {
        VersionsView->clear();
        return;
    }
    QString left, right;
    VersionTexts(*record, left, right);
    VersionsView->setTexts(left, right);
}

void TSynchrForm::showArrow(QTreeWidgetItem* row, int direction) {
    row->setData(kArrowColumn, kArrowRole, direction);
}

int TSynchrForm::ArrowIndex(int row) const {
    const QTreeWidgetItem* item = SyncItemsLV->topLevelItem(row);
    return item ? item->data(kArrowColumn, kArrowRole).toInt() : -1;
}

void TSynchrForm::SyncItemsLVClick(const QPoint& pos) {
    QTreeWidgetItem* row = SyncItemsLV->itemAt(pos);
    TSyncItems* record = recordOf(row);
    if (!record || SyncItemsLV->header()->logicalIndexAt(pos.x()) != kArrowColumn) return;
    const int direction = (row->data(kArrowColumn, kArrowRole).toInt() + 1) % 3;
    record->Direction = direction;
    showArrow(row, direction);
    FArrowClicked = true;
    FLastArrowClick = MSecClock();
}

void TSynchrForm::SyncItemsLVDblClick() {
    // Clicking an arrow quickly twice is a double click too; it must only turn the arrow.
    if (FArrowClicked && MSecClock() - FLastArrowClick < kDoubleClickGuardMSecs) return;
    const QList<QTreeWidgetItem*> selected = SyncItemsLV->selectedItems();
    TSyncItems* record = selected.isEmpty() ? nullptr : recordOf(selected.first());
    if (!record) return;
    QString left, right;
    VersionTexts(*record, left, right);
    ShowPreviewText(left, right);
}

QPixmap TSynchrForm::ArrowImage(int direction, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(kArrowSize, kArrowSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath path;
    QColor color;
    if (direction == sdNone) {
        // A barred circle: nothing travels.
        path.addEllipse(QPointF(7.5, 7.5), 5.0, 5.0);
        path.moveTo(4.0, 11.0);
        path.lineTo(11.0, 4.0);
        color = QColor(128, 128, 128);
    } else {
        // ORPA is the left column and Outlook the right one.
        const bool toRight = direction == sdORPAToOutlook;
        const double tail = toRight ? 1.5 : 13.5;
        const double head = toRight ? 13.5 : 1.5;
        const double wing = toRight ? 8.5 : 6.5;
        path.moveTo(tail, 7.5);
        path.lineTo(head, 7.5);
        path.moveTo(wing, 3.0);
        path.lineTo(head, 7.5);
        path.lineTo(wing, 12.0);
        color = toRight ? QColor(0, 110, 40) : QColor(0, 70, 170);
    }
    // A light rim keeps the arrow visible on the selection colour as well.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    return pixmap;
}
