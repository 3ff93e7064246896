#include "device/layouts/store_item.h"

#include <utility>

#include "device/layouts/fresh_id.h"

namespace tavrin {

const std::string& StoreText::localized(const std::vector<std::string>& preferredLocalizations,
                                        const std::vector<std::string>& preferredLanguages) const {
  std::string_view language = "en";
  if (!preferredLocalizations.empty()) {
    language = preferredLocalizations.front();
  } else if (!preferredLanguages.empty()) {
    language = preferredLanguages.front();
  }
  return language.starts_with("ja") ? ja : en;
}

CustomLayout StoreLayout::customLayout(std::string name, std::string storeItem, int64_t revision) const {
  CustomLayout layout{freshId(), std::move(name), base, swaps, parts, false, std::move(storeItem), revision, {}};
  for (auto& part : layout.parts) part.id = freshId();
  return layout;
}

std::optional<StoreItem::Kind> StoreItem::kind() const {
  if (skin) return skin->isValid() ? std::optional(Kind::skin) : std::nullopt;
  if (layout) return Kind::keyboard;
  return std::nullopt;
}

}  // namespace tavrin
