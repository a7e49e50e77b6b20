// Note trees and to-do lists against a real throw-away database: subscribed
// trees, numbering of new trees, the store round trip and the default tree.

#include "database/loginrights.h"
#include "database/tdb.h"
#include "dbfixture.h"
#include "languagefixture.h"
#include "model/treeinfo.h"
#include "platformsandbox.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using testsupport::TPlatformSandbox;

// Test fixture holding the sandbox, the clock, the temporary folder and the open database; the
// members are created and torn down by the slots below.
class TestTreeInfo : public QObject {
    Q_OBJECT
    std::unique_ptr<TPlatformSandbox> FBox;
    // Built once in initTestCase with 2024-05-06 10:00 and kept until cleanupTestCase.
    std::unique_ptr<orpa::clock::TFixedClock> FClock;
    QTemporaryDir FDir;
    std::unique_ptr<TDB> FDB;
    // Counts init calls, so the files are trees1.orpa, trees2.orpa and so on, and no test opens a
    // file an earlier one left in FDir.
    int FRun = 0;
    TDB& db() { return *FDB; }

private Q_SLOTS:
    void initTestCase() {
        FBox = std::make_unique<TPlatformSandbox>();
        QVERIFY(testsupport::loadEnglish(*FBox));
        FClock = std::make_unique<orpa::clock::TFixedClock>(EncodeDateTime(2024, 5, 6, 10, 0, 0));
    }
    // Each test gets a fresh copy of a new database.
    void init() {
        // The pre-increment makes the first file trees1.orpa.
        const QString path = FDir.filePath(QStringLiteral("trees%1.orpa").arg(++FRun));
        DB_TRY(testsupport::createDatabase(path));
        DB_TRY(FDB = testsupport::connectDB(path));
        // User 1 is the current user unless a test changes it; defaultTreeMadeWhenNoneWritable
        // switches to user 2.
        db().setUserID(1);
    }
    // Drops the connection before the next init opens a new file; QTemporaryDir removes the files
    // once the fixture goes away.
    void cleanup() { FDB.reset(); }
    // Released in the reverse order of initTestCase.
    void cleanupTestCase() {
        FClock.reset();
        FBox.reset();
    }

    // A row whose name carries the subscription prefix loads as a read-only tree with the prefix
    // removed; setters on it are ignored, but Store writes the prefix back together with a changed
    // account.
    void subscriptionPrefixOffInMemoryBackOnStore() {
        // Written straight into the edit view, so the prefix is stored exactly as the loader will
        // read it.
        testsupport::exec(db(),
                          QStringLiteral("insert into ToDoListEditView (idToDoList,idAccount,Name,Color) "
                                         "values(218103900,1,'_$subscription$_Shared',255)"));
        TToDoListInfoList lists(&db());
        DB_TRY(lists.LoadAccount(1));
        TTreeInfo* shared = lists.FindTree(218103900);
        QVERIFY(shared);
        QCOMPARE(shared->Name(), QStringLiteral("Shared"));
        QVERIFY(shared->IsSubscription());
        QVERIFY(shared->ReadOnly());
        QVERIFY(shared->StatusReadOnly());
        // Both setters are ignored on a subscription: the name stays "Shared" and Modified stays
        // false.
        shared->setName(QStringLiteral("Mine now"));
        shared->setColor(1);
        QCOMPARE(shared->Name(), QStringLiteral("Shared"));
        QVERIFY(!shared->Modified());

        // The account may change (the subscription moves with it); the name
        // goes back with its prefix.
        shared->setidAccount(2);
        DB_TRY(lists.Store());
        QCOMPARE(db().ReadFieldAsUTF8String(
                     QStringLiteral("select Name from ToDoListEditView where idToDoList=218103900")),
                 QStringLiteral("_$subscription$_Shared"));
        QCOMPARE(db().ReadFieldAsInteger(
                     QStringLiteral("select idAccount from ToDoListEditView where idToDoList=218103900")),
                 2);

        // The default list passes over a subscribed one.
        testsupport::exec(
            db(), QStringLiteral("update ToDoListEditView set idAccount=3 where idToDoList=218103900"));
        TToDoListInfoList again(&db());
        int32_t id = 0;
        DB_TRY(id = again.DefaultTreeID(3));
        QVERIFY(id != 218103900);
        QCOMPARE(db().ReadFieldAsUTF8String(QStringLiteral("select Name from ToDoListEditView where "
                                                           "idToDoList=%1")
                                                .arg(id)),
                 QStringLiteral("To-do list 1"));
    }

    // Names already in the list and the name the next AddNew must get. "tails 1 and 4" gives 5,
    // which is the largest tail plus one and not the count plus one. "Work", "To-do list x" and a
    // bare "To-do list" carry no number tail and are skipped, so only 2 counts and 3 follows.
    void newNameAfterLargestTail_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tails 1 and 4")
            << QStringList{"To-do list 1", "To-do list 4"} << QStringLiteral("To-do list 5");
        QTest::newRow("none yet") << QStringList{} << QStringLiteral("To-do list 1");
        QTest::newRow("other names and no number")
            << QStringList{"Work", "To-do list x", "To-do list 2", "To-do list"}
            << QStringLiteral("To-do list 3");
    }
    // Apart from the name, a new tree's Index is its zero-based position, here the number of trees
    // before it. Its Created date is 2001-01-01, its account is 1 and its colour is clNone.
    void newNameAfterLargestTail() {
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        TToDoListInfoList lists(&db());
        // Each AddNew is renamed right away, so the last AddNew sees exactly these names.
        for (const QString& name : names)
            lists.AddNew()->setName(name);
        TTreeInfo* added = lists.AddNew();
        QCOMPARE(added->Name(), expected);
        QCOMPARE(added->Index(), int(names.size()));
        QCOMPARE(added->Created(), EncodeDate(2001, 1, 1));
        QCOMPARE(added->idAccount(), 1);
        QCOMPARE(added->Color(), clNone);
    }

    void storeRoundTripWithUserData() {
        TToDoListInfoList lists(&db());
        lists.setDefaultidAccount(1);
        TTreeInfo* tree = lists.AddNew();
        // A long name with a multi-byte character across the column's end.
        const QString longName = QString(99, u'a') + QChar(0x00E9) + QStringLiteral("tail");
        tree->setName(longName);
        tree->setColor(0x123456);
        tree->setSelectedItem(77);
        tree->setIndex(5);
        DB_TRY(lists.Store());
        QVERIFY(!tree->Modified());
        QVERIFY(!tree->UserDataModified());

        TToDoListInfoList loaded(&db());
        // Load takes a comma-separated id list; the "junk" entry yields no tree, so Count is 1.
        DB_TRY(loaded.Load(QStringLiteral("%1, junk").arg(tree->idTree())));
        QCOMPARE(loaded.Count(), 1);
        TTreeInfo* back = loaded.Get(0);
        QCOMPARE(back->Name(), QString(99, u'a'));
        QCOMPARE(back->Color(), 0x123456);
        QCOMPARE(back->SelectedItem(), int64_t(77));
        QCOMPARE(back->Index(), 5);
        QVERIFY(!back->IsSubscription());

        // A second store updates the rows it wrote.
        back->setSelectedItem(78);
        back->setName(QStringLiteral("Renamed"));
        DB_TRY(loaded.Store());
        DB_TRY(loaded.Load(QString::number(tree->idTree())));
        QCOMPARE(loaded.Get(0)->Name(), QStringLiteral("Renamed"));
        QCOMPARE(loaded.Get(0)->SelectedItem(), int64_t(78));
        // A single user-data row after two stores shows that the second store updated the row
        // instead of inserting another.
        QCOMPARE(db().ReadFieldAsInteger(QStringLiteral("select count(*) from ToDoListUserData where "
                                                        "idToDoList=%1")
                                             .arg(tree->idTree())),
                 1);
    }

    // On a fresh database the default is the list it comes with. Once no list is writable for the
    // current user, DefaultTreeID makes a new to-do list in the asked account.
    void defaultTreeMadeWhenNoneWritable() {
        TToDoListInfoList lists(&db());
        int32_t id = 0;
        DB_TRY(id = lists.DefaultTreeID(1));
        QCOMPARE(id, 218103809); // the list the new database comes with

        // Clears WriteAccess on every list row, so together with the reduced rights below user 2
        // can write to none.
        testsupport::exec(db(), QStringLiteral("update ToDoListEditView set WriteAccess=0"));
        // Restores LoginRights when the function returns, including the early return of a failed
        // QCOMPARE, so later tests start with the old rights.
        TRightsGuardLike guard;
        LoginRights().FullAccess = false;
        LoginRights().WriteAccessMask = 1;
        db().setUserID(2); // not the editor of the existing list
        DB_TRY(id = lists.DefaultTreeID(1));
        QVERIFY(id != 218103809);
        // The id must encode the to-do list item type, as a new list created here would have.
        QCOMPARE(int(ItemTypeOfID(id)), int(TItemType::itToDoList));
        QCOMPARE(db().ReadFieldAsInteger(
                     QStringLiteral("select idAccount from ToDoListEditView where idToDoList=%1").arg(id)),
                 1);
    }

private:
    // Copies LoginRights when built and assigns the copy back when destroyed.
    struct TRightsGuardLike {
        TLoginRights saved = LoginRights();
        ~TRightsGuardLike() { LoginRights() = saved; }
    };
};

QTEST_GUILESS_MAIN(TestTreeInfo)
#include "test_treeinfo.moc"
