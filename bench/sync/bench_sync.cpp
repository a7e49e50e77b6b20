// Two-way runs through the whole engine, in process, for every kind: a
// throw-away ORPA database (embedded Firebird) and a store file through the
// provider library beside this program.
//
// Every kind (contacts, calendar events, to-dos, notes) gets COUNT items,
// half of them new in ORPA and half new in Outlook; one event in ten is a
// series, one to-do in ten a sub-to-do. For each kind on its own it times
//   - a first run: every item new on one side, created on the other;
//   - a run with nothing changed;
//   - loading both sides as the run does (the kind's ORPA lists and the
//     folder's item infos), which is the least any run must do;
//   - a run with 10 % changed in ORPA and another 10 % changed in Outlook;
// and prints items per second and the no-change run's ratio to loading.
//
// The growth check times the first and the no-change contact runs at two
// sizes, every contact new in ORPA, and prints how much longer the large
// runs take than the small ones (linear growth gives the ratio of the sizes).
//
// For contacts it prints each run's goal beside the figure: half the time
// of the reference figures below (processor time, which a loaded machine
// disturbs less than the clock), growth from 10 000 to
// 100 000 contacts within 12 times, and a peak memory of at most 150 MB.
//
// Usage: bench_sync [--count N] [--kinds LIST] [--growth SMALL,LARGE | --no-growth]
//   --count N     items per kind (default 10000)
//   --kinds LIST  comma list of contacts,events,todos,notes (default all)
//   --growth S,L  contact counts of the growth check (default 10000,100000)
// The defaults give the full figures and take a long while; smaller sizes,
// such as --count 1000 --growth 1000,10000, show the same shape.

#include "database/newdb.h"
#include "database/tdb.h"
#include "database/twritetransaction.h"
#include "kinds/contacts/contactkind.h"
#include "kinds/contacts/contactmap.h"
#include "kinds/events/appointmentmap.h"
#include "kinds/events/eventkind.h"
#include "kinds/notes/notekind.h"
#include "kinds/notes/notemap.h"
#include "kinds/todos/taskmap.h"
#include "kinds/todos/todokind.h"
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
#include "outlook/mapisession.h"
#include "outlook/msgstore.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "sync/outlsync.h"
#include "sync/reconcilekind.h"
#include "sync/storefolder.h"
#include "sync/syncitems.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

// The kinds by their index in the kind registry, which the run's summary
// counts by.
enum TKindNo : int { kContacts, kEvents, kToDos, kNotes };

struct TBenchKind {
    TKindNo Kind;
    const char* Name;
    int SettingsBit;
    TOutlookDefFolder Folder;
    TMakeKindPart MakePart;
};

constexpr TBenchKind BenchKinds[] = {
    {kContacts, "contacts", siContacts, TOutlookDefFolder::olFolderContacts, &MakeContactKind},
    {kEvents, "events", siEvents, TOutlookDefFolder::olFolderCalendar, &MakeEventKind},
    {kToDos, "todos", siToDos, TOutlookDefFolder::olFolderTasks, &MakeToDoKind},
    {kNotes, "notes", siNotes, TOutlookDefFolder::olFolderNotes, &MakeNoteKind},
};

void openLocal(TDB& db, const QString& path) {
    db.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    db.Open(path);
}

struct TMAPIScope {
    TMAPIScope() { MAPIOpen(ORPAProfileName); }
    ~TMAPIScope() {
        try {
            MAPIClose(true);
        } catch (...) {
        }
    }
};

// Processor time of the whole process (the embedded database engine's
// threads included): on a machine shared with other work, the wall-clock
// figures swing with the load, and this one shows what the run itself cost.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processor time of the last run syncRun timed.
double lastRunCpu = 0;

// The reference figures: processor seconds of the contact runs over 10 000
// contacts, measured on the development machine; the goal is half of each,
// scaled to the count.
constexpr double ContactsBefore = 10000;
constexpr double FirstCpuBefore = 2.22;
constexpr double SameCpuBefore = 0.56;
constexpr double TenthCpuBefore = 0.90;
constexpr double GrowthGoal = 12;
constexpr long PeakMemoryGoalMB = 150;

void goal(const char* what, double cpuBefore, int count) {
    const double target = cpuBefore / 2 * count / ContactsBefore;
    std::printf("  %-28s goal cpu <= %.2f s, actual %.2f s  %s\n", what, target, lastRunCpu,
                lastRunCpu <= target ? "met" : "missed");
}

long peakMemoryMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

// Where the last run syncRun timed spent its time, read from its progress
// reports: each stretch of reports with one maximum is one pass over items
// (the pairing rows, the folder's items, the new ORPA items, storing the
// rows), and what lies before the first and after the last report is
// loading and storing.
QString lastRunPhases;

struct TPhaseClock {
    QElapsedTimer Clock;
    QList<QPair<int, double>> Starts; // maximum, seconds
    int LastPos = -1, LastMax = -1;
    void report(int pos, int max) {
        if (max != LastMax || pos < LastPos) Starts << qMakePair(max, seconds(Clock));
        LastPos = pos;
        LastMax = max;
    }
    QString text(double end) const {
        if (Starts.isEmpty()) return QStringLiteral("no item passes");
        QString result = QStringLiteral("%1 s before the first pass").arg(Starts.first().second, 0, 'f', 2);
        for (qsizetype i = 0; i < Starts.size(); ++i) {
            const double until = i + 1 < Starts.size() ? Starts[i + 1].second : end;
            result += QStringLiteral(", %1 s over %2")
                          .arg(until - Starts[i].second, 0, 'f', 2)
                          .arg(Starts[i].first);
        }
        return result;
    }
};

double syncRun(TDB& db, const QString& pst, int kindBits, TRunSummary& summary) {
    const double cpuBefore = cpuSeconds();
    TPhaseClock phases;
    StatusSetProgressHook([&phases](int pos, int max) { phases.report(pos, max); });
    QElapsedTimer& t = phases.Clock;
    t.start();
    TRunOptions options;
    options.OutlFileName = pst;
    options.SyncItems = kindBits;
    options.SyncDirection = TRunDirection::BothWays;
    options.DeleteItems = true;
    SynchronizeOutlook(
        db, options, [](TSyncItemsList&, const QString&, const QString&) { return false; }, &summary);
    StatusSetProgressHook({});
    lastRunCpu = cpuSeconds() - cpuBefore;
    const double total = seconds(t);
    lastRunPhases = phases.text(total);
    return total;
}

QString counts(const TReconcileCounts& c) {
    return QStringLiteral("Outlook %1/%2/%3, ORPA %4/%5/%6 (created/updated/deleted), conflicts %7")
        .arg(c.CreatedInOutlook)
        .arg(c.UpdatedInOutlook)
        .arg(c.DeletedInOutlook)
        .arg(c.CreatedInORPA)
        .arg(c.UpdatedInORPA)
        .arg(c.DeletedInORPA)
        .arg(c.ConflictsFound);
}

void report(const char* what, int items, double secs, const TReconcileCounts& c) {
    std::printf("  %-28s %8.2f s %10.0f items/s  (cpu %.2f s)  %s\n", what, secs, items / secs, lastRunCpu,
                qPrintable(counts(c)));
    std::printf("  %-28s %s\n", "", qPrintable(lastRunPhases));
    std::fflush(stdout);
}

// --- the items ----------------------------------------------------------------

QString title(const char* side, const char* kind, int i) {
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(side), QLatin1String(kind)).arg(i);
}

void fillContact(TContact* c, const char* side, int i) {
    c->SetFieldByID(fidFirstName, QStringLiteral("%1First%2").arg(QLatin1String(side)).arg(i));
    c->SetFieldByID(fidLastName, QStringLiteral("Last%1").arg(i % 97));
    c->SetFieldByID(fidCompany, QStringLiteral("Company %1").arg(i % 31));
    c->SetFieldByID(3, QStringLiteral("+49 30 %1").arg(100000 + i));
    c->SetFieldByID(5, QStringLiteral("first%1@example.org").arg(i));
}

// Times in whole minutes of a year to come, each side on its own hours.
void fillEvent(TTask* e, const char* side, int sideNo, int i) {
    e->setTitle(title(side, "event", i));
    e->setText(QStringLiteral("Agenda for event %1.\r\nBring the notes.").arg(i));
    e->setLocation(QStringLiteral("Room %1").arg(i % 40));
    e->setStartTime(EncodeDateTime(2031, 1, 6, 8, 0, 0) + i % 700 + (sideNo * 8 + i % 8) / 24.0 +
                    (i / 700) / 1440.0);
    e->setEndTime(e->StartTime() + 0.5 / 24.0);
    if (i % 10 == 0) {
        TRepeatRule r;
        r.RepeatType = TRepeatType::rtWeekly;
        r.Number = 1;
        r.RepeatEndType = TRepeatEndType::retOccurrence;
        r.OccurCount = 20;
        r.StartDate = std::floor(e->StartTime());
        // Bit 0 is Monday.
        r.WeekMask = uint8_t(1u << ((DayOfWeek(e->StartTime()) + 5) % 7));
        e->RepeatInfo()->AssignRule(r);
    }
}

void fillToDo(TToDo* t, const char* side, int sideNo, int i) {
    t->setTitle(title(side, "to-do", i));
    t->setText(QStringLiteral("What is to be done for %1.").arg(i));
    t->setStartTime(EncodeDate(2031, 2, 3) + i % 500 + sideNo);
    t->setDueDate(t->StartTime() + 3);
}

// Notes pair by creation time: each has a second of its own.
void fillNote(TNote* n, const char* side, int sideNo, int i) {
    n->setTitle(title(side, "note", i));
    n->Tabs()->AddNew()->setText(QStringLiteral("Text of note %1.\r\nA second line.").arg(i));
    n->setCreated(EncodeDateTime(2020, 1, 1, 0, 0, 0) + (sideNo * 500000 + i) / SecsPerDay);
}

void seedORPA(TDB& db, TKindNo kind, int count) {
    switch (kind) {
    case kContacts: {
        TContactList contacts(&db, false);
        contacts.setDefaultidAccount(1);
        for (int i = 0; i < count; ++i)
            fillContact(contacts.AddNew(), "Orpa", i);
        contacts.Store();
        break;
    }
    case kEvents: {
        TTaskList events(&db);
        events.setDefaultidCalendar(DefaultCalendarID(&db, 1));
        for (int i = 0; i < count; ++i)
            fillEvent(events.AddNew(), "Orpa", 0, i);
        TWriteTransaction transaction(db);
        events.Store();
        for (int i = 0; i < events.Count(); ++i)
            if (auto* e = static_cast<TTask*>(events.Get(i)); e->RepeatInfo()->StartDate() != 0)
                e->RepeatInfo()->Store();
        transaction.Commit();
        break;
    }
    case kToDos: {
        TToDoList todos(&db);
        todos.setDefaultidList(DefaultToDoListID(&db, 1));
        TToDo* parent = nullptr;
        for (int i = 0; i < count; ++i) {
            TToDo* t = todos.AddNew();
            fillToDo(t, "Orpa", 0, i);
            if (i % 10 == 1 && parent) t->setidParent(parent->idItem());
            parent = t;
        }
        todos.Store();
        break;
    }
    case kNotes: {
        TNoteList notes(&db);
        for (int i = 0; i < count; ++i)
            fillNote(notes.AddNew(), "Orpa", 0, i);
        notes.Store();
        break;
    }
    default:
        break;
    }
}

// Outlook's own items, written through the mappings from items that only
// carry the values (the lists are never stored).
void seedOutlook(TDB& db, const QString& pst, TKindNo kind, int count) {
    TMAPIScope mapi;
    TMsgStore store(MAPISession(), pst, true, std::nullopt, false);
    TCategoryList categories(&db);
    categories.Load();
    switch (kind) {
    case kContacts: {
        TMAPIPtr<IMAPIFolder> folder = OpenDefaultFolder(store, TOutlookDefFolder::olFolderContacts);
        TContactList contacts(&db, false);
        for (int i = 0; i < count; ++i) {
            TContact* c = contacts.AddNew();
            fillContact(c, "Outl", i);
            ContactToOutlook(*c, store, folder.get(), QByteArray());
        }
        break;
    }
    case kEvents: {
        TMAPIPtr<IMAPIFolder> folder = OpenDefaultFolder(store, TOutlookDefFolder::olFolderCalendar);
        TTaskList events(&db);
        for (int i = 0; i < count; ++i) {
            TTask* e = events.AddNew();
            fillEvent(e, "Outl", 1, i);
            if (e->RepeatInfo()->StartDate() != 0) e->setidParent(e->idItem());
            EventToOutlook(*e, store, folder.get(), QByteArray(), &categories);
        }
        break;
    }
    case kToDos: {
        TMAPIPtr<IMAPIFolder> folder = OpenDefaultFolder(store, TOutlookDefFolder::olFolderTasks);
        TToDoList todos(&db);
        for (int i = 0; i < count; ++i) {
            TToDo* t = todos.AddNew();
            fillToDo(t, "Outl", 1, i);
            ToDoToOutlook(*t, store, folder.get(), QByteArray(), &categories);
        }
        break;
    }
    case kNotes: {
        TMAPIPtr<IMAPIFolder> folder = OpenDefaultFolder(store, TOutlookDefFolder::olFolderNotes);
        TNoteList notes(&db);
        for (int i = 0; i < count; ++i) {
            TNote* n = notes.AddNew();
            fillNote(n, "Outl", 1, i);
            NoteToOutlook(*n, store, folder.get(), QByteArray());
        }
        break;
    }
    default:
        break;
    }
}

// Loading both sides as a run of the kind does: the kind's part loads its
// ORPA lists, and the folder's item infos are read.
void loadBothSides(TDB& db, const QString& pst, const TBenchKind& kind, double& orpa, double& outlook,
                   double& cpu) {
    TRunOptions options;
    TKindEnv env(db, options);
    double cpuStart = cpuSeconds();
    QElapsedTimer t;
    t.start();
    std::unique_ptr<TReconcileKind> part = kind.MakePart(env);
    part->Prepare();
    TReconcileContext context;
    context.DB = &db;
    part->LoadScope(context);
    orpa = seconds(t);
    cpu = cpuSeconds() - cpuStart;
    TMAPIScope mapi;
    TMsgStore store(MAPISession(), pst, false, std::nullopt, false);
    TMAPIPtr<IMAPIFolder> folder = OpenDefaultFolder(store, kind.Folder);
    cpuStart = cpuSeconds();
    t.restart();
    TOutlItemInfoList items;
    items.LoadFromFolder(&store, folder.get(), part->OutlookItemTypes());
    outlook = seconds(t);
    cpu += cpuSeconds() - cpuStart;
}

// Whether the item came from ORPA's side in the seeding; the ORPA side
// changes only those, the Outlook side only its own, so no pair is changed
// on both sides.
bool fromORPA(const QString& name) {
    return name.startsWith(QLatin1String("Orpa"));
}

// Changes every fifth of the kind's items that began in ORPA (a tenth of all).
int changeORPA(TDB& db, const TBenchKind& kind) {
    TRunOptions options;
    TKindEnv env(db, options);
    std::unique_ptr<TReconcileKind> part = kind.MakePart(env);
    part->Prepare();
    TReconcileContext context;
    context.DB = &db;
    part->LoadScope(context);
    TORPAItemList& items = part->Items();
    int own = 0, changed = 0;
    for (int i = 0; i < items.Count(); ++i) {
        TORPAItem* item = items.Get(i);
        const QString name = kind.Kind == kContacts ? static_cast<TContact*>(item)->GetFieldByID(fidFirstName)
                                                    : item->Subject();
        if (!fromORPA(name) || own++ % 5 != 0) continue;
        ++changed;
        switch (kind.Kind) {
        case kContacts:
            static_cast<TContact*>(item)->SetFieldByID(3, QStringLiteral("+49 40 %1").arg(i));
            break;
        case kEvents:
            static_cast<TTask*>(item)->setLocation(QStringLiteral("Hall %1").arg(i));
            break;
        case kToDos:
            static_cast<TToDo*>(item)->setText(QStringLiteral("Changed in ORPA %1.").arg(i));
            break;
        default:
            static_cast<TNote*>(item)->setTitle(QStringLiteral("Orpa note changed %1").arg(i));
            break;
        }
    }
    TWriteTransaction transaction(db);
    part->StoreLists();
    transaction.Commit();
    return changed;
}

// Changes every fifth of the folder's items that began in Outlook.
int changeOutlook(const QString& pst, const TBenchKind& kind, TOutlookItemTypes types) {
    TMAPIScope mapi;
    TMsgStore store(MAPISession(), pst, false, std::nullopt, false);
    TMAPIPtr<IMAPIFolder> folder = OpenDefaultFolder(store, kind.Folder);
    TOutlItemInfoList items;
    items.LoadFromFolder(&store, folder.get(), types);
    const ULONG nameTag = kind.Kind == kContacts ? PR_GIVEN_NAME_W : PR_SUBJECT_W;
    int own = 0, changed = 0;
    for (int i = 0; i < items.Count(); ++i) {
        TMAPIPtr<IMessage> message = OpenMessage(folder.get(), items.Get(i)->ItemID().bytes());
        SizedSPropTagArray<1> tags;
        tags.aulPropTag[0] = nameTag;
        ULONG count = 0;
        TMAPIBuffer<SPropValue> values;
        CheckMAPIError(message->GetProps(tags.get(), 0, &count, values.put()), message.get());
        if (fromORPA(PropToStr(values.get()[0])) || own++ % 5 != 0) continue;
        ++changed;
        TMAPIProps props(message.get());
        if (kind.Kind == kContacts)
            props.SetProp(PR_BUSINESS_TELEPHONE_NUMBER_W, QStringLiteral("+49 89 %1").arg(i));
        else if (kind.Kind == kNotes)
            props.SetProp(PR_BODY_W, QStringLiteral("Outl note changed %1\r\nNew text.").arg(i));
        else
            props.SetProp(PR_BODY_W, QStringLiteral("Changed in Outlook %1.").arg(i));
        props.Save();
    }
    return changed;
}

void benchKinds(int count, const QList<const TBenchKind*>& kinds) {
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("bench.orpa"));
    const QString pst = dir.filePath(QStringLiteral("bench.pst"));
    std::printf("%d items per kind, half new in ORPA, half new in Outlook\n", count);

    CreateORPADatabase(dbPath, QStringLiteral("SYSDBA"), QString());
    TDB db;
    openLocal(db, dbPath);
    {
        TMAPIScope mapi;
        TMsgStore created(MAPISession(), pst, true, std::nullopt, false); // an empty store file
    }
    QElapsedTimer t;
    for (const TBenchKind* kind : kinds) {
        t.restart();
        seedORPA(db, kind->Kind, count - count / 2);
        seedOutlook(db, pst, kind->Kind, count / 2);
        std::printf("  %-28s %8.2f s\n",
                    qPrintable(QStringLiteral("seeding %1").arg(QLatin1String(kind->Name))), seconds(t));
    }

    QElapsedTimer sinceFirst;
    for (const TBenchKind* kind : kinds) {
        std::printf(" %s\n", kind->Name);
        TRunSummary first;
        const double firstTime = syncRun(db, pst, kind->SettingsBit, first);
        // The last kind's rows are the newest.
        sinceFirst.start();
        report("first run (all new)", count, firstTime, first.Counts[kind->Kind]);
        if (kind->Kind == kContacts) goal("first run", FirstCpuBefore, count);

        TRunSummary same;
        const double sameTime = syncRun(db, pst, kind->SettingsBit, same);
        report("no-change run", count, sameTime, same.Counts[kind->Kind]);
        if (kind->Kind == kContacts) goal("no-change run", SameCpuBefore, count);
        const double sameCpu = lastRunCpu;

        double loadORPA = 0, loadOutlook = 0, loadCpu = 0;
        loadBothSides(db, pst, *kind, loadORPA, loadOutlook, loadCpu);
        const double load = loadORPA + loadOutlook;
        std::printf("  %-28s %8.2f s (ORPA lists %.2f s, folder items %.2f s; cpu %.2f s)\n",
                    "loading both sides", load, loadORPA, loadOutlook, loadCpu);
        std::printf("  %-28s %8.2f (cpu %.2f)\n", "no-change run / loading", sameTime / load,
                    sameCpu / loadCpu);
        std::fflush(stdout);
    }

    // An Outlook change counts only beyond 10 seconds after the pairing row's time.
    const qint64 wait = 11000 - sinceFirst.elapsed();
    if (wait > 0) QThread::msleep(static_cast<unsigned long>(wait));
    for (const TBenchKind* kind : kinds) {
        TRunOptions options;
        TKindEnv env(db, options);
        const TOutlookItemTypes types = kind->MakePart(env)->OutlookItemTypes();
        const int changed = changeORPA(db, *kind) + changeOutlook(pst, *kind, types);
        TRunSummary tenth;
        const double tenthTime = syncRun(db, pst, kind->SettingsBit, tenth);
        std::printf(" %s\n", kind->Name);
        report("10 % changed on each side", count, tenthTime, tenth.Counts[kind->Kind]);
        if (kind->Kind == kContacts) goal("10 % run", TenthCpuBefore, count);
        std::printf("  %-28s %8.0f changed items/s\n", "", changed / tenthTime);
    }
    db.Close();
    std::printf("  %-28s goal <= %ld MB, actual %ld MB  %s\n", "peak memory", PeakMemoryGoalMB,
                peakMemoryMB(), peakMemoryMB() <= PeakMemoryGoalMB ? "met" : "missed");
}

// First and no-change contact runs over count contacts, all new in ORPA.
void contactRuns(int count, double& first, double& same, double& firstCpu, double& sameCpu) {
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("growth.orpa"));
    const QString pst = dir.filePath(QStringLiteral("growth.pst"));
    CreateORPADatabase(dbPath, QStringLiteral("SYSDBA"), QString());
    TDB db;
    openLocal(db, dbPath);
    seedORPA(db, kContacts, count);
    {
        TMAPIScope mapi;
        TMsgStore created(MAPISession(), pst, true, std::nullopt, false);
    }
    TRunSummary summary;
    first = syncRun(db, pst, siContacts, summary);
    firstCpu = lastRunCpu;
    report("first run (all new)", count, first, summary.Counts[kContacts]);
    TRunSummary again;
    same = syncRun(db, pst, siContacts, again);
    sameCpu = lastRunCpu;
    report("no-change run", count, same, again.Counts[kContacts]);
    double loadORPA = 0, loadOutlook = 0, loadCpu = 0;
    loadBothSides(db, pst, BenchKinds[0], loadORPA, loadOutlook, loadCpu);
    std::printf("  %-28s %8.2f s (ratio of the no-change run %.2f; cpu %.2f s, ratio %.2f)\n",
                "loading both sides", loadORPA + loadOutlook, same / (loadORPA + loadOutlook), loadCpu,
                sameCpu / loadCpu);
    db.Close();
}

void growth(int small, int large) {
    std::printf("growth of the contact runs, %d to %d contacts\n", small, large);
    double firstSmall = 0, sameSmall = 0, firstLarge = 0, sameLarge = 0;
    double firstSmallCpu = 0, sameSmallCpu = 0, firstLargeCpu = 0, sameLargeCpu = 0;
    std::printf(" %d contacts\n", small);
    contactRuns(small, firstSmall, sameSmall, firstSmallCpu, sameSmallCpu);
    std::printf(" %d contacts\n", large);
    contactRuns(large, firstLarge, sameLarge, firstLargeCpu, sameLargeCpu);
    const double sizes = double(large) / small;
    std::printf("  %-28s %8.2f (cpu %.2f; sizes %.0fx)\n", "first run grew", firstLarge / firstSmall,
                firstLargeCpu / firstSmallCpu, sizes);
    std::printf("  %-28s %8.2f (cpu %.2f; sizes %.0fx, allowed %.0fx)\n", "no-change run grew",
                sameLarge / sameSmall, sameLargeCpu / sameSmallCpu, sizes, sizes * 1.2);
    const double allowed = GrowthGoal * sizes / 10;
    for (auto [what, ratio] :
         {std::pair{"first run", firstLarge / firstSmall}, std::pair{"no-change run", sameLarge / sameSmall}})
        std::printf("  %-28s goal <= %.1fx, actual %.2fx  %s\n", what, allowed, ratio,
                    ratio <= allowed ? "met" : "missed");
}

int usage() {
    std::fprintf(stderr,
                 "usage: bench_sync [--count N] [--kinds LIST] [--growth SMALL,LARGE | --no-growth]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir profiles;
    qputenv("LOCALMAPI_PROFILE_DIR", QFile::encodeName(profiles.path()));

    int count = 10000;
    int small = 10000, large = 100000;
    QList<const TBenchKind*> kinds;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--count") && hasValue) {
            count = args[++i].toInt();
        } else if (arg == QLatin1String("--kinds") && hasValue) {
            for (const QString& word : args[++i].split(u',', Qt::SkipEmptyParts)) {
                const TBenchKind* found = nullptr;
                for (const TBenchKind& k : BenchKinds)
                    if (word == QLatin1String(k.Name)) found = &k;
                if (!found) return usage();
                kinds << found;
            }
        } else if (arg == QLatin1String("--growth") && hasValue) {
            const QStringList pair = args[++i].split(u',');
            if (pair.size() != 2) return usage();
            small = pair[0].toInt();
            large = pair[1].toInt();
        } else if (arg == QLatin1String("--no-growth")) {
            small = large = 0;
        } else {
            return usage();
        }
    }
    if (kinds.isEmpty() && !args.contains(QLatin1String("--kinds")))
        for (const TBenchKind& k : BenchKinds)
            kinds << &k;
    try {
        if (count > 0 && !kinds.isEmpty()) benchKinds(count, kinds);
        if (small > 0 && large > 0) growth(small, large);
    } catch (const EORPAError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        FinalizeMAPI();
        return 1;
    }
    FinalizeMAPI();
    return 0;
}
