#include "hostkit/shelf/shelf_index.h"

#include "core/uuid.h"

namespace qel {

namespace {

// The "items" array of an index text, or nothing when the text is no index.
std::optional<tavrin::wire::Json> parseIndex(std::string_view text) {
  auto json = tavrin::wire::parse(text);
  if (!json || !json->is_object()) return std::nullopt;
  const auto items = json->find("items");
  if (items == json->end() || !items->is_array()) return std::nullopt;
  return json;
}

}  // namespace

std::optional<ShelfIndex> ShelfIndex::decode(std::string_view text) {
  auto json = parseIndex(text);
  if (!json) return std::nullopt;
  auto& items = json->at("items");
  ShelfIndex index;
  index.items.reserve(items.size());
  for (auto& record : items) {
    if (auto item = tavrin::wire::fromJson<tavrin::ShelfItem>(record)) {
      index.items.push_back(std::move(*item));
    } else {
      index.unread.push_back(std::move(record));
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

std::optional<std::vector<tavrin::wire::Json>> ShelfIndex::decodeRecords(std::string_view text) {
  auto json = parseIndex(text);
  if (!json) return std::nullopt;
  auto& items = json->at("items");
  return std::vector<tavrin::wire::Json>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

std::optional<std::string> ShelfIndex::encodeRecords(const std::vector<tavrin::wire::Json>& records) {
  tavrin::wire::OrderedJson json = tavrin::wire::OrderedJson::object();
  json["version"] = version;
  auto& list = json["items"] = tavrin::wire::OrderedJson::array();
  for (const auto& record : records) list.push_back(tavrin::wire::OrderedJson(record));
  return tavrin::wire::dump(json);
}

std::optional<std::string> ShelfIndex::recordID(const tavrin::wire::Json& record) {
  if (!record.is_object()) return std::nullopt;
  const auto id = record.find("id");
  if (id == record.end() || !id->is_string()) return std::nullopt;
  const auto uuid = tavrin::Uuid::parse(id->get_ref<const std::string&>());
  if (!uuid) return std::nullopt;
  return uuid->text();
}

}  // namespace qel
