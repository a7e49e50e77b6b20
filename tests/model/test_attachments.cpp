// Attachments against a real throw-away database: the shared name column,
// packed data, data on demand, change detection, and the attachments of
// every kind of item stored, copied and streamed with it.

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/twritetransaction.h"
#include "dbfixture.h"
#include "languagefixture.h"
#include "model/attachment.h"
#include "model/calendar.h"
#include "model/contacts.h"
#include "model/itemtypes.h"
#include "model/note.h"
#include "model/tasklist.h"
#include "model/todo.h"
#include "platformsandbox.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using testsupport::TPlatformSandbox;

namespace {

constexpr int32_t List1 = 218103809; // the to-do list of a new database

// A contact, a group, an event, a to-do and a note, each in a list of its own.
struct TKindItem {
    std::unique_ptr<TORPAItemList> list;
    TORPAItem* item = nullptr;
};

std::unique_ptr<TORPAItemList> newList(TDB* db, const QString& kind) {
    if (kind == u"contact") return std::make_unique<TContactList>(db, false);
    if (kind == u"group") return std::make_unique<TContactList>(db, true);
    if (kind == u"event") {
        auto events = std::make_unique<TTaskList>(db);
        events->setDefaultidCalendar(DefaultCalendarID(db, 1));
        return events;
    }
    if (kind == u"to-do") {
        auto todos = std::make_unique<TToDoList>(db);
        todos->setDefaultidList(List1);
        return todos;
    }
    return std::make_unique<TNoteList>(db);
}

TKindItem newItem(TDB* db, const QString& kind) {
    TKindItem k{newList(db, kind), nullptr};
    k.item = k.list->AddNewItem();
    if (auto* contact = dynamic_cast<TContact*>(k.item))
        contact->SetFieldByID(fidLastName, QStringLiteral("Lee"));
    if (auto* event = dynamic_cast<TTask*>(k.item)) {
        event->setTitle(QStringLiteral("Review"));
        event->setStartTime(EncodeDateTime(2024, 5, 21, 9, 0, 0));
        event->setEndTime(EncodeDateTime(2024, 5, 21, 10, 0, 0));
    }
    if (auto* todo = dynamic_cast<TToDo*>(k.item)) todo->setTitle(QStringLiteral("Pay"));
    if (auto* note = dynamic_cast<TNote*>(k.item)) note->setTitle(QStringLiteral("Ideas"));
    return k;
}

TKindItem loadItem(TDB* db, const QString& kind, int64_t id) {
    TKindItem k{newList(db, kind), nullptr};
    k.list->Load(QString::number(id));
    k.item = k.list->FindItem(id);
    return k;
}

QByteArray compressible(qsizetype size) {
    QByteArray text;
    const QByteArray line = "Minutes of the meeting, item %1: nothing new to report.\r\n";
    for (int i = 0; text.size() < size; ++i)
        text += QByteArray(line).replace("%1", QByteArray::number(i % 97));
    text.truncate(size);
    return text;
}

QByteArray noise(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : data)
        c = static_cast<char>(generator.bounded(256));
    return data;
}

} // namespace

class TestAttachments : public QObject {
    Q_OBJECT
    std::unique_ptr<TPlatformSandbox> FBox;
    std::unique_ptr<orpa::clock::TFixedClock> FClock;
    QTemporaryDir FDir;
    QString FPath;
    std::unique_ptr<TDB> FDB;
    int FRun = 0;

    TDB* db() { return FDB.get(); }
    int count(const QString& sql) { return FDB->ReadFieldAsInteger(sql); }
    QByteArray column(const QString& name, int64_t idAttachment) {
        TQuery sql = FDB->PrepareReadSQL(
            QStringLiteral("select %1 from Attachments where idAttachment=:P0").arg(name));
        sql->Params(0).setAsInt64(idAttachment);
        sql->ExecQuery();
        return sql->Eof() ? QByteArray() : sql->Fields(0).asBytes();
    }
    // An attachment row written as another program would leave it.
    void insertRow(int64_t idAttachment, int64_t idParent, const QString& name, const QByteArray& data) {
        TWriteTransaction transaction(*FDB);
        TQuery sql = FDB->PrepareWriteSQL(1, QStringLiteral("insert into AttachmentEditView (idAttachment,"
                                                            "idParent,LastChanged,FileName,Size,Data) "
                                                            "values(:P0,:P1,'2024-05-01',:P2,:P3,:P4)"));
        sql->Params(0).setAsInt64(idAttachment);
        sql->Params(1).setAsInt64(idParent);
        sql->Params(2).setAsUTF8String(name);
        sql->Params(3).setAsInteger(int32_t(data.size()));
        sql->Params(4).setAsBytes(data);
        sql->ExecQuery();
        sql.reset();
        transaction.Commit();
    }
    // A stored note to hang attachments on (the views show only those of readable items).
    int64_t storedNote() {
        TKindItem k = newItem(db(), QStringLiteral("note"));
        k.item->Store();
        return k.item->idItem();
    }

private Q_SLOTS:
    void initTestCase() {
        FBox = std::make_unique<TPlatformSandbox>();
        FBox->systemInfo->dateFormat = QStringLiteral("dd.MM.yyyy");
        QVERIFY(testsupport::loadEnglish(*FBox));
        FClock = std::make_unique<orpa::clock::TFixedClock>(EncodeDateTime(2024, 5, 20, 8, 0, 0));
    }
    void init() {
        FPath = FDir.filePath(QStringLiteral("attachments%1.orpa").arg(++FRun));
        DB_TRY(testsupport::createDatabase(FPath));
        DB_TRY(FDB = testsupport::connectDB(FPath));
        FDB->setUserID(1);
    }
    void cleanup() { FDB.reset(); }
    void cleanupTestCase() {
        FClock.reset();
        FBox.reset();
    }

    // ---- the FileName column ----------------------------------------------

    void nameColumn_data() {
        QTest::addColumn<QString>("cid");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("real");
        QTest::newRow("file name alone") << ""
                                         << "report.pdf"
                                         << "report.pdf" << 1;
        QTest::newRow("content id and file name") << "cid:img1@orpa"
                                                  << "photo.png"
                                                  << "cid:img1@orpa|photo.png" << 0;
        QTest::newRow("content id alone") << "cid:img2"
                                          << ""
                                          << "cid:img2" << 0;
        QTest::newRow("bar in an ordinary name") << ""
                                                 << "a|b.txt"
                                                 << "a|b.txt" << 1;
        QTest::newRow("bar in the file name after a content id") << "cid:x"
                                                                 << "a|b.txt"
                                                                 << "cid:x|a|b.txt" << 0;
        QTest::newRow("name beyond ASCII")
            << "" << QStringLiteral("Grüße ✓.txt") << QStringLiteral("Grüße ✓.txt") << 1;
    }
    void nameColumn() {
        QFETCH(QString, cid);
        QFETCH(QString, fileName);
        QFETCH(QString, stored);
        QFETCH(int, real);
        const int64_t parent = storedNote();
        TAttachmentList list(db(), parent);
        TAttachment* a = list.AddNew();
        a->setCID(cid);
        a->setFileName(fileName);
        a->setData("x");
        DB_TRY(list.Store());
        QCOMPARE(QString::fromUtf8(column(QStringLiteral("FileName"), a->idAttachment())), stored);

        TAttachmentList loaded(db(), parent);
        DB_TRY(loaded.Load(false));
        QCOMPARE(loaded.Count(), 1);
        QCOMPARE(loaded[0]->CID(), cid);
        QCOMPARE(loaded[0]->FileName(), fileName);
        QCOMPARE(loaded.RealAttachmentsCount(), real);
        QCOMPARE(loaded.IndexOfItem(QStringLiteral("cid:%1").arg(a->idAttachment())), 0);
    }

    // A list made with idParent 0 writes each attachment under its own parent.
    void listWithoutParentKeepsEachParent() {
        const int64_t first = storedNote();
        const int64_t second = storedNote();
        TAttachmentList list(db(), 0);
        TAttachment* a = list.AddNew();
        a->setidParent(first);
        a->setFileName(QStringLiteral("a.txt"));
        TAttachment* b = list.AddNew();
        b->setidParent(second);
        b->setFileName(QStringLiteral("b.txt"));
        DB_TRY(list.Store());
        QCOMPARE(
            count(QStringLiteral("select count(*) from Attachments where idParent=%1 and FileName='a.txt'")
                      .arg(first)),
            1);
        QCOMPARE(
            count(QStringLiteral("select count(*) from Attachments where idParent=%1 and FileName='b.txt'")
                      .arg(second)),
            1);
    }

    // ---- data --------------------------------------------------------------

    void largeDataPackedWhenItPays_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("packed");
        QTest::newRow("5 MB of text") << compressible(5 * 1024 * 1024) << true;
        QTest::newRow("5 MB of noise") << noise(5 * 1024 * 1024) << false;
        // Kept as they are these would read back as a zlib stream.
        QTest::newRow("small data beginning 78 9C") << QByteArray("\x78\x9C plain", 8) << true;
    }
    void largeDataPackedWhenItPays() {
        QFETCH(QByteArray, data);
        QFETCH(bool, packed);
        const int64_t parent = storedNote();
        TAttachmentList list(db(), parent);
        TAttachment* a = list.AddNew();
        a->setFileName(QStringLiteral("big.bin"));
        a->setData(data);
        DB_TRY(list.Store());

        const QByteArray stored = column(QStringLiteral("Data"), a->idAttachment());
        QCOMPARE(stored.startsWith("\x78\x9C"), packed);
        if (packed && data.size() > 1000) QVERIFY(stored.size() < data.size() / 2);
        if (!packed) QCOMPARE(stored, data);
        QCOMPARE(
            count(
                QStringLiteral("select Size from Attachments where idAttachment=%1").arg(a->idAttachment())),
            int(data.size()));

        TAttachmentList withData(db(), parent);
        DB_TRY(withData.Load(true));
        QVERIFY(withData[0]->DataLoaded());
        QVERIFY(withData[0]->Data() == data);
        // Read on demand, the same bytes.
        TAttachmentList names(db(), parent);
        DB_TRY(names.Load(false));
        QVERIFY(!names[0]->DataLoaded());
        QCOMPARE(names[0]->Size(), int32_t(data.size()));
        QVERIFY(names[0]->Data() == data);
    }

    // A damaged packed value is handed out as it is: a load never fails on it.
    void damagedPackedDataReturnedAsItIs() {
        const int64_t parent = storedNote();
        const QByteArray damaged("\x78\x9C\x01\x02\x03 not zlib", 15);
        const int64_t id = NewItemID(TItemType::itAttachment);
        DB_TRY(insertRow(id, parent, QStringLiteral("old.bin"), damaged));
        TAttachmentList withData(db(), parent);
        DB_TRY(withData.Load(true));
        QCOMPARE(withData[0]->Data(), damaged);
        TAttachmentList onDemand(db(), parent);
        DB_TRY(onDemand.Load(false));
        QByteArray read;
        DB_TRY(read = onDemand[0]->Data());
        QCOMPARE(read, damaged);
    }

    void maxSizeAndRenameWithoutData() {
        const int64_t parent = storedNote();
        TAttachmentList list(db(), parent);
        TAttachment* small = list.AddNew();
        small->setFileName(QStringLiteral("small.txt"));
        small->setData(QByteArray(10, 's'));
        TAttachment* large = list.AddNew();
        large->setFileName(QStringLiteral("large.txt"));
        large->setData(QByteArray(5000, 'l'));
        DB_TRY(list.Store());

        TAttachmentList limited(db(), parent);
        DB_TRY(limited.Load(100, true));
        QCOMPARE(limited.Count(), 1);
        QCOMPARE(limited[0]->FileName(), QStringLiteral("small.txt"));

        // Renaming an attachment read without its bytes keeps the stored bytes.
        TAttachmentList names(db(), parent);
        DB_TRY(names.Load(false));
        names.FindItem(large->idAttachment())->setFileName(QStringLiteral("renamed.txt"));
        DB_TRY(names.Store());
        TAttachmentList reread(db(), parent);
        DB_TRY(reread.Load(true));
        TAttachment* renamed = reread.FindItem(large->idAttachment());
        QCOMPARE(renamed->FileName(), QStringLiteral("renamed.txt"));
        QCOMPARE(renamed->Data(), QByteArray(5000, 'l'));

        DB_TRY(reread.DeleteItem(small->idAttachment()));
        QCOMPARE(reread.Count(), 1);
        QCOMPARE(count(QStringLiteral("select count(*) from Attachments where idParent=%1").arg(parent)), 1);
    }

    void changedByAnotherConnection() {
        const int64_t parent = storedNote();
        TAttachmentList list(db(), parent);
        TAttachment* a = list.AddNew();
        a->setFileName(QStringLiteral("plan.txt"));
        a->setData("v1");
        DB_TRY(list.Store());
        QVERIFY(!list.IsChanged());

        FClock->advanceSeconds(5);
        std::unique_ptr<TDB> other;
        DB_TRY(other = testsupport::connectDB(FPath));
        other->setUserID(1);
        {
            TAttachmentList theirs(other.get(), parent);
            DB_TRY(theirs.Load(false));
            theirs[0]->setData("v2");
            DB_TRY(theirs.Store());
        }
        QVERIFY(list.IsChanged());
        DB_TRY(list.Load(false));
        QVERIFY(!list.IsChanged());

        // A row added by the other connection counts as well.
        {
            TAttachmentList theirs(other.get(), parent);
            theirs.AddNew()->setFileName(QStringLiteral("more.txt"));
            DB_TRY(theirs.Store());
        }
        QVERIFY(list.IsChanged());
    }

    // ---- the attachments of each kind of item -------------------------------

    void withItems_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"contact", "group", "event", "to-do", "note"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void withItems() {
        QFETCH(QString, kind);
        const QByteArray bytes = compressible(3000);
        int64_t id = 0;
        {
            TKindItem k = newItem(db(), kind);
            TAttachment* a = k.item->Attachments()->AddNew();
            a->setFileName(QStringLiteral("notes.txt"));
            a->setData(bytes);
            TAttachment* inline_ = k.item->Attachments()->AddNew();
            inline_->setCID(QStringLiteral("cid:pic"));
            inline_->setData("GIF89a");
            DB_TRY(k.item->Store());
            id = k.item->idItem();
        }
        QCOMPARE(count(QStringLiteral("select count(*) from Attachments where idParent=%1").arg(id)), 2);

        TKindItem loaded = loadItem(db(), kind, id);
        QVERIFY(loaded.item);
        // The names shown leave inline pictures out.
        QCOMPARE(loaded.item->AttachmentNames(), QStringLiteral("notes.txt"));
        DB_TRY(loaded.list->LoadAttachments(false));
        TAttachmentList* own = loaded.item->Attachments();
        QCOMPARE(own->Count(), 2);
        QCOMPARE(own->RealAttachmentsCount(), 1);

        // A copy into a new item takes the bytes along under new ids.
        TKindItem copy = newItem(db(), kind);
        copy.item->Assign(loaded.item, false);
        DB_TRY(copy.item->Store());
        TAttachmentList copied(db(), copy.item->idItem());
        DB_TRY(copied.Load(true));
        QCOMPARE(copied.Count(), 2);
        const int at = copied.IndexOfItem(QStringLiteral("notes.txt"));
        QVERIFY(at >= 0);
        QCOMPARE(copied[at]->Data(), bytes);
        QVERIFY(own->IndexOfItem(copied[at]->idAttachment()) < 0);
        QCOMPARE(count(QStringLiteral("select count(*) from Attachments where idParent=%1").arg(id)), 2);

        // The stream form carries the bytes, also of attachments not read yet.
        TMemoryStream stream;
        loaded.item->StoreToStream(stream);
        stream.setPosition(0);
        TKindItem streamed = newItem(db(), kind);
        streamed.item->LoadFromStream(stream);
        TAttachmentList* read = streamed.item->Attachments();
        QCOMPARE(read->Count(), 2);
        const int file = read->IndexOfItem(QStringLiteral("notes.txt"));
        QVERIFY(file >= 0);
        QCOMPARE(read->Get(file)->Data(), bytes);
        QCOMPARE(read->Get(file)->Size(), int32_t(bytes.size()));
        QVERIFY(read->Get(file)->idAttachment() !=
                own->Get(own->IndexOfItem(QStringLiteral("notes.txt")))->idAttachment());
    }
};

QTEST_GUILESS_MAIN(TestAttachments)
#include "test_attachments.moc"
