#include "core/sync/sync_entry.h"

namespace tavrin {

namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Appends text to bytes (the mirror is built as bytes: a long list's text
// is megabytes, not worth a second copy).
Bytes& operator+=(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  return out;
}
Bytes& operator+=(Bytes& out, char c) {
  out.push_back(static_cast<uint8_t>(c));
  return out;
}

// Written as text entry by entry: an ordered JSON object looks up every key
// it inserts, which is quadratic for a long list. `texts` (when given) is
// walked beside the entries, both in id order: a text is reused, a missing
// one made, and one whose entry is gone dropped.
template <class T>
bool writeMap(const std::map<Uuid, SyncEntry<T>>& entries, Bytes& out, std::map<Uuid, std::string>* texts) {
  std::map<Uuid, std::string> scratch;
  auto& known = texts ? *texts : scratch;
  auto text = known.begin();
  out += '{';
  bool first = true;
  for (const auto& [id, entry] : entries) {
    while (text != known.end() && text->first < id) text = known.erase(text);
    if (text == known.end() || id < text->first) {
      auto encoded = wire::encode(entry);
      if (!encoded) return false;
      text = known.emplace_hint(text, id, std::move(*encoded));
    }
    if (!first) out += ',';
    first = false;
    out += '"';
    out += id.text();
    out += "\":";
    out += text->second;
    // Without a cache nothing is kept.
    text = texts ? std::next(text) : known.erase(text);
  }
  known.erase(text, known.end());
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

std::optional<Bytes> encodeMirror(const SyncMirror& mirror, MirrorTexts* texts) {
  // The texts are only a cache: a failed write leaves them empty.
  auto fail = [&] {
    if (texts) *texts = {};
    return std::nullopt;
  };
  Bytes out;
  // About what a machine entry takes: growing a long list's text step by
  // step costs more than the whole encoding.
  out.reserve(64 + 400 * (mirror.machines.size() + mirror.groups.size()));
  out += "{\"machines\":";
  if (!writeMap(mirror.machines, out, texts ? &texts->machines : nullptr)) return fail();
  out += ",\"groups\":";
  if (!writeMap(mirror.groups, out, texts ? &texts->groups : nullptr)) return fail();
  out += '}';
  return out;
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
