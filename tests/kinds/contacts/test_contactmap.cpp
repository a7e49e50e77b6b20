// Contacts written to and read from Outlook items of a real store file
// through the provider library, with the contacts of a throw-away database.
// The same tests run in a zone west and one east of UTC.

#include "database/tdb.h"
#include "dbfixture.h"
#include "kinds/contacts/contactmap.h"
#include "languagefixture.h"
#include "model/contactpicture.h"
#include "model/contacts.h"
#include "outlook/mapi/mapi.h"
#include "outlook/msgstore.h"
#include "platform/platform.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "storefixture.h"
#include "sync/storefolder.h"
#include "util/datetime.h"

#include <QtTest>
#include <cstring>
#include <memory>

namespace {

const QByteArray Jpeg("\xFF\xD8\xFF\xE0jpeg-picture-bytes", 22);
const QByteArray Gif("GIF89a-gif");
const QByteArray Bmp("BM\x10\x00rest", 8);
const QByteArray Png("\x89PNG\r\n\x1a\nrest", 12);

struct TAttachmentInfo {
    bool Photo = false;
    int32_t Method = 0;
    QByteArray Data;
};

// Text of the given length in a repeated pattern.
QString Repeated(const QString& pattern, qsizetype length) {
    QString text;
    text.reserve(length + pattern.size());
    while (text.size() < length)
        text += pattern;
    text.truncate(length);
    return text;
}

// What the store keeps of a text: UTF-16LE, or the ANSI code page for 8-bit.
QByteArray StoredBytes(ULONG tag, const QString& text) {
    if (PROP_TYPE(tag) == PT_STRING8) return platform::ToAnsi(text);
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

} // namespace

class TestContactMap : public QObject, protected testsupport::TStoreItemFixture {
    Q_OBJECT

    // An Outlook contact made by hand, as Outlook itself would leave it.
    QByteArray addItem(const std::function<void(TMAPIProps&)>& fill, const QByteArray& photo = {},
                       bool markedAsPhoto = true) {
        return makeItem(QStringLiteral("IPM.Contact"), fill, [&](IMessage* message) {
            if (photo.isNull()) return;
            TMAPIPtr<IAttach> attach;
            ULONG number = 0;
            CheckMAPIError(message->CreateAttach(&IID_IAttachment, 0, &number, attach.put()), message);
            TMAPIProps a(attach.get());
            a.SetProp(PR_ATTACH_DATA_BIN, photo.constData(), ULONG(photo.size()));
            a.SetProp(PR_ATTACHMENT_CONTACTPHOTO, markedAsPhoto);
            a.SetProp(PR_ATTACH_METHOD, int32_t(ATTACH_BY_VALUE));
            a.Save();
        });
    }

    QString textProp(const QByteArray& id, ULONG tag) {
        TMAPIBuffer<SPropValue> keep;
        return PropToStr(readProp(id, tag, keep));
    }
    // The stored bytes of a string property, whatever its size; null when
    // the item does not have it.
    QByteArray rawProp(const QByteArray& id, ULONG tag) {
        TMAPIPtr<IMessage> message = open(id);
        QByteArray bytes("");
        if (!ReadPropStream(message.get(), tag, bytes)) return {};
        return bytes;
    }

    QList<TAttachmentInfo> attachments(const QByteArray& id) {
        TMAPIPtr<IMessage> message = open(id);
        TMAPIPtr<IMAPITable> table;
        CheckMAPIError(message->GetAttachmentTable(0, table.put()), message.get());
        SizedSPropTagArray<1> columns;
        columns.aulPropTag[0] = PR_ATTACH_NUM;
        CheckMAPIError(table->SetColumns(columns.get(), 0), table.get());
        TRowSet rows;
        CheckMAPIError(table->QueryRows(100, 0, rows.put()), table.get());
        QList<TAttachmentInfo> result;
        for (ULONG i = 0; i < rows.count(); ++i) {
            TMAPIPtr<IAttach> attach;
            CheckMAPIError(
                message->OpenAttach(ULONG(rows.column(i, 0)->Value.l), &IID_IAttachment, 0, attach.put()),
                message.get());
            SizedSPropTagArray<2> tags;
            tags.aulPropTag[0] = PR_ATTACHMENT_CONTACTPHOTO;
            tags.aulPropTag[1] = PR_ATTACH_METHOD;
            ULONG count = 0;
            TMAPIBuffer<SPropValue> values;
            attach->GetProps(tags.get(), 0, &count, values.put());
            TAttachmentInfo info;
            info.Photo = PropToBool(values.get()[0]);
            info.Method = PROP_TYPE(values.get()[1].ulPropTag) == PT_LONG ? values.get()[1].Value.l : -1;
            ReadPropStream(attach.get(), PR_ATTACH_DATA_BIN, info.Data);
            result << info;
        }
        return result;
    }

    // A stored contact (so it has its id) in a list of its own.
    std::unique_ptr<TContactList> newContacts() {
        auto list = std::make_unique<TContactList>(FDB.get(), false);
        list->LoadAccount(1);
        list->LoadGroupNames();
        return list;
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void photoRead_data();
    void photoRead();
    void photoWrittenReplacedDeleted();
    void emailSlots_data();
    void emailSlots();
    void categoriesBothWays();
    void emptyFieldDeletesProperty();
    void longNotesArriveWhole();
    void longValuesBothWays_data();
    void longValuesBothWays();
    void unreadableFieldIsLeftAlone_data();
    void unreadableFieldIsLeftAlone();
    void birthdayRoundTrip();
    void birthdayFromOutlook_data();
    void birthdayFromOutlook();
    void allFieldsRoundTrip();
};

void TestContactMap::initTestCase() {
    TMAPITestEnv& env = startEnv();
    env.sandbox.systemInfo->dateFormat = QStringLiteral("dd.MM.yyyy");
    QVERIFY(testsupport::loadEnglish(env.sandbox));
    SetShortDateFormat(QStringLiteral("dd.MM.yyyy"));
    DB_TRY(openStore(TOutlookDefFolder::olFolderContacts, QStringLiteral("contacts.orpa")));
}

void TestContactMap::cleanupTestCase() {
    closeStore();
}

// --- Photo ------------------------------------------------------------------

void TestContactMap::photoRead_data() {
    QTest::addColumn<QByteArray>("photo");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("jpeg") << Jpeg << true << Jpeg;
    QTest::newRow("gif") << Gif << true << Gif;
    QTest::newRow("bmp") << Bmp << true << Bmp;
    QTest::newRow("png is no picture") << Png << true << QByteArray();
    QTest::newRow("three bytes") << QByteArray("GIF") << true << QByteArray();
    QTest::newRow("attachment not marked as photo") << Jpeg << false << QByteArray();
}

void TestContactMap::photoRead() {
    QFETCH(QByteArray, photo);
    QFETCH(bool, marked);
    QFETCH(QByteArray, expected);
    const QByteArray id =
        addItem([](TMAPIProps& p) { p.SetProp(PR_GIVEN_NAME_W, QStringLiteral("Photo")); }, photo, marked);
    auto contacts = newContacts();
    TContact* c = contacts->AddNew();
    // A picture the contact had before is replaced by what Outlook holds.
    TContactPicture old;
    old.LoadFromBytes(Gif);
    c->SetPicture(&old);
    TContactList groups(FDB.get(), true);
    OutlookToContact(*FStore, folder(), id, *c, groups);
    QCOMPARE(c->HasPicture(), !expected.isEmpty());
    if (!expected.isEmpty()) QCOMPARE(c->Picture()->Data(), expected);
}

void TestContactMap::photoWrittenReplacedDeleted() {
    auto contacts = newContacts();
    TContact* c = contacts->AddNew();
    c->SetFieldByID(fidFirstName, QStringLiteral("Pictured"));
    TContactPicture picture;
    picture.LoadFromBytes(Jpeg);
    c->SetPicture(&picture);
    ContactToOutlook(*c, *FStore, folder(), {});
    const QByteArray id = lastItemID();

    QList<TAttachmentInfo> list = attachments(id);
    QCOMPARE(list.size(), 1);
    QVERIFY(list[0].Photo);
    QCOMPARE(list[0].Method, int32_t(ATTACH_BY_VALUE));
    QCOMPARE(list[0].Data, Jpeg);
    QVERIFY(boolProp(id, PR_HASATTACH));
    QVERIFY(boolProp(id, named(TNamedProperty::npHasPicture)));
    QVERIFY(boolProp(id, named(TNamedProperty::npSmartNoAttach)));

    // An attachment of the user's own stays whatever happens to the photo.
    {
        TMAPIPtr<IMessage> message = open(id);
        TMAPIPtr<IAttach> attach;
        ULONG number = 0;
        CheckMAPIError(message->CreateAttach(&IID_IAttachment, 0, &number, attach.put()), message.get());
        TMAPIProps a(attach.get());
        a.SetProp(PR_ATTACH_DATA_BIN, "doc", 3);
        a.SetProp(PR_ATTACH_METHOD, int32_t(ATTACH_BY_VALUE));
        a.Save();
        TMAPIProps m(message.get());
        m.SetProp(PR_SUBJECT_W, QStringLiteral("x"));
        m.Save();
    }

    // A shorter picture replaces the longer one completely.
    picture.LoadFromBytes(Gif);
    c->SetPicture(&picture);
    ContactToOutlook(*c, *FStore, folder(), id);
    list = attachments(id);
    QCOMPARE(list.size(), 2);
    QVERIFY(list[0].Photo);
    QCOMPARE(list[0].Data, Gif);
    QCOMPARE(list[1].Data, QByteArray("doc"));

    c->SetPicture(nullptr);
    ContactToOutlook(*c, *FStore, folder(), id);
    list = attachments(id);
    QCOMPARE(list.size(), 1);
    QVERIFY(!list[0].Photo);
    QVERIFY(!boolProp(id, named(TNamedProperty::npHasPicture)));
    QVERIFY(!boolProp(id, named(TNamedProperty::npSmartNoAttach)));

    TContact* back = contacts->AddNew();
    OutlookToContact(*FStore, folder(), id, *back, *contacts);
    QVERIFY(!back->HasPicture());
}

// --- E-mail slots -----------------------------------------------------------

void TestContactMap::emailSlots_data() {
    QTest::addColumn<QString>("email1");
    QTest::addColumn<QString>("email2");
    QTest::addColumn<QString>("email3");
    QTest::addColumn<QList<int>>("slots");
    QTest::addColumn<int>("mask");
    QTest::newRow("1 and 3") << "a@x.org"
                             << ""
                             << "c@x.org" << QList<int>{0, 2} << 5;
    QTest::newRow("all") << "a@x.org"
                         << "b@x.org"
                         << "c@x.org" << QList<int>{0, 1, 2} << 7;
    QTest::newRow("only 2") << ""
                            << "b@x.org"
                            << "" << QList<int>{1} << 2;
    QTest::newRow("none") << ""
                          << ""
                          << "" << QList<int>{} << 0;
}

void TestContactMap::emailSlots() {
    QFETCH(QString, email1);
    QFETCH(QString, email2);
    QFETCH(QString, email3);
    QFETCH(QList<int>, slots);
    QFETCH(int, mask);
    // Written over an item that had all three slots, so a list that shrinks
    // or vanishes shows.
    const ULONG listTag = named(TNamedProperty::npAddressBookProviderEmailList);
    const ULONG maskTag = named(TNamedProperty::npAddressBookProviderArrayType);
    const QByteArray id = addItem([&](TMAPIProps& p) {
        p.SetProp(listTag, std::vector<int32_t>{0, 1, 2});
        p.SetProp(maskTag, int32_t(7));
    });
    auto contacts = newContacts();
    TContact* c = contacts->AddNew();
    c->SetFieldByID(5, email1);
    c->SetFieldByID(25, email2);
    c->SetFieldByID(49, email3);
    ContactToOutlook(*c, *FStore, folder(), id);

    TMAPIBuffer<SPropValue> keep;
    SPropValue v = readProp(id, listTag, keep);
    QList<int> written;
    if (PROP_TYPE(v.ulPropTag) == PT_MV_LONG)
        for (ULONG i = 0; i < v.Value.MVl.cValues; ++i)
            written << v.Value.MVl.lpl[i];
    else
        QCOMPARE(PROP_TYPE(v.ulPropTag), ULONG(PT_ERROR));
    QCOMPARE(written, slots);
    QCOMPARE(longProp(id, maskTag), mask);
    QCOMPARE(textProp(id, named(TNamedProperty::npContactEmail3)), email3);
}

// --- Categories -------------------------------------------------------------

void TestContactMap::categoriesBothWays() {
    auto contacts = newContacts();
    TContact* c = contacts->AddNew();
    c->SetFieldByID(fidFirstName, QStringLiteral("Grouped"));
    contacts->Store();
    c->setGroupNames(QStringLiteral(" Friends , , Work"));
    ContactToOutlook(*c, *FStore, folder(), {});
    const QByteArray id = lastItemID();
    const ULONG keywords = named(TNamedProperty::npCategories);
    {
        TMAPIBuffer<SPropValue> keep;
        QStringList categories;
        PropToStrings(readProp(id, keywords, keep), categories);
        QCOMPARE(categories, (QStringList{QStringLiteral("Friends"), QStringLiteral("Work")}));
    }

    // Back from Outlook the categories are the contact's groups.
    TContactList groups(FDB.get(), true);
    groups.LoadAccount(1);
    OutlookToContact(*FStore, folder(), id, *c, groups);
    const QString member = QString::number(c->idItem());
    for (const char* name : {"Friends", "Work"}) {
        auto* group = static_cast<TContactGroup*>(groups.FindItem(QString::fromLatin1(name)));
        QVERIFY2(group, name);
        QCOMPARE(group->Contacts(), QStringList{member});
    }

    c->setGroupNames(QString());
    ContactToOutlook(*c, *FStore, folder(), id);
    QVERIFY(!hasProp(id, keywords));
}

// --- Empty values -----------------------------------------------------------

void TestContactMap::emptyFieldDeletesProperty() {
    const QByteArray id = addItem([](TMAPIProps& p) {
        p.SetProp(PR_GIVEN_NAME_W, QStringLiteral("Clear"));
        p.SetProp(PR_MOBILE_TELEPHONE_NUMBER_W, QStringLiteral("+49 170 1"));
        p.SetProp(PR_COMPANY_NAME_W, QStringLiteral("ACME"));
        p.SetProp(PR_BODY_W, QStringLiteral("old notes"));
        p.SetDateTimeProp(PR_BIRTHDAY, EncodeDate(1970, 1, 2));
    });
    auto contacts = newContacts();
    TContact* c = contacts->AddNew();
    OutlookToContact(*FStore, folder(), id, *c, *contacts);
    QCOMPARE(c->GetFieldByID(3), QStringLiteral("+49 170 1"));
    QCOMPARE(c->GetFieldByID(fidBirthday), QStringLiteral("02.01.1970"));
    for (int32_t field : {3, int(fidCompany), int(fidNotes), int(fidBirthday)})
        c->SetFieldByID(field, QString());
    ContactToOutlook(*c, *FStore, folder(), id);
    for (ULONG tag : {PR_MOBILE_TELEPHONE_NUMBER_W, PR_COMPANY_NAME_W, PR_BODY_W, PR_BIRTHDAY})
        QVERIFY2(!hasProp(id, tag), qPrintable(QString::number(tag, 16)));
    QCOMPARE(textProp(id, PR_GIVEN_NAME_W), QStringLiteral("Clear"));
}

void TestContactMap::longNotesArriveWhole() {
    QString notes;
    notes.reserve(100000);
    for (int i = 0; notes.size() < 100000; ++i)
        notes += QStringLiteral("line %1 ä€\r\n").arg(i);
    notes.truncate(100000);
    auto contacts = newContacts();
    TContact* c = contacts->AddNew();
    c->SetFieldByID(fidNotes, notes);
    QCOMPARE(c->GetFieldByID(fidNotes).size(), 100000);
    ContactToOutlook(*c, *FStore, folder(), {});
    TContact* back = contacts->AddNew();
    OutlookToContact(*FStore, folder(), lastItemID(), *back, *contacts);
    QCOMPARE(back->GetFieldByID(fidNotes), notes);
}

// Values too large for GetProps (the store hands them back as errors) come
// whole from Outlook, go whole to it, and a later change on our side neither
// cuts nor deletes them.
void TestContactMap::longValuesBothWays_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<quint32>("tag");
    QTest::addColumn<QString>("value");
    QTest::newRow("company of 9000 characters")
        << int(fidCompany) << quint32(PR_COMPANY_NAME_W)
        << Repeated(QStringLiteral("M\u00FCller & S\u00F6hne \u20AC "), 9000);
    QTest::newRow("notes of 200 KB") << int(fidNotes) << quint32(PR_BODY_W)
                                     << Repeated(QStringLiteral("line \u00E4\u20AC\r\n"), 200 * 1024 - 3) +
                                            QStringLiteral("end");
}

void TestContactMap::longValuesBothWays() {
    QFETCH(int, field);
    QFETCH(quint32, tag);
    QFETCH(QString, value);

    // Outlook to ORPA.
    const QByteArray id = addItem([&](TMAPIProps& p) {
        p.SetProp(PR_GIVEN_NAME_W, QStringLiteral("Long"));
        p.SetProp(tag, value);
    });
    {
        TMAPIBuffer<SPropValue> keep;
        QCOMPARE(PROP_TYPE(readProp(id, tag, keep).ulPropTag), PT_ERROR); // too large for GetProps
    }
    auto contacts = newContacts();
    TContact* c = contacts->AddNew();
    OutlookToContact(*FStore, folder(), id, *c, *contacts);
    QCOMPARE(c->GetFieldByID(field).size(), value.size());
    QCOMPARE(c->GetFieldByID(field), value);

    // A change of another field on our side writes the value back whole.
    c->SetFieldByID(fidLastName, QStringLiteral("Changed"));
    ContactToOutlook(*c, *FStore, folder(), id);
    QCOMPARE(rawProp(id, tag), StoredBytes(tag, value));
    QCOMPARE(textProp(id, PR_SURNAME_W), QStringLiteral("Changed"));

    // ORPA to Outlook, into a new item.
    TContact* fresh = contacts->AddNew();
    fresh->SetFieldByID(fidFirstName, QStringLiteral("Fresh"));
    fresh->SetFieldByID(field, value);
    ContactToOutlook(*fresh, *FStore, folder(), {});
    const QByteArray freshID = lastItemID();
    QCOMPARE(rawProp(freshID, tag), StoredBytes(tag, value));

    // Emptied on our side, it goes in Outlook too.
    c->SetFieldByID(field, QString());
    ContactToOutlook(*c, *FStore, folder(), id);
    QVERIFY(rawProp(id, tag).isNull());
}

// A property the store cannot hand over at all leaves the field as it was,
// and writing the contact back does not delete the Outlook value.
void TestContactMap::unreadableFieldIsLeftAlone_data() {
    QTest::addColumn<quint32>("storedTag");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("storeError");
    const ULONG ansi = CHANGE_PROP_TYPE(PR_COMPANY_NAME_W, PT_STRING8);
    QTest::newRow("store error") << quint32(PR_COMPANY_NAME_W) << QStringLiteral("ACME Outlook") << true;
    // Left by a program that writes 8-bit text: too large for GetProps, and
    // the provider opens no wide stream of it.
    QTest::newRow("too large without a stream")
        << quint32(ansi) << Repeated(QStringLiteral("caf\u00E9 "), 20000) << false;
}

void TestContactMap::unreadableFieldIsLeftAlone() {
    QFETCH(quint32, storedTag);
    QFETCH(QString, stored);
    QFETCH(bool, storeError);
    const QByteArray id = addItem([&](TMAPIProps& p) {
        p.SetProp(PR_GIVEN_NAME_W, QStringLiteral("Hidden"));
        p.SetProp(storedTag, stored);
    });
    if (storeError) qputenv("LOCALMAPI_UNREADABLE_PROPS", "3A16");
    auto restore = qScopeGuard([] { qunsetenv("LOCALMAPI_UNREADABLE_PROPS"); });

    auto contacts = newContacts();
    TContact* known = contacts->AddNew();
    known->SetFieldByID(fidCompany, QStringLiteral("Before"));
    OutlookToContact(*FStore, folder(), id, *known, *contacts);
    QCOMPARE(known->GetFieldByID(fidCompany), QStringLiteral("Before"));
    QCOMPARE(known->GetFieldByID(fidFirstName), QStringLiteral("Hidden"));

    // A contact new on our side has no company, and keeps none; the change
    // written back later leaves Outlook's company where it is.
    TContact* c = contacts->AddNew();
    OutlookToContact(*FStore, folder(), id, *c, *contacts);
    QCOMPARE(c->GetFieldByID(fidCompany), QString());
    c->SetFieldByID(fidLastName, QStringLiteral("Changed"));
    ContactToOutlook(*c, *FStore, folder(), id);

    restore.dismiss();
    qunsetenv("LOCALMAPI_UNREADABLE_PROPS");
    QCOMPARE(textProp(id, PR_SURNAME_W), QStringLiteral("Changed"));
    QCOMPARE(rawProp(id, storedTag), StoredBytes(storedTag, stored));
}

// --- Dates ------------------------------------------------------------------

void TestContactMap::birthdayRoundTrip() {
    auto contacts = newContacts();
    TContact* c = contacts->AddNew();
    c->SetFieldByID(fidBirthday, QStringLiteral("15.03.1980"));
    c->SetFieldByID(fidAnniversary, QStringLiteral("31.12.2004"));
    ContactToOutlook(*c, *FStore, folder(), {});
    const QByteArray id = lastItemID();
    {
        // Stored as the date at 00:00 UTC, as Outlook keeps birthdays.
        TMAPIBuffer<SPropValue> keep;
        const SPropValue v = readProp(id, PR_BIRTHDAY, keep);
        const uint64_t ft = (uint64_t(v.Value.ft.dwHighDateTime) << 32) | v.Value.ft.dwLowDateTime;
        QCOMPARE(FileTimeToDateTime(ft), EncodeDate(1980, 3, 15));
    }
    TContact* back = contacts->AddNew();
    OutlookToContact(*FStore, folder(), id, *back, *contacts);
    QCOMPARE(back->GetFieldByID(fidBirthday), QStringLiteral("15.03.1980"));
    QCOMPARE(back->GetFieldByID(fidAnniversary), QStringLiteral("31.12.2004"));
    // And again: a second trip does not drift either.
    ContactToOutlook(*back, *FStore, folder(), id);
    OutlookToContact(*FStore, folder(), id, *back, *contacts);
    QCOMPARE(back->GetFieldByID(fidBirthday), QStringLiteral("15.03.1980"));
}

void TestContactMap::birthdayFromOutlook_data() {
    QTest::addColumn<double>("utc");
    QTest::addColumn<QString>("expected");
    // Outlook writes local midnight converted to UTC: hours before midnight
    // UTC east of Greenwich, hours after it west of it.
    QTest::newRow("midnight UTC") << EncodeDate(1980, 3, 15) << "15.03.1980";
    QTest::newRow("written in New York") << EncodeDateTime(1980, 3, 15, 5, 0, 0) << "15.03.1980";
    QTest::newRow("written in Tokyo") << EncodeDateTime(1980, 3, 14, 15, 0, 0) << "15.03.1980";
    QTest::newRow("written in Honolulu") << EncodeDateTime(1980, 3, 15, 10, 0, 0) << "15.03.1980";
    QTest::newRow("written in Fiji") << EncodeDateTime(1980, 3, 14, 12, 0, 0) << "15.03.1980";
    QTest::newRow("no date placeholder") << EncodeDate(4501, 1, 1) << "";
}

void TestContactMap::birthdayFromOutlook() {
    QFETCH(double, utc);
    QFETCH(QString, expected);
    const QByteArray id = addItem([&](TMAPIProps& p) { p.SetDateTimeProp(PR_BIRTHDAY, utc); });
    auto contacts = newContacts();
    TContact* c = contacts->AddNew();
    c->SetFieldByID(fidBirthday, QStringLiteral("01.01.2000"));
    OutlookToContact(*FStore, folder(), id, *c, *contacts);
    QCOMPARE(c->GetFieldByID(fidBirthday), expected);
}

// --- Everything -------------------------------------------------------------

void TestContactMap::allFieldsRoundTrip() {
    const int textFields[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 14, 16, 21, 22,
                              23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 37, 38, 39, 40,
                              41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 53, 56, 57, 99};
    auto contacts = newContacts();
    TContact* c = contacts->AddNew();
    for (int field : textFields)
        c->SetFieldByID(field, QStringLiteral("value %1 ü").arg(field));
    c->SetFieldByID(fidBirthday, QStringLiteral("29.02.1984"));
    c->SetFieldByID(fidAnniversary, QStringLiteral("01.06.2010"));
    c->setStatus(TItemStatus::isPrivate);
    ContactToOutlook(*c, *FStore, folder(), {});
    const QByteArray id = lastItemID();

    QCOMPARE(textProp(id, PR_MESSAGE_CLASS_W), QStringLiteral("IPM.Contact"));
    QVERIFY(!c->FullName().isEmpty());
    QCOMPARE(textProp(id, PR_SUBJECT_W), c->FullName());
    QCOMPARE(textProp(id, PR_DISPLAY_NAME_W), c->FullName());
    QCOMPARE(textProp(id, named(TNamedProperty::npContactFileAs)), c->FullName());
    QCOMPARE(textProp(id, named(TNamedProperty::npBusinessAddrCity)), QStringLiteral("value 28 ü"));
    QCOMPARE(textProp(id, PR_OTHER_TELEPHONE_NUMBER_W), QStringLiteral("value 50 ü"));
    QCOMPARE(longProp(id, PR_SENSITIVITY), 2);
    QVERIFY(boolProp(id, named(TNamedProperty::npPrivate)));

    TContact* back = contacts->AddNew();
    OutlookToContact(*FStore, folder(), id, *back, *contacts);
    for (int field : textFields)
        QCOMPARE(back->GetFieldByID(field), c->GetFieldByID(field));
    QCOMPARE(back->GetFieldByID(fidBirthday), QStringLiteral("29.02.1984"));
    QCOMPARE(back->GetFieldByID(fidAnniversary), QStringLiteral("01.06.2010"));
    QCOMPARE(back->Status(), TItemStatus::isPrivate);

    // Public again: Outlook's flags follow, and reading makes it public.
    c->setStatus(TItemStatus::isPublic);
    ContactToOutlook(*c, *FStore, folder(), id);
    QCOMPARE(longProp(id, PR_SENSITIVITY), 0);
    OutlookToContact(*FStore, folder(), id, *back, *contacts);
    QCOMPARE(back->Status(), TItemStatus::isPublic);
}

QTEST_GUILESS_MAIN(TestContactMap)
#include "test_contactmap.moc"
