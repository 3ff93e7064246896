#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/shelf_item.h"
#include "core/text.h"

namespace qel::api {

class ShelfAccess {
 public:
  virtual ~ShelfAccess() = default;
  // The shelf's rows in the order the store keeps them (newest first). Main queue.
  virtual std::vector<tavrin::ShelfItem> rows() = 0;
  // The row's thumbnail (encoded picture bytes), if it is a picture that has one. Main queue.
  virtual std::optional<tavrin::Bytes> thumbnail(const std::string& id) = 0;
  // Prunes at once; true when something went. Main queue.
  virtual bool pruneNow() = 0;
};

}  // namespace qel::api
