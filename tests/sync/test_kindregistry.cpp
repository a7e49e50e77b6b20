// Every row of the kind registry reaches everything that lists the kinds: the
// headless program's summary line and the run log, the main window's status
// area, the command line's "--kinds" and the options dialog. A row added only
// half-way fails here rather than in a user's run.

#include "app/gui/runstatusarea.h"
#include "languagefixture.h"
#include "modalwatch.h"
#include "platformsandbox.h"
#include "processsandbox.h"
#include "shell/gui/optionsdlg.h"
#include "shell/kindregistry.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "sync/runlog.h"
#include "testfiles.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QtTest>

using testsupport::TPlatformSandbox;

class TestKindRegistry : public QObject {
    Q_OBJECT

    std::unique_ptr<TPlatformSandbox> sandbox;

private Q_SLOTS:
    void init() {
        sandbox = std::make_unique<TPlatformSandbox>();
        QVERIFY(testsupport::loadEnglish(*sandbox));
    }
    void cleanup() { sandbox.reset(); }

    // Two kinds sharing a key would read each other's log lines, settings
    // bit or check box.
    void keysAreTheirOwn() {
        QVERIFY(KindCount() > 0);
        QSet<QString> names, words, boxes, texts;
        int bits = 0;
        for (int k = 0; k < KindCount(); ++k) {
            const TKindDescriptor& kind = KindRegistry()[k];
            const QString name = QString::fromLatin1(kind.Name);
            QVERIFY2(!names.contains(name), kind.Name);
            names << name;
            words << QString::fromLatin1(kind.CommandWord);
            boxes << QString::fromLatin1(kind.OptionsBoxName);
            QVERIFY2(!GetText(kind.TextID).isEmpty(), kind.Name);
            texts << GetText(kind.TextID);
            QVERIFY2(kind.SettingsBit != 0 && (bits & kind.SettingsBit) == 0, kind.Name);
            bits |= kind.SettingsBit;
            QVERIFY2(kind.MakePart, kind.Name);
            QCOMPARE(KindIndex(kind.Name), k);
        }
        QCOMPARE(words.size(), KindCount());
        QCOMPARE(boxes.size(), KindCount());
        QCOMPARE(texts.size(), KindCount());
        QCOMPARE(KindIndex("no such kind"), -1);
    }

    // The summary line starts with the kind's key, and the run log reads a
    // line of each kind back to that kind, whether it ran or not.
    void summaryLineAndRunLog() {
        const QString log = RunLogFileName();
        for (int k = 0; k < KindCount(); ++k) {
            const TKindDescriptor& kind = KindRegistry()[k];
            const TReconcileCounts counts{k + 1, 0, 0, 0, 0, 0, 0, 0};
            QVERIFY2(KindSummaryLine(k, counts).startsWith(QLatin1String(kind.Name) + QStringLiteral(": ")),
                     kind.Name);
            TRunSummary ran;
            ran.Processed[k] = true;
            ran.Counts[k] = counts;
            QVERIFY(AppendRunLog(ran, kind.SettingsBit, TRunDirection::BothWays, TRunOutcome::Finished, log));
            TLastRuns last = ReadLastRuns(log);
            QCOMPARE(int(last.size()), KindCount());
            QVERIFY2(last[k] && last[k]->Synchronized, kind.Name);
            QCOMPARE(last[k]->Counts.CreatedInOutlook, k + 1);

            QVERIFY(AppendRunLog(TRunSummary(), kind.SettingsBit, TRunDirection::ToORPA, TRunOutcome::Failed,
                                 log));
            last = ReadLastRuns(log);
            QVERIFY2(last[k] && !last[k]->Synchronized, kind.Name);
            QCOMPARE(int(last[k]->Outcome), int(TRunOutcome::Failed));
        }
    }

    // One row per kind in the status area, named in the user's language and
    // listed among what the buttons run when the kind is chosen.
    void statusAreaRow() {
        for (int k = 0; k < KindCount(); ++k) {
            const TKindDescriptor& kind = KindRegistry()[k];
            Settings().SyncItems = kind.SettingsBit;
            TRunStatusArea area;
            QCOMPARE(area.RunsTable->rowCount(), KindCount());
            QCOMPARE(area.CellText(k, TRunStatusArea::colKind), GetText(kind.TextID));
            QVERIFY2(area.NextRunLab->text().contains(GetText(kind.TextID)), kind.Name);
        }
    }

    // "--kinds" takes each kind's word: the run gets past the options and
    // stops only at the missing database.
    void commandLineWord() {
        testsupport::TProcessSandbox dir;
        const QString program = testsupport::binDir() + QStringLiteral("/orpa-sync");
        for (const TKindDescriptor& kind : KindRegistry()) {
            const testsupport::TProcessResult r =
                dir.run(program,
                        {QStringLiteral("sync"), QStringLiteral("--kinds"), QLatin1String(kind.CommandWord)});
            QVERIFY2(r.err.contains(QStringLiteral("no database given")), qPrintable(r.err));
            QVERIFY2(!r.err.contains(QStringLiteral("unknown kind")), qPrintable(r.err));
        }
        const testsupport::TProcessResult wrong =
            dir.run(program, {QStringLiteral("sync"), QStringLiteral("--kinds"), QStringLiteral("nokind")});
        QVERIFY2(wrong.err.contains(QStringLiteral("unknown kind \"nokind\"")), qPrintable(wrong.err));
    }

    // Each kind has its check box, named in the user's language, placed in
    // the group of kinds, and it reads and writes the kind's bit alone.
    void optionsCheckBox() {
        TOptionsDialog dialog;
        for (int k = 0; k < KindCount(); ++k) {
            const TKindDescriptor& kind = KindRegistry()[k];
            QCheckBox* box = dialog.KindBox(kind.Name);
            QVERIFY2(box, kind.Name);
            QCOMPARE(box->objectName(), QString::fromLatin1(kind.OptionsBoxName));
            QCOMPARE(box->parentWidget(), static_cast<QWidget*>(dialog.GroupBox1));

            Settings().SyncItems = kind.SettingsBit;
            testsupport::onModal<TOptionsDialog>([&](TOptionsDialog* d) {
                QCOMPARE(box->text(), GetText(kind.TextID));
                for (int other = 0; other < KindCount(); ++other)
                    QCOMPARE(d->KindBoxes[other]->isChecked(), other == k);
                // The box lies inside the group, below the ones placed above it.
                QVERIFY(d->GroupBox1->rect().contains(box->geometry()));
                for (int other = 0; other < KindCount(); ++other)
                    if (KindRegistry()[other].OptionsOrder < kind.OptionsOrder)
                        QVERIFY(d->KindBoxes[other]->geometry().bottom() < box->geometry().top());
                box->click(); // off
                box->click(); // on again
                d->OKBtn->click();
            });
            QCOMPARE(dialog.exec(), int(QDialog::Accepted));
            QCOMPARE(Settings().SyncItems, kind.SettingsBit);
        }
    }
};

QTEST_MAIN(TestKindRegistry)
#include "test_kindregistry.moc"
