/*
 * Writes one line per kind and run to the shared log, cuts it down when it grows too large, and
 * reads lines back with a pattern matching the same layout so the latest entry of each kind can be
 * shown. AppendRunLog builds the lines from KindSummaryLine and KindNotSynchronizedLine,
 * ParseRunLogLine turns one back into a TRunLogEntry, and ReadLastRuns scans the file from its
 * end. Writing and parsing share DirectionWords, so the words and the enum's order must stay in
 * step.
 */
#include "sync/runlog.h"

#include "shell/kindregistry.h"
#include "shell/settings.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// Indexed by int(TRunDirection): entries 0 to 2 must follow the enum's order, for writing and for
// parsing alike.
const char* const DirectionWords[] = {"both", "to-outlook", "to-orpa"};

// Keeps the newer half of a log that has grown past its limit, cut at a line
// start so that no line is left half. The file is replaced as a whole: a
// program that stops half-way leaves the old log, never a shorter broken one.
void trimLog(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray all = file.readAll();
    file.close();
    if (all.size() <= RunLogMaxBytes) return;
    // From the middle forward to the byte after a newline: for "aaaa\nbbbb\n" from starts at 5,
    // all.at(4) is '\n', and "bbbb\n" is kept.
    qsizetype from = all.size() / 2;
    while (from > 0 && all.at(from - 1) != '\n')
        ++from;
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(all.constData() + from, all.size() - from);
    // Only commit replaces the file; if it is not reached the old log stays whole.
    out.commit();
}

} // namespace

QString RunLogFileName() {
    // Before the settings are loaded there is no data folder, and a log in
    // whatever the current folder is would be worse than none.
    if (Settings().AppDataDir.isEmpty()) return QString();
    return Settings().AppDataDir + QStringLiteral("runs.log");
}

QString RunDirectionWord(TRunDirection SyncDirection) {
    const int d = int(SyncDirection);
    // A value outside 0 to 2 is logged as "both".
    return QString::fromLatin1(DirectionWords[d >= 0 && d <= 2 ? d : 0]);
}

QString KindSummaryLine(int Kind, const TReconcileCounts& c) {
    // The counters' order here is the order of capture groups 4 to 11 in ParseRunLogLine.
    return QStringLiteral("%1: Outlook %2 created, %3 updated, %4 deleted; ORPA %5 created, %6 updated, "
                          "%7 deleted; conflicts %8 found, %9 written")
        .arg(QString::fromLatin1(KindRegistry()[Kind].Name))
        .arg(c.CreatedInOutlook)
        .arg(c.UpdatedInOutlook)
        .arg(c.DeletedInOutlook)
        .arg(c.CreatedInORPA)
        .arg(c.UpdatedInORPA)
        .arg(c.DeletedInORPA)
        .arg(c.ConflictsFound)
        .arg(c.ConflictsWritten);
}

QString KindNotSynchronizedLine(int Kind) {
    return QString::fromLatin1(KindRegistry()[Kind].Name) + QStringLiteral(": not synchronized");
}

bool AppendRunLog(const TRunSummary& Summary, int SyncItems, TRunDirection SyncDirection, TRunOutcome Outcome,
                  const QString& FileName) {
    const QDateTime now = DateTimeToQDateTime(orpa::clock::now());
    // Turned into a fixed offset from UTC so the ISO text carries it, as "+01:00".
    const QString head = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate) + u' ' +
                         RunDirectionWord(SyncDirection) + u' ';
    QString tail;
    if (Outcome == TRunOutcome::Cancelled) tail = QStringLiteral("; cancelled");
    if (Outcome == TRunOutcome::Failed) tail = QStringLiteral("; failed");
    QString lines;
    for (int k = 0; k < KindCount(); ++k) {
        // A reconciled kind gets its counters, a chosen one that was not reconciled gets the
        // not-synchronized line, any other kind no line; both kinds of line end with the same
        // outcome tail.
        if (Summary.Processed[k])
            lines += head + KindSummaryLine(k, Summary.Counts[k]) + tail + u'\n';
        else if (SyncItems & KindRegistry()[k].SettingsBit)
            lines += head + KindNotSynchronizedLine(k) + tail + u'\n';
    }
    // Nothing to log counts as success; lines with no file to take them do not.
    if (lines.isEmpty()) return true;
    if (FileName.isEmpty()) return false;

    QFile file(FileName);
    // One write per run, so that two programs logging at once do not mix
    // their lines.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    const QByteArray bytes = lines.toUtf8();
    const bool written = file.write(bytes) == bytes.size();
    // The size after the append decides the trim, which then reads the whole file again.
    const qint64 size = file.size();
    file.close();
    if (size > RunLogMaxBytes) trimLog(FileName);
    return written;
}

std::optional<TRunLogEntry> ParseRunLogLine(const QString& Line) {
    // Groups: 1 time, 2 direction, 3 kind name, 4 to 11 the counters, 12 "not synchronized", 13
    // the outcome.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\S+) (both|to-outlook|to-orpa) ([a-z]+): (?:Outlook (\d+) created, (\d+) updated, (\d+) )"
        R"(deleted; ORPA (\d+) created, (\d+) updated, (\d+) deleted; conflicts (\d+) found, (\d+) written)"
        R"(|(not synchronized))(?:; (cancelled|failed))?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(Line);
    if (!m.hasMatch()) return std::nullopt;
    TRunLogEntry entry;
    entry.Time = QDateTime::fromString(m.captured(1), Qt::ISODate);
    entry.Kind = KindIndex(m.captured(3).toStdString());
    // A time that is not valid ISO 8601 or a kind name the registry does not know makes the line
    // not one of ours.
    if (!entry.Time.isValid() || entry.Kind < 0) return std::nullopt;
    const QString direction = m.captured(2);
    for (int d = 0; d < 3; ++d)
        if (direction == QLatin1String(DirectionWords[d])) entry.SyncDirection = TRunDirection(d);
    // Group 12 is only filled on the not-synchronized branch, which has no counters.
    entry.Synchronized = m.captured(12).isEmpty();
    if (entry.Synchronized) {
        int* const fields[] = {&entry.Counts.CreatedInOutlook, &entry.Counts.UpdatedInOutlook,
                               &entry.Counts.DeletedInOutlook, &entry.Counts.CreatedInORPA,
                               &entry.Counts.UpdatedInORPA,    &entry.Counts.DeletedInORPA,
                               &entry.Counts.ConflictsFound,   &entry.Counts.ConflictsWritten};
        for (int i = 0; i < 8; ++i)
            *fields[i] = m.captured(4 + i).toInt();
    }
    const QString outcome = m.captured(13);
    if (outcome == QLatin1String("cancelled")) entry.Outcome = TRunOutcome::Cancelled;
    if (outcome == QLatin1String("failed")) entry.Outcome = TRunOutcome::Failed;
    return entry;
}

TLastRuns ReadLastRuns(const QString& FileName) {
    TLastRuns last(KindCount());
    QFile file(FileName);
    if (FileName.isEmpty() || !file.open(QIODevice::ReadOnly)) return last;
    // The empty piece after the last newline does not match the pattern and is passed over.
    const QList<QByteArray> lines = file.readAll().split('\n');
    int found = 0;
    // Lines are appended, so the first entry met from the end is the latest; the scan stops once
    // every kind has one.
    for (auto it = lines.crbegin(); it != lines.crend() && found < KindCount(); ++it) {
        const std::optional<TRunLogEntry> entry = ParseRunLogLine(QString::fromUtf8(*it));
        if (!entry || last[entry->Kind]) continue;
        last[entry->Kind] = entry;
        ++found;
    }
    return last;
}
