#include "core/layouts/store_catalog.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/unicode.h"
#include "core/wire_parse.h"

namespace tavrin {
namespace {

// One component of a dotted version: an optional sign and decimal digits
// only, within 64 bits; anything else counts as 0.
int64_t versionNumber(std::string_view component) {
  bool negative = false;
  if (!component.empty() && (component.front() == '+' || component.front() == '-')) {
    negative = component.front() == '-';
    component.remove_prefix(1);
  }
  if (component.empty()) return 0;
  uint64_t magnitude = 0;
  for (const char c : component) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
    magnitude = magnitude * 10 + digit;
  }
  constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (magnitude > largest + 1) return 0;
    return magnitude == largest + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  }
  return magnitude > largest ? 0 : static_cast<int64_t>(magnitude);
}

std::vector<int64_t> versionNumbers(std::string_view text) {
  std::vector<int64_t> numbers;
  while (!text.empty()) {
    const size_t dot = text.find('.');
    const std::string_view component = text.substr(0, dot);
    if (!component.empty()) numbers.push_back(versionNumber(component));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return numbers;
}

// Reads the elements of the top level's "items" array one at a time as the
// parser completes them, and keeps them out of the parsed tree: a large
// catalogue never stands in memory twice. Everything else but "version" is
// dropped as soon as it is parsed.
class ItemsReader {
 public:
  bool operator()(int depth, wire::Json::parse_event_t event, wire::Json& parsed) {
    using Event = wire::Json::parse_event_t;
    const bool done = event == Event::object_end || event == Event::array_end || event == Event::value;
    if (depth == 1) {
      if (event == Event::key) {
        key_ = parsed.is_string() ? parsed.get<std::string>() : std::string();
        return true;
      }
      if (event == Event::array_start && key_ == "items") {
        // A repeated key counts as its last value, as in the parsed tree.
        items_.clear();
        inItems_ = true;
        itemsIsArray_ = true;
        return true;
      }
      if (!done) return true;
      if (inItems_) {
        inItems_ = false;
        return false;
      }
      if (key_ == "items") itemsIsArray_ = false;
      return key_ == "version";
    }
    if (depth == 2 && inItems_ && done) {
      if (auto item = wire::fromJson<StoreItem>(parsed)) items_.push_back(std::move(*item));
      return false;
    }
    return true;
  }

  bool itemsIsArray() const { return itemsIsArray_; }
  std::vector<StoreItem> takeItems() { return std::move(items_); }

 private:
  std::string key_;
  bool inItems_ = false;
  bool itemsIsArray_ = false;
  std::vector<StoreItem> items_;
};

}  // namespace

std::optional<StoreCatalog> StoreCatalog::decode(std::span<const uint8_t> data) {
  ItemsReader reader;
  const auto json = wire::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                                [&reader](int depth, wire::Json::parse_event_t event, wire::Json& parsed) {
                                  return reader(depth, event, parsed);
                                });
  if (!json || !json->is_object() || !reader.itemsIsArray()) return std::nullopt;
  StoreCatalog catalog;
  const auto version = json->find("version");
  if (version != json->end() && !version->is_null() && !wire::Coding<int64_t>::read(*version, catalog.version)) {
    return std::nullopt;
  }
  catalog.items = reader.takeItems();
  return catalog;
}

std::optional<Bytes> StoreCatalog::encoded() const {
  const auto items = wire::toJson(this->items);
  if (!items) return std::nullopt;
  try {
    // The plain JSON type keeps its keys sorted; all keys we write are
    // ASCII or catalogue texts, whose UTF-8 bytes sort as code points.
    wire::Json sorted = wire::Json::object();
    sorted["items"] = wire::Json(*items);
    sorted["version"] = version;
    const std::string text = sorted.dump(2);
    return Bytes(text.begin(), text.end());
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a text that is not UTF-8
  }
}

int StoreCatalog::compare(std::string_view left, std::string_view right) {
  const auto a = versionNumbers(left);
  const auto b = versionNumbers(right);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const int64_t x = i < a.size() ? a[i] : 0;
    const int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::vector<StoreItem> StoreCatalog::merged(const std::vector<StoreCatalog>& catalogs, std::string_view appVersion) {
  // Ids and dates compare as texts do on the device's platform: by scalar
  // values after canonical composition, so canonically equal ids are one id.
  struct Held {
    const StoreItem* item;
    std::string id;
    std::string added;
  };
  std::vector<Held> held;
  std::unordered_map<std::string, size_t> byId;
  for (const auto& catalog : catalogs) {
    for (const auto& item : catalog.items) {
      if (!item.kind()) continue;
      if (item.minVersion && compare(appVersion, *item.minVersion) < 0) continue;
      std::string id = unicode::nfc(item.id);
      const auto found = byId.find(id);
      if (found == byId.end()) {
        byId.emplace(id, held.size());
        held.push_back(Held{&item, std::move(id), unicode::nfc(item.added)});
      } else if (held[found->second].item->revision < item.revision) {
        held[found->second] = Held{&item, std::move(id), unicode::nfc(item.added)};
      }
    }
  }
  std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) {
    if (a.added != b.added) return a.added > b.added;
    return a.id < b.id;
  });
  std::vector<StoreItem> result;
  result.reserve(held.size());
  for (const auto& entry : held) result.push_back(*entry.item);
  return result;
}

}  // namespace tavrin
