/*
 * Checks the Outlook message store layer against a local MAPI provider. It covers mapping message
 * and container classes to item types, and opening or creating a PST through TMsgStore with the
 * profile entry it adds or reuses. It also covers finding default folders and their fallback after
 * deletion, per-folder item lists, and the folder tree with its cross-list lookup. Before each
 * test, init builds a fresh TMAPITestEnv and TMAPIOpenScope; cleanup releases the scope first.
 * Helpers work through raw MAPI tables, folders and messages, so the results are checked from
 * outside TMsgStore.
 */
#include "outlook/mapi/mapi.h"
#include "outlook/msgstore.h"
#include "shell/language.h"
#include "storefixture.h"
#include "testfiles.h"

#include <QDir>

#include <QtTest>

// Registers the enums as metatypes so data-driven tests can use them as columns and read them with
// QFETCH.
Q_DECLARE_METATYPE(TOutlookItemType)
Q_DECLARE_METATYPE(TOutlookDefFolder)

namespace {

using IT = TOutlookItemType;
using DF = TOutlookDefFolder;

// Counts the rows of the session's message store table, that is, the stores the profile holds.
int StoreRowCount(IMAPISession* session) {
    TMAPIPtr<IMAPITable> table;
    CheckMAPIError(session->GetMsgStoresTable(0, table.put()), session);
    ULONG count = 0;
    CheckMAPIError(table->GetRowCount(0, &count), table.get());
    return int(count);
}

// Opens a folder of the store by its entry id with best access; the object type MAPI returns is
// ignored.
TMAPIPtr<IMAPIFolder> OpenFolder(TMsgStore& store, const TSBinary& id) {
    TMAPIPtr<IMAPIFolder> folder;
    ULONG type = 0;
    CheckMAPIError(store.MsgStore()->OpenEntry(id.cb(), id.entryID(), &IID_IMAPIFolder, MAPI_BEST_ACCESS,
                                               &type, folder.putAs<IUnknown>()),
                   store.MsgStore());
    return folder;
}

// Creates and saves a message of the class; answers its entry id as text.
QString AddMessage(IMAPIFolder* folder, const QString& messageClass) {
    TMAPIPtr<IMessage> message;
    CheckMAPIError(folder->CreateMessage(&IID_IMessage, 0, message.put()), folder);
    TMAPIProps props(message.get());
    // The subject repeats the class, so items can be told apart when inspected.
    props.SetProp(PR_MESSAGE_CLASS_W, messageClass);
    props.SetProp(PR_SUBJECT_W, messageClass);
    props.Save();
    SizedSPropTagArray<1> tags;
    tags.aulPropTag[0] = PR_ENTRYID;
    ULONG count = 0;
    TMAPIBuffer<SPropValue> id;
    // The entry id is read only after Save has committed the message.
    CheckMAPIError(message->GetProps(tags.get(), 0, &count, id.put()), message.get());
    // Hex text is the form that ItemIDStr, GetLastIDStr and IndexOfItemInfo use.
    return BinToHexStr(id->Value.bin);
}

} // namespace

// Per-test fixture: env and open are rebuilt in init, and pst names the test's PST file inside the
// environment.
class TestMsgStore : public QObject {
    Q_OBJECT

    std::unique_ptr<TMAPITestEnv> env;
    // Reset before env in cleanup, so the MAPI scope ends while its environment still exists.
    std::unique_ptr<TMAPIOpenScope> open;
    QString pst;

    std::unique_ptr<TMsgStore> openStore() {
        // The third argument lets a missing file be created, as
        // missingFileIsRefusedUnlessItMayBeCreated shows; no password is given and no dialog is
        // allowed.
        return std::make_unique<TMsgStore>(MAPISession(), pst, true, std::nullopt, false);
    }

private Q_SLOTS:
    // The rows show that matching is case-sensitive and needs a dot after the base class.
    // "IPM.Contact.X" maps to contact, while "ipm.contact" and "IPMX" are unknown; a
    // REPORT-prefixed note class counts as mail.
    void classMappings_data() {
        QTest::addColumn<QString>("messageClass");
        QTest::addColumn<IT>("type");
        QTest::newRow("IPM") << "IPM" << IT::itMail;
        QTest::newRow("IPM.Note") << "IPM.Note" << IT::itMail;
        QTest::newRow("report of a note") << "REPORT.IPM.Note.NDR" << IT::itMail;
        QTest::newRow("IPM.Appointment") << "IPM.Appointment" << IT::itAppointment;
        QTest::newRow("IPM.Contact") << "IPM.Contact" << IT::itContact;
        QTest::newRow("extended contact") << "IPM.Contact.X" << IT::itContact;
        QTest::newRow("IPM.Task") << "IPM.Task" << IT::itTask;
        QTest::newRow("task request") << "IPM.TaskRequest" << IT::itTask;
        QTest::newRow("IPM.Activity") << "IPM.Activity" << IT::itJournal;
        QTest::newRow("IPM.StickyNote") << "IPM.StickyNote" << IT::itNote;
        QTest::newRow("IPM.Post") << "IPM.Post" << IT::itPost;
        QTest::newRow("IPM.DistList") << "IPM.DistList" << IT::itDistList;
        QTest::newRow("case matters") << "ipm.contact" << IT::itUnknown;
        QTest::newRow("IPMX") << "IPMX" << IT::itUnknown;
        QTest::newRow("empty") << "" << IT::itUnknown;
    }
    void classMappings() {
        QFETCH(QString, messageClass);
        QFETCH(IT, type);
        QCOMPARE(MessageClassToItemType(messageClass), type);
    }

    // Container classes must match exactly in both directions, since "IPF.Contact.Extra" is
    // unknown, unlike message subclasses. Types without a folder class map to an empty string.
    void containerClasses() {
        const std::pair<const char*, IT> known[] = {
            {"IPF.Note", IT::itMail}, {"IPF.Appointment", IT::itAppointment}, {"IPF.Contact", IT::itContact},
            {"IPF.Task", IT::itTask}, {"IPF.Journal", IT::itJournal},         {"IPF.StickyNote", IT::itNote}};
        for (const auto& [cls, type] : known) {
            QCOMPARE(ContainerClassToItemType(QString::fromLatin1(cls)), type);
            QCOMPARE(ItemTypeToContainerClass(type), QString::fromLatin1(cls));
        }
        QCOMPARE(ContainerClassToItemType(QStringLiteral("IPF.Contact.Extra")), IT::itUnknown);
        QCOMPARE(ContainerClassToItemType(QString()), IT::itUnknown);
        for (IT type : {IT::itUnknown, IT::itDistList, IT::itPost, IT::itReport})
            QCOMPARE(ItemTypeToContainerClass(type), QString());
        TOutlookItemTypes set{IT::itContact, IT::itReport};
        QVERIFY(set.contains(IT::itContact) && set.contains(IT::itReport) && !set.contains(IT::itUnknown));
        // One bit per enum value: contact at bit 2 and report at bit 9 give 4 + 512 = 516.
        QCOMPARE(set.mask(), uint16_t((1 << 2) | (1 << 9)));
    }

    void init() {
        env = std::make_unique<TMAPITestEnv>();
        open = std::make_unique<TMAPIOpenScope>();
        pst = env->file(QStringLiteral("Sync.pst"));
    }
    void cleanup() {
        open.reset();
        env.reset();
    }

    // Without permission to create, a missing file throws EFileNotFound carrying the path and an
    // empty message, and the profile gains no store. The user-facing text comes from a language
    // file, which the test installs and selects first.
    void missingFileIsRefusedUnlessItMayBeCreated() {
        try {
            TMsgStore store(MAPISession(), pst, false, std::nullopt, true);
            QFAIL("opened a missing file");
        } catch (const EFileNotFound& e) {
            QCOMPARE(e.fileName(), pst);
            QVERIFY(e.message().isEmpty());
            QCOMPARE(QByteArray(e.className()), QByteArray("EFileNotFound"));
            // What the run shows for it, in the user's language.
            const QString languages = env->sandbox.folders->program + QStringLiteral("/Languages");
            QDir().mkpath(languages);
            QVERIFY(QFile::copy(testsupport::sourceDir() + QStringLiteral("/languages/English.lng"),
                                languages + QStringLiteral("/English.lng")));
            ListLanguages();
            SelectLanguage(0);
            QCOMPARE(e.textMessage(), QStringLiteral("The Outlook data file \"%1\" was not found.").arg(pst));
        }
        QCOMPARE(StoreRowCount(MAPISession()), 0);
        // Allowed to create, it makes the file and adds one store to the profile.
        auto store = openStore();
        QVERIFY(store->MsgStore());
        QVERIFY(QFileInfo::exists(pst));
        QCOMPARE(StoreRowCount(MAPISession()), 1);

        // Opening it again finds it in the profile instead of adding it twice.
        TMsgStore again(MAPISession(), pst, false, std::nullopt, true);
        QCOMPARE(StoreRowCount(MAPISession()), 1);
    }

    // How the run opens its file: it exists, the profile does not hold it yet.
    void existingFileIsAddedToTheProfile_data() {
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<bool>("showConfDlg");
        QTest::newRow("dialog allowed") << false << true;
        QTest::newRow("password, no dialog") << true << false;
        QTest::newRow("password, dialog allowed") << true << true;
    }
    void existingFileIsAddedToTheProfile() {
        QFETCH(bool, withPassword);
        QFETCH(bool, showConfDlg);
        // Makes the PST with the tool first, so the file exists while the profile does not yet
        // hold it.
        env->localmapi({QStringLiteral("new-store"), pst});
        const std::optional<QByteArray> password =
            withPassword ? std::optional<QByteArray>("secret") : std::optional<QByteArray>();
        TMsgStore store(MAPISession(), pst, false, password, showConfDlg);
        QCOMPARE(StoreRowCount(MAPISession()), 1);
        // The contacts folder must be found once the store is added.
        QVERIFY(!store.GetDefaultFolder(DF::olFolderContacts).isEmpty());
    }

    void storeThatCannotBeMadeIsAnError() {
        // The parent directory does not exist, so the file cannot be made and construction throws.
        const QString nowhere = env->file(QStringLiteral("missing-folder/Sync.pst"));
        QVERIFY_THROWS_EXCEPTION(EORPAError, TMsgStore(MAPISession(), nowhere, true, std::nullopt, false));
    }

    void pstPathDifferingInCaseIsTheSameStore() {
        // The first store is opened under the lower-case name.
        openStore();
        // A second file whose name differs only in case (this file system
        // keeps both); the profile's store is the one opened.
        const QString upper = env->file(QStringLiteral("SYNC.PST"));
        env->localmapi({QStringLiteral("new-store"), upper});
        // The existing profile store is reused because paths are compared without case, so the
        // profile still holds one store.
        TMsgStore store(MAPISession(), upper, false, std::nullopt, true);
        QCOMPARE(StoreRowCount(MAPISession()), 1);
        QStringList stores;
        ListMessageStores(ORPAProfileName, stores);
        QCOMPARE(stores.size(), 1);
    }

    // Opening by display name matches exactly: case and trailing spaces must agree.
    void profileStoreIsChosenByExactName() {
        openStore();
        QStringList stores;
        ListMessageStores(ORPAProfileName, stores);
        QCOMPARE(stores.size(), 1);
        const QString name = stores[0];
        QVERIFY(!name.isEmpty());
        TMsgStore byName(MAPISession(), name);
        QVERIFY(byName.MsgStore());
        // Guards the test: if upper-casing left the name the same, the next check would prove
        // nothing.
        QVERIFY(name.toUpper() != name);
        QVERIFY_THROWS_EXCEPTION(EAddStoreError, TMsgStore(MAPISession(), name.toUpper()));
        QVERIFY_THROWS_EXCEPTION(EAddStoreError, TMsgStore(MAPISession(), name + u' '));

        // A display name is compared without one trailing CR LF.
        const QString archive = env->file(QStringLiteral("Archive.pst"));
        env->localmapi({QStringLiteral("store-add"), QString::fromLatin1(ORPAProfileName), archive,
                        QStringLiteral("Archive\r\n")});
        // "Archive" finds the store added as "Archive\r\n"; its root folder shows the trimmed
        // name.
        TMsgStore byTrimmedName(MAPISession(), QStringLiteral("Archive"));
        TFolderList folders;
        folders.Load(&byTrimmedName, false);
        QCOMPARE(folders[0]->Name(), QStringLiteral("Archive"));

        // No name: the profile's default store (the first one added).
        TMsgStore byDefault(MAPISession(), QString());
        folders.Load(&byDefault, false);
        QCOMPARE(folders[0]->Name(), name);
    }

    // Names of the default folders a newly created store gets.
    void defaultFoldersOfANewStore_data() {
        QTest::addColumn<DF>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("inbox") << DF::olFolderInbox << "Inbox";
        QTest::newRow("outbox") << DF::olFolderOutbox << "Outbox";
        QTest::newRow("sent") << DF::olFolderSentMail << "Sent Items";
        QTest::newRow("deleted") << DF::olFolderDeletedItems << "Deleted Items";
        QTest::newRow("drafts") << DF::olFolderDrafts << "Drafts";
        QTest::newRow("junk") << DF::olFolderJunk << "Junk E-mail";
        QTest::newRow("calendar") << DF::olFolderCalendar << "Calendar";
        QTest::newRow("contacts") << DF::olFolderContacts << "Contacts";
        QTest::newRow("journal") << DF::olFolderJournal << "Journal";
        QTest::newRow("notes") << DF::olFolderNotes << "Notes";
        QTest::newRow("tasks") << DF::olFolderTasks << "Tasks";
    }
    void defaultFoldersOfANewStore() {
        QFETCH(DF, folder);
        QFETCH(QString, name);
        auto store = openStore();
        TFolderList folders;
        // Loaded with true, so Deleted Items is in the list as well.
        folders.Load(store.get(), true);
        TFolder* found = folders.FindDefaultFolder(folder);
        QVERIFY(found);
        QCOMPARE(found->Name(), name);
    }

    // Folders with an item class fall back to the first folder of that class. Mail folders have no
    // fallback, so their expected id is empty.
    void deletedDefaultFolderFallsBackByClass_data() {
        QTest::addColumn<DF>("folder");
        QTest::addColumn<IT>("fallback");
        QTest::newRow("calendar") << DF::olFolderCalendar << IT::itAppointment;
        QTest::newRow("contacts") << DF::olFolderContacts << IT::itContact;
        QTest::newRow("journal") << DF::olFolderJournal << IT::itJournal;
        QTest::newRow("notes") << DF::olFolderNotes << IT::itNote;
        QTest::newRow("tasks") << DF::olFolderTasks << IT::itTask;
        QTest::newRow("drafts") << DF::olFolderDrafts << IT::itUnknown;
        QTest::newRow("junk") << DF::olFolderJunk << IT::itUnknown;
        QTest::newRow("outbox") << DF::olFolderOutbox << IT::itUnknown;
        QTest::newRow("sent") << DF::olFolderSentMail << IT::itUnknown;
        QTest::newRow("deleted items") << DF::olFolderDeletedItems << IT::itUnknown;
    }
    void deletedDefaultFolderFallsBackByClass() {
        QFETCH(DF, folder);
        QFETCH(IT, fallback);
        auto store = openStore();
        TFolderList folders;
        folders.Load(store.get(), false);
        // The first folder of the class in tree order is the one to fall back
        // to; the folder made for the test comes after it.
        int expected = -1;
        // Starts at 1 because index 0 is the root, whose type is mail, and stops at the first
        // match; for itUnknown, expected stays -1.
        for (int i = 1; i < folders.Count() && fallback != IT::itUnknown && expected < 0; ++i)
            if (folders[i]->DefaultItemType() == fallback) expected = i;
        QVERIFY(fallback == IT::itUnknown || expected > 0);
        const QString expectedID = expected > 0 ? folders[expected]->FolderIDStr() : QString();

        // The test folder is made under the root with the fallback class, after the existing
        // folder of that class in tree order.
        TFolder* gone = folders[0]->CreateFolder(QStringLiteral("Gone"), fallback);
        const TSBinary goneID = gone->FolderID();
        // Indexed by the folder's enum value, so this order has to follow TOutlookDefFolder.
        const ULONG tags[] = {0,
                              PR_IPM_OUTBOX_ENTRYID,
                              PR_IPM_SENTMAIL_ENTRYID,
                              PR_IPM_WASTEBASKET_ENTRYID,
                              PR_IPM_DRAFTS_ENTRYID,
                              PR_ADDITIONAL_REN_ENTRYIDS,
                              PR_IPM_APPOINTMENT_ENTRYID,
                              PR_IPM_CONTACT_ENTRYID,
                              PR_IPM_JOURNAL_ENTRYID,
                              PR_IPM_NOTE_ENTRYID,
                              PR_IPM_TASK_ENTRYID};
        const ULONG tag = tags[int(folder)];
        // Outbox, sent and deleted items are recorded on the store; the other default folder ids
        // are set on the inbox.
        const bool onStore = folder == DF::olFolderOutbox || folder == DF::olFolderSentMail ||
                             folder == DF::olFolderDeletedItems;
        TMAPIPtr<IMAPIFolder> inbox = OpenFolder(*store, store->GetDefaultFolder(DF::olFolderInbox));
        IMAPIProp* holder = onStore ? static_cast<IMAPIProp*>(store->MsgStore()) : inbox.get();
        {
            TMAPIProps props(holder);
            // Junk is the fifth value of a multi-valued property: four filler ids come first, then
            // the test folder at index 4.
            if (folder == DF::olFolderJunk) {
                QStringList ids;
                for (int i = 0; i < 4; ++i)
                    ids << folders[1]->FolderIDStr();
                props.SetProp(tag, ids << BinToHexStr(goneID));
            } else {
                props.SetProp(tag, goneID.lpb(), goneID.cb());
            }
            // Saved, and the props object released, before the store is asked again.
            props.Save();
        }
        // The store now reports the test folder as this default.
        QCOMPARE(store->GetDefaultFolder(folder), goneID);

        // Deleting through the list removes the folder from the store, and the default then falls
        // back to expectedID, or to empty for mail folders.
        folders.Delete(folders.IndexOfFolder(BinToHexStr(goneID)));
        QCOMPARE(folders.IndexOfFolder(BinToHexStr(goneID)), -1);
        QCOMPARE(BinToHexStr(store->GetDefaultFolder(folder)), expectedID);
    }

    void junkNeedsFiveValues() {
        auto store = openStore();
        TSBinary junk = store->GetDefaultFolder(DF::olFolderJunk);
        QVERIFY(!junk.isEmpty());
        TMAPIPtr<IMAPIFolder> inbox = OpenFolder(*store, store->GetDefaultFolder(DF::olFolderInbox));
        TMAPIProps props(inbox.get());
        // Only four values, so there is no fifth value for junk, and the junk default is then
        // reported empty.
        props.SetProp(PR_ADDITIONAL_REN_ENTRYIDS, QStringList(4, BinToHexStr(junk)));
        props.Save();
        QVERIFY(store->GetDefaultFolder(DF::olFolderJunk).isEmpty());
    }

    void itemListsOfAFolder() {
        auto store = openStore();
        TMAPIPtr<IMAPIFolder> contacts = OpenFolder(*store, store->GetDefaultFolder(DF::olFolderContacts));
        TOutlItemInfoList items;
        items.LoadFromFolder(store.get(), contacts.get(), {IT::itContact});
        QCOMPARE(items.Count(), 0);
        // An empty folder has no last id.
        QCOMPARE(GetLastIDStr(contacts.get()), QString());

        const QStringList ids{AddMessage(contacts.get(), QStringLiteral("IPM.Contact")),
                              AddMessage(contacts.get(), QStringLiteral("IPM.DistList")),
                              AddMessage(contacts.get(), QStringLiteral("IPM.Contact.X")),
                              AddMessage(contacts.get(), QStringLiteral("IPM.Note"))};
        // GetLastIDStr answers the id of the message added last.
        QCOMPARE(GetLastIDStr(contacts.get()), ids[3]);

        // Filtering by contact keeps IPM.Contact and IPM.Contact.X in creation order and leaves
        // out the distribution list and the note.
        items.LoadFromFolder(store.get(), contacts.get(), {IT::itContact});
        QCOMPARE(items.Count(), 2);
        QCOMPARE(items[0]->ItemIDStr(), ids[0]);
        QCOMPARE(items[1]->ItemIDStr(), ids[2]);
        QCOMPARE(items[1]->ItemType(), IT::itContact);
        QCOMPARE(items[1]->ItemID(), HexStrToBin(ids[2]));
        QVERIFY(items[0]->LastModificationTime() > 0);
        // The modification time is expected within ten minutes of local Now(); a UTC time would be
        // off by the zone offset.
        QVERIFY(qAbs(items[0]->LastModificationTime() - Now()) < 10 * OneMinute); // local, not UTC

        items.LoadFromFolder(store.get(), contacts.get(), {IT::itContact, IT::itDistList, IT::itMail});
        QCOMPARE(items.Count(), 4);
        QCOMPARE(items.IndexOfItemInfo(ids[2].right(8)), 2);
        QCOMPARE(items.IndexOfItemInfo(QStringLiteral("0000ABCD")), -1);
        // Only the last eight digits count: the store part may differ.
        QCOMPARE(items.IndexOfItemInfo(ids[1].right(8)), 1);

        // Delete removes the message from the folder as well, so the reload still finds three
        // items and no distribution list.
        items.Delete(1);
        QCOMPARE(items.Count(), 3);
        QCOMPARE(items.IndexOfItemInfo(ids[1].right(8)), -1);
        items.LoadFromFolder(store.get(), contacts.get(), {IT::itContact, IT::itDistList, IT::itMail});
        QCOMPARE(items.Count(), 3);
        QCOMPARE(items.IndexOfItemInfo(ids[1].right(8)), -1);
    }

    // The expected offsets are one hour in winter and two in summer. The conversion therefore has
    // to use the offset of the item's own date, not the current one.
    void modificationTimeIsLocalByTheDatesOwnRule_data() {
        QTest::addColumn<QString>("utc");
        QTest::addColumn<TDateTime>("local");
        QTest::newRow("winter") << "2024-01-15T10:00:00Z" << EncodeDateTime(2024, 1, 15, 11, 0, 0);
        QTest::newRow("summer") << "2024-07-01T10:00:00Z" << EncodeDateTime(2024, 7, 1, 12, 0, 0);
    }
    void modificationTimeIsLocalByTheDatesOwnRule() {
        QFETCH(QString, utc);
        QFETCH(TDateTime, local);
        auto store = openStore();
        TMAPIPtr<IMAPIFolder> notes = OpenFolder(*store, store->GetDefaultFolder(DF::olFolderNotes));
        QString id = AddMessage(notes.get(), QStringLiteral("IPM.StickyNote"));
        // Sets the message's modification time to the given UTC value through the tool.
        env->localmapi({QStringLiteral("touch"), pst, id, utc});
        TOutlItemInfoList items;
        items.LoadFromFolder(store.get(), notes.get(), {IT::itNote});
        QCOMPARE(items.Count(), 1);
        QVERIFY(SameDateTimeWithin(items[0]->LastModificationTime(), local, 1));
    }

    void folderTree() {
        auto store = openStore();
        TFolderList folders;
        folders.Load(store.get(), false);
        // Loaded without Deleted Items, which the loop below checks.
        QVERIFY(folders.Count() >= 10);
        TFolder* root = folders[0];
        QVERIFY(!root->Parent());
        // The root's path is a single backslash, and each level appends its name and a backslash.
        QCOMPARE(root->Path(), QStringLiteral("\\"));
        QCOMPARE(root->DefaultItemType(), IT::itMail);
        for (int i = 0; i < folders.Count(); ++i)
            QVERIFY(folders[i]->Name() != QStringLiteral("Deleted Items"));

        TFolder* contacts = folders.FindDefaultFolder(DF::olFolderContacts);
        QVERIFY(contacts);
        QCOMPARE(contacts->DefaultItemType(), IT::itContact);
        QCOMPARE(contacts->Parent(), root);
        QCOMPARE(contacts->Path(), QStringLiteral("\\Contacts\\"));
        // FullName quotes each level's name; Path does not.
        QCOMPARE(contacts->FullName(), root->FullName() + QStringLiteral("\\\"Contacts\""));
        QVERIFY(contacts->FolderIDStr2().isEmpty());

        TFolder* sub = contacts->CreateFolder(QStringLiteral("Club \"Nord\""), IT::itContact);
        QCOMPARE(sub->Path(), QStringLiteral("\\Contacts\\Club \"Nord\"\\"));
        // Inside FullName, a quote in a name is doubled.
        QVERIFY(sub->FullName().endsWith(QStringLiteral("\\\"Contacts\"\\\"Club \"\"Nord\"\"\"")));
        // FindSubFolder matches names without regard to case.
        QCOMPARE(folders.FindSubFolder(contacts, QStringLiteral("club \"nord\"")), sub);
        QCOMPARE(folders.FindFolder(sub->FolderIDStr()), sub);
        QCOMPARE(sub->GetLastIDStr(), QString());

        // Reloaded, the new folder keeps its class and sits under Contacts;
        // with Deleted Items included it is one folder more.
        TFolderList again;
        again.Load(store.get(), true);
        QCOMPARE(again.Count(), folders.Count() + 1);
        // With Deleted Items loaded, it sits right after the root.
        QCOMPARE(again[1]->Name(), QStringLiteral("Deleted Items"));
        // FindItem looks up the folder at this index in the other list by its place in the tree.
        // With the last argument true, a missing folder is made there.
        TFolder* mirrored = folders.FindItem(folders.IndexOfFolder(sub->FolderIDStr()), again, false);
        QVERIFY(mirrored);
        QCOMPARE(mirrored->FolderIDStr(), sub->FolderIDStr());
        QCOMPARE(mirrored->DefaultItemType(), IT::itContact);
        QCOMPARE(mirrored->Parent()->Name(), QStringLiteral("Contacts"));

        // A path missing from the other list is made there when allowed.
        TFolder* deeper = sub->CreateFolder(QStringLiteral("Board"), IT::itTask);
        const int deeperIndex = folders.IndexOfFolder(deeper->FolderIDStr());
        TFolderList third;
        third.Load(store.get(), false);
        TFolder* board = third.FindSubFolder(third.FindFolder(sub->FolderIDStr()), QStringLiteral("Board"));
        QVERIFY(board);
        // Deleting Board through the third list removes it from the store, while the first list
        // still holds it.
        third.Delete(third.IndexOfFolder(board->FolderIDStr()));
        QVERIFY(!folders.FindItem(deeperIndex, third, false));
        // The folder is made again in the third list with the same name and class.
        TFolder* made = folders.FindItem(deeperIndex, third, true);
        QVERIFY(made);
        QCOMPARE(made->Name(), QStringLiteral("Board"));
        QCOMPARE(made->DefaultItemType(), IT::itTask);
    }
};

// Runs the test without a GUI application object.
QTEST_GUILESS_MAIN(TestMsgStore)
#include "test_msgstore.moc"
