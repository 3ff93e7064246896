#include "core/sync/sync_entry.h"

namespace tavrin {

namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Written as text entry by entry: an ordered JSON object looks up every key
// it inserts, which is quadratic for a long list.
template <class T>
bool writeMap(const std::map<Uuid, SyncEntry<T>>& entries, std::string& out) {
  out += '{';
  bool first = true;
  for (const auto& [id, entry] : entries) {
    const auto text = wire::encode(entry);
    if (!text) return false;
    if (!first) out += ',';
    first = false;
    out += '"';
    out += id.text();
    out += "\":";
    out += *text;
  }
  out += '}';
  return true;
}

template <class T>
bool readMap(const wire::Json& json, std::map<Uuid, SyncEntry<T>>& out) {
  if (!json.is_object()) return false;
  for (auto it = json.begin(); it != json.end(); ++it) {
    const auto id = Uuid::parse(it.key());
    if (!id) return false;
    auto entry = wire::fromJson<SyncEntry<T>>(*it);
    if (!entry) return false;
    out.insert_or_assign(*id, std::move(*entry));
  }
  return true;
}

}  // namespace

template <class T>
std::optional<Bytes> encodeEntry(const SyncEntry<T>& entry) {
  const auto text = wire::encode(entry);
  if (!text) return std::nullopt;
  return bytesOf(*text);
}

template <class T>
std::optional<SyncEntry<T>> decodeEntry(std::string_view bytes) {
  return wire::decode<SyncEntry<T>>(bytes);
}

template std::optional<Bytes> encodeEntry(const MachineEntry&);
template std::optional<Bytes> encodeEntry(const GroupEntry&);
template std::optional<MachineEntry> decodeEntry<SyncedMachine>(std::string_view);
template std::optional<GroupEntry> decodeEntry<SyncedGroup>(std::string_view);

std::optional<Bytes> encodeMirror(const SyncMirror& mirror) {
  std::string text = "{\"machines\":";
  if (!writeMap(mirror.machines, text)) return std::nullopt;
  text += ",\"groups\":";
  if (!writeMap(mirror.groups, text)) return std::nullopt;
  text += '}';
  return bytesOf(text);
}

std::optional<SyncMirror> decodeMirror(std::string_view bytes) {
  const auto json = wire::parse(bytes);
  if (!json || !json->is_object()) return std::nullopt;
  const auto machines = json->find("machines");
  const auto groups = json->find("groups");
  if (machines == json->end() || groups == json->end()) return std::nullopt;
  SyncMirror mirror;
  try {
    if (!readMap(*machines, mirror.machines) || !readMap(*groups, mirror.groups)) return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return mirror;
}

}  // namespace tavrin
