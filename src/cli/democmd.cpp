/*
 * Builds a sample ORPA database and a store file in one folder, then synchronizes them both ways
 * with the program's own headless run. RunDemoCommand checks the arguments, points the provider's
 * profile folder into the demo folder, and installs a quiet console UI that takes the newer side
 * in conflicts. It then creates the database (createDatabase) and afterwards the store
 * (createStore), each only when missing. createStore opens the database for its scratch lists, so
 * the database must already exist. Finally it adds a profile through addDemoProfile when the admin
 * tool is present, runs the synchronization, and reports the counts and whether anything changed.
 */
#include "cli/synccmd.h"

#include "cli/clistreams.h"
#include "cli/interrupt.h"
#include "database/newdb.h"
#include "database/tdb.h"
#include "kinds/contacts/contactmap.h"
#include "kinds/events/appointmentmap.h"
#include "kinds/notes/notemap.h"
#include "kinds/todos/taskmap.h"
#include "model/calendar.h"
#include "model/contacts.h"
#include "model/note.h"
#include "model/repeatrule.h"
#include "model/task.h"
#include "model/tasklist.h"
#include "model/todo.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mapisession.h"
#include "outlook/msgstore.h"
#include "platform/platform.h"
#include "shell/settings.h"
#include "shell/ui.h"
#include "sync/storefolder.h"
#include "util/datetime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <memory>

// The demonstration: a small ORPA database and a store file with sample
// contacts, calendar events, to-dos and notes, some of them the same on both
// sides, synchronized both ways. Everything
// lives in one folder, the provider's profiles included, so the user's own
// profiles and settings are never touched.

namespace {

// One contact sample. fill writes the names, company, phone and e-mail. Group is read only by
// createDatabase, which files each ORPA contact into the group of that name.
struct TSample {
    const char* First;
    const char* Last;
    const char* Company;
    const char* Phone;
    const char* EMail;
    const char* Group; // ORPA only
};

// ORPA's address book.
const TSample kORPAContacts[] = {
    {"Anna", "Berger", "Nordlicht GmbH", "+49 30 1234567", "anna.berger@nordlicht.example", "Work"},
    {"Ben", "Carter", "", "+1 212 555 0101", "ben@carter.example", "Friends"},
    {"Clara", "Dubois", "Atelier Dubois", "+33 1 44 55 66 77", "clara@dubois.example", "Work"},
    {"David", "Evans", "", "+44 20 7946 0018", "david.evans@mail.example", "Family"},
    {"Eva", "Fischer", "Fischer & Söhne", "+49 89 998877", "eva@fischer.example", "Work"},
    {"Frank", "García", "", "+34 91 123 4567", "frank.garcia@mail.example", "Friends"},
    {"Greta", "Hansen", "Hansen Consulting", "+45 33 12 34 56", "greta@hansen.example", "Work"},
    {"Hugo", "Ito", "", "+81 3 1234 5678", "hugo.ito@mail.example", "Tennis club"},
    {"Ines", "Jensen", "Blue Harbour Ltd", "+47 22 33 44 55", "ines@blueharbour.example", "Work"},
    {"Jonas", "Keller", "", "+41 44 123 45 67", "jonas.keller@mail.example", "Family"},
    {"Katrin", "Lang", "Lang Architekten", "+43 1 234 5678", "k.lang@lang-arch.example", "Work"},
    {"Lars", "Meyer", "", "+49 40 765432", "lars@meyer.example", "Tennis club"},
    {"Maria", "Novak", "Novak s.r.o.", "+420 2 2345 6789", "maria@novak.example", "Work"},
    {"Nils", "Olsen", "", "+46 8 123 456 78", "nils.olsen@mail.example", "Friends"},
    {"Olga", "Petrova", "Petrova Design", "+7 495 123 45 67", "olga@petrova.example", "Work"},
    {"Paul", "Quinn", "", "+353 1 234 5678", "paul.quinn@mail.example", "Family"},
    {"Rosa", "Rossi", "Rossi Trasporti", "+39 06 1234 5678", "rosa@rossi.example", "Work"},
    {"Stefan", "Schulz", "", "+49 221 334455", "stefan.schulz@mail.example", "Tennis club"},
    {"Tina", "Tanaka", "Sakura Foods", "+81 6 9876 5432", "tina@sakura.example", "Work"},
    {"Uwe", "Ulrich", "", "+49 711 223344", "uwe.ulrich@mail.example", "Friends"},
    {"Vera", "Vogel", "Vogel Verlag", "+49 69 556677", "vera@vogel-verlag.example", "Work"},
    {"Walter", "Weber", "", "+49 351 445566", "walter.weber@mail.example", "Family"},
    {"Xenia", "Xu", "Jade Imports", "+86 10 1234 5678", "xenia@jade.example", "Work"},
    {"Yusuf", "Yilmaz", "", "+90 212 123 45 67", "yusuf.yilmaz@mail.example", "Friends"},
    {"Zoe", "Zimmermann", "Zimmermann AG", "+41 31 765 43 21", "zoe@zimmermann.example", "Work"},
    {"Anton", "Bauer", "", "+43 662 123456", "anton.bauer@mail.example", "Tennis club"},
    {"Bettina", "Schmid", "Schmid IT", "+49 911 778899", "bettina@schmid-it.example", "Work"},
    {"Carlos", "Silva", "", "+351 21 123 4567", "carlos.silva@mail.example", "Friends"},
    {"Dana", "Wolf", "Wolf & Partner", "+49 511 665544", "dana@wolf-partner.example", "Work"},
    {"Emil", "Krause", "", "+49 341 223311", "emil.krause@mail.example", "Family"},
};

// Outlook's contacts folder: the first six are people ORPA knows too (same
// first name, last name and company), the rest are new to it.
const TSample kOutlookContacts[] = {
    {"Anna", "Berger", "Nordlicht GmbH", "+49 30 1234567", "anna.berger@nordlicht.example", ""},
    {"Clara", "Dubois", "Atelier Dubois", "+33 1 44 55 66 77", "clara@dubois.example", ""},
    {"Greta", "Hansen", "Hansen Consulting", "+45 33 12 34 56", "greta@hansen.example", ""},
    {"Lars", "Meyer", "", "+49 40 765432", "lars@meyer.example", ""},
    {"Rosa", "Rossi", "Rossi Trasporti", "+39 06 1234 5678", "rosa@rossi.example", ""},
    {"Zoe", "Zimmermann", "Zimmermann AG", "+41 31 765 43 21", "zoe@zimmermann.example", ""},
    {"Eva", "Fischer", "FISCHER & SÖHNE", "+49 89 998877", "eva.f@fischer.example", ""},
    {"Fiona", "Grant", "Highland Tours", "+44 131 496 0000", "fiona@highland.example", ""},
    {"George", "Harris", "", "+1 415 555 0199", "george.harris@mail.example", ""},
    {"Helga", "Iversen", "Fjord Fisk AS", "+47 55 12 34 56", "helga@fjordfisk.example", ""},
    {"Ivan", "Jovanović", "", "+381 11 123 4567", "ivan.j@mail.example", ""},
    {"Julia", "König", "König Bau", "+49 621 998877", "julia@koenig-bau.example", ""},
    {"Kofi", "Mensah", "", "+233 30 123 4567", "kofi.mensah@mail.example", ""},
    {"Lena", "Nowak", "Nowak Sp. z o.o.", "+48 22 123 45 67", "lena@nowak.example", ""},
    {"Mateo", "Ortiz", "", "+52 55 1234 5678", "mateo.ortiz@mail.example", ""},
};

// Which side a sample is made on. Samples on both sides are made equal in
// what pairs them (names, times and title, creation time), so that the first
// run pairs them instead of doubling them.
enum TSide { sORPA = 1, sOutlook = 2, sBoth = 3 };

// The series the calendar and to-do samples use.
enum class TSampleRule { None, Daily, WeeklyTueThu, MonthlyLastFriday, Yearly, WorkDays };

struct TEventSample {
    const char* Title;
    const char* Location;
    int Day;      // days after the first Monday after today
    int Start;    // minutes after midnight; -1: all day
    int Minutes;  // length (an all-day event: 1440 a day)
    int Reminder; // minutes before the start; -1: none
    TSampleRule Rule;
    TSide Side;
};

// Side decides which of createDatabase and createStore makes an event. An sBoth event is made on
// both sides from the same fields, so the first run can pair the two copies.
const TEventSample kEvents[] = {
    {"Project kick-off", "Room 4.12", 0, 10 * 60, 90, -1, TSampleRule::None, sBoth},
    {"Company summer party", "", 4, -1, 24 * 60, -1, TSampleRule::None, sORPA},
    {"Dentist", "Dr. Nowak, Hauptstraße 5", 2, 8 * 60 + 30, 45, 30, TSampleRule::None, sORPA},
    {"Morning run", "Park", 0, 6 * 60 + 30, 30, -1, TSampleRule::Daily, sOutlook},
    {"Yoga class", "Studio Lotus", 1, 18 * 60, 60, 15, TSampleRule::WeeklyTueThu, sORPA},
    {"Book club", "Café Central", 0, 19 * 60, 120, -1, TSampleRule::MonthlyLastFriday, sOutlook},
    {"Anna's birthday", "", 3, -1, 24 * 60, -1, TSampleRule::Yearly, sBoth},
    {"Daily stand-up", "", 0, 9 * 60 + 15, 15, -1, TSampleRule::WorkDays, sORPA},
    {"Flight to Lisbon", "Terminal 2", 5, 7 * 60 + 5, 165, 120, TSampleRule::None, sOutlook},
};

// A negative Due lies before the sample base, as with the finished tax return at -5. Parent is
// matched by title against to-dos already added, so a parent must come earlier in kToDos than its
// child.
struct TToDoSample {
    const char* Title;
    const char* Text;
    int Due;        // days after the first Monday after today; 0: no due date
    int Completion; // percent
    TSampleRule Rule;
    const char* Parent; // the title of the to-do it belongs under (ORPA only)
    TSide Side;
};

const TToDoSample kToDos[] = {
    {"Renew passport", "Photos first.", 10, 0, TSampleRule::None, "", sBoth},
    {"Send the invoices", "", 3, 50, TSampleRule::None, "", sORPA},
    {"File the tax return", "", -5, 100, TSampleRule::None, "", sORPA},
    {"Water the plants", "The big ones first.", 1, 0, TSampleRule::WeeklyTueThu, "", sORPA},
    {"Plan the trip to Lisbon", "", 4, 0, TSampleRule::None, "", sORPA},
    {"Book the hotel", "Near the river.", 1, 0, TSampleRule::None, "Plan the trip to Lisbon", sORPA},
    {"Buy a birthday present", "Something for the garden.", 3, 0, TSampleRule::None, "", sOutlook},
    {"Call the plumber", "", 0, 0, TSampleRule::None, "", sOutlook},
};

struct TNoteSample {
    const char* Title;
    const char* Tabs[3]; // empty ones are left out
    // Created that many days before today at 9:30, a time in whole seconds
    // that both sides hold alike: notes pair by their creation time.
    int CreatedDaysAgo;
    TSide Side;
};

// The Shopping list text keeps "\r\n" line breaks, and the long title and the mixed scripts make
// the notes cover cutting and non-Latin text.
const TNoteSample kNotes[] = {
    {"Recipes",
     {"Pancakes: flour, milk, eggs.", "Soup: leek, potatoes.", "Bread: 500 g flour, yeast."},
     9,
     sBoth},
    {"A note whose first line goes on and on, far longer than any window shows it, to see where it "
     "is cut and that it still arrives whole on the other side",
     {"The rest of the note.", "", ""},
     7,
     sORPA},
    {"Wörter – 言葉 – λέξεις", {"Grüße aus Köln, ¡hola!, 你好, Ελλάδα ☀", "", ""}, 5, sOutlook},
    {"Shopping list", {"Milk\r\nBread\r\nApples", "", ""}, 3, sOutlook},
    {"Meeting notes", {"Budget approved.", "Next steps: hire two people.", ""}, 2, sORPA},
};

// The samples' calendar starts on the first Monday after today, so the demo
// always shows coming dates.
TDateTime sampleBase() {
    const TDateTime today = Today();
    // ISO weekday numbers run from 1 (Monday) to 7 (Sunday). On a Wednesday (3) this adds 5,
    // landing on the next Monday. On a Monday it adds 7, so the base is never today.
    return today + (8 - IsoWeekDay(today));
}

// The first day of a series and its rule. A series starts on a day of its
// own pattern, as a series made by hand does.
TDateTime seriesStart(TSampleRule kind, TDateTime day) {
    const QDate date = DateTimeToQDate(day);
    // A birthday on 29 February has no date in most years; the sample is
    // meant to show a plain yearly series.
    if (kind == TSampleRule::Yearly && date.month() == 2 && date.day() == 29) return day + 1;
    if (kind != TSampleRule::MonthlyLastFriday) return day;
    // Takes the day the month's rule pair (week 5, weekday 5) gives, the same pair sampleRule
    // stores in WeekNumber and WeekDay. If that day lies before the sample day, the next month's
    // is used, so the series never starts before its sample day.
    TDateTime last = NthWeekdayOfMonth(date.year(), date.month(), 5, 5);
    if (last < day) {
        const QDate next = date.addMonths(1);
        last = NthWeekdayOfMonth(next.year(), next.month(), 5, 5);
    }
    return last;
}

// Builds the rule for a sample series starting on the day of start. TSampleRule::None returns an
// empty rule. The other kinds end after OccurCount occurrences, except Yearly, which has no end.
TRepeatRule sampleRule(TSampleRule kind, TDateTime start) {
    TRepeatRule rule;
    rule.StartDate = DateOf(start);
    rule.RepeatEndType = TRepeatEndType::retOccurrence;
    switch (kind) {
    case TSampleRule::Daily:
        rule.RepeatType = TRepeatType::rtDaily;
        rule.OccurCount = 10;
        break;
    case TSampleRule::WeeklyTueThu:
        rule.RepeatType = TRepeatType::rtWeekly;
        rule.OccurCount = 12;
        break;
    case TSampleRule::MonthlyLastFriday:
        rule.RepeatType = TRepeatType::rtMonthly2;
        rule.OccurCount = 6;
        break;
    case TSampleRule::Yearly:
        rule.RepeatType = TRepeatType::rtYearly1;
        rule.RepeatEndType = TRepeatEndType::retNoEnd;
        break;
    case TSampleRule::WorkDays:
        rule.RepeatType = TRepeatType::rtWorkDays;
        rule.OccurCount = 20;
        break;
    case TSampleRule::None:
        return TRepeatRule();
    }
    // The weekday mask and the monthly week fields are set after ResetRepeatRule, so the values
    // below are the ones the rule keeps.
    ResetRepeatRule(rule);
    if (kind == TSampleRule::WeeklyTueThu) rule.WeekMask = 0x02 | 0x08;
    if (kind == TSampleRule::MonthlyLastFriday) {
        rule.WeekNumber = 5;
        rule.WeekDay = 5;
    }
    return rule;
}

void fillEvent(TTask* event, const TEventSample& sample, TDateTime base) {
    const TDateTime day = seriesStart(sample.Rule, base + sample.Day);
    event->setTitle(QString::fromUtf8(sample.Title));
    event->setLocation(QString::fromUtf8(sample.Location));
    if (sample.Start < 0) {
        event->setStartTime(day);
        // An all-day event ends Minutes / 1440 days after its day: 1440 minutes is one day later.
        event->setEndTime(day + sample.Minutes / 1440.0);
        event->setAllDay(true);
    } else {
        // Example: Start 510 gives 8:30 (510 / 60 = 8, 510 % 60 = 30). A length of 165 minutes
        // adds 2:45, so the Lisbon flight runs from 7:05 to 9:50.
        const TDateTime start = day + EncodeTime(sample.Start / 60, sample.Start % 60, 0);
        event->setStartTime(start);
        event->setEndTime(start + EncodeTime(sample.Minutes / 60, sample.Minutes % 60, 0));
    }
    // The reminder time is the start minus the minutes as a fraction of a day, so 30 minutes is 30
    // / 1440 of a day.
    if (sample.Reminder >= 0) event->Reminder()->setTime(event->StartTime() - sample.Reminder / 1440.0);
    // The rule starts on the series' first day from seriesStart, which can differ from the
    // sample's own day.
    if (sample.Rule != TSampleRule::None) event->RepeatInfo()->AssignRule(sampleRule(sample.Rule, day));
}

void fillToDo(TToDo* todo, const TToDoSample& sample, TDateTime base) {
    todo->setTitle(QString::fromUtf8(sample.Title));
    todo->setText(QString::fromUtf8(sample.Text));
    // Due 0 means no due date. The series of a to-do still starts on base + Due.
    if (sample.Due != 0) todo->setDueDate(base + sample.Due);
    if (sample.Completion > 0) todo->setCompletion(sample.Completion);
    if (sample.Rule != TSampleRule::None)
        todo->RepeatInfo()->AssignRule(sampleRule(sample.Rule, base + sample.Due));
}

void fillNote(TNote* note, const TNoteSample& sample, TDateTime today) {
    note->setTitle(QString::fromUtf8(sample.Title));
    for (const char* text : sample.Tabs)
        if (*text) note->Tabs()->AddNew()->setText(QString::fromUtf8(text));
    // The creation time is a whole-second time, 9:30 on the chosen day, so both sides hold the
    // same value to pair by.
    note->setCreated(today - sample.CreatedDaysAgo + EncodeTime(9, 30, 0));
}

constexpr int32_t kPhoneField = 3;
constexpr int32_t kEMailField = 5;

void fill(TContact* contact, const TSample& sample) {
    contact->SetFieldByID(fidFirstName, QString::fromUtf8(sample.First));
    contact->SetFieldByID(fidLastName, QString::fromUtf8(sample.Last));
    // An empty company is left unset rather than stored as an empty field.
    if (*sample.Company) contact->SetFieldByID(fidCompany, QString::fromUtf8(sample.Company));
    contact->SetFieldByID(kPhoneField, QString::fromUtf8(sample.Phone));
    contact->SetFieldByID(kEMailField, QString::fromUtf8(sample.EMail));
}

TDB* openLocal(TDB& db, const QString& path) {
    db.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    db.Open(path);
    return &db;
}

void createDatabase(const QString& path) {
    // Creates the file as SYSDBA with an empty password, and then opens it under that user name
    // through openLocal.
    CreateORPADatabase(path, QStringLiteral("SYSDBA"), QString());
    TDB db;
    openLocal(db, path);
    TContactList contacts(&db, false);
    contacts.setDefaultidAccount(1);
    for (const TSample& sample : kORPAContacts)
        fill(contacts.AddNew(), sample);
    // The contacts are stored before the groups are built from their idItem values.
    contacts.Store();

    TContactList groups(&db, true);
    groups.setDefaultidAccount(1);
    // Index i matches kORPAContacts because the contacts were added in table order. FindItem
    // reuses a group of the same name, so each group name makes one group that gathers all its
    // contacts.
    for (int i = 0; i < contacts.Count(); ++i) {
        const QString name = QString::fromUtf8(kORPAContacts[i].Group);
        auto* group = static_cast<TContactGroup*>(groups.FindItem(name));
        if (!group) {
            group = static_cast<TContactGroup*>(groups.AddNew());
            group->SetFieldByID(fidGroupName, name);
        }
        group->AddContact(QString::number(contacts.Get(i)->idItem()));
    }
    groups.Store();

    const TDateTime base = sampleBase();
    TTaskList events(&db);
    // Events go into the database's default calendar, and to-dos below go into its default list.
    events.setDefaultidCalendar(DefaultCalendarID(&db, 1));
    std::vector<TTask*> series;
    for (const TEventSample& sample : kEvents) {
        if (!(sample.Side & sORPA)) continue;
        TTask* event = events.AddNew();
        fillEvent(event, sample, base);
        // Series masters are remembered here, because their rules can only be stored once the
        // events themselves are stored.
        if (sample.Rule != TSampleRule::None) series.push_back(event);
    }
    events.Store();
    // A rule is stored after its event: storing it makes the series' rows.
    for (TTask* event : series)
        event->RepeatInfo()->Store();

    TToDoList todos(&db);
    todos.setDefaultidList(DefaultToDoListID(&db, 1));
    for (const TToDoSample& sample : kToDos) {
        if (!(sample.Side & sORPA)) continue;
        TToDo* todo = todos.AddNew();
        fillToDo(todo, sample, base);
        // Every to-do added so far is checked. If several carry the parent's title, the last one
        // found becomes the parent.
        if (*sample.Parent) {
            for (int i = 0; i < todos.Count(); ++i)
                if (todos.Get(i)->Title() == QString::fromUtf8(sample.Parent))
                    todo->setidParent(todos.Get(i)->idItem());
        }
    }
    todos.Store();

    TNoteList notes(&db);
    notes.setDefaultidAccount(1);
    for (const TNoteSample& sample : kNotes)
        if (sample.Side & sORPA) fillNote(notes.AddNew(), sample, Today());
    notes.Store();
    // Closed only after every list is stored, so the store creation below can open the same file.
    db.Close();
}

// Writes the Outlook side through the program's own mappings, on the
// program's profile, which MAPIClose removes again. The scratch lists are
// never stored: their items only carry the values to the mappings.
void createStore(const QString& storePath, const QString& dbPath) {
    // The database is opened only to give the scratch lists a home. Nothing from them is written
    // back to it.
    TDB db;
    openLocal(db, dbPath);
    // Every MAPI call from here on must be followed by MAPIClose, on success and on failure alike.
    MAPIOpen(ORPAProfileName);
    try {
        {
            TMsgStore store(MAPISession(), storePath, true, std::nullopt, false);
            TMAPIPtr<IMAPIFolder> folder = OpenContactsFolder(store);
            TContactList scratch(&db, false);
            for (const TSample& sample : kOutlookContacts) {
                TContact* contact = scratch.AddNew();
                fill(contact, sample);
                ContactToOutlook(*contact, store, folder.get(), QByteArray());
            }

            const TDateTime base = sampleBase();
            TMAPIPtr<IMAPIFolder> calendar = OpenDefaultFolder(store, TOutlookDefFolder::olFolderCalendar);
            TTaskList events(&db);
            for (const TEventSample& sample : kEvents) {
                if (!(sample.Side & sOutlook)) continue;
                TTask* event = events.AddNew();
                fillEvent(event, sample, base);
                // Only a series master crosses as a recurring appointment.
                if (sample.Rule != TSampleRule::None) event->setidParent(event->idItem());
                EventToOutlook(*event, store, calendar.get(), QByteArray());
            }

            TMAPIPtr<IMAPIFolder> tasks = OpenDefaultFolder(store, TOutlookDefFolder::olFolderTasks);
            TToDoList todos(&db);
            for (const TToDoSample& sample : kToDos) {
                if (!(sample.Side & sOutlook)) continue;
                TToDo* todo = todos.AddNew();
                fillToDo(todo, sample, base);
                ToDoToOutlook(*todo, store, tasks.get(), QByteArray());
            }

            TMAPIPtr<IMAPIFolder> stickyNotes = OpenDefaultFolder(store, TOutlookDefFolder::olFolderNotes);
            TNoteList notes(&db);
            for (const TNoteSample& sample : kNotes) {
                if (!(sample.Side & sOutlook)) continue;
                TNote* note = notes.AddNew();
                fillNote(note, sample, Today());
                NoteToOutlook(*note, store, stickyNotes.get(), QByteArray());
            }
        }
        MAPIClose(true);
    } catch (...) {
        try {
            MAPIClose(true);
        } catch (...) {
        }
        throw;
    }
    db.Close();
}

QString defaultDemoFolder() {
    // Follows the XDG rule: with XDG_DATA_HOME unset, the home folder's .local/share is used, and
    // the demo folder lies under the program's name there.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + u'/' + QString::fromLatin1(kProgramName) + QStringLiteral("/demo");
}

// The provider's admin tool beside the program adds a profile of the user's
// kind with the store in it, so the run opens it by its display name. Without
// the tool the run opens the store file directly.
bool addDemoProfile(const QString& storePath, const QString& profile, const QString& storeName) {
    // Looks for the tool only beside the running program. If it is not executable, the caller
    // falls back to the plain store file.
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/localmapi");
    if (!QFileInfo(tool).isExecutable()) return false;
    auto run = [&](const QStringList& args) {
        QProcess p;
        RestoreInterruptsInChild(p);
        p.start(tool, args);
        // Each call to the tool waits at most 60 seconds.
        p.waitForFinished(60000);
        // A run counts as done only when it ended normally with exit code 0. A crash or timeout
        // gives false.
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    QProcess list;
    RestoreInterruptsInChild(list);
    list.start(tool, {QStringLiteral("stores"), profile});
    list.waitForFinished(60000);
    // If the profile already lists a store whose text contains the store name, the profile is
    // reused and nothing is added, so repeated demos do not pile up stores.
    if (list.exitCode() == 0 && QString::fromUtf8(list.readAllStandardOutput()).contains(storeName))
        return true;
    // The store is added only when the profile was added first. Either failure makes the demo open
    // the file directly.
    return run({QStringLiteral("profile-add"), profile}) &&
           run({QStringLiteral("store-add"), profile, storePath, QStringLiteral("--name"), storeName});
}

} // namespace

int RunDemoCommand(const QStringList& arguments) {
    QStringList args = arguments;
    // The samples alone, so that a first run can be looked at with --dry-run.
    const bool noSync = args.removeAll(QStringLiteral("--no-sync")) > 0;
    // Arguments are checked in order, so "-x --help" reports -x as unknown instead of showing the
    // help.
    for (const QString& arg : args) {
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            out() << "usage: orpa-sync demo [--no-sync] [FOLDER]\n"
                     "\n"
                     "Creates sample data in FOLDER when missing (default: the demo folder under the\n"
                     "user's data folder): an ORPA database and an Outlook store file with contacts,\n"
                     "calendar events, to-dos and notes, some the same on both sides, some on one\n"
                     "side only. Then synchronizes them both ways; a second call changes nothing.\n"
                     "--no-sync only creates the samples (try \"orpa-sync sync --dry-run\" on them).\n"
                     "Exit code: 0 finished, 1 wrong options, 2 cancelled (Ctrl+C), 3 failed.\n";
            out().flush();
            return ecFinished;
        }
        // Not taken for a folder: a mistyped option would create one.
        if (arg.startsWith(u'-')) {
            err() << "orpa-sync demo: unknown option \"" << arg << "\" (see --help)\n";
            return ecUsage;
        }
    }
    // At most one folder is accepted. An empty argument is refused rather than taken for the
    // current folder.
    if (args.size() > 1 || (args.size() == 1 && args.first().isEmpty())) {
        err() << "orpa-sync demo: " << (args.size() > 1 ? "too many arguments" : "the folder name is empty")
              << " (see --help)\n";
        return ecUsage;
    }
    // Made absolute so that the messages and the synchronization options all name the same full
    // path.
    const QString folder = QFileInfo(args.isEmpty() ? defaultDemoFolder() : args.first()).absoluteFilePath();
    // Creating the profiles subfolder also creates the demo folder itself.
    if (!QDir().mkpath(folder + QStringLiteral("/profiles"))) {
        err() << "orpa-sync demo: cannot create " << folder << "\n";
        return ecFailed;
    }
    // Set before any MAPI call in this process, so every profile the demo makes or opens lives in
    // the demo folder.
    qputenv("LOCALMAPI_PROFILE_DIR", QFile::encodeName(folder + QStringLiteral("/profiles")));
    const QString dbPath = folder + QStringLiteral("/demo.orpa");
    const QString storePath = folder + QStringLiteral("/demo-outlook.pst");
    const QString profile = QStringLiteral("ORPA Demo");
    const QString storeName = QStringLiteral("Demo Contacts");

    // The run asks nothing: conflicts go to the newer side, and no progress lines are written.
    auto ui = std::make_shared<TConsoleUI>();
    ui->Conflicts = TConsoleUI::TConflictChoice::ccNewer;
    ui->Quiet = true;
    auto previousUI = SetUI(ui);
    // From here on, every return and every exception puts back the previous UI and finalizes MAPI
    // as it leaves the function.
    struct TRestore {
        std::shared_ptr<IUIServices> ui;
        ~TRestore() {
            SetUI(ui);
            FinalizeMAPI();
        }
    } restore{previousUI};

    bool firstRun = false;
    try {
        // Each file is made only when missing. An existing database is kept even when only the
        // store is new, so a user's changes to either sample survive.
        if (!QFileInfo::exists(dbPath)) {
            out() << "Creating the ORPA database " << dbPath << "\n";
            out().flush();
            createDatabase(dbPath);
            firstRun = true;
        }
        if (!QFileInfo::exists(storePath)) {
            out() << "Creating the Outlook store " << storePath << "\n";
            out().flush();
            createStore(storePath, dbPath);
            firstRun = true;
        }
    } catch (const EORPAError& e) {
        err() << (e.message().isEmpty() ? QString::fromLatin1(e.className()) : e.message()) << "\n";
        return ecFailed;
    }

    // With --no-sync the samples exist now, and only the folder is printed.
    if (noSync) {
        out() << "Demo folder: " << folder << "\n";
        out().flush();
        return ecFinished;
    }

    TSyncOptions options;
    options.DBName = dbPath;
    // A successful profile lets the run open the store by its display name. Otherwise it opens the
    // file by its path.
    if (addDemoProfile(storePath, profile, storeName)) {
        options.OutlProfileName = profile;
        options.OutlFileName = storeName;
    } else {
        options.OutlFileName = storePath;
    }
    options.SyncItems = siContacts | siEvents | siToDos | siNotes;
    // The demo database's own calendar and to-do list, not the ones the
    // desktop program last used (the headless program saves no settings).
    Settings().idCalendar = 0;
    Settings().idList = 0;
    options.SyncDirection = TRunDirection::BothWays;
    options.DeleteItems = true;
    options.Conflicts = TConsoleUI::TConflictChoice::ccNewer;
    options.Quiet = true;

    out() << "Synchronizing " << dbPath << " with "
          << (options.OutlProfileName.isEmpty()
                  ? storePath
                  : QStringLiteral("\"%1\" of profile \"%2\"").arg(storeName, profile))
          << " (both ways)\n";
    out().flush();
    TRunSummary summary;
    const int result = RunSynchronizationHeadless(options, summary);
    // Any result other than finished or cancelled returns before the summary. A cancelled run
    // still reports what it did before it stopped.
    if (result != ecFinished && result != ecCancelled) return result;
    WriteRunSummary(out(), summary);

    bool changed = false;
    // The run counts as a change if any created, updated, deleted or conflict count is non-zero
    // for any kind.
    for (int k = 0; k < KindCount(); ++k) {
        const TReconcileCounts& c = summary.Counts[k];
        changed = changed || c.CreatedInOutlook || c.UpdatedInOutlook || c.DeletedInOutlook ||
                  c.CreatedInORPA || c.UpdatedInORPA || c.DeletedInORPA || c.ConflictsWritten;
    }
    // A run that changed nothing gets this message, even when the samples were made just now.
    if (!changed)
        out() << "Nothing changed: both sides were already in step.\n";
    else if (firstRun)
        out() << "Run the demo again to see that a second run changes nothing.\n";
    out() << "Demo folder: " << folder << "\n";
    out().flush();
    // Returns the synchronization's own code, so a run cancelled with Ctrl+C still exits with the
    // cancelled code.
    return result;
}
