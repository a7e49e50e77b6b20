/*
 * Tests the util helpers and a few platform conversions. Dates are counted in days from
 * 1899-12-30, with the time of day as the fraction. The other tests cover file times, parsing
 * dates by format, hex and digests, an RC4 known vector, comma text, an in-memory INI file, the
 * ANSI code page and locale ids. The parsing tests pin the clock with TFixedClock, whose override
 * ends with its scope.
 */
#include "platform/platform.h"
#include "util/clock.h"
#include "util/crypto.h"
#include "util/datetime.h"
#include "util/exceptions.h"
#include "util/hex.h"
#include "util/inifile.h"
#include "util/text.h"

#include <QtTest>

class TestUtil : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dateEncodeDecode_data();
    void dateEncodeDecode();
    void timeOfDayBeforeEpoch();
    void invalidDateRaises();
    void fileTimeRoundTrip();
    void parseDates_data();
    void parseDates();
    void numericDatesReadBack_data();
    void numericDatesReadBack();
    void hexAndDigests();
    void rc4KnownVector();
    void commaText_data();
    void commaText();
    void iniKeepsValuesAndIgnoresCase();
    void ansiCodePage();
    void localeIds();
    void fixedClock();
};

void TestUtil::dateEncodeDecode_data() {
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("d");
    QTest::addColumn<double>("value");
    QTest::newRow("epoch") << 1899 << 12 << 30 << 0.0;
    QTest::newRow("1900-03-05") << 1900 << 3 << 5 << 65.0;
    QTest::newRow("2000-01-01") << 2000 << 1 << 1 << 36526.0;
    QTest::newRow("before epoch") << 1899 << 12 << 29 << -1.0;
}

void TestUtil::dateEncodeDecode() {
    QFETCH(int, y);
    QFETCH(int, m);
    QFETCH(int, d);
    QFETCH(double, value);
    QCOMPARE(EncodeDate(y, m, d), value);
    int yy, mm, dd;
    // Adds 18:00 away from zero, so -1 becomes -1.75. That must still decode as 1899-12-29,
    // because before the epoch the time counts forward from the day's start, as -1.25 is 06:00
    // below.
    DecodeDate(value >= 0 ? value + 0.75 : value - 0.75, yy, mm, dd);
    QCOMPARE(yy, y);
    QCOMPARE(mm, m);
    QCOMPARE(dd, d);
}

void TestUtil::timeOfDayBeforeEpoch() {
    TDateTime v = EncodeDateTime(1899, 12, 29, 6, 0, 0);
    // -1.25 is day -1 plus a quarter day taken as positive time; DateOf truncates toward zero to
    // -1, not down to -2.
    QCOMPARE(v, -1.25);
    int h, n, s, ms;
    DecodeTime(v, h, n, s, ms);
    QCOMPARE(h, 6);
    QCOMPARE(DateOf(v), -1.0);
    QCOMPARE(DateTimeToQDateTime(v).time(), QTime(6, 0));
}

void TestUtil::invalidDateRaises() {
    // 2023 is no leap year, so EncodeDate throws, while TryEncodeTime rejects hour 24 by returning
    // false.
    QVERIFY_THROWS_EXCEPTION(EConvertError, EncodeDate(2023, 2, 29));
    TDateTime r = 0;
    QVERIFY(!TryEncodeTime(24, 0, 0, 0, r));
}

void TestUtil::fileTimeRoundTrip() {
    // 2001-01-01 00:00 is 126227808000000000 ticks.
    QCOMPARE(DateTimeToFileTime(EncodeDate(2001, 1, 1)), Q_UINT64_C(126227808000000000));
    TDateTime v = EncodeDateTime(2024, 7, 15, 13, 45, 12, 250);
    // QCOMPARE on doubles allows a tiny relative difference, so the 250 ms must survive the tick
    // conversion within that margin.
    QCOMPARE(FileTimeToDateTime(DateTimeToFileTime(v)), v);
}

void TestUtil::parseDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("german") << "05.03.2021"
                            << "dd.MM.yyyy" << QDate(2021, 3, 5);
    QTest::newRow("us") << "3/5/2021"
                        << "M/d/yyyy" << QDate(2021, 3, 5);
    QTest::newRow("iso order") << "2021-03-05"
                               << "yyyy-MM-dd" << QDate(2021, 3, 5);
    QTest::newRow("two digit year old") << "1.2.80"
                                        << "d.M.yy" << QDate(1980, 2, 1);
    QTest::newRow("two digit year new") << "1.2.30"
                                        << "d.M.yy" << QDate(2030, 2, 1);
    QTest::newRow("invalid day") << "31.02.2021"
                                 << "dd.MM.yyyy" << QDate();
    QTest::newRow("garbage") << "hello"
                             << "dd.MM.yyyy" << QDate();
}

void TestUtil::parseDates() {
    QFETCH(QString, text);
    QFETCH(QString, format);
    QFETCH(QDate, expected);
    // Pins the clock so results cannot depend on the real date; with the date in 2026 the
    // two-digit rows expect 80 as 1980 and 30 as 2030.
    orpa::clock::TFixedClock clock(EncodeDate(2026, 6, 1));
    TDateTime result = 0;
    bool ok = TryStrToDate(text, result, format);
    QCOMPARE(ok, expected.isValid());
    if (ok) QCOMPARE(DateTimeToQDate(result), expected);
}

// A date written in the numeric form of a short date format reads back as
// itself with that format: month and weekday names and two-digit years,
// which some locales' short dates have, would not.
void TestUtil::numericDatesReadBack_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("numeric");
    QTest::newRow("month name (C)") << "d MMM yyyy"
                                    << "d MM yyyy";
    QTest::newRow("two-digit year (en_US)") << "M/d/yy"
                                            << "M/d/yyyy";
    QTest::newRow("year first (ja_JP)") << "yyyy/MM/dd"
                                        << "yyyy/MM/dd";
    QTest::newRow("weekday and full month name") << "dddd, d. MMMM yy"
                                                 << "d. MM yyyy";
    QTest::newRow("quoted text") << "yyyy'y'M'M'd'd'"
                                 << "yyyy'y'M'M'd'd'";
}

void TestUtil::numericDatesReadBack() {
    QFETCH(QString, format);
    QFETCH(QString, numeric);
    // In the en_US row, 1940-01-09 is written 1/9/1940 and must read back as 1940 with M/d/yy, so
    // a four-digit year is accepted where the format has two; 1980-02-29 checks a leap day.
    QCOMPARE(NumericDateFormat(format), numeric);
    orpa::clock::TFixedClock clock(EncodeDate(2026, 6, 1));
    for (const QDate& date : {QDate(1940, 1, 9), QDate(1980, 2, 29), QDate(2030, 11, 3)}) {
        const QString text = QLocale::c().toString(date, numeric);
        TDateTime back = 0;
        QVERIFY2(TryStrToDate(text, back, format), qPrintable(text));
        QCOMPARE(DateTimeToQDate(back), date);
    }
}

void TestUtil::hexAndDigests() {
    QCOMPARE(BytesToHex(QByteArray("\x00\xAB", 2)), QStringLiteral("00AB"));
    // Output is uppercase and input is read in either case. Reading stops at a lone trailing digit
    // or the first pair that is not hex, so 00ab1 gives two bytes and 01zz02 gives one.
    QCOMPARE(HexToBytes(QStringLiteral("00ab1")), QByteArray("\x00\xAB", 2));
    QCOMPARE(HexToBytes(QStringLiteral("01zz02")), QByteArray("\x01", 1));
    QCOMPARE(BytesToHex(MD5Digest("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    // "a" as UTF-16LE is 61 00.
    QCOMPARE(MD5OfTextUTF16(QStringLiteral("a")), MD5Digest(QByteArray("a\0", 2)));
}

void TestUtil::rc4KnownVector() {
    // The classic vector: key "Key", plaintext "Plaintext".
    TRC4 rc4("Key");
    QCOMPARE(BytesToHex(rc4.apply("Plaintext")), QStringLiteral("BBF316E8D940AF0AD3"));
    TRC4 back("Key");
    QCOMPARE(back.apply(HexToBytes(QStringLiteral("BBF316E8D940AF0AD3"))), QByteArray("Plaintext"));
}

void TestUtil::commaText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("plain") << "1,2,3" << QStringList{"1", "2", "3"};
    QTest::newRow("quoted") << "\"a b\",c" << QStringList{"a b", "c"};
    QTest::newRow("blank splits") << "a b" << QStringList{"a", "b"};
    QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\"" << QStringList{"say \"hi\""};
    QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
    QTest::newRow("empty") << "" << QStringList{};
    // QStringLiteral keeps the embedded NUL, and reading stops there, so c and d never become
    // items.
    QTest::newRow("NUL ends the text") << QStringLiteral("a,b\0c, d") << QStringList{"a", "b"};
    QTest::newRow("NUL first") << QString(QChar(u'\0')) + QStringLiteral("a") << QStringList{};
}

void TestUtil::commaText() {
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(FromCommaText(text), items);
    // Each list must survive ToCommaText and back, so its quoting has to cover blanks, quotes and
    // empty items.
    QCOMPARE(FromCommaText(ToCommaText(items)), items);
}

void TestUtil::iniKeepsValuesAndIgnoresCase() {
    TMemIniFile ini;
    // The byte order mark must not join the first section name. [Options] and [options] merge into
    // one section, and values keep their quotes and ;x as written.
    ini.loadFromText(QStringLiteral("\xFEFF[Options]\r\nKey=\"quoted\" value;x\r\n[options]\nOther=2\n"));
    QCOMPARE(ini.readString("OPTIONS", "key"), QStringLiteral("\"quoted\" value;x"));
    QCOMPARE(ini.readInteger("options", "other", 0), 2);
    QCOMPARE(ini.sections().size(), 1);
    QCOMPARE(ini.readInteger("options", "missing", 7), 7);
    QVERIFY(ini.readBool("options", "missing", true));
    // Erasing the merged section in any case removes both keys, leaving only the new empty
    // section, written with \n line ends.
    ini.eraseSection("Options");
    ini.addSection("Files");
    QCOMPARE(ini.toText(), QStringLiteral("[Files]\n"));
}

void TestUtil::ansiCodePage() {
    QString text = QStringLiteral("Gr\u00FC\u00DFe \u20AC \u4E2D");
    QByteArray ansi = platform::ToAnsi(text);
    // Characters the code page has map to one byte each. The CJK character, which it lacks,
    // becomes ? and reads back as ?, not as itself.
    QCOMPARE(ansi, QByteArray("Gr\xFC\xDF"
                              "e \x80 ?"));
    QCOMPARE(platform::FromAnsi(ansi), QStringLiteral("Gr\u00FC\u00DFe \u20AC ?"));
}

void TestUtil::localeIds() {
    // Both _ and - separators and a .UTF-8 suffix are accepted, and an unknown name gives a fixed
    // fallback. The machine id is read from its first eight hex digits in either case, ignoring
    // the rest.
    QCOMPARE(platform::LCIDFromLocaleName("de_CH.UTF-8"), 0x0807u);
    QCOMPARE(platform::LCIDFromLocaleName("fr-FR"), 0x040Cu);
    QCOMPARE(platform::LCIDFromLocaleName("xx_YY"), 0x0409u);
    QCOMPARE(platform::SerialFromMachineId("0123abcd99999999\n"), 0x0123ABCDu);
}

void TestUtil::fixedClock() {
    {
        // Now returns the fixed start plus each advance, here 00:00:30; the check after the block
        // confirms the override ends with the clock's scope.
        orpa::clock::TFixedClock clock(EncodeDate(2020, 1, 1));
        clock.advanceSeconds(30);
        QCOMPARE(DateTimeToQDateTime(Now()), QDateTime(QDate(2020, 1, 1), QTime(0, 0, 30)));
    }
    QVERIFY(!orpa::clock::isOverridden());
}

QTEST_GUILESS_MAIN(TestUtil)
#include "test_util.moc"
