#include "sync/runbody.h"

#include "database/tdb.h"

#include <exception>

QString RunSyncBody(TRunRequest& Request, const TPreviewCall& Preview, TRunSummary& Summary,
                    const TTerminatedCall& Terminated) {
    try {
        TDB db;
        db.DBParams() = Request.DBParams;
        db.Open(Request.DBName);
        SynchronizeOutlook(db, Request.Options, Preview, &Summary, Terminated);
        // A failing close is reported like any other failure of the run.
        db.Close();
        return QString();
    } catch (const EORPAError& e) {
        return e.message().isEmpty() ? QString::fromLatin1(e.className()) : e.message();
    } catch (const std::exception& e) {
        const QString text = QString::fromLocal8Bit(e.what());
        return text.isEmpty() ? QStringLiteral("std::exception") : text;
    } catch (...) {
        return QStringLiteral("Exception");
    }
}
