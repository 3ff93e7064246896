#include "hostkit/shelf_index.h"

#include "core/wire_coding.h"

namespace qel {

std::optional<ShelfIndex> ShelfIndex::decode(std::string_view text) {
  const auto json = tavrin::wire::parse(text);
  if (!json || !json->is_object()) return std::nullopt;
  const auto items = json->find("items");
  if (items == json->end() || !items->is_array()) return std::nullopt;
  ShelfIndex index;
  index.items.reserve(items->size());
  for (const auto& record : *items) {
    if (auto item = tavrin::wire::fromJson<tavrin::ShelfItem>(record)) {
      index.items.push_back(std::move(*item));
    } else {
      ++index.unreadable;
    }
  }
  if (const auto saved = json->find("savedPaths"); saved != json->end() && saved->is_object()) {
    for (const auto& [id, path] : saved->items()) {
      if (path.is_string()) index.savedPaths.emplace(id, path.get<std::string>());
    }
  }
  return index;
}

std::optional<std::string> ShelfIndex::encode(const std::vector<tavrin::ShelfItem>& items,
                                              const std::map<std::string, std::string>& savedPaths) {
  tavrin::wire::OrderedJson json = tavrin::wire::OrderedJson::object();
  json["version"] = version;
  auto& list = json["items"] = tavrin::wire::OrderedJson::array();
  for (const auto& item : items) {
    auto record = tavrin::wire::toJson(item);
    if (!record) return std::nullopt;
    list.push_back(std::move(*record));
  }
  if (!savedPaths.empty()) {
    auto& saved = json["savedPaths"] = tavrin::wire::OrderedJson::object();
    for (const auto& [id, path] : savedPaths) saved[id] = path;
  }
  return tavrin::wire::dump(json);
}

}  // namespace qel
