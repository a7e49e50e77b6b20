#pragma once

#include "model/itemtypes.h"

#include <QString>
#include <cstdint>

class TDB;

// Item links: "orpa://<database>/<kind word>/<id>", note tabs
// ".../notes/<note>/<tab>", anchors the tab link + "/<anchor>".
QString MakeItemLink(TDB* db, TItemType itemType, int64_t idItem, int64_t idParent);
bool IsItemLink(const QString& text);
QString LinkDatabasePart(const QString& link);
bool IsLinkToThisDB(const QString& link, TDB* db);
int64_t LinkItemID(const QString& link);
bool IsFilePath(const QString& text);
// A link stored relative to the open database ("/notes/...") made absolute.
QString ExpandItemLink(const QString& link, TDB* db);

bool ItemExists(TDB* db, int64_t id);
void TouchItem(TDB* db, int64_t id);
int ItemImageIndex(TDB* db, int64_t id);
