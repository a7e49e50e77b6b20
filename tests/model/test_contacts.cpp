// Contacts and groups against a real throw-away database: the packed values,
// field definitions, subjects, dates, pictures, groups and whole lists.

#include "database/loginrights.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/twritetransaction.h"
#include "dbfixture.h"
#include "languagefixture.h"
#include "model/contacts.h"
#include "platformsandbox.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using testsupport::TPlatformSandbox;

namespace {

// Restores the rights the tests change.
struct TRightsGuard {
    // Copies the global rights when the guard is built and writes them back in the destructor.
    // Tests that clear rights therefore leave the next tests unaffected, even when a failed
    // QCOMPARE returns from the test early.
    TLoginRights saved = LoginRights();
    ~TRightsGuard() { LoginRights() = saved; }
};

// Sixteen bytes: the six-byte header text followed by ten 0x01 bytes. The pictureFormats row named
// gif expects this to be recognised, and the picture tests compare the stored data against it byte
// for byte.
QByteArray gif() {
    return QByteArray("GIF89a") + QByteArray(10, '\x01');
}

} // namespace

// Qt Test runs these slots in declaration order, between initTestCase and cleanupTestCase. Every
// test shares one database, so rows and field definitions written by one test stay for the later
// ones. For that reason each storing test works in its own account (11, 12, 13, 14, 20, 25, 30,
// 40, 50, 60, 61), and load() by account never mixes contacts from different tests.
class TestContacts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void packedEntries_data();
    void packedEntries();
    void fiveByteValuePacks();
    void boundaryInsideAnEntry();
    void longValueCutAtCharacter();
    void unknownAndDisabledValuesDropped();

    void dateWithoutYear_data();
    void dateWithoutYear();
    void lineBreaksAndSubject();
    void choiceKinds();
    void itemLinksStoredAsIDs();

    void fieldNamesAndKinds();
    void enablingMovesToEndOfEnabledBlock();
    void userAddressBlock();
    void refusedUnderContactFieldsReadOnly();
    void disablingFieldDropsValues();

    void pictureFormats_data();
    void pictureFormats();
    void pictureStoredAndCleared();

    void groupsFollowNames();
    void thousandContactsOneTransaction();
    void storeAfterRolledBackStore();
    void streamRoundTrip();
    void assignAcrossLists();

private:
    // Builds a fresh list for the account and replaces FLoaded, which destroys the list from the
    // previous call. A returned pointer is valid only until the next load().
    TContactList* load(int32_t account, bool group = false);
    // Holds the date format and language that contacts use for display and parsing.
    std::unique_ptr<TPlatformSandbox> FBox;
    // Fixed clock, so creation and change stamps are predictable; itemLinksStoredAsIDs advances it
    // on purpose.
    std::unique_ptr<orpa::clock::TFixedClock> FClock;
    // Temporary directory that holds the database file for the whole run.
    QTemporaryDir FDir;
    std::unique_ptr<TDB> FDB;
    // The list from the latest load(). It is built on FDB, so cleanupTestCase frees it before the
    // database.
    std::unique_ptr<TContactList> FLoaded;
};

void TestContacts::initTestCase() {
    FBox = std::make_unique<TPlatformSandbox>();
    // This format is the baseline: dateWithoutYear switches formats per row and always puts this
    // one back.
    FBox->systemInfo->dateFormat = QStringLiteral("dd.MM.yyyy");
    QVERIFY(testsupport::loadEnglish(*FBox));
    // All tests see 2024-05-06 10:00:00 as the current time until a test advances the clock.
    FClock = std::make_unique<orpa::clock::TFixedClock>(EncodeDateTime(2024, 5, 6, 10, 0, 0));
    const QString path = FDir.filePath(QStringLiteral("contacts.orpa"));
    DB_TRY(testsupport::createDatabase(path));
    DB_TRY(FDB = testsupport::connectDB(path));
    // Every write in the tests runs as user 1.
    FDB->setUserID(1);
}

// Tears down in reverse dependency order: the list before the database it uses, and the database
// before the clock and the sandbox.
void TestContacts::cleanupTestCase() {
    FLoaded.reset();
    FDB.reset();
    FClock.reset();
    FBox.reset();
}

// group selects a list of groups instead of contacts; each kind has its own field set.
TContactList* TestContacts::load(int32_t account, bool group) {
    FLoaded = std::make_unique<TContactList>(FDB.get(), group);
    FLoaded->LoadAccount(account);
    return FLoaded.get();
}

// --- Packed values ----------------------------------------------------------

void TestContacts::packedEntries_data() {
    // A packing is a run of entries, each made of 8 hex digits of field id, 4 hex digits of value
    // length in bytes, then the value. For example, "000000010003Ann" gives id 1, length 3, value
    // "Ann".
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<TPackedField>>("expected");
    QTest::newRow("two entries") << QByteArray("000000010003Ann000000020005Smith")
                                 << QList<TPackedField>{{1, "Ann"}, {2, "Smith"}};
    // Lower-case digits parse like upper-case ones: "0000000f" is id 15, "0002" is length 2, and
    // the value is "65".
    QTest::newRow("lower-case hex") << QByteArray("0000000f000265") << QList<TPackedField>{{15, "65"}};
    // The 'x' counts as digit 0, so the id reads as 0 and the entry is kept rather than rejected.
    QTest::newRow("non-hex digit counts as 0")
        << QByteArray("0000000x0001A") << QList<TPackedField>{{0, "A"}};
    // The length claims 9 bytes but only 3 follow; the parser keeps the 3 bytes it has instead of
    // dropping the entry.
    QTest::newRow("entry past the end keeps its bytes")
        << QByteArray("000000010009Ann") << QList<TPackedField>{{1, "Ann"}};
    // After the first entry, "0000" is shorter than the 12-byte header, so it yields no entry.
    QTest::newRow("short tail ignored") << QByteArray("000000010001A0000") << QList<TPackedField>{{1, "A"}};
    QTest::newRow("empty") << QByteArray() << QList<TPackedField>{};
}

void TestContacts::packedEntries() {
    QFETCH(QByteArray, data);
    QFETCH(QList<TPackedField>, expected);
    QCOMPARE(ParseContactFieldsData(data), expected);
}

// Checks one short value from packing through to the three columns of its stored row.
void TestContacts::fiveByteValuePacks() {
    TContactList list(FDB.get(), false);
    list.setDefaultidAccount(11);
    TContact* c = list.AddNew();
    c->SetFieldByID(fidLastName, QStringLiteral("Smith"));
    // Last name packs as id 2, length 5 ("0005"), then the five bytes of "Smith".
    QCOMPARE(c->PackFields(), QByteArray("000000020005Smith"));
    DB_TRY(list.Store());
    // toLatin1 is enough here because the packing is plain ASCII.
    const QByteArray stored =
        FDB->ReadFieldAsString(QStringLiteral("select FieldsData from Contacts where idContact=:P0"),
                               c->idItem())
            .toLatin1();
    QCOMPARE(stored, QByteArray("000000020005Smith"));
    // coalesce turns NULL into "-": when the packing fits in the first column, the second column
    // stays NULL rather than holding an empty string.
    QVERIFY(FDB->ReadFieldAsString(
                QStringLiteral("select coalesce(FieldsData2,'-') from Contacts where idContact=:P0"),
                c->idItem()) == QStringLiteral("-"));
    // With only a last name set, the subject is that name alone.
    QCOMPARE(FDB->ReadFieldAsUTF8String(
                 QStringLiteral("select Subject from Contacts where idContact=%1").arg(c->idItem())),
             QStringLiteral("Smith"));
}

void TestContacts::boundaryInsideAnEntry() {
    TContactList list(FDB.get(), false);
    list.setDefaultidAccount(12);
    TContact* c = list.AddNew();
    // Entry 1 ends at 12 + 2000 bytes; entry 2's value (two-byte characters)
    // crosses byte 3000, splitting one of its characters between the columns.
    const QString first = QString(2000, u'a');
    // U+00E9 takes two UTF-8 bytes, so the last name is 1500 characters but 3000 bytes.
    const QString last = QString(1500, QChar(0x00E9));
    c->SetFieldByID(fidFirstName, first);
    c->SetFieldByID(fidLastName, last);
    // Notes keep their CR LF; unlike name fields, they are not flattened to spaces.
    c->SetFieldByID(fidNotes, QStringLiteral("line 1\r\nline 2"));
    DB_TRY(list.Store());

    // Reads both columns as raw bytes, so the split can be checked without any character decoding.
    TQuery sql = FDB->PrepareReadSQL(
        QStringLiteral("select FieldsData,FieldsData2 from Contacts where idContact=:P0"));
    sql->Params(0).setAsInt64(c->idItem());
    sql->ExecQuery();
    const QByteArray part1 = sql->Fields(0).asBytes();
    const QByteArray part2 = sql->Fields(1).asBytes();
    sql->Close();
    // The first column is filled to exactly FieldsDataSize bytes, whatever characters lie there.
    // Joining the second column back on gives PackFields unchanged, so the loader must concatenate
    // before parsing.
    QCOMPARE(part1.size(), FieldsDataSize);
    QCOMPARE(part1 + part2, c->PackFields());

    TContactList* loaded = load(12);
    QCOMPARE(loaded->Count(), 1);
    QCOMPARE(loaded->Get(0)->GetFieldByID(fidFirstName), first);
    QCOMPARE(loaded->Get(0)->GetFieldByID(fidLastName), last);
    QCOMPARE(loaded->Get(0)->GetFieldByID(fidNotes), QStringLiteral("line 1\r\nline 2"));
    // The subject column holds 200 bytes: the stored subject is cut there.
    QCOMPARE(loaded->Get(0)->Subject(), QString(200, u'a'));
    // A contact built by loading is not marked modified.
    QVERIFY(!loaded->Get(0)->Modified());
}

void TestContacts::longValueCutAtCharacter() {
    // 30000 three-byte characters: far beyond the 4-digit length.
    const QString euro(30000, QChar(0x20AC));
    // 30000 times 3 is 90000 bytes, but four hex digits can state at most 65535 (FFFF).
    // PackContactField must therefore cut the value.
    const QByteArray entry = PackContactField(fidNotes, euro);
    QCOMPARE(entry.left(12), QByteArray("00000063FFFF")); // 21845 whole characters are exactly 65535 bytes
    const QList<TPackedField> parsed = ParseContactFieldsData(entry);
    QCOMPARE(parsed.size(), 1);
    // The cut value is no larger than MaxPackedValueBytes, and its size is a multiple of 3, so no
    // euro sign is split.
    QVERIFY(parsed[0].Value.size() <= MaxPackedValueBytes);
    QCOMPARE(parsed[0].Value.size() % 3, 0);
    QCOMPARE(QString::fromUtf8(parsed[0].Value), QString(MaxPackedValueBytes / 3, QChar(0x20AC)));
    // A supplementary character (4 bytes) is never split either.
    QCOMPARE(Utf8Cut(QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600"), 5), QByteArray("ab"));

    TContactList list(FDB.get(), false);
    list.setDefaultidAccount(13);
    TContact* c = list.AddNew();
    c->SetFieldByID(fidNotes, euro);
    // The company entry follows the cut notes entry; reading it back proves that the stated length
    // of the cut entry matches its bytes.
    c->SetFieldByID(fidCompany, QStringLiteral("Big"));
    DB_TRY(list.Store());
    TContactList* loaded = load(13);
    QCOMPARE(loaded->Get(0)->GetFieldByID(fidNotes), QString(MaxPackedValueBytes / 3, QChar(0x20AC)));
    QCOMPARE(loaded->Get(0)->GetFieldByID(fidCompany), QStringLiteral("Big"));
}

// Writes the row with plain SQL, bypassing TContact, so the packing can hold entries that the
// contact API would never produce.
void TestContacts::unknownAndDisabledValuesDropped() {
    // Field 13 exists but is disabled; 7777 is no field at all.
    const QByteArray packed = PackContactField(fidFirstName, QStringLiteral("Eve")) +
                              PackContactField(13, QStringLiteral("x@y")) +
                              PackContactField(7777, QStringLiteral("?"));
    // The insert is committed before loading so the loader sees the row.
    TWriteTransaction transaction(*FDB);
    TQuery sql = FDB->PrepareWriteSQL(
        1, QStringLiteral(
               "insert into Contacts (idContact,idAccount,Subject,FieldsData) values(:P0,14,'Eve',:P1)"));
    sql->Params(0).setAsInt64(4242);
    sql->Params(1).setAsBytes(packed);
    sql->ExecQuery();
    transaction.Commit();
    TContactList* loaded = load(14);
    QCOMPARE(loaded->Count(), 1);
    QCOMPARE(loaded->Get(0)->GetFieldByID(fidFirstName), QStringLiteral("Eve"));
    // The value for disabled field 13 is dropped on load, so it reads empty.
    QCOMPARE(loaded->Get(0)->GetFieldByID(13), QString());
    // Repacking yields only the first-name entry: the disabled and unknown entries are gone, not
    // just hidden.
    QCOMPARE(loaded->Get(0)->PackFields(), PackContactField(fidFirstName, QStringLiteral("Eve")));
}

// --- Values -----------------------------------------------------------------

void TestContacts::dateWithoutYear_data() {
    // Per row: the system date format, what the user types, what the field shows afterwards, and
    // the expected packing (empty when nothing is stored).
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("packed");
    // In day.month order, "5.3." is 5 March. The shown text drops the year part of the format, and
    // the packing is field 15 with the two-byte value "65".
    QTest::newRow("day.month") << "dd.MM.yyyy"
                               << "5.3."
                               << "05.03" << QByteArray("0000000F000265");
    // Month-first order reads "3/5" as 5 March as well, giving the same packing as the previous
    // row: the packed value does not depend on the display format.
    QTest::newRow("month/day") << "M/d/yyyy"
                               << "3/5"
                               << "3/5" << QByteArray("0000000F000265");
    // A date with a year packs as a five-byte value instead of the two bytes of a yearless date.
    QTest::newRow("full date") << "dd.MM.yyyy"
                               << "05.03.2001"
                               << "05.03.2001" << QByteArray("0000000F000536955");
    // The C locale's short date has a month name, which would not read back:
    // the value is held with the month's number.
    QTest::newRow("month name format") << "d MMM yyyy"
                                       << "5.3.2001"
                                       << "5 03 2001" << QByteArray("0000000F000536955");
    QTest::newRow("month name format, no year") << "d MMM yyyy"
                                                << "5.3"
                                                << "5 03" << QByteArray("0000000F000265");
    // 31 February is no date, so nothing is stored and nothing is shown.
    QTest::newRow("impossible") << "dd.MM.yyyy"
                                << "31.02."
                                << "" << QByteArray();
    QTest::newRow("no date") << "dd.MM.yyyy"
                             << "soon"
                             << "" << QByteArray();
}

void TestContacts::dateWithoutYear() {
    QFETCH(QString, format);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QByteArray, packed);
    // LoadSettings must run after the format changes so that contacts parse and show dates in it.
    // The guard restores the baseline and reloads, even when a QCOMPARE leaves early.
    FBox->systemInfo->dateFormat = format;
    LoadSettings();
    const auto restore = qScopeGuard([this] {
        FBox->systemInfo->dateFormat = QStringLiteral("dd.MM.yyyy");
        LoadSettings();
    });

    TContactList list(FDB.get(), false);
    list.setDefaultidAccount(20);
    TContact* c = list.AddNew();
    c->SetFieldByID(fidBirthday, typed);
    QCOMPARE(c->GetFieldByID(fidBirthday), shown);
    // DateFieldChanged names the changed date field by its id as text, and only when a date was
    // actually set.
    QCOMPARE(c->DateFieldChanged(), shown.isEmpty() ? QStringList() : QStringList{QStringLiteral("15")});
    QCOMPARE(c->PackFields(), packed);
    if (!shown.isEmpty()) {
        TDateTime date;
        QVERIFY(ContactDateFromText(c->GetFieldByID(fidBirthday), date));
        // typed.size() > 6 separates the rows with a year ("05.03.2001" and "5.3.2001", 10 and 8
        // characters) from the yearless ones (at most 4). A yearless date is read back as 5 March
        // 1900.
        QCOMPARE(date, typed.size() > 6 ? EncodeDate(2001, 3, 5) : EncodeDate(1900, 3, 5));
        // Pins the number behind the yearless packing "65" above.
        QCOMPARE(EncodeDate(1900, 3, 5), 65.0);
    }
    c->SetFieldByID(fidLastName, QStringLiteral("Date"));
    DB_TRY(list.Store());
    TContactList* loaded = load(20);
    QCOMPARE(loaded->Get(0)->GetFieldByID(fidBirthday), shown);
    // Every data row stores into account 20. Deleting its rows keeps load(20)->Get(0) on the
    // contact of the current row.
    FDB->ExecWriteSQL(1, QStringLiteral("delete from Contacts where idAccount=20"));
}

// The list has no account and is never stored; only in-memory behaviour is checked.
void TestContacts::lineBreaksAndSubject() {
    TContactList list(FDB.get(), false);
    TContact* c = list.AddNew();
    c->SetFieldByID(fidCompany, QStringLiteral("ACME"));
    // With no name fields set, the subject falls back to the company.
    QCOMPARE(c->Subject(), QStringLiteral("ACME"));
    QVERIFY(c->SubjectChanged());
    QCOMPARE(c->FullName(), QStringLiteral("ACME"));

    // CR, LF and tab each become one space: "Ann\r\nMarie\t" turns into "Ann  Marie ", with two
    // spaces for CR LF and one trailing space for the tab.
    c->SetFieldByID(fidFirstName, QStringLiteral("Ann\r\nMarie\t"));
    QCOMPARE(c->GetFieldByID(fidFirstName), QStringLiteral("Ann  Marie "));
    // The subject trims the trailing space that the stored first name keeps.
    QCOMPARE(c->Subject(), QStringLiteral("Ann  Marie"));
    c->SetFieldByID(fidLastName, QStringLiteral("<Lee>"));
    // The subject is the first name, a space, then the last name: "Ann  Marie " + " " + "<Lee>"
    // gives the two spaces before "<Lee>".
    QCOMPARE(c->Subject(), QStringLiteral("Ann  Marie  <Lee>"));
    // The HTML getter escapes angle brackets; the plain getter and the subject keep them raw.
    QCOMPARE(c->GetFieldByIDHTML(fidLastName), QStringLiteral("&lt;Lee&gt;"));
    // ShortText is the subject, then CR LF, then the company.
    QCOMPARE(c->ShortText(), QStringLiteral("Ann  Marie  <Lee>\r\nACME"));

    c->SetFieldByID(fidNotes, QStringLiteral("one\r\ntwo"));
    QCOMPARE(c->GetFieldByID(fidNotes), QStringLiteral("one\r\ntwo"));

    // Tagged values set directly: the plain value loses the mark-up.
    c->SetFieldByIDHTML(fidCompany, QStringLiteral("<b>Big</b> Co"));
    QCOMPARE(c->GetFieldByID(fidCompany), QStringLiteral("Big Co"));
    QCOMPARE(c->GetFieldByIDHTML(fidCompany), QStringLiteral("<b>Big</b> Co"));

    // Tags set as space-separated words read back comma-separated.
    c->setTags(QStringLiteral("a b"));
    QCOMPARE(c->GetFieldByID(fidTags), QStringLiteral("a, b"));
    // The created field shows Created() with seconds, in a fixed layout independent of the system
    // date format.
    QCOMPARE(c->GetFieldByID(fidCreated),
             FormatDateTime(QStringLiteral("dd.MM.yyyy hh:mm:ss"), c->Created()));
    // FullText puts each value on its own line and uses the stored first name with its trailing
    // space, not the trimmed subject.
    QVERIFY(c->FullText().startsWith(QStringLiteral("Ann  Marie \r\n<Lee>\r\n")));
    // After the notes' own line break comes a blank line, then the tags as the last line.
    QVERIFY(c->FullText().endsWith(QStringLiteral("one\r\ntwo\r\n\r\na, b")));

    // A refused change under network rights leaves everything as it is.
    TRightsGuard guard;
    // No full access and an empty write mask: value changes are refused without any error.
    LoginRights().FullAccess = false;
    LoginRights().WriteAccessMask = 0;
    c->SetFieldByID(fidFirstName, QStringLiteral("Bob"));
    QCOMPARE(c->GetFieldByID(fidFirstName), QStringLiteral("Ann  Marie "));
}

// The four fields are added only to this list's definitions and are never stored.
void TestContacts::choiceKinds() {
    TContactList list(FDB.get(), false);
    TContactFieldList* fields = list.Fields();
    const int yesNo = fields->AddField(QStringLiteral("Vegetarian"), TFieldType::ftYesNo);
    // Index 0 is "No" and index 1 is "Yes"; the SetFieldHTML step below shows the held form is
    // this index.
    fields->Get(yesNo)->setValues({QStringLiteral("No"), QStringLiteral("Yes")});
    const int check = fields->AddField(QStringLiteral("Sports"), TFieldType::ftCheckList);
    fields->Get(check)->setValues({QStringLiteral("Golf"), QStringLiteral("Polo"), QStringLiteral("Chess")});
    const int combo = fields->AddField(QStringLiteral("Size"), TFieldType::ftComboBox);
    fields->Get(combo)->setValues({QStringLiteral("S"), QStringLiteral("M")});
    const int box = fields->AddField(QStringLiteral("VIP"), TFieldType::ftCheckBox);

    TContact* c = list.AddNew();
    QCOMPARE(c->GetField(yesNo), QStringLiteral("Yes")); // no value yet
    c->SetField(yesNo, QStringLiteral("No"));
    QCOMPARE(c->GetField(yesNo), QStringLiteral("No"));
    c->SetField(yesNo, QStringLiteral("Yes"));
    QCOMPARE(c->GetField(yesNo), QStringLiteral("Yes"));
    // "0" goes in as the held form without translation and reads back as the first entry, "No".
    c->SetFieldHTML(yesNo, QStringLiteral("0")); // the held form passes unchanged
    QCOMPARE(c->GetField(yesNo), QStringLiteral("No"));

    // Entries are trimmed and "Darts", which is not in the list, is dropped. The rest keep their
    // typed order, Polo before Golf, not the order of the value list.
    c->SetField(check, QStringLiteral(" Polo, Darts,Golf"));
    QCOMPARE(c->GetField(check), QStringLiteral("Polo, Golf"));
    // A value outside the combo box list is not stored, so the field reads empty.
    c->SetField(combo, QStringLiteral("XL"));
    QCOMPARE(c->GetField(combo), QString());
    c->SetField(combo, QStringLiteral("M"));
    QCOMPARE(c->GetField(combo), QStringLiteral("M"));
    // Setting a check box to "x" reads back as "Yes".
    c->SetField(box, QStringLiteral("x"));
    QCOMPARE(c->GetField(box), QStringLiteral("Yes"));
}

void TestContacts::itemLinksStoredAsIDs() {
    // The link names this database itself, which is what lets the store turn it into a link row.
    const QString link = QStringLiteral("orpa://%1/notes/123").arg(FDB->DatabaseName());
    const QString text = QStringLiteral("see <a href=\"%1\">the note</a>").arg(link);
    TContactList list(FDB.get(), false);
    list.setDefaultidAccount(25);
    TContact* c = list.AddNew();
    // The HTML setter keeps the anchor; the plain getter shows only the anchor text.
    c->SetFieldByIDHTML(22, text);
    c->SetFieldByID(fidLastName, QStringLiteral("Linked"));
    QCOMPARE(c->GetFieldByID(22), QStringLiteral("see the note"));
    // The change stamp is set by hand and the clock is moved an hour on. Store must keep the
    // stamp, since rewriting the links is no user change.
    const TDateTime changed = EncodeDateTime(2020, 1, 2, 3, 4, 5);
    c->setLastChanged(changed);
    FClock->advanceSeconds(3600);
    DB_TRY(list.Store());
    QCOMPARE(c->LastChanged(), changed); // rebuilding the links is no change

    // The Links row holds only the path after the database name.
    QCOMPARE(FDB->ReadFieldAsString(QStringLiteral("select Link from Links where idItem=:P0"), c->idItem()),
             QStringLiteral("/notes/123"));
    const int64_t idLink =
        FDB->ReadFieldAsInt64(QStringLiteral("select idLink from Links where idItem=:P0"), c->idItem());
    const QString stored = FDB->ReadFieldAsString(
        QStringLiteral("select FieldsData from Contacts where idContact=:P0"), c->idItem());
    // The stored packing refers to the link by its idLink, and the full URL appears nowhere in it.
    QVERIFY(stored.contains(QStringLiteral("<a href=\"%1\">").arg(idLink)));
    QVERIFY(!stored.contains(QStringLiteral("orpa://")));
    QCOMPARE(FDB->ReadFieldAsDateTime(QStringLiteral("select LastChanged from Contacts where idContact=:P0"),
                                      c->idItem()),
             changed);

    TContactList* loaded = load(25);
    TContact* back = loaded->Get(0);
    QCOMPARE(back->GetFieldByID(22), QStringLiteral("see the note"));
    // Loading turns the id back into the full URL, so the HTML equals the original text.
    QCOMPARE(back->GetFieldByIDHTML(22), text);
    // Changing another value keeps the link (it is written back as an id again).
    back->SetFieldByID(fidLastName, QStringLiteral("Relinked"));
    DB_TRY(loaded->Store());
    QCOMPARE(load(25)->Get(0)->GetFieldByIDHTML(22), text);
}

// --- Field definitions ------------------------------------------------------

void TestContacts::fieldNamesAndKinds() {
    TContactList list(FDB.get(), false);
    TContactFieldList* fields = list.Fields();
    // The enabled fields form a block at the front of the list, and notes is its last field.
    QCOMPARE(fields->Get(fields->EnabledCount() - 1)->idField(), fidNotes);
    struct Case {
        int32_t id;
        TFieldType kind;
        const char* name;
    };
    const Case cases[] = {
        {fidFirstName, TFieldType::ftText, "First name"},
        {3, TFieldType::ftPhone, "Mobile phone"},
        {5, TFieldType::ftInternet, "E-mail"},
        {6, TFieldType::ftAddress, "Street"},
        {28, TFieldType::ftAddress, "City"},
        {fidBirthday, TFieldType::ftDate, "Birthday"},
        {fidNotes, TFieldType::ftText, "Notes"},
    };
    for (const Case& k : cases) {
        const TContactField* field = fields->FindField(k.id);
        QVERIFY2(field, qPrintable(QString::number(k.id)));
        QCOMPARE(field->Kind(), k.kind);
        QCOMPARE(field->Name(), QString::fromUtf8(k.name));
    }
    // Field 28 belongs to the address block whose parent id is 27; the block's name is shown
    // through AddressName.
    QCOMPARE(fields->FindField(28)->idParent(), 27);
    QCOMPARE(fields->FindField(28)->AddressName(), QStringLiteral("Business address"));
    // Looking up "Home address" as an address name finds the same index as field 6.
    QCOMPARE(fields->IndexOfField(QStringLiteral("Home address"), TFieldType::ftAddress, false),
             fields->IndexOfField(6, false));

    // A name equal to the default text is kept empty (it follows the language).
    fields->FindField(3)->setName(QStringLiteral("Mobile phone"));
    QCOMPARE(fields->FindField(3)->StoredName(), QString());
    fields->FindField(3)->setName(QStringLiteral("Cell"));
    QCOMPARE(fields->FindField(3)->Name(), QStringLiteral("Cell"));
    // The address name is shared within a block: renaming it through field 6 changes what field 9
    // reports, while field 6's own name stays "Street".
    fields->FindField(6)->setAddressName(QStringLiteral("Home"));
    QCOMPARE(fields->FindField(9)->AddressName(), QStringLiteral("Home"));
    QCOMPARE(fields->FindField(6)->Name(), QStringLiteral("Street"));

    // A group list has its own field set: it has the group name but no first name.
    TContactList groups(FDB.get(), true);
    QVERIFY(groups.Fields()->FindField(fidGroupName));
    QVERIFY(!groups.Fields()->FindField(fidFirstName));
    // Field 86 is an address field whose block is named plainly "Address".
    QCOMPARE(groups.Fields()->FindField(86)->AddressName(), QStringLiteral("Address"));
}

void TestContacts::enablingMovesToEndOfEnabledBlock() {
    TContactList list(FDB.get(), false);
    TContactFieldList* fields = list.Fields();
    const int enabled = fields->EnabledCount();
    // Field 13 starts out disabled, since its index lies outside the enabled block.
    QVERIFY(fields->IndexOfField(13, false) >= enabled);
    list.setDefaultidAccount(30);
    TContact* c = list.AddNew();
    c->SetFieldByID(fidFirstName, QStringLiteral("Kim"));
    // Setting a value on a disabled field enables it and moves it to the first position after the
    // old enabled block, at index `enabled`.
    c->SetFieldByID(13, QStringLiteral("kim@example.org")); // disabled: enabled on the way
    QCOMPARE(fields->EnabledCount(), enabled + 1);
    QCOMPARE(fields->Get(enabled)->idField(), 13);
    QCOMPARE(c->GetField(enabled), QStringLiteral("kim@example.org"));
    QCOMPARE(c->GetFieldByID(fidFirstName), QStringLiteral("Kim"));

    DB_TRY(list.Store()); // the definitions are stored first
    TContactList* loaded = load(30);
    QCOMPARE(loaded->Count(), 1);
    QVERIFY(loaded->Fields()->IndexOfField(13, true) >= 0);
    QCOMPARE(loaded->Get(0)->GetFieldByID(13), QStringLiteral("kim@example.org"));
    // Leave the definitions as they were for the other tests.
    loaded->Fields()->DeleteField(13, true);
    DB_TRY(loaded->Fields()->Store());
}

void TestContacts::userAddressBlock() {
    TContactList list(FDB.get(), false);
    TContactFieldList* fields = list.Fields();
    // Ids in use before the block is added, to prove the new ids are fresh.
    QSet<int32_t> before;
    for (int i = 0; i < fields->Count(); ++i)
        before << fields->Get(i)->idField();
    const int enabled = fields->EnabledCount();

    // Returns the index of the block's first field, placed at the end of the enabled block.
    const int first = fields->AddAddress(QStringLiteral("Holiday house"), 0);
    QCOMPARE(first, enabled);
    const int32_t block = fields->Get(first)->idField();
    // The new block starts at id 10000 or above, and none of the ids from block-1 to block+5 was
    // in use before.
    QVERIFY(block >= 10000);
    for (int32_t id = block - 1; id <= block + 5; ++id)
        QVERIFY(!before.contains(id));
    // A block is five address fields with consecutive ids, each with the first field's id as its
    // parent.
    for (int k = 0; k < 5; ++k) {
        const TContactField* field = fields->Get(first + k);
        QCOMPARE(field->idField(), block + k);
        QCOMPARE(field->Kind(), TFieldType::ftAddress);
        QCOMPARE(field->idParent(), block);
    }
    QCOMPARE(fields->EnabledCount(), enabled + 5);
    // Field names inside a block are prefixed with the block name.
    QCOMPARE(fields->Get(first + 1)->Name(), QStringLiteral("Holiday house City"));
    // Asking again finds the block instead of making another one.
    QCOMPARE(fields->AddAddress(QStringLiteral("Holiday house"), 0), first);
    // Adds a sixth field to the existing block; as the lookup shows, its full name also takes the
    // block name as prefix.
    const int extra = fields->AddAddressField(QStringLiteral("Gate code"), block, 0);
    QCOMPARE(fields->Get(extra)->idParent(), block);
    QCOMPARE(fields->IndexOfAddressField(QStringLiteral("Holiday house Gate code"), block, true), extra);

    TContact* c = list.AddNew();
    c->SetField(first, QStringLiteral("1 Beach Rd"));
    c->SetField(first + 1, QStringLiteral("Sandy"));
    c->SetFieldByID(fidFirstName, QStringLiteral("Al"));
    // FullText lists only fields that have values, in field order: the first name, then the two
    // address lines.
    QCOMPARE(c->FullText(), QStringLiteral("Al\r\n1 Beach Rd\r\nSandy"));
}

void TestContacts::refusedUnderContactFieldsReadOnly() {
    TContactList list(FDB.get(), false);
    TContactFieldList* fields = list.Fields();
    TContact* c = list.AddNew();
    TRightsGuard guard;
    // With ContactFieldsReadOnly set, every definition change below must do nothing.
    LoginRights().ContactFieldsReadOnly = true;
    const int enabled = fields->EnabledCount();
    const int count = fields->Count();
    // Adding fields or blocks returns -1 when refused.
    QCOMPARE(fields->AddField(QStringLiteral("Shoe size"), TFieldType::ftText), -1);
    QCOMPARE(fields->AddAddress(QStringLiteral("Boat"), 0), -1);
    QCOMPARE(fields->AddField(QString(), 13), -1);
    fields->DeleteField(3, false);
    fields->FindField(3)->setName(QStringLiteral("Cell"));
    fields->FindField(fidBirthday)->setTaskCategory(-1);
    // Neither the delete nor the other refused calls changed the counts, the stored name or the
    // task category, which stays 8.
    QCOMPARE(fields->EnabledCount(), enabled);
    QCOMPARE(fields->Count(), count);
    QCOMPARE(fields->FindField(3)->StoredName(), QString());
    QCOMPARE(fields->FindField(fidBirthday)->TaskCategory(), 8);
    // A value for a disabled field cannot enable it, so it is not set.
    c->SetFieldByID(13, QStringLiteral("a@b"));
    QCOMPARE(c->GetFieldByID(13), QString());
    // Values of enabled fields are no definition change.
    c->SetFieldByID(3, QStringLiteral("555"));
    QCOMPARE(c->GetFieldByID(3), QStringLiteral("555"));
}

void TestContacts::disablingFieldDropsValues() {
    TContactList list(FDB.get(), false);
    TContact* c = list.AddNew();
    c->SetFieldByID(fidFirstName, QStringLiteral("Jo"));
    c->SetFieldByID(3, QStringLiteral("555"));
    c->SetFieldByID(fidCompany, QStringLiteral("Co"));
    // Disabling field 3 drops its value from the contact at once, while the other values stay.
    list.Fields()->DeleteField(3, false);
    QCOMPARE(c->GetFieldByID(fidFirstName), QStringLiteral("Jo"));
    QCOMPARE(c->GetFieldByID(fidCompany), QStringLiteral("Co"));
    QCOMPARE(c->GetFieldByID(3), QString());
    // The dropped value no longer appears in the packing that Store would write.
    QVERIFY(!c->PackFields().contains("555"));
}

// --- Pictures ---------------------------------------------------------------

void TestContacts::pictureFormats_data() {
    // Picture formats are told apart by their leading bytes; the png row and the garbage row both
    // count as no picture.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    QTest::newRow("gif") << gif() << int(TPictureFormat::pfGIF);
    // The explicit length of 8 keeps bytes a plain literal would lose: the bmp literal has an
    // embedded zero byte.
    QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0rest", 8) << int(TPictureFormat::pfJPEG);
    QTest::newRow("bmp") << QByteArray("BM\x10\x00rest", 8) << int(TPictureFormat::pfBMP);
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n", 8) << int(TPictureFormat::pfNone);
    QTest::newRow("garbage") << QByteArray("hello") << int(TPictureFormat::pfNone);
}

void TestContacts::pictureFormats() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    TContactPicture picture;
    picture.LoadFromBytes(bytes);
    QCOMPARE(int(picture.Format()), format);
    // HasImage holds exactly when a format was recognised, and Data stays empty otherwise.
    QCOMPARE(picture.HasImage(), format != int(TPictureFormat::pfNone));
    QCOMPARE(picture.Data(), picture.HasImage() ? bytes : QByteArray());
}

void TestContacts::pictureStoredAndCleared() {
    TContactList list(FDB.get(), false);
    list.setDefaultidAccount(40);
    TContact* c = list.AddNew();
    c->SetFieldByID(fidFirstName, QStringLiteral("Pic"));
    TContactPicture picture;
    picture.LoadFromBytes(gif());
    c->SetPicture(&picture);
    QVERIFY(c->HasPicture());
    // SetPicture raises PictureChanged, and Store clears it.
    QVERIFY(c->PictureChanged());
    DB_TRY(list.Store());
    QVERIFY(!c->PictureChanged());

    TContactList* loaded = load(40);
    TContact* back = loaded->Get(0);
    QVERIFY(back->HasPicture());
    QCOMPARE(back->Picture()->Data(), gif());
    QVERIFY(!back->PictureChanged()); // reading is no change
    // Passing nullptr removes the picture; after Store, a fresh load finds none.
    back->SetPicture(nullptr);
    QVERIFY(!back->HasPicture());
    DB_TRY(loaded->Store());
    QVERIFY(load(40)->Get(0)->HasPicture() == false);

    TContactList groups(FDB.get(), true);
    // A new group has no picture object at all.
    QVERIFY(groups.AddNew()->Picture() == nullptr);
}

// --- Groups -----------------------------------------------------------------

void TestContacts::groupsFollowNames() {
    TContactList contacts(FDB.get(), false);
    contacts.setDefaultidAccount(50);
    TContact* c = contacts.AddNew();
    c->SetFieldByID(fidFirstName, QStringLiteral("Member"));
    DB_TRY(contacts.Store());
    // Group member lists hold contact ids as decimal text.
    const QString id = QString::number(c->idItem());

    {
        TContactList groups(FDB.get(), true);
        groups.setDefaultidAccount(50);
        auto* work = static_cast<TContactGroup*>(groups.AddNew());
        work->SetFieldByID(fidGroupName, QStringLiteral("Work"));
        auto* old = static_cast<TContactGroup*>(groups.AddNew());
        old->SetFieldByID(fidGroupName, QStringLiteral("Old"));
        old->AddContact(id);
        // A group's subject is its group name.
        QCOMPARE(old->Subject(), QStringLiteral("Old"));
        DB_TRY(groups.Store());
    }

    TContactList groups(FDB.get(), true);
    groups.LoadAccount(50);
    QCOMPARE(groups.Count(), 2);
    // The text is split at commas with spaces trimmed, and the empty tail is ignored. "Friends"
    // does not exist yet and is created (2 becomes 3); the contact joins Friends and Work and
    // leaves Old.
    groups.SetGroupNames(c->idItem(), QStringLiteral("Friends, Work,"));
    QCOMPARE(groups.Count(), 3);
    auto group = [&](const QString& name) { return static_cast<TContactGroup*>(groups.FindItem(name)); };
    QVERIFY(group(QStringLiteral("Friends")));
    QCOMPARE(group(QStringLiteral("Friends"))->Contacts(), QStringList{id});
    QCOMPARE(group(QStringLiteral("Work"))->Contacts(), QStringList{id});
    QCOMPARE(group(QStringLiteral("Old"))->Contacts(), QStringList());
    DB_TRY(groups.Store());

    auto members = [&](const QString& name) {
        // Membership as stored: Assignees rows whose idTask is the group's idContact, matched by
        // the group's subject.
        TQuery sql = FDB->PrepareReadSQL(QStringLiteral(
            "select A.idContact from Assignees A join Groups G on G.idContact=A.idTask where G.Subject=:P0"));
        sql->Params(0).setAsUTF8String(name);
        sql->ExecQuery();
        QStringList ids;
        while (!sql->Eof()) {
            ids << QString::number(sql->Fields(0).asInt64());
            sql->Next();
        }
        sql->Close();
        return ids;
    };
    QCOMPARE(members(QStringLiteral("Friends")), QStringList{id});
    QCOMPARE(members(QStringLiteral("Work")), QStringList{id});
    QCOMPARE(members(QStringLiteral("Old")), QStringList());

    // The subjects of the contact's groups, ", "-joined (in the order of the
    // group tree, which sorts these equal-ranked groups as the database does).
    TContactList* loaded = load(50);
    // Sorting makes the check independent of the order of the group tree.
    QStringList names = loaded->Get(0)->GroupNames().split(QStringLiteral(", "));
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("Friends"), QStringLiteral("Work")}));
    // The group-names field reads the same text as GroupNames.
    QCOMPARE(loaded->Get(0)->GetFieldByID(fidGroupNames), loaded->Get(0)->GroupNames());

    // Setting the same names again changes nothing.
    groups.SetGroupNames(c->idItem(), QStringList{QStringLiteral("Work"), QStringLiteral("Friends")});
    for (int i = 0; i < groups.Count(); ++i)
        QVERIFY(!static_cast<TContactGroup*>(groups.Get(i))->ContactsModified());
}

// --- Lists ------------------------------------------------------------------

// A store rolled back with its transaction leaves the contact taken for
// stored; the next store must still write its row.
void TestContacts::storeAfterRolledBackStore() {
    TContactList list(FDB.get(), false);
    list.setDefaultidAccount(61);
    TContact* c = list.AddNew();
    c->SetFieldByID(fidLastName, QStringLiteral("Rolled"));
    // The transaction goes out of scope without Commit, so the store is undone; the count of 0
    // proves the row is gone.
    DB_TRY({
        TWriteTransaction transaction(*FDB);
        list.Store();
    });
    QCOMPARE(FDB->ReadFieldAsInteger(QStringLiteral("select count(*) from Contacts where idAccount=61")), 0);
    // Store must still insert the row, carrying both the rolled-back last name and the new first
    // name.
    c->SetFieldByID(fidFirstName, QStringLiteral("Again"));
    DB_TRY(list.Store());
    TContactList* loaded = load(61);
    QCOMPARE(loaded->Count(), 1);
    QCOMPARE(loaded->Get(0)->GetFieldByID(fidLastName), QStringLiteral("Rolled"));
    QCOMPARE(loaded->Get(0)->GetFieldByID(fidFirstName), QStringLiteral("Again"));
}

void TestContacts::thousandContactsOneTransaction() {
    const int n = 1000;
    TContactList list(FDB.get(), false);
    list.setDefaultidAccount(60);
    for (int i = 0; i < n; ++i) {
        TContact* c = list.AddNew();
        c->SetFieldByID(fidFirstName, QStringLiteral("First%1").arg(i));
        c->SetFieldByID(fidLastName, QStringLiteral("Last%1").arg(i));
        c->SetFieldByID(3, QStringLiteral("+1 555 %1").arg(i));
    }
    int commits = 0;
    // Counts commits, so the test can prove that storing 1000 new contacts and then 1000 changed
    // ones takes one commit each time.
    FDB->OnCommitTransaction = [&commits](TDB*) { ++commits; };
    // Unhooks the counter when the test ends, even on an early return.
    const auto reset = qScopeGuard([this] { FDB->OnCommitTransaction = nullptr; });
    DB_TRY(list.Store());
    QCOMPARE(commits, 1);
    QCOMPARE(FDB->ReadFieldAsInteger(QStringLiteral("select count(*) from Contacts where idAccount=60")), n);

    TContactList* loaded = load(60);
    QCOMPARE(loaded->Count(), n);
    for (int i = 0; i < n; ++i) {
        TContact* c = loaded->Get(i);
        // No loaded contact is marked modified before the company is set.
        QVERIFY(!c->Modified());
        c->SetFieldByID(fidCompany, QStringLiteral("Firm"));
    }
    commits = 0;
    DB_TRY(loaded->Store());
    QCOMPARE(commits, 1);
    // Setting the company left every subject starting with the first name.
    QCOMPARE(FDB->ReadFieldAsInteger(QStringLiteral(
                 "select count(*) from Contacts where idAccount=60 and Subject starting with 'First'")),
             n);
    // The contact is found again by id rather than by index, since the load order is not asserted.
    const int64_t probe = loaded->Get(123)->idItem();
    TContactList* again = load(60);
    QCOMPARE(again->Count(), n);
    TContact* someone = again->FindContact(probe);
    QVERIFY(someone);
    QCOMPARE(someone->GetFieldByID(fidCompany), QStringLiteral("Firm"));
}

void TestContacts::streamRoundTrip() {
    TContactList list(FDB.get(), false);
    TContact* c = list.AddNew();
    // Quotes, a pipe and CR LF test that the stream keeps characters a text format might treat as
    // special.
    c->SetFieldByID(fidFirstName, QStringLiteral("Quote \"me\" | pipe"));
    c->SetFieldByID(fidNotes, QStringLiteral("line 1\r\nline 2|x"));
    c->SetFieldByID(fidBirthday, QStringLiteral("5.3."));
    c->setTags(QStringLiteral("t1 t2"));
    TContactPicture picture;
    picture.LoadFromBytes(gif());
    c->SetPicture(&picture);

    TMemoryStream stream;
    // The stream is rewound before reading, because reading starts at the current position.
    list.StoreToStream(stream);
    stream.setPosition(0);
    TContactList copy(FDB.get(), false);
    DB_TRY(copy.LoadFromStream(stream));
    QCOMPARE(copy.Count(), 1);
    TContact* back = copy.Get(0);
    QCOMPARE(back->idItem(), c->idItem()); // no row with that id yet: a full copy
    for (int32_t id : {fidFirstName, fidNotes, fidBirthday, fidTags})
        QCOMPARE(back->GetFieldByID(id), c->GetFieldByID(id));
    QCOMPARE(back->Subject(), c->Subject());
    QVERIFY(back->HasPicture());
    QCOMPARE(back->Picture()->Data(), gif());

    // A stream of another kind is not read.
    TMemoryStream again;
    list.StoreToStream(again);
    again.setPosition(0);
    TContactList groups(FDB.get(), true);
    // A group list reads a stream written by a contact list as nothing, so it stays empty.
    groups.LoadFromStream(again);
    QCOMPARE(groups.Count(), 0);
}

void TestContacts::assignAcrossLists() {
    // A second database whose contacts use a user field and an address block
    // that the first one lacks.
    std::unique_ptr<TTempDatabase> other;
    // A separate temporary database, so the two lists have independent field definitions.
    DB_TRY(other = std::make_unique<TTempDatabase>(QStringLiteral("other.orpa")));
    TContactList source(other->db.get(), false);
    // The user field and the address block exist only in the source's definitions.
    const int shoe = source.Fields()->AddField(QStringLiteral("Shoe size"), TFieldType::ftText);
    const int boat = source.Fields()->AddAddress(QStringLiteral("Boat"), 0);
    TContact* s = source.AddNew();
    s->SetFieldByID(fidLastName, QStringLiteral("Sailor"));
    s->SetField(shoe, QStringLiteral("44"));
    // boat + 1 is the second field of the block, the one named "<block> City".
    s->SetField(boat + 1, QStringLiteral("Harbour"));

    TContactList target(FDB.get(), false);
    TContact* t = target.AddNew();
    // Assign copies the values and creates fields the target lacks, matched by name and kind: a
    // text field "Shoe size" and an address block "Boat".
    t->Assign(s, false);
    QCOMPARE(t->GetFieldByID(fidLastName), QStringLiteral("Sailor"));
    const int tShoe = target.Fields()->IndexOfField(QStringLiteral("Shoe size"), TFieldType::ftText, true);
    QVERIFY(tShoe >= 0);
    QCOMPARE(t->GetField(tShoe), QStringLiteral("44"));
    const int tBoat = target.Fields()->IndexOfField(QStringLiteral("Boat"), TFieldType::ftAddress, true);
    QVERIFY(tBoat >= 0);
    // In the target, the copied block has its own ids; the value lands on the same position inside
    // it, block + 1.
    const int32_t block = target.Fields()->Get(tBoat)->idParent();
    QCOMPARE(t->GetFieldByID(block + 1), QStringLiteral("Harbour"));
    QCOMPARE(t->Subject(), QStringLiteral("Sailor"));
    // The copy keeps its own id and counts as modified, so a store would write it as a new row.
    QVERIFY(t->idItem() != s->idItem());
    QVERIFY(t->Modified());
}

// Runs the tests with a core application only, no GUI.
QTEST_GUILESS_MAIN(TestContacts)
#include "test_contacts.moc"
