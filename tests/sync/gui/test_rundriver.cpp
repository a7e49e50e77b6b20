// The run driver behind its progress window: a real ORPA database through
// the embedded engine, real store files through the provider library, the
// scripted UI services answering for the user.

#include "database/tdb.h"
#include "database/tquery.h"
#include "dbfixture.h"
#include "languagefixture.h"
#include "model/contacts.h"
#include "scriptedui.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/ui.h"
#include "storefixture.h"
#include "sync/gui/changesform.h"
#include "sync/gui/runsync.h"
#include "sync/gui/thrstatfrm.h"
#include "sync/outlsync.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

namespace {

// Acts on the progress window while RunSynchronization holds it modal.
class TFormWatch {
public:
    // Polls every 5 ms on the event loop that the modal run keeps turning; act is called on each
    // visible progress form until it returns true, and never again after that.
    explicit TFormWatch(std::function<bool(TThreadsStatForm*)> act) : FAct(std::move(act)) {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* form = qobject_cast<TThreadsStatForm*>(w);
                // FDone is checked for each form, so once act succeeds it is not called again,
                // even within the same tick.
                if (form && form->isVisible() && !FDone) FDone = FAct(form);
            }
        });
        FTimer.start();
    }
    bool done() const { return FDone; }

private:
    std::function<bool(TThreadsStatForm*)> FAct;
    bool FDone = false;
    // Declared last, so it is destroyed first and its timeout can no longer reach FAct or FDone
    // while they are torn down.
    QTimer FTimer;
};

} // namespace

class TestRunDriver : public QObject {
    Q_OBJECT

    std::unique_ptr<TMAPITestEnv> env;
    std::unique_ptr<TScriptedUIScope> scripted;
    // A second owner of the scripted services; cleanup drops it before the scope, which then puts
    // the previous services back.
    std::shared_ptr<TScriptedUI> ui;
    std::unique_ptr<TDB> db;
    QString pst;

    int pairingRows() {
        // Counts the pairing rows in SYNCINFO; Close releases the read query before the count is
        // returned.
        TQuery sql = db->PrepareReadSQL(QStringLiteral("select count(*) from SYNCINFO"));
        sql->ExecQuery();
        const int count = sql->Fields(0).asInteger();
        sql->Close();
        return count;
    }

    void addContacts(int count) {
        TContactList list(db.get(), false);
        list.setDefaultidAccount(1);
        for (int i = 0; i < count; ++i) {
            TContact* c = list.AddNew();
            c->SetFieldByID(fidFirstName, QStringLiteral("First%1").arg(i));
            c->SetFieldByID(fidLastName, QStringLiteral("Last%1").arg(i));
            // i % 7 repeats companies, so 300 contacts share seven company names.
            c->SetFieldByID(fidCompany, QStringLiteral("Company %1").arg(i % 7));
        }
        list.Store();
    }

    // Only message boxes, leaving out the dialogs, logins and previews that Shown also records.
    QList<TScriptedUI::TShown> messageBoxes() const {
        QList<TScriptedUI::TShown> boxes;
        for (const auto& s : ui->Shown)
            if (s.Kind == TScriptedUI::TKind::kMessageBox) boxes << s;
        return boxes;
    }

private Q_SLOTS:

    // Order matters: the environment and its sandbox first, English texts loaded into it, the
    // scripted UI installed, then the database and store file, and last the settings naming that
    // file, no profile, contacts only, both directions, deletions allowed.
    void init() {
        env = std::make_unique<TMAPITestEnv>();
        QVERIFY(testsupport::loadEnglish(env->sandbox));
        scripted = std::make_unique<TScriptedUIScope>();
        ui = scripted->ui;

        const QString path = env->file(QStringLiteral("run.orpa"));
        DB_TRY(testsupport::createDatabase(path));
        DB_TRY(db = testsupport::connectDB(path));

        pst = env->file(QStringLiteral("store/Run.pst"));
        QDir().mkpath(QFileInfo(pst).path());
        // The store file is made with the admin tool before any run, after its folder has been
        // created.
        env->localmapi({QStringLiteral("new-store"), pst});

        TSettings& s = Settings();
        s.OutlFileName = pst;
        s.OutlProfileName.clear();
        s.SyncItems = siContacts;
        s.SyncDirection = TRunDirection::BothWays;
        s.DeleteItems = true;
    }

    // The reverse of init: the database goes before the environment's temporary folder, and the
    // scripted scope restores the previous services before the environment finalizes MAPI.
    void cleanup() {
        db.reset();
        ui.reset();
        scripted.reset();
        env.reset();
    }

    void noKindEndsAtOnceWithoutTouchingOutlook() {
        // Not even a missing store stops a run that has nothing to do.
        Settings().SyncItems = 0;
        Settings().OutlFileName = env->file(QStringLiteral("nowhere/missing.pst"));
        // Finishing with nothing shown and MAPI never opened shows that the run stopped before
        // looking at the store.
        QCOMPARE(RunSynchronization(*db), int(rrFinished));
        QVERIFY(ui->Shown.isEmpty());
        QCOMPARE(MAPIOpenCount(), 0);
    }

    void finishedRunPairsBothSides() {
        addContacts(5);
        QCOMPARE(RunSynchronization(*db), int(rrFinished));
        QVERIFY(ui->Shown.isEmpty());
        // Each of the five new contacts leaves one pairing row.
        QCOMPARE(pairingRows(), 5);
        QCOMPARE(MAPIOpenCount(), 0);
        // Nothing changed since: the same again, no preview.
        QCOMPARE(RunSynchronization(*db), int(rrFinished));
        QVERIFY(ui->Shown.isEmpty());
        QCOMPARE(pairingRows(), 5);
    }

    void storeErrorsEndWithResult3_data() {
        QTest::addColumn<bool>("file");
        QTest::newRow("missing PST file") << true;
        QTest::newRow("unknown store name") << false;
    }
    // Both cases fail before anything is written: one error box, no pairing rows, MAPI closed
    // again, and no store file made at the missing path.
    void storeErrorsEndWithResult3() {
        QFETCH(bool, file);
        addContacts(2);
        QString expected;
        if (file) {
            const QString missing = env->file(QStringLiteral("nowhere/missing.pst"));
            Settings().OutlFileName = missing;
            // Text 1737 with the path filled in; the check below makes sure the path really
            // appears in it.
            expected = FormatText(GetText(1737), {missing});
            QVERIFY(expected.contains(missing));
        } else {
            // A profile "Work" holds one store named "Mailbox", so the store name "No such store"
            // is not found in it.
            env->localmapi({QStringLiteral("profile-add"), QStringLiteral("Work")});
            env->localmapi({QStringLiteral("store-add"), QStringLiteral("Work"), pst,
                            QStringLiteral("--name"), QStringLiteral("Mailbox")});
            Settings().OutlProfileName = QStringLiteral("Work");
            Settings().OutlFileName = QStringLiteral("No such store");
            expected = QStringLiteral("EAddStoreError");
        }
        QCOMPARE(RunSynchronization(*db), int(rrFailed));
        const auto boxes = messageBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].Text, expected);
        QCOMPARE(boxes[0].Caption, GetText(80));
        // Only the icon bits of Flags are compared; the button bits are not checked.
        QCOMPARE(boxes[0].Flags & mbIconMask, unsigned(mbIconError));
        QCOMPARE(pairingRows(), 0);
        QCOMPARE(MAPIOpenCount(), 0);
        QVERIFY(!QFileInfo::exists(env->file(QStringLiteral("nowhere/missing.pst"))));
    }

    void runGoesByItsOptionsNotTheSettings() {
        addContacts(3);
        // The options are taken before the settings are spoiled; three contacts created in Outlook
        // and no file at the missing path show the run used the captured store, kinds and
        // direction.
        TRunOptions options = TRunOptions::FromSettings();
        // Once the run has its options, the settings may say anything.
        Settings().SyncItems = 0;
        Settings().OutlFileName = env->file(QStringLiteral("nowhere/missing.pst"));
        Settings().SyncDirection = TRunDirection::ToORPA;
        Settings().DeleteItems = false;
        TRunSummary summary;
        SynchronizeOutlook(*db, options, {}, &summary);
        QVERIFY(summary.Processed[KindIndex("contacts")]);
        QCOMPARE(summary.Counts[KindIndex("contacts")].CreatedInOutlook, 3);
        QCOMPARE(pairingRows(), 3);
        QCOMPARE(MAPIOpenCount(), 0);
        QVERIFY(!QFileInfo::exists(env->file(QStringLiteral("nowhere/missing.pst"))));
    }

    void closingTheWindowReturns2AndStoresNoPairing() {
        // Three hundred contacts keep the worker busy long enough for the window to be closed
        // mid-run.
        addContacts(300);
        TFormWatch watch([](TThreadsStatForm* form) {
            // As soon as the worker's run has begun.
            if (!form->Thread()->Status()) return false;
            form->close();
            return true;
        });
        QCOMPARE(RunSynchronization(*db), int(rrClosed));
        QVERIFY(watch.done());
        QCOMPARE(pairingRows(), 0);
        QVERIFY(messageBoxes().isEmpty());
        QCOMPARE(MAPIOpenCount(), 0);
    }

    void progressWindowNamesTheKindAndCounts() {
        addContacts(40);
        // At the fifth contact the run writes to Outlook, the worker waits
        // in the hook while the window takes one tick, so the text read is
        // the one of exactly that item.
        QString shown, expected;
        // The hook runs on the worker thread; BlockingQueuedConnection runs the lambda on the main
        // thread and holds the worker until it returns, so the label is read while the status
        // still describes item 5.
        TSynchrThread::SetProgressHook([&](int pos, int max) {
            const std::optional<TStatus> status = StatusOf(CurrentThreadID());
            // Only the first call at position 5 while text 1030 is shown acts; a filled expected
            // marks it done.
            if (!expected.isEmpty() || !status || status->Text != GetText(1030) || pos != 5) return;
            // With max 40, this ends in ": 5 of 40".
            expected = GetText(1030) + u'\n' + GetText(124) + QStringLiteral(": %1 of %2").arg(pos).arg(max);
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (auto* form = qobject_cast<TThreadsStatForm*>(w)) {
                            // The window's tick is called directly, so the label is refreshed now
                            // and not on the form's own timer.
                            form->Timer1Timer();
                            shown = form->StatusLab->text();
                        }
                },
                Qt::BlockingQueuedConnection);
        });
        const int result = RunSynchronization(*db);
        // The hook is static, so it is cleared before the checks that could end the test early.
        TSynchrThread::SetProgressHook({});
        QCOMPARE(result, int(rrFinished));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(shown, expected);
    }

    void progressText_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("expected");
        QTest::newRow("kind and count") << "Notes" << 3 << 7 << "Working...\nNotes: 3 of 7";
        // Right after a step begins, the position is 0 of a placeholder.
        QTest::newRow("step just begun") << "Notes" << 0 << 1 << "Working...\nNotes";
        // Without a section the count stands alone; with max 0 only the text is left.
        QTest::newRow("no kind yet") << "" << 2 << 9 << "Working...\n2 of 9";
        QTest::newRow("nothing to count") << "" << 0 << 0 << "Working...";
    }
    void progressText() {
        QFETCH(QString, section);
        QFETCH(int, pos);
        QFETCH(int, max);
        QFETCH(QString, expected);
        TStatus status;
        status.Text = QStringLiteral("Working...");
        status.Section = section;
        status.Pos = pos;
        status.Max = max;
        QCOMPARE(TSynchrThread::ProgressText(status), expected);
    }

    void cancelShowsCancellingAndEndsWith1() {
        addContacts(300);
        // What the window's label would show right after the click: the
        // worker may end at any moment around it, so both readings of
        // Finished() bracket the text.
        QString textAtClick;
        bool finishedBefore = false;
        TFormWatch watch([&](TThreadsStatForm* form) {
            if (!form->Thread()->Status()) return false;
            form->CancelBtn->click();
            // Finished is read after the click: if the worker had already ended, only text 6307
            // can be showing; otherwise 6306 or 6307 may be showing by the time StatusText is
            // read.
            finishedBefore = form->Thread()->Finished();
            textAtClick = form->Thread()->StatusText();
            return true;
        });
        // Cancel ends the run with rrFinished, not rrClosed, yet no pairing is stored.
        QCOMPARE(RunSynchronization(*db), int(rrFinished));
        QVERIFY(watch.done());
        if (finishedBefore)
            QCOMPARE(textAtClick, GetText(6307));
        else
            QVERIFY2(textAtClick == GetText(6306) || textAtClick == GetText(6307), qPrintable(textAtClick));
        QVERIFY(messageBoxes().isEmpty());
        QCOMPARE(pairingRows(), 0);
        QCOMPARE(MAPIOpenCount(), 0);
    }

    // "Show changes": the run's plan behind the progress window, listed in a
    // window that only shows it; nothing is written, and once the run has
    // written it there is nothing left to list.
    void showChangesListsWithoutWriting() {
        addContacts(3);
        TRunSummary summary;
        // The dry run fills summary with the planned changes but stores no pairing.
        QCOMPARE(RunDryRun(*db, summary), int(rrFinished));
        QCOMPARE(pairingRows(), 0);
        QCOMPARE(summary.Counts[KindIndex("contacts")].CreatedInOutlook, 3);
        {
            TChangesForm form;
            form.setChanges(summary);
            // One row per planned contact, the side in column 1 and the action in column 2.
            QCOMPARE(form.ChangesLV->topLevelItemCount(), 3);
            QCOMPARE(form.ChangesLV->topLevelItem(0)->text(1), QStringLiteral("Outlook"));
            QCOMPARE(form.ChangesLV->topLevelItem(0)->text(2), QStringLiteral("create"));
            QCOMPARE(form.ChangesLV->editTriggers(), QAbstractItemView::NoEditTriggers);
            QCOMPARE(form.TextLab->text(), GetText(1724));
        }
        // The real run carries out the plan, so a second dry run finds nothing and the window
        // shows text 1726 in place of 1724.
        QCOMPARE(RunSynchronization(*db), int(rrFinished));
        QCOMPARE(pairingRows(), 3);
        TRunSummary after;
        QCOMPARE(RunDryRun(*db, after), int(rrFinished));
        TChangesForm form;
        form.setChanges(after);
        QCOMPARE(form.ChangesLV->topLevelItemCount(), 0);
        QCOMPARE(form.TextLab->text(), GetText(1726));
    }

    // An emptied Outlook folder would take every paired contact with it:
    // the user is asked first, No (the default answer) stops the run before
    // it writes, Yes lets the deletions through.
    void manyDeletionsAreAskedAbout() {
        addContacts(12);
        QCOMPARE(RunSynchronization(*db), int(rrFinished));
        QCOMPARE(pairingRows(), 12);
        // Each listed line starts with the item's id before a tab; deleting every one empties the
        // Outlook folder behind the twelve pairings.
        for (const QString& line :
             env->localmapi({QStringLiteral("items"), pst, QStringLiteral("Contacts")}).split(u'\n'))
            if (!line.isEmpty()) env->localmapi({QStringLiteral("delete"), pst, line.section(u'\t', 0, 0)});

        // No answer is queued, so the scripted UI refuses the warning and the run ends as rrClosed
        // before deleting anything.
        QCOMPARE(RunSynchronization(*db), int(rrClosed));
        const auto boxes = messageBoxes();
        QCOMPARE(boxes.size(), 1);
        // mbDefButton2 makes No the default button.
        QCOMPARE(boxes[0].Flags, unsigned(mbYesNo | mbIconWarning | mbDefButton2));
        QVERIFY2(boxes[0].Text.contains(QStringLiteral("12 of 12 items in ORPA")), qPrintable(boxes[0].Text));
        QCOMPARE(pairingRows(), 12);
        QCOMPARE(
            db->ReadFieldAsInteger(QStringLiteral("select count(*) from Contacts where Deleted is null")),
            12);

        // With Yes queued the same run goes through: the twelve contacts are marked deleted and
        // their pairings removed.
        ui->queueAnswer(mrYes);
        QCOMPARE(RunSynchronization(*db), int(rrFinished));
        QCOMPARE(pairingRows(), 0);
        QCOMPARE(
            db->ReadFieldAsInteger(QStringLiteral("select count(*) from Contacts where Deleted is null")), 0);
    }
};

// With widgets in use QTEST_MAIN builds a QApplication, which the progress window and the scan of
// top-level widgets need.
QTEST_MAIN(TestRunDriver)
#include "test_rundriver.moc"
