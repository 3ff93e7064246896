#include "client/list_sync.h"

#include <algorithm>
#include <tuple>

#include "core/unicode.h"

namespace tavrin::client {

namespace {

// The entry of a map item, whether the map holds entries or cached ones.
template <class T>
const SyncEntry<T>& entryOf(const SyncEntry<T>& entry) {
  return entry;
}
template <class Cached>
const auto& entryOf(const Cached& cached) {
  return cached.entry;
}

template <class Map>
const auto* valueOf(const Map& entries, const Uuid& id) {
  const auto found = entries.find(id);
  using Value = std::remove_reference_t<decltype(*entryOf(found->second).value)>;
  return found != entries.end() && entryOf(found->second).value ? &*entryOf(found->second).value
                                                                : static_cast<const Value*>(nullptr);
}

std::string cloudKey(std::string_view prefix, const Uuid& id) { return std::string(prefix) + id.text(); }

// The matching key of a record: what two duplicates have in common.
std::tuple<std::string, uint16_t, bool> matchKey(const SyncedMachine& machine) {
  return {unicode::nfc(unicode::lowercase(machine.host)), machine.port, machine.usesLink};
}

std::string matchKey(const SyncedGroup& group) { return unicode::nfc(group.name); }

template <class T, class Remote>
std::map<Uuid, Uuid> sameRecords(const ListSync::Records<T>& local, const std::map<Uuid, SyncEntry<T>>& mirror,
                                 const Remote& remote) {
  std::map<Uuid, Uuid> result;
  // Cloud candidates by matching key, ids sorted; made only when a device
  // record needs them (most calls have none that was never synced).
  using Key = decltype(matchKey(std::declval<const T&>()));
  std::map<Key, std::vector<Uuid>> candidates;
  std::map<Key, size_t> nextCandidate;
  bool indexed = false;
  for (const auto& [id, record] : local.items()) {
    if (mirror.count(id) || remote.count(id)) continue;
    if (!indexed) {
      for (const auto& [cloudID, item] : remote) {
        const auto& entry = entryOf(item);
        if (entry.value && !local.find(cloudID)) candidates[matchKey(*entry.value)].push_back(cloudID);
      }
      indexed = true;
    }
    const auto bucket = candidates.find(matchKey(record));
    if (bucket == candidates.end()) continue;
    // Each cloud id is taken once: the next one in the bucket is the first free one.
    size_t& next = nextCandidate[bucket->first];
    if (next >= bucket->second.size()) continue;
    result[id] = bucket->second[next++];
  }
  return result;
}

template <class T>
void sortByOrder(std::vector<T>& records) {
  std::stable_sort(records.begin(), records.end(), [](const T& a, const T& b) { return a.order < b.order; });
}

}  // namespace

template <class T>
ListSync::Records<T>::Records(const std::vector<T>& list) {
  items_.reserve(list.size());
  index_.reserve(list.size());
  for (const auto& record : list) {
    if (index_.emplace(record.id, items_.size()).second) items_.emplace_back(record.id, record);
  }
}

template <class T>
const T* ListSync::Records<T>::find(const Uuid& id) const {
  const auto found = index_.find(id);
  return found == index_.end() ? nullptr : &items_[found->second].second;
}

template <class T>
T* ListSync::Records<T>::find(const Uuid& id) {
  const auto found = index_.find(id);
  return found == index_.end() ? nullptr : &items_[found->second].second;
}

template <class T>
void ListSync::Records<T>::replace(const Uuid& from, const Uuid& to, T value) {
  const auto found = index_.find(from);
  if (found == index_.end()) return;
  const size_t place = found->second;
  // Only a free id can take the place (the matching never picks one in use).
  if (index_.count(to)) return;
  index_.erase(found);
  items_[place] = {to, std::move(value)};
  index_[to] = place;
}

template class ListSync::Records<SyncedMachine>;
template class ListSync::Records<SyncedGroup>;

ListSync::ListSync(std::shared_ptr<KeyValueCloud> cloud, std::shared_ptr<platform::Defaults> defaults,
                   std::string mirrorKey, std::function<Date()> now)
    : cloud_(std::move(cloud)),
      defaults_(std::move(defaults)),
      mirrorKey_(std::move(mirrorKey)),
      now_(std::move(now)) {}

SyncMirror& ListSync::workingMirror() const {
  auto bytes = defaults_->data(mirrorKey_);
  if (bytes && caches_.current && *bytes == caches_.mirrorBytes) return caches_.mirror;
  caches_.current = false;
  caches_.texts = {};
  caches_.mirrorBytes.clear();
  std::optional<SyncMirror> decoded;
  if (bytes) decoded = decodeMirror(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  caches_.mirror = decoded ? std::move(*decoded) : SyncMirror{};
  if (decoded) {
    caches_.mirrorBytes = std::move(*bytes);
    caches_.current = true;
  }
  return caches_.mirror;
}

void ListSync::storeMirror() const {
  // A mirror that cannot be written leaves the previous one in place, and
  // the next call reads that one again.
  auto bytes = encodeMirror(caches_.mirror, &caches_.texts);
  caches_.current = false;
  if (!bytes) return;
  defaults_->set(mirrorKey_, *bytes);
  caches_.mirrorBytes = std::move(*bytes);
  caches_.current = true;
}

ListSync::Mirror ListSync::loadMirror() const { return workingMirror(); }

void ListSync::saveMirror(Mirror mirror) const {
  caches_.mirror = std::move(mirror);
  caches_.texts = {};
  storeMirror();
}

template <>
ListSync::EntryCache<SyncedMachine>& ListSync::entryCache<SyncedMachine>() const {
  return caches_.machines;
}

template <>
ListSync::EntryCache<SyncedGroup>& ListSync::entryCache<SyncedGroup>() const {
  return caches_.groups;
}

void ListSync::forget() { defaults_->remove(mirrorKey_); }

template <class T>
const ListSync::EntryCache<T>& ListSync::refresh(std::string_view prefix) const {
  auto& cache = entryCache<T>();
  const uint64_t pass = ++caches_.pass;
  // Stores list their keys in order as a rule, and ids sort as their text:
  // the cache is walked beside them instead of searched for each key.
  auto next = cache.begin();
  for (const auto& key : cloud_->keys()) {
    if (!key.starts_with(prefix)) continue;
    const auto id = Uuid::parse(std::string_view(key).substr(prefix.size()));
    if (!id) continue;
    auto bytes = cloud_->data(key);
    if (!bytes) continue;
    auto cached = next != cache.end() && next->first == *id ? next : cache.find(*id);
    if (cached != cache.end() && cached->second.bytes == *bytes) {
      cached->second.pass = pass;
      next = std::next(cached);
      continue;
    }
    auto entry = decodeEntry<T>(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // A key that names an id already met this pass (in the other case) and
    // reads badly leaves the entry the first key gave. The walk goes on
    // after the node either way: `next` may be the very node erased.
    if (!entry) {
      if (cached != cache.end()) next = cached->second.pass != pass ? cache.erase(cached) : std::next(cached);
      continue;
    }
    cached = cache.insert_or_assign(cached, *id, Cached<T>{std::move(*bytes), std::move(*entry), pass});
    next = std::next(cached);
  }
  // Ids gone from the cloud, or no longer readable, leave the cache.
  std::erase_if(cache, [&](const auto& item) { return item.second.pass != pass; });
  return cache;
}

template <class T>
std::map<Uuid, SyncEntry<T>> ListSync::read(std::string_view prefix) const {
  std::map<Uuid, SyncEntry<T>> entries;
  for (const auto& [id, cached] : refresh<T>(prefix)) entries.emplace_hint(entries.end(), id, cached.entry);
  return entries;
}

template <class T>
std::optional<std::string> ListSync::write(const SyncEntry<T>& entry, std::string_view prefix, const Uuid& id) const {
  // An entry that cannot be written (a time that is not finite) stays off the cloud.
  auto text = wire::encode(entry);
  if (text) cloud_->setData(Bytes(text->begin(), text->end()), cloudKey(prefix, id));
  return text;
}

template <class T>
ListSync::Settled<T> ListSync::settle(const Records<T>& local, std::map<Uuid, SyncEntry<T>>& mirror,
                                      const EntryCache<T>& remote, std::string_view prefix, Date stamp,
                                      std::map<Uuid, std::string>& texts) const {
  Settled<T> out;
  auto visit = [&](const Uuid& id) {
    const T* here = local.find(id);
    const auto agreed = mirror.find(id);
    const bool inMirror = agreed != mirror.end();
    const T* agreedValue = inMirror && agreed->second.value ? &*agreed->second.value : nullptr;
    const auto cloud = remote.find(id);
    const bool inCloud = cloud != remote.end();

    const bool changedHere =
        (here == nullptr) != (agreedValue == nullptr) || (here && agreedValue && !(*here == *agreedValue));
    if (changedHere) {
      SyncEntry<T> entry{here ? std::optional<T>(*here) : std::nullopt, stamp};
      // The mirror stores the same text as the cloud.
      if (auto text = write(entry, prefix, id))
        texts.insert_or_assign(id, std::move(*text));
      else
        texts.erase(id);
      mirror.insert_or_assign(id, std::move(entry));
      return;
    }
    const bool newerInCloud = inCloud && (!inMirror || cloud->second.entry.modified > agreed->second.modified);
    if (newerInCloud) {
      mirror.insert_or_assign(id, cloud->second.entry);
      texts.erase(id);
      const auto& value = cloud->second.entry.value;
      if (!value) {
        if (here) out.removals.push_back(id);
      } else if (!here || !(*value == *here)) {
        out.upserts.push_back(*value);
      }
    } else if (!inCloud && agreedValue) {
      // The cloud lost the key: what was agreed goes back, time and all.
      write(agreed->second, prefix, id);
    }
  };

  for (const auto& [id, record] : local.items()) visit(id);
  // The other ids, sorted: the union of two sorted maps.
  auto m = mirror.begin();
  auto r = remote.begin();
  std::vector<Uuid> others;
  while (m != mirror.end() || r != remote.end()) {
    Uuid id;
    if (r == remote.end() || (m != mirror.end() && m->first < r->first)) {
      id = (m++)->first;
    } else if (m == mirror.end() || r->first < m->first) {
      id = (r++)->first;
    } else {
      id = m->first;
      ++m;
      ++r;
    }
    if (!local.find(id)) others.push_back(id);
  }
  for (const auto& id : others) visit(id);

  // The purge: marks older than their life leave the mirror and the cloud.
  for (auto it = mirror.begin(); it != mirror.end();) {
    if (!it->second.value && stamp.sinceReference - it->second.modified.sinceReference > removalLife) {
      const Uuid id = it->first;
      it = mirror.erase(it);
      texts.erase(id);
      cloud_->setData(std::nullopt, cloudKey(prefix, id));
    } else {
      ++it;
    }
  }
  sortByOrder(out.upserts);
  return out;
}

std::map<Uuid, Uuid> ListSync::sameMachines(const Records<SyncedMachine>& local,
                                            const std::map<Uuid, Entry<SyncedMachine>>& mirror,
                                            const std::map<Uuid, Entry<SyncedMachine>>& remote) {
  return sameRecords(local, mirror, remote);
}

std::map<Uuid, Uuid> ListSync::sameGroups(const Records<SyncedGroup>& local,
                                          const std::map<Uuid, Entry<SyncedGroup>>& mirror,
                                          const std::map<Uuid, Entry<SyncedGroup>>& remote) {
  return sameRecords(local, mirror, remote);
}

ListSync::Changes ListSync::reconcile(const std::vector<SyncedMachine>& machines,
                                      const std::vector<SyncedGroup>& groups) {
  SyncMirror& mirror = workingMirror();
  // Changed in place from here on: until it is written it stands for nothing stored.
  caches_.current = false;
  Changes changes;
  const Date stamp = now_();

  // Groups first: machines may be filed under a group that takes a cloud id.
  Records<SyncedGroup> localGroups(groups);
  const auto& remoteGroups = refresh<SyncedGroup>(groupPrefix);
  changes.renamedGroups = sameRecords(localGroups, mirror.groups, remoteGroups);
  for (const auto& [deviceID, cloudID] : changes.renamedGroups)
    localGroups.replace(deviceID, cloudID, *valueOf(remoteGroups, cloudID));
  auto settledGroups = settle(localGroups, mirror.groups, remoteGroups, groupPrefix, stamp, caches_.texts.groups);
  changes.groups = std::move(settledGroups.upserts);
  changes.removedGroups = std::move(settledGroups.removals);
  for (const auto& [deviceID, cloudID] : changes.renamedGroups)
    if (const auto* group = localGroups.find(cloudID)) changes.groups.push_back(*group);

  Records<SyncedMachine> localMachines(machines);
  for (auto& [id, machine] : localMachines.items()) {
    if (!machine.groupID) continue;
    if (const auto renamed = changes.renamedGroups.find(*machine.groupID); renamed != changes.renamedGroups.end())
      machine.groupID = renamed->second;
  }
  const auto& remoteMachines = refresh<SyncedMachine>(machinePrefix);
  changes.renamedMachines = sameRecords(localMachines, mirror.machines, remoteMachines);
  for (const auto& [deviceID, cloudID] : changes.renamedMachines)
    localMachines.replace(deviceID, cloudID, *valueOf(remoteMachines, cloudID));
  auto settledMachines =
      settle(localMachines, mirror.machines, remoteMachines, machinePrefix, stamp, caches_.texts.machines);
  changes.machines = std::move(settledMachines.upserts);
  changes.removedMachines = std::move(settledMachines.removals);
  for (const auto& [deviceID, cloudID] : changes.renamedMachines)
    if (const auto* machine = localMachines.find(cloudID)) changes.machines.push_back(*machine);

  storeMirror();
  return changes;
}

template std::map<Uuid, SyncEntry<SyncedMachine>> ListSync::read(std::string_view) const;
template std::map<Uuid, SyncEntry<SyncedGroup>> ListSync::read(std::string_view) const;

}  // namespace tavrin::client
