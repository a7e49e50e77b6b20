/*
 * Tests the preview window for conflicting changes (TSynchrForm) by driving it with simulated
 * mouse input. The window is checked for its default directions, captions, column widths, kind
 * icons, text comparison pane and the line diff used by TVersionsView. init builds four conflicts
 * in a sandbox that has the preview language installed. showForm gives the form a fake millisecond
 * clock read from FNow, so that timing rules such as ignoring a double click right after an arrow
 * click are exact. Modal windows block the test thread, so TTextWindowWatch and onPreview poll
 * with 5 ms timers that keep firing inside the nested modal loop. From there they read and close
 * each window.
 */
#include "app/gui/desktopui.h"
#include "conflictfixture.h"
#include "languagefixture.h"
#include "platformsandbox.h"
#include "shell/language.h"
#include "shell/ui.h"
#include "sync/gui/prevtextform.h"
#include "sync/gui/synchrform.h"
#include "sync/gui/versionsview.h"
#include "testitems.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace testsupport;

namespace {

// Closes every text window that comes up and keeps what it showed, so that a
// double click that should open nothing cannot hang the test either.
class TTextWindowWatch {
public:
    // Polling starts at once, so a text window opened later by a double click is handled within
    // that double click's nested loop and the call returns.
    TTextWindowWatch() {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            // qobject_cast gives null when there is no modal widget or it is another kind, so only
            // text windows are read and closed.
            if (auto* form = qobject_cast<TPreviewTextForm*>(QApplication::activeModalWidget())) {
                // The memos are read as the window shows them, so line breaks already appear
                // converted: the item text "John\r\nSmith" is seen as "John\nSmith".
                Opened << qMakePair(form->Memo1->toPlainText(), form->Memo2->toPlainText());
                Titles << form->windowTitle();
                // Clicking Close ends the modal loop; without it the test would block for good.
                form->CloseBtn->click();
            }
        });
        FTimer.start();
    }
    // One pair per opened window, in opening order; Titles has the same order.
    QList<QPair<QString, QString>> Opened;
    QStringList Titles;

private:
    // Stopped when the watch is destroyed, so the watch must outlive every double click it should
    // catch.
    QTimer FTimer;
};

// Runs action on the preview window once it is shown modally.
void onPreview(std::function<void(TSynchrForm*)> action) {
    // Allocated on the heap because the action runs later, inside the modal loop that
    // ShowSyncPreview starts after this function has returned.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* form = qobject_cast<TSynchrForm*>(QApplication::activeModalWidget())) {
            // Stopping before the action runs means each onPreview call handles exactly one shown
            // window, and the next window needs a new call.
            timer->stop();
            timer->deleteLater();
            action(form);
        }
    });
    timer->start();
}

// The x position comes from the header section's viewport position plus half its width, and y is
// the row rectangle's centre. It is only valid once the form is shown and laid out.
QPoint cellCenter(TSynchrForm* form, int row, int column) {
    const QRect rect = form->SyncItemsLV->visualItemRect(form->SyncItemsLV->topLevelItem(row));
    const QHeaderView* header = form->SyncItemsLV->header();
    return QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                  rect.center().y());
}

void clickCell(TSynchrForm* form, int row, int column) {
    // Clicks go to the tree's viewport, which is where item mouse events arrive, at the cell
    // centre with no modifiers.
    QTest::mouseClick(form->SyncItemsLV->viewport(), Qt::LeftButton, {}, cellCenter(form, row, column));
}

// What the window system delivers for a double click: a click, then the
// second press as a double click, then its release.
void doubleClickCell(TSynchrForm* form, int row, int column) {
    QWidget* viewport = form->SyncItemsLV->viewport();
    const QPoint pos = cellCenter(form, row, column);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, pos);
}

} // namespace

// Each test slot runs between init and cleanup, so every test starts with a fresh list, fresh
// records and FNow at 100000.
class TestSynchrForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void opensWithNewerSideWinning();
    void captions_data();
    void captions();
    void arrowClicksCycle();
    void doubleClickOpensTextsUnlessRightAfterArrowClick();
    void confirmAndCancel();
    void typeColumnShowsTheKind();
    void headersFitTheirCaptions();
    void selectedRowShowsBothVersionsMarked();
    void differingLines_data();
    void differingLines();

private:
    // The sandbox must exist before the language is installed into it, and it is released last in
    // cleanup.
    std::unique_ptr<testsupport::TPlatformSandbox> FBox;
    std::unique_ptr<TTestItemList> FList;
    // These records point at items owned by FList, so they are cleared before FList is reset.
    TSyncItemsList FItems;
    // Milliseconds returned by the form's MSecClock; tests only ever add to it to cross timing
    // limits.
    qint64 FNow = 0;

    void showForm(TSynchrForm& form, const QString& captions = QString());
};

void TestSynchrForm::init() {
    FBox = std::make_unique<testsupport::TPlatformSandbox>();
    installPreviewLanguage(*FBox);
    FList = std::make_unique<TTestItemList>();
    FItems.Clear();
    // Outlook newer by 1 s, ORPA newer by 1 s, both equal, Outlook time unknown.
    addConflict(FItems, FList->add(QStringLiteral("Smith, John"), baseTime()), QStringLiteral("John Smith"),
                1);
    // The last argument shifts Outlook's change time from baseTime in seconds. With 1, row 0 shows
    // ORPA at 10:00:00 and Outlook at 10:00:01; with -1 here, ORPA is newer.
    addConflict(FItems, FList->add(QStringLiteral("Baker & Sons"), baseTime()), QStringLiteral("Baker"), -1);
    addConflict(FItems, FList->add(QStringLiteral("Equal"), baseTime()), QStringLiteral("Equal"), 0);
    TSyncItems* unknown =
        addConflict(FItems, FList->add(QStringLiteral("Unknown"), baseTime()), QStringLiteral("No time"), 0);
    // A zero LastChanged2 makes Outlook's time unknown, so row 3 shows only "No time" with no
    // "Changed:" line.
    unknown->LastChanged2 = 0;
    FNow = 100000;
}

void TestSynchrForm::cleanup() {
    FItems.Clear();
    FList.reset();
    // Drops the TDesktopUI installed by confirmAndCancel so it cannot leak into later tests.
    SetUI(nullptr);
    FBox.reset();
}

void TestSynchrForm::showForm(TSynchrForm& form, const QString& captions) {
    // The lambda reads FNow on every call, so later changes to FNow count for the next click.
    form.MSecClock = [this] { return FNow; };
    // An empty captions string selects the language's captions.
    form.Prepare(FItems, captions.isEmpty() ? GetText(1206) : captions, GetText(1204));
    form.show();
    // Waiting for exposure makes visualItemRect and the header positions used by clickCell valid.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
}

void TestSynchrForm::opensWithNewerSideWinning() {
    TSynchrForm form;
    showForm(form);
    QCOMPARE(form.SyncItemsLV->topLevelItemCount(), 4);
    // Only the row whose Outlook side is newer gets Outlook to ORPA; an ORPA side that is newer,
    // an equal time and an unknown Outlook time all default to ORPA to Outlook.
    const QList<int> expected = {sdOutlookToORPA, sdORPAToOutlook, sdORPAToOutlook, sdORPAToOutlook};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(form.ArrowIndex(i), expected.at(i));
        // Prepare writes the default into each record as well as onto the arrow.
        QCOMPARE(FItems.Items(i)->Direction, expected.at(i));
    }

    QCOMPARE(form.SyncItemsLV->topLevelItem(0)->text(1),
             QStringLiteral("Smith, John\nChanged: 5/3/2024 10:00:00"));
    QCOMPARE(form.SyncItemsLV->topLevelItem(0)->text(3),
             QStringLiteral("John Smith\nChanged: 5/3/2024 10:00:01"));
    // The type column carries only an icon, and the title and time go in columns 1 and 3.
    QCOMPARE(form.SyncItemsLV->topLevelItem(0)->text(0), QString());
    QCOMPARE(form.SyncItemsLV->topLevelItem(3)->text(3), QStringLiteral("No time"));

    // Every row holds three lines of text.
    const int rowHeight = form.SyncItemsLV->visualItemRect(form.SyncItemsLV->topLevelItem(0)).height();
    QVERIFY2(rowHeight >= 3 * QFontMetrics(form.font()).height(), qPrintable(QString::number(rowHeight)));
    QCOMPARE(form.windowTitle(), QStringLiteral("Conflicting changes"));
    QCOMPARE(form.OKBtn->text(), QStringLiteral("Synchronize"));
    QCOMPARE(form.CancelBtn->text(), QStringLiteral("Cancel"));
    QCOMPARE(form.TextLab->text(), QStringLiteral("Changed on both sides.\nClick an arrow."));
    // The ORPA column has a fixed 192 px width.
    QCOMPARE(form.SyncItemsLV->header()->sectionSize(1), 192);

    // The three pictures differ from each other and from an empty one.
    QImage empty(15, 15, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    QList<QImage> images;
    for (int direction = 0; direction < 3; ++direction) {
        // Converting to the empty image's format makes the == comparison pixel by pixel;
        // directions 0 to 2 each have a 15×15 picture.
        const QImage image = TSynchrForm::ArrowImage(direction).toImage().convertToFormat(empty.format());
        QCOMPARE(image.size(), QSize(15, 15));
        QVERIFY(image != empty);
        QVERIFY(!images.contains(image));
        images << image;
    }
    // Painting the rows, the selected one included, must not trip over anything.
    form.SyncItemsLV->setCurrentItem(form.SyncItemsLV->topLevelItem(1));
    form.SyncItemsLV->setFocus();
    // A null grab would mean painting the rows failed.
    QVERIFY(!form.grab().isNull());
}

void TestSynchrForm::captions_data() {
    QTest::addColumn<QString>("captions");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("four") << QStringLiteral("Type\rORPA\rDirection\rOutlook")
                          << QStringList{"Type", "ORPA", "Direction", "Outlook"};
    QTest::newRow("two") << QStringLiteral("Type\rORPA") << QStringList{"Type", "ORPA", "", ""};
    // A CR LF pair is one break, not an empty caption, so "A\r\nB\nC" gives A, B, C and leaves the
    // fourth caption empty.
    QTest::newRow("line feeds") << QStringLiteral("A\r\nB\nC") << QStringList{"A", "B", "C", ""};
    QTest::newRow("none") << QString() << QStringList{"", "", "", ""};
    // Only four columns exist, so a fifth caption is dropped.
    QTest::newRow("five") << QStringLiteral("1\r2\r3\r4\r5") << QStringList{"1", "2", "3", "4"};
}

void TestSynchrForm::captions() {
    QFETCH(QString, captions);
    QFETCH(QStringList, expected);
    TSynchrForm form;
    // The form is not shown here, because Prepare alone fills the header texts.
    form.Prepare(FItems, captions, QString());
    for (int i = 0; i < 4; ++i)
        QCOMPARE(form.SyncItemsLV->headerItem()->text(i), expected.at(i));
}

void TestSynchrForm::arrowClicksCycle() {
    TSynchrForm form;
    showForm(form);
    // Direction values are cyclic: row 0 starts at Outlook to ORPA (1) and clicks take it to none
    // (2), ORPA to Outlook (0), then back to 1.
    const QList<int> after = {sdNone, sdORPAToOutlook, sdOutlookToORPA};
    for (int click = 0; click < 3; ++click) {
        // Keeps the clicks a second apart on the fake clock.
        FNow += 1000;
        clickCell(&form, 0, 2);
        QCOMPARE(form.ArrowIndex(0), after.at(click));
        QCOMPARE(FItems.Items(0)->Direction, after.at(click));
    }
    // Clicks beside the arrow, or on another row's arrow, leave this one alone.
    clickCell(&form, 0, 1);
    clickCell(&form, 0, 3);
    clickCell(&form, 0, 0);
    // Row 1 moves from ORPA to Outlook (0) to Outlook to ORPA (1), which is checked below, while
    // row 0 stays.
    clickCell(&form, 1, 2);
    QCOMPARE(form.ArrowIndex(0), sdOutlookToORPA);
    QCOMPARE(FItems.Items(0)->Direction, sdOutlookToORPA);
    QCOMPARE(FItems.Items(1)->Direction, sdOutlookToORPA);
    // Below the last row there is nothing to click.
    QTest::mouseClick(form.SyncItemsLV->viewport(), Qt::LeftButton, {},
                      QPoint(cellCenter(&form, 0, 2).x(), form.SyncItemsLV->viewport()->height() - 2));
    // After a click in empty space, each arrow still matches the direction stored in its record.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(form.ArrowIndex(i), FItems.Items(i)->Direction);
}

void TestSynchrForm::doubleClickOpensTextsUnlessRightAfterArrowClick() {
    // Giving row 1 an Outlook item makes its Outlook side show that item's full text instead of
    // the record's text.
    FItems.Items(1)->Item2 =
        FList->add(QStringLiteral("Other"), baseTime(), QStringLiteral("Outlook as item"));
    static_cast<TTestItem*>(FItems.Items(0)->Item1.get())->Full = QStringLiteral("John\r\nSmith");
    TSynchrForm form;
    showForm(form);
    TTextWindowWatch watch;

    // Nothing clicked yet: a double click opens the two texts.
    doubleClickCell(&form, 0, 1);
    QCOMPARE(watch.Opened.size(), 1);
    QCOMPARE(watch.Opened.at(0).first, QStringLiteral("John\nSmith"));
    QCOMPARE(watch.Opened.at(0).second, QStringLiteral("John Smith (Outlook)"));
    QCOMPARE(watch.Titles.at(0), QStringLiteral("Compare versions"));

    // Within 600 ms of an arrow click nothing opens, from 600 ms on it does.
    const int arrowBefore = form.ArrowIndex(0);
    // This arrow click stamps the time that the 600 ms limit counts from.
    clickCell(&form, 0, 2);
    FNow += 599;
    doubleClickCell(&form, 0, 1);
    QCOMPARE(watch.Opened.size(), 1);
    FNow += 1;
    // Exactly 600 ms after the arrow click the double click opens, so the limit is exclusive below
    // 600.
    doubleClickCell(&form, 0, 1);
    QCOMPARE(watch.Opened.size(), 2);
    // Double clicks on the title column do not turn arrows; only the single arrow click did.
    QCOMPARE(form.ArrowIndex(0), (arrowBefore + 1) % 3);

    // Clicking an arrow twice quickly turns it twice and opens nothing.
    FNow += 5000;
    const int before = form.ArrowIndex(2);
    // The simulated double click is a click plus a double click event, each turning the arrow
    // once. The second one falls within 600 ms of the first, so no window opens.
    doubleClickCell(&form, 2, 2);
    QCOMPARE(watch.Opened.size(), 2);
    QCOMPARE(form.ArrowIndex(2), (before + 2) % 3);

    // A record with an Outlook item shows that item's full text.
    FNow += 5000;
    doubleClickCell(&form, 1, 3);
    QCOMPARE(watch.Opened.size(), 3);
    QCOMPARE(watch.Opened.at(2).second, QStringLiteral("Outlook as item"));
}

void TestSynchrForm::confirmAndCancel() {
    // ShowSyncPreview goes through this UI, which opens the form modally; the actions queued by
    // onPreview run inside that modal loop.
    SetUI(std::make_shared<TDesktopUI>());
    // Cancel after turning an arrow: not confirmed.
    QString shownText, shownCaption;
    onPreview([&](TSynchrForm* form) {
        shownText = form->TextLab->text();
        // Header column 3 holds the Outlook caption.
        shownCaption = form->SyncItemsLV->headerItem()->text(3);
        clickCell(form, 1, 2);
        form->CancelBtn->click();
    });
    QVERIFY(!ShowSyncPreview(FItems, GetText(1206), GetText(1204)));
    QCOMPARE(shownText, QStringLiteral("Changed on both sides.\nClick an arrow."));
    QCOMPARE(shownCaption, QStringLiteral("Outlook"));

    // Every arrow turned to "no transfer" and confirmed: the choice comes back.
    onPreview([](TSynchrForm* form) {
        // At most three clicks per row reach direction none from any start, because the arrows
        // cycle through three values.
        for (int row = 0; row < form->SyncItemsLV->topLevelItemCount(); ++row)
            for (int k = 0; k < 3 && form->ArrowIndex(row) != sdNone; ++k)
                clickCell(form, row, 2);
        form->OKBtn->click();
    });
    QVERIFY(ShowSyncPreview(FItems, GetText(1206), GetText(1204)));
    // After OK the records hold the choices made in the window.
    for (int i = 0; i < FItems.Count(); ++i)
        QCOMPARE(FItems.Items(i)->Direction, sdNone);

    // Closing by the title bar is no confirmation either.
    onPreview([](TSynchrForm* form) { form->close(); });
    QVERIFY(!ShowSyncPreview(FItems, GetText(1206), GetText(1204)));
}

void TestSynchrForm::typeColumnShowsTheKind() {
    // One conflict of each kind a run reconciles, each from a list of its kind.
    const TItemType kinds[] = {TItemType::itContact, TItemType::itTask, TItemType::itToDo, TItemType::itNote};
    // Each list must live as long as the records that point at its items, so the lists are kept in
    // this vector.
    std::vector<std::unique_ptr<TTestItemList>> lists;
    TSyncItemsList conflicts;
    for (TItemType kind : kinds) {
        lists.push_back(std::make_unique<TTestItemList>(kind));
        addConflict(conflicts, lists.back()->add(QStringLiteral("Item"), baseTime()), QStringLiteral("Item"),
                    1);
    }
    TSynchrForm form;
    form.Prepare(conflicts, GetText(1206), GetText(1204));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QList<QImage> pictures;
    for (int row = 0; row < 4; ++row) {
        const QIcon icon = form.SyncItemsLV->topLevelItem(row)->icon(0);
        QVERIFY2(!icon.isNull(), qPrintable(QString::number(row)));
        // Icons are compared as 16×16 pixmaps, so two kinds with the same picture fail here.
        const QImage picture = icon.pixmap(16, 16).toImage();
        QVERIFY(!picture.isNull());
        QVERIFY2(!pictures.contains(picture), "two kinds share a picture");
        pictures << picture;
        // The column holds the picture only, no text.
        QCOMPARE(form.SyncItemsLV->topLevelItem(row)->text(0), QString());
    }
    // The cell is painted with its picture: the type column is not blank.
    const QImage shot = form.SyncItemsLV->viewport()->grab().toImage();
    const QRect cell = form.SyncItemsLV->visualItemRect(form.SyncItemsLV->topLevelItem(1));
    // The background is sampled 40 px into row 1 near its bottom edge. The loops then look for any
    // differing pixel in the 16×16 square starting 3 px in from the cell's top left corner.
    const QColor background = shot.pixelColor(cell.left() + 40, cell.bottom() - 2);
    bool drawn = false;
    for (int x = cell.left() + 3; x < cell.left() + 19 && !drawn; ++x)
        for (int y = cell.top() + 3; y < cell.top() + 19 && !drawn; ++y)
            drawn = shot.pixelColor(x, y) != background;
    QVERIFY(drawn);
    // Kinds a run never shows get no picture.
    QVERIFY(TSynchrForm::KindIcon(TItemType::itMessage).isNull());
}

void TestSynchrForm::headersFitTheirCaptions() {
    // The German captions, and one twice as long as its column.
    for (const QString& captions : {QStringLiteral("Typ\rORPA\rRichtung\rOutlook"),
                                    QStringLiteral("Type\rORPA\rTransfer direction\rOutlook")}) {
        TSynchrForm form;
        showForm(form, captions);
        const QHeaderView* header = form.SyncItemsLV->header();
        const QFontMetrics metrics(header->font());
        int total = 0;
        for (int i = 0; i < 4; ++i) {
            const QString caption = form.SyncItemsLV->headerItem()->text(i);
            // Each section must be at least its caption's text width plus 8 px, even for a caption
            // longer than the column's usual width.
            QVERIFY2(header->sectionSize(i) >= metrics.horizontalAdvance(caption) + 8,
                     qPrintable(caption + QStringLiteral(": ") + QString::number(header->sectionSize(i))));
            total += header->sectionSize(i);
        }
        // Still no horizontal scrolling, and the ORPA column keeps its width.
        QVERIFY2(
            total <= form.SyncItemsLV->viewport()->width(),
            qPrintable(QStringLiteral("%1 of %2").arg(total).arg(form.SyncItemsLV->viewport()->width())));
        // Other columns widen to fit their captions, but the ORPA column stays at 192 px.
        QCOMPARE(header->sectionSize(1), 192);
    }
}

void TestSynchrForm::selectedRowShowsBothVersionsMarked() {
    TTestItemList list;
    TSyncItemsList conflicts;
    TSyncItems* first = addConflict(
        conflicts,
        list.add(QStringLiteral("Smith, John"), baseTime(), QStringLiteral("Name\r\nPhone 1\r\nCity")),
        QStringLiteral("John Smith"), 1);
    first->Text2 = QStringLiteral("Name\r\nPhone 2\r\nCity\r\nE-mail");
    TSyncItems* second =
        addConflict(conflicts, list.add(QStringLiteral("Same"), baseTime(), QStringLiteral("A\nB")),
                    QStringLiteral("Same"), 1);
    second->Text2 = QStringLiteral("A\nB");

    TSynchrForm form;
    form.Prepare(conflicts, GetText(1206), GetText(1204));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The first row is chosen from the start, so the pane is never empty.
    QCOMPARE(form.SyncItemsLV->currentItem(), form.SyncItemsLV->topLevelItem(0));
    QCOMPARE(form.VersionsView->Memo1->toPlainText(), QStringLiteral("Name\nPhone 1\nCity"));
    QCOMPARE(form.VersionsView->Memo2->toPlainText(), QStringLiteral("Name\nPhone 2\nCity\nE-mail"));
    // Marked lines are 0-based: "Phone 1" on the left, and "Phone 2" and "E-mail" on the right.
    QCOMPARE(form.VersionsView->MarkedLines(0), QList<int>{1});
    QCOMPARE(form.VersionsView->MarkedLines(1), (QList<int>{1, 3}));
    // One extra selection per marked line, so the two marks on the right give two.
    QCOMPARE(form.VersionsView->Memo2->extraSelections().size(), 2);

    // Clicking the title cell makes row 1 current and refills the pane with its identical texts,
    // which leave nothing marked.
    clickCell(&form, 1, 1);
    QCOMPARE(form.VersionsView->Memo1->toPlainText(), QStringLiteral("A\nB"));
    QVERIFY(form.VersionsView->MarkedLines(0).isEmpty());
    QVERIFY(form.VersionsView->Memo1->extraSelections().isEmpty());

    // The comparison window marks the same lines.
    TPreviewTextForm compare;
    // The comparison window, given the same texts, marks the same right-hand lines through its
    // splitter.
    compare.setTexts(QStringLiteral("Name\r\nPhone 1\r\nCity"), first->Text2);
    QCOMPARE(compare.Splitter1->MarkedLines(1), (QList<int>{1, 3}));
}

void TestSynchrForm::differingLines_data() {
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("right");
    QTest::addColumn<QList<int>>("leftMarked");
    QTest::addColumn<QList<int>>("rightMarked");
    // Indexes are 0-based positions of lines outside the common part of both lists.
    QTest::newRow("equal") << QStringList{"a", "b"} << QStringList{"a", "b"} << QList<int>{} << QList<int>{};
    QTest::newRow("line inserted") << QStringList{"a", "c"} << QStringList{"a", "b", "c"} << QList<int>{}
                                   << QList<int>{1};
    QTest::newRow("line removed at the start")
        << QStringList{"x", "a", "b"} << QStringList{"a", "b"} << QList<int>{0} << QList<int>{};
    QTest::newRow("one side empty") << QStringList{"a", "b"} << QStringList{} << QList<int>{0, 1}
                                    << QList<int>{};
    // A moved line is a change on both sides, the rest stays unmarked.
    QTest::newRow("line moved") << QStringList{"a", "b", "c"} << QStringList{"b", "c", "a"} << QList<int>{0}
                                << QList<int>{2};
}

void TestSynchrForm::differingLines() {
    QFETCH(QStringList, left);
    QFETCH(QStringList, right);
    QFETCH(QList<int>, leftMarked);
    QFETCH(QList<int>, rightMarked);
    QList<int> l, r;
    // A static call that fills l and r without needing a form.
    TVersionsView::DifferingLines(left, right, l, r);
    QCOMPARE(l, leftMarked);
    QCOMPARE(r, rightMarked);
}

// QTEST_MAIN creates the QApplication the widgets need, and the moc include provides the code for
// the Q_OBJECT class defined in this file.
QTEST_MAIN(TestSynchrForm)
#include "test_synchrform.moc"
