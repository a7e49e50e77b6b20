// Inserts and reads back 10 000 contact-like rows through TDB (prepared
// statements, one transaction) and prints rows per second for both.
#include "database/newdb.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/twritetransaction.h"
#include "util/exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    constexpr int Rows = 10000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.orpa"));
    try {
        CreateORPADatabase(path, QStringLiteral("SYSDBA"), QString());
        TDB db;
        db.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        db.Open(path);

        QElapsedTimer timer;
        timer.start();
        TWriteTransaction transaction(db);
        const QString insert =
            QStringLiteral("insert into ContactEditView "
                           "(Created,LastChanged,Subject,FieldsData,FieldsData2,ReadAccess,WriteAccess,"
                           "Tags,idAccount,idContact) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)");
        for (int i = 0; i < Rows; ++i) {
            TQuery sql = db.PrepareWriteSQL(1, insert);
            const QString name = QStringLiteral("Contact %1 Müller").arg(i);
            sql->Params(0).setAsDateTime(Now());
            sql->Params(1).setAsDateTime(Now());
            sql->Params(2).setAsUTF8String(name);
            sql->Params(3).setAsBytes(QStringLiteral("00000001%1%2")
                                          .arg(name.toUtf8().size(), 4, 16, QLatin1Char('0'))
                                          .arg(name)
                                          .toUtf8());
            sql->Params(4).setNull();
            sql->Params(5).setAsInt64(-1);
            sql->Params(6).setAsInt64(-1);
            sql->Params(7).setAsUTF8String(QStringLiteral("bench"));
            sql->Params(8).setAsInteger(1);
            sql->Params(9).setAsInt64(i + 1);
            sql->ExecQuery();
        }
        transaction.Commit();
        const double insertSecs = timer.nsecsElapsed() / 1e9;

        timer.restart();
        int read = 0;
        qint64 bytes = 0;
        TQuery sql = db.ExecReadSQL(
            QStringLiteral("select "
                           "C.idContact,Created,LastChanged,Subject,FieldsData,idEditor,ReadAccess,"
                           "WriteAccess,FieldsData2,Tags,"
                           "idAccount,Picture from ContactEditView C where Status=0 and idAccount=1"));
        while (!sql->Eof()) {
            bytes += sql->Fields(3).asUTF8String().size() + sql->Fields(4).asBytes().size();
            (void)sql->Fields(0).asInt64();
            (void)sql->Fields(1).asDateTime();
            ++read;
            sql->Next();
        }
        sql->Close();
        const double readSecs = timer.nsecsElapsed() / 1e9;
        std::printf("insert: %d rows in %.3f s, %.0f rows/s\n", Rows, insertSecs, Rows / insertSecs);
        std::printf("read:   %d rows in %.3f s, %.0f rows/s (%lld text units)\n", read, readSecs,
                    read / readSecs, static_cast<long long>(bytes));
        db.Close();
        return read == Rows ? 0 : 1;
    } catch (const EORPAError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
}
