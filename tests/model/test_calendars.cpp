// Categories, reminders, event and to-do fields and calendars against real
// throw-away databases.

#include "database/loginrights.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/twritetransaction.h"
#include "dbfixture.h"
#include "languagefixture.h"
#include "model/calendar.h"
#include "model/category.h"
#include "model/contacts.h"
#include "model/reminder.h"
#include "model/taskfield.h"
#include "platformsandbox.h"
#include "shell/language.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QtTest>
#include <memory>

// Checks the calendar side of the model (categories, reminders, event and to-do fields, and
// calendars) against a new database for every test, using Qt Test's data-driven slots where one
// behaviour has several cases. initTestCase builds the platform sandbox, loads the English texts
// and installs a fixed clock, so shown names and change stamps are predictable. init then creates
// and connects a numbered database file, sets user 1 and opens a contact list, and cleanup
// releases them again. The helpers below write raw rows or read raw column bytes, so each test can
// compare what the model stored with what it loads. The two metatype declarations let the category
// and calendar kinds be used as columns in the data tables.
Q_DECLARE_METATYPE(TCategoryType)
Q_DECLARE_METATYPE(TCalendarType)

using testsupport::TPlatformSandbox;

namespace {

// Ids the new database is expected to hand out for account 1's default calendar and for the
// birthdays calendar; defaultCalendar and specialCalendars compare the lookup functions against
// them.
constexpr int32_t DefaultCalendar = 285212673;
constexpr int32_t BirthdaysCalendar = 285212674;

// Restores the rights the tests change.
struct TRightsGuard {
    // The copy is taken when the guard is built, and the destructor writes it back. Because of
    // that, a QVERIFY or QCOMPARE that returns early from a test still leaves the global rights as
    // they were for the next test.
    TLoginRights saved = LoginRights();
    ~TRightsGuard() { LoginRights() = saved; }
};

// A column as stored, for columns that hold UTF-8 or 8-bit text.
QByteArray storedBytes(TDB& db, const QString& sqlText, int64_t id) {
    // Reads the first column of the first row as raw bytes, so a test sees the exact encoding and
    // length that were stored rather than a decoded string.
    TQuery sql = db.PrepareReadSQL(sqlText);
    sql->Params(0).setAsInt64(id);
    sql->ExecQuery();
    // A missing row gives this marker text instead of empty bytes. An absent row therefore fails a
    // byte comparison and cannot match an expected empty value.
    if (sql->Eof()) return "<no row>";
    return sql->Fields(0).asBytes();
}

// Despite its name, this returns whatever single integer the query yields for the id, so it serves
// both for count(*) and for reading one integer column such as Color or ReadOnly.
int rowCount(TDB& db, const QString& sqlText, int64_t id) {
    return db.ReadFieldAsInteger(sqlText, id);
}

// Whole characters only: the bytes decode and encode to themselves.
bool wholeUtf8(const QByteArray& bytes) {
    // A column cut in the middle of a multi-byte character either fails to round-trip or decodes
    // to U+FFFD. Both checks are needed to prove that a truncation stopped on a character
    // boundary.
    return QString::fromUtf8(bytes).toUtf8() == bytes && !QString::fromUtf8(bytes).contains(QChar(0xFFFD));
}

// Writes a category row directly, bypassing the model, so a test can place any stored name
// (including kind prefixes) and any display index before the model loads it.
void insertCategory(TDB& db, int32_t id, const QString& storedName, int index) {
    TWriteTransaction tr(db);
    TQuery sql = db.PrepareWriteSQL(
        1, QStringLiteral("insert into Categories (idCategory,LastChanged,Name,Color,CategoryIndex) "
                          "values(:P0,'2020-01-01',:P1,255,:P2)"));
    sql->Params(0).setAsInteger(id);
    sql->Params(1).setAsUTF8String(storedName);
    sql->Params(2).setAsInteger(index);
    sql->ExecQuery();
    sql.reset();
    tr.Commit();
}

// Writes a calendar row directly, with the raw ReadOnly column value, so the load tests can see
// how each account and column pair is interpreted.
void insertCalendar(TDB& db, int32_t id, int32_t account, const QString& name, int readOnly) {
    TWriteTransaction tr(db);
    TQuery sql = db.PrepareWriteSQL(
        1, QStringLiteral("insert into Calendars (idCalendar,idAccount,LastChanged,Name,Color,ReadOnly) "
                          "values(:P0,:P1,'2020-01-01',:P2,255,:P3)"));
    sql->Params(0).setAsInteger(id);
    sql->Params(1).setAsInteger(account);
    sql->Params(2).setAsUTF8String(name);
    sql->Params(3).setAsInteger(readOnly);
    sql->ExecQuery();
    sql.reset();
    tr.Commit();
}

} // namespace

// Every test slot gets a fresh database from init, so no slot depends on what another one changed.
class TestCalendars : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void categoryKinds_data();
    void categoryKinds();
    void builtInNamesAndDisplayOrder();
    void findCategory_data();
    void findCategory();
    void categoryWrites();
    void categoryStreams();

    void reminderRunProgram_data();
    void reminderRunProgram();
    void reminderInLastSevenColumns();
    void remindersWithoutTime();
    void reminderChangesTouchTheItem();
    void reminderStreams();

    void taskFields();

    void calendarReadOnlyColumn_data();
    void calendarReadOnlyColumn();
    void newCalendarNumbering();
    void defaultCalendar();
    void specialCalendars();

    void outsideTextFitsColumns();

private:
    TContact* newContact();
    // Created once per run and destroyed last in cleanupTestCase, after the clock, which is
    // released first.
    std::unique_ptr<TPlatformSandbox> FBox;
    // The fixed clock is what orpa::clock::now() returns. Tests compare change stamps against it
    // and move it forward with advanceSeconds.
    std::unique_ptr<orpa::clock::TFixedClock> FClock;
    // All database files live here and are removed along with the directory when the test object
    // is destroyed.
    QTemporaryDir FDir;
    // Incremented before each database is created, so every test uses its own file name
    // (calendars1, calendars2, and so on) in the same directory.
    int FNumber = 0;
    std::unique_ptr<TDB> FData;
    // A non-owning alias of FData for the many calls that take a TDB*. It is cleared in cleanup
    // before FData is released.
    TDB* FDB = nullptr;
    // Built on FDB in init, so it must be released before the database it points to.
    std::unique_ptr<TContactList> FContacts;
};

void TestCalendars::initTestCase() {
    FBox = std::make_unique<TPlatformSandbox>();
    // The expected shown names ("Personal", "Business", "Birthdays", "To-dos", "Calendar ") come
    // from these loaded language texts.
    QVERIFY(testsupport::loadEnglish(*FBox));
    FClock = std::make_unique<orpa::clock::TFixedClock>(EncodeDateTime(2024, 5, 6, 10, 0, 0));
}

void TestCalendars::cleanupTestCase() {
    FClock.reset();
    FBox.reset();
}

// Each test starts from a new database: most of them change the shared rows
// (built-in categories, default calendars).
void TestCalendars::init() {
    const QString path = FDir.filePath(QStringLiteral("calendars%1.orpa").arg(++FNumber));
    DB_TRY(testsupport::createDatabase(path));
    DB_TRY(FData = testsupport::connectDB(path));
    FDB = FData.get();
    FDB->setUserID(1);
    // Contacts serve only as stored items that reminders can hang off; see newContact.
    FContacts = std::make_unique<TContactList>(FDB, false);
}

void TestCalendars::cleanup() {
    // The contact list refers to FDB, so it goes first, then the alias, then the owned database.
    FContacts.reset();
    FDB = nullptr;
    FData.reset();
}

// Reminders hang off a stored item; a contact is the simplest one.
TContact* TestCalendars::newContact() {
    TContact* contact = FContacts->AddNew();
    contact->SetFieldByID(fidLastName, QStringLiteral("Smith"));
    // Store gives the contact its idItem, which the reminder rows then use as their idTask.
    contact->Store();
    return contact;
}

// --- Categories -------------------------------------------------------------

void TestCalendars::categoryKinds_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<TCategoryType>("type");
    QTest::newRow("plain") << QStringLiteral("Holidays") << QStringLiteral("Holidays")
                           << TCategoryType::ctCategory;
    QTest::newRow("subscription") << QStringLiteral("_$subscription$_Holidays") << QStringLiteral("Holidays")
                                  << TCategoryType::ctSubscriptionCat;
    QTest::newRow("google shared") << QStringLiteral("_$googleshared$_Team") << QStringLiteral("Team")
                                   << TCategoryType::ctGoogleShared;
    // The kind prefix counts only at the start of the stored name. Here it is preceded by "x", so
    // the category stays plain and its name is shown unchanged.
    QTest::newRow("prefix not at the start")
        << QStringLiteral("x_$subscription$_") << QStringLiteral("x_$subscription$_")
        << TCategoryType::ctCategory;
}

// Kinds load from the prefix, are read-only unless plain, are left out of a
// plain load, and are written back with their prefix.
void TestCalendars::categoryKinds() {
    QFETCH(QString, stored);
    QFETCH(QString, name);
    QFETCH(TCategoryType, type);
    // Id 500 and index 10 are used only to tell this row apart from the built-in categories.
    DB_TRY(insertCategory(*FDB, 500, stored, 10));

    TCategoryList all(FDB);
    DB_TRY(all.Load(TCategoryTypes::All()));
    TCategory* category = all.FindCategory(500);
    QVERIFY(category);
    QCOMPARE(category->Name(), name);
    QCOMPARE(category->CategoryType(), type);
    // Only plain categories are writable; every prefixed kind loads as read-only.
    QCOMPARE(category->ReadOnly(), type != TCategoryType::ctCategory);
    QVERIFY(!category->Modified());

    TCategoryList plain(FDB);
    DB_TRY(plain.Load());
    // Load without arguments skips prefixed kinds, so id 500 is found only in the "plain" row of
    // the data table.
    QCOMPARE(plain.FindCategory(500) != nullptr, type == TCategoryType::ctCategory);

    // A colour change is what forces Store to write the row. The test then checks that the name,
    // prefix included, comes back byte for byte, and that the new colour is stored for every kind.
    category->setColor(65280);
    DB_TRY(all.Store());
    QCOMPARE(storedBytes(*FDB, QStringLiteral("select Name from Categories where idCategory=:P0"), 500),
             stored.toUtf8());
    QCOMPARE(rowCount(*FDB, QStringLiteral("select Color from Categories where idCategory=:P0"), 500), 65280);
}

void TestCalendars::builtInNamesAndDisplayOrder() {
    TCategoryList list(FDB);
    DB_TRY(list.Load());
    // Id 3 is the built-in category the test expects to be shown as "Personal". Its stored name is
    // empty, so the shown name comes from the language text.
    TCategory* personal = list.FindCategory(3);
    QVERIFY(personal);
    QVERIFY(personal->StoredName().isEmpty());
    QCOMPARE(personal->Name(), GetTextPart(875, 3));
    QCOMPARE(personal->Name(), QStringLiteral("Personal"));

    // The shown name given back is no change: the category keeps following the language.
    personal->setName(QStringLiteral("Personal"));
    // Setting the name to the text it already shows must not mark the category as changed;
    // otherwise the built-in would stop following the loaded language.
    QVERIFY(!personal->Modified());
    int changes = 0;
    personal->setOnChanged([&](TCategory* c) {
        QCOMPARE(c, personal);
        ++changes;
    });
    personal->setName(QStringLiteral("Private"));
    QCOMPARE(changes, 1);
    QVERIFY(personal->Modified());
    // The change stamp is taken from the fixed clock, so an exact comparison is possible.
    QCOMPARE(personal->LastChanged(), orpa::clock::now());

    // No category drops its colour and kind.
    personal->setCategoryType(TCategoryType::ctGoogleShared);
    // Resetting the id to 0 also drops the category's colour to NoColor and its kind back to
    // ctCategory, even though the kind was set just before.
    personal->setidCategory(0);
    QCOMPARE(personal->Color(), NoColor);
    QCOMPARE(personal->CategoryType(), TCategoryType::ctCategory);

    // Four categories sharing one display position load as 0, 0, 1, 2.
    DB_TRY(testsupport::exec(*FDB, QStringLiteral("delete from Categories where idCategory>4;"
                                                  "update Categories set CategoryIndex=0;")));
    DB_TRY(list.Load());
    QCOMPARE(list.Count(), 4);
    QList<int> indexes;
    for (int i = 0; i < list.Count(); ++i)
        indexes << list.Get(i)->Index();
    // Reloading shows indexes 0, 0, 1, 2 and leaves the last entry unmodified, so the renumbering
    // done on load does not trigger a write.
    QCOMPARE(indexes, (QList<int>{0, 0, 1, 2}));
    QVERIFY(!list.Get(3)->Modified());
}

void TestCalendars::findCategory_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("allowAdd");
    QTest::addColumn<bool>("readOnlyRights");
    // 0 means FindCategory returned no category; -1 means a new category had to be added, whose id
    // is checked separately.
    QTest::addColumn<int>("expected"); // -1: a new category
    QTest::newRow("empty name") << QString() << true << false << 0;
    QTest::newRow("no-category text") << QStringLiteral("(none)") << true << false << 0;
    QTest::newRow("built-in by its shown name") << QStringLiteral("Business") << true << false << 2;
    // Ids 600 and 601 both store "Twice". Lookup by name returns the later one, 601, and adds
    // nothing because allowAdd is false.
    QTest::newRow("last of equal names") << QStringLiteral("Twice") << false << false << 601;
    QTest::newRow("case matters") << QStringLiteral("business") << false << false << 0;
    QTest::newRow("unknown, not allowed") << QStringLiteral("Travel") << false << false << 0;
    QTest::newRow("unknown, added") << QStringLiteral("Travel") << true << false << -1;
    QTest::newRow("unknown, read-only categories") << QStringLiteral("Travel") << true << true << 0;
}

void TestCalendars::findCategory() {
    QFETCH(QString, name);
    QFETCH(bool, allowAdd);
    QFETCH(bool, readOnlyRights);
    QFETCH(int, expected);
    // The guard must exist before the rights are changed, so the read-only case does not leak into
    // later rows of the data table.
    TRightsGuard guard;
    LoginRights().CategoriesReadOnly = readOnlyRights;
    DB_TRY(insertCategory(*FDB, 600, QStringLiteral("Twice"), 20));
    DB_TRY(insertCategory(*FDB, 601, QStringLiteral("Twice"), 21));

    TCategoryList list(FDB);
    DB_TRY(list.Load());
    const int before = list.Count();
    // The last entry's index is the upper bound a new category must go past.
    const int lastIndex = list.Get(before - 1)->Index();
    const int32_t id = list.FindCategory(name, allowAdd);
    if (expected >= 0) {
        QCOMPARE(id, expected);
        QCOMPARE(list.Count(), before);
        return;
    }
    // New ids start at 100 or above, clear of the built-in ids used in the rows above.
    QVERIFY(id >= 100);
    QCOMPARE(list.Count(), before + 1);
    TCategory* added = list.FindCategory(id);
    QCOMPARE(added->Name(), name);
    // An added category goes after the current last one: if the last index is 21, the new one gets
    // 22.
    QCOMPARE(added->Index(), lastIndex + 1);
    QVERIFY(added->Modified());
    // A second lookup of the same name must return the added category rather than add another one.
    QCOMPARE(list.FindCategory(name, allowAdd), id);
}

// Store updates or inserts; delete removes the row and clears it from events;
// read-only categories write nothing.
void TestCalendars::categoryWrites() {
    TRightsGuard guard;
    TCategoryList list(FDB);
    DB_TRY(list.Load());
    // Store has to insert this new entry and, in the same call, update the colour of the loaded
    // entry 0.
    TCategory* added = list.AddNew();
    added->setName(QStringLiteral("Garden"));
    added->setColor(123);
    list.Get(0)->setColor(456);
    DB_TRY(list.Store());
    QVERIFY(!added->Modified());
    QCOMPARE(storedBytes(*FDB, QStringLiteral("select Name from Categories where idCategory=:P0"),
                         added->idCategory()),
             QByteArray("Garden"));
    // Entry 0 is expected to be the category with id 1, whose stored Color is now 456.
    QCOMPARE(rowCount(*FDB, QStringLiteral("select Color from Categories where idCategory=:P0"), 1), 456);

    // A copy from elsewhere joins once; one without an id never.
    TCategory outside;
    outside.setidCategory(700);
    outside.setName(QStringLiteral("Shared"));
    // AddCategory is given an outside object twice. The list gains one entry for it, and a
    // category with id 0 is never added.
    list.AddCategory(&outside);
    list.AddCategory(&outside);
    TCategory none;
    list.AddCategory(&none);
    QCOMPARE(list.IndexOfCategory(700), list.Count() - 1);
    QCOMPARE(list.IndexOfCategory(0), -1);
    DB_TRY(list.Store());
    QCOMPARE(rowCount(*FDB, QStringLiteral("select count(*) from Categories where idCategory=:P0"), 700), 1);

    // With CategoriesReadOnly set, the rename, the re-add, Store and DeleteCategory below all
    // leave the row and the list entry as they were: the name stays "Shared" and id 700 is still
    // found.
    LoginRights().CategoriesReadOnly = true;
    list.FindCategory(700)->setName(QStringLiteral("Renamed"));
    list.AddCategory(&outside);
    DB_TRY(list.Store());
    DB_TRY(list.DeleteCategory(700));
    QCOMPARE(storedBytes(*FDB, QStringLiteral("select Name from Categories where idCategory=:P0"), 700),
             QByteArray("Shared"));
    QVERIFY(list.FindCategory(700));

    LoginRights().CategoriesReadOnly = false;
    // Once rights are back, deletion removes both the list entry and the database row.
    DB_TRY(list.DeleteCategory(700));
    QVERIFY(!list.FindCategory(700));
    QCOMPARE(rowCount(*FDB, QStringLiteral("select count(*) from Categories where idCategory=:P0"), 700), 0);
}

void TestCalendars::categoryStreams() {
    TCategoryList list(FDB);
    // The list is not loaded, so the stream holds only these two entries.
    TCategory* shared = list.AddNew();
    shared->setName(QStringLiteral("Team ✓"));
    shared->setColor(77);
    shared->setCategoryType(TCategoryType::ctGoogleShared);
    // An entry with id 0 is still written to the stream and comes back with id 0.
    TCategory* none = list.AddNew();
    none->setidCategory(0);

    TMemoryStream stream;
    list.StoreToStream(stream);
    TCategoryList copy(FDB);
    stream.setPosition(0);
    copy.LoadFromStream(stream);
    // Reading back consumes exactly what was written, with no trailing bytes.
    QCOMPARE(stream.Remaining(), 0);
    QCOMPARE(copy.Count(), 2);
    QCOMPARE(copy.Get(0)->idCategory(), shared->idCategory());
    QCOMPARE(copy.Get(0)->Name(), QStringLiteral("Team ✓"));
    QCOMPARE(copy.Get(0)->Color(), 77);
    QCOMPARE(copy.Get(0)->CategoryType(), TCategoryType::ctGoogleShared);
    // Entries read from a stream load as modified, so storing the copy writes them.
    QVERIFY(copy.Get(0)->Modified());
    QCOMPARE(copy.Get(1)->idCategory(), 0);

    // A kind byte no category has is a damaged stream.
    QByteArray bytes = stream.Data();
    // Byte offset of the kind byte as the test counts it: 4 + 4 + 4, then 2 bytes per UTF-16 unit
    // of the name, then 4. For "Team ✓" (6 units) that is 4 + 4 + 4 + 12 + 4 = 28.
    const qsizetype kindAt = 4 + 4 + 4 + 2 * shared->Name().size() + 4;
    // No category kind uses the value 9, so LoadFromStream must throw EStreamError instead of
    // accepting an unknown kind.
    bytes[kindAt] = char(9);
    TMemoryStream damaged(bytes);
    QVERIFY_THROWS_EXCEPTION(EStreamError, copy.LoadFromStream(damaged));
}

// --- Reminders --------------------------------------------------------------

void TestCalendars::reminderRunProgram_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("email");
    QTest::newRow("program and address")
        << QStringLiteral("notepad.exe\tann@example.com") << QStringLiteral("notepad.exe")
        << QStringLiteral("ann@example.com");
    QTest::newRow("program only") << QStringLiteral("calc.exe") << QStringLiteral("calc.exe") << QString();
    QTest::newRow("address only") << QStringLiteral("\tann@example.com") << QString()
                                  << QStringLiteral("ann@example.com");
    // Only the first TAB separates the two parts, so any later TAB stays inside the address part
    // ("b\tc").
    QTest::newRow("split at the first tab")
        << QStringLiteral("a.exe\tb\tc") << QStringLiteral("a.exe") << QStringLiteral("b\tc");
}

// The column splits at its first TAB on load and is joined the same way on store.
void TestCalendars::reminderRunProgram() {
    QFETCH(QString, column);
    QFETCH(QString, program);
    QFETCH(QString, email);
    TContact* contact = nullptr;
    DB_TRY(contact = newContact());
    {
        // The reminder row is written directly so that the RunProgram column holds exactly the
        // text under test.
        TWriteTransaction tr(*FDB);
        TQuery sql = FDB->PrepareWriteSQL(
            1, QStringLiteral("insert into Reminders (idReminder,idTask,ShowTime,MessageType,RunProgram) "
                              "values(55,:P0,'2024-05-07 09:00',1,:P1)"));
        sql->Params(0).setAsInt64(contact->idItem());
        // setAsString is used here, while the read-back below compares Latin-1 bytes, because this
        // column holds 8-bit text and not UTF-8.
        sql->Params(1).setAsString(column);
        DB_TRY(sql->ExecQuery());
        sql.reset();
        tr.Commit();
    }
    TReminderList reminders(contact);
    DB_TRY(reminders.Load(false));
    QCOMPARE(reminders.Count(), 1);
    TReminder* reminder = reminders.Get(0);
    QCOMPARE(reminder->RunProgram(), program);
    QCOMPARE(reminder->Email(), email);
    QCOMPARE(reminder->Time(), EncodeDateTime(2024, 5, 7, 9, 0, 0));
    // The row sets no SoundType or SoundFile, so these load as 0 and as empty text.
    QCOMPARE(reminder->SoundType(), int8_t(0));
    QVERIFY(reminder->SoundFile().isEmpty());
    QVERIFY(!reminder->Modified());

    // Changing the sound type is what makes Store rewrite the row. That rewrite must join program
    // and address back into the original column text.
    reminder->setSoundType(2);
    DB_TRY(reminders.Store());
    QCOMPARE(storedBytes(*FDB, QStringLiteral("select RunProgram from Reminders where idReminder=:P0"), 55),
             column.toLatin1());
    QCOMPARE(rowCount(*FDB, QStringLiteral("select SoundType from Reminders where idReminder=:P0"), 55), 2);
}

// An item's load view appends the reminder's columns; a row without one
// (the joined columns are null) or without those columns resets it.
void TestCalendars::reminderInLastSevenColumns() {
    TContact* contact = nullptr;
    DB_TRY(contact = newContact());
    TReminderList reminders(contact);
    TReminder* stored = reminders.AddNew();
    stored->setTime(EncodeDateTime(2024, 6, 1, 8, 30, 0));
    stored->setMessageText(QStringLiteral("Call back ✆"));
    stored->setSoundFile(QStringLiteral("ding.wav"));
    DB_TRY(reminders.Store());

    // Joining the reminder view to the contact puts the reminder's seven columns (idReminder
    // through RunProgram) at the end of the row, where LoadFromSQL reads them.
    const QString joined = QStringLiteral(
        "select C.idContact,C.Subject,R.idReminder,R.ShowTime,R.SoundType,R.SoundFile,R.MessageType,"
        "R.MessageText,R.RunProgram from ContactEditView C left join ReminderActiveView R on "
        "R.idTask=C.idContact where C.idContact=:P0");
    // QVERIFY inside the lambda only returns from the lambda, so a missing row skips LoadFromSQL
    // but does not end the test.
    auto load = [&](const QString& text, int64_t id, TReminder& into) {
        TQuery sql = FDB->PrepareReadSQL(text);
        sql->Params(0).setAsInt64(id);
        sql->ExecQuery();
        QVERIFY(!sql->Eof());
        into.LoadFromSQL(sql.get());
    };

    TReminder read(contact);
    DB_TRY(load(joined, contact->idItem(), read));
    QCOMPARE(read.idReminder(), stored->idReminder());
    QCOMPARE(read.Time(), stored->Time());
    QCOMPARE(read.MessageText(), QStringLiteral("Call back ✆"));
    QCOMPARE(read.SoundFile(), QStringLiteral("ding.wav"));
    QVERIFY(!read.Modified());

    TContact* other = nullptr;
    DB_TRY(other = newContact());
    // The reminder is marked modified first to show that loading a row without a reminder clears
    // that flag.
    read.setModified(true);
    DB_TRY(load(joined, other->idItem(), read));
    QCOMPARE(read.Time(), 0.0);
    QVERIFY(read.MessageText().isEmpty());
    // With only null joined columns, the reminder resets to time 0, empty text and message type 1.
    QCOMPARE(read.MessageType(), int8_t(1));
    QVERIFY(!read.Modified());

    // Seven columns that are not a reminder's.
    TReminder unrelated(contact);
    // The last seven columns here are contact columns. Since they are not a reminder's, the time
    // stays 0.
    DB_TRY(load(QStringLiteral("select idContact,Subject,Created,LastChanged,ReadAccess,WriteAccess,idEditor,"
                               "idAccount from ContactEditView where idContact=:P0"),
                contact->idItem(), unrelated));
    QCOMPARE(unrelated.Time(), 0.0);
}

// Reminders without a time are never written; a single one stored without a
// time clears the item's reminders.
void TestCalendars::remindersWithoutTime() {
    TContact* contact = nullptr;
    DB_TRY(contact = newContact());
    const QString countSQL = QStringLiteral("select count(*) from Reminders where idTask=:P0");
    TReminderList reminders(contact);
    // Of the three entries, the middle one has no time.
    reminders.AddNew()->setTime(EncodeDateTime(2024, 6, 1, 8, 0, 0));
    reminders.AddNew(); // no time
    reminders.AddNew()->setTime(EncodeDateTime(2024, 6, 2, 8, 0, 0));
    DB_TRY(reminders.Store());
    // Store removes the entry without a time from the list as well as leaving it out of the
    // database, so only 2 entries and 2 rows remain.
    QCOMPARE(reminders.Count(), 2);
    QCOMPARE(rowCount(*FDB, countSQL, contact->idItem()), 2);

    // A loaded reminder whose time is taken away goes from the database too.
    TReminderList loaded(contact);
    DB_TRY(loaded.Load(true));
    QCOMPARE(loaded.Count(), 2);
    const int64_t kept = loaded.Get(1)->idReminder();
    // Clearing a loaded reminder's time deletes its row on Store, while the other row (kept)
    // stays.
    loaded.Get(0)->setTime(0);
    DB_TRY(loaded.Store());
    QCOMPARE(rowCount(*FDB, countSQL, contact->idItem()), 1);
    QCOMPARE(rowCount(*FDB, QStringLiteral("select count(*) from Reminders where idReminder=:P0"), kept), 1);

    // A deleted entry makes the list rewrite the item's reminders.
    DB_TRY(loaded.Load(false));
    loaded.AddNew()->setTime(EncodeDateTime(2024, 7, 1, 8, 0, 0));
    DB_TRY(loaded.Store());
    QCOMPARE(rowCount(*FDB, countSQL, contact->idItem()), 2);
    // Removing an entry from the list leaves one row for the item after Store, and the list ends
    // up not modified.
    loaded.Delete(0);
    DB_TRY(loaded.Store());
    QCOMPARE(rowCount(*FDB, countSQL, contact->idItem()), 1);
    QVERIFY(!loaded.Modified());

    TReminder single(contact);
    // The time is set and then cleared, so the reminder's time is 0 when Store is called.
    single.setTime(EncodeDateTime(2024, 8, 1, 8, 0, 0));
    single.setTime(0);
    DB_TRY(single.Store());
    // Storing that single reminder without a time removes the item's reminder rows; the count
    // drops from 1 to 0.
    QCOMPARE(rowCount(*FDB, countSQL, contact->idItem()), 0);
}

void TestCalendars::reminderChangesTouchTheItem() {
    TContact* contact = nullptr;
    DB_TRY(contact = newContact());
    QVERIFY(!contact->Modified());
    TReminder reminder(contact);
    // The clock moves 60 seconds, so the item's new LastChanged can be told apart from its
    // creation stamp.
    FClock->advanceSeconds(60);
    reminder.setMessageText(QStringLiteral("Now"));
    QVERIFY(contact->Modified());
    QCOMPARE(contact->LastChanged(), FClock->value());

    TReminderList reminders(contact);
    const TDateTime first = EncodeDateTime(2024, 6, 1, 8, 0, 0);
    reminders.AddNew()->setTime(first);
    reminders.AddNew();
    // ChangeTime adds 1.5 to each reminder that has a time; a reminder with time 0 keeps 0.
    reminders.ChangeTime(1.5);
    QCOMPARE(reminders.Get(0)->Time(), first + 1.5);
    QCOMPARE(reminders.Get(1)->Time(), 0.0);
}

void TestCalendars::reminderStreams() {
    TContact* contact = nullptr;
    DB_TRY(contact = newContact());
    TReminderList reminders(contact);
    TReminder* full = reminders.AddNew();
    full->setTime(EncodeDateTime(2024, 6, 1, 8, 0, 0));
    full->setSoundType(3);
    full->setSoundFile(QStringLiteral("bell.wav"));
    full->setMessageType(2);
    full->setMessageText(QStringLiteral("Meet ✓"));
    full->setRunProgram(QStringLiteral("run.exe"));
    full->setEmail(QStringLiteral("ann@example.com"));
    // This second entry has no time, so only its id and time go to the stream.
    TReminder* empty = reminders.AddNew();

    TMemoryStream stream;
    reminders.StoreToStream(stream);
    // The second reminder has no time and so only its id and time.
    QCOMPARE(stream.Size() - 4 - 16, 16 + 1 + 4 + 2 * 8 + 1 + 4 + 2 * 6 + 4 + 2 * 7 + 4 + 2 * 15);
    stream.setPosition(0);
    TReminderList copy(contact);
    copy.LoadFromStream(stream);
    QCOMPARE(copy.Count(), 2);
    const TReminder* a = copy.Get(0);
    QCOMPARE(a->idReminder(), full->idReminder());
    QCOMPARE(a->Time(), full->Time());
    QCOMPARE(a->SoundType(), int8_t(3));
    QCOMPARE(a->SoundFile(), full->SoundFile());
    QCOMPARE(a->MessageType(), int8_t(2));
    QCOMPARE(a->MessageText(), full->MessageText());
    QCOMPARE(a->RunProgram(), full->RunProgram());
    QCOMPARE(a->Email(), full->Email());
    // As with categories, reminders read from a stream load as modified.
    QVERIFY(a->Modified());
    QCOMPARE(copy.Get(1)->idReminder(), empty->idReminder());
    QCOMPARE(copy.Get(1)->Time(), 0.0);
}

// --- Event and to-do fields -------------------------------------------------

void TestCalendars::taskFields() {
    TTaskFieldList events(FDB, TItemType::itTask);
    // AddField returns the position of the new field in the list; a negative value would mean it
    // was not added.
    const int at = events.AddField(QStringLiteral("Room"), 0);
    QVERIFY(at >= 0);
    events.Get(at)->setValues({QStringLiteral("Blue"), QStringLiteral("Red")});
    events.Get(at)->setIndex(4);
    const int32_t id = events.Get(at)->idField();
    DB_TRY(events.Store());

    TTaskFieldList reloaded(FDB, TItemType::itTask);
    TTaskField* room = reloaded.FindField(id);
    QVERIFY(room);
    QCOMPARE(room->Name(), QStringLiteral("Room"));
    QCOMPARE(room->Values(), (QStringList{QStringLiteral("Blue"), QStringLiteral("Red")}));
    QCOMPARE(room->Index(), 4);
    QVERIFY(room->Enabled() > 0);
    QVERIFY(!room->Modified());
    // The stored ItemType of a field in an itTask list is expected to read back as 3.
    QCOMPARE(rowCount(*FDB, QStringLiteral("select ItemType from TaskFields where idField=:P0"), id), 3);

    TTaskFieldList toDos(FDB, TItemType::itToDo);
    QVERIFY(!toDos.FindField(id));
    // A field of the event list stays invisible to a to-do list, even after that list loads its
    // enabled fields.
    toDos.LoadEnabled();
    QVERIFY(!toDos.FindField(id));

    // Deleting with true removes the row from the database.
    DB_TRY(reloaded.DeleteField(id, true));
    QCOMPARE(rowCount(*FDB, QStringLiteral("select count(*) from TaskFields where idField=:P0"), id), 0);
}

// --- Calendars --------------------------------------------------------------

void TestCalendars::calendarReadOnlyColumn_data() {
    QTest::addColumn<int>("account");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<TCalendarType>("type");
    QTest::addColumn<int>("writtenBack");
    // For account 1, the column values -1, 0, 1, 2 and 3 map to read-only, plain, birthdays,
    // to-dos and subscription, and are written back unchanged.
    QTest::newRow("local, read-only") << 1 << -1 << true << TCalendarType::ctTasks << -1;
    QTest::newRow("local, plain") << 1 << 0 << false << TCalendarType::ctTasks << 0;
    QTest::newRow("local, birthdays") << 1 << 1 << false << TCalendarType::ctBirthdays << 1;
    QTest::newRow("local, to-dos") << 1 << 2 << false << TCalendarType::ctToDos << 2;
    QTest::newRow("local, subscription") << 1 << 3 << false << TCalendarType::ctSubscription << 3;
    QTest::newRow("other account, writable") << 2 << 0 << false << TCalendarType::ctTasks << 0;
    // For another account, 3 and -1 both load as a read-only tasks calendar, and Store writes the
    // column back as 1.
    QTest::newRow("other account, 3 is read-only") << 2 << 3 << true << TCalendarType::ctTasks << 1;
    QTest::newRow("other account, -1") << 2 << -1 << true << TCalendarType::ctTasks << 1;
}

void TestCalendars::calendarReadOnlyColumn() {
    QFETCH(int, account);
    QFETCH(int, column);
    QFETCH(bool, readOnly);
    QFETCH(TCalendarType, type);
    QFETCH(int, writtenBack);
    const int32_t id = 0x11000100;
    DB_TRY(insertCalendar(*FDB, id, account, QStringLiteral("Shared"), column));

    TCalendarList list(FDB);
    // The id list passed to Load also holds a non-number and a trailing comma, yet exactly the one
    // calendar is loaded.
    DB_TRY(list.Load(QStringLiteral("%1, x,").arg(id)));
    QCOMPARE(list.Count(), 1);
    TCalendar* calendar = list.Get(0);
    QCOMPARE(calendar->idAccount(), account);
    QCOMPARE(calendar->CalendarReadOnly(), readOnly);
    QCOMPARE(calendar->ReadOnly(), readOnly);
    QCOMPARE(calendar->CalendarType(), type);
    QVERIFY(calendar->Selected()); // no row of the user's own
    // With no user row, the reminder setting reads as -1.
    QCOMPARE(calendar->ReminderMinutesBefore(), -1);
    QVERIFY(!calendar->Modified());

    // Name and colour stay while the calendar is read-only.
    calendar->setName(QStringLiteral("Mine"));
    calendar->setColor(1);
    QCOMPARE(calendar->Name(), readOnly ? QStringLiteral("Shared") : QStringLiteral("Mine"));
    QCOMPARE(calendar->Color(), readOnly ? 255 : 1);

    // The calendar is marked modified by hand, because on read-only calendars the name and colour
    // changes above are ignored and would not mark it.
    calendar->setModified(true);
    calendar->setReminderMinutesBefore(15);
    DB_TRY(list.Store());
    QCOMPARE(rowCount(*FDB, QStringLiteral("select ReadOnly from Calendars where idCalendar=:P0"), id),
             writtenBack);
    QCOMPARE(
        rowCount(*FDB, QStringLiteral("select Reminder from CalendarUserDataView where idCalendar=:P0"), id),
        15);
}

void TestCalendars::newCalendarNumbering() {
    // Account 1 has names numbered 2 and 7 plus a name with a word for a number. Account 2 has 40.
    DB_TRY(insertCalendar(*FDB, 0x11000201, 1, QStringLiteral("Calendar 2"), 0));
    DB_TRY(insertCalendar(*FDB, 0x11000202, 1, QStringLiteral("Calendar 7"), 0));
    DB_TRY(insertCalendar(*FDB, 0x11000203, 1, QStringLiteral("Calendar seven"), 0));
    DB_TRY(insertCalendar(*FDB, 0x11000205, 2, QStringLiteral("Calendar 40"), 0));

    // A private calendar counts only for lists that load private items.
    DB_TRY(testsupport::exec(
        *FDB, QStringLiteral("update Calendars set ReadAccess=0 where idCalendar=%1;").arg(0x11000203)));
    TCalendarList shared(FDB);
    // Private items are left out of this list, so the calendar whose ReadAccess is 0 is not
    // loaded.
    shared.setLoadPrivate(false);
    DB_TRY(shared.LoadAccount(1));
    QVERIFY(shared.FindCalendar(int64_t(0x11000202)));
    QVERIFY(!shared.FindCalendar(int64_t(0x11000203)));

    TCalendarList list(FDB);
    DB_TRY(list.LoadAccount(1));
    QVERIFY(list.FindCalendar(int64_t(0x11000203)));
    // NewName gives only the prefix; AddNew appends the number.
    QCOMPARE(list.NewName(), QStringLiteral("Calendar "));
    // The birthdays calendar shows the language's name.
    QCOMPARE(list.FindCalendar(int64_t(BirthdaysCalendar))->Name(), QStringLiteral("Birthdays"));
    QCOMPARE(list.IndexOfCalendar(QStringLiteral("Birthdays")), list.IndexOfItem(BirthdaysCalendar));

    const int lastIndex = list.Get(list.Count() - 1)->Index();
    TCalendar* added = list.AddNew();
    // The new number is one past the highest numbered name in account 1: 7 + 1 = 8. "Calendar
    // seven" has no number to count, and "Calendar 40" belongs to account 2.
    QCOMPARE(added->Name(), QStringLiteral("Calendar 8"));
    QCOMPARE(added->idAccount(), 1);
    QCOMPARE(added->Index(), lastIndex + 1);
    QCOMPARE(added->Color(), NoColor);
    QVERIFY(added->Selected());
    DB_TRY(list.Store());

    TCalendarList reloaded(FDB);
    DB_TRY(reloaded.LoadAccount(1));
    TCalendar* stored = reloaded.FindCalendar(QStringLiteral("Calendar 8"));
    QVERIFY(stored);
    QCOMPARE(stored->idCalendar(), added->idCalendar());
    QCOMPARE(stored->Index(), lastIndex + 1);
    // After reloading, the new calendar comes last because its index is the largest.
    QCOMPARE(reloaded.Get(reloaded.Count() - 1), stored);
    QCOMPARE(rowCount(*FDB, QStringLiteral("select Selected from CalendarUserDataView where idCalendar=:P0"),
                      added->idCalendar()),
             1);
}

void TestCalendars::defaultCalendar() {
    int32_t id = 0;
    // In a new database, account 1 already has the expected default calendar.
    DB_TRY(id = DefaultCalendarID(FDB, 1));
    QCOMPARE(id, DefaultCalendar);

    // Only read-only and special calendars: a writable one is made and kept.
    DB_TRY(testsupport::exec(
        *FDB, QStringLiteral("update Calendars set ReadOnly=-1 where idCalendar=%1;").arg(DefaultCalendar)));
    // With the default calendar read-only and birthdays special, no usable calendar is left, so a
    // new writable tasks calendar named "Calendar 2" is created.
    DB_TRY(id = DefaultCalendarID(FDB, 1));
    QVERIFY(id != DefaultCalendar && id != BirthdaysCalendar);
    QCOMPARE(ItemTypeOfID(id), TItemType::itCalendar);
    TCalendarList list(FDB);
    DB_TRY(list.Load(QString::number(id)));
    QCOMPARE(list.Count(), 1);
    QVERIFY(!list.Get(0)->CalendarReadOnly());
    QCOMPARE(list.Get(0)->CalendarType(), TCalendarType::ctTasks);
    QCOMPARE(list.Get(0)->Name(), QStringLiteral("Calendar 2"));
    int32_t again = 0;
    // The second call finds the calendar created by the first one instead of creating another.
    DB_TRY(again = DefaultCalendarID(FDB, 1));
    QCOMPARE(again, id);

    // Another account gets one of its own; account 0 takes any.
    int32_t other = 0;
    // An account with no calendar gets one created and stored under that account's id.
    DB_TRY(other = DefaultCalendarID(FDB, 5));
    QCOMPARE(rowCount(*FDB, QStringLiteral("select idAccount from Calendars where idCalendar=:P0"), other),
             5);
    // Account 0 accepts a calendar of any account, so either earlier result is valid.
    DB_TRY(again = DefaultCalendarID(FDB, 0));
    QVERIFY(again == id || again == other);

    // Inside the caller's transaction nothing is committed by itself.
    {
        // The transaction is never committed, so when it ends the calendar created inside it is
        // gone and the count below is 0.
        TWriteTransaction tr(*FDB);
        DB_TRY(other = DefaultCalendarID(FDB, 7));
    }
    QCOMPARE(rowCount(*FDB, QStringLiteral("select count(*) from Calendars where idCalendar=:P0"), other), 0);
}

void TestCalendars::specialCalendars() {
    int32_t birthdays = 0;
    DB_TRY(birthdays = BirthdaysCalendarID(FDB));
    QCOMPARE(birthdays, BirthdaysCalendar);

    int32_t toDos = 0;
    // The to-dos calendar is created on the first request; the repeat call below returns the same
    // id.
    DB_TRY(toDos = ToDosCalendarID(FDB));
    QVERIFY(toDos > 0);
    QCOMPARE(ItemTypeOfID(toDos), TItemType::itCalendar);
    int32_t again = 0;
    DB_TRY(again = ToDosCalendarID(FDB));
    QCOMPARE(again, toDos);

    DB_TRY(testsupport::exec(
        *FDB, QStringLiteral("delete from Calendars where idCalendar=%1;").arg(BirthdaysCalendar)));
    // Once the birthdays row is deleted, the lookup has to create a new birthdays calendar with a
    // different id.
    DB_TRY(birthdays = BirthdaysCalendarID(FDB));
    QVERIFY(birthdays != BirthdaysCalendar);

    TCalendarList list(FDB);
    DB_TRY(list.LoadAccount(1));
    TCalendar* todo = list.FindCalendar(int64_t(toDos));
    QVERIFY(todo);
    QCOMPARE(todo->CalendarType(), TCalendarType::ctToDos);
    QCOMPARE(todo->Name(), QStringLiteral("To-dos"));
    // The created to-dos calendar is placed at display index 99.
    QCOMPARE(todo->Index(), 99);
    TCalendar* birthday = list.FindCalendar(int64_t(birthdays));
    QCOMPARE(birthday->Name(), QStringLiteral("Birthdays"));
    QCOMPARE(birthday->Color(), NoColor);
    QVERIFY(birthday->Subject().isEmpty());
}

// --- Outside text -----------------------------------------------------------

// Text from Outlook may be longer than its column; every store fits it on a
// character boundary instead of failing.
void TestCalendars::outsideTextFitsColumns() {
    // 400 characters of 3 bytes each is 1200 UTF-8 bytes, more than any column below holds.
    const QString euros = QString(400, QChar(0x20AC)); // three UTF-8 bytes each
    const QString umlauts = QString(45, QChar(0xE4));  // two UTF-8 bytes each

    // Category names: 60 bytes with the prefix; the same long name finds the
    // category it added before.
    TCategoryList categories(FDB);
    DB_TRY(categories.Load(TCategoryTypes::All()));
    int32_t plainID = 0;
    // The plain name of 45 two-byte characters (90 bytes) must fit 60 bytes, so 30 characters are
    // stored.
    plainID = categories.FindCategory(umlauts, true);
    TCategory* subscribed = categories.AddNew();
    subscribed->setCategoryType(TCategoryType::ctSubscriptionCat);
    subscribed->setName(umlauts);
    DB_TRY(categories.Store());
    const QByteArray plainName =
        storedBytes(*FDB, QStringLiteral("select Name from Categories where idCategory=:P0"), plainID);
    QCOMPARE(plainName, QString(30, QChar(0xE4)).toUtf8());
    const QByteArray subscribedName = storedBytes(
        *FDB, QStringLiteral("select Name from Categories where idCategory=:P0"), subscribed->idCategory());
    // The 16-byte prefix leaves 44 bytes for the name itself, which is 22 two-byte characters.
    QCOMPARE(subscribedName, QByteArray("_$subscription$_") + QString(22, QChar(0xE4)).toUtf8());
    TCategoryList reloaded(FDB);
    DB_TRY(reloaded.Load());
    const int count = reloaded.Count();
    // Looking up the full 45-character name finds the category stored under its shortened name, so
    // nothing is added again.
    QCOMPARE(reloaded.FindCategory(umlauts, true), plainID);
    QCOMPARE(reloaded.Count(), count);

    // Calendar names: 100 bytes.
    TCalendarList calendars(FDB);
    DB_TRY(calendars.LoadAccount(1));
    TCalendar* calendar = calendars.AddNew();
    calendar->setName(euros);
    DB_TRY(calendars.Store());
    const QByteArray calendarName = storedBytes(
        *FDB, QStringLiteral("select Name from Calendars where idCalendar=:P0"), calendar->idCalendar());
    // 33 three-byte characters make 99 bytes. A 34th would need 102, more than the 100-byte
    // column, so it is dropped whole.
    QCOMPARE(calendarName.size(), 99);
    QVERIFY(wholeUtf8(calendarName));

    // Reminders: message text 1000 UTF-8 bytes; sound file 100 and program
    // with address 200 bytes of 8-bit text.
    TContact* contact = nullptr;
    DB_TRY(contact = newContact());
    TReminder reminder(contact);
    reminder.setTime(EncodeDateTime(2024, 6, 1, 8, 0, 0));
    reminder.setMessageText(euros);
    // The sound file is cut to 100 bytes, so 150 characters keep 100.
    reminder.setSoundFile(QString(150, u's'));
    reminder.setRunProgram(QString(150, u'p'));
    // Program, TAB and address share 200 bytes: 150 + 1 leaves 49, so only 49 of the address's 'e'
    // characters are stored and the domain is lost.
    reminder.setEmail(QString(50, u'e') + QStringLiteral("@example.com"));
    DB_TRY(reminder.Store());
    const int64_t rid = reminder.idReminder();
    const QByteArray text =
        storedBytes(*FDB, QStringLiteral("select MessageText from Reminders where idReminder=:P0"), rid);
    // 333 three-byte characters make 999 bytes, the most that fits 1000 without splitting a
    // character.
    QCOMPARE(text.size(), 999);
    QVERIFY(wholeUtf8(text));
    QCOMPARE(storedBytes(*FDB, QStringLiteral("select SoundFile from Reminders where idReminder=:P0"), rid),
             QByteArray(100, 's'));
    QCOMPARE(storedBytes(*FDB, QStringLiteral("select RunProgram from Reminders where idReminder=:P0"), rid),
             QByteArray(150, 'p') + '\t' + QByteArray(49, 'e'));

    // Event field names 60 bytes, values 1000 bytes.
    TTaskFieldList fields(FDB, TItemType::itTask);
    const int at = fields.AddField(euros, 0);
    fields.Get(at)->setValues({euros, euros});
    DB_TRY(fields.Store());
    const int32_t fid = fields.Get(at)->idField();
    const QByteArray fieldName =
        storedBytes(*FDB, QStringLiteral("select Name from TaskFields where idField=:P0"), fid);
    // 20 three-byte characters fill the 60-byte field name exactly.
    QCOMPARE(fieldName.size(), 60);
    QVERIFY(wholeUtf8(fieldName));
    const QByteArray values =
        storedBytes(*FDB, QStringLiteral("select FieldValues from TaskFields where idField=:P0"), fid);
    // The two joined values are cut to at most 1000 bytes on a character boundary; the exact
    // length depends on the separator, so only a range is checked.
    QVERIFY(values.size() <= 1000 && values.size() > 990);
    QVERIFY(wholeUtf8(values));
}

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestCalendars)
#include "test_calendars.moc"
