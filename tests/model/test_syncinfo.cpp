#include "database/twritetransaction.h"
#include "dbfixture.h"
#include "model/syncinfo.h"
#include "testitems.h"
#include "util/clock.h"

namespace {

const QString Folder = QStringLiteral("0000000038A1BB1010E5101AA1BB08002B2A56C20000");

// A row written behind the lists' back, as another channel or device would.
void insertRaw(TDB& db, int syncType, int device, int32_t idDatabase, int64_t idRecord, int64_t idLocal) {
    TWriteTransaction transaction(db);
    TQuery sql = db.PrepareWriteSQL(
        1, QStringLiteral("insert into SyncInfo (idUser,SyncType,idDevice,idDatabase,idRecord,"
                          "Hash,idLocalRecord,LastChanged,IDStr) "
                          "values(1,:P0,:P1,:P2,:P3,7,:P4,'2001-02-03 04:05:06','other')"));
    sql->Params(0).setAsInteger(syncType);
    sql->Params(1).setAsInteger(device);
    sql->Params(2).setAsInteger(idDatabase);
    sql->Params(3).setAsInt64(idRecord);
    sql->Params(4).setAsInt64(idLocal);
    sql->ExecQuery();
    transaction.Commit();
}

// Everything of the table as text, one row a line, sorted.
QStringList tableRows(TDB& db, const QString& where) {
    QStringList rows;
    TQuery sql =
        db.ExecReadSQL(QStringLiteral("select SyncType,idDevice,idDatabase,idRecord,Hash,idLocalRecord,"
                                      "LastChanged,IDStr from SyncInfo where %1")
                           .arg(where));
    while (!sql->Eof()) {
        QStringList cols;
        for (int i = 0; i < 8; ++i)
            cols << (i == 6 ? QString::number(sql->Fields(i).asDateTime(), 'f', 6)
                            : sql->Fields(i).asString());
        rows << cols.join(u'|');
        sql->Next();
    }
    sql->Close();
    rows.sort();
    return rows;
}

} // namespace

class TestSyncInfo : public QObject {
    Q_OBJECT
    std::unique_ptr<TTempDatabase> FDB;
    TDB& db() { return *FDB->db; }

private Q_SLOTS:
    // One database for all; each test pairs with its own folder.
    void initTestCase() { DB_TRY(FDB = std::make_unique<TTempDatabase>()); }

    void numbers() {
        QCOMPARE(SyncDatabaseID(QString()), 0);
        QCOMPARE(SyncDatabaseID(Folder), -121338698);
        QCOMPARE(SyncDatabaseID(QStringLiteral("AB")), 1321871232);
        QCOMPARE(SyncRecordID(QString()), int64_t(0));
        QCOMPARE(SyncRecordID(QStringLiteral("00112233445566778899AABB01020304")), int64_t(0x04030201));
        QCOMPARE(SyncRecordID(QStringLiteral("AAAAFFFFFFFF")), int64_t(4294967295LL));

        TOutlSyncInfoList list(nullptr);
        TOutlSyncInfo* loadedLike = list.AddNew();
        loadedLike->setidRecord(0x04030201);
        QCOMPARE(loadedLike->idOutlRecord(), QStringLiteral("01020304"));
    }

    // Pairs are matched on the last 4 bytes only: the later entry wins.
    void sameLastBytes() {
        const QString Folder = QStringLiteral("F1");
        orpa::clock::TFixedClock clock(44000.25);
        const QString first = QStringLiteral("00000000AAAA000000000000DEADBEEF");
        const QString second = QStringLiteral("00000000BBBB000000000000DEADBEEF");
        {
            TOutlSyncInfoList list(&db());
            DB_TRY(list.Load(Folder));
            QCOMPARE(list.Add(first, 11), 0);
            QCOMPARE(list.Add(second, 12), 1);
            QCOMPARE(list.IndexOfSyncInfo(SyncRecordID(first), false), 1);
            QCOMPARE(list.IndexOfSyncInfo(12, true), 1);
            QCOMPARE(list.IndexOfSyncInfo(11, true), 0);
            DB_TRY(list.Store(false));
        }
        TOutlSyncInfoList list(&db());
        DB_TRY(list.Load(Folder));
        QCOMPARE(list.Count(), 2);
        const int found = list.IndexOfSyncInfo(first);
        QVERIFY(found >= 0);
        QCOMPARE(list.IndexOfSyncInfo(second), found);
        QCOMPARE(found, list.Count() - 1);
        QCOMPARE(list.Get(found)->idOutlRecord(), QStringLiteral("DEADBEEF"));
        QCOMPARE(list.Get(found)->LastChanged(), 44000.25);
        // Forgetting the later one leaves the earlier one to be found.
        list.Remove(found);
        QCOMPARE(list.IndexOfSyncInfo(first), 0);
    }

    void addedRowsNotFoundByEntryIdInSameRun() {
        const QString Folder = QStringLiteral("F2");
        const QString entry = QStringLiteral("0000000011112222333344445555AAAA");
        TOutlSyncInfoList list(&db());
        DB_TRY(list.Load(Folder));
        const int index = list.Add(entry, 99);
        QCOMPARE(list.IndexOfSyncInfo(entry), -1);
        QCOMPARE(list.IndexOfSyncInfo(99, true), index);
        QCOMPARE(list.Get(index)->idOutlRecord(), entry);
        QCOMPARE(list.Get(index)->idRecord(), SyncRecordID(entry));
        DB_TRY(list.Store(false));

        TOutlSyncInfoList again(&db());
        DB_TRY(again.Load(Folder));
        QCOMPARE(again.IndexOfSyncInfo(entry), 0);
        QCOMPARE(again.idDatabase(), SyncDatabaseID(Folder));
        QCOMPARE(again.idDevice(), 1);
        // A row made from AddNew gets its number later and is found by it.
        TOutlSyncInfo* made = again.AddNew();
        made->setidLocalRecord(5);
        made->setidRecord(0x11223344);
        QCOMPARE(again.IndexOfSyncInfo(0x11223344, false), 1);
        QCOMPARE(again.IndexOfSyncInfo(QStringLiteral("44332211")), 1);
        QCOMPARE(again.IndexOfSyncInfo(5, true), 1);
    }

    void storeInsertsNewAndUpdatesChanged() {
        const QString Folder = QStringLiteral("F3");
        orpa::clock::TFixedClock clock(44000.0);
        {
            TOutlSyncInfoList list(&db());
            DB_TRY(list.Load(Folder));
            for (int i = 1; i <= 3; ++i)
                list.Add(QStringLiteral("000000000000000%1").arg(i), i);
            DB_TRY(list.Store(false));
        }
        clock.set(44001.0);
        TOutlSyncInfoList list(&db());
        DB_TRY(list.Load(Folder));
        QCOMPARE(list.Count(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!list.Get(i)->IsNew() && !list.Get(i)->Changed());
        const int pick1 = list.IndexOfSyncInfo(1, true), pick3 = list.IndexOfSyncInfo(3, true);
        list.Get(pick1)->setChanged(true);
        list.Get(pick1)->setidRecord(0x77);
        list.Get(pick3)->setChanged(true);
        for (int i = 4; i <= 6; ++i)
            list.Add(QStringLiteral("000000000000000%1").arg(i), i);

        int commits = 0;
        db().OnCommitTransaction = [&](TDB*) { ++commits; };
        DB_TRY(list.Store(false));
        db().OnCommitTransaction = nullptr;
        QCOMPARE(commits, 1);
        for (int i = 0; i < list.Count(); ++i)
            QVERIFY(!list.Get(i)->IsNew() && !list.Get(i)->Changed());

        const QStringList rows =
            tableRows(db(), QStringLiteral("SyncType=1 and idDatabase=%1").arg(SyncDatabaseID(Folder)));
        QCOMPARE(rows.size(), 6);
        auto row = [&](int64_t local) {
            for (const QString& r : rows)
                if (r.section(u'|', 5, 5) == QString::number(local)) return r;
            return QString();
        };
        const QString db_ = QString::number(SyncDatabaseID(Folder));
        QCOMPARE(row(1), QStringLiteral("1|1|%1|119|0|1|44001.000000|").arg(db_));
        QCOMPARE(row(2), QStringLiteral("1|1|%1|33554432|0|2|44000.000000|").arg(db_)); // untouched
        QCOMPARE(row(3).section(u'|', 6, 6), QStringLiteral("44001.000000"));
        QCOMPARE(row(5), QStringLiteral("1|1|%1|83886080|0|5|44001.000000|").arg(db_));
    }

    // New rows go to the server several to a statement: more rows than one
    // statement takes, with a part-filled last one, must each keep their own
    // values, none lost or doubled.
    void storeMoreRowsThanOneStatementTakes() {
        const QString Folder = QStringLiteral("F4");
        orpa::clock::TFixedClock clock(44100.0);
        const int count = 70;
        {
            TOutlSyncInfoList list(&db());
            DB_TRY(list.Load(Folder));
            for (int i = 1; i <= count; ++i) {
                TOutlSyncInfo* entry =
                    list.Get(list.Add(QStringLiteral("%1").arg(0x1000 + i, 8, 16), 500 + i));
                entry->setHash(-i);
                entry->setIDStr(QStringLiteral("id %1").arg(i));
            }
            DB_TRY(list.Store(false));
            for (int i = 0; i < count; ++i)
                QVERIFY(!list.Get(i)->IsNew());
        }
        const QStringList rows =
            tableRows(db(), QStringLiteral("SyncType=1 and idDatabase=%1").arg(SyncDatabaseID(Folder)));
        QCOMPARE(rows.size(), count);
        for (int i = 1; i <= count; ++i) {
            const QString expected = QStringLiteral("1|1|%1|%2|%3|%4|44100.000000|id %5")
                                         .arg(SyncDatabaseID(Folder))
                                         .arg(SyncRecordID(QStringLiteral("%1").arg(0x1000 + i, 8, 16)))
                                         .arg(-i)
                                         .arg(500 + i)
                                         .arg(i);
            QVERIFY2(rows.contains(expected), qPrintable(expected));
        }
    }

    void otherChannelsAndDevicesSurvive() {
        const int32_t folderId = SyncDatabaseID(Folder);
        const QString ours = QStringLiteral("SyncType=1 and idDevice=1 and idDatabase=%1").arg(folderId);
        const QString theirs =
            QStringLiteral("not (SyncType=1 and idDevice=1) and idDatabase=%1").arg(folderId);
        DB_TRY({
            insertRaw(db(), 2, 1, folderId, 0x0A, 100);
            insertRaw(db(), 1, 2, folderId, 0x0B, 100);
            insertRaw(db(), 0, 1, folderId, 0x0C, 101);
        });
        const QStringList before = tableRows(db(), theirs);
        QCOMPARE(before.size(), 3);

        TOutlSyncInfoList list(&db());
        DB_TRY(list.Load(Folder));
        QCOMPARE(list.Count(), 0);
        list.Add(QStringLiteral("0A000000"), 100);
        list.Add(QStringLiteral("0C000000"), 101);
        DB_TRY(list.Store(false));
        DB_TRY(list.Load(Folder));
        QCOMPARE(list.Count(), 2);
        list.Get(0)->setChanged(true);
        list.Get(0)->setHash(5);
        DB_TRY(list.Store(false));
        list.Delete(-1);
        DB_TRY(list.Delete(list.IndexOfSyncInfo(100, true)));
        QCOMPARE(list.Count(), 1);
        // Forgetting an entry keeps its row.
        list.Remove(0);
        QCOMPARE(tableRows(db(), ours).size(), 1);
        QCOMPARE(tableRows(db(), theirs), before);
    }
};

QTEST_GUILESS_MAIN(TestSyncInfo)
#include "test_syncinfo.moc"
