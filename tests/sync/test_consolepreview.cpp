/*
 * Tests the text side of the conflict preview. Covered are the conflict table and full texts
 * written to a QTextStream, the interactive ConsolePreview that reads keys line by line,
 * TConsoleUI with its terminal flag and Conflicts option, the scripted UI, and how a record's ORPA
 * item follows changes to its list. init builds three conflicts whose Outlook times are 1 s newer,
 * 60 s older and equal. Input and output are in-memory strings or QBuffers, so no terminal is
 * needed. directions() reads back each record's Direction as an int. Comparing it with lists such
 * as {1,0,0} shows Outlook to ORPA as 1, ORPA to Outlook as 0 and none as 2.
 */
#include "cli/consoleui.h"
#include "conflictfixture.h"
#include "languagefixture.h"
#include "platformsandbox.h"
#include "scriptedui.h"
#include "shell/language.h"
#include "sync/consolepreview.h"
#include "testitems.h"

#include <QBuffer>
#include <QTextStream>
#include <QtTest>

using namespace testsupport;

class TestConsolePreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void table();
    void fullTexts();
    void choices_data();
    void choices();
    void withoutTerminalNothingIsConfirmed();
    void consoleOptions_data();
    void consoleOptions();
    void scriptedPreview();
    void recordsFollowChangesOfTheirList_data();
    void recordsFollowChangesOfTheirList();

private:
    std::unique_ptr<testsupport::TPlatformSandbox> FBox;
    std::unique_ptr<TTestItemList> FList;
    TSyncItemsList FItems;
    // Directions in record order, as plain ints for comparison with the test data.
    QList<int> directions() const {
        QList<int> result;
        for (int i = 0; i < FItems.Count(); ++i)
            result << FItems.Items(i)->Direction;
        return result;
    }
};

void TestConsolePreview::init() {
    FBox = std::make_unique<testsupport::TPlatformSandbox>();
    installPreviewLanguage(*FBox);
    FList = std::make_unique<TTestItemList>();
    FItems.Clear();
    // Defaults: Outlook newer, ORPA newer, equal.
    addConflict(FItems, FList->add(QStringLiteral("Smith, John"), baseTime()), QStringLiteral("John Smith"),
                1);
    // The long ORPA title checks cutting in the table, and -60 puts Outlook at 09:59:00.
    addConflict(FItems,
                FList->add(QStringLiteral("A very long company name that goes on and on"), baseTime()),
                QStringLiteral("Long"), -60);
    // The CR LF in this Outlook title checks that the table turns line breaks into blanks.
    addConflict(FItems, FList->add(QStringLiteral("Equal"), baseTime()),
                QStringLiteral("Equal\r\nsecond line"), 0);
}

void TestConsolePreview::cleanup() {
    FItems.Clear();
    FList.reset();
    FBox.reset();
}

void TestConsolePreview::table() {
    // Defaults must be set before writing so the arrows show: "<<" for row 1 and ">>" for the
    // other two.
    SetDefaultDirections(FItems);
    QString written;
    QTextStream out(&written);
    WriteConflictTable(out, FItems, GetText(1206), GetText(1204));
    // Empty lines are skipped, leaving the message, the header and one line per conflict: five
    // lines.
    const QStringList lines = written.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    // The line break in the message is written as a blank.
    QCOMPARE(lines.at(0), QStringLiteral("Changed on both sides. Click an arrow."));
    QVERIFY2(lines.at(1).contains(QRegularExpression(QStringLiteral("^ +ORPA +Direction  Outlook$"))),
             qPrintable(lines.at(1)));
    QVERIFY2(lines.at(2).contains(QRegularExpression(QStringLiteral(
                 "^ 1  Smith, John \\(5/3/2024 10:00:00\\) +<< +John Smith \\(5/3/2024 10:00:01\\)$"))),
             qPrintable(lines.at(2)));
    // The arrows stand under their caption, a long title is cut (never its
    // time) so that the columns stay in place, and line breaks become blanks.
    QCOMPARE(lines.at(2).indexOf(QStringLiteral("<<")), lines.at(1).indexOf(QStringLiteral("Direction")));
    QCOMPARE(lines.at(3).indexOf(QStringLiteral(">>")), lines.at(1).indexOf(QStringLiteral("Direction")));
    QVERIFY2(
        lines.at(3).contains(QRegularExpression(QStringLiteral(
            "^ 2  A very long \\w+\\.\\.\\. \\(5/3/2024 10:00:00\\) +>> +Long \\(5/3/2024 09:59:00\\)$"))),
        qPrintable(lines.at(3)));
    QVERIFY2(lines.at(4).contains(QRegularExpression(QStringLiteral(">> +Equal second line \\("))),
             qPrintable(lines.at(4)));
}

// Both full texts of each conflict, under its number; a long one is cut
// after its first lines with the rest counted, and an item that left its
// list says so instead of showing another's text.
void TestConsolePreview::fullTexts() {
    // An empty line inside a full text stays empty, without the four-blank indent other lines get.
    static_cast<TTestItem*>(FList->Get(0))->Full = QStringLiteral("Smith, John\r\n\r\nPhone: 123");
    QStringList many;
    for (int i = 1; i <= kConflictTextLines + 5; ++i)
        many << QStringLiteral("line %1").arg(i);
    // The trailing line break does not count as a line, so exactly 5 lines beyond the limit are
    // reported.
    FItems.Items(1)->Text2 = many.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    // Removing the ORPA item from its list makes conflict 3 print "(no longer there)" for its ORPA
    // side.
    FList->Remove(FList->Get(2));
    QString written;
    QTextStream out(&written);
    WriteConflictTexts(out, FItems);
    const QString expectedStart = QStringLiteral("Conflict 1, ORPA:\n"
                                                 "    Smith, John\n"
                                                 "\n"
                                                 "    Phone: 123\n"
                                                 "Conflict 1, Outlook:\n"
                                                 "    John Smith (Outlook)\n"
                                                 "Conflict 2, ORPA:\n");
    QVERIFY2(written.startsWith(expectedStart), qPrintable(written));
    // Cuts out conflict 2's Outlook text, up to where conflict 3 begins.
    const QString longText = written.section(QStringLiteral("Conflict 2, Outlook:\n"), 1)
                                 .section(QStringLiteral("Conflict 3"), 0, 0);
    QVERIFY2(
        longText.endsWith(QStringLiteral("    line %1\n    ... (5 more lines)\n").arg(kConflictTextLines)),
        qPrintable(longText));
    QVERIFY2(written.endsWith(QStringLiteral("Conflict 3, ORPA:\n    (no longer there)\n"
                                             "Conflict 3, Outlook:\n    Equal\n    second line (Outlook)\n")),
             qPrintable(written));
}

void TestConsolePreview::choices_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QList<int>>("expected");
    const QList<int> defaults = {sdOutlookToORPA, sdORPAToOutlook, sdORPAToOutlook};
    // Keys map to directions as o to 0, l to 1 and s to 2, one conflict per key, in either case
    // and with blanks around them.
    QTest::newRow("one key each") << "o\nl\ns\ny\n" << true << QList<int>{0, 1, 2};
    QTest::newRow("upper case, blanks") << " O \nL\nS\nYes\n" << true << QList<int>{0, 1, 2};
    QTest::newRow("enter keeps the defaults") << "\n\n\ny\n" << true << defaults;
    QTest::newRow("one line") << "ols\ny\n" << true << QList<int>{0, 1, 2};
    // Keys on one line fill consecutive conflicts from the one asked, and "." keeps a default. "l"
    // sets conflict 1 to 1, then ".s" keeps conflict 2 at 0 and sets conflict 3 to 2.
    QTest::newRow("line with defaults") << "l\n.s\ny\n" << true << QList<int>{1, 0, 2};
    // A line with an unknown key is rejected whole ("ox" sets nothing) and the same conflict is
    // asked again.
    QTest::newRow("unknown key asked again") << "x\nox\no\nl\ns\ny\n" << true << QList<int>{0, 1, 2};
    // Four keys for three conflicts are rejected, so the next line "sss" is the one taken.
    QTest::newRow("too many keys asked again") << "ssss\nsss\ny\n" << true << QList<int>{2, 2, 2};
    QTest::newRow("q cancels") << "o\nq\n" << false << QList<int>{0, 0, 0};
    // When input ends before the confirmation, the result is false and choices made so far stay in
    // the records.
    QTest::newRow("input ends") << "o\nl\n" << false << QList<int>{0, 1, 0};
    QTest::newRow("not confirmed") << "ols\nn\n" << false << QList<int>{0, 1, 2};
    QTest::newRow("enter on confirm is no") << "ols\n\n" << false << QList<int>{0, 1, 2};
    // With no input the records still hold the defaults, so defaults are applied before anything
    // is asked.
    QTest::newRow("no input at all") << "" << false << defaults;
}

void TestConsolePreview::choices() {
    QFETCH(QString, input);
    QFETCH(bool, confirmed);
    QFETCH(QList<int>, expected);
    QString source = input;
    QTextStream in(&source, QIODevice::ReadOnly);
    QString written;
    QTextStream out(&written);
    QCOMPARE(ConsolePreview(FItems, GetText(1206), GetText(1204), in, out, true), confirmed);
    // Directions after a refusal do not matter (nothing is written); they
    // show here that an invalid line was not half taken.
    QCOMPARE(directions(), expected);
    // The prompt shows the conflict number and its current arrow, "<<" for conflict 1 by default.
    QVERIFY(written.contains(QStringLiteral("Conflict 1 [<<]: ")));
}

void TestConsolePreview::withoutTerminalNothingIsConfirmed() {
    QString source = QStringLiteral("ols\ny\n");
    QTextStream in(&source, QIODevice::ReadOnly);
    QString written;
    QTextStream out(&written);
    // With the last argument false the table is written but nothing is read and the result is
    // false.
    QVERIFY(!ConsolePreview(FItems, GetText(1206), GetText(1204), in, out, false));
    QCOMPARE(in.readLine(), QStringLiteral("ols")); // nothing was read
    QVERIFY(written.contains(QStringLiteral("John Smith")));

    // The console services: input that is not a terminal is never asked.
    QBuffer input;
    input.setData("ols\ny\n");
    input.open(QIODevice::ReadOnly);
    QBuffer log;
    log.open(QIODevice::WriteOnly);
    TConsoleUI ui(&log);
    ui.setInput(&input, false);
    QVERIFY(!ui.ShowSyncPreview(FItems, GetText(1206), GetText(1204)));
    // Position 0 proves the buffer was not read at all.
    QCOMPARE(input.pos(), 0);
    ui.setInput(&input, true);
    // Once marked as a terminal, the same buffer is read: "ols" sets the directions and "y"
    // confirms.
    QVERIFY(ui.ShowSyncPreview(FItems, GetText(1206), GetText(1204)));
    QCOMPARE(directions(), (QList<int>{0, 1, 2}));
    QVERIFY(QString::fromUtf8(log.data()).contains(QStringLiteral("Smith, John")));
}

void TestConsolePreview::consoleOptions_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QList<int>>("expected");
    using C = TConsoleUI::TConflictChoice;
    // ccNewer keeps the defaults {1,0,0}, ccORPA sets every direction to 0 and ccOutlook sets
    // every direction to 1.
    QTest::newRow("newer") << int(C::ccNewer) << true << QList<int>{1, 0, 0};
    QTest::newRow("orpa") << int(C::ccORPA) << true << QList<int>{0, 0, 0};
    QTest::newRow("outlook") << int(C::ccOutlook) << true << QList<int>{1, 1, 1};
    // ccSkip sets every direction to none and reports no confirmation.
    QTest::newRow("skip") << int(C::ccSkip) << false << QList<int>{2, 2, 2};
}

void TestConsolePreview::consoleOptions() {
    QFETCH(int, choice);
    QFETCH(bool, confirmed);
    QFETCH(QList<int>, expected);
    QBuffer input;
    input.setData("ols\ny\n");
    input.open(QIODevice::ReadOnly);
    QBuffer log;
    log.open(QIODevice::WriteOnly);
    TConsoleUI ui(&log);
    ui.setInput(&input, true);
    ui.Conflicts = TConsoleUI::TConflictChoice(choice);
    QCOMPARE(ui.ShowSyncPreview(FItems, GetText(1206), GetText(1204)), confirmed);
    QCOMPARE(directions(), expected);
    QCOMPARE(input.pos(), 0); // the options answer; nobody is asked
}

void TestConsolePreview::scriptedPreview() {
    TScriptedUIScope scope;
    const auto& ui = scope.ui;
    // Queued answers are used one per call, in order.
    ui->queuePreview(true, {sdNone, 7});
    ui->queuePreview(false, {sdNone, sdNone, sdNone});
    QVERIFY(ShowSyncPreview(FItems, GetText(1206), GetText(1204)));
    // The defaults are set first; a choice out of range is ignored.
    QCOMPARE(directions(), (QList<int>{2, 0, 0}));
    QVERIFY(!ShowSyncPreview(FItems, GetText(1206), GetText(1204)));
    // A call with nothing queued is still recorded in Shown, which is why three entries are
    // recorded.
    QVERIFY(!ShowSyncPreview(FItems, GetText(1206), GetText(1204))); // nothing queued: not confirmed
    QCOMPARE(ui->Shown.size(), 3);
    const TScriptedUI::TShown& shown = ui->Shown.at(0);
    QCOMPARE(shown.Kind, TScriptedUI::TKind::kSyncPreview);
    QCOMPARE(shown.Caption, GetText(1206));
    QCOMPARE(shown.Text, GetText(1204));
    QCOMPARE(shown.Rows.at(0), QStringLiteral("Smith, John|John Smith"));
    // The directions recorded are those shown, which are the defaults set before the queued choice
    // was applied.
    QCOMPARE(shown.Directions, (QList<int>{1, 0, 0}));
    // A refused preview is recorded with mrCancel as its result.
    QCOMPARE(ui->Shown.at(1).Result, int(mrCancel));
}

// A record names its ORPA item; whatever the item's list goes through, the
// record gives the item itself or, once the item has left the list, none.
void TestConsolePreview::recordsFollowChangesOfTheirList_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("stays");
    QTest::newRow("list grows") << "grow" << true;
    QTest::newRow("temporary item added and taken out") << "temporary" << true;
    QTest::newRow("another item removed") << "other" << true;
    QTest::newRow("the item removed") << "remove" << false;
    QTest::newRow("the list cleared") << "clear" << false;
}

void TestConsolePreview::recordsFollowChangesOfTheirList() {
    QFETCH(QString, change);
    QFETCH(bool, stays);
    TSyncItems& record = *FItems.Items(0);
    TORPAItem* item = FList->Get(0);
    QCOMPARE(record.Item1.get(), item);
    if (change == QLatin1String("grow")) {
        // A thousand additions grow the list far beyond its first items.
        for (int i = 0; i < 1000; ++i)
            FList->add(QStringLiteral("Filler %1").arg(i), baseTime());
    } else if (change == QLatin1String("temporary")) {
        FList->add(QStringLiteral("Temporary"), baseTime());
        // Deletes the just-added item by index, as the last one in the list.
        FList->Delete(FList->Count() - 1);
    } else if (change == QLatin1String("other")) {
        FList->Delete(1);
    } else if (change == QLatin1String("remove")) {
        // Remove returns 0 here for the item, which is first in the list.
        QCOMPARE(FList->Remove(item), 0);
    } else {
        FList->Clear();
    }

    // The record holds either the same item pointer or null, never another item.
    QCOMPARE(record.Item1.get(), stays ? item : nullptr);
    QCOMPARE(bool(record.Item1), stays);
    QCOMPARE(PreviewORPAText(record).startsWith(QStringLiteral("Smith, John\n")), stays);
    // The Outlook version is newer; without an ORPA item the ORPA side is the default.
    QCOMPARE(DefaultDirection(record), stays ? int(sdOutlookToORPA) : int(sdORPAToOutlook));
    QString written;
    QTextStream out(&written);
    WriteConflictTable(out, FItems, GetText(1206), GetText(1204));
    // value returns an empty string if the table has fewer lines, so the checks below fail instead
    // of crashing.
    const QString line = written.split(u'\n').value(2);
    QVERIFY2(line.contains(QStringLiteral("John Smith")), qPrintable(line));
    // The ORPA title appears only while the item is still in the list; the Outlook title is always
    // there.
    QCOMPARE(line.contains(QStringLiteral("Smith, John")), stays);
}

// QTEST_MAIN provides main for this suite, and the moc include supplies the Q_OBJECT code for the
// class defined in this file.
QTEST_MAIN(TestConsolePreview)
#include "test_consolepreview.moc"
