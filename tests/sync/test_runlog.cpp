// The run log both programs write and the main window reads: the line a run
// leaves per kind, reading back the latest run of each kind, and the cut of
// a log that has grown too long.

#include "platformsandbox.h"
#include "shell/kindregistry.h"
#include "shell/settings.h"
#include "sync/runlog.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QFile>
#include <QtTest>

namespace {

// The four kind indices index the per-kind slots of TRunSummary and of TLastRuns. They are looked
// up once, when the test program loads.
const int kContacts = KindIndex("contacts");
const int kEvents = KindIndex("events");
const int kToDos = KindIndex("todos");
const int kNotes = KindIndex("notes");

// Only the kinds listed here are marked processed. A kind that is in the chosen mask but not
// listed stays unprocessed, so its line reads "not synchronized". For example,
// summaryOf({{kEvents, counts}}) with siEvents | siNotes gives one events line and one notes line.
TRunSummary summaryOf(std::initializer_list<std::pair<int, TReconcileCounts>> kinds) {
    TRunSummary summary;
    for (const auto& [kind, counts] : kinds) {
        summary.Processed[kind] = true;
        summary.Counts[kind] = counts;
    }
    return summary;
}

// A log that cannot be opened reads as no lines. Empty parts are dropped so that the final newline
// adds no empty entry.
QStringList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// Each test function gets a fresh sandbox, and cleanup drops it, so no run log carries over from
// one test to the next.
class TestRunLog : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TPlatformSandbox> box;
    QString log;

private Q_SLOTS:
    void init() {
        box = std::make_unique<testsupport::TPlatformSandbox>();
        LoadSettings();
        log = RunLogFileName();
    }
    void cleanup() { box.reset(); }

    void lineIsTimeDirectionAndSummary() {
        QCOMPARE(log, Settings().AppDataDir + QStringLiteral("runs.log"));
        // The fixed clock does not advance, so every line of one AppendRunLog call carries the
        // same stamp.
        orpa::clock::TFixedClock clock(EncodeDateTime(2026, 12, 13, 22, 4, 5));
        // The eight values follow the order of the expected text: Outlook created, updated,
        // deleted; ORPA created, updated, deleted; conflicts found, written.
        const TReconcileCounts counts{1, 2, 3, 4, 5, 6, 7, 8};
        QVERIFY(AppendRunLog(summaryOf({{kEvents, counts}}), siEvents | siNotes, TRunDirection::ToOutlook,
                             TRunOutcome::Finished, log));
        const QStringList lines = linesOf(log);
        QCOMPARE(lines.size(), 2);
        // Local time with its offset (the tests run in Europe/Berlin).
        QCOMPARE(lines[0],
                 QStringLiteral("2026-12-13T22:04:05+01:00 to-outlook ") + KindSummaryLine(kEvents, counts));
        QCOMPARE(KindSummaryLine(kEvents, counts),
                 QStringLiteral("events: Outlook 1 created, 2 updated, 3 deleted; ORPA 4 created, 5 updated, "
                                "6 deleted; conflicts 7 found, 8 written"));
        // Notes were chosen but not reconciled (no folder, say).
        QCOMPARE(lines[1], QStringLiteral("2026-12-13T22:04:05+01:00 to-outlook notes: not synchronized"));
    }

    void readsBackWhatWasWritten_data() {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("synchronized");
        QTest::newRow("both ways, finished") << 0 << int(TRunOutcome::Finished) << true;
        QTest::newRow("to ORPA, cancelled") << 2 << int(TRunOutcome::Cancelled) << true;
        QTest::newRow("to Outlook, failed before the kind") << 1 << int(TRunOutcome::Failed) << false;
    }
    void readsBackWhatWasWritten() {
        QFETCH(int, direction);
        QFETCH(int, outcome);
        QFETCH(bool, synchronized);
        orpa::clock::TFixedClock clock(EncodeDateTime(2026, 7, 1, 8, 30, 0));
        // The checked positions hold distinct values (10, 2, 3, 1, 4), so a field read from the
        // wrong slot would show.
        const TReconcileCounts counts{10, 0, 2, 0, 3, 1, 4, 4};
        const TRunSummary summary = synchronized ? summaryOf({{kToDos, counts}}) : TRunSummary();
        QVERIFY(AppendRunLog(summary, siToDos, TRunDirection(direction), TRunOutcome(outcome), log));
        const TLastRuns last = ReadLastRuns(log);
        QVERIFY(last[kToDos]);
        const TRunLogEntry& entry = *last[kToDos];
        // The stamp must read back equal to the clock's time, so the written offset is parsed
        // back, not dropped.
        QCOMPARE(entry.Time, DateTimeToQDateTime(EncodeDateTime(2026, 7, 1, 8, 30, 0)));
        QCOMPARE(int(entry.SyncDirection), direction);
        QCOMPARE(int(entry.Outcome), outcome);
        QCOMPARE(entry.Synchronized, synchronized);
        if (synchronized) {
            QCOMPARE(entry.Counts.CreatedInOutlook, 10);
            QCOMPARE(entry.Counts.DeletedInOutlook, 2);
            QCOMPARE(entry.Counts.UpdatedInORPA, 3);
            QCOMPARE(entry.Counts.DeletedInORPA, 1);
            QCOMPARE(entry.Counts.ConflictsWritten, 4);
        }
        // Only kinds that have a line in the log get an entry.
        for (int k : {kContacts, kEvents, kNotes})
            QVERIFY(!last[k]);
    }

    // Contacts at 9:00 and again at 10:00 must resolve to the 10:00 run, with CreatedInOutlook 7
    // and direction 2. Notes keep their only run, at 9:00.
    void latestRunOfEachKindWins() {
        orpa::clock::TFixedClock clock(EncodeDateTime(2026, 3, 1, 9, 0, 0));
        // {1} sets only the first count, CreatedInOutlook.
        AppendRunLog(summaryOf({{kContacts, {1}}, {kNotes, {2}}}), siContacts | siNotes,
                     TRunDirection::BothWays, TRunOutcome::Finished, log);
        clock.advanceSeconds(3600);
        AppendRunLog(summaryOf({{kContacts, {7}}}), siContacts, TRunDirection::ToORPA, TRunOutcome::Finished,
                     log);
        // Lines another program left, or a half-written one, are passed over.
        QFile file(log);
        QVERIFY(file.open(QIODevice::Append));
        file.write("some other text\n2026-03-01T11:00:00+01:00 both contacts: Outlook 9 cre\n");
        file.close();

        const TLastRuns last = ReadLastRuns(log);
        QCOMPARE(last[kContacts]->Counts.CreatedInOutlook, 7);
        QCOMPARE(int(last[kContacts]->SyncDirection), 2);
        QCOMPARE(last[kNotes]->Counts.CreatedInOutlook, 2);
        QCOMPARE(last[kNotes]->Time.time(), QTime(9, 0));
        QVERIFY(!last[kEvents]);
        // No log at all: nothing to show, nothing fails.
        QVERIFY(!ReadLastRuns(box->root() + QStringLiteral("/none.log"))[kContacts]);
    }

    // The log is filled with whole lines while one more still fits under RunLogMaxBytes. The
    // appended run then pushes it past the limit.
    void logPastItsLimitKeepsTheNewerHalf() {
        orpa::clock::TFixedClock clock(EncodeDateTime(2026, 1, 1, 0, 0, 0));
        // Old runs up to just under the limit, then one more run.
        const QByteArray old = "2025-01-01T00:00:00+01:00 both notes: not synchronized\n";
        {
            QFile file(log);
            QVERIFY(file.open(QIODevice::WriteOnly));
            while (file.size() + old.size() <= RunLogMaxBytes)
                file.write(old);
        }
        QVERIFY(AppendRunLog(summaryOf({{kContacts, {3}}}), siContacts, TRunDirection::BothWays,
                             TRunOutcome::Finished, log));
        const qint64 size = QFileInfo(log).size();
        // The 200-byte margin allows for the cut landing on a line start and for the new line
        // itself.
        QVERIFY2(size <= RunLogMaxBytes / 2 + 200 && size >= RunLogMaxBytes / 2 - 200,
                 qPrintable(QString::number(size)));
        const QStringList lines = linesOf(log);
        // Cut at a line start: every line is whole, and the new run is last.
        for (const QString& line : lines)
            QVERIFY2(ParseRunLogLine(line), qPrintable(line));
        QVERIFY(lines.last().contains(QStringLiteral(" both contacts: Outlook 3 created")));
        // Notes entries from the kept older lines still read back.
        QVERIFY(ReadLastRuns(log)[kNotes]);
    }

    // With a folder at the log's path, AppendRunLog reports false and raises nothing.
    void logThatCannotBeWrittenFailsNothing() {
        // A folder where the file should be.
        const QString blocked = box->root() + QStringLiteral("/blocked");
        QVERIFY(QDir().mkpath(blocked));
        QVERIFY(!AppendRunLog(summaryOf({{kContacts, {}}}), siContacts, TRunDirection::BothWays,
                              TRunOutcome::Finished, blocked));
        // Nothing chosen and nothing done: no line, and that is no failure.
        QVERIFY(AppendRunLog(TRunSummary(), 0, TRunDirection::BothWays, TRunOutcome::Finished, log));
        QVERIFY(!QFile::exists(log));
    }
};

QTEST_MAIN(TestRunLog)
#include "test_runlog.moc"
