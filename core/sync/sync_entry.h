#pragma once

#include <map>
#include <optional>

#include "core/date.h"
#include "core/sync/synced_machine.h"
#include "core/text.h"
#include "core/uuid.h"
#include "core/wire_coding.h"

namespace tavrin {

// One record of a synced list stamped with the change that produced it. No
// value is a removal mark: the record was deleted at `modified`.
template <class T>
struct SyncEntry {
  std::optional<T> value;
  Date modified;

  bool operator==(const SyncEntry&) const = default;

  template <class Self, class Visitor>
  static void wireFields(Self& self, Visitor& visit) {
    visit("value", self.value);
    visit("modified", self.modified);
  }
};

using MachineEntry = SyncEntry<SyncedMachine>;
using GroupEntry = SyncEntry<SyncedGroup>;

// What this device last agreed with the cloud, list by list.
struct SyncMirror {
  std::map<Uuid, MachineEntry> machines;
  std::map<Uuid, GroupEntry> groups;

  bool operator==(const SyncMirror&) const = default;
};

// The stored forms. Reading gives the whole value or nothing; writing fails
// only for a time that is not finite (or text that is not UTF-8).
// T is SyncedMachine or SyncedGroup.
template <class T>
std::optional<Bytes> encodeEntry(const SyncEntry<T>& entry);
template <class T>
std::optional<SyncEntry<T>> decodeEntry(std::string_view bytes);

// Equal, and every text byte for byte the same: what the stored forms of
// the two entries need to be the same.
template <class T>
bool identical(const SyncEntry<T>& a, const SyncEntry<T>& b) {
  if (!(a == b)) return false;
  if (!a.value) return true;
  if (a.value->name != b.value->name) return false;
  if constexpr (requires { a.value->host; }) {
    return a.value->host == b.value->host && a.value->outsideHost == b.value->outsideHost;
  }
  return true;
}

// The text of each entry last written, so an entry unchanged since the last
// write is not encoded again (a long list changes a few entries at a time).
// `mirror` is the mirror the texts were written for: after a write the
// caller puts the mirror just written there.
struct MirrorTexts {
  SyncMirror mirror;
  std::map<Uuid, std::string> machines;
  std::map<Uuid, std::string> groups;
};

// The mirror: {"machines": {"<ID>": entry, ...}, "groups": {...}}, both
// members required. `texts`, when given, is used and its texts replaced.
std::optional<Bytes> encodeMirror(const SyncMirror& mirror, MirrorTexts* texts = nullptr);
std::optional<SyncMirror> decodeMirror(std::string_view bytes);

}  // namespace tavrin
