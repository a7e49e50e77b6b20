#include "model/itemlinks.h"

#include "database/loginrights.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "model/links.h"
#include "shell/language.h"
#include "tagged_text/taggedtext.h"
#include "util/text.h"

#include "model/rowexists_p.h"
#include <algorithm>

QString MakeItemLink(TDB* db, TItemType itemType, int64_t idItem, int64_t idParent) {
    const QString name = db ? db->DatabaseName() : QString();
    switch (itemType) {
    case TItemType::itNoteTab:
        return QStringLiteral("orpa://%1/notes/%2/%3").arg(name).arg(idParent).arg(idItem);
    // An anchor link is its note tab's link with the anchor id appended, so the note that owns tab
    // idParent is looked up first. Without a database or a matching row, the note part is 0.
    // Example: anchor 7 on tab 6 of note 5 gives ".../notes/5/6/7".
    case TItemType::itAnchor: {
        int64_t idNote = 0;
        if (db) {
            TQuery sql =
                db->PrepareReadSQL(QStringLiteral("select idNote from NoteTabEditView where idNoteTab=:P0"));
            sql->Params(0).setAsInt64(idParent);
            sql->ExecQuery();
            if (!sql->Eof()) idNote = sql->Fields(0).asInt64();
            sql->Close();
        }
        return MakeItemLink(db, TItemType::itNoteTab, idParent, idNote) + u'/' + QString::number(idItem);
    }
    default:
        return QStringLiteral("orpa://%1/%2/%3").arg(name, ItemLinkWord(itemType)).arg(idItem);
    }
}

bool IsItemLink(const QString& text) {
    return text.toLower().startsWith(QStringLiteral("orpa://"));
}

QString LinkDatabasePart(const QString& link) {
    const qsizetype end = link.indexOf(QStringLiteral(".orpa"), 7, Qt::CaseInsensitive);
    if (end < 7) return {};
    QString part = link.mid(7, end + 5 - 7);
    // Swapping one character for another keeps the length, which LinkItemID and TLinkList::Store
    // rely on when they skip 7 plus this size.
    part.replace(u'/', u'\\');
    return part;
}

bool IsLinkToThisDB(const QString& link, TDB* db) {
    if (!db) return false;
    QString name = db->DatabaseName();
    if (name.isEmpty()) return false;
    name.replace(u'/', u'\\');
    return name.compare(LinkDatabasePart(link), Qt::CaseInsensitive) == 0;
}

int64_t LinkItemID(const QString& link) {
    qsizetype start = 0;
    if (IsItemLink(link))
        start = LinkDatabasePart(link).size() + 8;
    else if (link.startsWith(u'/'))
        start = 1;
    const QStringList tokens = link.mid(start).split(u'/');
    if (tokens.size() < 2) return 0;
    bool ok = false;
    const int64_t id = tokens[1].toLongLong(&ok);
    return ok ? id : 0;
}

bool IsFilePath(const QString& text) {
    // A drive path has a colon as its second character, and a network path starts with two
    // backslashes.
    return (text.size() >= 2 && text[1] == u':') || text.startsWith(QStringLiteral("\\\\"));
}

QString ExpandItemLink(const QString& link, TDB* db) {
    if (link.startsWith(u'/'))
        return QStringLiteral("orpa://") + (db ? db->DatabaseName() : QString()) + link;
    return link;
}

bool ItemExists(TDB* db, int64_t id) {
    const TItemType type = ItemTypeOfID(id);
    const QString view = ItemEditView(type);
    // A kind with no edit view, or a null database, counts as missing without running a query.
    if (!db || view.isEmpty()) return false;
    return rowExists(db, QStringLiteral("select %1 from %2 where %1=:P0").arg(ItemIdColumn(type), view), id);
}

void TouchItem(TDB* db, int64_t id) {
    const TItemType type = ItemTypeOfID(id);
    const QString view = ItemEditView(type);
    if (!db || view.isEmpty()) return;
    db->ExecWriteSQL(1,
                     QStringLiteral("update %1 set LastChanged=current_timestamp where %2=:P0")
                         .arg(view, ItemIdColumn(type)),
                     id);
}

int ItemImageIndex(TDB* db, int64_t id) {
    const TItemType type = ItemTypeOfID(id);
    switch (type) {
    case TItemType::itContact:
        return 24;
    case TItemType::itContGroup:
        return 30;
    case TItemType::itNote:
    case TItemType::itNoteTab:
        return 23;
    case TItemType::itAnchor:
        return 41;
    case TItemType::itMessage:
        return 25;
    case TItemType::itPassEntry:
    case TItemType::itPassGroup:
        return 26;
    case TItemType::itTask:
    case TItemType::itToDo: {
        const bool event = type == TItemType::itTask;
        // An event (itTask) looks for repeat info under its idParent, and a to-do under its own
        // id. A repeating item gets the second pair of indexes; with no database or no row, it
        // gets the non-repeating one.
        if (db) {
            int64_t master = id;
            if (event) {
                TQuery sql =
                    db->PrepareReadSQL(QStringLiteral("select idParent from TaskEditView where idTask=:P0"));
                sql->Params(0).setAsInt64(id);
                sql->ExecQuery();
                if (!sql->Eof()) master = sql->Fields(0).asInt64();
                sql->Close();
            }
            if (rowExists(db, QStringLiteral("select idTask from RepeatInfo where idTask=:P0"), master))
                return event ? 28 : 29;
        }
        return event ? 21 : 22;
    }
    default:
        return -1;
    }
}
