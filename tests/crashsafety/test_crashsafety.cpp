// A first two-way run over a few hundred contacts on each side, killed hard
// (SIGKILL) at random moments several times and then allowed to finish. Whatever
// the moment, the sides must end up holding the same contacts once each, and
// one more run must find nothing to do. Real orpa-sync processes, a real
// database (embedded Firebird) and a real store file through the provider.
//
// The random delays come from a seed printed at the start; CRASH_SEED=<n>
// replays a failing sequence.

#include "database/tdb.h"
#include "dbfixture.h"
#include "model/contacts.h"
#include "outlook/contactmap.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapi/mapitags.h"
#include "outlook/mapiprops.h"
#include "outlook/msgstore.h"
#include "processsandbox.h"
#include "storefixture.h"
#include "sync/storefolder.h"
#include "testfiles.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QtTest>

namespace {

constexpr int kPerSide = 300;
constexpr int kRounds = 5;

const QString kNoChange = QStringLiteral("contacts: Outlook 0 created, 0 updated, 0 deleted; ORPA 0 created, "
                                         "0 updated, 0 deleted; conflicts 0 found, 0 written");

// "First Last/Company"; a few without a company, a few with letters outside
// Latin-1, so that the identity survives the trip through both mappings.
struct TPerson {
    QString First, Last, Company;
    QString text() const { return First + u' ' + Last + u'/' + Company; }
};

TPerson person(const char* side, int i) {
    TPerson p;
    p.First = QStringLiteral("%1%2").arg(QString::fromLatin1(side)).arg(i, 3, 10, QLatin1Char('0'));
    p.Last = i % 11 == 0 ? QStringLiteral("Jovanović") : QStringLiteral("Sample");
    if (i % 7 != 0) p.Company = QStringLiteral("Firm %1").arg(i % 23);
    return p;
}

void fill(TContact* c, const TPerson& p) {
    c->SetFieldByID(fidFirstName, p.First);
    c->SetFieldByID(fidLastName, p.Last);
    if (!p.Company.isEmpty()) c->SetFieldByID(fidCompany, p.Company);
    c->SetFieldByID(3, QStringLiteral("+49 30 %1").arg(p.First.size() * 1000 + p.Last.size()));
}

struct TRun {
    int exitCode = -1;
    bool killed = false;
    QString out;
    QString err;
};

} // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

    std::unique_ptr<TMAPITestEnv> env;
    testsupport::TProcessSandbox dir;
    QString db, pst;
    QStringList expected;

    QProcessEnvironment environment() const { return dir.environment(); }

    QStringList syncArgs(const QString& database, const QString& store) const {
        return {QStringLiteral("sync"),
                QStringLiteral("--db"),
                database,
                QStringLiteral("--pst"),
                store,
                QStringLiteral("--direction"),
                QStringLiteral("both"),
                QStringLiteral("--kinds"),
                QStringLiteral("contacts"),
                QStringLiteral("--conflicts"),
                QStringLiteral("skip"),
                QStringLiteral("--quiet")};
    }

    // Runs orpa-sync; with a delay, kills it that many milliseconds after its start.
    TRun sync(const QString& database, const QString& store, int killAfterMs = -1) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(testsupport::binDir() + QStringLiteral("/orpa-sync"), syncArgs(database, store));
        TRun r;
        if (!p.waitForStarted(30000)) return r;
        if (killAfterMs >= 0 && !p.waitForFinished(killAfterMs)) {
            p.kill();
            p.waitForFinished(30000);
            r.killed = true;
            return r;
        }
        if (killAfterMs < 0 && !p.waitForFinished(300000)) {
            p.kill();
            p.waitForFinished(30000);
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QStringList orpaSide() {
        std::unique_ptr<TDB> database = testsupport::connectDB(db);
        TContactList list(database.get(), false);
        list.LoadAccount(1);
        QStringList result;
        for (int i = 0; i < list.Count(); ++i) {
            TContact* c = list.Get(i);
            result << TPerson{c->GetFieldByID(fidFirstName), c->GetFieldByID(fidLastName),
                              c->GetFieldByID(fidCompany)}
                          .text();
        }
        database->Close();
        result.sort();
        return result;
    }

    // The identities of every contact in the store's contacts folder.
    QStringList outlookSide() {
        QStringList result;
        TMAPIOpenScope open;
        TMsgStore store(MAPISession(), pst, false, std::nullopt, false);
        TMAPIPtr<IMAPIFolder> folder = OpenDefaultFolder(store, TOutlookDefFolder::olFolderContacts, 0);
        TOutlItemInfoList items;
        ULONG type = 0;
        items.LoadFromFolder(&store, folder.get(), {TOutlookItemType::itContact});
        for (int i = 0; i < items.Count(); ++i) {
            const TOutlItemInfo& item = *items.Get(i);
            TMAPIPtr<IMessage> message;
            CheckMAPIError(store.MsgStore()->OpenEntry(item.ItemID().cb(), item.ItemID().entryID(),
                                                       &IID_IMessage, 0, &type, message.putAs<IUnknown>()),
                           store.MsgStore());
            SizedSPropTagArray<3> tags;
            tags.aulPropTag[0] = PR_GIVEN_NAME_W;
            tags.aulPropTag[1] = PR_SURNAME_W;
            tags.aulPropTag[2] = PR_COMPANY_NAME_W;
            ULONG count = 0;
            TMAPIBuffer<SPropValue> values;
            CheckMAPIError(message->GetProps(tags.get(), 0, &count, values.put()), message.get());
            result << TPerson{PropToStr(values.get()[0]), PropToStr(values.get()[1]),
                              PropToStr(values.get()[2])}
                          .text();
        }
        result.sort();
        return result;
    }

    // What the provider's own tool counts in the folder.
    int outlookCount() {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(TMAPITestEnv::localmapiPath(), {QStringLiteral("items"), pst, QStringLiteral("Contacts")});
        p.waitForFinished(60000);
        if (p.exitCode() != 0) return -1;
        return int(QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).size());
    }

    static QStringList duplicates(const QStringList& sortedList) {
        QStringList result;
        for (qsizetype i = 1; i < sortedList.size(); ++i)
            if (sortedList[i] == sortedList[i - 1] && (result.isEmpty() || result.last() != sortedList[i]))
                result << sortedList[i];
        return result;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir.isValid());
        env = std::make_unique<TMAPITestEnv>();
        db = dir.filePath(QStringLiteral("crash.orpa"));
        pst = dir.filePath(QStringLiteral("crash.pst"));

        try {
            testsupport::createDatabase(db);
            std::unique_ptr<TDB> database = testsupport::connectDB(db);
            TContactList contacts(database.get(), false);
            contacts.setDefaultidAccount(1);
            for (int i = 0; i < kPerSide; ++i)
                fill(contacts.AddNew(), person("Orpa", i));
            contacts.Store(false);

            env->localmapi({QStringLiteral("new-store"), pst});
            {
                TMAPIOpenScope open;
                TMsgStore store(MAPISession(), pst, false, std::nullopt, false);
                TMAPIPtr<IMAPIFolder> folder = OpenContactsFolder(store);
                // The contacts only carry the values to the mapping; the list is never stored.
                TContactList scratch(database.get(), false);
                for (int i = 0; i < kPerSide; ++i) {
                    TContact* c = scratch.AddNew();
                    fill(c, person("Outl", i));
                    ContactToOutlook(*c, store, folder.get(), QByteArray());
                }
            }
            database->Close();
        } catch (const EORPAError& e) {
            QFAIL(qPrintable(e.message()));
        }
        for (int i = 0; i < kPerSide; ++i)
            expected << person("Orpa", i).text() << person("Outl", i).text();
        expected.sort();
        QCOMPARE(outlookCount(), kPerSide);
    }

    void killedRunsLeaveNoDuplicates() {
        // How long an undisturbed first run takes, on copies, so that the kills
        // spread over the whole of a run on this machine.
        const QString calDb = dir.filePath(QStringLiteral("calibrate.orpa"));
        const QString calPst = dir.filePath(QStringLiteral("calibrate.pst"));
        QVERIFY(QFile::copy(db, calDb));
        QVERIFY(QFile::copy(pst, calPst));
        QElapsedTimer timer;
        timer.start();
        const TRun calibration = sync(calDb, calPst);
        const int fullRun = int(timer.elapsed());
        QVERIFY2(calibration.exitCode == 0, qPrintable(calibration.err));

        bool ok = false;
        quint32 seed = qEnvironmentVariable("CRASH_SEED").toUInt(&ok);
        if (!ok) seed = QRandomGenerator::global()->generate();
        qInfo("crash seed %u (replay with CRASH_SEED=%u); an undisturbed run took %d ms", seed, seed,
              fullRun);
        QRandomGenerator random(seed);

        for (int round = 0; round < kRounds; ++round) {
            const int delay = 50 + int(random.bounded(quint32(qMax(fullRun, 100))));
            const TRun r = sync(db, pst, delay);
            qInfo("round %d: %s after %d ms", round + 1, r.killed ? "killed" : "finished before the kill",
                  delay);
            if (!r.killed) QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        }

        const TRun last = sync(db, pst);
        QVERIFY2(last.exitCode == 0, qPrintable(last.err));

        QStringList orpa, outlook;
        try {
            orpa = orpaSide();
            outlook = outlookSide();
        } catch (const EORPAError& e) {
            QFAIL(qPrintable(e.message()));
        }
        QVERIFY2(duplicates(orpa).isEmpty(),
                 qPrintable(QStringLiteral("doubled in ORPA: ") + duplicates(orpa).join(u", ")));
        QVERIFY2(duplicates(outlook).isEmpty(),
                 qPrintable(QStringLiteral("doubled in Outlook: ") + duplicates(outlook).join(u", ")));
        QCOMPARE(orpa, expected);
        QCOMPARE(outlook, expected);
        QCOMPARE(outlookCount(), 2 * kPerSide);

        const TRun further = sync(db, pst);
        QVERIFY2(further.exitCode == 0, qPrintable(further.err));
        QVERIFY2(further.out.contains(kNoChange), qPrintable(further.out));
    }
};

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "test_crashsafety.moc"
