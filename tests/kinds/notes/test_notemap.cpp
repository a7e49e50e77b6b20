// Notes written to and read from Outlook sticky notes of a real store file
// through the provider library, with the notes of a throw-away database.

#include "database/tdb.h"
#include "dbfixture.h"
#include "kinds/notes/notemap.h"
#include "languagefixture.h"
#include "model/note.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mapiprops.h"
#include "outlook/mappinglog.h"
#include "outlook/msgstore.h"
#include "storefixture.h"
#include "sync/storefolder.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QtTest>
#include <functional>
#include <memory>

namespace {

QByteArray ToBytes(const QString& hex) {
    return HexStrToBin(hex).bytes();
}

// Text of the given length in a repeated pattern.
QString Repeated(const QString& pattern, qsizetype length) {
    QString text;
    text.reserve(length + pattern.size());
    while (text.size() < length)
        text += pattern;
    text.truncate(length);
    return text;
}

const QString Emoji = QStringLiteral("\U0001F600");

} // namespace

class TestNoteMap : public QObject, protected testsupport::TStoreItemFixture {
    Q_OBJECT

    std::unique_ptr<orpa::clock::TFixedClock> FClock;
    std::unique_ptr<TNoteList> FNotes;
    std::unique_ptr<TNoteList> FLoaded;

    // Changes an Outlook item by hand, as the user would in Outlook; a new
    // sticky note when id is empty.
    QByteArray editItem(const QByteArray& id, const std::function<void(TMAPIProps&)>& fill) {
        if (id.isEmpty()) return makeItem(QStringLiteral("IPM.StickyNote"), fill);
        change(id, fill);
        return id;
    }
    QByteArray setBody(const QByteArray& id, const QString& body) {
        return editItem(id, [&](TMAPIProps& p) { p.SetProp(PR_BODY_W, body, QString()); });
    }

    QString textProp(const QByteArray& id, ULONG tag) {
        TMAPIPtr<IMessage> message = open(id);
        TMAPIBuffer<SPropValue> keep;
        return PropToText(readProp(id, tag, keep), message.get(), tag);
    }
    // The body as stored, without the reader's trimming.
    QString storedBody(const QByteArray& id) {
        TMAPIPtr<IMessage> message = open(id);
        QByteArray bytes;
        if (!ReadPropStream(message.get(), PR_BODY_W, bytes)) return {};
        QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        while (text.endsWith(QChar(u'\0')))
            text.chop(1);
        return text;
    }
    TDateTime timeProp(const QByteArray& id, ULONG tag) {
        TMAPIBuffer<SPropValue> keep;
        return PropToDateTime(readProp(id, tag, keep));
    }

    // A new note in the list, with tabs of these texts.
    TNote* newNote(const QString& title, const QStringList& tabs) {
        TNote* note = FNotes->AddNew();
        note->setTitle(title);
        for (const QString& text : tabs)
            note->Tabs()->AddNew()->setText(text);
        return note;
    }

    // Stores the notes and loads this one again into FLoaded.
    void storeAndLoad(TNote* note) {
        FLoaded = std::make_unique<TNoteList>(FDB.get());
        DB_TRY(FNotes->Store());
        DB_TRY(FLoaded->Load(QString::number(note->idItem())));
        DB_TRY(FLoaded->LoadTabs(false));
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void readBody_data();
    void readBody();
    void writtenProperties();
    void privacyAndColourFromOutlook();
    void onlyFirstTabCrosses();
    void unchangedBodyKeepsTab();
    void unreadableBodyKeepsNote();
    void longBody_data();
    void longBody();
    void olderCutCopy_data();
    void olderCutCopy();
    void noteMadeWithStoreTool();
    void roundTrip_data();
    void roundTrip();
};

void TestNoteMap::initTestCase() {
    TMAPITestEnv& env = startEnv();
    QVERIFY(testsupport::loadEnglish(env.sandbox));
    FClock = std::make_unique<orpa::clock::TFixedClock>(EncodeDateTime(2024, 5, 6, 10, 0, 0));
    DB_TRY(openStore(TOutlookDefFolder::olFolderNotes, QStringLiteral("notes.orpa")));
    FNotes = std::make_unique<TNoteList>(FDB.get());
}

void TestNoteMap::cleanupTestCase() {
    FLoaded.reset();
    FNotes.reset();
    closeStore();
    FClock.reset();
}

// --- Body split and join ----------------------------------------------------

// A body made in Outlook is split into title and first tab, the note keeps
// exactly that in the database, and writing it back gives the joined form.
void TestNoteMap::readBody_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("written");

    const QString crlf = QStringLiteral("\r\n");
    auto same = [](const char* name, const QString& body, const QString& title, const QString& tab) {
        QTest::newRow(name) << body << title << tab << body;
    };
    same("Shopping/Milk", "Shopping\r\nMilk", "Shopping", "Milk");
    // Written back, the (empty) tab follows a line break.
    QTest::newRow("no line break") << "Shopping list"
                                   << "Shopping list"
                                   << ""
                                   << "Shopping list\r\n";
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "\r\n";
    same("empty first line", "\r\nOnly text", "", "Only text");
    same("blank line after the title", "Title\r\n\r\nParagraph", "Title", "\r\nParagraph");
    same("line break only", "Title\r\n", "Title", "");
    same("unicode", QStringLiteral("Einkauf \u2713 %1\r\nMilch \u2013 1 l\r\n\u00e4\u00f6\u00fc").arg(Emoji),
         QStringLiteral("Einkauf \u2713 %1").arg(Emoji),
         QStringLiteral("Milch \u2013 1 l\r\n\u00e4\u00f6\u00fc"));
    // Bodies from other programs end their lines otherwise; the first break
    // splits whatever its form, and the rest keeps its own breaks.
    QTest::newRow("bare LF") << "Shopping\nMilk\nBread"
                             << "Shopping"
                             << "Milk\nBread"
                             << "Shopping\r\nMilk\nBread";
    QTest::newRow("bare CR") << "Shopping\rMilk"
                             << "Shopping"
                             << "Milk"
                             << "Shopping\r\nMilk";
    QTest::newRow("LF then CR LF") << "A\n\r\nB"
                                   << "A"
                                   << "\r\nB"
                                   << "A\r\n\r\nB";

    // A first line longer than the title column: the title keeps what fits
    // (400 bytes of its stored form) and the rest of the line starts the tab.
    const QString a500 = Repeated(QStringLiteral("a"), 500);
    QTest::newRow("long ASCII line") << a500 + crlf + "next" << a500.left(400)
                                     << a500.mid(400) + crlf + "next"
                                     << a500.left(400) + crlf + a500.mid(400) + crlf + "next";
    const QString umlauts = Repeated(QStringLiteral("\u00e4"), 300); // 2 bytes each
    QTest::newRow("long line of umlauts")
        << umlauts << umlauts.left(200) << umlauts.mid(200) << umlauts.left(200) + crlf + umlauts.mid(200);
    const QString angles = Repeated(QStringLiteral("<"), 150); // stored as &lt;
    QTest::newRow("long line of escaped characters")
        << angles << angles.left(100) << angles.mid(100) << angles.left(100) + crlf + angles.mid(100);
    // 1 + 99 × 4 bytes fit, the next emoji would not; no pair is split.
    const QString emojis = QStringLiteral("a") + Repeated(Emoji, 300);
    QTest::newRow("long line of emoji")
        << emojis << emojis.left(199) << emojis.mid(199) << emojis.left(199) + crlf + emojis.mid(199);
    const QString exact = Repeated(QStringLiteral("b"), 400);
    same("first line exactly the column", exact + crlf + "x", exact, "x");
}

void TestNoteMap::readBody() {
    QFETCH(QString, body);
    QFETCH(QString, title);
    QFETCH(QString, tab);
    QFETCH(QString, written);

    const QByteArray id = setBody({}, body);
    TNote* note = newNote(QStringLiteral("Old title"), {QStringLiteral("Old text")});
    OutlookToNote(*FStore, folder(), id, *note);
    QCOMPARE(note->Title(), title);
    QCOMPARE(note->Tabs()->Count(), 1);
    QCOMPARE(note->Tabs()->Get(0)->Text(), tab);

    // The database keeps all of it: nothing cut off the title is lost.
    storeAndLoad(note);
    TNote* back = FLoaded->FindNote(note->idItem());
    QVERIFY(back);
    QCOMPARE(back->Title(), title);
    QCOMPARE(back->Tabs()->Get(0)->Text(), tab);

    NoteToOutlook(*back, *FStore, folder(), id);
    QCOMPARE(storedBody(id), written);
    QCOMPARE(textProp(id, PR_SUBJECT_W), title);
    // What was written reads back as the same note.
    OutlookToNote(*FStore, folder(), id, *back);
    QCOMPARE(back->Title(), title);
    QCOMPARE(back->Tabs()->Get(0)->Text(), tab);
}

// --- Writing ----------------------------------------------------------------

void TestNoteMap::writtenProperties() {
    TNote* note = newNote(QStringLiteral("Shopping"), {QStringLiteral("Milk")});
    note->setCreated(EncodeDateTime(2024, 1, 15, 9, 30, 0));
    NoteToOutlook(*note, *FStore, folder(), {});
    const QByteArray id = lastItemID();

    QCOMPARE(textProp(id, PR_MESSAGE_CLASS_W), QStringLiteral("IPM.StickyNote"));
    QCOMPARE(textProp(id, PR_SUBJECT_W), QStringLiteral("Shopping"));
    QCOMPARE(textProp(id, PR_BODY_W), QStringLiteral("Shopping\r\nMilk"));
    QCOMPARE(longProp(id, named(TNamedProperty::npNoteColor)), 3);
    QCOMPARE(longProp(id, PR_SENSITIVITY), 0);
    QVERIFY(!boolProp(id, named(TNamedProperty::npPrivate)));
    // Local 09:30 in New York is 14:30 UTC in the store.
    QCOMPARE(timeProp(id, PR_CREATION_TIME), EncodeDateTime(2024, 1, 15, 9, 30, 0));
    {
        TMAPIBuffer<SPropValue> keep;
        const SPropValue v = readProp(id, PR_CREATION_TIME, keep);
        QCOMPARE(FileTimeToDateTime((uint64_t(v.Value.ft.dwHighDateTime) << 32) | v.Value.ft.dwLowDateTime),
                 EncodeDateTime(2024, 1, 15, 14, 30, 0));
    }

    // A note without tabs sends its title alone; an empty title drops the
    // subject.
    TNote* bare = newNote(QStringLiteral("Title only"), {});
    NoteToOutlook(*bare, *FStore, folder(), id);
    QCOMPARE(textProp(id, PR_BODY_W), QStringLiteral("Title only"));
    bare->setTitle(QString());
    bare->Tabs()->AddNew()->setText(QStringLiteral("Text"));
    NoteToOutlook(*bare, *FStore, folder(), id);
    QCOMPARE(textProp(id, PR_BODY_W), QStringLiteral("\r\nText"));
    TMAPIBuffer<SPropValue> keep;
    QCOMPARE(PROP_TYPE(readProp(id, PR_SUBJECT_W, keep).ulPropTag), ULONG(PT_ERROR));
}

// Private status both ways; the colour the user chose in Outlook gives way
// to the one every written note gets.
void TestNoteMap::privacyAndColourFromOutlook() {
    const ULONG privateTag = named(TNamedProperty::npPrivate);
    const ULONG colorTag = named(TNamedProperty::npNoteColor);
    const QByteArray id = editItem({}, [&](TMAPIProps& p) {
        p.SetProp(PR_BODY_W, QStringLiteral("Secret\r\nText"), QString());
        p.SetProp(privateTag, true);
        p.SetProp(colorTag, int32_t(0));
        p.SetProp(PR_CREATION_TIME, double(EncodeDateTime(2023, 7, 1, 8, 0, 0)));
    });

    TNote* note = newNote(QString(), {});
    OutlookToNote(*FStore, folder(), id, *note);
    QCOMPARE(note->Status(), TItemStatus::isPrivate);
    QCOMPARE(note->Created(), EncodeDateTime(2023, 7, 1, 8, 0, 0));
    QCOMPARE(note->Tabs()->Count(), 1);
    QCOMPARE(note->Tabs()->Get(0)->Text(), QStringLiteral("Text"));
    {
        // Stored as a run stores it, the note lands in its account's default
        // tree, which is open to every user; it stays private all the same.
        TNoteList notes(FDB.get());
        notes.setDefaultidAccount(1);
        TNote* stored = notes.AddNew();
        OutlookToNote(*FStore, folder(), id, *stored);
        DB_TRY(notes.Store());
        TNoteList loaded(FDB.get());
        DB_TRY(loaded.Load(QString::number(stored->idItem())));
        QCOMPARE(loaded.Get(0)->Status(), TItemStatus::isPrivate);
    }

    NoteToOutlook(*note, *FStore, folder(), id);
    QVERIFY(boolProp(id, privateTag));
    QCOMPARE(longProp(id, PR_SENSITIVITY), 2);
    QCOMPARE(longProp(id, colorTag), 3);

    editItem(id, [&](TMAPIProps& p) { p.SetProp(privateTag, false); });
    OutlookToNote(*FStore, folder(), id, *note);
    QCOMPARE(note->Status(), TItemStatus::isPublic);
    NoteToOutlook(*note, *FStore, folder(), id);
    QCOMPARE(longProp(id, PR_SENSITIVITY), 0);
}

// Only the first tab goes to Outlook, and a change made there comes back to
// the first tab alone.
void TestNoteMap::onlyFirstTabCrosses() {
    TNote* note = newNote(QStringLiteral("Trip"), {QStringLiteral("Tickets"), QStringLiteral("Hotel"),
                                                   QStringLiteral("Packing\r\nlist")});
    DB_TRY(FNotes->Store());
    NoteToOutlook(*note, *FStore, folder(), {});
    const QByteArray id = lastItemID();
    QCOMPARE(textProp(id, PR_BODY_W), QStringLiteral("Trip\r\nTickets"));

    setBody(id, QStringLiteral("Trip\r\nTickets booked"));
    OutlookToNote(*FStore, folder(), id, *note);
    storeAndLoad(note);
    TNote* back = FLoaded->FindNote(note->idItem());
    QVERIFY(back);
    QCOMPARE(back->Tabs()->Count(), 3);
    QCOMPARE(back->Tabs()->Get(0)->Text(), QStringLiteral("Tickets booked"));
    QCOMPARE(back->Tabs()->Get(1)->Text(), QStringLiteral("Hotel"));
    QCOMPARE(back->Tabs()->Get(2)->Text(), QStringLiteral("Packing\r\nlist"));
}

// The reader drops one closing line break of a body; reading back what was
// just written must still leave the tab as it is, formatting and all.
void TestNoteMap::unchangedBodyKeepsTab() {
    const QByteArray rtf("{\\rtf1 Milk\\par}");
    TNote* note = newNote(QStringLiteral("Shopping"), {QStringLiteral("Milk\r\n")});
    note->Tabs()->Get(0)->setFormatedText(rtf);
    NoteToOutlook(*note, *FStore, folder(), {});
    const QByteArray id = lastItemID();
    QCOMPARE(storedBody(id), QStringLiteral("Shopping\r\nMilk\r\n"));

    OutlookToNote(*FStore, folder(), id, *note);
    QCOMPARE(note->Tabs()->Get(0)->Text(), QStringLiteral("Milk\r\n"));
    QCOMPARE(note->Tabs()->Get(0)->FormatedText().Data(), rtf);
}

// A body the store will not hand over must not empty the note, which would
// then be written back empty.
void TestNoteMap::unreadableBodyKeepsNote() {
    const QByteArray id = setBody({}, QStringLiteral("Outlook\r\ntext"));
    TNote* note = newNote(QStringLiteral("Ours"), {QStringLiteral("our text")});
    qputenv("LOCALMAPI_UNREADABLE_PROPS", "1000");
    auto restore = qScopeGuard([] { qunsetenv("LOCALMAPI_UNREADABLE_PROPS"); });
    OutlookToNote(*FStore, folder(), id, *note);
    QCOMPARE(note->Title(), QStringLiteral("Ours"));
    QCOMPARE(note->Tabs()->Get(0)->Text(), QStringLiteral("our text"));
}

// --- Long bodies --------------------------------------------------------------

namespace {
// Numbered lines, so a lost stretch shows which lines went.
QString NumberedLines(qsizetype length) {
    QString text;
    for (int line = 1; text.size() < length; ++line)
        text += QStringLiteral("Line %1 of a long note, with some words after the number.\r\n").arg(line, 6);
    text.truncate(length);
    return text;
}
} // namespace

// Long notes cross whole both ways, and an edit of the first line in
// Outlook keeps every line of the tab, in the database too.
void TestNoteMap::longBody_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("70000 characters") << NumberedLines(70000);
    QTest::newRow("200000 characters") << NumberedLines(200000);
    // An emoji where older versions cut.
    QTest::newRow("emoji at 65536") << Repeated(QStringLiteral("y"), OlderNoteBodyLimit - 7) + Emoji +
                                           NumberedLines(5000);
}

void TestNoteMap::longBody() {
    QFETCH(QString, text);

    TNote* note = newNote(QStringLiteral("Long"), {text});
    NoteToOutlook(*note, *FStore, folder(), {});
    const QByteArray id = lastItemID();
    QCOMPARE(storedBody(id), QStringLiteral("Long\r\n") + text);

    // Read back unchanged, and into a note that holds something else.
    OutlookToNote(*FStore, folder(), id, *note);
    QCOMPARE(note->Tabs()->Get(0)->Text(), text);
    TNote* other = newNote(QStringLiteral("Other"), {QStringLiteral("other")});
    OutlookToNote(*FStore, folder(), id, *other);
    QCOMPARE(other->Title(), QStringLiteral("Long"));
    QCOMPARE(other->Tabs()->Get(0)->Text(), text);

    setBody(id, QStringLiteral("Long, edited\r\n") + text);
    QStringList log;
    {
        TMappingLogScope scope([&log](const QString& line) { log << line; });
        OutlookToNote(*FStore, folder(), id, *note);
    }
    QCOMPARE(log, QStringList());
    storeAndLoad(note);
    TNote* loaded = FLoaded->FindNote(note->idItem());
    QVERIFY(loaded);
    QCOMPARE(loaded->Title(), QStringLiteral("Long, edited"));
    QCOMPARE(loaded->Tabs()->Get(0)->Text(), text);
}

// Older versions cut bodies to 65536 characters, so Outlook may hold a cut
// copy of a longer note. An edit there keeps what lies beyond the cut in
// ORPA and the run's log says so; a whole copy is taken as it is.
void TestNoteMap::olderCutCopy_data() {
    QTest::addColumn<QString>("outlook"); // the body Outlook holds, from the whole body
    QTest::addColumn<QString>("tab");     // the tab afterwards, from the whole tab
    QTest::addColumn<bool>("logged");

    // Placeholders: W the whole body, C the older version's cut copy of it,
    // T the whole tab; "W-200" the whole body without its last 200 characters.
    QTest::newRow("cut copy, untouched") << "C"
                                         << "T" << true;
    QTest::newRow("cut copy, first line edited") << "!C"
                                                 << "T" << true;
    QTest::newRow("cut copy, a line added at its end") << "C+"
                                                       << "T+" << true;
    QTest::newRow("whole copy, first line edited") << "!W"
                                                   << "T" << false;
    QTest::newRow("whole copy, end deleted") << "W-200"
                                             << "T-200" << false;
}

void TestNoteMap::olderCutCopy() {
    QFETCH(QString, outlook);
    QFETCH(QString, tab);
    QFETCH(bool, logged);

    const QString text = NumberedLines(125000);
    const QString whole = QStringLiteral("Long\r\n") + text;
    const QString added = QStringLiteral("\r\nAdded in Outlook");
    const QString cut = whole.left(OlderNoteBodyLimit);
    QString body;
    if (outlook == QStringLiteral("C")) body = cut;
    if (outlook == QStringLiteral("!C")) body = QStringLiteral("Long, edited") + cut.mid(4);
    if (outlook == QStringLiteral("C+")) body = cut + added;
    if (outlook == QStringLiteral("!W")) body = QStringLiteral("Long, edited") + whole.mid(4);
    if (outlook == QStringLiteral("W-200")) body = whole.chopped(200);
    QString expected;
    if (tab == QStringLiteral("T")) expected = text;
    if (tab == QStringLiteral("T+")) expected = cut.mid(6) + added + whole.mid(OlderNoteBodyLimit);
    if (tab == QStringLiteral("T-200")) expected = text.chopped(200);

    TNote* note = newNote(QStringLiteral("Long"), {text});
    const QByteArray id = setBody({}, body);
    QStringList log;
    {
        TMappingLogScope scope([&log](const QString& line) { log << line; });
        OutlookToNote(*FStore, folder(), id, *note);
    }
    QCOMPARE(note->Tabs()->Get(0)->Text().size(), expected.size());
    QCOMPARE(note->Tabs()->Get(0)->Text(), expected);
    QCOMPARE(note->Title(), body.left(body.indexOf(u'\r')));
    QCOMPARE(log.size(), logged ? 1 : 0);
    if (logged)
        QVERIFY2(log[0].contains(QStringLiteral("beyond the cut are kept in ORPA")), qPrintable(log[0]));
}

// --- Notes made by hand -------------------------------------------------------

// Users and tests make sticky notes with the provider's admin tool: message
// class, body and colour by hand; dump shows what the mapping wrote.
void TestNoteMap::noteMadeWithStoreTool() {
    const QString pst = FEnv->file(QStringLiteral("Hand.pst"));
    FEnv->localmapi({QStringLiteral("new-store"), pst});
    const QString color = QStringLiteral("{0006200E-0000-0000-C000-000000000046}:0x8B00:PT_LONG");
    const QString id = FEnv->localmapi({QStringLiteral("put"), pst, QStringLiteral("Notes")},
                                       "0x001A001F=IPM.StickyNote\n"
                                       "0x1000001F=Call Anna\\r\\nabout the \\\"offer\\\"\\nand lunch\n" +
                                           color.toLatin1() + "=1\n")
                           .trimmed();
    QVERIFY(!id.isEmpty());
    const QString dumped = FEnv->localmapi({QStringLiteral("dump"), pst, id});
    QVERIFY2(dumped.contains(QStringLiteral("0x001A001F\tIPM.StickyNote\n")), qPrintable(dumped));
    QVERIFY2(dumped.contains(color + QStringLiteral("\t1\n")), qPrintable(dumped));

    TMsgStore store(MAPISession(), pst, false, std::nullopt, false);
    TMAPIPtr<IMAPIFolder> notes;
    DB_TRY(notes = OpenDefaultFolder(store, TOutlookDefFolder::olFolderNotes, MAPI_BEST_ACCESS));
    TNote* note = newNote(QString(), {});
    OutlookToNote(store, notes.get(), ToBytes(id), *note);
    QCOMPARE(note->Title(), QStringLiteral("Call Anna"));
    QCOMPARE(note->Tabs()->Get(0)->Text(), QStringLiteral("about the \"offer\"\nand lunch"));

    NoteToOutlook(*note, store, notes.get(), ToBytes(id));
    const QString after = FEnv->localmapi({QStringLiteral("dump"), pst, id});
    QVERIFY2(after.contains(color + QStringLiteral("\t3\n")), qPrintable(after));
    QVERIFY2(after.contains(QStringLiteral("0x0037001F\tCall Anna\n")), qPrintable(after));
}

// --- Round trips ----------------------------------------------------------------

void TestNoteMap::roundTrip_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<bool>("isPrivate");
    QTest::newRow("multi-line") << "Meeting notes"
                                << "Line one\r\nLine two\r\n\r\n- point" << false;
    QTest::newRow("unicode")
        << QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442 \u4f60\u597d %1").arg(Emoji)
        << QStringLiteral("\u00c4rger \u2013 \u00df\r\n\u05e9\u05dc\u05d5\u05dd") << true;
    QTest::newRow("empty tab") << "Only a title"
                               << "" << false;
    QTest::newRow("empty title") << ""
                                 << "Text without title" << true;
    QTest::newRow("markup characters") << "a < b & c > d"
                                       << "<b>not bold</b> &amp;" << false;
}

void TestNoteMap::roundTrip() {
    QFETCH(QString, title);
    QFETCH(QString, tab);
    QFETCH(bool, isPrivate);

    TNote* note = newNote(title, {tab});
    note->setCreated(EncodeDateTime(2022, 12, 31, 23, 15, 0));
    if (isPrivate) note->setStatus(TItemStatus::isPrivate);
    NoteToOutlook(*note, *FStore, folder(), {});
    const QByteArray id = lastItemID();

    TNote* back = newNote(QStringLiteral("Other"), {QStringLiteral("other")});
    OutlookToNote(*FStore, folder(), id, *back);
    QCOMPARE(back->Title(), title);
    QCOMPARE(back->Tabs()->Get(0)->Text(), tab);
    QCOMPARE(back->Status() == TItemStatus::isPrivate, isPrivate);
    QCOMPARE(back->Created(), EncodeDateTime(2022, 12, 31, 23, 15, 0));
}

QTEST_GUILESS_MAIN(TestNoteMap)
#include "test_notemap.moc"
