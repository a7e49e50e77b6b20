#pragma once

// The store-side MAPI objects of the local provider: message store, folders,
// messages, attachments, tables and property streams.

#include "core.h"
#include "storedb.h"

#include <functional>

namespace lmapi {

// Opens a store file as IMsgStore. An empty displayName keeps the name kept
// in the file.
HRESULT OpenStore(const std::string& path, const std::u16string& displayName, LPMDB* out, std::string& error);
// The database behind a store object of ours, or nothing.
std::shared_ptr<StoreDb> StoreDbOf(IUnknown* store);
// The object number of a folder or message of ours, or 0.
uint32_t ObjectNumberOf(IUnknown* object);

// A table over rows that are read when asked for.
LPMAPITABLE NewTable(std::function<std::vector<uint32_t>()> keys,
                     std::function<HRESULT(uint32_t, PropMap&)> row);
// Reads the rows of some keys at once: the values of the given property ids
// (all of them when ids is null), an empty row for a key that has gone.
using RowsReader = std::function<HRESULT(const std::vector<uint32_t>& keys, const std::vector<ULONG>* ids,
                                         std::vector<PropMap>& rows)>;
// A table that reads its rows a batch at a time, and only the columns asked
// for once SetColumns has named them.
LPMAPITABLE NewBatchTable(std::function<std::vector<uint32_t>()> keys, RowsReader rows);
LPMAPITABLE NewStaticTable(std::vector<PropMap> rows);

} // namespace lmapi
