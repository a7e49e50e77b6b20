/*
 * Tests the console front end by giving TConsoleUI an in-memory QBuffer as output, so each check
 * can read back exactly what was printed. The question table runs message-box flag sets with and
 * without AssumeYes and expects the caption first, with carriage returns written as line breaks.
 * The dialog test expects markup and entities stripped, yes/no questions declined unless AssumeYes
 * is set, and a login that succeeds only after setLogin without printing the password. The
 * progress test expects rapid updates to be thinned out and Quiet to print nothing.
 */
#include "cli/consoleui.h"

#include <QBuffer>
#include <QtTest>

class TestConsoleUI : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void questions_data();
    void questions();
    void messageDialogAndLogin();
    void progressIsSparing();
};

// Each row pairs a flag set and AssumeYes with the expected result; without AssumeYes every
// question row expects the refusing or cancelling answer, even with mbDefButton1, while the
// information-only box gives mrOK.
void TestConsoleUI::questions_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<bool>("assumeYes");
    QTest::addColumn<int>("expected");
    QTest::newRow("info") << unsigned(mbOK | mbIconInformation) << false << int(mrOK);
    QTest::newRow("ok/cancel") << unsigned(mbOKCancel) << false << int(mrCancel);
    QTest::newRow("ok/cancel assumed") << unsigned(mbOKCancel) << true << int(mrOK);
    QTest::newRow("yes/no") << unsigned(mbYesNo | mbDefButton1) << false << int(mrNo);
    QTest::newRow("yes/no assumed") << unsigned(mbYesNo) << true << int(mrYes);
    QTest::newRow("yes/no/cancel") << unsigned(mbYesNoCancel) << false << int(mrCancel);
    QTest::newRow("yes/no/cancel assumed") << unsigned(mbYesNoCancel) << true << int(mrYes);
}

void TestConsoleUI::questions() {
    QFETCH(unsigned, flags);
    QFETCH(bool, assumeYes);
    QFETCH(int, expected);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    TConsoleUI ui(&out);
    ui.AssumeYes = assumeYes;
    // The text separates its lines with \r, which must come out as \n in the output.
    QCOMPARE(ui.messageBox(QStringLiteral("Upgrade the database?\rIt takes a while."), QStringLiteral("ORPA"),
                           flags),
             expected);
    const QString written = QString::fromUtf8(out.data());
    QVERIFY2(written.startsWith(QStringLiteral("ORPA")), qPrintable(written));
    QVERIFY(written.contains(QStringLiteral("Upgrade the database?\nIt takes a while.")));
}

void TestConsoleUI::messageDialogAndLogin() {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    TConsoleUI ui(&out);

    TMessageDialogRequest request;
    request.Text = QStringLiteral("The file <b>a.pst</b> &lt;missing&gt;");
    request.DontShowTextId = 0;
    QVERIFY(ui.messageDialog(request)); // OK alone only informs
    QVERIFY(QString::fromUtf8(out.data()).contains(QStringLiteral("The file a.pst <missing>")));
    request.YesTextId = 25;
    request.NoTextId = 26;
    // Setting Yes and No texts turns the dialog into a question, and without AssumeYes the answer
    // is no.
    QVERIFY(!ui.messageDialog(request));
    ui.AssumeYes = true;
    QVERIFY(ui.messageDialog(request));
    QVERIFY(request.Show);

    QString login = QStringLiteral("old"), password;
    bool remember = true;
    // With no login preset there is nothing to answer with, so the dialog fails and leaves login
    // as it was.
    QVERIFY(!ui.loginDialog(QStringLiteral("Login"), QStringLiteral("server:db"), login, password, remember));
    QCOMPARE(login, QStringLiteral("old"));
    ui.setLogin(QStringLiteral("anna"), QStringLiteral("pw"));
    QVERIFY(ui.loginDialog(QStringLiteral("Login"), QStringLiteral("server:db"), login, password, remember));
    QCOMPARE(login, QStringLiteral("anna"));
    QCOMPARE(password, QStringLiteral("pw"));
    // A login given through setLogin is expected to clear remember.
    QVERIFY(!remember);
    // The password never reaches the output.
    QVERIFY(!QString::fromUtf8(out.data()).contains(QStringLiteral("pw")));
}

void TestConsoleUI::progressIsSparing() {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    TConsoleUI ui(&out);
    TProgressRequest request;
    request.Title = QStringLiteral("Upgrade");
    request.Text = QStringLiteral("Tables");
    request.ProgressCount = 10;
    ui.progressBegin(request);
    // The loop makes 1001 text and position updates against a ProgressCount of 10, far more than
    // the output is allowed to show.
    for (int i = 0; i <= 1000; ++i) {
        ui.progressText(QStringLiteral("row %1").arg(i));
        ui.progressPosition(i);
    }
    ui.progressEnd();
    // Empty pieces are dropped, so a trailing newline does not count as a line.
    const QStringList lines = QString::fromUtf8(out.data()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), QStringLiteral("Upgrade: Tables"));
    // A thousand updates within a second make one line at most.
    QVERIFY2(lines.size() <= 2, qPrintable(lines.join(u'|')));

    QBuffer quietOut;
    quietOut.open(QIODevice::WriteOnly);
    TConsoleUI quiet(&quietOut);
    // Quiet is set before progressBegin, so even the title line must be suppressed.
    quiet.Quiet = true;
    quiet.progressBegin(request);
    quiet.progressText(QStringLiteral("x"));
    QVERIFY(quietOut.data().isEmpty());
}

QTEST_GUILESS_MAIN(TestConsoleUI)
#include "test_consoleui.moc"
