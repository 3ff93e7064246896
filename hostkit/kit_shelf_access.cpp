#include "hostkit/kit_shelf_access.h"

#include "hostkit/shelf_store.h"

namespace qel {

std::vector<tavrin::ShelfItem> KitShelfAccess::rows() {
  auto store = store_.lock();
  return store ? store->items() : std::vector<tavrin::ShelfItem>{};
}

std::optional<tavrin::Bytes> KitShelfAccess::thumbnail(const std::string& id) {
  auto store = store_.lock();
  return store ? store->thumbnail(id) : std::nullopt;
}

bool KitShelfAccess::pruneNow() {
  auto store = store_.lock();
  return store && store->pruneNow();
}

}  // namespace qel
