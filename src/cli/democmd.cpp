#include "cli/synccmd.h"

#include "cli/clistreams.h"
#include "cli/interrupt.h"
#include "database/newdb.h"
#include "database/tdb.h"
#include "model/contacts.h"
#include "outlook/contactmap.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mapisession.h"
#include "outlook/msgstore.h"
#include "platform/platform.h"
#include "shell/settings.h"
#include "shell/ui.h"
#include "sync/storefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <memory>

// The demonstration: a small ORPA database and a store file with sample
// contacts, some of them the same people, synchronized both ways. Everything
// lives in one folder, the provider's profiles included, so the user's own
// profiles and settings are never touched.

namespace {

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

constexpr int32_t kPhoneField = 3;
constexpr int32_t kEMailField = 5;

void fill(TContact* contact, const TSample& sample) {
    contact->SetFieldByID(fidFirstName, QString::fromUtf8(sample.First));
    contact->SetFieldByID(fidLastName, QString::fromUtf8(sample.Last));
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
    CreateORPADatabase(path, QStringLiteral("SYSDBA"), QString());
    TDB db;
    openLocal(db, path);
    TContactList contacts(&db, false);
    contacts.setDefaultidAccount(1);
    for (const TSample& sample : kORPAContacts)
        fill(contacts.AddNew(), sample);
    contacts.Store(false);

    TContactList groups(&db, true);
    groups.setDefaultidAccount(1);
    for (int i = 0; i < contacts.Count(); ++i) {
        const QString name = QString::fromUtf8(kORPAContacts[i].Group);
        auto* group = static_cast<TContactGroup*>(groups.FindItem(name));
        if (!group) {
            group = static_cast<TContactGroup*>(groups.AddNew());
            group->SetFieldByID(fidGroupName, name);
        }
        group->AddContact(QString::number(contacts.Get(i)->idItem()));
    }
    groups.Store(false);
    db.Close();
}

// Writes the Outlook side through the program's own contact mapping, on the
// program's profile, which MAPIClose removes again.
void createStore(const QString& storePath, const QString& dbPath) {
    TDB db;
    openLocal(db, dbPath);
    MAPIOpen(ORPAProfileName);
    try {
        {
            TMsgStore store(MAPISession(), storePath, true, std::nullopt, false);
            TMAPIPtr<IMAPIFolder> folder = OpenContactsFolder(store);
            // A scratch list that is never stored: the contacts only carry
            // the values to the mapping.
            TContactList scratch(&db, false);
            for (const TSample& sample : kOutlookContacts) {
                TContact* contact = scratch.AddNew();
                fill(contact, sample);
                ContactToOutlook(*contact, store, folder.get(), QByteArray());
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
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + u'/' + QString::fromLatin1(kProgramName) + QStringLiteral("/demo");
}

// The provider's admin tool beside the program adds a profile of the user's
// kind with the store in it, so the run opens it by its display name. Without
// the tool the run opens the store file directly.
bool addDemoProfile(const QString& storePath, const QString& profile, const QString& storeName) {
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/localmapi");
    if (!QFileInfo(tool).isExecutable()) return false;
    auto run = [&](const QStringList& args) {
        QProcess p;
        RestoreInterruptsInChild(p);
        p.start(tool, args);
        p.waitForFinished(60000);
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    QProcess list;
    RestoreInterruptsInChild(list);
    list.start(tool, {QStringLiteral("stores"), profile});
    list.waitForFinished(60000);
    if (list.exitCode() == 0 && QString::fromUtf8(list.readAllStandardOutput()).contains(storeName))
        return true;
    return run({QStringLiteral("profile-add"), profile}) &&
           run({QStringLiteral("store-add"), profile, storePath, QStringLiteral("--name"), storeName});
}

} // namespace

int RunDemoCommand(const QStringList& args) {
    for (const QString& arg : args) {
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            out() << "usage: orpa-sync demo [FOLDER]\n"
                     "\n"
                     "Creates sample data in FOLDER when missing (default: the demo folder under the\n"
                     "user's data folder) and synchronizes it both ways.\n"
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
    if (args.size() > 1 || (args.size() == 1 && args.first().isEmpty())) {
        err() << "orpa-sync demo: " << (args.size() > 1 ? "too many arguments" : "the folder name is empty")
              << " (see --help)\n";
        return ecUsage;
    }
    const QString folder = QFileInfo(args.isEmpty() ? defaultDemoFolder() : args.first()).absoluteFilePath();
    if (!QDir().mkpath(folder + QStringLiteral("/profiles"))) {
        err() << "orpa-sync demo: cannot create " << folder << "\n";
        return ecFailed;
    }
    qputenv("LOCALMAPI_PROFILE_DIR", QFile::encodeName(folder + QStringLiteral("/profiles")));
    const QString dbPath = folder + QStringLiteral("/demo.orpa");
    const QString storePath = folder + QStringLiteral("/demo-outlook.pst");
    const QString profile = QStringLiteral("ORPA Demo");
    const QString storeName = QStringLiteral("Demo Contacts");

    auto ui = std::make_shared<TConsoleUI>();
    ui->Conflicts = TConsoleUI::TConflictChoice::ccNewer;
    ui->Quiet = true;
    auto previousUI = SetUI(ui);
    struct TRestore {
        std::shared_ptr<IUIServices> ui;
        ~TRestore() {
            SetUI(ui);
            FinalizeMAPI();
        }
    } restore{previousUI};

    bool firstRun = false;
    try {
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

    TSyncOptions options;
    options.DBName = dbPath;
    if (addDemoProfile(storePath, profile, storeName)) {
        options.OutlProfileName = profile;
        options.OutlFileName = storeName;
    } else {
        options.OutlFileName = storePath;
    }
    options.SyncItems = siContacts | siEvents | siToDos | siNotes;
    options.SyncDirection = 0;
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
    if (result != ecFinished && result != ecCancelled) return result;
    WriteRunSummary(out(), summary);

    bool changed = false;
    for (int k = 0; k < TRunSummary::kKindCount; ++k) {
        const TReconcileCounts& c = summary.Counts[k];
        changed = changed || c.CreatedInOutlook || c.UpdatedInOutlook || c.DeletedInOutlook ||
                  c.CreatedInORPA || c.UpdatedInORPA || c.DeletedInORPA || c.ConflictsWritten;
    }
    if (!changed)
        out() << "Nothing changed: both sides were already in step.\n";
    else if (firstRun)
        out() << "Run the demo again to see that a second run changes nothing.\n";
    out() << "Demo folder: " << folder << "\n";
    out().flush();
    return result;
}
