// A first two-way run over a few hundred items of every kind on each side
// (contacts, calendar events with a few series, to-dos with sub-to-dos,
// notes), killed hard (SIGKILL) at random moments several times and then
// allowed to finish. Whatever the moment, the sides must end up holding the
// same items once each, and one more run must find nothing to do. Real
// orpa-sync processes, a real database (embedded Firebird) and a real store
// file through the provider.
//
// The random delays come from a seed printed at the start; CRASH_SEED=<n>
// replays a failing sequence.

#include "database/tdb.h"
#include "database/twritetransaction.h"
#include "dbfixture.h"
#include "kinds/contacts/contactmap.h"
#include "kinds/events/appointmentmap.h"
#include "kinds/notes/notemap.h"
#include "kinds/todos/taskmap.h"
#include "model/calendar.h"
#include "model/category.h"
#include "model/contacts.h"
#include "model/note.h"
#include "model/repeatinfo.h"
#include "model/tasklist.h"
#include "model/todo.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapi/mapitags.h"
#include "outlook/mapiprops.h"
#include "outlook/msgstore.h"
#include "processsandbox.h"
#include "shell/kindregistry.h"
#include "storefixture.h"
#include "sync/storefolder.h"
#include "testfiles.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <string_view>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define ORPA_CRASH_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORPA_CRASH_SANITIZED 1
#endif
#endif

// Under the sanitizers every run is several times slower; fewer items keep
// the test within its time while every kind, series and sub-to-do still
// takes part.
#ifdef ORPA_CRASH_SANITIZED
constexpr int kPerSide = 60;
#else
constexpr int kPerSide = 300;
#endif
// Every so many events is a series, and every so many to-dos a sub-to-do of
// the one before it.
constexpr int kSeriesEvery = 30;
constexpr int kChildEvery = 25;

// The kinds as the kind registry orders them, which is the order the run
// works through them and shows them in its status lines.
const int kContacts = KindIndex("contacts");
const int kEvents = KindIndex("events");
const int kToDos = KindIndex("todos");
const int kNotes = KindIndex("notes");
const int kKindCount = KindCount();

// Kills: two for each kind.
const int kRounds = 2 * kKindCount;

// What the test needs of a kind beyond its registry row.
struct TKindRow {
    const char* Name;   // the registry's name
    const char* Status; // how the run's status line starts while it works on the kind
    const char* Folder; // the folder's name for the provider's tool
    TOutlookItemType ItemType;
};

const TKindRow kRows[] = {
    {"contacts", "Synchronizing contacts", "Contacts", TOutlookItemType::itContact},
    {"events", "Synchronizing calendar events", "Calendar", TOutlookItemType::itAppointment},
    {"todos", "Synchronizing to-dos", "Tasks", TOutlookItemType::itTask},
    {"notes", "Synchronizing notes", "Notes", TOutlookItemType::itNote},
};

const TKindRow& row(int kind) {
    for (const TKindRow& r : kRows)
        if (std::string_view(r.Name) == KindRegistry()[kind].Name) return r;
    qFatal("the crash-safety test has no row for the kind \"%s\"", KindRegistry()[kind].Name);
}

// Every kind, as "--kinds" takes them.
QString allKinds() {
    QStringList words;
    for (const TKindDescriptor& kind : KindRegistry())
        words << QLatin1String(kind.CommandWord);
    return words.join(u',');
}

QString noChange(int kind) {
    return QStringLiteral(
               "%1: Outlook 0 created, 0 updated, 0 deleted; ORPA 0 created, 0 updated, 0 deleted; "
               "conflicts 0 found, 0 written")
        .arg(QLatin1String(KindRegistry()[kind].Name));
}

QString number(int i) {
    return QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
}

// "First Last/Company"; a few without a company, a few with letters outside
// Latin-1, so that the identity survives the trip through both mappings.
struct TPerson {
    QString First, Last, Company;
    QString text() const { return First + u' ' + Last + u'/' + Company; }
};

TPerson person(const char* side, int i) {
    TPerson p;
    p.First = QString::fromLatin1(side) + number(i);
    p.Last = i % 11 == 0 ? QStringLiteral("Jovanović") : QStringLiteral("Sample");
    if (i % 7 != 0) p.Company = QStringLiteral("Firm %1").arg(i % 23);
    return p;
}

void fill(TContact* c, const TPerson& p) {
    c->SetFieldByID(fidFirstName, p.First);
    c->SetFieldByID(fidLastName, p.Last);
    if (!p.Company.isEmpty()) c->SetFieldByID(fidCompany, p.Company);
    c->SetFieldByID(3, QStringLiteral("+49 30 %1").arg(p.First.size() * 1000 + p.Last.size()));
}

bool isSeries(int i) {
    return i % kSeriesEvery == 0;
}

QString title(const char* side, const char* kind, int i) {
    return QString::fromLatin1(side) + QString::fromLatin1(kind) + number(i);
}

// What both sides must show of an event: its title, and whether it repeats.
QString eventText(const QString& eventTitle, bool series) {
    return series ? eventTitle + QStringLiteral(" (series)") : eventTitle;
}

// Each side's items at their own times (whole minutes, well inside the day
// in any zone, away from the clock changes' hours), in a year to come, so
// nothing is overdue or moved by a run.
TDateTime eventStart(int side, int i) {
    return EncodeDateTime(2031, 1, 6, 8, 0, 0) + i + side * 0.5 + (i % 7) / 24.0;
}

void fillEvent(TTask* e, const char* side, int sideNo, int i) {
    e->setTitle(title(side, "Event", i));
    e->setStartTime(eventStart(sideNo, i));
    e->setEndTime(e->StartTime() + 1.0 / 24.0);
    if (isSeries(i)) {
        TRepeatRule r;
        r.RepeatType = TRepeatType::rtDaily;
        r.Number = 1;
        r.RepeatEndType = TRepeatEndType::retOccurrence;
        r.OccurCount = 5;
        r.StartDate = std::floor(e->StartTime());
        e->RepeatInfo()->AssignRule(r);
    }
}

void fillToDo(TToDo* t, const char* side, int sideNo, int i) {
    t->setTitle(title(side, "ToDo", i));
    t->setStartTime(EncodeDate(2031, 2, 3) + i % 40 + sideNo);
    t->setDueDate(t->StartTime() + 3);
}

// Notes pair by creation time alone: each has a second of its own.
void fillNote(TNote* n, const char* side, int sideNo, int i) {
    n->setTitle(title(side, "Note", i));
    n->Tabs()->AddNew()->setText(QStringLiteral("Text of %1.").arg(n->Title()));
    n->setCreated(EncodeDateTime(2024, 3, 1, 9, 0, 0) + (sideNo * 10000 + i) / double(SecsPerDay));
}

struct TStatusLine {
    qint64 atMs;
    QString text;
};

struct TRun {
    int exitCode = -1;
    bool killed = false;
    QString out;
    QString err;
    QList<TStatusLine> status;
    qint64 durationMs = 0;
};

} // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

    std::unique_ptr<TMAPITestEnv> env;
    testsupport::TProcessSandbox dir;
    QString db, pst;
    std::vector<QStringList> expected = std::vector<QStringList>(KindCount());

    QProcessEnvironment environment() const { return dir.environment(); }

    QStringList syncArgs(const QString& database, const QString& store) const {
        return {QStringLiteral("sync"),
                QStringLiteral("--db"),
                database,
                QStringLiteral("--pst"),
                store,
                QStringLiteral("--direction"),
                QStringLiteral("both"),
                QStringLiteral("--kinds"),
                allKinds(),
                QStringLiteral("--conflicts"),
                QStringLiteral("skip")};
    }

    // Whether a status line shows the run at the kind or past it. A kind with
    // little to do may pass between two of the program's status updates.
    static bool reached(const QString& line, int kind) {
        for (int k = kind; k < kKindCount; ++k)
            if (line.startsWith(QLatin1String(row(k).Status))) return true;
        return false;
    }

    // Runs orpa-sync to its end, or, given a kind, kills it Delay ms after
    // its status line first shows that kind (or a later one). The status lines the run shows
    // are kept with the time they came, counted from the start.
    TRun sync(const QString& database, const QString& store, int killKind = -1, int delayMs = 0) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setReadChannel(QProcess::StandardError);
        p.start(testsupport::binDir() + QStringLiteral("/orpa-sync"), syncArgs(database, store));
        TRun r;
        if (!p.waitForStarted(30000)) return r;
        QElapsedTimer clock;
        clock.start();
        QByteArray pending;
        qint64 killAt = -1;
        while (p.state() != QProcess::NotRunning) {
            if (clock.elapsed() > 600000) break;
            qint64 wait = 1000;
            if (killAt >= 0) {
                wait = killAt - clock.elapsed();
                if (wait <= 0) {
                    p.kill();
                    r.killed = true;
                    break;
                }
            }
            p.waitForReadyRead(int(wait));
            pending += p.readAllStandardError();
            for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                const QString line = QString::fromUtf8(pending.left(end)).trimmed();
                pending.remove(0, end + 1);
                if (line.isEmpty()) continue;
                r.status << TStatusLine{clock.elapsed(), line};
                if (killAt < 0 && killKind >= 0 && reached(line, killKind))
                    killAt = clock.elapsed() + delayMs;
            }
        }
        if (p.state() != QProcess::NotRunning && !r.killed) p.kill(); // ran far too long
        p.waitForFinished(30000);
        r.err = QString::fromUtf8(pending + p.readAllStandardError());
        if (r.killed) return r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.durationMs = clock.elapsed();
        return r;
    }

    // The ORPA items the run works on, one text each: the contacts of
    // account 1, the events of the synchronized calendar (a series as its
    // master), the to-dos of the synchronized list, the notes of account 1.
    QStringList orpaSide(int kind) {
        std::unique_ptr<TDB> database = testsupport::connectDB(db);
        QStringList result;
        if (kind == kContacts) {
            TContactList list(database.get(), false);
            list.LoadAccount(1);
            for (int i = 0; i < list.Count(); ++i) {
                TContact* c = list.Get(i);
                result << TPerson{c->GetFieldByID(fidFirstName), c->GetFieldByID(fidLastName),
                                  c->GetFieldByID(fidCompany)}
                              .text();
            }
        } else if (kind == kEvents) {
            TTaskList list(database.get());
            list.LoadCalendar(DefaultCalendarID(database.get(), 1));
            list.LoadRepeating(true, false);
            for (int i = 0; i < list.Count(); ++i)
                result << eventText(list.Get(i)->Subject(),
                                    static_cast<TTask*>(list.Get(i))->IsSeriesMaster());
        } else if (kind == kToDos) {
            TToDoList list(database.get());
            list.LoadList(DefaultToDoListID(database.get(), 1));
            for (int i = 0; i < list.Count(); ++i)
                result << list.Get(i)->Subject();
        } else {
            TNoteList list(database.get());
            list.LoadAccount(1);
            for (int i = 0; i < list.Count(); ++i)
                result << list.Get(i)->Subject();
        }
        database->Close();
        result.sort();
        return result;
    }

    // The same texts of every item in the kind's folder of the store.
    QStringList outlookSide(int kind) {
        QStringList result;
        TMAPIOpenScope open;
        TMsgStore store(MAPISession(), pst, false, std::nullopt, false);
        TMAPIPtr<IMAPIFolder> folder = OpenDefaultFolder(store, KindRegistry()[kind].Folder, 0);
        TOutlItemInfoList items;
        items.LoadFromFolder(&store, folder.get(), {row(kind).ItemType});
        SizedSPropTagArray<3> tags;
        if (kind == kContacts) {
            tags.aulPropTag[0] = PR_GIVEN_NAME_W;
            tags.aulPropTag[1] = PR_SURNAME_W;
            tags.aulPropTag[2] = PR_COMPANY_NAME_W;
        } else {
            tags.aulPropTag[0] = PR_SUBJECT_W;
            tags.cValues = 1;
            if (kind == kEvents) {
                tags.aulPropTag[1] = ReadableTag(store.GetPropertyID(TNamedProperty::npAppIsRecurring));
                tags.cValues = 2;
            }
        }
        for (int i = 0; i < items.Count(); ++i) {
            TMAPIPtr<IMessage> message = OpenMessage(folder.get(), items.Get(i)->ItemID().bytes());
            ULONG count = 0;
            TMAPIBuffer<SPropValue> values;
            CheckMAPIError(message->GetProps(tags.get(), 0, &count, values.put()), message.get());
            const SPropValue* v = values.get();
            if (kind == kContacts)
                result << TPerson{PropToStr(v[0]), PropToStr(v[1]), PropToStr(v[2])}.text();
            else if (kind == kEvents)
                result << eventText(PropToStr(v[0]), PropToBool(v[1]));
            else
                result << PropToStr(v[0]);
        }
        result.sort();
        return result;
    }

    // What the provider's own tool counts in the folder.
    int outlookCount(int kind) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(TMAPITestEnv::localmapiPath(),
                {QStringLiteral("items"), pst, QLatin1String(row(kind).Folder)});
        p.waitForFinished(60000);
        if (p.exitCode() != 0) return -1;
        return int(QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).size());
    }

    static QStringList duplicates(const QStringList& sortedList) {
        QStringList result;
        for (qsizetype i = 1; i < sortedList.size(); ++i)
            if (sortedList[i] == sortedList[i - 1] && (result.isEmpty() || result.last() != sortedList[i]))
                result << sortedList[i];
        return result;
    }

    void seedORPA(TDB& database) {
        TContactList contacts(&database, false);
        contacts.setDefaultidAccount(1);
        for (int i = 0; i < kPerSide; ++i)
            fill(contacts.AddNew(), person("Orpa", i));
        contacts.Store();

        TTaskList events(&database);
        events.setDefaultidCalendar(DefaultCalendarID(&database, 1));
        for (int i = 0; i < kPerSide; ++i)
            fillEvent(events.AddNew(), "Orpa", 0, i);
        TWriteTransaction transaction(database);
        events.Store();
        for (int i = 0; i < events.Count(); ++i)
            if (auto* e = static_cast<TTask*>(events.Get(i)); e->RepeatInfo()->StartDate() != 0)
                e->RepeatInfo()->Store();
        transaction.Commit();

        TToDoList todos(&database);
        todos.setDefaultidList(DefaultToDoListID(&database, 1));
        TToDo* previous = nullptr;
        for (int i = 0; i < kPerSide; ++i) {
            TToDo* t = todos.AddNew();
            fillToDo(t, "Orpa", 0, i);
            if (i % kChildEvery == 1 && previous) t->setidParent(previous->idItem());
            previous = t;
        }
        todos.Store();

        TNoteList notes(&database);
        for (int i = 0; i < kPerSide; ++i)
            fillNote(notes.AddNew(), "Orpa", 0, i);
        notes.Store();
    }

    // Outlook's own items, written through the mappings from items that
    // only carry the values: the lists are never stored.
    void seedOutlook(TDB& database) {
        TMAPIOpenScope open;
        TMsgStore store(MAPISession(), pst, false, std::nullopt, false);
        TCategoryList categories(&database);
        categories.Load();

        TMAPIPtr<IMAPIFolder> folder = OpenDefaultFolder(store, TOutlookDefFolder::olFolderContacts);
        TContactList contacts(&database, false);
        for (int i = 0; i < kPerSide; ++i) {
            TContact* c = contacts.AddNew();
            fill(c, person("Outl", i));
            ContactToOutlook(*c, store, folder.get(), QByteArray());
        }

        folder = OpenDefaultFolder(store, TOutlookDefFolder::olFolderCalendar);
        TTaskList events(&database);
        for (int i = 0; i < kPerSide; ++i) {
            TTask* e = events.AddNew();
            fillEvent(e, "Outl", 1, i);
            // A master stands for its series.
            if (isSeries(i)) e->setidParent(e->idItem());
            EventToOutlook(*e, store, folder.get(), QByteArray(), &categories);
        }

        folder = OpenDefaultFolder(store, TOutlookDefFolder::olFolderTasks);
        TToDoList todos(&database);
        for (int i = 0; i < kPerSide; ++i) {
            TToDo* t = todos.AddNew();
            fillToDo(t, "Outl", 1, i);
            ToDoToOutlook(*t, store, folder.get(), QByteArray(), &categories);
        }

        folder = OpenDefaultFolder(store, TOutlookDefFolder::olFolderNotes);
        TNoteList notes(&database);
        for (int i = 0; i < kPerSide; ++i) {
            TNote* n = notes.AddNew();
            fillNote(n, "Outl", 1, i);
            NoteToOutlook(*n, store, folder.get(), QByteArray());
        }
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir.isValid());
        env = std::make_unique<TMAPITestEnv>();
        db = dir.filePath(QStringLiteral("crash.orpa"));
        pst = dir.filePath(QStringLiteral("crash.pst"));

        try {
            testsupport::createDatabase(db);
            std::unique_ptr<TDB> database = testsupport::connectDB(db);
            seedORPA(*database);
            env->localmapi({QStringLiteral("new-store"), pst});
            seedOutlook(*database);
            database->Close();
        } catch (const EORPAError& e) {
            QFAIL(qPrintable(e.message()));
        }
        for (int i = 0; i < kPerSide; ++i) {
            expected[kContacts] << person("Orpa", i).text() << person("Outl", i).text();
            expected[kEvents] << eventText(title("Orpa", "Event", i), isSeries(i))
                              << eventText(title("Outl", "Event", i), isSeries(i));
            expected[kToDos] << title("Orpa", "ToDo", i) << title("Outl", "ToDo", i);
            expected[kNotes] << title("Orpa", "Note", i) << title("Outl", "Note", i);
        }
        for (int kind = 0; kind < kKindCount; ++kind) {
            expected[kind].sort();
            QCOMPARE(outlookCount(kind), kPerSide);
        }
    }

    void killedRunsLeaveNoDuplicates() {
        // How long each kind takes in an undisturbed first run, on copies, so
        // that the kills spread over the whole of each kind's work on this
        // machine: from its status line to the next kind's, or to the end.
        const QString calDb = dir.filePath(QStringLiteral("calibrate.orpa"));
        const QString calPst = dir.filePath(QStringLiteral("calibrate.pst"));
        QVERIFY(QFile::copy(db, calDb));
        QVERIFY(QFile::copy(pst, calPst));
        const TRun calibration = sync(calDb, calPst);
        QVERIFY2(calibration.exitCode == 0, qPrintable(calibration.err));
        std::vector<qint64> kindStart(kKindCount + 1);
        // The last kind's work ends soon after the run's last status line;
        // what follows is closing the store and the database.
        kindStart[kKindCount] = calibration.status.isEmpty()
                                    ? calibration.durationMs
                                    : qMin(calibration.durationMs, calibration.status.last().atMs + 200);
        for (int kind = kKindCount - 1; kind >= 0; --kind) {
            kindStart[kind] = kindStart[kind + 1];
            for (const TStatusLine& line : calibration.status)
                if (line.text.startsWith(QLatin1String(row(kind).Status))) {
                    kindStart[kind] = line.atMs;
                    break;
                }
        }

        bool ok = false;
        quint32 seed = qEnvironmentVariable("CRASH_SEED").toUInt(&ok);
        if (!ok) seed = QRandomGenerator::global()->generate();
        qInfo("crash seed %u (replay with CRASH_SEED=%u); an undisturbed run took %lld ms", seed, seed,
              calibration.durationMs);
        QRandomGenerator random(seed);

        // Each kind in turn, twice: once in the first half of its work (mostly
        // writes into ORPA, which roll back), then in the second half of the
        // pass that starts over (mostly new Outlook items without their
        // pairing rows yet, and the storing of both).
        for (int round = 0; round < kRounds; ++round) {
            const int kind = round / 2;
            const quint32 half = quint32(qMax<qint64>((kindStart[kind + 1] - kindStart[kind]) / 2, 10));
            const int delay = int((round % 2) * half + random.bounded(half));
            const TRun r = sync(db, pst, kind, delay);
            const QString at = r.status.isEmpty() ? QStringLiteral("-") : r.status.last().text;
            qInfo("round %d: %s %d ms into %s (last status \"%s\")", round + 1,
                  r.killed ? "killed" : "finished before the kill", delay, KindRegistry()[kind].Name,
                  qPrintable(at));
            if (!r.killed) QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        }

        const TRun last = sync(db, pst);
        QVERIFY2(last.exitCode == 0, qPrintable(last.err));

        for (int kind = 0; kind < kKindCount; ++kind) {
            const QString name = QLatin1String(KindRegistry()[kind].Name);
            QStringList orpa, outlook;
            try {
                orpa = orpaSide(kind);
                outlook = outlookSide(kind);
            } catch (const EORPAError& e) {
                QFAIL(qPrintable(name + QStringLiteral(": ") + e.message()));
            }
            QVERIFY2(duplicates(orpa).isEmpty(),
                     qPrintable(name + QStringLiteral(" doubled in ORPA: ") + duplicates(orpa).join(u", ")));
            QVERIFY2(
                duplicates(outlook).isEmpty(),
                qPrintable(name + QStringLiteral(" doubled in Outlook: ") + duplicates(outlook).join(u", ")));
            QCOMPARE(orpa, expected[kind]);
            QCOMPARE(outlook, expected[kind]);
            QCOMPARE(outlookCount(kind), 2 * kPerSide);
        }

        const TRun further = sync(db, pst);
        QVERIFY2(further.exitCode == 0, qPrintable(further.err));
        for (int kind = 0; kind < kKindCount; ++kind)
            QVERIFY2(further.out.contains(noChange(kind)), qPrintable(further.out));
    }
};

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "test_crashsafety.moc"
