/*
 * Qt Test cases for the item model. They cover id creation and type decoding, change tracking,
 * access rights, parent links, tags, lookup, the binary stream form, database store and delete,
 * and contact field definitions. Every test shares one temporary database, created once in
 * initTestCase, so rows stored by one test stay visible to the next, and loads filter by title or
 * id. LoginRights is process-wide, so each test that alters it holds a TRightsGuard. Tests that
 * check timestamps install a fixed clock so exact values can be compared. The helpers in the
 * anonymous namespace reach states the public setters refuse, and supply a minimal field list.
 */
#include "database/edberror.h"
#include "database/loginrights.h"
#include "database/twritetransaction.h"
#include "dbfixture.h"
#include "model/basefield.h"
#include "testitems.h"
#include "util/clock.h"

namespace {

// Restores the process-wide rights after a test changed them.
struct TRightsGuard {
    // Copied when the guard is built, so the guard must be declared before the first change to the
    // rights.
    TLoginRights saved = LoginRights();
    // Assigns the whole saved struct back, so masks, FullAccess and ContactFieldsReadOnly are all
    // restored, even when a failed QCOMPARE returns early.
    ~TRightsGuard() { LoginRights() = saved; }
};

// Loaded data can hold anything, cycles included; the setter refuses those.
void forceParent(TORPAItem* item, int64_t id) {
    // Round-trips the item through its own stream form and patches the bytes in between, so no
    // setter check runs on the new parent id.
    TMemoryStream s;
    item->StoreToStream(s);
    QByteArray bytes = s.Data();
    // Overwrites the second 8-byte slot, bytes 8 to 15, with id in little-endian order, lowest
    // byte first. For id 0x0102, byte 8 becomes 0x02 and byte 9 becomes 0x01.
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = char((uint64_t(id) >> (8 * i)) & 0xFF);
    TMemoryStream in(bytes);
    item->LoadFromStream(in);
}

// Reads the single integer result of a count(*) query.
int count(TDB& db, const QString& sql) {
    return db.ReadFieldAsInteger(sql);
}

// Contact field definitions, just enough to drive the base field list.
class TTestField : public TBaseField {
public:
    using TBaseField::TBaseField;
    // Column positions follow the order in FLoadFields: idField, Enabled, Name, FieldType,
    // FieldIndex.
    void LoadFromSQL(TSQL* sql) override {
        FidField = sql->Fields(0).asInteger();
        FEnabled = int8_t(sql->Fields(1).asInteger());
        FName = sql->Fields(2).asUTF8String();
        FType = uint8_t(sql->Fields(3).asInteger());
        FIndex = sql->Fields(4).asInteger();
        // A field just read from the database is not a pending change, so both flags are cleared.
        FModified = FUserDataModified = false;
    }
    // Parameter positions follow P0 to P5, which FUpdateSQL and FInsertSQL share. GrIndex (P3) is
    // always written as 0, and the query is executed here.
    void SetStoreParams(TSQL* sql) override {
        sql->Params(0).setAsDateTime(FLastChanged);
        sql->Params(1).setAsInteger(FEnabled);
        sql->Params(2).setAsUTF8String(FName);
        sql->Params(3).setAsInteger(0);
        sql->Params(4).setAsInteger(FType);
        sql->Params(5).setAsInteger(FidField);
        sql->ExecQuery();
    }
};

class TTestFieldList : public TBaseFieldList {
public:
    // With load false the list stays empty, so it can be filled from a stream instead of the
    // database.
    explicit TTestFieldList(TDB* db, bool load = true) : TBaseFieldList(db) {
        FLoadTable = QStringLiteral("ContactFieldFullView");
        FLoadFields = QStringLiteral("idField,Enabled,Name,FieldType,FieldIndex");
        // Only rows with a non-negative GrIndex are loaded. Stored fields always get GrIndex 0, so
        // they pass this filter.
        FSelectStr = QStringLiteral("GrIndex>=0");
        // The fieldDefinitions test expects the field with this id to be the last enabled one
        // after loading.
        FidNoteField = 99;
        FUserDataTable = QStringLiteral("ContactFieldUserDataView");
        FDeleteTable = QStringLiteral("ContactFields");
        FUpdateSQL = QStringLiteral(
            "update ContactFields set LastChanged=:P0,Enabled=:P1,Name=:P2,GrIndex=:P3,FieldType=:P4 where "
            "idField=:P5");
        FInsertSQL =
            QStringLiteral("insert into ContactFields (LastChanged,Enabled,Name,GrIndex,FieldType,idField) "
                           "values(:P0,:P1,:P2,:P3,:P4,:P5)");
        // Initialize runs only after every table name and SQL string above is set.
        if (load) Initialize();
    }
    TBaseField* AddNewField() override {
        // The raw pointer is taken before ownership moves into the list, because the unique_ptr is
        // empty after the move.
        auto field = std::make_unique<TTestField>(this);
        TBaseField* result = field.get();
        Append(std::move(field));
        return result;
    }
};

} // namespace

class TestModelItems : public QObject {
    Q_OBJECT
    std::unique_ptr<TTempDatabase> FDB;
    // Valid only after initTestCase has created the temporary database.
    TDB& db() { return *FDB->db; }

private Q_SLOTS:
    // DB_TRY wraps the construction, so a database error while creating the file fails the run
    // instead of escaping the test.
    void initTestCase() { DB_TRY(FDB = std::make_unique<TTempDatabase>()); }

    // ---- ids ---------------------------------------------------------------

    void newItemIds_data() {
        // Each row tests one item kind number. The list mixes kinds whose ids carry the kind in
        // bits 24 to 31 with kinds that carry it in the top byte.
        QTest::addColumn<int>("kind");
        for (int k : {0, 1, 2, 3, 4, 5, 6, 12, 13, 16, 17})
            QTest::newRow(qPrintable(QString::number(k))) << k;
    }
    void newItemIds() {
        QFETCH(int, kind);
        const auto type = static_cast<TItemType>(kind);
        const bool narrow = IsItemType32(type);
        // 2000 ids per kind make a wrong kind byte or an out-of-range id likely to show up.
        for (int i = 0; i < 2000; ++i) {
            const int64_t id = NewItemID(type);
            // For 32-bit kinds, bits 24 to 31 hold the kind. Kind 13 gives ids from 13<<24 up to,
            // but not including, 14<<24.
            if (narrow) {
                QVERIFY(id >= 0 && id < (int64_t(1) << 32));
                QCOMPARE(int((id >> 24) & 0xFF), kind);
            } else {
                // For 64-bit kinds the top byte is the kind, and kind 0 ids stay non-negative and
                // below 2^56.
                QCOMPARE(int(uint64_t(id) >> 56), kind);
                if (kind == 0) QVERIFY(id >= 0 && id < (int64_t(1) << 56));
                // Decoding is checked only above 2^32 - 1, because a smaller id is read as a
                // 32-bit id, as the itemTypeOfID rows show.
                if (id > 0xFFFFFFFFLL) QCOMPARE(int(ItemTypeOfID(id)), kind);
            }
        }
    }

    void itemTypeOfID_data() {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("kind");
        // A contact id that happens to look like a 32-bit to-do list id reads as one.
        QTest::newRow("contact below 2^32 with 13") << qint64((13LL << 24) + 77) << 13;
        // Here bits 24 to 31 read 3, yet the expected kind is 0, so a byte of 3 in that position
        // is not taken as a 32-bit kind.
        QTest::newRow("small id with a 64-bit kind byte") << qint64((3LL << 24) + 5) << 0;
        QTest::newRow("note") << qint64((2LL << 56) + 123456789) << 2;
        QTest::newRow("calendar") << qint64((17LL << 24) + 1) << 17;
        // A top byte of 18 names no known kind and falls back to 0, as do -1 and 0 below.
        QTest::newRow("beyond the kinds") << qint64(18LL << 56) << 0;
        QTest::newRow("negative") << qint64(-1) << 0;
        QTest::newRow("zero") << qint64(0) << 0;
    }
    void itemTypeOfID() {
        QFETCH(qint64, id);
        QFETCH(int, kind);
        QCOMPARE(int(ItemTypeOfID(id)), kind);
    }

    void newItemConstruction() {
        // Fixing the clock makes Created and LastChanged exactly comparable with 45000.5.
        orpa::clock::TFixedClock clock(45000.5);
        TTestNoteList list(&db());
        // The first note takes index 0, so the note checked below gets index 1 and sorts after it.
        list.AddNew();
        TTestNote* note = list.AddNew();
        QVERIFY(note->Modified());
        QCOMPARE(note->ReadAccess(), AllAccess);
        QCOMPARE(note->WriteAccess(), AllAccess);
        QCOMPARE(note->idEditor(), 1);
        QCOMPARE(note->Created(), 45000.5);
        QCOMPARE(note->LastChanged(), 45000.5);
        QCOMPARE(note->Index(), 1); // sorts last
        QCOMPARE(note->ItemType(), TItemType::itNote);
    }

    // ---- changes and rights -------------------------------------------------

    void modificationRules() {
        orpa::clock::TFixedClock clock(45000.0);
        // A list with no database is enough for tests that only touch memory.
        TTestNoteList list(nullptr);
        TTestNote* note = list.AddNew();
        // Start from a clean state so that each step below shows its own effect on the flag.
        note->setModified(false);
        int announced = 0;
        // The callback asserts that the announcement comes before the value is assigned, while
        // Modified is still false.
        list.setOnBeforeChange([&](TORPAItem* item) {
            QCOMPARE(item, static_cast<TORPAItem*>(note));
            QVERIFY(!note->Modified()); // announced before the assignment
            ++announced;
        });
        // Setting the empty title that the note already has is not a change: nothing is announced
        // and the flag stays false.
        note->setTitle(QString());
        QCOMPARE(announced, 0);
        QVERIFY(!note->Modified());

        // Moving the clock forward shows that a real change stamps LastChanged with the current
        // clock value.
        clock.advanceSeconds(60);
        note->setTitle(QStringLiteral("x"));
        QCOMPARE(announced, 1);
        QVERIFY(note->Modified());
        QCOMPARE(note->LastChanged(), clock.value());

        note->setModified(false);
        // Index counts as user data. It sets UserDataModified without marking the item modified
        // and without an announcement.
        note->setIndex(7);
        QVERIFY(note->UserDataModified());
        QVERIFY(!note->Modified());
        QCOMPARE(announced, 1);

        // An explicit LastChanged is kept as given, not replaced by the clock, and it still marks
        // the item modified.
        note->setLastChanged(1234.5);
        QCOMPARE(note->LastChanged(), 1234.5);
        QVERIFY(note->Modified());
    }

    void networkReadOnly_data() {
        QTest::addColumn<qint64>("userMask");
        QTest::addColumn<bool>("fullAccess");
        QTest::addColumn<qint64>("itemWrite");
        QTest::addColumn<bool>("ownEditor");
        QTest::addColumn<bool>("history");
        QTest::addColumn<bool>("readOnly");
        // Each row gives the user's write mask, FullAccess, the item's write mask (0 means a
        // read-only item), whether the user is the editor, whether the item is history, and the
        // expected read-only result.
        QTest::newRow("everyone writes") << qint64(-1) << false << qint64(-1) << false << false << false;
        // The user mask 2 shares a bit with the item mask 6, so the user may write. With mask 4
        // there is no shared bit, which makes the next row read-only.
        QTest::newRow("group matches") << qint64(2) << false << qint64(6) << false << false << false;
        QTest::newRow("other group") << qint64(2) << false << qint64(4) << false << false << true;
        QTest::newRow("other group, full access")
            << qint64(2) << true << qint64(4) << false << false << false;
        // A read-only item stays writable for its own editor when the user's mask is non-zero. The
        // next row shows that a zero mask takes even that away.
        QTest::newRow("editor") << qint64(2) << false << qint64(0) << true << false << false;
        QTest::newRow("editor without write mask")
            << qint64(0) << false << qint64(-1) << true << false << true;
        // History items are read-only even with full access, the editor role and an all-bits mask.
        QTest::newRow("history") << qint64(-1) << true << qint64(-1) << true << true << true;
    }
    void networkReadOnly() {
        QFETCH(qint64, userMask);
        QFETCH(bool, fullAccess);
        QFETCH(qint64, itemWrite);
        QFETCH(bool, ownEditor);
        QFETCH(bool, history);
        QFETCH(bool, readOnly);
        TRightsGuard guard;
        LoginRights().WriteAccessMask = userMask;
        LoginRights().FullAccess = fullAccess;
        TTestNoteList list(&db());
        TTestNote* note = list.AddNew();
        // Read-only status is set while the default rights still allow it.
        note->setStatusReadOnly(itemWrite == 0); // before the rights bite
        // The write mask is opened for a moment so setAccess is not refused, then the mask under
        // test is put back before the check.
        LoginRights().WriteAccessMask = -1;
        // A read-only row gets access -1, and its read-only status already forces its write mask
        // to 0.
        note->setAccess(uint64_t(itemWrite == 0 ? -1 : itemWrite));
        LoginRights().WriteAccessMask = userMask;
        // The expected results treat idEditor 1 as the logged-in user's own item and 2 as someone
        // else's.
        note->setidEditor(ownEditor ? 1 : 2);
        note->setHistory(history);
        QCOMPARE(note->NetworkReadOnly(), readOnly);
        QCOMPARE(note->ReadOnly(), readOnly);
        // Refused setters leave the item alone.
        note->setModified(false);
        note->setTitle(QStringLiteral("changed"));
        note->setStatus(TItemStatus::isPrivate);
        // Title and status setters only mark the item modified when the rights allow writing.
        QCOMPARE(note->Modified(), !readOnly);
    }

    void statusAndAccess() {
        TTestNoteList list(nullptr);
        TTestNote* note = list.AddNew();
        QCOMPARE(note->Status(), TItemStatus::isPublic);
        // isCustom cannot be chosen directly, so the status stays public.
        note->setStatus(TItemStatus::isCustom); // not a choice a user makes
        QCOMPARE(note->Status(), TItemStatus::isPublic);
        // Private clears the read mask to 0.
        note->setStatus(TItemStatus::isPrivate);
        QCOMPARE(note->ReadAccess(), uint64_t(0));
        // A mask that is neither all bits nor 0 turns the status into isCustom and sets the write
        // mask to the same value.
        note->setAccess(6);
        QCOMPARE(note->Status(), TItemStatus::isCustom);
        QCOMPARE(note->WriteAccess(), uint64_t(6));
        // Read-only forces the write mask to 0.
        note->setStatusReadOnly(true);
        QCOMPARE(note->WriteAccess(), uint64_t(0));
        // While the item is read-only, setAccess updates only the read mask.
        note->setAccess(8); // a read-only item keeps nobody-writes
        QCOMPARE(note->ReadAccess(), uint64_t(8));
        QCOMPARE(note->WriteAccess(), uint64_t(0));
        // Clearing read-only copies the current read mask, 8, back into the write mask.
        note->setStatusReadOnly(false);
        QCOMPARE(note->WriteAccess(), uint64_t(8));
    }

    // ---- parents ------------------------------------------------------------

    void parentsWithoutCycles() {
        TTestNoteList list(nullptr);
        TTestNote* a = list.AddNew();
        TTestNote* b = list.AddNew();
        TTestNote* c = list.AddNew();
        a->setTitle(QStringLiteral("A"));
        b->setTitle(QStringLiteral("B"));
        // This builds the chain a, then b, then c. Making a the child of c or of b would close a
        // loop, so both setters are refused and a stays a root with parent 0.
        b->setidParent(a->idItem());
        c->setidParent(b->idItem());
        a->setidParent(c->idItem());
        QCOMPARE(a->idParent(), int64_t(0));
        a->setidParent(b->idItem());
        QCOMPARE(a->idParent(), int64_t(0));
        QCOMPARE(c->Parent(), static_cast<TORPAItem*>(b));
        // c sits two steps below root a: a is level 0, b is level 1, c is level 2.
        QCOMPARE(c->Level(), 2);
        QVERIFY(c->HasParent(a->idItem()));
        // A path lists the titles of the ancestors between backslashes. A root has just "\", and c
        // gets "\A\B\".
        QCOMPARE(a->Path(), QStringLiteral("\\"));
        QCOMPARE(c->Path(), QStringLiteral("\\A\\B\\"));
        TTestNote* orphan = list.AddNew();
        // A parent id that is not in the list gives an empty path rather than a partial one.
        orphan->setidParent(12345);
        QCOMPARE(orphan->Path(), QString());

        // A parent that is not public hands its read mask to a new child.
        a->setStatus(TItemStatus::isPrivate);
        TTestNote* d = list.AddNew();
        // The child takes over a private parent's read mask, but not read-only status.
        d->setidParent(a->idItem());
        QCOMPARE(d->Status(), TItemStatus::isPrivate);
        QVERIFY(!d->StatusReadOnly());

        // Removing a parent from the list must not leave a dangling cache.
        list.Remove(b);
        QCOMPARE(c->Parent(), nullptr);
        QCOMPARE(c->Path(), QString());
    }

    void longChainIsBroken() {
        TTestNoteList list(nullptr);
        // This builds a chain of 1001 notes, each the child of the one before it.
        for (int i = 0; i <= 1000; ++i) {
            TTestNote* note = list.AddNew();
            if (i > 0) note->setidParent(list.Get(i - 1)->idItem());
        }
        TORPAItem* deep = list.Get(1000);
        QCOMPARE(list.Get(999)->Level(), 999);
        // Note 999 reaches level 999, but the setter refuses the parent of note 1000, leaving it a
        // root at level 0.
        QCOMPARE(deep->Level(), 0);
        QCOMPARE(deep->idParent(), int64_t(0));
    }

    void cyclicLoadedDataTerminates() {
        TTestNoteList list(nullptr);
        TTestNote* a = list.AddNew();
        TTestNote* b = list.AddNew();
        // Two notes become each other's parent, a state only loaded data can hold.
        forceParent(a, b->idItem());
        forceParent(b, a->idItem());
        // Each call below must terminate on the loop rather than walk it forever.
        QVERIFY(!a->HasParent(999));
        QCOMPARE(a->Path(), QString());
        QCOMPARE(a->Level(), 0);
        // Reading the hierarchy cuts the loop by clearing a's parent.
        QCOMPARE(a->idParent(), int64_t(0)); // the cycle is cut
        // This call only has to return, which proves sorting also terminates on the cut data.
        list.SortByLevel(false);
    }

    void sortByLevel() {
        TTestNoteList list(nullptr);
        TTestNote* root = list.AddNew();
        TTestNote* child2 = list.AddNew();
        TTestNote* child1 = list.AddNew();
        TTestNote* root2 = list.AddNew();
        child1->setidParent(root->idItem());
        child2->setidParent(root->idItem());
        // The indices are set so that the insertion order differs from the expected sorted order.
        child1->setIndex(1);
        child2->setIndex(2);
        root->setIndex(5);
        root2->setIndex(3);
        // False sorts by level, then by Index within a level: root2 (3), root (5), child1 (1),
        // child2 (2). True gives the exact reverse.
        list.SortByLevel(false);
        QCOMPARE(list.Get(0), static_cast<TORPAItem*>(root2));
        QCOMPARE(list.Get(1), static_cast<TORPAItem*>(root));
        QCOMPARE(list.Get(2), static_cast<TORPAItem*>(child1));
        QCOMPARE(list.Get(3), static_cast<TORPAItem*>(child2));
        list.SortByLevel(true);
        QCOMPARE(list.Get(0), static_cast<TORPAItem*>(child2));
        QCOMPARE(list.Get(3), static_cast<TORPAItem*>(root2));
    }

    // ---- tags ---------------------------------------------------------------

    void tags_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // Blanks, semicolons, commas and quotes all separate tags. The stored form joins tags with
        // "," and the shown form joins them with ", ".
        QTest::newRow("blank, semicolon, quotes")
            << QStringLiteral("a b; \"c\"") << QStringLiteral("a,b,c") << QStringLiteral("a, b, c");
        QTest::newRow("comma and blank")
            << QStringLiteral("x, y") << QStringLiteral("x,y") << QStringLiteral("x, y");
        // Input made only of separators and empty quotes yields no tags at all.
        QTest::newRow("only separators") << QStringLiteral(" ;, \"\" ") << QString() << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
    }
    void tags() {
        QFETCH(QString, input);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        TTestNoteList list(nullptr);
        TTestNote* note = list.AddNew();
        // A tag is set first, so an input with no tags has to clear it.
        note->setTags(QStringLiteral("old"));
        note->setTags(input);
        QCOMPARE(note->Tags(), shown);
        QCOMPARE(note->TagsHTML(), shown);
        QCOMPARE(NormalizeTags(input), stored);
    }

    void addTag() {
        TTestNoteList list(nullptr);
        TTestNote* note = list.AddNew();
        note->setTags(QStringLiteral("a,b"));
        note->setModified(false);
        // Adding a tag that is already present changes nothing, not even the modified flag.
        note->AddTag(QStringLiteral("b"));
        QVERIFY(!note->Modified());
        // A new tag is appended after the existing ones.
        note->AddTag(QStringLiteral("c"));
        QCOMPARE(note->Tags(), QStringLiteral("a, b, c"));
        QVERIFY(note->Modified());
    }

    // ---- finding ------------------------------------------------------------

    void findItemIndex() {
        TTestNoteList list(nullptr);
        // Lookups on an empty list, and with id 0 or -1, return null.
        QCOMPARE(list.FindItem(int64_t(5)), nullptr);
        TTestNote* a = list.AddNew();
        TTestNote* b = list.AddNew();
        QCOMPARE(list.FindItem(int64_t(0)), nullptr);
        QCOMPARE(list.FindItem(int64_t(-1)), nullptr);
        // The id index is built lazily: the invalid ids above did not build it, and the first real
        // lookup does.
        QVERIFY(!list.IDIndexBuilt());
        QCOMPARE(list.FindItem(b->idItem()), static_cast<TORPAItem*>(b));
        QVERIFY(list.IDIndexBuilt());

        TTestNote* c = list.AddNew();
        // An item added after the index exists is found at once.
        QCOMPARE(list.FindItem(c->idItem()), static_cast<TORPAItem*>(c));
        const int64_t oldId = a->idItem();
        // Changing an id re-keys the index, so the old id misses and the new one hits.
        a->setidItem(4242);
        QCOMPARE(list.FindItem(oldId), nullptr);
        QCOMPARE(list.FindItem(int64_t(4242)), static_cast<TORPAItem*>(a));
        const int64_t bId = b->idItem();
        // Both Delete and Extract drop the item from the index.
        list.Delete(list.IndexOf(b));
        QCOMPARE(list.FindItem(bId), nullptr);
        auto extracted = list.Extract(list.IndexOf(c));
        QCOMPARE(list.FindItem(extracted->idItem()), nullptr);
        // Only a is left, so it sits at position 0 and GetID returns just its id.
        QCOMPARE(list.IndexOfItem(int64_t(4242)), 0);
        QCOMPARE(list.GetID(), QStringLiteral("4242"));
        list.Clear();
        // Clear discards the index, and the next lookup rebuilds it.
        QVERIFY(!list.IDIndexBuilt());
    }

    void listFullText() {
        TTestNoteList list(nullptr);
        list.AddNew()->setTitle(QStringLiteral("one"));
        list.AddNew()->setTitle(QStringLiteral("two"));
        // Each item's text ends with a line break. Items are separated by blank lines and a rule
        // of 25 dashes, with CRLF line endings throughout.
        QCOMPARE(list.FullText(),
                 QStringLiteral("one\r\n\r\n\r\n") + QString(25, u'-') + QStringLiteral("\r\n\r\ntwo\r\n"));
    }

    // ---- stream form --------------------------------------------------------

    void itemStreamRoundTrip() {
        TTestNoteList list(&db());
        TTestNote* note = list.AddNew();
        // Non-ASCII characters check that the title survives the UTF-16 encoding.
        note->setTitle(QStringLiteral("Title \u00e4\u20ac"));
        note->setTags(QStringLiteral("t1 t2"));
        note->setidParent(777);
        note->setAccess(12);
        note->setIndex(9);
        note->NonTextLinks()->AddNew()->setLink(QStringLiteral("orpa://x.orpa/contacts/5"));
        TTestNote* second = list.AddNew();
        second->setTitle(QStringLiteral("second"));

        TMemoryStream stream;
        list.StoreToStream(stream);
        stream.setPosition(0);
        // The list writes its item count as a 32-bit integer, followed by each item.
        QCOMPARE(stream.ReadInt32(), 2);
        TTestNoteList copy(&db());
        for (int i = 0; i < 2; ++i)
            copy.AddNew()->LoadFromStream(stream);
        QCOMPARE(stream.Remaining(), qsizetype(0));

        TTestNote* read = copy.Note(0);
        QCOMPARE(read->idItem(), note->idItem());
        QCOMPARE(read->idParent(), int64_t(777));
        QCOMPARE(read->ReadAccess(), uint64_t(12));
        // A single setAccess(12) sets both masks, and both come back from the stream.
        QCOMPARE(read->WriteAccess(), uint64_t(12));
        QCOMPARE(read->Subject(), note->Subject());
        QCOMPARE(read->SubjectHTML(), note->SubjectHTML());
        QCOMPARE(read->Index(), 9);
        // Tags were stored in normalized form and read back in the shown form.
        QCOMPARE(read->Tags(), QStringLiteral("t1, t2"));
        QVERIFY(read->HasNonTextLinks());
        QCOMPARE(read->NonTextLinks()->Count(), 1);
        QCOMPARE(read->NonTextLinks()->Get(0)->Link(), QStringLiteral("orpa://x.orpa/contacts/5"));
        // The link keeps its own id through the stream.
        QCOMPARE(read->NonTextLinks()->Get(0)->idLink(), note->NonTextLinks()->Get(0)->idLink());
        QCOMPARE(copy.Note(1)->Subject(), QStringLiteral("second"));

        // The layout: ids and masks first, 8 bytes each, then a counted UTF-16 string.
        TMemoryStream single;
        second->StoreToStream(single);
        const QByteArray bytes = single.Data();
        // Four 8-byte values come before the string, so its count starts at offset 32. The count
        // is 6, the number of characters in "second", written little-endian.
        QCOMPARE(bytes.mid(32, 4), QByteArray("\x06\x00\x00\x00", 4));
        QCOMPARE(bytes.mid(36, 4), QByteArray("s\x00"
                                              "e\x00",
                                              4));

        // A cut stream fails instead of inventing values.
        TMemoryStream cut(bytes.left(bytes.size() - 3));
        // The last 3 bytes are cut off, so reading must throw EStreamError instead of filling in
        // defaults.
        QVERIFY_THROWS_EXCEPTION(EStreamError, copy.AddNew()->LoadFromStream(cut));
    }

    // ---- database -----------------------------------------------------------

    void storeLoadAndPrivateRows() {
        TTestNoteList list(&db());
        TTestNote* open = list.AddNew();
        open->setTitle(QStringLiteral("open"));
        TTestNote* hidden = list.AddNew();
        hidden->setTitle(QStringLiteral("hidden"));
        hidden->setStatus(TItemStatus::isPrivate);
        QVERIFY(!open->IsStored());
        DB_TRY(list.Store());
        QVERIFY(open->IsStored());

        TTestNoteList loaded(&db());
        // The database is shared with other tests, so only this test's titles are selected.
        // Ordering by title puts "hidden" before "open".
        loaded.setSelectStr(QStringLiteral("Title in ('open','hidden')"));
        loaded.setOrderBy(QStringLiteral("Title"));
        DB_TRY(loaded.LoadAll());
        QCOMPARE(loaded.Count(), 2);
        QCOMPARE(loaded.Get(0)->Subject(), QStringLiteral("hidden"));
        // Items loaded from the database start unmodified.
        QVERIFY(!loaded.Get(0)->Modified());
        // With private rows excluded, only the public note is loaded.
        loaded.setLoadPrivate(false);
        DB_TRY(loaded.LoadAll());
        QCOMPARE(loaded.Count(), 1);
        QCOMPARE(loaded.Get(0)->Subject(), QStringLiteral("open"));

        // A changed id is a different row.
        loaded.Get(0)->setidItem(NewItemID(TItemType::itNote));
        // Under a new id, the item no longer matches its stored row. The old row stays, and no row
        // exists yet for the new id.
        QVERIFY(!loaded.Get(0)->IsStored());
        QVERIFY(ItemExists(&db(), open->idItem()));
        QVERIFY(!ItemExists(&db(), loaded.Get(0)->idItem()));
    }

    // A store that fails half-way ends its own transaction: nothing of it is
    // committed, the slot is free and the next store starts afresh.
    void failedStoreRollsBackItself() {
        TTestNoteList list(&db());
        TTestNote* first = list.AddNew();
        first->setTitle(QStringLiteral("first of a failed store"));
        TTestNote* twin = list.AddNew();
        twin->setTitle(QStringLiteral("same id"));
        // Giving twin the same id as first makes the store throw EDBError part-way through.
        twin->setidItem(first->idItem());
        bool raised = false;
        try {
            list.Store();
        } catch (const EDBError&) {
            raised = true;
        }
        QVERIFY(raised);
        // Write slot 1, the same slot later passed to PrepareWriteSQL, is no longer inside a
        // transaction.
        QVERIFY(!db().InTransaction(1));
        // first's row is absent, so the rows written before the failure were rolled back.
        QVERIFY(!ItemExists(&db(), first->idItem()));

        TTestNoteList next(&db());
        TTestNote* later = next.AddNew();
        // A later store on the same database starts a new transaction and commits.
        DB_TRY(next.Store());
        QVERIFY(ItemExists(&db(), later->idItem()));
    }

    void softDeleteWithChildren() {
        TTestNoteList list(&db());
        TTestNote* parent = list.AddNew();
        parent->setTitle(QStringLiteral("P"));
        TTestNote* kid1 = list.AddNew();
        kid1->setTitle(QStringLiteral("K1"));
        kid1->setidParent(parent->idItem());
        TTestNote* kid2 = list.AddNew();
        kid2->setTitle(QStringLiteral("K2"));
        kid2->setidParent(parent->idItem());
        TTestNote* other = list.AddNew();
        other->setTitle(QStringLiteral("other"));
        DB_TRY(list.Store());
        // The ids are captured now because the deleted notes leave the list.
        const int64_t ids[3] = {parent->idItem(), kid1->idItem(), kid2->idItem()};

        QList<int64_t> order;
        // OnDelete records the order in which deletions are announced.
        list.setOnDelete([&](TORPAItem* item) { order << item->idItem(); });
        DB_TRY(list.DeleteItem(parent, true));
        // Announced parent first, written and freed children first.
        QCOMPARE(order, (QList<int64_t>{ids[0], ids[2], ids[1]}));
        // Freed lists the ids in the order they were written and freed: children in reverse order,
        // then the parent.
        QCOMPARE(list.Freed, (QList<int64_t>{ids[2], ids[1], ids[0]}));
        // The deleted notes leave the list. Only the unrelated note remains.
        QCOMPARE(list.Count(), 1);
        QCOMPARE(list.Get(0), static_cast<TORPAItem*>(other));

        // Returns "missing" when no row exists, otherwise the status and the path separated by one
        // blank.
        auto pathOf = [&](int64_t id) {
            TQuery sql =
                db().PrepareReadSQL(QStringLiteral("select Status,Path from NoteEditView where idNote=:P0"));
            sql->Params(0).setAsInt64(id);
            sql->ExecQuery();
            const QString r = sql->Eof() ? QStringLiteral("missing")
                                         : QString::number(sql->Fields(0).asInteger()) + u' ' +
                                               sql->Fields(1).asUTF8String();
            sql->Close();
            return r;
        };
        // The rows remain with status 1 and keep their paths, so the delete keeps the rows. The
        // untouched note shows status 0 and an empty path.
        QCOMPARE(pathOf(ids[0]), QStringLiteral("1 \\"));
        QCOMPARE(pathOf(ids[1]), QStringLiteral("1 \\P\\"));
        QCOMPARE(pathOf(ids[2]), QStringLiteral("1 \\P\\"));
        QCOMPARE(pathOf(other->idItem()), QStringLiteral("0 "));
    }

    void hardDeleteWithoutStatusCondition() {
        // Passing false as the second argument is what sets this list apart from the soft-delete
        // test above: here the rows are removed entirely.
        TTestNoteList list(&db(), false);
        TTestNote* a = list.AddNew();
        TTestNote* b = list.AddNew();
        TTestNote* c = list.AddNew();
        DB_TRY(list.Store());
        const int64_t ia = a->idItem(), ib = b->idItem(), ic = c->idItem();
        DB_TRY(list.DeleteItem(a, true));
        QVERIFY(!ItemExists(&db(), ia));
        // DeleteItems takes a comma-separated string of ids.
        DB_TRY(list.DeleteItems(QStringLiteral("%1,%2").arg(ib).arg(ic), true));
        QCOMPARE(list.Count(), 0);
        QVERIFY(!ItemExists(&db(), ib));
        QVERIFY(!ItemExists(&db(), ic));

        // Read-only items stay.
        TRightsGuard guard;
        TTestNote* locked = list.AddNew();
        DB_TRY(list.Store());
        // The user mask is 2 without full access, and the item belongs to editor 2 and is
        // read-only, so the user may not write it.
        LoginRights().WriteAccessMask = 2;
        LoginRights().FullAccess = false;
        locked->setidEditor(2);
        locked->setStatusReadOnly(true);
        // The delete is skipped, so the item stays both in the list and in the database.
        DB_TRY(list.DeleteItem(locked, false));
        QCOMPARE(list.Count(), 1);
        QVERIFY(ItemExists(&db(), locked->idItem()));
    }

    void attachmentNames() {
        TTestNoteList list(&db());
        TTestNote* note = list.AddNew();
        // Names of the form "cid:...|name" show the part after the bar. A cid name with no bar, or
        // with nothing after it, is not shown.
        const char* names[] = {"cid:abc|inline.png", "report.pdf", "cid:no-bar", "cid:x|"};
        DB_TRY({
            TWriteTransaction transaction(db());
            int64_t n = 1;
            for (const char* name : names) {
                TQuery sql = db().PrepareWriteSQL(
                    1, QStringLiteral("insert into Attachments (idAttachment,idParent,FileName,Size) "
                                      "values(:P0,:P1,:P2,0)"));
                // Attachment ids note+1 to note+4 keep the four rows distinct.
                sql->Params(0).setAsInt64(note->idItem() + n++);
                sql->Params(1).setAsInt64(note->idItem());
                sql->Params(2).setAsUTF8String(QString::fromUtf8(name));
                sql->ExecQuery();
            }
            transaction.Commit();
        });
        QString shown;
        DB_TRY(shown = note->AttachmentNames());
        QStringList parts = shown.split(QStringLiteral(", "));
        // The names are sorted because the test does not rely on the order in which they are
        // returned.
        parts.sort();
        QCOMPARE(parts, (QStringList{QStringLiteral("inline.png"), QStringLiteral("report.pdf")}));
        // After the first call the names are cached, and the flag reports that.
        QVERIFY(note->AttNamesLoaded());
    }

    void touchExistsAndImages() {
        orpa::clock::TFixedClock clock(40000.0);
        TTestNoteList list(&db());
        TTestNote* note = list.AddNew();
        DB_TRY(list.Store());
        // After TouchItem, the stored LastChanged is later than 40001.0, more than a whole unit
        // past the fixed clock value.
        DB_TRY(TouchItem(&db(), note->idItem()));
        QVERIFY(
            db().ReadFieldAsDateTime(QStringLiteral("select LastChanged from NoteEditView where idNote=:P0"),
                                     note->idItem()) > 40001.0);
        // These kinds get their image index without a database, so nullptr is passed.
        QCOMPARE(ItemImageIndex(nullptr, NewItemID(TItemType::itContact)), 24);
        QCOMPARE(ItemImageIndex(nullptr, NewItemID(TItemType::itAnchor)), 41);
        QCOMPARE(ItemImageIndex(nullptr, NewItemID(TItemType::itCalendar)), -1);
        const int64_t todo = NewItemID(TItemType::itToDo);
        // A to-do's index depends on the database: 22 without a RepeatInfo row, 29 once a row for
        // the task exists.
        QCOMPARE(ItemImageIndex(&db(), todo), 22);
        DB_TRY(db().ExecWriteSQL(1, QStringLiteral("insert into RepeatInfo (idTask) values(:P0)"), todo));
        QCOMPARE(ItemImageIndex(&db(), todo), 29);
    }

    void loadHistory() {
        const int64_t id = NewItemID(TItemType::itNote);
        DB_TRY({
            TWriteTransaction transaction(db());
            TQuery sql = db().PrepareWriteSQL(
                1,
                QStringLiteral(
                    "insert into HistNotes (idHistory,idNote,idParent,ReadAccess,WriteAccess,idEditor,Title,"
                    "idNoteTree) values(:P0,:P1,0,-1,-1,1,'old title',1)"));
            sql->Params(0).setAsInt64(31);
            sql->Params(1).setAsInt64(id);
            sql->ExecQuery();
            transaction.Commit();
        });
        TTestNoteList list(&db());
        // Clears the list's select filter so it does not exclude the history row.
        list.setSelectStr({});
        DB_TRY(list.LoadHistory(31));
        QCOMPARE(list.Count(), 1);
        QVERIFY(list.Get(0)->History());
        // A note loaded from history is marked as history and is read-only.
        QVERIFY(list.Get(0)->NetworkReadOnly());
        QCOMPARE(list.Get(0)->Subject(), QStringLiteral("old title"));
    }

    // ---- field definitions --------------------------------------------------

    void fieldDefinitions() {
        TRightsGuard guard;
        TTestFieldList fields(&db());
        QVERIFY(fields.EnabledCount() > 0);
        // Enabled fields come first, so position i is enabled exactly when i is below
        // EnabledCount.
        for (int i = 0; i < fields.Count(); ++i)
            QCOMPARE(fields.Get(i)->Enabled() > 0, i < fields.EnabledCount());
        QCOMPARE(fields.Get(fields.EnabledCount() - 1)->idField(), 99);

        // The new field becomes the last enabled one and gets an id of at least 10000.
        const int pos = fields.AddField(QStringLiteral("Shoe size"), 0);
        QCOMPARE(pos, fields.EnabledCount() - 1);
        const int32_t id = fields.Get(pos)->idField();
        QVERIFY(id >= 10000);
        // Adding an existing name again finds that field and returns its position without adding a
        // second one.
        QCOMPARE(fields.AddField(QStringLiteral("Shoe size"), 0), pos); // found by name, already enabled
        DB_TRY(fields.Store());
        QCOMPARE(
            count(
                db(),
                QStringLiteral("select count(*) from ContactFields where idField=%1 and Enabled=1").arg(id)),
            1);

        TMemoryStream stream;
        fields.StoreToStream(stream);
        stream.setPosition(0);
        // The copy is built without loading, so it contains only what the stream holds.
        TTestFieldList copy(&db(), false);
        copy.LoadFromStream(stream);
        QCOMPARE(copy.Count(), fields.Count());
        QCOMPARE(copy.EnabledCount(), fields.EnabledCount());
        QCOMPARE(copy.GetEnabledID(), fields.GetEnabledID());
        QCOMPARE(copy.FindField(id)->Name(), QStringLiteral("Shoe size"));

        // With contact fields read-only, AddField returns -1 and DeleteField leaves the field in
        // place.
        LoginRights().ContactFieldsReadOnly = true;
        QCOMPARE(fields.AddField(QStringLiteral("Hat size"), 0), -1);
        fields.DeleteField(id, true);
        QVERIFY(fields.FindField(id));
        LoginRights().ContactFieldsReadOnly = false;

        const int enabled = fields.EnabledCount();
        // With the rights restored, deleting the user-added field removes both the field and its
        // database row.
        DB_TRY(fields.DeleteField(id, true));
        QCOMPARE(fields.EnabledCount(), enabled - 1);
        QCOMPARE(fields.FindField(id), nullptr);
        QCOMPARE(count(db(), QStringLiteral("select count(*) from ContactFields where idField=%1").arg(id)),
                 0);
        // A built-in field is only disabled.
        const int32_t builtIn = fields.Get(0)->idField();
        // The built-in field is still found by id, but a search with true passed as the second
        // argument no longer returns it.
        fields.DeleteField(builtIn, true);
        QVERIFY(fields.FindField(builtIn));
        QCOMPARE(fields.IndexOfField(builtIn, true), -1);
    }
};

// Runs the tests without a GUI. The moc output is included below because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestModelItems)
#include "test_items.moc"
