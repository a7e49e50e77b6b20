// The main window: its page and button rules, the recently-used lists, what
// a click hands to the run, the Outlook lists from the real provider library,
// and one whole run from the window into a real ORPA database.

#include "app/gui/mainform.h"
#include "app/gui/runstatusarea.h"
#include "database/loginrights.h"
#include "database/newdb.h"
#include "languagefixture.h"
#include "opendb/tdatabase.h"
#include "outlook/mapisession.h"
#include "scriptedui.h"
#include "shell/kindregistry.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "storefixture.h"
#include "sync/gui/runsync.h"
#include "sync/runlog.h"
#include "testfiles.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QtTest>
#include <memory>

namespace {

const QString kOutlookKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Clients\\Mail\\Microsoft Outlook");

// The provider's test environment with the English texts, scripted answers
// and fresh login values.
struct TEnvironment : TMAPITestEnv {
    TScriptedUIScope scripted;
    const std::shared_ptr<TScriptedUI> ui = scripted.ui;

    TEnvironment() {
        testsupport::loadEnglish(sandbox);
        LoginRights() = TLoginRights();
    }

    // A default profile "Work" with one store file of that display name.
    QString addWorkStore(const QString& displayName = QStringLiteral("Main")) {
        const QString pst = file(QStringLiteral("work.pst"));
        localmapi({QStringLiteral("profile-add"), QStringLiteral("Work"), QStringLiteral("--default")});
        localmapi({QStringLiteral("store-add"), QStringLiteral("Work"), pst, displayName});
        return pst;
    }

    QStringList messageTexts() const { return scripted.shownTexts(); }
};

// The window with the database opening and the run replaced: each click is
// recorded with the name it would open and the settings the run would read.
class TRecordingMainForm : public TMainForm {
public:
    struct TRun {
        QString Name;
        QString OutlFileName;
        QString DBLogin;
        QString DBPassword;
        int SyncDirection = -1;
    };
    QList<TRun> Runs;
    QStringList Opened;
    bool OpenResult = true;
    int RunResult = rrFinished;

protected:
    bool OpenDatabase(QString& fileName) override {
        Opened << fileName;
        return OpenResult;
    }
    int RunSync() override {
        const TSettings& s = Settings();
        Runs << TRun{Opened.last(), s.OutlFileName, s.DBLogin, s.DBPassword, int(s.SyncDirection)};
        return RunResult;
    }
};

bool buttonsEnabled(const TMainForm& form) {
    const bool enabled = form.SyncBtn->isEnabled();
    if (form.SyncZap1->isEnabled() != enabled || form.SyncZap2->isEnabled() != enabled)
        QTest::qFail("the three run buttons disagree", __FILE__, __LINE__);
    return enabled;
}

void fillNetwork(TMainForm& form, const QString& server, const QString& path, const QString& login,
                 const QString& password) {
    form.NetRB->click();
    form.ServerCB->setEditText(server);
    form.NetFileCB->setEditText(path);
    form.LoginCB->setEditText(login);
    form.NetPassEd->setText(password);
}

QStringList comboItems(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    // A store file with one Outlook contact, a new database, and the settings
    // that choose both, contacts only.
    static void contactStoreAndDatabase(TEnvironment& env, QString& pst, QString& database) {
        pst = env.file(QStringLiteral("contacts.pst"));
        env.localmapi({QStringLiteral("new-store"), pst});
        env.localmapi({QStringLiteral("put"), pst, QStringLiteral("Contacts")},
                      "0x001A001F=IPM.Contact\n"
                      "0x3A06001F=John\n"
                      "0x3A11001F=Smith\n"
                      "0x3001001F=John Smith\n"
                      "0x0037001F=John Smith\n"
                      "{00062004-0000-0000-C000-000000000046}:0x8005:PT_UNICODE=Smith, John\n");
        database = env.file(QStringLiteral("orpa.orpa"));
        try {
            CreateORPADatabase(database, QStringLiteral("SYSDBA"), QString());
        } catch (const EORPAError& e) {
            QFAIL(qPrintable(e.message()));
        }
        Settings().LocDBFile = database;
        Settings().OutlSyncFiles = QStringList{pst};
        Settings().SyncItems = siContacts;
    }

private Q_SLOTS:
    void pageFollowsDBType_data() {
        QTest::addColumn<int>("dbType");
        QTest::addColumn<int>("page");
        QTest::newRow("local") << 0 << 0;
        QTest::newRow("network") << 1 << 1;
    }
    void pageFollowsDBType() {
        QFETCH(int, dbType);
        QFETCH(int, page);
        TEnvironment env;
        Settings().DBType = dbType;
        TMainForm form;
        QCOMPARE(form.PageControl1->currentIndex(), page);
        QCOMPARE(form.NetRB->isChecked(), dbType == 1);
        QCOMPARE(form.PageControl1->currentWidget(), dbType == 1 ? form.NetTS : form.LocalTS);
        QCOMPARE(form.ClientArea->size(), QSize(762, 321));
        QCOMPARE(form.OutlookGB->geometry(), QRect(408, 8, 345, 305));
        QCOMPARE(form.SyncZap1->text(), QStringLiteral("<<"));
        QCOMPARE(form.SyncBtn->text(), GetText(5005));
        QCOMPARE(form.windowTitle(), QStringLiteral("ORPA-Outlook Sync"));
    }

    void buttonsNeedBothSidesComplete() {
        TEnvironment env;
        env.addWorkStore();
        Settings().LocDBFile = env.file(QStringLiteral("local.orpa"));
        TMainForm form;
        QVERIFY(form.OutlookGB->isEnabled());
        QCOMPARE(form.OutlFileCB->currentText(), QStringLiteral("Main"));
        QVERIFY(buttonsEnabled(form));

        // The network page needs all four fields, the password included.
        form.NetRB->click();
        QCOMPARE(form.PageControl1->currentIndex(), 1);
        QVERIFY(!buttonsEnabled(form));
        form.ServerCB->setEditText(QStringLiteral("srv"));
        form.NetFileCB->setEditText(QStringLiteral("/data/db.orpa"));
        form.LoginCB->setEditText(QStringLiteral("ann"));
        QCOMPARE(form.LoginCB->currentText(), QStringLiteral("ANN"));
        QVERIFY(!buttonsEnabled(form));
        form.NetPassEd->setText(QStringLiteral("pw"));
        QVERIFY(buttonsEnabled(form));
        form.NetFileCB->setEditText(QString());
        QVERIFY(!buttonsEnabled(form));

        form.LocalRB->click();
        QCOMPARE(form.PageControl1->currentIndex(), 0);
        QVERIFY(buttonsEnabled(form));
        // A PST list without entries leaves nothing to run on.
        Settings().OutlSyncFiles.clear();
        form.OutlPSTRB->click();
        QVERIFY(form.OutlOpenBtn->isVisibleTo(&form));
        QVERIFY(!buttonsEnabled(form));
        form.OutlProfRB->click();
        QVERIFY(!form.OutlOpenBtn->isVisibleTo(&form));
        QVERIFY(buttonsEnabled(form));
    }

    void outlookUnavailable() {
        TEnvironment env;
        env.sandbox.registry->set(kOutlookKey, QStringLiteral("DLLPathEx"),
                                  env.file(QStringLiteral("missing.so")));
        Settings().LocDBFile = env.file(QStringLiteral("local.orpa"));
        Settings().OutlSyncFiles = QStringList{env.file(QStringLiteral("old.pst"))};
        TMainForm form;
        QVERIFY(!form.OutlookGB->isEnabled());
        QCOMPARE(form.OutlFileCB->count(), 0);
        QVERIFY(!buttonsEnabled(form));
        QVERIFY(env.ui->Shown.isEmpty());
    }

    void loginEntriesInTheDropDown() {
        TEnvironment env;
        Settings().Logins =
            QStringList{QStringLiteral("OTHER|secret"), QStringLiteral("|orphan"), QStringLiteral("NAME|")};
        Settings().NetPass = QStringLiteral("old");
        Settings().NetRememb = true;
        TMainForm form;
        QCOMPARE(form.NetPassEd->text(), QStringLiteral("old"));
        form.LoginCBDropDown();
        QCOMPARE(comboItems(form.LoginCB), (QStringList{QStringLiteral("OTHER"), QStringLiteral("NAME")}));

        form.LoginCB->setCurrentIndex(1);
        form.Login1CBClick();
        QCOMPARE(form.LoginCB->currentText(), QStringLiteral("NAME"));
        QCOMPARE(form.NetPassEd->text(), QString());
        QVERIFY(!form.NetRememberCB->isChecked());

        form.LoginCB->setCurrentIndex(0);
        form.Login1CBClick();
        QCOMPARE(form.NetPassEd->text(), QStringLiteral("secret"));
        QVERIFY(form.NetRememberCB->isChecked());
    }

    void networkRunsKeepOneLoginEntry() {
        TEnvironment env;
        env.addWorkStore();
        Settings().Logins = QStringList{QStringLiteral("OTHER"), QStringLiteral("ANN|stale")};
        TRecordingMainForm form;
        fillNetwork(form, QStringLiteral("\\\\srv"), QStringLiteral("/data/db.orpa"), QStringLiteral("ann"),
                    QStringLiteral("pw"));
        QVERIFY(buttonsEnabled(form));

        form.SyncBtn->click();
        QCOMPARE(form.Opened, QStringList{QStringLiteral("srv:/data/db.orpa")});
        QCOMPARE(Settings().Logins, (QStringList{QStringLiteral("ANN"), QStringLiteral("OTHER")}));
        QCOMPARE(Settings().Servers, QStringList{QStringLiteral("srv")});
        QCOMPARE(Settings().Files, QStringList{QStringLiteral("/data/db.orpa")});
        QCOMPARE(form.Runs.last().DBLogin, QStringLiteral("ANN"));
        QCOMPARE(form.Runs.last().DBPassword, QStringLiteral("pw"));

        form.NetRememberCB->setChecked(true);
        env.ui->queueAnswer(mrYes); // the one-way run's confirmation
        form.SyncZap2->click();
        QCOMPARE(Settings().Logins, (QStringList{QStringLiteral("ANN|pw"), QStringLiteral("OTHER")}));
        QCOMPARE(Settings().Servers, QStringList{QStringLiteral("srv")});
        QCOMPARE(form.Runs.size(), 2);
    }

    void uncPathDropsTheServerName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("path");
        QTest::newRow("UNC") << QStringLiteral("\\\\srv\\data\\db.orpa") << QStringLiteral("\\data\\db.orpa");
        QTest::newRow("server only") << QStringLiteral("\\\\srv") << QString();
        QTest::newRow("drive path") << QStringLiteral("C:\\data\\db.orpa")
                                    << QStringLiteral("C:\\data\\db.orpa");
        QTest::newRow("one backslash")
            << QStringLiteral("\\data\\db.orpa") << QStringLiteral("\\data\\db.orpa");
    }
    void uncPathDropsTheServerName() {
        QFETCH(QString, typed);
        QFETCH(QString, path);
        QCOMPARE(TMainForm::ShortenUNCPath(typed), path);
    }

    void clickHandsChoicesToTheRun() {
        TEnvironment env;
        env.addWorkStore(QStringLiteral("word (x)"));
        Settings().LocDBFile = env.file(QStringLiteral("local.orpa"));
        TRecordingMainForm form;
        QCOMPARE(form.OutlFileCB->currentText(), QStringLiteral("word (x)"));

        // One-way runs are confirmed first (the question itself is tested below).
        env.ui->queueAnswer(mrYes);
        form.SyncZap1->click();
        QCOMPARE(form.Runs.size(), 1);
        QCOMPARE(form.Runs[0].Name, env.file(QStringLiteral("local.orpa")));
        QCOMPARE(form.Runs[0].OutlFileName, QStringLiteral("word"));
        QCOMPARE(form.Runs[0].SyncDirection, 2);
        QCOMPARE(Settings().Files, QStringList{env.file(QStringLiteral("local.orpa"))});
        QCOMPARE(env.messageTexts().size(), 2);
        QCOMPARE(env.messageTexts().last(), GetText(1717));
        QCOMPARE(env.ui->Shown[1].Caption, GetText(83));
        QCOMPARE(env.ui->Shown[1].Flags, unsigned(mbOK | mbIconInformation));

        form.RunResult = rrClosed;
        env.ui->queueAnswer(mrYes);
        form.SyncZap2->click();
        QCOMPARE(form.Runs[1].SyncDirection, 1);
        QCOMPARE(env.messageTexts().last(), GetText(1719));

        form.RunResult = rrFailed;
        form.SyncBtn->click();
        QCOMPARE(form.Runs[2].SyncDirection, 0);
        QCOMPARE(env.ui->Shown.size(), 4);
        QCOMPARE(form.DB(), nullptr);

        // A database that does not open changes no list and starts nothing.
        Settings().Files.clear();
        form.OpenResult = false;
        form.SyncBtn->click();
        QCOMPARE(form.Runs.size(), 3);
        QVERIFY(Settings().Files.isEmpty());
        QCOMPARE(form.DB(), nullptr);
    }

    // A PST file that Outlook wrote can only be read: "<<" alone runs, and
    // the other two buttons say why they are off. A store file of ours
    // chosen after it brings them back.
    void realPstFileOffersOnlyTheRunToORPA() {
        TEnvironment env;
        const QString ours = env.addWorkStore();
        const QString real = env.file(QStringLiteral("outlook.pst"));
        {
            QFile f(real);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("!BDN") + QByteArray(508, '\0'));
        }
        Settings().LocDBFile = env.file(QStringLiteral("local.orpa"));
        Settings().OutlSyncFiles = QStringList{real, ours};
        TRecordingMainForm form;
        form.OutlPSTRB->click();
        // The profile's own file comes first in the list.
        form.OutlFileCB->setCurrentIndex(form.OutlFileCB->findText(real));
        QCOMPARE(form.OutlFileCB->currentText(), real);
        QVERIFY(form.SyncZap1->isEnabled());
        for (QPushButton* button : {form.SyncBtn, form.SyncZap2}) {
            QVERIFY(!button->isEnabled());
            QVERIFY2(button->toolTip().contains(QStringLiteral("can only be read")),
                     qPrintable(button->toolTip()));
            QVERIFY(button->toolTip().contains(real));
        }
        env.ui->queueAnswer(mrYes);
        form.SyncZap1->click();
        QCOMPARE(form.Runs.size(), 1);
        QCOMPARE(form.Runs[0].SyncDirection, 2);
        QCOMPARE(form.Runs[0].OutlFileName, real);

        form.OutlFileCB->setCurrentIndex(form.OutlFileCB->findText(ours));
        QVERIFY(buttonsEnabled(form));
        QVERIFY(!form.SyncBtn->toolTip().contains(QStringLiteral("can only be read")));
    }

    // ">>" and "<<" say what a one-way run does to its target and start only
    // on Yes; the text follows the "Carry over deletions" choice. The
    // two-way button asks nothing.
    void oneWayRunsAskFirst_data() {
        QTest::addColumn<bool>("toOutlook");
        QTest::addColumn<bool>("deletions");
        QTest::addColumn<int>("answer");
        QTest::newRow(">> with deletions, Yes") << true << true << int(mrYes);
        QTest::newRow(">> with deletions, No") << true << true << int(mrNo);
        QTest::newRow("<< with deletions, Yes") << false << true << int(mrYes);
        QTest::newRow(">> without deletions, Yes") << true << false << int(mrYes);
        QTest::newRow("<< without deletions, No") << false << false << int(mrNo);
    }
    void oneWayRunsAskFirst() {
        QFETCH(bool, toOutlook);
        QFETCH(bool, deletions);
        QFETCH(int, answer);
        TEnvironment env;
        env.addWorkStore();
        Settings().LocDBFile = env.file(QStringLiteral("local.orpa"));
        Settings().DeleteItems = deletions;
        TRecordingMainForm form;
        env.ui->queueAnswer(answer);
        (toOutlook ? form.SyncZap2 : form.SyncZap1)->click();

        QVERIFY(!env.ui->Shown.isEmpty());
        const TScriptedUI::TShown& question = env.ui->Shown[0];
        const QString target = toOutlook ? QStringLiteral("Outlook") : QStringLiteral("ORPA");
        const QString source = toOutlook ? QStringLiteral("ORPA") : QStringLiteral("Outlook");
        QCOMPARE(question.Text,
                 FormatText(GetText(deletions ? 1720 : 1721), {target, source, target, source}));
        QVERIFY2(
            question.Text.startsWith(target + (deletions ? QStringLiteral(" will become a copy of ") + source
                                                         : QStringLiteral(" will receive the items of "))),
            qPrintable(question.Text));
        QCOMPARE(question.Text.contains(QStringLiteral("deleted")), deletions);
        QCOMPARE(question.Caption, GetText(82));
        QCOMPARE(question.Flags, unsigned(mbYesNo | mbIconWarning));
        if (answer == mrYes) {
            QCOMPARE(form.Runs.size(), 1);
            QCOMPARE(form.Runs[0].SyncDirection, toOutlook ? 1 : 2);
        } else {
            // Nothing opened, nothing run, nothing remembered.
            QVERIFY(form.Opened.isEmpty());
            QVERIFY(form.Runs.isEmpty());
            QVERIFY(Settings().Files.isEmpty());
            QCOMPARE(env.ui->Shown.size(), 1);
        }

        env.ui->Shown.clear();
        form.SyncBtn->click();
        QCOMPARE(form.Runs.last().SyncDirection, 0);
        QCOMPARE(env.messageTexts(), QStringList{GetText(1717)});
    }

    void profileChoice_data() {
        QTest::addColumn<bool>("withOutlook");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("store");
        QTest::newRow("Outlook wins over the default")
            << true << QStringLiteral("outlook") << QStringLiteral("Outlook store");
        QTest::newRow("else the default") << false << QStringLiteral("Work") << QStringLiteral("Main");
    }
    void profileChoice() {
        QFETCH(bool, withOutlook);
        QFETCH(QString, profile);
        QFETCH(QString, store);
        TEnvironment env;
        env.localmapi({QStringLiteral("profile-add"), QStringLiteral("Another")});
        if (withOutlook) {
            env.localmapi({QStringLiteral("profile-add"), QStringLiteral("outlook")});
            env.localmapi({QStringLiteral("store-add"), QStringLiteral("outlook"),
                           env.file(QStringLiteral("outlook.pst")), QStringLiteral("Outlook store")});
        }
        env.addWorkStore();
        TMainForm form;
        QCOMPARE(Settings().OutlProfileName, profile);
        QCOMPARE(comboItems(form.OutlFileCB), QStringList{store});
        QCOMPARE(MAPIOpenCount(), 0);
        // The program's own profile is gone again.
        QVERIFY(!env.localmapi({QStringLiteral("profiles")}).contains(QStringLiteral("ORPAProfile")));
    }

    void pstListTakesTheDefaultProfilesFiles() {
        TEnvironment env;
        const QString ost = env.file(QStringLiteral("cached.OST"));
        const QString main = env.file(QStringLiteral("main.pst"));
        const QString archive = env.file(QStringLiteral("archive.pst"));
        const QString old = env.file(QStringLiteral("old.pst"));
        env.localmapi({QStringLiteral("profile-add"), QStringLiteral("Work"), QStringLiteral("--default")});
        env.localmapi({QStringLiteral("store-add"), QStringLiteral("Work"), ost, QStringLiteral("Cached")});
        env.localmapi({QStringLiteral("store-add"), QStringLiteral("Work"), main, QStringLiteral("Main")});
        env.localmapi(
            {QStringLiteral("store-add"), QStringLiteral("Work"), archive, QStringLiteral("Archive")});
        Settings().OutlSyncFiles = QStringList{old, archive};
        TMainForm form;
        form.OutlPSTRB->click();
        QCOMPARE(comboItems(form.OutlFileCB), (QStringList{main, archive, old}));
        QCOMPARE(form.OutlFileCB->currentText(), main);
        // The profile's stores still include the cached one.
        QCOMPARE(form.OutlProfiles().size(), 3);
    }

    void formDestroyCopiesTheFieldsBack() {
        TEnvironment env;
        env.addWorkStore();
        {
            TMainForm form;
            fillNetwork(form, QStringLiteral("srv"), QStringLiteral("/db.orpa"), QStringLiteral("bob"),
                        QStringLiteral("pw"));
            form.LocFileCB->setEditText(QStringLiteral("local.orpa"));
            form.NetRememberCB->setChecked(true);
        }
        const TSettings& s = Settings();
        QCOMPARE(s.DBType, 1);
        QCOMPARE(s.LocDBFile, QStringLiteral("local.orpa"));
        QCOMPARE(s.Server, QStringLiteral("srv"));
        QCOMPARE(s.NetFile, QStringLiteral("/db.orpa"));
        QCOMPARE(s.NetLogin, QStringLiteral("BOB"));
        QCOMPARE(s.NetPass, QStringLiteral("pw"));
        QVERIFY(s.NetRememb);
        QCOMPARE(s.OutlFileName, QStringLiteral("Main"));
    }

    void helpAndSupportMail() {
        TEnvironment env;
        TMainForm form;
        form.HelpContMI->trigger();
        form.HelpEmailMI->trigger();
        QCOMPARE(env.sandbox.shell->opened.size(), 2);
        QCOMPARE(env.sandbox.shell->opened[0],
                 env.sandbox.folders->program + QStringLiteral("/orpa-outlook-sync.html"));
        QCOMPARE(env.sandbox.shell->opened[1],
                 QStringLiteral("mailto:support@example.com?subject=ORPA-Outlook%20Sync%20v.%20") +
                     QStringLiteral(ORPA_VERSION) +
                     QStringLiteral("&body=Dear%20Support,%0A%0AProblem%20description:"));
        // The page itself is built beside the program.
        QVERIFY(QFile::exists(testsupport::binDir() + QStringLiteral("/orpa-outlook-sync.html")));
    }

    void wholeRunFromOutlookIntoORPA() {
        TEnvironment env;
        QString pst, database;
        contactStoreAndDatabase(env, pst, database);
        if (QTest::currentTestFailed()) return;

        TMainForm form;
        form.OutlPSTRB->click();
        QCOMPARE(form.OutlFileCB->currentText(), pst);
        QVERIFY(buttonsEnabled(form));
        // A first run has nothing changed on both sides: no preview, and the
        // closing message is confirmed (after the one-way run's question).
        env.ui->queueAnswer(mrYes);
        env.ui->queueAnswer(mrOK);
        form.SyncZap1->click();
        for (const auto& shown : env.ui->Shown)
            QVERIFY(shown.Kind != TScriptedUI::TKind::kSyncPreview);
        QVERIFY(!env.ui->hasPendingAnswers());
        QCOMPARE(form.DB(), nullptr);
        QVERIFY2(env.messageTexts().contains(GetText(1717)), qPrintable(env.messageTexts().join(u'\n')));

        TDB check;
        check.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        check.setDBParam(QStringLiteral("Password"), TDatabase::LocalPassword());
        check.Open(database);
        QCOMPARE(
            check.ReadFieldAsInteger(QStringLiteral("SELECT COUNT(*) FROM CONTACTS WHERE DELETED IS NULL")),
            1);
        const QString subject = check.ReadFieldAsString(QStringLiteral("SELECT SUBJECT FROM CONTACTS"));
        QVERIFY2(subject.contains(QStringLiteral("Smith")), qPrintable(subject));
    }

    void statusAreaShowsTheLastRunOfEachKind() {
        TEnvironment env;
        QString pst, database;
        contactStoreAndDatabase(env, pst, database);
        if (QTest::currentTestFailed()) return;
        Settings().SyncItems = siContacts | siNotes;
        Settings().DeleteItems = false;

        TMainForm form;
        const TRunStatusArea& area = *form.StatusArea;
        for (int kind = 0; kind < KindCount(); ++kind) {
            QCOMPARE(area.CellText(kind, TRunStatusArea::colKind), GetText(KindRegistry()[kind].TextID));
            QCOMPARE(area.CellText(kind, TRunStatusArea::colLastRun), GetText(1754));
        }
        // What the buttons will run: the chosen kinds only, and the deletion rule.
        const QString next = area.NextRunLab->text();
        QVERIFY2(
            next.contains(FormatText(GetText(1760), {GetText(124) + QStringLiteral(", ") + GetText(123)})),
            qPrintable(next));
        QVERIFY2(next.contains(GetText(1765)), qPrintable(next));

        form.OutlPSTRB->click();
        env.ui->queueAnswer(mrYes);
        env.ui->queueAnswer(mrOK);
        form.SyncZap1->click();
        QVERIFY2(env.messageTexts().contains(GetText(1717)), qPrintable(env.messageTexts().join(u'\n')));

        // The run's own figures, read back from the log it wrote.
        const int contacts = KindIndex("contacts");
        QCOMPARE(area.CellText(contacts, TRunStatusArea::colDirection), GetRawText(1763).section(u'|', 2, 2));
        QCOMPARE(area.CellText(contacts, TRunStatusArea::colORPA), FormatText(GetText(1755), {1, 0, 0}));
        QCOMPARE(area.CellText(contacts, TRunStatusArea::colOutlook), FormatText(GetText(1755), {0, 0, 0}));
        QCOMPARE(area.CellText(contacts, TRunStatusArea::colConflicts), FormatText(GetText(1756), {0, 0}));
        // Notes were chosen too and found nothing to do; events were not
        // chosen and keep their old state.
        QCOMPARE(area.CellText(KindIndex("notes"), TRunStatusArea::colORPA),
                 FormatText(GetText(1755), {0, 0, 0}));
        QCOMPARE(area.CellText(KindIndex("events"), TRunStatusArea::colLastRun), GetText(1754));
        QVERIFY(ReadLastRuns()[contacts]);

        // A run of the headless program shows as well, cancelled ones marked.
        TRunSummary headless;
        headless.Processed[KindIndex("events")] = true;
        headless.Counts[KindIndex("events")].DeletedInOutlook = 4;
        QVERIFY(AppendRunLog(headless, siEvents, TRunDirection::BothWays, TRunOutcome::Cancelled));
        form.StatusArea->Refresh();
        QVERIFY(area.CellText(KindIndex("events"), TRunStatusArea::colLastRun).endsWith(GetText(1758)));
        QCOMPARE(area.CellText(KindIndex("events"), TRunStatusArea::colOutlook),
                 FormatText(GetText(1755), {0, 0, 4}));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
