#pragma once

#include <memory>

#include "hostkit/api/shelf_access.h"

namespace qel {

class ShelfStore;

// The shelf door over the kit's one shelf store.
class ShelfStoreAccess final : public api::ShelfAccess {
 public:
  explicit ShelfStoreAccess(std::shared_ptr<ShelfStore> store) : store_(std::move(store)) {}
  std::vector<tavrin::ShelfItem> rows() override;
  std::optional<tavrin::Bytes> thumbnail(const std::string& id) override;

 private:
  std::shared_ptr<ShelfStore> store_;
};

}  // namespace qel
