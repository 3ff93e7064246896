#include "app/links/item_copier.h"

namespace qel::app {

ItemCopier::Outcome ItemCopier::copy(const std::string& id, bool toPhone) {
  // The store prunes before it lists, so an expired row is not found.
  for (const auto& item : shelf_->rows()) {
    if (item.id != id) continue;
    return model_->put(item, toPhone) ? Outcome::copied : Outcome::unreadable;
  }
  return Outcome::missing;
}

}  // namespace qel::app
