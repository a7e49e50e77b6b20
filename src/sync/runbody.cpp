#include "sync/runbody.h"

#include "database/edberror.h"
#include "database/tdb.h"
#include "opendb/tdatabase.h"
#include "shell/language.h"
#include "shell/textids.h"

#include <exception>

QString RunSyncBody(TRunRequest& Request, const TPreviewCall& Preview, TRunSummary& Summary,
                    const TTerminatedCall& Terminated, const TRunMassDeleteCall& AskMassDelete) {
    try {
        TDB db;
        db.DBParams() = Request.DBParams;
        db.Open(Request.DBName);
        SynchronizeOutlook(db, Request.Options, Preview, &Summary, Terminated, AskMassDelete);
        // A failing close is reported like any other failure of the run.
        db.Close();
        return QString();
    } catch (const EDBError& e) {
        // Another run holding the database gets the user's words, not the
        // engine's lock text.
        if (IsDatabaseInUseError(e)) return GetText(txDatabaseInUse);
        return e.message().isEmpty() ? QString::fromLatin1(e.className()) : e.message();
    } catch (const EORPAError& e) {
        return e.message().isEmpty() ? QString::fromLatin1(e.className()) : e.message();
    } catch (const std::exception& e) {
        const QString text = QString::fromLocal8Bit(e.what());
        return text.isEmpty() ? QStringLiteral("std::exception") : text;
    } catch (...) {
        return QStringLiteral("Exception");
    }
}
