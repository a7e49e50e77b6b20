// Notes and their tabs against a real throw-away database: the packed
// formatted text, item links inside RTF, loading tabs, change stamps, column
// limits, the default tree, deletion and repair, and the stream form.

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/twritetransaction.h"
#include "dbfixture.h"
#include "languagefixture.h"
#include "model/itemlinks.h"
#include "model/links.h"
#include "model/note.h"
#include "model/packedblob.h"
#include "model/rtflinks.h"
#include "platformsandbox.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using testsupport::TPlatformSandbox;

namespace {

// Seeding the generator makes the same seed give the same bytes on every run. Each byte is drawn
// from 0 to 255, so the result barely compresses, and the tests use it wherever packing must not
// shrink a value.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    // Every byte is written by the loop below, so the array need not be filled first.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

// Appends the 37-byte phrase after the 12-byte header until the size is reached, then cuts to it
// exactly. For 150: 12, 49, 86, 123, 160, cut to 150. The result may end mid-phrase and has no
// closing brace; the tests only compare bytes.
QByteArray repetitiveRtf(qsizetype size) {
    QByteArray rtf = "{\\rtf1\\ansi ";
    while (rtf.size() < size)
        rtf += "\\par Hello world, this line repeats. ";
    rtf.truncate(size);
    return rtf;
}

// The target is pasted in as given, so callers pass bytes that are already RTF-escaped. The field
// result is fixed, so only the HYPERLINK instruction varies between calls.
QByteArray hyperlink(const QByteArray& target) {
    return "{\\field{\\*\\fldinst HYPERLINK \"" + target + "\"}{\\fldrslt text}}";
}

// Reads the column straight from the table, past the model, so the tests see the packed form that
// was written. isNull is set both when there is no row and when the column is null; with no row
// the result is an empty array.
QByteArray storedFormatedText(TDB& db, int64_t idTab, bool* isNull = nullptr) {
    TQuery sql =
        db.PrepareReadSQL(QStringLiteral("select FormatedText from NoteTabEditView where idNoteTab=:P0"));
    sql->Params(0).setAsInt64(idTab);
    sql->ExecQuery();
    if (isNull) *isNull = sql->Eof() || sql->Fields(0).isNull();
    return sql->Eof() ? QByteArray() : sql->Fields(0).asBytes();
}

// Gives the stored link text for an id, or an empty string when no row has it.
QString storedLink(TDB& db, int64_t idLink) {
    TQuery sql = db.PrepareReadSQL(QStringLiteral("select Link from Links where idLink=:P0"));
    sql->Params(0).setAsInt64(idLink);
    sql->ExecQuery();
    return sql->Eof() ? QString() : sql->Fields(0).asUTF8String();
}

// Records, in call order, the size handed to each compression for as long as it lives. The
// observer captures this, so the destructor must clear it before the object goes away.
struct TCompressCalls {
    QList<qsizetype> sizes;
    TCompressCalls() {
        SetCompressObserver([this](qsizetype size) { sizes << size; });
    }
    ~TCompressCalls() { SetCompressObserver({}); }
};

} // namespace

// All slots share the one database made in initTestCase, so rows from earlier slots stay in it.
// Each slot finds its own rows by the ids its notes were given.
class TestNotes : public QObject {
    Q_OBJECT
    std::unique_ptr<TPlatformSandbox> FBox;
    // Stamps are compared against Now(). The tests move this clock forward with advanceSeconds so
    // that a new stamp can be told apart from the one before.
    std::unique_ptr<orpa::clock::TFixedClock> FClock;
    // Holds the database file and removes it when the test object is destroyed, after the database
    // has been reset.
    QTemporaryDir FDir;
    std::unique_ptr<TDB> FDB;
    // Valid only between initTestCase and cleanupTestCase.
    TDB& db() { return *FDB; }

    // A stored note with one tab holding rtf.
    TNoteTab* storeTab(TNoteList& notes, const QByteArray& rtf,
                       const QString& text = QStringLiteral("plain")) {
        // The returned tab belongs to notes and is valid only while that list lives. Store may
        // fail, which is why callers wrap this helper in DB_TRY.
        TNote* note = notes.AddNew();
        TNoteTab* tab = note->Tabs()->AddNew();
        // setText empties the formatted text, as tabChangesStampTheNote shows, so the text has to
        // be set before setFormatedText.
        tab->setText(text);
        tab->setFormatedText(rtf);
        notes.Store();
        return tab;
    }

private Q_SLOTS:
    // The tests compare English default names such as New note and Tab 1, so the language is
    // loaded before any note is made. The clock is fixed before the database exists.
    void initTestCase() {
        FBox = std::make_unique<TPlatformSandbox>();
        QVERIFY(testsupport::loadEnglish(*FBox));
        FClock = std::make_unique<orpa::clock::TFixedClock>(EncodeDateTime(2024, 5, 6, 10, 0, 0));
        const QString path = FDir.filePath(QStringLiteral("notes.orpa"));
        DB_TRY(testsupport::createDatabase(path));
        DB_TRY(FDB = testsupport::connectDB(path));
        // User 1 is the account whose trees the slots load and expect, as in LoadAccount(1).
        db().setUserID(1);
    }
    void cleanupTestCase() {
        FDB.reset();
        FClock.reset();
        FBox.reset();
    }

    // ---- formatted text storage ---------------------------------------------

    void packedFormatedText_data() {
        // The compressed column holds the sizes passed to compression while storing, in order. An
        // empty list means no compression was tried at all.
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("stored"); // "null", "raw" or "zlib"
        QTest::addColumn<QList<qsizetype>>("compressed");

        // An empty value is written as SQL null without any attempt to compress it.
        QTest::newRow("empty") << QByteArray() << "null" << QList<qsizetype>{};
        // At 150 bytes the value is written as it is and compression is never called.
        QTest::newRow("150 bytes") << repetitiveRtf(150) << "raw" << QList<qsizetype>{};
        // Compressed in one call of the full 10000 bytes and stored packed, because the repeating
        // phrase shrinks.
        QTest::newRow("10000 bytes of repetitive RTF")
            << repetitiveRtf(10000) << "zlib" << QList<qsizetype>{10000};
        // One call of all 5000 bytes is made, but random bytes do not shrink, so the raw value is
        // kept.
        QTest::newRow("incompressible 5000 bytes") << randomBytes(5000, 7) << "raw" << QList<qsizetype>{5000};
        // Only the sample is compressed: the rest would compress well, but
        // a start that does not is taken to speak for the whole.
        QTest::newRow("500000 bytes, incompressible start")
            << randomBytes(61440, 11) + QByteArray(500000 - 61440, 'a') << "raw" << QList<qsizetype>{61440};
        // A large value is first tried on its leading 61440 bytes. Because that sample shrinks,
        // the whole 500000 bytes are then compressed, giving two calls.
        QTest::newRow("500000 bytes, compressible start")
            << repetitiveRtf(500000) << "zlib" << QList<qsizetype>{61440, 500000};
        // Kept as they are these would read back as a zlib stream.
        QTest::newRow("short data beginning 78 9C") << QByteArray("\x78\x9C"
                                                                  "abc")
                                                    << "zlib" << QList<qsizetype>{5};
        // 3002 is the two lead bytes plus 3000 random ones. It is compressed in one call and
        // stored packed even though it does not shrink.
        QTest::newRow("incompressible data beginning 78 9C")
            << QByteArray("\x78\x9C") + randomBytes(3000, 5) << "zlib" << QList<qsizetype>{3002};
    }
    // Checks three things in turn: the compression calls made while storing, the raw column form,
    // and that loading through the model gives back the exact input, whichever form was stored.
    void packedFormatedText() {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, stored);
        QFETCH(QList<qsizetype>, compressed);

        TNoteList notes(&db());
        TNoteTab* tab = nullptr;
        {
            TCompressCalls calls;
            DB_TRY(tab = storeTab(notes, rtf));
            QCOMPARE(calls.sizes, compressed);
        }
        bool isNull = false;
        const QByteArray column = storedFormatedText(db(), tab->idItem(), &isNull);
        QCOMPARE(isNull, stored == "null");
        if (stored == "raw") QCOMPARE(column, rtf);
        // The exact packed bytes depend on zlib's output, so only the lead bytes are checked,
        // along with the fact that the column differs from the input.
        if (stored == "zlib") {
            QVERIFY(column.startsWith("\x78\x9C"));
            QVERIFY(column != rtf);
        }

        TNoteList loaded(&db());
        DB_TRY(loaded.Load(QString::number(tab->Note()->idItem())));
        // The argument true loads the formatted text together with the tabs; with false it stays
        // empty.
        DB_TRY(loaded.LoadTabs(true));
        QCOMPARE(loaded.Get(0)->Tabs()->Count(), 1);
        QCOMPARE(loaded.Get(0)->Tabs()->Get(0)->FormatedText().Data(), rtf);
    }

    // A damaged row must not make the note unreadable or end a run.
    void corruptPackedValueKeptAsItIs() {
        // Writes a value that begins like a packed stream but is not one, straight into the column
        // inside a committed write transaction, so the packer never sees it.
        TNoteList notes(&db());
        TNoteTab* tab = nullptr;
        DB_TRY(tab = storeTab(notes, repetitiveRtf(5000)));
        const QByteArray damaged = QByteArray("\x78\x9C") + "this is not a deflate stream at all";
        {
            TWriteTransaction transaction(db());
            TQuery sql = db().PrepareWriteSQL(
                1, QStringLiteral("update NoteTabEditView set FormatedText=:P0 where idNoteTab=:P1"));
            sql->Params(0).setAsBytes(damaged);
            sql->Params(1).setAsInt64(tab->idItem());
            sql->ExecQuery();
            transaction.Commit();
        }
        // Each read of the damaged value is logged.
        const QRegularExpression logged(QStringLiteral("looks compressed but does not inflate"));
        // Each ignoreMessage call swallows one matching warning, and QtTest reports any that never
        // arrive, so this count must follow the number of damaged reads below.
        for (int i = 0; i < 4; ++i)
            QTest::ignoreMessage(QtWarningMsg, logged);
        bool corrupt = false;
        // UnpackBlob hands back its input unchanged and sets the flag when the data does not
        // inflate.
        QCOMPARE(UnpackBlob(damaged, &corrupt), damaged);
        QVERIFY(corrupt);

        TNoteList loaded(&db());
        DB_TRY(loaded.Load(QString::number(tab->Note()->idItem())));
        // Loading without and with formatted text, and then LoadFormatedText, each must succeed
        // and give back the damaged bytes untouched.
        DB_TRY(loaded.LoadTabs(false));
        DB_TRY(loaded.LoadTabs(true));
        TNoteTab* back = loaded.Get(0)->Tabs()->Get(0);
        QCOMPARE(back->FormatedText().Data(), damaged);
        DB_TRY(back->LoadFormatedText());
        QCOMPARE(back->FormatedText().Data(), damaged);
        // Truncated streams are damaged the same way.
        const QByteArray packed = PackBlob(repetitiveRtf(5000));
        QCOMPARE(UnpackBlob(packed.left(packed.size() / 2), &corrupt), packed.left(packed.size() / 2));
        QVERIFY(corrupt);
    }

    // ---- item links inside RTF ----------------------------------------------

    void decodeLinkText_data() {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("link");
        QTest::newRow("%20") << QByteArray("orpa://db/notes/a%20b") << QStringLiteral("orpa://db/notes/a b");
        QTest::newRow("escape, blank and replacement")
            << QByteArray("x\\u1090 ?y") << QStringLiteral("x") + QChar(1090) + QStringLiteral("y");
        QTest::newRow("escape and hex replacement")
            << QByteArray("x\\u1090 \\'3fy") << QStringLiteral("x") + QChar(1090) + QStringLiteral("y");
        QTest::newRow("five digits") << QByteArray("\\u12345 ?") << QString(QChar(12345));
        QTest::newRow("uc control word")
            << QByteArray("a\\uc1\\u1090 ?b") << QStringLiteral("a") + QChar(1090) + u'b';
        // The bytes are C, colon, four backslashes, dir: a run of four gives one backslash, and so
        // does the pair in the next row.
        QTest::newRow("four backslashes")
            << QByteArray("C:\\\\\\\\dir\\\\\\\\f") << QStringLiteral("C:\\dir\\f");
        QTest::newRow("two backslashes") << QByteArray("C:\\\\dir") << QStringLiteral("C:\\dir");
        QTest::newRow("escape at the end") << QByteArray("end\\u") << QStringLiteral("end\\u");
        QTest::newRow("escape with a blank last")
            << QByteArray("end\\u1090 ") << QStringLiteral("end") + QChar(1090);
        // With only two digits before a letter, and with a code of zero, the escape is left
        // exactly as written.
        QTest::newRow("too few digits") << QByteArray("a\\u12x") << QStringLiteral("a\\u12x");
        QTest::newRow("zero") << QByteArray("a\\u000 x") << QStringLiteral("a\\u000 x");
        QTest::newRow("ANSI byte") << QByteArray("caf\xe9") << QStringLiteral("caf") + QChar(0xE9);
    }
    void decodeLinkText() {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, link);
        QCOMPARE(RtfDecodeLink(rtf), link);
    }

    void linksToIdsScans_data() {
        // RtfLinksToLinkIds swaps each HYPERLINK target with the orpa scheme, in any letter case,
        // for the id the callback returns. It reports whether anything was swapped. Web links and
        // fields that do not end in the closing quote and brace stay as they are.
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("links");
        const QByteArray start = "{\\field{\\*\\fldinst HYPERLINK \"";
        QTest::newRow("one link") << "a" + hyperlink("orpa://db/contacts/5") + "b"
                                  << "a" + hyperlink("1") + "b" << QStringList{"orpa://db/contacts/5"};
        QTest::newRow("two links") << hyperlink("orpa://db/x/1") + hyperlink("ORPA://db/x/2")
                                   << hyperlink("1") + hyperlink("2")
                                   << QStringList{"orpa://db/x/1", "ORPA://db/x/2"};
        QTest::newRow("web link") << hyperlink("http://example.org") << hyperlink("http://example.org")
                                  << QStringList{};
        QTest::newRow("field start at the end") << "x" + start << "x" + start << QStringList{};
        QTest::newRow("scheme cut off") << start + "orpa:/" << start + "orpa:/" << QStringList{};
        // The quote here is followed by a blank instead of the field's closing brace, and the text
        // is left unchanged.
        QTest::newRow("no closing quote")
            << start + "orpa://db/x/1\" }" << start + "orpa://db/x/1\" }" << QStringList{};
        // A bare scheme with nothing after it is still swapped for an id.
        QTest::newRow("empty link") << hyperlink("orpa://") << hyperlink("1") << QStringList{"orpa://"};
    }
    // The callback hands out 1, 2, … in call order, which is why the expected targets read 1 and
    // 2. The return value is compared against whether any link is expected.
    void linksToIdsScans() {
        QFETCH(QByteArray, rtf);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, links);
        QStringList added;
        QCOMPARE(RtfLinksToLinkIds(rtf,
                                   [&](const QString& link) {
                                       added << link;
                                       return int64_t(added.size());
                                   }),
                 !links.isEmpty());
        QCOMPARE(rtf, expected);
        QCOMPARE(added, links);
    }

    void resolveScans_data() {
        // RtfResolveLinkIds turns a numeric target back into its link when the lookup returns a
        // non-empty string. Unknown ids, non-digits and unclosed fields stay. Twenty sevens exceed
        // the 19 digits of the largest int64 and are left too.
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("known id") << hyperlink("7") << hyperlink("orpa://db/contacts/5");
        QTest::newRow("unknown id") << hyperlink("8") << hyperlink("8");
        QTest::newRow("not a number") << hyperlink("7a") << hyperlink("7a");
        QTest::newRow("too long for an id")
            << hyperlink("77777777777777777777") << hyperlink("77777777777777777777");
        QTest::newRow("unclosed") << QByteArray("{\\field{\\*\\fldinst HYPERLINK \"7")
                                  << QByteArray("{\\field{\\*\\fldinst HYPERLINK \"7");
        // Backslashes doubled, a character outside the code page escaped so
        // that the letter after it survives an RTF reader.
        QTest::newRow("escaped") << hyperlink("9") << hyperlink("orpa://db/C:\\\\x/\\u1090 ?b");
    }
    void resolveScans() {
        QFETCH(QByteArray, rtf);
        QFETCH(QByteArray, expected);
        // An empty string stands for an id the lookup does not know, and the resolver then keeps
        // the number.
        const auto getLink = [](int64_t id) {
            if (id == 7) return QStringLiteral("orpa://db/contacts/5");
            if (id == 9) return QStringLiteral("orpa://db/C:\\x/") + QChar(1090) + u'b';
            return QString();
        };
        QByteArray text = rtf;
        RtfResolveLinkIds(text, getLink);
        QCOMPARE(text, expected);
        // What was resolved turns back into the same links.
        QStringList added;
        RtfLinksToLinkIds(text, [&](const QString& link) {
            added << link;
            return int64_t(added.size());
        });
        for (const QString& link : std::as_const(added)) {
            QVERIFY2(link == getLink(7) || link == getLink(9), qPrintable(link));
        }
    }

    void linkStoredAsIdAndResolvedOnLoad() {
        const QString contactLink = MakeItemLink(&db(), TItemType::itContact, 123456, 0);
        const QByteArray foreign = "orpa://other.orpa/notes/A%20B\\u1090 ?/1";
        const QByteArray rtf = "{\\rtf1 " + hyperlink(contactLink.toLatin1()) + hyperlink(foreign) + "}";
        TNoteList notes(&db());
        TNoteTab* tab = nullptr;
        DB_TRY(tab = storeTab(notes, rtf));
        // Only the written column holds ids; the tab in memory keeps the original bytes.
        QCOMPARE(tab->FormatedText().Data(), rtf); // the tab keeps its links in memory

        const QByteArray stored = storedFormatedText(db(), tab->idItem());
        QVERIFY(!stored.contains("orpa://"));
        QCOMPARE(tab->Links()->Count(), 2);
        const int64_t first = tab->Links()->Get(0)->idLink();
        const int64_t second = tab->Links()->Get(1)->idLink();
        QVERIFY(stored.contains(hyperlink(QByteArray::number(first))));
        QVERIFY(stored.contains(hyperlink(QByteArray::number(second))));
        QCOMPARE(storedLink(db(), second),
                 QStringLiteral("orpa://other.orpa/notes/A B") + QChar(1090) + "/1");

        TNoteList loaded(&db());
        DB_TRY(loaded.Load(QString::number(tab->Note()->idItem())));
        DB_TRY(loaded.LoadTabs(true));
        const QByteArray back = loaded.Get(0)->Tabs()->Get(0)->FormatedText().Data();
        QVERIFY(back.contains(hyperlink(contactLink.toLatin1())));
        // The link comes back re-escaped but with a literal blank where %20 was, so a round trip
        // is not byte-identical.
        QVERIFY(back.contains(hyperlink("orpa://other.orpa/notes/A B\\u1090 ?/1")));
    }

    // ---- loading and storing tabs -------------------------------------------

    void maxSizeSkipsLargerTabs() {
        // With a limit of 1000, the tab whose formatted text is 1500 bytes is left out of the list
        // entirely. The 900-byte tab and the tab with no formatting are kept, in their stored
        // order. Random contents stay raw, so the stored sizes stay on their sides of the limit.
        TNoteList notes(&db());
        TNote* note = notes.AddNew();
        TNoteTab* small = note->Tabs()->AddNew();
        small->setFormatedText(randomBytes(900, 1));
        TNoteTab* large = note->Tabs()->AddNew();
        large->setFormatedText(randomBytes(1500, 2));
        TNoteTab* none = note->Tabs()->AddNew();
        none->setText(QStringLiteral("no formatting"));
        DB_TRY(notes.Store());

        TNoteList loaded(&db());
        DB_TRY(loaded.Load(QString::number(note->idItem())));
        DB_TRY(loaded.LoadTabs(true, 1000));
        TNoteTabList* tabs = loaded.Get(0)->Tabs();
        QCOMPARE(tabs->Count(), 2);
        QCOMPARE(tabs->Get(0)->idItem(), small->idItem());
        QCOMPARE(tabs->Get(0)->FormatedText().Data(), small->FormatedText().Data());
        QCOMPARE(tabs->Get(1)->idItem(), none->idItem());
        QCOMPARE(tabs->Get(1)->Text(), QStringLiteral("no formatting"));
    }

    // A tab loaded without its formatted text must not wipe that column when other fields are
    // stored. Changing the text, however, clears it.
    void storeWithoutLoadedFormatedText() {
        TNoteList notes(&db());
        TNoteTab* tab = nullptr;
        DB_TRY(tab = storeTab(notes, repetitiveRtf(3000)));
        const QByteArray before = storedFormatedText(db(), tab->idItem());

        TNoteList loaded(&db());
        DB_TRY(loaded.Load(QString::number(tab->Note()->idItem())));
        DB_TRY(loaded.LoadTabs(false));
        TNoteTab* back = loaded.Get(0)->Tabs()->Get(0);
        // Loaded with false, so the formatted text is empty in memory while the column still holds
        // it.
        QCOMPARE(back->FormatedText().Size(), qsizetype(0));
        QCOMPARE(back->Text(), QStringLiteral("plain"));

        // A change that does not touch the text leaves the formatting alone.
        back->setName(QStringLiteral("Renamed"));
        back->setColor(0x00FF00);
        DB_TRY(loaded.Store());
        QCOMPARE(storedFormatedText(db(), tab->idItem()), before);

        // A new text has no formatting.
        back->setText(QStringLiteral("changed"));
        DB_TRY(loaded.Store());
        bool isNull = false;
        storedFormatedText(db(), tab->idItem(), &isNull);
        // The column is now null, not the empty packed value.
        QVERIFY(isNull);

        // A row that went away meanwhile is written again whole.
        TNoteList again(&db());
        DB_TRY(again.Load(QString::number(tab->Note()->idItem())));
        DB_TRY(again.LoadTabs(false));
        // The row is removed behind the list's back. Storing the rename must then write the row
        // anew, not just update it.
        testsupport::exec(
            db(), QStringLiteral("delete from NoteTabEditView where idNoteTab=%1").arg(tab->idItem()));
        again.Get(0)->Tabs()->Get(0)->setName(QStringLiteral("Back again"));
        DB_TRY(again.Store());
        QCOMPARE(
            db().ReadFieldAsUTF8String(
                QStringLiteral("select Name from NoteTabEditView where idNoteTab=%1").arg(tab->idItem())),
            QStringLiteral("Back again"));
    }

    // Follows which setters mark the note changed and how a text change stamps the tab and its
    // note with the clock's time.
    void tabChangesStampTheNote() {
        TNoteList notes(&db());
        TNoteTab* tab = nullptr;
        DB_TRY(tab = storeTab(notes, repetitiveRtf(500)));
        TNote* note = tab->Note();
        tab->setCarPos(12);
        // Moving the caret does not mark the note modified.
        QVERIFY(!note->Modified());
        DB_TRY(notes.Store());

        FClock->advanceSeconds(60);
        const TDateTime later = Now();
        tab->setText(QStringLiteral("new text"));
        QCOMPARE(tab->FormatedText().Size(), qsizetype(0));
        // A new text also drops the formatted text and resets the caret to -1.
        QCOMPARE(tab->CarPos(), -1);
        QCOMPARE(tab->LastChanged(), later);
        QCOMPARE(note->LastChanged(), later);
        QVERIFY(note->Modified());
        DB_TRY(notes.Store());
        QCOMPARE(db().ReadFieldAsDateTime(
                     QStringLiteral("select LastChanged from NoteEditView where idNote=:P0"), note->idItem()),
                 later);

        FClock->advanceSeconds(60);
        // Deleting a tab stamps its note with the current time and removes the tab from the list.
        DB_TRY(note->Tabs()->DeleteItem(tab, true));
        QCOMPARE(note->LastChanged(), Now());
        QCOMPARE(note->Tabs()->Count(), 0);
    }

    // A default name takes the number one above the largest number at the end of existing names.
    // After Tab 1 is renamed Tab 2, the next one is Tab 3. Tabular has no number at its end and is
    // ignored. Index is the zero-based position.
    void newTabsAndTreesNumberedAfterLargestTail() {
        TNoteList notes(&db());
        TNote* note = notes.AddNew();
        QCOMPARE(note->Title(), QStringLiteral("New note"));
        QCOMPARE(note->Tabs()->AddNew()->Name(), QStringLiteral("Tab 1"));
        note->Tabs()->Get(0)->setName(QStringLiteral("Tab 2"));
        note->Tabs()->AddNew()->setName(QStringLiteral("Tabular"));
        TNoteTab* third = note->Tabs()->AddNew();
        QCOMPARE(third->Name(), QStringLiteral("Tab 3"));
        QCOMPARE(third->Index(), 2);

        TNoteTreeInfoList trees(&db());
        DB_TRY(trees.LoadAccount(1));
        trees.AddNew()->setName(QStringLiteral("Notebook 4"));
        // After Notebook 4 is added, the next default is Notebook 5.
        QCOMPARE(trees.AddNew()->Name(), QStringLiteral("Notebook 5"));
    }

    // Outside text never makes a store fail: it is cut to the column on a
    // character boundary, and a title never ends in half an entity.
    void longTextsCutToTheirColumns_data() {
        // Title limit worked through: 400 ASCII characters fit and 450 are cut to 400. With é, 399
        // + 2 UTF-8 bytes make 401, so é goes. The title is kept escaped, so < is the four bytes
        // &lt;, 397 + 4 passes 400, and the entity and what follows it are dropped.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("stored");
        QTest::newRow("fits") << QString(400, u'a') << QString(400, u'a');
        QTest::newRow("ascii over") << QString(450, u'a') << QString(400, u'a');
        QTest::newRow("two-byte character across the end")
            << QString(399, u'a') + QChar(0xE9) + u'b' << QString(399, u'a');
        QTest::newRow("escaped < across the end")
            << QString(397, u'a') + QStringLiteral("<b>") << QString(397, u'a');
    }
    // Beyond the title, the slot checks the tags, cut from 350 to 300, and the tab name, where the
    // three UTF-8 bytes of € push it over and only the 99 n remain. The long text is read back
    // whole.
    void longTextsCutToTheirColumns() {
        QFETCH(QString, title);
        QFETCH(QString, stored);
        TNoteList notes(&db());
        TNote* note = notes.AddNew();
        note->setTitle(title);
        QCOMPARE(note->Title(), title); // kept whole in memory
        note->setTags(QString(350, u't'));
        TNoteTab* tab = note->Tabs()->AddNew();
        tab->setName(QString(99, u'n') + QChar(0x20AC));
        tab->setText(QString(3000, QChar(0x0436))); // 6000 bytes: into Text2 as well
        DB_TRY(notes.Store());

        TNoteList loaded(&db());
        DB_TRY(loaded.Load(QString::number(note->idItem())));
        DB_TRY(loaded.LoadTabs(false));
        QCOMPARE(loaded.Get(0)->Title(), stored);
        QCOMPARE(loaded.Get(0)->Tabs()->Get(0)->Name(), QString(99, u'n'));
        QCOMPARE(loaded.Get(0)->Tabs()->Get(0)->Text(), QString(3000, QChar(0x0436)));
        QCOMPARE(loaded.Get(0)->Tags(), QString(300, u't'));
    }

    // ---- notes ----------------------------------------------------------------

    void noteRoundTripInDefaultTree() {
        // A new note has tree 0 until it is stored. Storing puts it into the default tree and
        // clears both modified flags.
        TNoteList notes(&db());
        TNote* note = notes.AddNew();
        QCOMPARE(note->idTree(), 0);
        // The tab turns into a blank in Title, and the angle brackets are escaped only in
        // TitleHTML.
        note->setTitle(QStringLiteral("Line\tone <x>"));
        note->setIconIndex(3);
        note->setFavorite(true);
        note->setExpanded(false);
        TNoteTab* tab = note->Tabs()->AddNew();
        tab->setText(QStringLiteral("body"));
        tab->setBackColor(0x112233);
        note->setSelectedTab(tab->idItem());
        const TDateTime given = EncodeDateTime(2024, 1, 2, 3, 4, 5);
        // A stamp set by hand is kept through the store, not replaced by the clock's time.
        note->setLastChanged(given); // as a note written from Outlook has it
        DB_TRY(notes.Store());
        QCOMPARE(note->idTree(), 201326593); // the tree a new database comes with
        QCOMPARE(note->LastChanged(), given);
        QVERIFY(!note->Modified() && !note->UserDataModified());
        QVERIFY(!note->IsSticky());

        TNoteList loaded(&db());
        DB_TRY(loaded.LoadTree(201326593));
        TNote* back = loaded.FindNote(note->idItem());
        QVERIFY(back);
        QCOMPARE(back->Title(), QStringLiteral("Line one <x>"));
        QCOMPARE(back->TitleHTML(), QStringLiteral("Line one &lt;x&gt;"));
        QCOMPARE(back->LastChanged(), given);
        QCOMPARE(back->IconIndex(), 3);
        QVERIFY(back->Favorite());
        QVERIFY(!back->Expanded());
        QCOMPARE(back->SelectedTab(), tab->idItem());
        DB_TRY(back->LoadTabs(false));
        QCOMPARE(back->Tabs()->Get(0)->BackColor(), 0x112233);
        QCOMPARE(back->Tabs()->Get(0)->Color(), clNone);
        // The tab text is prefixed with the tab name and a colon and joined by CRLF. FullText puts
        // the title in front the same way.
        QCOMPARE(back->AllTabsText(), QStringLiteral("Tab 1:\r\nbody"));
        QCOMPARE(back->FullText(), QStringLiteral("Line one <x>\r\nTab 1:\r\nbody"));

        testsupport::exec(
            db(), QStringLiteral("update NoteUserDataView set Sticky=0 where idNote=%1").arg(note->idItem()));
        // The loaded note answers differently after the row is changed directly, so IsSticky reads
        // the database when it is called.
        QVERIFY(back->IsSticky());
    }

    void treeRightsReachNotesAndTabs() {
        // A tree of account 2 with read and write rights of 5, written directly so the rights are
        // known.
        testsupport::exec(db(),
                          QStringLiteral("insert into NoteTreeEditView (idNoteTree,idAccount,Name,ReadAccess,"
                                         "WriteAccess) values(201326700,2,'Team',5,5)"));
        TNoteList notes(&db());
        TNote* parent = notes.AddNew();
        // Setting the tree copies its rights onto the note.
        parent->setidTree(201326700);
        QCOMPARE(parent->ReadAccess(), uint64_t(5));
        QCOMPARE(parent->WriteAccess(), uint64_t(5));
        // A child goes where its parent is.
        TNote* child = notes.AddNew();
        child->setidTree(201326593);
        QCOMPARE(child->ReadAccess(), AllAccess);
        // Moving the child under the parent also moves it to the parent's tree and rights.
        child->setidParent(parent->idItem());
        QCOMPARE(child->idTree(), 201326700);
        QCOMPARE(child->ReadAccess(), uint64_t(5));

        TNoteTab* first = child->Tabs()->AddNew();
        TNoteTab* second = child->Tabs()->AddNew();
        QCOMPARE(first->ReadAccess(), uint64_t(5)); // new tabs take the note's rights
        // The read-only status reaches every tab of the note.
        child->setStatusReadOnly(true);
        QVERIFY(first->StatusReadOnly() && second->StatusReadOnly());
        child->setStatusReadOnly(false);

        // A public tab cannot hide in a restricted note.
        FClock->advanceSeconds(5);
        // A tab made public makes its note public too, and the note takes the tab's stamp.
        second->setStatus(TItemStatus::isPublic);
        QCOMPARE(child->Status(), TItemStatus::isPublic);
        QCOMPARE(child->LastChanged(), second->LastChanged());
    }

    void assignCopiesNoteAndTabs() {
        // Assign replaces the copy's own tab with the source's two, gives everything new ids, and
        // keeps text, colours and anchors. The title's tags are stripped for Title.
        TNoteList notes(&db());
        TNote* source = notes.AddNew();
        source->setTitleHTML(QStringLiteral("<b>Bold</b> title"));
        source->setIconIndex(2);
        source->setFavorite(true);
        source->Tabs()->AddNew()->setText(QStringLiteral("first"));
        TNoteTab* formatted = source->Tabs()->AddNew();
        formatted->setName(QStringLiteral("Formatted"));
        formatted->setFormatedText(repetitiveRtf(400));
        formatted->setColor(0x0000FF);
        formatted->Anchors()->AddNew()->setName(QStringLiteral("here"));
        DB_TRY(notes.Store());

        // The stored source's formatted text is fetched when it was not loaded.
        TNoteList loaded(&db());
        DB_TRY(loaded.Load(QString::number(source->idItem())));
        DB_TRY(loaded.LoadTabs(false));
        TNote* copy = notes.AddNew();
        copy->Tabs()->AddNew()->setText(QStringLiteral("replaced"));
        // The source was loaded without formatted text, so Assign must fetch it from the database
        // for the copy to hold the 400 bytes.
        copy->Assign(loaded.Get(0), false);
        QVERIFY(copy->idItem() != source->idItem());
        QCOMPARE(copy->Title(), QStringLiteral("Bold title"));
        QCOMPARE(copy->TitleHTML(), QStringLiteral("<b>Bold</b> title"));
        QCOMPARE(copy->IconIndex(), 2);
        QVERIFY(copy->Favorite());
        TNoteTabList* tabs = copy->Tabs();
        QCOMPARE(tabs->Count(), 2);
        QCOMPARE(tabs->Get(0)->Text(), QStringLiteral("first"));
        QCOMPARE(tabs->Get(1)->Name(), QStringLiteral("Formatted"));
        QCOMPARE(tabs->Get(1)->FormatedText().Data(), repetitiveRtf(400));
        QCOMPARE(tabs->Get(1)->Color(), 0x0000FF);
        QVERIFY(tabs->Get(1)->idItem() != formatted->idItem());
        QCOMPARE(tabs->Get(1)->Anchors()->Count(), 1);
        QCOMPARE(tabs->Get(1)->Anchors()->Get(0)->Name(), QStringLiteral("here"));
        DB_TRY(notes.Store());
        // An anchor knows where its tab lies.
        copy->setidParent(source->idItem());
        DB_TRY(notes.Store());
        TAnchor* anchor = tabs->Get(1)->Anchors()->Get(0);
        // The path is the parent's title, the note's own title and the tab name, each closed by a
        // backslash.
        QCOMPARE(anchor->Path(), QStringLiteral("\\Bold title\\Bold title\\Formatted\\"));
        QCOMPARE(anchor->idTree(), source->idTree());

        // The tab list loads on its own too.
        TNoteList back(&db());
        DB_TRY(back.Load(QString::number(copy->idItem())));
        // Without an argument all tabs load with their formatted text; with an id list only those
        // tabs load.
        DB_TRY(back.Get(0)->Tabs()->Load());
        QCOMPARE(back.Get(0)->Tabs()->Count(), 2);
        QCOMPARE(back.Get(0)->Tabs()->Get(1)->FormatedText().Data(), repetitiveRtf(400));
        DB_TRY(back.Get(0)->Tabs()->Load(QString::number(tabs->Get(0)->idItem())));
        QCOMPARE(back.Get(0)->Tabs()->Count(), 1);
        QCOMPARE(back.Get(0)->Tabs()->Get(0)->Text(), QStringLiteral("first"));
    }

    void defaultTreeMadeWhenNoneWritable() {
        // A separate database is used so that moving every tree away does not disturb the shared
        // one.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fresh.orpa"));
        DB_TRY(testsupport::createDatabase(path));
        std::unique_ptr<TDB> fresh;
        DB_TRY(fresh = testsupport::connectDB(path));
        fresh->setUserID(1);
        // Once every tree belongs to account 2, user 1 has none to write to. Storing must then
        // create Notebook 1 for account 1.
        testsupport::exec(*fresh, QStringLiteral("update NoteTreeEditView set idAccount=2"));
        TNoteList notes(fresh.get());
        notes.AddNew();
        DB_TRY(notes.Store());
        const int32_t tree = notes.Get(0)->idTree();
        QVERIFY(tree != 201326593);
        QCOMPARE(fresh->ReadFieldAsUTF8String(
                     QStringLiteral("select Name from NoteTreeEditView where idNoteTree=%1").arg(tree)),
                 QStringLiteral("Notebook 1"));
        QCOMPARE(fresh->ReadFieldAsInteger(
                     QStringLiteral("select idAccount from NoteTreeEditView where idNoteTree=%1").arg(tree)),
                 1);
    }

    void softDeleteAndRestore() {
        TNoteList notes(&db());
        TNote* parent = notes.AddNew();
        // A long title makes the child's path longer than its column.
        parent->setTitle(QString(300, u'P'));
        TNote* child = notes.AddNew();
        child->setidParent(parent->idItem());
        TNote* orphan = notes.AddNew();
        DB_TRY(notes.Store());
        const QString ids = QStringLiteral("%1,%2").arg(parent->idItem()).arg(child->idItem());
        const int64_t orphanId = orphan->idItem(), childId = child->idItem(), parentId = parent->idItem();

        // Deleting with true takes the child along, and both leave the list. A list made with the
        // second argument true loads deleted notes.
        DB_TRY(notes.DeleteItem(parent, true)); // the child goes with it
        QCOMPARE(notes.Count(), 1);
        TNoteList trash(&db(), true);
        DB_TRY(trash.Load(ids));
        QCOMPARE(trash.Count(), 2);

        // The orphan's parent and tree are gone; the repair puts it back at
        // the top of a tree that exists.
        testsupport::exec(
            db(), QStringLiteral("update NoteEditView set idParent=%1, idNoteTree=12345 where idNote=%2")
                      .arg(childId + 1)
                      .arg(orphanId));
        // Only the parent and child are restored by id. The orphan is repaired all the same, as
        // checked below.
        DB_TRY(RestoreNotes(&db(), ids, 0));
        TNoteList back(&db());
        DB_TRY(back.Load(ids + u',' + QString::number(orphanId)));
        QCOMPARE(back.Count(), 3);
        QCOMPARE(back.FindNote(childId)->idParent(), parentId);
        QCOMPARE(back.FindNote(orphanId)->idParent(), int64_t(0));
        int32_t tree = 0;
        DB_TRY(tree = DefaultNoteTreeID(&db(), 0));
        QCOMPARE(back.FindNote(orphanId)->idTree(), tree);
    }

    void historyWithItsTabs() {
        // History rows are written directly. The tab's formatted text is packed with PackBlob, so
        // loading must unpack it.
        DB_TRY({
            TWriteTransaction transaction(db());
            db().ExecWriteSQL(
                1,
                QStringLiteral("insert into HistNotes (idHistory,idNote,idParent,ReadAccess,WriteAccess,"
                               "idEditor,Title,idNoteTree) values(41,77,0,-1,-1,1,'old &lt;title&gt;',1)"));
            TQuery sql = db().PrepareWriteSQL(
                1, QStringLiteral(
                       "insert into HistNoteTabs (idHistory,idNoteHistory,idNoteTab,idNote,ReadAccess,"
                       "WriteAccess,idEditor,Name,Text,FormatedText) values(42,41,78,77,-1,-1,1,'Old',"
                       "'old text',:P0)"));
            sql->Params(0).setAsBytes(PackBlob(repetitiveRtf(2000)));
            sql->ExecQuery();
            transaction.Commit();
        });
        TNoteList list(&db());
        // Loads history entry 41 together with the tab rows whose idNoteHistory points at it.
        DB_TRY(list.LoadHistory(41));
        QCOMPARE(list.Count(), 1);
        TNote* note = list.Get(0);
        QVERIFY(note->History());
        QCOMPARE(note->Title(), QStringLiteral("old <title>"));
        QCOMPARE(note->Tabs()->Count(), 1);
        TNoteTab* tab = note->Tabs()->Get(0);
        QVERIFY(tab->History());
        QCOMPARE(tab->Text(), QStringLiteral("old text"));
        QCOMPARE(tab->FormatedText().Data(), repetitiveRtf(2000));
        // A history tab ignores setText, so its text stays as loaded.
        tab->setText(QStringLiteral("rewritten"));
        QCOMPARE(tab->Text(), QStringLiteral("old text"));
        // FindTab looks a tab up by its idNoteTab, 78 here.
        QCOMPARE(list.FindTab(78), tab);
    }

    void streamFormGivesExistingNotesNewIds() {
        // Loading from the stream gives stored notes new ids and remaps child parents and the
        // selected tab to match. An unstored note keeps its id, and a parent not in the list
        // becomes 0.
        TNoteList notes(&db());
        TNote* parent = notes.AddNew();
        parent->setTitle(QStringLiteral("Stored"));
        TNoteTab* tab = parent->Tabs()->AddNew();
        tab->setFormatedText(repetitiveRtf(300));
        parent->Tabs()->AddNew()->setText(QStringLiteral("second"));
        parent->setSelectedTab(parent->Tabs()->Get(1)->idItem());
        TNote* child = notes.AddNew();
        child->setidParent(parent->idItem());
        DB_TRY(notes.Store());
        TNote* unstored = notes.AddNew();
        // No note in the list has this id, so the parent is dropped on load.
        unstored->setidParent(987654321); // not in the list

        TMemoryStream stream;
        notes.StoreToStream(stream);
        stream.setPosition(0);
        TNoteList copy(&db());
        DB_TRY(copy.LoadFromStream(stream));
        QCOMPARE(copy.Count(), 3);
        QVERIFY(copy.Get(0)->idItem() != parent->idItem());
        QCOMPARE(copy.Get(1)->idParent(), copy.Get(0)->idItem());
        QCOMPARE(copy.Get(2)->idItem(), unstored->idItem());
        QCOMPARE(copy.Get(2)->idParent(), int64_t(0));
        TNoteTabList* tabs = copy.Get(0)->Tabs();
        QCOMPARE(tabs->Count(), 2);
        QCOMPARE(tabs->Get(0)->FormatedText().Data(), repetitiveRtf(300));
        QCOMPARE(tabs->Get(1)->Text(), QStringLiteral("second"));
        QCOMPARE(copy.Get(0)->SelectedTab(), tabs->Get(1)->idItem());
        // Storing the copy writes new rows, which can then be loaded by the new id.
        DB_TRY(copy.Store());
        TNoteList stored(&db());
        DB_TRY(stored.Load(QString::number(copy.Get(0)->idItem())));
        QCOMPARE(stored.Count(), 1);
    }
};

// Runs without a GUI application. The moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_GUILESS_MAIN(TestNotes)
#include "test_notes.moc"
