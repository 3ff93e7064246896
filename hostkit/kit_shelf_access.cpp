#include "hostkit/kit_shelf_access.h"

#include "hostkit/host_kit.h"
#include "hostkit/shelf_store.h"

namespace qel {

std::vector<tavrin::ShelfItem> KitShelfAccess::rows() { return store_->items(); }

std::optional<tavrin::Bytes> KitShelfAccess::thumbnail(const std::string& id) { return store_->thumbnail(id); }

std::shared_ptr<api::ShelfAccess> HostKit::shelfAccess() { return std::make_shared<KitShelfAccess>(shelf_); }

}  // namespace qel
