#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/sync/key_value_cloud.h"
#include "core/sync/sync_entry.h"
#include "core/sync/synced_machine.h"
#include "platform/defaults.h"

namespace tavrin::client {

// Keeps the device's machine and group lists in step with the user's other
// devices through a cloud key-value store. Each call merges the device's
// lists, the mirror (what this device last agreed with the cloud, kept in
// the defaults) and the cloud's entries, record by record, by the times on
// the entries; a record changed on this device since the last call always
// wins. Changes made here go to the cloud at once; changes made elsewhere
// come back for the caller to apply. No timers, no queues: the caller
// decides when to sync and makes one call at a time.
class ListSync {
 public:
  template <class T>
  using Entry = SyncEntry<T>;
  using Mirror = SyncMirror;

  static constexpr std::string_view machinePrefix = "machine.";
  static constexpr std::string_view groupPrefix = "group.";
  // How long a removal mark outlives its removal: 30 days.
  static constexpr double removalLife = 2592000;

  // What the caller must do to its lists: add or replace `machines` and
  // `groups`, delete the removed ids, drop the device records named as keys
  // of the rename maps, and file machines under the renamed groups' new ids.
  struct Changes {
    std::vector<SyncedMachine> machines;
    std::vector<Uuid> removedMachines;
    std::map<Uuid, Uuid> renamedMachines;  // device id → cloud id
    std::vector<SyncedGroup> groups;
    std::vector<Uuid> removedGroups;
    std::map<Uuid, Uuid> renamedGroups;

    bool isEmpty() const {
      return machines.empty() && removedMachines.empty() && renamedMachines.empty() && groups.empty() &&
             removedGroups.empty() && renamedGroups.empty();
    }
    bool operator==(const Changes&) const = default;
  };

  // The device's records by id in list order; the first of a repeated id
  // stands. A record can take another id in its place.
  template <class T>
  class Records {
   public:
    Records() = default;
    explicit Records(const std::vector<T>& list);
    const T* find(const Uuid& id) const;
    T* find(const Uuid& id);
    // Puts `value` under `to` in the place of the record under `from`; an id
    // already in the list cannot take a place.
    void replace(const Uuid& from, const Uuid& to, T value);
    // Ids and records in order.
    const std::vector<std::pair<Uuid, T>>& items() const { return items_; }
    std::vector<std::pair<Uuid, T>>& items() { return items_; }

   private:
    std::vector<std::pair<Uuid, T>> items_;
    // Hashed with every byte mixed: ids from other devices need not be random.
    std::unordered_map<Uuid, size_t> index_;
  };

  template <class T>
  struct Settled {
    std::vector<T> upserts;  // by `order`, equal orders in visiting order
    std::vector<Uuid> removals;
  };

  ListSync(std::shared_ptr<KeyValueCloud> cloud, std::shared_ptr<platform::Defaults> defaults, std::string mirrorKey,
           std::function<Date()> now);

  Changes reconcile(const std::vector<SyncedMachine>& machines, const std::vector<SyncedGroup>& groups);
  // Drops the mirror: the next call takes every device record as changed
  // here and every cloud-only record as newer. The cloud keeps its entries.
  void forget();

  // The inner steps, open to tests.
  Mirror loadMirror() const;
  void saveMirror(Mirror mirror) const;
  // The cloud's readable entries of one list; a key of another prefix, a rest
  // that is no id, missing bytes or an unreadable entry is passed over.
  template <class T>
  std::map<Uuid, Entry<T>> read(std::string_view prefix) const;
  // Device records never synced that duplicate a cloud record under another
  // id: device id → cloud id. Machines match by host (after full lower-case
  // mapping), port and `usesLink`; groups by exact name. Device records in
  // list order, cloud ids sorted.
  static std::map<Uuid, Uuid> sameMachines(const Records<SyncedMachine>& local,
                                           const std::map<Uuid, Entry<SyncedMachine>>& mirror,
                                           const std::map<Uuid, Entry<SyncedMachine>>& remote);
  static std::map<Uuid, Uuid> sameGroups(const Records<SyncedGroup>& local,
                                         const std::map<Uuid, Entry<SyncedGroup>>& mirror,
                                         const std::map<Uuid, Entry<SyncedGroup>>& remote);

 private:
  // What the last calls read, so that bytes seen before are not decoded
  // again: a long list changes a few records at a time. Every call still
  // reads the stores; the caches only stand in for the decoding of
  // identical bytes.
  template <class T>
  struct Cached {
    Bytes bytes;
    Entry<T> entry;
    uint64_t pass = 0;  // the last read that met the id
  };
  template <class T>
  using EntryCache = std::map<Uuid, Cached<T>>;
  // Brings the cache of one list up to the cloud's readable entries and
  // gives it: `read` without copying every entry.
  template <class T>
  const EntryCache<T>& refresh(std::string_view prefix) const;

  // The per-record merge of one list: device records visited in list order,
  // then the other ids sorted. The text of every mirror entry it changes
  // leaves `texts`.
  template <class T>
  Settled<T> settle(const Records<T>& local, std::map<Uuid, Entry<T>>& mirror, const EntryCache<T>& remote,
                    std::string_view prefix, Date stamp, std::map<Uuid, std::string>& texts) const;
  // Gives the entry's text (nothing if it cannot be written).
  template <class T>
  std::optional<std::string> write(const Entry<T>& entry, std::string_view prefix, const Uuid& id) const;

  // The mirror as stored, kept between calls so that a call reads, changes
  // and writes it in place; `current` says whether it and its texts stand
  // for `mirrorBytes` (not while a call changes it, nor after a failed write).
  SyncMirror& workingMirror() const;
  void storeMirror() const;

  struct Caches {
    bool current = false;
    Bytes mirrorBytes;
    SyncMirror mirror;
    MirrorTexts texts;
    EntryCache<SyncedMachine> machines;
    EntryCache<SyncedGroup> groups;
    uint64_t pass = 0;
  };
  template <class T>
  EntryCache<T>& entryCache() const;

  std::shared_ptr<KeyValueCloud> cloud_;
  std::shared_ptr<platform::Defaults> defaults_;
  std::string mirrorKey_;
  std::function<Date()> now_;
  mutable Caches caches_;
};

}  // namespace tavrin::client
