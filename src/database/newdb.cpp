/*
 * Creates a new database file and fills it with the schema. The database is created and left at
 * once through the raw provider interface. It is then reopened as a TDB, whose script runner
 * executes either the schema built into the program's resources or the script the caller passes.
 */
#include "database/newdb.h"

#include "database/edberror.h"
#include "database/tdb.h"
#include "platform/platform.h"

#include <firebird/Interface.h>

#include <QFile>

using namespace Firebird;

// Reads the schema from the Qt resource compiled into the program and throws EORPAError when it
// cannot be opened.
QString NewDBScript() {
    QFile file(QStringLiteral(":/database/newdb.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw EORPAError(QStringLiteral("The schema script is missing from the program"));
    // Scripts are kept as 8-bit text in the system code page.
    return platform::FromAnsi(file.readAll());
}

namespace {
class TStatusHolder {
public:
    TStatusHolder() : FRaw(TDB::Master()->getStatus()), FWrap(FRaw) {}
    ~TStatusHolder() { FRaw->dispose(); }
    CheckStatusWrapper* get() { return &FWrap; }
    // Does nothing while the status holds no errors. Otherwise it throws EDBError with the
    // formatted server text, and with the first error code when the vector starts with one.
    void check() {
        if (!(FWrap.getState() & IStatus::STATE_ERRORS)) return;
        char buffer[4096] = {0};
        TDB::Master()->getUtilInterface()->formatStatus(buffer, sizeof(buffer) - 1, &FWrap);
        const intptr_t* e = FWrap.getErrors();
        throw EDBError(QString::fromUtf8(buffer).trimmed(), e && e[0] == isc_arg_gds ? e[1] : 0);
    }

private:
    IStatus* FRaw;
    CheckStatusWrapper FWrap;
};
} // namespace

void CreateORPADatabase(const QString& fileName, const QString& userName, const QString& password,
                        const QString& script) {
    const QString name = TDB::NormalizeDatabaseName(fileName);
    if (name.isEmpty()) throw EDBError(QStringLiteral("Database name is missing"));
    {
        TStatusHolder st;
        IXpbBuilder* dpb =
            TDB::Master()->getUtilInterface()->getXpbBuilder(st.get(), IXpbBuilder::DPB, nullptr, 0);
        st.check();
        IAttachment* att = nullptr;
        try {
            dpb->insertInt(st.get(), isc_dpb_page_size, 4096);
            dpb->insertInt(st.get(), isc_dpb_sql_dialect, 3);
            // An empty user name or password is left out of the block.
            if (!userName.isEmpty())
                dpb->insertString(st.get(), isc_dpb_user_name, userName.toUtf8().constData());
            if (!password.isEmpty())
                dpb->insertString(st.get(), isc_dpb_password, password.toUtf8().constData());
            st.check();
            const QByteArray file = name.toUtf8();
            att = TDB::Provider()->createDatabase(st.get(), file.constData(), dpb->getBufferLength(st.get()),
                                                  dpb->getBuffer(st.get()));
            st.check();
        } catch (...) {
            dpb->dispose();
            throw;
        }
        dpb->dispose();
        // A successful detach releases the attachment itself; only after a failed one is it
        // released here.
        att->detach(st.get());
        if (st.get()->getState() & IStatus::STATE_ERRORS) att->release();
    }
    TDB db;
    db.setDBParam(QStringLiteral("User_Name"), userName);
    if (!password.isEmpty()) db.setDBParam(QStringLiteral("Password"), password);
    db.Open(name);
    db.ExecSQLStrings(1, script.isEmpty() ? NewDBScript() : script, false);
    db.Close();
}
