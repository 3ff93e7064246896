#include "hostkit/api_shelf_access.h"

#include "hostkit/shelf_store.h"

namespace qel {

std::vector<tavrin::ShelfItem> ShelfStoreAccess::rows() { return store_->items(); }

std::optional<tavrin::Bytes> ShelfStoreAccess::thumbnail(const std::string& id) { return store_->thumbnail(id); }

}  // namespace qel
