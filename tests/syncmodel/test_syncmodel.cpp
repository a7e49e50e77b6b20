// Random scenarios over the whole sync: user steps on both sides (create,
// edit a field that crosses or one that does not, delete, edit both sides
// between runs) and runs with random options, some of them cancelled at a
// random item. After every step the real sides are compared with a small
// model of them, and after every run the rules that keep a sync from losing
// data are checked. One ORPA database and one store serve every scenario;
// they are emptied in between.
//
// ORPA_MODEL_SCENARIOS=N runs N scenarios (default 1000; the sanitizer build
// runs 150), ORPA_MODEL_SEED=S
// replays the scenario of seed S alone. A failing scenario is shrunk to the
// fewest steps that still fail before it is printed.

#include "database/twritetransaction.h"
#include "dbfixture.h"
#include "kindcases.h"
#include "model/calendar.h"
#include "model/contacts.h"
#include "model/note.h"
#include "model/syncinfo.h"
#include "model/tasklist.h"
#include "model/todo.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapiprops.h"
#include "outlook/msgstore.h"
#include "reconcilefixture.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "sync/outlsync.h"
#include "sync/syncitems.h"
#include "util/datetime.h"

#include <QMap>
#include <QSet>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using testsupport::kindCases;
using testsupport::TKindCase;

// --- the kinds as the scenarios see them ---------------------------------

// Every item's title starts with its token ("T12"), unique over a scenario;
// an edit of the title keeps the token and changes what follows it.
QString tokenOf(const QString& title) {
    return title.section(u'~', 0, 0);
}

TDateTime slotStart() {
    return EncodeDateTime(2027, 3, 1, 9, 0, 0);
}

// The number of fields of a kind that cross, the title among them.
int crossingFields(int k) {
    return 1 + int(kindCases()[size_t(k)].fields.size());
}

// Which of them an edit changes: 0 the title, else the kind's field before
// it. Read off the step's Pick, whose remainder picks the item, so that each
// seed's scenario stays what it was before edits had a choice of field.
int fieldOf(int pick, int k) {
    return pick * crossingFields(k) / 1000;
}

// --- scenarios -------------------------------------------------------------

enum TStepType : int {
    stCreateORPA,
    stCreateOutlook,
    stEditORPA,     // a field that crosses: the title or another
    stTagORPA,      // a field that does not cross
    stEditOutlook,  // a field that crosses
    stTouchOutlook, // a property that does not cross
    stDeleteORPA,   // to the trash
    stDeleteOutlook,
    stEditBoth, // a conflict for the next run
    stRun,
    stStepTypeCount
};

const char* const StepNames[] = {
    "create-orpa",   "create-outlook", "edit-orpa",      "tag-orpa",  "edit-outlook",
    "touch-outlook", "delete-orpa",    "delete-outlook", "edit-both", "run"};

// What a run does when it finds conflicts without ConflictReplace.
enum TConflictChoice : int { ccSkip, ccORPA, ccOutlook, ccCancelPreview, ccChoiceCount };
const char* const ChoiceNames[] = {"skip", "orpa", "outlook", "cancel"};

struct TStep {
    TStepType Type = stRun;
    int Kind = 0;
    int Pick = 0; // which item, modulo the candidates when the step runs
    // Runs only.
    int Direction = 0;
    bool AllowDelete = true;
    bool ConflictReplace = false;
    int Choice = ccSkip;
    int CancelAt = 0; // 0: not cancelled; else at that progress report

    QString text() const {
        if (Type != stRun)
            return QStringLiteral("%1 %2 #%3")
                .arg(QLatin1String(StepNames[Type]), QLatin1String(kindCases()[size_t(Kind)].name))
                .arg(Pick);
        return QStringLiteral("run direction=%1 delete=%2 replace=%3 choice=%4 cancel-at=%5")
            .arg(Direction)
            .arg(AllowDelete)
            .arg(ConflictReplace)
            .arg(QLatin1String(ChoiceNames[Choice]))
            .arg(CancelAt);
    }
};

struct TScenario {
    int KindBits = 0; // the kinds the runs synchronize
    std::vector<TStep> Steps;

    QString text() const {
        QStringList lines;
        QStringList names;
        for (const TKindCase& k : kindCases())
            if (KindBits & k.syncBit) names << QLatin1String(k.name);
        lines << QStringLiteral("kinds: %1").arg(names.join(u','));
        for (size_t i = 0; i < Steps.size(); ++i)
            lines << QStringLiteral("  %1. %2").arg(i + 1).arg(Steps[i].text());
        return lines.join(u'\n');
    }
};

TScenario makeScenario(quint32 seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    TScenario s;
    // One or two kinds a scenario: every kind runs through the same
    // algorithm, and fewer kinds leave time for more scenarios.
    const int first = pick(4);
    s.KindBits = kindCases()[size_t(first)].syncBit;
    if (pick(4) == 0) s.KindBits |= kindCases()[size_t(pick(4))].syncBit;
    std::vector<int> kindList;
    for (int k = 0; k < 4; ++k)
        if (s.KindBits & kindCases()[size_t(k)].syncBit) kindList.push_back(k);
    const int length = 1 + pick(30);
    for (int i = 0; i < length; ++i) {
        TStep step;
        // Runs come often enough that most scenarios go through several.
        const int roll = pick(20);
        step.Type = roll < 6 ? stRun : TStepType(pick(stRun));
        step.Kind = kindList[size_t(pick(int(kindList.size())))];
        step.Pick = pick(1000);
        if (step.Type == stRun) {
            step.Direction = pick(5) < 3 ? 0 : 1 + pick(2);
            step.AllowDelete = pick(4) != 0;
            step.ConflictReplace = pick(3) == 0;
            step.Choice = pick(ccChoiceCount);
            step.CancelAt = pick(6) == 0 ? 1 + pick(12) : 0;
        }
        s.Steps.push_back(step);
    }
    // The last step is a run, so that every scenario ends with the checks.
    if (s.Steps.back().Type != stRun) {
        TStep run;
        run.Kind = s.Steps.back().Kind;
        s.Steps.push_back(run);
    }
    return s;
}

// --- one side's items as read back ----------------------------------------

struct TSideItem {
    QString Title;
    QStringList Fields; // the other fields that cross, in the kind's order
    TDateTime Time = 0; // ORPA: LastChanged; Outlook: modification time
    QString OutlookID;  // Outlook only
    int64_t idItem = 0; // ORPA only
};

// Token -> items with that token (more than one: a duplicate).
using TSide = QMap<QString, QList<TSideItem>>;

struct TSnapshot {
    TSide ORPA[4];
    TSide Outlook[4];
    QSet<QString> Trash[4];
    QStringList Rows[4]; // "outlook id suffix|local id|time"

    bool sameAs(const TSnapshot& other, int kind, QString& why) const {
        auto titles = [](const TSide& side) {
            QStringList list;
            for (auto it = side.begin(); it != side.end(); ++it)
                for (const TSideItem& i : *it)
                    list << it.key() + u'=' + i.Title + u'|' + i.Fields.join(u'|') + u'@' +
                                QString::number(double(i.Time), 'g', 15);
            return list;
        };
        if (titles(ORPA[kind]) != titles(other.ORPA[kind])) {
            why = QStringLiteral("ORPA items changed: %1 -> %2")
                      .arg(titles(ORPA[kind]).join(u' '), titles(other.ORPA[kind]).join(u' '));
            return false;
        }
        if (titles(Outlook[kind]) != titles(other.Outlook[kind])) {
            why = QStringLiteral("Outlook items changed: %1 -> %2")
                      .arg(titles(Outlook[kind]).join(u' '), titles(other.Outlook[kind]).join(u' '));
            return false;
        }
        if (Trash[kind] != other.Trash[kind]) {
            why = QStringLiteral("the trash changed");
            return false;
        }
        if (Rows[kind] != other.Rows[kind]) {
            why = QStringLiteral("pairing rows changed: %1 -> %2")
                      .arg(Rows[kind].join(u' '), other.Rows[kind].join(u' '));
            return false;
        }
        return true;
    }
};

QList<int> writesOf(const TReconcileCounts& c) {
    return {c.CreatedInOutlook, c.UpdatedInOutlook, c.DeletedInOutlook,
            c.CreatedInORPA,    c.UpdatedInORPA,    c.DeletedInORPA};
}

QString listText(const QList<int>& list) {
    QStringList parts;
    for (int v : list)
        parts << QString::number(v);
    return parts.join(u',');
}

} // namespace

// The scenarios' world: both sides, the steps that change them, the runs
// and the checks.
class TModelWorld {
public:
    TModelWorld() {
        fx = std::make_unique<testsupport::TSyncFixture>();
        // The scenarios commit thousands of transactions.
        testsupport::writeAsynchronously(fx->db->DatabaseName());
        for (int k = 0; k < 4; ++k)
            folders[k] = fx->openFolder(kindCases()[size_t(k)].folder, folderIDs[k]);
    }

    // Runs the scenario from empty sides; the first failure, or empty.
    QString play(const TScenario& s) {
        try {
            clear();
            tokens = 0;
            for (size_t i = 0; i < s.Steps.size(); ++i) {
                const QString failure = step(s, s.Steps[i]);
                if (!failure.isEmpty()) return QStringLiteral("step %1: %2").arg(i + 1).arg(failure);
            }
        } catch (const EORPAError& e) {
            return QStringLiteral("exception: %1").arg(e.message());
        } catch (const std::exception& e) {
            return QStringLiteral("exception: %1").arg(QString::fromLocal8Bit(e.what()));
        }
        return {};
    }

    std::unique_ptr<testsupport::TSyncFixture> fx;

private:
    TMAPIPtr<IMAPIFolder> folders[4];
    QString folderIDs[4];
    int tokens = 0;

    const TKindCase& kind(int k) const { return kindCases()[size_t(k)]; }

    // Both sides empty: no item, no trash, no pairing row.
    void clear() {
        TWriteTransaction transaction(*fx->db);
        for (const char* table :
             {"SYNCINFO", "CONTACTS", "NOTETABS", "NOTES", "TODOS", "REPEATINFO", "TASKS"})
            fx->db->ExecWriteSQL(1, QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        transaction.Commit();
        for (int k = 0; k < 4; ++k) {
            TOutlItemInfoList items;
            items.LoadFromFolder(fx->store.get(), folders[k].get(), {kind(k).outlookType});
            for (int i = items.Count() - 1; i >= 0; --i)
                items.Delete(i);
        }
    }

    // --- reading the sides ---

    TSide readORPA(int k, bool trash = false) {
        auto list = kind(k).load(*fx->db, trash);
        TSide side;
        for (int i = 0; i < list->Count(); ++i) {
            TORPAItem* item = list->Get(i);
            const QString title = kind(k).title(*item);
            QStringList fields;
            for (const testsupport::TCrossingField& f : kind(k).fields)
                fields << f.get(*item);
            side[tokenOf(title)].append({title, fields, item->LastChanged(), QString(), item->idItem()});
        }
        return side;
    }
    // The whole text of the title's property: a note's body holds its tab too.
    QString outlookTitleText(int k, IMessage* message) {
        const TItemProps values(message, {kind(k).titleTag});
        return PropToText(values[0], message, kind(k).titleTag);
    }
    QString outlookTitle(int k, IMessage* message) {
        return outlookTitleText(k, message).section(QStringLiteral("\r\n"), 0, 0);
    }
    QString outlookTitle(int k, const TOutlItemInfo& item) {
        return outlookTitle(k, OpenMessage(folders[k].get(), item.ItemID().bytes()).get());
    }
    TSide readOutlook(int k) {
        TOutlItemInfoList items;
        items.LoadFromFolder(fx->store.get(), folders[k].get(), {kind(k).outlookType});
        TSide side;
        for (int i = 0; i < items.Count(); ++i) {
            TMAPIPtr<IMessage> message = OpenMessage(folders[k].get(), items.Get(i)->ItemID().bytes());
            const QString title = outlookTitle(k, message.get());
            QStringList fields;
            for (const testsupport::TCrossingField& f : kind(k).fields)
                fields << f.outlookGet(*fx->store, message.get());
            side[tokenOf(title)].append(
                {title, fields, items.Get(i)->LastModificationTime(), items.Get(i)->ItemIDStr(), 0});
        }
        return side;
    }
    QStringList readRows(int k) {
        TOutlSyncInfoList rows(fx->db.get());
        rows.Load(folderIDs[k]);
        QStringList list;
        for (int i = 0; i < rows.Count(); ++i)
            list << QStringLiteral("%1|%2|%3")
                        .arg(rows.Get(i)->idOutlRecord().right(8))
                        .arg(rows.Get(i)->idLocalRecord())
                        .arg(double(rows.Get(i)->LastChanged()), 0, 'g', 15);
        list.sort();
        return list;
    }
    TSnapshot snapshot(int bits) {
        TSnapshot s;
        for (int k = 0; k < 4; ++k) {
            if (!(bits & kind(k).syncBit)) continue;
            s.ORPA[k] = readORPA(k);
            s.Outlook[k] = readOutlook(k);
            const TSide trash = readORPA(k, true);
            for (auto it = trash.begin(); it != trash.end(); ++it)
                s.Trash[k].insert(it.key());
            s.Rows[k] = readRows(k);
        }
        return s;
    }

    // --- user steps ---

    QString newTitle() { return QStringLiteral("T%1").arg(++tokens); }
    QString editedTitle(const QString& title) {
        return tokenOf(title) + QStringLiteral("~e%1").arg(++tokens);
    }
    // A new value for the field, which holds Current.
    QString newValue(int k, int field, const QString& current) {
        const testsupport::TCrossingField& f = kind(k).fields[size_t(field - 1)];
        if (f.next) return f.next(current);
        return QStringLiteral("%1-v%2").arg(QLatin1String(f.name)).arg(++tokens);
    }

    // The item at Pick among the side's items, or none when the side is empty.
    TORPAItem* pickORPA(TORPAItemList& list, int pick) {
        return list.Count() ? list.Get(pick % list.Count()) : nullptr;
    }

    void createORPA(int k) {
        auto list = kind(k).load(*fx->db, false);
        kind(k).setTitle(*kind(k).addNew(*list, slotStart()), newTitle());
        kind(k).store(*list);
    }
    // Field: as fieldOf gives it, or -1 for the tags, which do not cross.
    void editORPA(int k, int pick, int field) {
        auto list = kind(k).load(*fx->db, false);
        if (TORPAItem* item = pickORPA(*list, pick)) {
            if (field == 0) {
                kind(k).setTitle(*item, editedTitle(kind(k).title(*item)));
            } else if (field > 0) {
                const testsupport::TCrossingField& f = kind(k).fields[size_t(field - 1)];
                f.set(*item, newValue(k, field, f.get(*item)));
            } else {
                item->setTags(QStringLiteral("tag%1").arg(++tokens));
            }
            kind(k).store(*list);
        }
    }
    void deleteORPA(int k, int pick) {
        auto list = kind(k).load(*fx->db, false);
        if (TORPAItem* item = pickORPA(*list, pick)) list->DeleteItem(item, true);
    }
    void createOutlook(int k) {
        TMAPIPtr<IMessage> message;
        CheckMAPIError(folders[k]->CreateMessage(&IID_IMessage, 0, message.put()), folders[k].get());
        TMAPIProps props(message.get());
        props.SetProp(PR_MESSAGE_CLASS_W, QString::fromUtf16(kind(k).messageClass));
        props.SetProp(kind(k).titleTag, newTitle());
        // A second of its own, well before anything the runs write.
        kind(k).fillOutlook(*fx->store, props, slotStart(), fx->start - 30 + tokens * OneSecond);
        props.Save();
    }
    // An edit in Outlook, stamped later than every pairing row so far.
    // Field: as fieldOf gives it, or -1 for a property that does not cross.
    void editOutlook(int k, int pick, int field) {
        TOutlItemInfoList items;
        items.LoadFromFolder(fx->store.get(), folders[k].get(), {kind(k).outlookType});
        if (!items.Count()) return;
        const TOutlItemInfo& item = *items.Get(pick % items.Count());
        {
            TMAPIPtr<IMessage> message = OpenMessage(folders[k].get(), item.ItemID().bytes());
            TMAPIProps props(message.get());
            if (field == 0) {
                // The first line only: what follows it in a note's body is its tab.
                const QString text = outlookTitleText(k, message.get());
                const qsizetype lineEnd = text.indexOf(QStringLiteral("\r\n"));
                props.SetProp(kind(k).titleTag, editedTitle(outlookTitle(k, message.get())) +
                                                    (lineEnd < 0 ? QString() : text.mid(lineEnd)));
            } else if (field > 0) {
                const testsupport::TCrossingField& f = kind(k).fields[size_t(field - 1)];
                f.outlookSet(*fx->store, message.get(), props,
                             newValue(k, field, f.outlookGet(*fx->store, message.get())));
            } else {
                props.SetProp(PROP_TAG(PT_UNICODE, 0x6810), QStringLiteral("x%1").arg(++tokens));
            }
            props.Save();
        }
        fx->touch(item.ItemIDStr(), Now());
    }
    void deleteOutlook(int k, int pick) {
        TOutlItemInfoList items;
        items.LoadFromFolder(fx->store.get(), folders[k].get(), {kind(k).outlookType});
        if (items.Count()) items.Delete(pick % items.Count());
    }

    QString step(const TScenario& s, const TStep& st) {
        // Time passes between steps: every edit is later than the last run.
        fx->later(60);
        const int k = st.Kind;
        switch (st.Type) {
        case stCreateORPA:
            createORPA(k);
            break;
        case stCreateOutlook:
            createOutlook(k);
            break;
        case stEditORPA:
            editORPA(k, st.Pick, fieldOf(st.Pick, k));
            break;
        case stTagORPA:
            editORPA(k, st.Pick, -1);
            break;
        case stEditOutlook:
            editOutlook(k, st.Pick, fieldOf(st.Pick, k));
            break;
        case stTouchOutlook:
            editOutlook(k, st.Pick, -1);
            break;
        case stDeleteORPA:
            deleteORPA(k, st.Pick);
            break;
        case stDeleteOutlook:
            deleteOutlook(k, st.Pick);
            break;
        case stEditBoth: {
            // The same pair edited on both sides, in different fields: the
            // side that wins the conflict wins whole. Pick by the ORPA side
            // and find its partner by token.
            auto list = kind(k).load(*fx->db, false);
            TORPAItem* item = pickORPA(*list, st.Pick);
            if (!item) break;
            const QString token = tokenOf(kind(k).title(*item));
            const int field = fieldOf(st.Pick, k);
            editORPA(k, st.Pick, field);
            TOutlItemInfoList items;
            items.LoadFromFolder(fx->store.get(), folders[k].get(), {kind(k).outlookType});
            for (int i = 0; i < items.Count(); ++i) {
                if (tokenOf(outlookTitle(k, *items.Get(i))) != token) continue;
                editOutlook(k, i, (field + 1) % crossingFields(k));
                break;
            }
            break;
        }
        case stRun:
        case stStepTypeCount:
            return run(s, st);
        }
        return {};
    }

    // --- runs ---

    struct TRunResult {
        TRunSummary Summary;
        // Conflicts written by the answer to the preview, per kind: to Outlook, to ORPA.
        int PreviewToOutlook[4] = {0, 0, 0, 0};
        int PreviewToORPA[4] = {0, 0, 0, 0};
    };

    TRunResult runOnce(const TScenario& s, const TStep& st, bool dry, int cancelAt, int choice) {
        TRunOptions options;
        options.OutlFileName = fx->pst;
        options.SyncItems = s.KindBits;
        options.SyncDirection = TRunDirection(st.Direction);
        options.DeleteItems = st.AllowDelete;
        options.ConflictReplace = st.ConflictReplace;
        options.DryRun = dry;
        // Small scenarios trip the mass-deletion guard all the time; it has
        // tests of its own.
        options.AllowMassDelete = true;
        TRunResult r;
        int reports = 0;
        if (cancelAt > 0)
            StatusSetProgressHook([&reports, cancelAt](int, int) {
                if (++reports == cancelAt) StatusSetCancel(CurrentThreadID());
            });
        auto preview = [&](TSyncItemsList& items, const QString&, const QString&) {
            if (choice == ccCancelPreview) return false;
            for (const auto& record : items) {
                record->Direction = choice == ccORPA      ? sdORPAToOutlook
                                    : choice == ccOutlook ? sdOutlookToORPA
                                                          : sdNone;
                if (record->Direction == sdNone) continue;
                // The kind whose list the record's item is in.
                for (int k = 0; k < 4; ++k)
                    if (record->Item1.List() && record->Item1.List()->ItemType() == kind(k).itemType)
                        (record->Direction == sdORPAToOutlook ? r.PreviewToOutlook : r.PreviewToORPA)[k]++;
            }
            return true;
        };
        try {
            SynchronizeOutlook(*fx->db, options, preview, &r.Summary);
        } catch (...) {
            StatusSetProgressHook({});
            throw;
        }
        StatusSetProgressHook({});
        return r;
    }

    QString run(const TScenario& s, const TStep& st) {
        const TSnapshot before = snapshot(s.KindBits);

        // The dry run first: nothing may change, and its figures are those
        // of the run that follows (a cancelled one stops somewhere in them).
        const TRunResult dry = runOnce(s, st, true, 0, st.Choice);
        const TSnapshot afterDry = snapshot(s.KindBits);
        for (int k = 0; k < 4; ++k) {
            if (!(s.KindBits & kind(k).syncBit)) continue;
            QString why;
            if (!before.sameAs(afterDry, k, why))
                return QStringLiteral("the dry run wrote %1: %2").arg(QLatin1String(kind(k).name), why);
        }

        const TRunResult real = runOnce(s, st, false, st.CancelAt, st.Choice);
        const bool cancelled = real.Summary.Cancelled;
        const TSnapshot after = snapshot(s.KindBits);
        for (int k = 0; k < 4; ++k) {
            if (!(s.KindBits & kind(k).syncBit)) continue;
            const QString failure = checkKind(k, st, before, after, dry, real, cancelled);
            if (!failure.isEmpty()) return QStringLiteral("%1: %2").arg(QLatin1String(kind(k).name), failure);
        }

        // A run right after a finished run writes nothing (a skipped
        // conflict is found again, and skipped again).
        if (!cancelled) {
            const int choice = st.ConflictReplace ? st.Choice : ccCancelPreview;
            const TRunResult again = runOnce(s, st, false, 0, choice);
            for (int k = 0; k < 4; ++k) {
                if (!(s.KindBits & kind(k).syncBit)) continue;
                const TReconcileCounts& c = again.Summary.Counts[k];
                if (writesOf(c) != QList<int>{0, 0, 0, 0, 0, 0} || c.ConflictsWritten != 0)
                    return QStringLiteral("%1: the run right after wrote %2")
                        .arg(QLatin1String(kind(k).name), listText(writesOf(c)));
            }
            const TSnapshot afterAgain = snapshot(s.KindBits);
            for (int k = 0; k < 4; ++k) {
                if (!(s.KindBits & kind(k).syncBit)) continue;
                QString why;
                // Rows may get a new time when a conflict is found again;
                // the items may not change.
                TSnapshot a = after, b = afterAgain;
                a.Rows[k].clear();
                b.Rows[k].clear();
                if (!a.sameAs(b, k, why))
                    return QStringLiteral("%1: the run right after changed the sides: %2")
                        .arg(QLatin1String(kind(k).name), why);
            }
        }
        return {};
    }

    QString checkKind(int k, const TStep& st, const TSnapshot& before, const TSnapshot& after,
                      const TRunResult& dry, const TRunResult& real, bool cancelled) {
        const TSide& orpaBefore = before.ORPA[k];
        const TSide& outlBefore = before.Outlook[k];
        const TSide& orpaAfter = after.ORPA[k];
        const TSide& outlAfter = after.Outlook[k];
        const TReconcileCounts& counts = real.Summary.Counts[k];

        // No item twice on either side.
        for (const TSide* side : {&orpaAfter, &outlAfter})
            for (auto it = side->begin(); it != side->end(); ++it)
                if (it->size() > 1)
                    return QStringLiteral("%1 twice in %2")
                        .arg(it.key(), side == &orpaAfter ? "ORPA" : "Outlook");

        // Nothing lost: an item leaves a side only when deletions are carried
        // over, the run may write that side, and the other side did not have
        // it (a user deleted it there, or a one-way run makes a copy).
        auto mayDelete = [&](bool orpaSide) {
            if (!st.AllowDelete) return false;
            return orpaSide ? st.Direction != 1 : st.Direction != 2;
        };
        for (auto it = orpaBefore.begin(); it != orpaBefore.end(); ++it) {
            if (orpaAfter.contains(it.key())) continue;
            if (!mayDelete(true) || outlBefore.contains(it.key()))
                return QStringLiteral("%1 lost in ORPA").arg(it.key());
            if (!after.Trash[k].contains(it.key()))
                return QStringLiteral("%1 deleted in ORPA but not to the trash").arg(it.key());
        }
        for (auto it = outlBefore.begin(); it != outlBefore.end(); ++it) {
            if (outlAfter.contains(it.key())) continue;
            if (!mayDelete(false) || orpaBefore.contains(it.key()))
                return QStringLiteral("%1 lost in Outlook").arg(it.key());
        }
        // Nothing appears that neither side had.
        for (const TSide* side : {&orpaAfter, &outlAfter})
            for (auto it = side->begin(); it != side->end(); ++it)
                if (!orpaBefore.contains(it.key()) && !outlBefore.contains(it.key()))
                    return QStringLiteral("%1 came from nowhere").arg(it.key());

        // A one-way run never writes its source.
        QString why;
        if (st.Direction == 1 && !sameSide(orpaBefore, orpaAfter, why))
            return QStringLiteral("a run to Outlook wrote ORPA: %1").arg(why);
        if (st.Direction == 2 && !sameSide(outlBefore, outlAfter, why))
            return QStringLiteral("a run to ORPA wrote Outlook: %1").arg(why);

        if (cancelled) return {};

        // The dry run's figures are the run's, besides what the answer to
        // the preview wrote.
        QList<int> expected = writesOf(dry.Summary.Counts[k]);
        expected[1] += real.PreviewToOutlook[k];
        expected[4] += real.PreviewToORPA[k];
        if (writesOf(counts) != expected || counts.ConflictsFound != dry.Summary.Counts[k].ConflictsFound)
            return QStringLiteral("the dry run said %1 (conflicts %2), the run wrote %3 (conflicts %4)")
                .arg(listText(writesOf(dry.Summary.Counts[k])))
                .arg(dry.Summary.Counts[k].ConflictsFound)
                .arg(listText(writesOf(counts)))
                .arg(counts.ConflictsFound);
        if (dry.Summary.Changes[k].size() !=
            writesOf(dry.Summary.Counts[k])[0] + writesOf(dry.Summary.Counts[k])[1] +
                writesOf(dry.Summary.Counts[k])[2] + writesOf(dry.Summary.Counts[k])[3] +
                writesOf(dry.Summary.Counts[k])[4] + writesOf(dry.Summary.Counts[k])[5] +
                dry.Summary.Counts[k].ConflictsFound - dry.Summary.Counts[k].ConflictsWritten)
            return QStringLiteral("the dry run listed %1 changes").arg(dry.Summary.Changes[k].size());

        // Both ways with deletions carried over and every conflict settled:
        // the same items on both sides, alike in every field that crosses.
        const bool settled = counts.ConflictsFound == 0 || st.ConflictReplace ||
                             (st.Choice == ccORPA || st.Choice == ccOutlook);
        if (st.Direction == 0 && st.AllowDelete && settled) {
            if (QSet<QString>(orpaAfter.keyBegin(), orpaAfter.keyEnd()) !=
                QSet<QString>(outlAfter.keyBegin(), outlAfter.keyEnd()))
                return QStringLiteral("the sides differ: ORPA %1, Outlook %2")
                    .arg(QStringList(orpaAfter.keys()).join(u' '), QStringList(outlAfter.keys()).join(u' '));
            for (auto it = orpaAfter.begin(); it != orpaAfter.end(); ++it) {
                const TSideItem& a = it->first();
                // A copy: value() hands back a temporary list.
                const TSideItem b = outlAfter.value(it.key()).first();
                if (a.Title != b.Title || a.Fields != b.Fields)
                    return QStringLiteral("%1 is \"%2\" in ORPA, \"%3\" in Outlook")
                        .arg(it.key(), (QStringList{a.Title} + a.Fields).join(u'|'),
                             (QStringList{b.Title} + b.Fields).join(u'|'));
            }
            // One row per pair.
            if (after.Rows[k].size() != orpaAfter.size())
                return QStringLiteral("%1 pairing rows for %2 pairs")
                    .arg(after.Rows[k].size())
                    .arg(orpaAfter.size());
        }
        return {};
    }

    static bool sameSide(const TSide& a, const TSide& b, QString& why) {
        if (a.keys() != b.keys()) {
            why = QStringLiteral("%1 -> %2")
                      .arg(QStringList(a.keys()).join(u' '), QStringList(b.keys()).join(u' '));
            return false;
        }
        for (auto it = a.begin(); it != a.end(); ++it) {
            const QList<TSideItem>& other = b.value(it.key());
            if (it->size() != other.size() || it->first().Title != other.first().Title ||
                it->first().Fields != other.first().Fields ||
                !SameDateTimeWithin(it->first().Time, other.first().Time, 0.001)) {
                why = QStringLiteral("%1 changed").arg(it.key());
                return false;
            }
        }
        return true;
    }
};

// Removes steps while the scenario still fails: first halves, then single
// steps, until no single step can go.
TScenario shrink(TModelWorld& world, TScenario s) {
    bool progress = true;
    while (progress) {
        progress = false;
        for (size_t chunk = std::max<size_t>(1, s.Steps.size() / 2); chunk >= 1 && !progress; chunk /= 2) {
            for (size_t start = 0; start + chunk <= s.Steps.size(); ++start) {
                TScenario smaller = s;
                smaller.Steps.erase(smaller.Steps.begin() + long(start),
                                    smaller.Steps.begin() + long(start + chunk));
                if (smaller.Steps.empty()) continue;
                if (!world.play(smaller).isEmpty()) {
                    s = smaller;
                    progress = true;
                    break;
                }
            }
            if (chunk == 1) break;
        }
    }
    return s;
}

class TestSyncModel : public QObject {
    Q_OBJECT

    std::unique_ptr<TModelWorld> world;

    // Plays, and on failure shrinks and prints the scenario.
    bool passes(const TScenario& s, quint32 seed) {
        const QString failure = world->play(s);
        if (failure.isEmpty()) return true;
        const TScenario small = shrink(*world, s);
        const QString smallFailure = world->play(small);
        qWarning().noquote() << QStringLiteral("seed %1 fails: %2\nshrunk to %3 steps (%4):\n%5\nreplay: "
                                               "ORPA_MODEL_SEED=%1")
                                    .arg(seed)
                                    .arg(failure)
                                    .arg(small.Steps.size())
                                    .arg(smallFailure)
                                    .arg(small.text());
        return false;
    }

private Q_SLOTS:
    void initTestCase() { DB_TRY(world = std::make_unique<TModelWorld>()); }
    void cleanupTestCase() { world.reset(); }

    void randomScenarios() {
        // A fixed first seed: the same scenarios on every machine, so a
        // failure in CI replays here.
        const quint32 base = 20261213;
        if (qEnvironmentVariableIsSet("ORPA_MODEL_SEED")) {
            const quint32 seed = quint32(qEnvironmentVariableIntValue("ORPA_MODEL_SEED"));
            qInfo().noquote()
                << QStringLiteral("replaying seed %1:\n%2").arg(seed).arg(makeScenario(seed).text());
            QVERIFY(passes(makeScenario(seed), seed));
            return;
        }
        bool ok = false;
        int count = qEnvironmentVariableIntValue("ORPA_MODEL_SCENARIOS", &ok);
        if (!ok || count <= 0) count = 1000;
        qInfo().noquote() << QStringLiteral("%1 scenarios, seeds %2 to %3")
                                 .arg(count)
                                 .arg(base)
                                 .arg(base + quint32(count) - 1);
        int steps = 0;
        for (int i = 0; i < count; ++i) {
            const quint32 seed = base + quint32(i);
            const TScenario s = makeScenario(seed);
            steps += int(s.Steps.size());
            QVERIFY2(passes(s, seed), qPrintable(QStringLiteral("seed %1").arg(seed)));
            if ((i + 1) % 100 == 0) qInfo().noquote() << QStringLiteral("%1 scenarios passed").arg(i + 1);
        }
        qInfo().noquote() << QStringLiteral("%1 scenarios, %2 steps").arg(count).arg(steps);
    }
};

QTEST_GUILESS_MAIN(TestSyncModel)
#include "test_syncmodel.moc"
