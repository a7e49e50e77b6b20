// Stores 10 000 new notes with three tabs each (one note in ten with 50 KB of
// RTF in its first tab) in a throw-away database, then loads them back as the
// synchronization does (tabs without formatted text) and as an editor does
// (with it). Prints notes per second for each step and the peak memory.

#include "database/newdb.h"
#include "database/tdb.h"
#include "model/note.h"
#include "util/exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

void report(const char* what, int count, qint64 nsecs) {
    std::printf("%-40s %8d notes  %10.0f per second\n", what, count,
                nsecs > 0 ? double(count) * 1e9 / double(nsecs) : 0.0);
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Formatted text of about 50 KB as a word processor writes it: mostly
// repeated control words with some varying text.
QByteArray sampleRtf(int seed) {
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}";
    for (int line = 0; rtf.size() < 50 * 1024; ++line)
        rtf += "\\pard\\f0\\fs20 Line " + QByteArray::number(line) + " of note " + QByteArray::number(seed) +
               ", with {\\b some bold} text.\\par\r\n";
    return rtf + "}";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    try {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bench.orpa"));
        CreateORPADatabase(path, QStringLiteral("SYSDBA"), QString());
        TDB db;
        db.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        db.Open(path);

        QElapsedTimer timer;
        {
            TNoteList notes(&db);
            for (int i = 0; i < n; ++i) {
                TNote* note = notes.AddNew();
                note->setTitle(QStringLiteral("Note %1").arg(i));
                for (int t = 0; t < 3; ++t) {
                    TNoteTab* tab = note->Tabs()->AddNew();
                    tab->setText(
                        QStringLiteral("Text of tab %1 of note %2.\r\nA second line.").arg(t).arg(i));
                    if (t == 0 && i % 10 == 0) tab->setFormatedText(sampleRtf(i));
                }
            }
            timer.start();
            notes.Store();
            report("store new (3 tabs, 1 in 10 with RTF)", n, timer.nsecsElapsed());
        }
        {
            TNoteList notes(&db);
            timer.restart();
            notes.LoadAccount(1);
            notes.LoadTabs(false);
            report("load account, tabs without RTF", notes.Count(), timer.nsecsElapsed());

            for (int i = 0; i < notes.Count(); ++i)
                notes.Get(i)->Tabs()->Get(1)->setText(QStringLiteral("Changed %1").arg(i));
            timer.restart();
            notes.Store();
            report("store changed (one tab each)", notes.Count(), timer.nsecsElapsed());
        }
        {
            TNoteList notes(&db);
            timer.restart();
            notes.LoadAccount(1);
            notes.LoadTabs(true);
            report("load account, tabs with RTF", notes.Count(), timer.nsecsElapsed());
        }
        std::printf("peak memory %ld KiB\n", peakKiB());
    } catch (const EORPAError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
