#pragma once

#include <memory>

#include "hostkit/api/shelf_access.h"

namespace qel {

class ShelfStore;

// The shelf door over the kit's one store, held weakly: once the store is
// gone the shelf reads empty.
class KitShelfAccess final : public api::ShelfAccess {
 public:
  explicit KitShelfAccess(std::weak_ptr<ShelfStore> store) : store_(std::move(store)) {}

  std::vector<tavrin::ShelfItem> rows() override;
  std::optional<tavrin::Bytes> thumbnail(const std::string& id) override;
  bool pruneNow() override;

 private:
  std::weak_ptr<ShelfStore> store_;
};

}  // namespace qel
