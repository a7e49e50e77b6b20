/*
 * Tests for the desktop dialogs: options, login, about, the message dialog and the message box.
 * Each test sets up a TPlatformSandbox and installs an English or test language file. For modal
 * dialogs it first registers an onModal callback for the dialog's type, because exec() or the
 * Show… call blocks until the dialog closes. The callback checks and drives the dialog while it is
 * open. The test then checks what the call returned and what it wrote back to Settings or to its
 * out-parameters. TDesktopScope installs the desktop UI services for the tests that go through
 * ShowLoginDialog, ShowMessageDialog or the message box functions.
 */
#include "app/gui/desktopui.h"
#include "languagefixture.h"
#include "modalwatch.h"
#include "platformsandbox.h"
#include "shell/gui/aboutfrm.h"
#include "shell/gui/logindlg.h"
#include "shell/gui/msgbox.h"
#include "shell/gui/msgdlg.h"
#include "shell/gui/optionsdlg.h"
#include "shell/gui/productinfo.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "tagged_text/gui/tagtext.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using testsupport::onModal;
using testsupport::TPlatformSandbox;

namespace {
// Installs a TDesktopUI for the lifetime of the scope. The member initializer keeps what SetUI
// returned and the destructor hands it back, so later tests run with the services that were there
// before.
struct TDesktopScope {
    std::shared_ptr<IUIServices> old = SetUI(std::make_shared<TDesktopUI>());
    ~TDesktopScope() { SetUI(old); }
};

// Finds a point of the control over the link to url (the layout is the
// control's own business).
QPoint pointOfLink(const TTagText* text, const QString& url) {
    // Probes a 2-pixel grid, so a 100×20 control takes 50×10 = 500 hit tests. A link narrower than
    // 2 pixels in both directions could slip between probes.
    for (int y = 0; y < text->height(); y += 2)
        for (int x = 0; x < text->width(); x += 2)
            if (text->linkAt(QPoint(x, y)) == url) return QPoint(x, y);
    // The sentinel for "no link found". messageDialogLinks checks x() >= 0 for it before clicking.
    return QPoint(-1, -1);
}
} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void optionsWriteOnlyOnOK();
    void loginNeedsBothFields();
    void loginCancelKeepsValues();
    void aboutTranslatorLine_data();
    void aboutTranslatorLine();
    void aboutLinksAndEscape();
    void messageDialog_data();
    void messageDialog();
    void messageDialogLinks();
    void messageBoxFlags_data();
    void messageBoxFlags();
    void messageBoxCenteredOverOwner();
};

// Cancel must leave Settings untouched, even after boxes were clicked. Every show must read
// Settings afresh, and only OK or Return writes them back.
void TestDialogs::optionsWriteOnlyOnOK() {
    TPlatformSandbox box;
    testsupport::installLanguage(box, testsupport::dialogLanguageFile("English", "09"));
    Settings().SyncItems = siContacts | siUnused | siNotes | siEvents | siToDos; // 31, with the unused bit
    Settings().DeleteItems = true;
    TOptionsDialog dialog; // created once, shown several times

    onModal<TOptionsDialog>([](TOptionsDialog* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Options"));
        QCOMPARE(d->KindBox("events")->text(), QStringLiteral("Calendar events"));
        QVERIFY(d->KindBox("events")->isChecked() && d->KindBox("todos")->isChecked() &&
                d->KindBox("notes")->isChecked() && d->KindBox("contacts")->isChecked() &&
                d->AllowDeleteCB->isChecked());
        d->KindBox("notes")->click();
        d->AllowDeleteCB->click();
        d->CancelBtn->click();
    });
    // Notes and delete were unticked before Cancel, yet SyncItems stays 31 and DeleteItems stays
    // true.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(Settings().SyncItems, 31);
    QVERIFY(Settings().DeleteItems);

    // The next show reads the settings again, not what was left in the boxes.
    onModal<TOptionsDialog>([](TOptionsDialog* d) {
        QVERIFY(d->KindBox("notes")->isChecked());
        QVERIFY(d->AllowDeleteCB->isChecked());
        d->OKBtn->click();
    });
    // All four kind boxes are still ticked, yet OK turns 31 into 29. The 2 that is dropped is the
    // bit that has no box (siUnused), because the dialog writes only the kinds it shows.
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(Settings().SyncItems, 29);

    onModal<TOptionsDialog>([](TOptionsDialog* d) {
        d->KindBox("contacts")->click();
        d->KindBox("events")->click();
        d->AllowDeleteCB->click();
        // Contacts and events are now unticked, so notes and to-dos remain. Return accepts through
        // the default button.
        QTest::keyClick(d, Qt::Key_Return); // OK is the default button
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(Settings().SyncItems, siNotes | siToDos);
    QVERIFY(!Settings().DeleteItems);
}

// OK is enabled only while both fields hold text. Return with the password still empty does not
// accept. Both fields stop at 40 characters: 45 x's become 40, and 41 a's become 40.
void TestDialogs::loginNeedsBothFields() {
    TPlatformSandbox box;
    testsupport::installLanguage(box, testsupport::dialogLanguageFile("English", "09"));
    TDesktopScope ui;
    bool stillOpenAfterReturn = false;
    onModal<TLoginDialog>([&](TLoginDialog* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Network database"));
        QCOMPARE(d->GroupBox1->title(), QStringLiteral("server:/data/orpa.fdb"));
        QCOMPARE(d->PasswordEd->echoMode(), QLineEdit::Password);
        QVERIFY(!d->OKBtn->isEnabled());
        // remember goes in as true, but the password is empty, so the box starts unticked. Compare
        // loginCancelKeepsValues, where a password is given.
        QVERIFY(!d->RemembCB->isChecked());
        QTest::keyClicks(d->LoginEd, QStringLiteral("anna"));
        QVERIFY(!d->OKBtn->isEnabled());
        QTest::keyClick(d->LoginEd, Qt::Key_Return);
        // Recorded here and checked after the dialog returns: the dialog must still be visible,
        // because Return did not accept it.
        stillOpenAfterReturn = d->isVisible();
        QTest::keyClicks(d->PasswordEd, QString(45, u'x'));
        QCOMPARE(d->PasswordEd->text().size(), 40);
        QVERIFY(d->OKBtn->isEnabled());
        d->LoginEd->clear();
        QVERIFY(!d->OKBtn->isEnabled());
        QTest::keyClicks(d->LoginEd, QString(41, u'a'));
        QCOMPARE(d->LoginEd->text().size(), 40);
        d->OKBtn->click();
    });
    QString login, password;
    bool remember = true;
    // True means OK was pressed. login, password and remember are then overwritten with the field
    // contents and the box state, so remember comes back false.
    QVERIFY(ShowLoginDialog(QStringLiteral("Network database"), QStringLiteral("server:/data/orpa.fdb"),
                            login, password, remember));
    QVERIFY(stillOpenAfterReturn);
    QCOMPARE(login, QString(40, u'a'));
    QCOMPARE(password, QString(40, u'x'));
    QVERIFY(!remember);
}

// Cancel returns false and must not touch the out-parameters, even though the login field was
// edited and the box toggled.
void TestDialogs::loginCancelKeepsValues() {
    TPlatformSandbox box;
    testsupport::installLanguage(box, testsupport::dialogLanguageFile("English", "09"));
    TDesktopScope ui;
    onModal<TLoginDialog>([](TLoginDialog* d) {
        QCOMPARE(d->LoginEd->text(), QStringLiteral("bob"));
        QVERIFY(d->RemembCB->isChecked()); // a known password is a remembered one
        QVERIFY(d->OKBtn->isEnabled());
        QTest::keyClicks(d->LoginEd, QStringLiteral("by"));
        d->RemembCB->click();
        d->CancelBtn->click();
    });
    QString login = QStringLiteral("bob"), password = QStringLiteral("pw");
    bool remember = true;
    QVERIFY(!ShowLoginDialog(QStringLiteral("Login"), QStringLiteral("prompt"), login, password, remember));
    QCOMPARE(login, QStringLiteral("bob"));
    QCOMPARE(password, QStringLiteral("pw"));
    QVERIFY(remember);
}

void TestDialogs::aboutTranslatorLine_data() {
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<bool>("shown");
    // With id 09 the translator line stays hidden even with a URL. Both 0407 rows show it, with
    // and without a link.
    QTest::newRow("English, id 9") << QByteArray("09") << QByteArray("https://translator.example.org")
                                   << false;
    QTest::newRow("German with a link")
        << QByteArray("0407") << QByteArray("https://translator.example.org") << true;
    QTest::newRow("German without a link") << QByteArray("0407") << QByteArray() << true;
}

// The language file names "Hans Muster" as translator and may give a URL. Clicking the name passes
// that URL to the sandbox shell, which records it in box.shell->opened.
void TestDialogs::aboutTranslatorLine() {
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, url);
    QFETCH(bool, shown);
    TPlatformSandbox box;
    testsupport::installLanguage(
        box, testsupport::dialogLanguageFile("Lang", id.constData(), "Hans Muster", url.constData()));
    TAboutForm form;
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("About"));
    QVERIFY(form.NameLab->text().startsWith(QStringLiteral("ORPA-Outlook Sync ")));
    QCOMPARE(form.Label1->isVisible(), shown);
    QCOMPARE(form.TranslatorLab->isVisible(), shown);
    if (!shown) return;
    QCOMPARE(form.Label1->text(), QStringLiteral("Translated by"));
    QCOMPARE(form.TranslatorLab->text(), QStringLiteral("Hans Muster"));
    // The name sits 6 pixels to the right of the label's right edge.
    QCOMPARE(form.TranslatorLab->x(), form.Label1->x() + form.Label1->width() + 6);
    // Only a name with a link is underlined. Without one, the click below opens nothing.
    QCOMPARE(form.TranslatorLab->font().underline(), !url.isEmpty());
    QTest::mouseClick(form.TranslatorLab, Qt::LeftButton);
    QCOMPARE(box.shell->opened, url.isEmpty() ? QStringList() : QStringList{QString::fromLatin1(url)});
}

void TestDialogs::aboutLinksAndEscape() {
    TPlatformSandbox box;
    testsupport::installLanguage(box, testsupport::dialogLanguageFile("English", "09"));
    TAboutForm form;
    form.show();
    QTest::mouseClick(form.WebLab, Qt::LeftButton);
    QTest::mouseClick(form.MailLab, Qt::LeftButton);
    QTest::mouseClick(form.CopyrightLab, Qt::LeftButton); // no hint: nothing to open
    QCOMPARE(box.shell->opened,
             QStringList({QString::fromLatin1(kProductWebAddress),
                          QStringLiteral("mailto:") + QString::fromLatin1(kProductSupportMail)}));
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
}

// dontShowId -1 gives no box, 0 the stock "Do not show this again" text, 8913 "Never again". The
// box starts ticked when showIn is false, and show comes back as "box unticked". Example: the
// fourth row starts ticked (showIn false), the user unticks it, so showOut is true.
void TestDialogs::messageDialog_data() {
    QTest::addColumn<int>("dontShowId");
    QTest::addColumn<int>("yesId");
    QTest::addColumn<int>("noId");
    QTest::addColumn<bool>("showIn");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("withOwner");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("showOut");
    QTest::addColumn<QString>("boxText"); // empty: no box
    QTest::newRow("yes/no pressing No")
        << -1 << 25 << 26 << true << false << "NoBtn" << true << false << true << "";
    QTest::newRow("yes/no, box ticked, Yes")
        << 0 << 25 << 26 << true << true << "YesBtn" << false << true << false << "Do not show this again";
    QTest::newRow("own box text, starts ticked")
        << 8913 << 0 << 0 << false << false << "OKBtn" << true << true << false << "Never again";
    QTest::newRow("box unticked by the user")
        << 8913 << 0 << 0 << false << true << "OKBtn" << false << true << true << "Never again";
    QTest::newRow("only one of yes and no: OK")
        << -1 << 25 << 0 << true << false << "OKBtn" << false << true << true << "";
    QTest::newRow("yes/no pressing Escape")
        << 0 << 25 << 26 << true << false << "Escape" << false << false << true << "Do not show this again";
}

void TestDialogs::messageDialog() {
    QFETCH(int, dontShowId);
    QFETCH(int, yesId);
    QFETCH(int, noId);
    QFETCH(bool, showIn);
    QFETCH(bool, tick);
    QFETCH(QString, press);
    QFETCH(bool, withOwner);
    QFETCH(bool, result);
    QFETCH(bool, showOut);
    QFETCH(QString, boxText);
    TPlatformSandbox box;
    testsupport::installLanguage(box, testsupport::dialogLanguageFile("English", "09"));
    TDesktopScope ui;
    QWidget owner;
    owner.setGeometry(100, 100, 500, 400);
    owner.show();

    // Yes/No appears only when both ids are positive. The row with yesId 25 and noId 0 gets the
    // single OK button instead.
    const bool yesNo = yesId > 0 && noId > 0;
    onModal<TMessageDialog>([&](TMessageDialog* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("ORPA-Outlook Sync"));
        // With an owner the dialog is its child and window-modal. Without one it has no parent and
        // is application-modal.
        QCOMPARE(d->windowModality(), withOwner ? Qt::WindowModal : Qt::ApplicationModal);
        QCOMPARE(d->parentWidget(), withOwner ? &owner : nullptr);
        QCOMPARE(d->TagText1->caption(), QStringLiteral("Line one with <b>bold</b> text\r\nline two"));
        QCOMPARE(d->DontShowCB->isVisible(), !boxText.isEmpty());
        QCOMPARE(d->OKBtn->isVisible(), !yesNo);
        QCOMPARE(d->YesBtn->isVisible(), yesNo);
        QCOMPARE(d->NoBtn->isVisible(), yesNo);
        if (yesNo) {
            QCOMPARE(d->YesBtn->text(), QStringLiteral("Yes"));
            QCOMPARE(d->NoBtn->text(), QStringLiteral("No"));
            QVERIFY(d->YesBtn->x() < d->NoBtn->x());
        }
        // The window fits the text: nothing overlaps, nothing is cut.
        QVERIFY(d->TagText1->height() >= d->TagText1->textHeight(d->TagText1->width()));
        const int buttonsTop = (yesNo ? d->NoBtn : d->OKBtn)->y();
        QVERIFY(d->TagText1->geometry().bottom() < (boxText.isEmpty() ? buttonsTop : d->DontShowCB->y()));
        // The dialog must leave at least 25 pixels from the top of the buttons to its bottom edge.
        QVERIFY(buttonsTop + 25 <= d->height());
        if (!boxText.isEmpty()) {
            QCOMPARE(d->DontShowCB->text(), boxText);
            QCOMPARE(d->DontShowCB->isChecked(), !showIn);
            QVERIFY(d->DontShowCB->geometry().bottom() < buttonsTop);
            if (tick) d->DontShowCB->click();
        }
        if (press == QLatin1String("Escape"))
            QTest::keyClick(d, Qt::Key_Escape);
        else
            d->findChild<QPushButton*>(press)->click();
    });
    bool show = showIn;
    // Returns true for Yes or OK and false for No or Escape. show is overwritten with the final
    // state of the box.
    QCOMPARE(ShowMessageDialog(withOwner ? &owner : nullptr,
                               QStringLiteral("Line one with <b>bold</b> text\r\nline two"), show, dontShowId,
                               yesId, noId),
             result);
    QCOMPARE(show, showOut);
}

// With an OnURLClick handler, the link goes to the handler and the shell opens nothing. With no
// handler, the shell opens it.
void TestDialogs::messageDialogLinks() {
    TPlatformSandbox box;
    testsupport::installLanguage(box, testsupport::dialogLanguageFile("English", "09"));
    const QString url = QStringLiteral("https://www.example.org/help");
    TMessageDialogRequest request;
    request.Text = QStringLiteral("See <a href=\"") + url + QStringLiteral("\">the help</a> for more.");

    QStringList handled;
    request.OnURLClick = [&](const QString& link) { handled << link; };
    {
        TMessageDialog dialog;
        dialog.Prepare(request);
        dialog.show();
        const QPoint at = pointOfLink(dialog.TagText1, url);
        QVERIFY(at.x() >= 0);
        QTest::mouseClick(dialog.TagText1, Qt::LeftButton, {}, at);
    }
    QCOMPARE(handled, QStringList{url});
    QVERIFY(box.shell->opened.isEmpty());

    request.OnURLClick = nullptr;
    TMessageDialog dialog;
    dialog.Prepare(request);
    dialog.show();
    // This click does not check for the (-1,-1) sentinel. It relies on the first block having
    // found the link in the same layout.
    QTest::mouseClick(dialog.TagText1, Qt::LeftButton, {}, pointOfLink(dialog.TagText1, url));
    QCOMPARE(box.shell->opened, QStringList{url});
}

void TestDialogs::messageBoxFlags_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("escapeButton");
    QTest::addColumn<int>("icon");
    // The button set, default, escape button and icon come from the flag bits. Escape maps to OK
    // when OK is the only button, to No for Yes/No, and to Cancel when Cancel is there.
    // mbDefButton2 and mbDefButton3 pick the second and third buttons, which is Cancel in both
    // rows that use them.
    QTest::newRow("OK, information") << unsigned(mbOK | mbIconInformation) << int(QMessageBox::Ok)
                                     << int(QMessageBox::Ok) << int(QMessageBox::Ok)
                                     << int(QMessageBox::Information);
    QTest::newRow("OK/Cancel, warning, second default")
        << unsigned(mbOKCancel | mbIconWarning | mbDefButton2) << int(QMessageBox::Ok | QMessageBox::Cancel)
        << int(QMessageBox::Cancel) << int(QMessageBox::Cancel) << int(QMessageBox::Warning);
    QTest::newRow("Yes/No, question")
        << unsigned(mbYesNo | mbIconQuestion) << int(QMessageBox::Yes | QMessageBox::No)
        << int(QMessageBox::Yes) << int(QMessageBox::No) << int(QMessageBox::Question);
    QTest::newRow("Yes/No/Cancel, error, third default")
        << unsigned(mbYesNoCancel | mbIconError | mbDefButton3)
        << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) << int(QMessageBox::Cancel)
        << int(QMessageBox::Cancel) << int(QMessageBox::Critical);
}

void TestDialogs::messageBoxFlags() {
    QFETCH(unsigned, flags);
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, escapeButton);
    QFETCH(int, icon);
    QMessageBox box;
    SetupMessageBox(box, QStringLiteral("text"), QStringLiteral("caption"), flags);
    QCOMPARE(int(box.standardButtons()), buttons);
    QCOMPARE(int(box.standardButton(box.defaultButton())), defaultButton);
    QCOMPARE(int(box.standardButton(box.escapeButton())), escapeButton);
    QCOMPARE(int(box.icon()), icon);
    QCOMPARE(box.windowTitle(), QStringLiteral("caption"));
    // Before any button is pressed, the result equals the safe answer for these flags.
    QCOMPARE(MessageBoxResult(box, flags), SafeAnswer(flags)); // nothing pressed yet
}

// The box's frame centre must lie within 2 pixels (Manhattan distance) of the owner's frame
// centre. The message shows both points when it fails.
void TestDialogs::messageBoxCenteredOverOwner() {
    TDesktopScope ui;
    QWidget owner;
    owner.setGeometry(300, 200, 700, 500);
    owner.show();
    QPoint boxCentre;
    onModal<QMessageBox>([&](QMessageBox* b) {
        boxCentre = b->frameGeometry().center();
        QCOMPARE(b->text(), QStringLiteral("Replace the older item?"));
        b->button(QMessageBox::No)->click();
    });
    QCOMPARE(ShowMessageBoxCentered(&owner, QStringLiteral("Replace the older item?"), QStringLiteral("Sync"),
                                    mbYesNoCancel | mbIconQuestion),
             int(mrNo));
    const QPoint ownerCentre = owner.frameGeometry().center();
    QVERIFY2((boxCentre - ownerCentre).manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2 vs %3,%4")
                                                                              .arg(boxCentre.x())
                                                                              .arg(boxCentre.y())
                                                                              .arg(ownerCentre.x())
                                                                              .arg(ownerCentre.y())));

    // Escape gives the safe answer, also for the application's own box.
    onModal<QMessageBox>([](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); });
    // Escape on a Yes/No/Cancel box gives mrCancel, the same safe answer as in messageBoxFlags.
    QCOMPARE(ShowMessageBox(QStringLiteral("Go on?"), QStringLiteral("Sync"), mbYesNoCancel), int(mrCancel));
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
