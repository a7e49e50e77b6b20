/*
 * Wraps the Firebird services manager. TFBServiceRun attaches with a service parameter block, and
 * Start builds a start block from a TServiceRequest. The caller then polls ReadLine until rdEnd,
 * or calls Stop to leave early. The user listing reuses the same class but reads the raw binary
 * answer through ReadAll and walks its tagged items itself. Each status is checked right after its
 * call, so server failures come out as EDBError. The service interface lives in one holder that
 * Stop empties, so a stopped run reports rdEnd and a second Stop, such as the destructor's, does
 * nothing.
 */
#include "database/fbservices.h"

#include "database/fbstatus_p.h"
#include "database/tfbrelease.h"

#include <QByteArray>
#include <algorithm>
#include <vector>

using namespace Firebird;

namespace {

// Reads the two-byte little-endian lengths of the services and info answers: the bytes 0x10, 0x01
// give 0x0110, that is 272.
int readWord(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}

class TFBServiceRun : public IServiceRun {
public:
    // Attaches at construction, so an object exists only with a live service; an unreachable
    // server or a refused login throws out of the constructor, and no object is left to stop.
    explicit TFBServiceRun(const TServiceLogin& login) {
        TFBXpb spb(IXpbBuilder::SPB_ATTACH);
        spb.string(isc_spb_user_name, login.UserName);
        spb.string(isc_spb_password, login.Password);
        const QByteArray name = (login.Server.isEmpty() ? QStringLiteral("service_mgr")
                                                        : login.Server + QStringLiteral(":service_mgr"))
                                    .toUtf8();
        TFBStatus st;
        FService.reset(
            TDB::Provider()->attachServiceManager(&st, name.constData(), spb.length(), spb.buffer()));
        st.check();
    }
    ~TFBServiceRun() override { Stop(); }

    void Start(const TServiceRequest& request) override {
        TFBXpb spb(IXpbBuilder::SPB_START);
        switch (request.Action) {
        case TServiceAction::saBackup:
            spb.tag(isc_action_svc_backup);
            spb.string(isc_spb_dbname, request.DatabaseName);
            spb.string(isc_spb_bkp_file, request.BackupFile);
            if (request.Options) spb.integer(isc_spb_options, static_cast<int>(request.Options));
            break;
        case TServiceAction::saRestore:
            spb.tag(isc_action_svc_restore);
            spb.string(isc_spb_bkp_file, request.BackupFile);
            spb.string(isc_spb_dbname, request.DatabaseName);
            if (request.Options) spb.integer(isc_spb_options, static_cast<int>(request.Options));
            if (request.PageBuffers > 0) spb.integer(isc_spb_res_buffers, request.PageBuffers);
            if (request.PageSize > 0) spb.integer(isc_spb_res_page_size, request.PageSize);
            break;
        case TServiceAction::saRepair:
            spb.tag(isc_action_svc_repair);
            spb.string(isc_spb_dbname, request.DatabaseName);
            // Repair sends its options even when they are 0, while backup and restore leave the
            // tag out in that case.
            spb.integer(isc_spb_options, static_cast<int>(request.Options));
            break;
        case TServiceAction::saDisplayUsers:
            spb.tag(isc_action_svc_display_user);
            break;
        }
        if (request.Verbose) spb.tag(isc_spb_verbose);
        TFBStatus st;
        FService->start(&st, spb.length(), spb.buffer());
        st.check();
    }

    // Each call asks once and returns at most one line. Text gives rdLine; a timeout, not-ready or
    // truncated item gives rdWait; an answer with neither, such as an empty line item, gives
    // rdEnd.
    TRead ReadLine(QString& line) override {
        line.clear();
        if (!FService) return TRead::rdEnd;
        // One second at most per question, so a long backup still lets the
        // caller look at the Cancel button.
        const unsigned char send[] = {isc_info_svc_timeout, 4, 0, 1, 0, 0, 0};
        const unsigned char receive[] = {isc_info_svc_line};
        std::vector<unsigned char> out(16384);
        TFBStatus st;
        FService->query(&st, sizeof(send), send, sizeof(receive), receive, static_cast<unsigned>(out.size()),
                        out.data());
        st.check();
        bool gotText = false;
        bool notDone = false;
        const unsigned char* p = out.data();
        const unsigned char* end = p + out.size();
        while (p < end && *p != isc_info_end) {
            const unsigned char item = *p++;
            if (item == isc_info_svc_line) {
                // A length that runs past the buffer ends the parse instead of reading beyond it,
                // and the result then follows from what was seen before.
                if (end - p < 2) break;
                const int len = readWord(p);
                p += 2;
                if (len > end - p) break;
                line = QString::fromUtf8(reinterpret_cast<const char*>(p), len);
                p += len;
                gotText = len > 0;
            } else if (item == isc_info_svc_timeout || item == isc_info_data_not_ready ||
                       item == isc_info_truncated) {
                notDone = true;
            } else {
                break; // nothing else was asked for
            }
        }
        if (gotText) {
            // Trailing line breaks and spaces of the service's output are cut, so a line ending in
            // a carriage return and line feed comes back without them.
            while (line.endsWith(u'\n') || line.endsWith(u'\r') || line.endsWith(u' '))
                line.chop(1);
            return TRead::rdLine;
        }
        return notDone ? TRead::rdWait : TRead::rdEnd;
    }

    void Stop() override {
        if (!FService) return;
        TFBStatus st;
        FService->detach(&st);
        // A successful detach releases the interface itself, so the holder only lets go of it;
        // after a failed detach the holder releases it. Either way the holder is empty afterwards.
        if (st.failed())
            FService.reset();
        else
            FBEnded(FService);
    }

    // The whole binary answer of a listing action, concatenated over queries.
    QByteArray ReadAll(unsigned char item) {
        QByteArray all;
        const unsigned char receive[] = {item};
        std::vector<unsigned char> out(16384);
        for (;;) {
            TFBStatus st;
            // Zeroing on each pass keeps a previous answer's bytes from being read again when a
            // query writes less.
            std::fill(out.begin(), out.end(), 0);
            FService->query(&st, 0, nullptr, sizeof(receive), receive, static_cast<unsigned>(out.size()),
                            out.data());
            st.check();
            const unsigned char* p = out.data();
            if (*p != item) break;
            const int len = readWord(p + 1);
            // Queries repeat until the answer no longer starts with the item, or its chunk is
            // empty or longer than the buffer can hold after the three-byte header.
            if (len <= 0 || len > static_cast<int>(out.size()) - 3) break;
            all.append(reinterpret_cast<const char*>(p + 3), len);
        }
        return all;
    }

private:
    TFBPtr<IService> FService;
};

} // namespace

std::unique_ptr<IServiceRun> AttachFBService(const TServiceLogin& login) {
    return std::make_unique<TFBServiceRun>(login);
}

QStringList ListSecurityUsers(const TServiceLogin& login) {
    TFBServiceRun run(login);
    TServiceRequest request;
    request.Action = TServiceAction::saDisplayUsers;
    run.Start(request);
    const QByteArray data = run.ReadAll(isc_info_svc_get_users);
    QStringList users;
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const unsigned char* end = p + data.size();
    // Walks the joined answer as tag-prefixed items. Name strings carry a two-byte length, while
    // user id, group id and the admin flag take four bytes; only user names are kept.
    while (p < end) {
        const unsigned char tag = *p++;
        switch (tag) {
        case isc_spb_sec_username:
        case isc_spb_sec_firstname:
        case isc_spb_sec_middlename:
        case isc_spb_sec_lastname: {
            // A cut-off or unknown item returns the names read so far; the run's destructor still
            // detaches.
            if (end - p < 2) return users;
            const int len = readWord(p);
            p += 2;
            if (len > end - p) return users;
            if (tag == isc_spb_sec_username)
                users << QString::fromUtf8(reinterpret_cast<const char*>(p), len);
            p += len;
            break;
        }
        case isc_spb_sec_userid:
        case isc_spb_sec_groupid:
        case isc_spb_sec_admin:
            p += 4;
            break;
        default:
            return users; // an item we do not know: its length is unknown too
        }
    }
    run.Stop();
    return users;
}

QStringList AttachmentUserNames(IAttachment* attachment) {
    QStringList names;
    if (!attachment) return names;
    const unsigned char items[] = {isc_info_user_names, isc_info_end};
    std::vector<unsigned char> out(32768);
    TFBStatus st;
    attachment->getInfo(&st, sizeof(items), items, static_cast<unsigned>(out.size()), out.data());
    st.check();
    const unsigned char* p = out.data();
    const unsigned char* end = p + out.size();
    // Each name comes as its own item: the item length, then a counted string.
    while (p + 3 <= end && *p == isc_info_user_names) {
        const int len = readWord(p + 1);
        p += 3;
        if (len < 1 || len > end - p) break;
        // The counted string is capped to its item: with an item length of 6 and a count byte of
        // 9, only 5 bytes are read.
        const int nameLen = std::min<int>(p[0], len - 1);
        names << QString::fromUtf8(reinterpret_cast<const char*>(p + 1), nameLen);
        p += len;
    }
    return names;
}

bool IsGbakErrorLine(const QString& line) {
    // Only the case-sensitive prefix counts; an error text in the middle of a line is not matched.
    return line.startsWith(QLatin1String("gbak: ERROR:"));
}
