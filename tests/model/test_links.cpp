/*
 * Qt tests for item links, anchors and meeting participants, all run against one temporary
 * database that initTestCase creates once and every test then shares. The helpers in the anonymous
 * namespace write rows straight into Links and NoteTabs, each in its own committed write
 * transaction, so tests can set up data without the model classes. Most tests build items through
 * test list classes, store them, then check the result with count queries or by loading a fresh
 * list. Stream tests write to a TMemoryStream, rewind it to position 0 and read into a second
 * list, then check the copied ids and the modified flags.
 */
#include "database/twritetransaction.h"
#include "dbfixture.h"
#include "testitems.h"
#include "util/clock.h"

#include <algorithm>

namespace {

// Runs a query with one bound :P0 value and returns the integer result; the tests pass count(*)
// statements here.
int count(TDB& db, const QString& sql, int64_t param) {
    return db.ReadFieldAsInteger(sql, param);
}

// Writes one Links row and commits at once; textLinksRoundTrip reads text links back with
// NonText=0, and the reference test uses 0 and 1 to mix both kinds.
void insertLink(TDB& db, int64_t idLink, int64_t idItem, int nonText, const QString& link) {
    TWriteTransaction transaction(db);
    TQuery sql = db.PrepareWriteSQL(
        1, QStringLiteral("insert into Links (idLink,idItem,NonText,Link) values(:P0,:P1,:P2,:P3)"));
    sql->Params(0).setAsInt64(idLink);
    sql->Params(1).setAsInt64(idItem);
    sql->Params(2).setAsInteger(nonText);
    sql->Params(3).setAsUTF8String(link);
    sql->ExecQuery();
    transaction.Commit();
}

// The id comes from NewItemID before the transaction opens and is returned for building anchor
// links; the tests pass note ids such as 4711 that they never create as notes.
int64_t insertTab(TDB& db, int64_t idNote) {
    const int64_t idTab = NewItemID(TItemType::itNoteTab);
    TWriteTransaction transaction(db);
    TQuery sql = db.PrepareWriteSQL(
        1, QStringLiteral("insert into NoteTabs (idNoteTab,idNote,Name) values(:P0,:P1,'tab')"));
    sql->Params(0).setAsInt64(idTab);
    sql->Params(1).setAsInt64(idNote);
    sql->ExecQuery();
    transaction.Commit();
    return idTab;
}

// Turns references into sorted "ID:Value" strings, so a comparison does not depend on result
// order; item 1001 with value 0 becomes "1001:0".
QStringList refs(const TItemReferences& r) {
    QStringList out;
    for (const TItemReference& x : r)
        out << x.ID + u':' + QString::number(x.Value);
    out.sort();
    return out;
}

} // namespace

class TestModelLinks : public QObject {
    Q_OBJECT
    std::unique_ptr<TTempDatabase> FDB;
    TDB& db() { return *FDB->db; }
    QString name() { return db().DatabaseName(); }

private Q_SLOTS:
    // The database lives for the whole run, so rows stored by earlier tests are still there in
    // later ones.
    void initTestCase() { DB_TRY(FDB = std::make_unique<TTempDatabase>()); }

    // Each row gives a link and the expected results of IsItemLink, IsLinkToThisDB, LinkItemID and
    // IsFilePath; "@" is replaced in linkHelpers.
    void linkHelpers_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("itemLink");
        QTest::addColumn<bool>("thisDB");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("filePath");
        // "@" stands for this database's name.
        QTest::newRow("this db") << QStringLiteral("orpa://@/contacts/123") << true << true << qint64(123)
                                 << false;
        // Both the scheme and, through the replacement in linkHelpers, the database name are upper
        // case, yet the link must still count as this database.
        QTest::newRow("upper case") << QStringLiteral("ORPA://@/notes/5/6") << true << true << qint64(5)
                                    << false;
        QTest::newRow("other db") << QStringLiteral("orpa://D:\\data\\other.orpa/todos/42") << true << false
                                  << qint64(42) << false;
        // A relative link is not an item link, yet LinkItemID still yields the first number, 77.
        QTest::newRow("relative") << QStringLiteral("/notes/77/88") << false << false << qint64(77) << false;
        QTest::newRow("kind first") << QStringLiteral("tasks/9") << false << false << qint64(9) << false;
        // A part that is not a number gives id 0.
        QTest::newRow("not a number") << QStringLiteral("/notes/x") << false << false << qint64(0) << false;
        QTest::newRow("drive path") << QStringLiteral("C:\\file.txt") << false << false << qint64(0) << true;
        QTest::newRow("share") << QStringLiteral("\\\\server\\share") << false << false << qint64(0) << true;
    }
    void linkHelpers() {
        QFETCH(QString, link);
        QFETCH(bool, itemLink);
        QFETCH(bool, thisDB);
        QFETCH(qint64, id);
        QFETCH(bool, filePath);
        // For the "upper case" row the name goes in upper-cased, so the check covers
        // case-insensitive matching of the name; rows without "@" are left as they are.
        link.replace(u'@', thisDB && link.startsWith(QStringLiteral("ORPA")) ? name().toUpper() : name());
        QCOMPARE(IsItemLink(link), itemLink);
        QCOMPARE(IsLinkToThisDB(link, &db()), thisDB);
        QCOMPARE(LinkItemID(link), int64_t(id));
        QCOMPARE(IsFilePath(link), filePath);
    }

    void makeItemLinks() {
        QCOMPARE(MakeItemLink(&db(), TItemType::itContact, 5, 0),
                 QStringLiteral("orpa://%1/contacts/5").arg(name()));
        // The parent id comes first: tab 8 of note 7 gives ".../notes/7/8".
        QCOMPARE(MakeItemLink(&db(), TItemType::itNoteTab, 8, 7),
                 QStringLiteral("orpa://%1/notes/7/8").arg(name()));
        int64_t tab = 0;
        // The anchor call is given only the tab id, yet the expected link holds 4711, so the note
        // id must be read from the NoteTabs row inserted here.
        DB_TRY(tab = insertTab(db(), 4711));
        QCOMPARE(MakeItemLink(&db(), TItemType::itAnchor, 3, tab),
                 QStringLiteral("orpa://%1/notes/4711/%2/3").arg(name()).arg(tab));
        TTestNoteList list(&db());
        TTestNote* note = list.AddNew();
        // A new note's link has no parent part, only its own idItem.
        QCOMPARE(note->Link(), QStringLiteral("orpa://%1/notes/%2").arg(name()).arg(note->idItem()));
    }

    // Links in a text are stored by id, this database's relative; showing the
    // text brings the full links back.
    void textLinksRoundTrip() {
        TTestNoteList list(&db());
        TTestNote* note = list.AddNew();
        const QString own = QStringLiteral("orpa://%1/contacts/123").arg(name());
        const QString foreign = QStringLiteral("orpa://E:\\x.orpa/notes/9");
        const QString html =
            QStringLiteral(
                "<a href=\"%1\">me</a> <a href=\"http://example.com\">web</a> <a href=\"%2\">f</a>")
                .arg(own, foreign);
        // Both orpa links leave the text, while the http link stays as it is.
        const QString stored = note->LinksToIDs(html);
        QVERIFY(!stored.contains(QStringLiteral("orpa://")));
        QVERIFY(stored.contains(QStringLiteral("http://example.com")));
        // A second pass over the same html gives the same text and still two links, so known links
        // are reused rather than added again.
        QCOMPARE(note->LinksToIDs(html), stored); // the same links are not added twice
        QCOMPARE(note->Links()->Count(), 2);
        // The converted text goes into the title so that Store writes it together with the links.
        note->setTitle(stored);
        DB_TRY(list.Store());

        QStringList rows;
        DB_TRY({
            TQuery sql =
                db().PrepareReadSQL(QStringLiteral("select Link from Links where idItem=:P0 and NonText=0"));
            sql->Params(0).setAsInt64(note->idItem());
            sql->ExecQuery();
            for (; !sql->Eof(); sql->Next())
                rows << sql->Fields(0).asUTF8String();
            sql->Close();
        });
        rows.sort();
        // The own link is kept relative, "/contacts/123", while the foreign link keeps its full
        // form with the other database's path.
        QCOMPARE(rows, (QStringList{QStringLiteral("/contacts/123"), foreign}));

        TTestNoteList loaded(&db());
        DB_TRY(loaded.Load(QString::number(note->idItem())));
        QCOMPARE(loaded.Count(), 1);
        QString shown;
        DB_TRY(shown = loaded.Get(0)->SubjectHTML());
        // SubjectHTML must rebuild exactly the html that went into LinksToIDs.
        QCOMPARE(shown, html);
        const int64_t idLink = note->Links()->Get(0)->idLink();
        QCOMPARE(loaded.Get(0)->GetLink(idLink), note->Links()->Get(0)->Link());
    }

    void unchangedLinksAreNotWritten() {
        TTestNoteList list(&db());
        TTestNote* note = list.AddNew();
        note->NonTextLinks()->AddNew()->setLink(QStringLiteral("/contacts/1"));
        DB_TRY(list.Store());
        const QString countSql = QStringLiteral("select count(*) from Links where idItem=:P0");
        QCOMPARE(count(db(), countSql, note->idItem()), 1);

        TTestNoteList loaded(&db());
        DB_TRY(loaded.Load(QString::number(note->idItem())));
        TORPAItem* item = loaded.Get(0);
        // Non-text links are loaded on their own call, not by the item load above.
        DB_TRY(item->NonTextLinks()->Load());
        QCOMPARE(item->NonTextLinks()->Count(), 1);
        QVERIFY(!item->NonTextLinks()->Modified());
        // Deleting the rows behind the model's back lets the next Store show whether it rewrites
        // links it has not changed.
        DB_TRY(db().ExecWriteSQL(1, QStringLiteral("delete from Links where idItem=:P0"), note->idItem()));
        static_cast<TTestNote*>(item)->setTitle(QStringLiteral("touched"));
        DB_TRY(item->Store());
        // Storing the touched title writes no link rows, since the link list was never marked
        // modified.
        QCOMPARE(count(db(), countSql, note->idItem()), 0);

        // A fixed clock makes the LastChanged stamp predictable: 45555.0.
        orpa::clock::TFixedClock clock(45555.0);
        item->setModified(false);
        item->NonTextLinks()->Get(0)->setLink(QStringLiteral("/contacts/2"));
        QVERIFY(item->Modified());
        QCOMPARE(item->LastChanged(), 45555.0);
        DB_TRY(item->Store());
        QCOMPARE(count(db(), countSql, note->idItem()), 1);
    }

    void referencesToAndFromAnItem() {
        TTestNoteList list(&db());
        TTestNote* target = list.AddNew();
        const int64_t id = target->idItem();
        // 1001 links to the target in text, 1002 links to one of its sub-items as non-text, 1003
        // links to a longer id with the same leading digits, and the target links to itself and to
        // contact 66.
        DB_TRY({
            insertLink(db(), 1, 1001, 0, QStringLiteral("/notes/%1").arg(id));
            insertLink(db(), 2, 1002, 1, QStringLiteral("/notes/%1/55").arg(id));
            insertLink(db(), 3, 1003, 0,
                       QStringLiteral("/notes/%1").arg(id) + u'7'); // another id with the same digits first
            insertLink(db(), 4, id, 0, QStringLiteral("/notes/%1").arg(id)); // itself
            insertLink(db(), 5, id, 0, QStringLiteral("/contacts/66"));
        });
        // An unsaved non-text link on the item also takes part in the false case below.
        target->NonTextLinks()->AddNew()->setLink(QStringLiteral("/todos/77"));
        TItemReferences found;
        // With true only 1001 is found: the non-text row, the longer id and the self link are all
        // left out.
        DB_TRY(target->GetReferencesItemsID(found, true));
        QCOMPARE(refs(found), (QStringList{QStringLiteral("1001:0")}));
        // The list is filled again rather than added to, as the exact comparison with no duplicate
        // "1001:0" shows.
        DB_TRY(target->GetReferencesItemsID(found, false));
        // Rows linking to the target carry 0, or 2 for the non-text row 1002, while links the
        // target holds (66, 77, itself) carry 1.
        QStringList expected{QStringLiteral("1001:0"),       QStringLiteral("1002:2"),
                             QStringLiteral("66:1"),         QStringLiteral("77:1"),
                             QStringLiteral("%1:0").arg(id), QStringLiteral("%1:1").arg(id)};
        expected.sort();
        QCOMPARE(refs(found), expected);
    }

    void linkListStreamAndAssign() {
        // A null database is enough here, since this test only streams and copies lists in memory.
        TTestNoteList list(nullptr);
        TTestNote* a = list.AddNew();
        TTestNote* b = list.AddNew();
        a->NonTextLinks()->AddNew()->setLink(QStringLiteral("/notes/1"));
        a->NonTextLinks()->AddNew()->setLink(QStringLiteral("orpa://y.orpa/contacts/2"));
        TMemoryStream stream;
        a->NonTextLinks()->StoreToStream(stream);
        stream.setPosition(0);
        b->setModified(false);
        // Loading links from a stream marks the owning item modified.
        b->NonTextLinks()->LoadFromStream(stream);
        QVERIFY(b->Modified());
        QCOMPARE(b->NonTextLinks()->Count(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(b->NonTextLinks()->Get(i)->idLink(), a->NonTextLinks()->Get(i)->idLink());
            QCOMPARE(b->NonTextLinks()->Get(i)->Link(), a->NonTextLinks()->Get(i)->Link());
        }
        // Searching for the fragment "contacts" finds the second link.
        QCOMPARE(b->NonTextLinks()->IndexOfLink(QStringLiteral("contacts")), 1);
        TTestNote* c = list.AddNew();
        // With false, the links' text is copied but they get new ids, as the next two checks show.
        c->NonTextLinks()->Assign(a->NonTextLinks(), false);
        QCOMPARE(c->NonTextLinks()->Get(1)->Link(), a->NonTextLinks()->Get(1)->Link());
        QVERIFY(c->NonTextLinks()->Get(1)->idLink() != a->NonTextLinks()->Get(1)->idLink());
    }

    void anchors() {
        int64_t tab = 0;
        DB_TRY(tab = insertTab(db(), 5150));
        TAnchorList list(&db(), tab);
        TAnchor* a = list.AddNew();
        a->setName(QStringLiteral("Start \u00fc"));
        a->setItemNo(3);
        TAnchor* b = list.AddNew();
        b->setName(QStringLiteral("End"));
        b->setItemNo(40);
        // AddNew gives each anchor a positive id whose type is itAnchor before anything is stored.
        QVERIFY(a->idAnchor() > 0 && ItemTypeOfID(a->idAnchor()) == TItemType::itAnchor);
        DB_TRY({
            TWriteTransaction transaction(db());
            list.Store(true);
            transaction.Commit();
        });
        QVERIFY(!list.Modified());

        TAnchorList loaded(&db(), tab);
        DB_TRY(loaded.Load());
        QCOMPARE(loaded.Count(), 2);
        // Finding the anchor by its non-ASCII name checks that the text survives the database.
        const int ia = loaded.IndexOfAnchor(QStringLiteral("Start \u00fc"));
        QVERIFY(ia >= 0);
        QCOMPARE(loaded.Get(ia)->idAnchor(), a->idAnchor());
        QCOMPARE(loaded.Get(ia)->ItemNo(), 3);
        QVERIFY(loaded.Get(ia)->IsStored());
        // The note id 5150 in the link comes from the tab row made by insertTab.
        QCOMPARE(loaded.Get(ia)->Link(),
                 QStringLiteral("orpa://%1/notes/5150/%2/%3").arg(name()).arg(tab).arg(a->idAnchor()));

        // Read back from the stream form: anchors already stored get new ids.
        TAnchorList unstored(&db(), tab);
        TAnchor* fresh = unstored.AddNew();
        fresh->setName(QStringLiteral("fresh"));
        TMemoryStream stream;
        // Two lists go into one stream back to back, and each LoadFromStream reads one and appends
        // it, giving 2 + 1 = 3 anchors.
        loaded.StoreToStream(stream);
        unstored.StoreToStream(stream);
        stream.setPosition(0);
        TAnchorList copy(&db(), tab);
        DB_TRY(copy.LoadFromStream(stream));
        DB_TRY(copy.LoadFromStream(stream));
        QCOMPARE(copy.Count(), 3);
        QCOMPARE(copy.Get(0)->Name(), loaded.Get(0)->Name());
        QCOMPARE(copy.Get(0)->ItemNo(), loaded.Get(0)->ItemNo());
        // The stored anchor gets a new id when read back, while the unstored one keeps its own.
        QVERIFY(copy.Get(0)->idAnchor() != loaded.Get(0)->idAnchor());
        QCOMPARE(copy.Get(2)->idAnchor(), fresh->idAnchor());

        DB_TRY(loaded.DeleteAnchor(a->idAnchor()));
        // Tab 0 with LoadAll reads anchors from every tab, so the check sees the deletion no
        // matter where it was.
        TAnchorList all(&db(), 0);
        DB_TRY(all.LoadAll());
        QCOMPARE(all.IndexOfAnchor(a->idAnchor()), -1);
        QVERIFY(all.IndexOfAnchor(b->idAnchor()) >= 0);
    }

    void participantsWithOrganizer() {
        TTestMeetingList meetings(&db());
        TTestMeeting* meeting = meetings.AddNew();
        meeting->FOrganizerName = QStringLiteral("Boss");
        meeting->FOrganizerEMail = QStringLiteral("boss@example.com");
        TParticipantList list(meeting);
        TParticipant* p1 = list.AddNew();
        p1->setName(QStringLiteral("Doe, John"));
        p1->setEmail(QStringLiteral("john@example.com"));
        p1->setOptional(true);
        TParticipant* p2 = list.AddNew();
        p2->setEmail(QStringLiteral("anna@example.com"));
        p2->setStatus(TParticipantStatus::tpsAccepted);
        // AsText drops the comma from the name ("Doe, John" becomes "Doe John") and joins entries
        // with a comma; a participant without a name shows only the address.
        QCOMPARE(list.AsText(), QStringLiteral("Doe John <john@example.com>,anna@example.com"));
        QCOMPARE(list.AsTextList(false), QStringLiteral("Doe, John <john@example.com>\r\nanna@example.com"));
        // With true only optional participants are listed, by name, each followed by CRLF.
        QCOMPARE(list.AsTextList(true), QStringLiteral("Doe, John\r\n"));
        // The address lookup ignores case.
        QCOMPARE(list.FindByAddress(QStringLiteral("ANNA@example.com")), p2);

        DB_TRY(list.Store());
        QCOMPARE(list.Count(), 2);
        const QString countSql = QStringLiteral("select count(*) from ParticipantView where idItem=:P0");
        // Three rows: the two participants plus the organizer stored from the meeting's fields.
        QCOMPARE(count(db(), countSql, meeting->idItem()), 3);
        QCOMPARE(count(db(),
                       QStringLiteral("select count(*) from ParticipantView where idItem=:P0 and itemType=3"),
                       meeting->idItem()),
                 3);

        // A second meeting object with the same id reads the stored rows; the organizer goes back
        // into its fields, not into the list, which holds 2.
        TTestMeeting* again = meetings.AddNew();
        again->setidItem(meeting->idItem());
        TParticipantList loaded(again);
        DB_TRY(loaded.Load());
        QCOMPARE(loaded.Count(), 2);
        QCOMPARE(again->FOrganizerName, QStringLiteral("Boss"));
        QCOMPARE(again->FOrganizerEMail, QStringLiteral("boss@example.com"));
        QVERIFY(!again->FOrganizerCancelled);
        QVERIFY(!loaded.Modified());
        const int i1 = loaded.IndexOfParticipant(p1->idParticipant());
        QVERIFY(i1 >= 0);
        QVERIFY(loaded.Get(i1)->Optional());
        QCOMPARE(loaded.Get(i1)->Name(), QStringLiteral("Doe, John"));

        // Storing an unchanged list writes no second organizer.
        DB_TRY(loaded.Store());
        // The count stays at 3, so the organizer row was not written a second time.
        QCOMPARE(count(db(), countSql, meeting->idItem()), 3);
        again->FOrganizerCancelled = true;
        // The flag is set by hand because changing the organizer field on the meeting is not shown
        // to mark the list modified.
        loaded.setModified(true);
        loaded.Delete(loaded.IndexOfParticipant(p2->idParticipant()));
        DB_TRY(loaded.Store());
        QCOMPARE(loaded.Count(), 1);
        // After p2 is deleted, one participant and the organizer are left, and exactly one of them
        // matches Status=5.
        QCOMPARE(count(db(), countSql, meeting->idItem()), 2);
        QCOMPARE(count(db(),
                       QStringLiteral("select count(*) from ParticipantView where idItem=:P0 and Status=5"),
                       meeting->idItem()),
                 1);
    }

    void participantStreamMarksItem() {
        TTestMeetingList meetings(nullptr);
        TTestMeeting* meeting = meetings.AddNew();
        TParticipantList list(meeting);
        TParticipant* p = list.AddNew();
        p->setName(QStringLiteral("N"));
        p->setEmail(QStringLiteral("n@x"));
        p->setidContact(42);
        p->setStatus(TParticipantStatus::tpsTentative);
        p->setInviteSent(true);
        TMemoryStream stream;
        list.StoreToStream(stream);
        // One participant must stream to exactly 40 bytes, so any change to the stream layout
        // fails here.
        QCOMPARE(stream.Size(), qsizetype(4 + 8 + 8 + 4 + 4 + 2 + 4 + 6));
        stream.setPosition(0);

        TTestMeeting* other = meetings.AddNew();
        other->setModified(false);
        TParticipantList copy(other);
        copy.LoadFromStream(stream);
        QVERIFY(other->Modified());
        QCOMPARE(copy.Count(), 1);
        TParticipant* r = copy.Get(0);
        QVERIFY(r->Modified());
        QCOMPARE(r->idParticipant(), p->idParticipant());
        QCOMPARE(r->idContact(), int64_t(42));
        QCOMPARE(r->Status(), TParticipantStatus::tpsTentative);
        // Each flag is restored on its own: only InviteSent was set.
        QVERIFY(!r->Optional() && !r->InviteAsked() && r->InviteSent());
        QCOMPARE(r->Name(), QStringLiteral("N"));
        QCOMPARE(r->Email(), QStringLiteral("n@x"));
    }
};

QTEST_GUILESS_MAIN(TestModelLinks)
#include "test_links.moc"
