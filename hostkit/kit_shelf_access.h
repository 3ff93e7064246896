#pragma once

#include <memory>

#include "hostkit/api/shelf_access.h"

namespace qel {

class ShelfStore;

// The application's door to the kit's one shelf store.
class KitShelfAccess final : public api::ShelfAccess {
 public:
  explicit KitShelfAccess(std::shared_ptr<ShelfStore> store) : store_(std::move(store)) {}
  // The store's items: connection links first, then the others, newest
  // first. Reading prunes, which may tell the listeners of a change.
  std::vector<tavrin::ShelfItem> rows() override;
  std::optional<tavrin::Bytes> thumbnail(const std::string& id) override;

 private:
  std::shared_ptr<ShelfStore> store_;
};

}  // namespace qel
