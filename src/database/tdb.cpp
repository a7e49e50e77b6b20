/*
 * Manages one Firebird attachment: "Name=Value" connection lines become a DPB, and statements come
 * from pools, one tied to a shared read-committed read transaction and one for each of two write
 * slots. The pools are kept most recently used first: takeStatement picks from the back, and the
 * Prepare methods rotate the picked statement to the front. CloseDataBase ends the transactions
 * and unprepares everything before detaching, while DropConnection lets go of the handles without
 * the server. ExecSQLStrings runs scripts piece by piece on a write slot, first tearing down all
 * pools through discardPools when the script drops views.
 */
#include "database/tdb.h"

#include "database/edberror.h"
#include "database/edblogicerror.h"
#include "database/fbstatus_p.h"
#include "database/tsql.h"
#include "database/ttransaction.h"
#include "database/twritetransaction.h"
#include "util/text.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

using namespace Firebird;

TDB::TDB() = default;

TDB::~TDB() {
    try {
        Close();
    } catch (const EDBError&) {
        // CloseDataBase has already reset the attachment before it throws; this releases what
        // remains locally so the error does not leave the destructor.
        DropConnection();
    }
    // Statements first: they unregister from their transactions.
    FReadSQLs.clear();
    for (auto& pool : FWriteSQLs)
        pool.clear();
    FReadTR.reset();
    for (auto& tr : FWriteTR)
        tr.reset();
}

IMaster* TDB::Master() {
    // Function-local statics: fetched on the first call only, with initialisation that C++ makes
    // thread-safe.
    static IMaster* master = fb_get_master_interface();
    return master;
}

IProvider* TDB::Provider() {
    static IProvider* provider = Master()->getDispatcher();
    return provider;
}

QString TDB::ServerPart(const QString& name) {
    const qsizetype p = name.indexOf(u':');
    // A colon at index 0 or 1 is not a server separator, so "c:\data\pim.orpa" has no server part
    // while "host:/data/pim.orpa" gives "host".
    if (p < 0 || p <= 1) return {};
    return name.left(p);
}

QString TDB::PathPart(const QString& name) {
    // Local names, drive-letter paths included, come back whole; "host:/db" gives "/db".
    if (ServerPart(name).isEmpty()) return name;
    return name.mid(name.indexOf(u':') + 1);
}

QString TDB::NormalizeDatabaseName(const QString& name) {
    if (name.isEmpty()) return name;
    if (name.startsWith(QLatin1String("\\\\"))) {
        // \\host\d\data\pim.orpa names drive d: of host.
        const qsizetype slash = name.indexOf(u'\\', 2);
        // Needs a non-empty host (slash past 2) and a character after the slash to serve as the
        // drive; other UNC forms are left unchanged.
        if (slash > 2 && slash + 1 < name.size())
            return name.mid(2, slash - 2) + u':' + name[slash + 1] + u':' + name.mid(slash + 2);
        return name;
    }
    if (!ServerPart(name).isEmpty()) return name;
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter())
        return name; // a drive-letter path: nothing to expand here
    // A relative local path is resolved against the current directory.
    return QFileInfo(name).absoluteFilePath();
}

QString TDB::DBParam(const QString& name) const {
    for (const QString& line : FDBParams) {
        const qsizetype eq = line.indexOf(u'=');
        // Lines with no '=' or starting with '=' are skipped; the name is trimmed and matched
        // case-insensitively, the first match wins, and the value is returned untrimmed. A missing
        // name gives a null string.
        if (eq > 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

void TDB::setDBParam(const QString& name, const QString& value) {
    for (QString& line : FDBParams) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            // The matched line is rewritten with the caller's spelling of the name; an unmatched
            // name is appended as a new line.
            line = name + u'=' + value;
            return;
        }
    }
    FDBParams << name + u'=' + value;
}

void TDB::Connect() {
    // Already attached: the name and parameters are not looked at again.
    if (FAttachment) return;
    if (FDatabaseName.isEmpty()) throw EDBError(QStringLiteral("Database name is missing"));
    TFBXpb dpb(IXpbBuilder::DPB);
    for (const QString& line : FDBParams) {
        const qsizetype eq = line.indexOf(u'=');
        // Lines without a usable '=' are ignored, but any other unknown key throws before the
        // attach is attempted.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QByteArray value = line.mid(eq + 1).toUtf8();
        if (key == QLatin1String("user_name"))
            dpb.string(isc_dpb_user_name, value);
        else if (key == QLatin1String("password"))
            dpb.string(isc_dpb_password, value);
        else if (key == QLatin1String("lc_ctype"))
            dpb.string(isc_dpb_lc_ctype, value);
        else if (key == QLatin1String("sql_role_name"))
            dpb.string(isc_dpb_sql_role_name, value);
        else if (key == QLatin1String("num_buffers"))
            dpb.integer(isc_dpb_num_buffers, value.toInt());
        else
            throw EDBError(QStringLiteral("Unknown connection parameter: %1").arg(line.left(eq)));
    }
    const QByteArray file = FDatabaseName.toUtf8();
    const unsigned len = dpb.length();
    const unsigned char* buf = dpb.buffer();
    TFBStatus st;
    TFBPtr<IAttachment> att(Provider()->attachDatabase(&st, file.constData(), len, buf));
    st.check();
    // The attachment is stored only after the status check passes, so a failed attach leaves the
    // object unconnected and the generation unchanged.
    FAttachment = std::move(att);
    ++FGeneration;
}

void TDB::OpenDataBase() {
    Connect();
}

void TDB::Open(const QString& fileName) {
    // Cached ids belong to the previous database; 0 makes idDB and UserID read them again.
    FidDB = 0;
    FUserID = 0;
    FDatabaseName = NormalizeDatabaseName(fileName);
    OpenDataBase();
}

void TDB::Close() {
    if (Connected()) {
        if (!ServerPart(FDatabaseName).isEmpty() || QFile::exists(PathPart(FDatabaseName)))
            CloseDataBase();
        else
            DropConnection(); // the file is gone: nothing left to tell the server
    }
    // Skipped when CloseDataBase throws, so the name survives a failed close.
    FDatabaseName.clear();
}

void TDB::unprepareAll() {
    for (auto& sql : FReadSQLs)
        sql->Unprepare();
    for (auto& pool : FWriteSQLs)
        for (auto& sql : pool)
            sql->Unprepare();
}

void TDB::CloseDataBase() {
    if (!FAttachment) return;
    // Every step is tried; the first failure is reported after the
    // connection is gone.
    std::optional<EDBError> firstError;
    auto attempt = [&](auto&& step) {
        try {
            step();
        } catch (const EDBError& e) {
            if (!firstError) firstError = e;
        }
    };
    for (auto& tr : FWriteTR)
        if (tr && tr->Active()) attempt([&] { tr->Rollback(); });
    if (FReadTR && FReadTR->Active()) attempt([&] { FReadTR->Commit(); });
    // A read commit that failed leaves the transaction active; forgetting its handle lets the
    // detach go on.
    if (FReadTR && FReadTR->Active()) FReadTR->Forget();
    // Statements are unprepared while the attachment is still there, so their server handles are
    // freed before the detach.
    unprepareAll();
    TFBStatus st;
    FAttachment->detach(&st);
    if (st.failed()) {
        if (!firstError) firstError = EDBError(st.text());
    } else {
        FBEnded(FAttachment);
    }
    FAttachment.reset();
    // The attachment is gone whatever happened; only then is the first collected error raised.
    if (firstError) throw *firstError;
}

void TDB::DropConnection() {
    for (auto& tr : FWriteTR)
        if (tr) tr->Forget();
    if (FReadTR) FReadTR->Forget();
    for (auto& sql : FReadSQLs)
        sql->releaseCursor(false);
    for (auto& pool : FWriteSQLs)
        for (auto& sql : pool)
            sql->releaseCursor(false);
    // Statements release without asking the server once the attachment is
    // out of FAttachment.
    TFBPtr<IAttachment> att = std::move(FAttachment);
    unprepareAll();
}

Firebird::ITransaction* TDB::readTransactionHandle() {
    ensureReadPool();
    // The read transaction is started lazily and stays open across calls.
    if (!FReadTR->Active()) FReadTR->Start();
    return FReadTR->handle();
}

void TDB::ensureReadPool() {
    if (!FReadTR)
        FReadTR = std::make_unique<TTransaction>(this,
                                                 QStringList{QStringLiteral("read"),
                                                             QStringLiteral("read_committed"),
                                                             QStringLiteral("rec_version")},
                                                 true);
    // The pool is filled to ReadPoolSize only when empty, so a pool that grew keeps its extra
    // statements.
    if (FReadSQLs.empty())
        for (int i = 0; i < ReadPoolSize; ++i)
            FReadSQLs.push_back(std::make_unique<TSQL>(this, FReadTR.get()));
}

void TDB::moveToFront(TPool& pool, size_t index) {
    // Rotating [0, index+1) brings element index to the front and shifts the ones before it back
    // by one: A B C D with index 2 becomes C A B D.
    if (index > 0)
        std::rotate(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(index),
                    pool.begin() + static_cast<std::ptrdiff_t>(index) + 1);
}

TSQL* TDB::takeStatement(TPool& pool, TTransaction* transaction, const QString* sqlText) {
    std::optional<size_t> chosen;
    if (sqlText) {
        for (size_t i = pool.size(); i-- > 0;) {
            const TSQL* sql = pool[i].get();
            // The stored text is trimmed but sqlText is not, so text with surrounding blanks never
            // matches and always takes a fresh slot.
            if (!sql->Pinned() && sql->SQLText().trimmed() == *sqlText) {
                chosen = i;
                break;
            }
        }
        // A match is returned as it is, neither closed nor given new text, so its preparation can
        // be reused.
        if (chosen) return pool[*chosen].get();
    }
    for (size_t i = pool.size(); i-- > 0;) {
        if (!pool[i]->Pinned()) {
            chosen = i;
            break;
        }
    }
    if (!chosen) {
        // Every statement is pinned: the pool grows by one, bound to the given transaction.
        pool.push_back(std::make_unique<TSQL>(this, transaction));
        chosen = pool.size() - 1;
    }
    TSQL* sql = pool[*chosen].get();
    // A reused statement is closed before it gets new text; with a null sqlText it keeps its old
    // text.
    sql->Close();
    if (sqlText) sql->setSQLText(*sqlText);
    return sql;
}

TQuery TDB::PrepareReadSQL(const QString& sqlText) {
    ensureReadPool();
    if (!FReadTR->Active()) FReadTR->Start();
    TSQL* sql = takeStatement(FReadSQLs, FReadTR.get(), &sqlText);
    // takeStatement returns a pointer, so its position is found again to move it to the front.
    const auto it =
        std::find_if(FReadSQLs.begin(), FReadSQLs.end(), [sql](const auto& p) { return p.get() == sql; });
    moveToFront(FReadSQLs, static_cast<size_t>(it - FReadSQLs.begin()));
    TQuery query(sql);
    sql->Prepare();
    return query;
}

TQuery TDB::ExecReadSQL(const QString& sqlText) {
    TQuery sql = PrepareReadSQL(sqlText);
    sql->ExecQuery();
    return sql;
}

namespace {
template <typename T, typename Get> T readOne(TQuery sql, T noRow, Get get) {
    sql->ExecQuery();
    // No row gives the caller's noRow value; otherwise only the first column of the first row is
    // read.
    return sql->Eof() ? noRow : get(sql->Fields(0));
}
} // namespace

int32_t TDB::ReadFieldAsInteger(const QString& sqlText) {
    return readOne<int32_t>(PrepareReadSQL(sqlText), 0, [](TSQLField f) { return f.asInteger(); });
}

int32_t TDB::ReadFieldAsInteger(const QString& sqlText, int64_t param) {
    TQuery sql = PrepareReadSQL(sqlText);
    sql->Params(0).setAsInt64(param);
    // With a parameter a missing row gives -1 rather than 0, so it cannot be told apart from a
    // field that holds -1.
    return readOne<int32_t>(std::move(sql), -1, [](TSQLField f) { return f.asInteger(); });
}

int64_t TDB::ReadFieldAsInt64(const QString& sqlText) {
    return readOne<int64_t>(PrepareReadSQL(sqlText), 0, [](TSQLField f) { return f.asInt64(); });
}

int64_t TDB::ReadFieldAsInt64(const QString& sqlText, int64_t param) {
    TQuery sql = PrepareReadSQL(sqlText);
    sql->Params(0).setAsInt64(param);
    return readOne<int64_t>(std::move(sql), -1, [](TSQLField f) { return f.asInt64(); });
}

QString TDB::ReadFieldAsString(const QString& sqlText) {
    return readOne<QString>(PrepareReadSQL(sqlText), QString(), [](TSQLField f) { return f.asString(); });
}

QString TDB::ReadFieldAsString(const QString& sqlText, int64_t param) {
    TQuery sql = PrepareReadSQL(sqlText);
    sql->Params(0).setAsInt64(param);
    return readOne<QString>(std::move(sql), QString(), [](TSQLField f) { return f.asString(); });
}

QString TDB::ReadFieldAsUTF8String(const QString& sqlText) {
    return readOne<QString>(PrepareReadSQL(sqlText), QString(), [](TSQLField f) { return f.asUTF8String(); });
}

TDateTime TDB::ReadFieldAsDateTime(const QString& sqlText) {
    return readOne<TDateTime>(PrepareReadSQL(sqlText), 0.0, [](TSQLField f) { return f.asDateTime(); });
}

TDateTime TDB::ReadFieldAsDateTime(const QString& sqlText, int64_t param) {
    TQuery sql = PrepareReadSQL(sqlText);
    sql->Params(0).setAsInt64(param);
    return readOne<TDateTime>(std::move(sql), 0.0, [](TSQLField f) { return f.asDateTime(); });
}

void TDB::checkSlot(int idTR) const {
    // Only slots 1 and 2 exist; they index FWriteTR and FWriteSQLs at idTR-1.
    if (idTR != 1 && idTR != 2) throw EDBError(QStringLiteral("No write transaction %1").arg(idTR));
}

TTransaction* TDB::writeTransaction(int idTR) {
    checkSlot(idTR);
    auto& tr = FWriteTR[idTR - 1];
    // Created on first use and not started; "wait" makes a lock conflict block instead of failing
    // at once.
    if (!tr)
        tr = std::make_unique<TTransaction>(this,
                                            QStringList{QStringLiteral("read_committed"),
                                                        QStringLiteral("no_rec_version"),
                                                        QStringLiteral("wait")},
                                            false);
    return tr.get();
}

TDB::TPool& TDB::writePool(int idTR) {
    TTransaction* tr = writeTransaction(idTR);
    auto& pool = FWriteSQLs[idTR - 1];
    if (pool.empty())
        for (int i = 0; i < WritePoolSize(idTR); ++i)
            pool.push_back(std::make_unique<TSQL>(this, tr));
    return pool;
}

void TDB::StartTransaction(int idTR) {
    TTransaction* tr = writeTransaction(idTR);
    if (tr->Active()) throw EDBLogicError(QStringLiteral("Write transaction %1 is already active").arg(idTR));
    tr->Start();
}

void TDB::CommitTransaction(int idTR) {
    checkSlot(idTR);
    // A slot that was never used has nothing to commit, yet OnCommitTransaction still runs; a
    // throwing Commit skips it.
    if (auto& tr = FWriteTR[idTR - 1]) tr->Commit();
    if (OnCommitTransaction) OnCommitTransaction(this);
}

void TDB::RollbackTransaction(int idTR) {
    checkSlot(idTR);
    if (auto& tr = FWriteTR[idTR - 1]) tr->Rollback();
}

bool TDB::InTransaction(int idTR) {
    // Creates the slot's transaction object if needed, without starting it.
    return writeTransaction(idTR)->Active();
}

TQuery TDB::PrepareWriteSQL(int idTR, const QString& sqlText) {
    TPool& pool = writePool(idTR);
    TSQL* sql = takeStatement(pool, writeTransaction(idTR), &sqlText);
    const auto it = std::find_if(pool.begin(), pool.end(), [sql](const auto& p) { return p.get() == sql; });
    moveToFront(pool, static_cast<size_t>(it - pool.begin()));
    TQuery query(sql);
    sql->Prepare();
    return query;
}

TQuery TDB::ExecWriteSQL(int idTR, const QString& sqlText) {
    TWriteTransaction transaction(*this);
    TQuery sql = PrepareWriteSQL(idTR, sqlText);
    sql->ExecQuery();
    // Committed only after the statement ran; an exception leaves the guard uncommitted.
    transaction.Commit();
    return sql;
}

TQuery TDB::ExecWriteSQL(int idTR, const QString& sqlText, int64_t param) {
    TWriteTransaction transaction(*this);
    TQuery sql = PrepareWriteSQL(idTR, sqlText);
    sql->Params(0).setAsInt64(param);
    sql->ExecQuery();
    transaction.Commit();
    return sql;
}

void TDB::discardPools() {
    // Prepared statements keep the objects they use locked, so a script that
    // drops views needs them all gone.
    auto held = [](const TPool& pool) {
        return std::any_of(pool.begin(), pool.end(), [](const auto& sql) { return sql->Pinned(); });
    };
    // Checked before anything is torn down, so a refusal leaves all pools intact.
    if (held(FReadSQLs) || held(FWriteSQLs[0]) || held(FWriteSQLs[1]))
        throw EDBLogicError(QStringLiteral("A script that drops views ran while statements were held"));
    FReadSQLs.clear();
    if (FReadTR) {
        if (FReadTR->Active()) {
            try {
                FReadTR->Commit();
            } catch (const EDBError&) {
                // A read transaction that cannot commit has its handle forgotten so the object can
                // still be destroyed.
                FReadTR->Forget();
            }
        }
        FReadTR.reset();
    }
    for (int i = 0; i < 2; ++i) {
        FWriteSQLs[i].clear();
        if (FWriteTR[i]) {
            if (FWriteTR[i]->Active()) {
                try {
                    // Write work is rolled back and its errors are ignored; the pools are rebuilt
                    // lazily by ensureReadPool and writePool.
                    FWriteTR[i]->Rollback();
                } catch (const EDBError&) {
                }
            }
            FWriteTR[i].reset();
        }
    }
}

int TDB::ExecSQLStrings(int idTR, const QString& sqlText, bool noShowError) {
    checkSlot(idTR);
    // The test is case-sensitive: only upper-case "DROP VIEW" anywhere in the script discards the
    // pools.
    if (sqlText.contains(QLatin1String("DROP VIEW"))) discardPools();
    TWriteTransaction transaction(*this);
    // The script's pieces change the statement's text one after another, so
    // it is the least recently used one, left where it is in the pool.
    TQuery query(takeStatement(writePool(idTR), writeTransaction(idTR), nullptr));
    TSQL* sql = query.get();
    TTransaction* tr = sql->transaction();
    // With any colon in the script, the parameter check is switched off for this statement;
    // TRestore switches it back on every way out, exceptions included.
    const bool scanOff = sqlText.contains(u':');
    struct TRestore {
        TSQL* sql;
        bool on;
        ~TRestore() {
            if (on) sql->setParamCheck(true);
        }
    } restore{sql, scanOff};
    if (scanOff) sql->setParamCheck(false);

    QChar term = u';';
    qsizetype pos = 0;
    const qsizetype len = sqlText.size();
    auto cut = [&](bool first) -> QString {
        if (pos >= len) return {};
        const qsizetype end = sqlText.indexOf(term, pos);
        QString piece = end < 0 ? sqlText.mid(pos) : sqlText.mid(pos, end - pos);
        pos = end < 0 ? len : end + 1;
        // Only the first piece is left untrimmed; an empty piece, from two terminators in a row or
        // a trailing one, ends the script.
        return first ? piece : piece.trimmed();
    };

    int executed = 0;
    QString piece = cut(true);
    while (!piece.isEmpty()) {
        const QString upper = piece.trimmed().toUpper();
        if (upper.startsWith(QLatin1String("SET TERM "))) {
            const QString trimmed = piece.trimmed();
            // The piece was cut at the old terminator, so "SET TERM ^ ;" yields "SET TERM ^" and
            // index 9 gives '^'.
            if (trimmed.size() >= 10) term = trimmed[9];
        } else if (upper == QLatin1String("COMMIT") || upper == QLatin1String("COMMIT WORK")) {
            try {
                // Commits the statement's transaction directly; the next piece starts it again at
                // the line below.
                tr->Commit();
                ++executed;
            } catch (const EDBError&) {
                // With noShowError a failing piece is skipped and not counted, and the loop goes
                // on.
                if (!noShowError) throw;
            }
        } else {
            try {
                if (!tr->Active()) tr->Start();
                sql->setSQLText(piece);
                sql->ExecQuery();
                // Closed after each piece so the next setSQLText works on an idle statement.
                sql->Close();
                ++executed;
            } catch (const EDBError&) {
                if (!noShowError) throw;
            }
        }
        piece = cut(false);
    }
    try {
        transaction.Commit();
    } catch (const EDBError&) {
        // The guard rolls back what did not commit.
        if (!noShowError) throw;
    }
    return executed;
}

void TDB::ExecSQLBatch(int idTR, const QString& sqlText, const QString& sqlParams) {
    TWriteTransaction transaction(*this);
    TQuery sql = PrepareWriteSQL(idTR, sqlText);
    // Each comma-separated value runs the statement once, bound to every parameter: "5,7" with two
    // parameters executes with (5,5), then (7,7).
    const QStringList values = FromCommaText(sqlParams);
    const int count = sql->ParamCount();
    for (const QString& value : values) {
        for (int i = 0; i < count; ++i) {
            const int type = sql->ParamSQLType(i);
            if (type == SQL_TEXT || type == SQL_VARYING)
                sql->Params(i).setAsString(value);
            else
                sql->Params(i).setAsInt64(value.trimmed().toLongLong());
        }
        sql->ExecQuery();
    }
    transaction.Commit();
}

int TDB::idDB() {
    // 0 means not read yet, and an empty DBParams also yields 0, so that case queries again on
    // every call.
    if (FidDB == 0) FidDB = ReadFieldAsInteger(QStringLiteral("select ID from DBParams"));
    return FidDB;
}

int TDB::UserID() {
    if (FUserID == 0)
        FUserID = ReadFieldAsInteger(QStringLiteral("select idUser from Users where Name=USER"));
    return FUserID;
}
