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

// The text of each entry last written, so that an entry unchanged since the
// last write is not encoded again (a long list changes a few entries at a
// time). Whoever changes an entry of the mirror drops its text; an entry
// without a text is encoded afresh.
struct MirrorTexts {
  std::map<Uuid, std::string> machines;
  std::map<Uuid, std::string> groups;
};

// The mirror: {"machines": {"<ID>": entry, ...}, "groups": {...}}, both
// members required. `texts`, when given, is used and brought up to date;
// after a failed write it is empty.
std::optional<Bytes> encodeMirror(const SyncMirror& mirror, MirrorTexts* texts = nullptr);
std::optional<SyncMirror> decodeMirror(std::string_view bytes);

}  // namespace tavrin
