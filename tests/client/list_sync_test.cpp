#include "client/list_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/sync/memory_cloud.h"
#include "platform/fake/defaults.h"
#include "platform/linux/file_key_value_cloud.h"
#include "tests/support/temp_home.h"

namespace tavrin::client {
namespace list_sync_test {

constexpr double day = 86400;

Uuid idOf(int n) {
  Uuid id;
  id.bytes[0] = 0xA0;
  id.bytes[15] = static_cast<uint8_t>(n);
  id.bytes[14] = static_cast<uint8_t>(n >> 8);
  return id;
}

SyncedMachine machine(int n, std::string host = "", int64_t order = 0) {
  if (host.empty()) host = "host" + std::to_string(n) + ".local";
  return SyncedMachine{idOf(n),      "Machine " + std::to_string(n),
                       HostOS::mac,  ConnectionMode::automatic,
                       host,         5290,
                       std::nullopt, std::nullopt,
                       true,         order,
                       false,        std::nullopt};
}

SyncedGroup group(int n, std::string name, int64_t order = 0) { return SyncedGroup{idOf(n), std::move(name), order}; }

template <class T>
std::set<T> asSet(const std::vector<T>& list) {
  return std::set<T>(list.begin(), list.end());
}

std::set<Uuid> idsOf(const std::vector<SyncedMachine>& list) {
  std::set<Uuid> ids;
  for (const auto& m : list) ids.insert(m.id);
  return ids;
}

// One device: its own defaults, its lists, and the sync over a shared cloud.
struct Device {
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<KeyValueCloud> cloud;
  ListSync sync;
  std::vector<SyncedMachine> machines;
  std::vector<SyncedGroup> groups;

  Device(std::shared_ptr<KeyValueCloud> store, const double& clock)
      : cloud(store), sync(store, defaults, "listSync.mirror", [&clock] { return Date{clock}; }) {}

  ListSync::Changes run() { return sync.reconcile(machines, groups); }

  // What the app does with the result, as the caller's contract says.
  ListSync::Changes runAndApply() {
    auto changes = run();
    auto apply = [](auto& list, const auto& upserts, const auto& removed, const std::map<Uuid, Uuid>& renamed) {
      std::erase_if(list, [&](const auto& r) {
        return std::find(removed.begin(), removed.end(), r.id) != removed.end() || renamed.count(r.id);
      });
      for (const auto& record : upserts) {
        auto found = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.id == record.id; });
        if (found != list.end())
          *found = record;
        else
          list.push_back(record);
      }
    };
    apply(groups, changes.groups, changes.removedGroups, changes.renamedGroups);
    apply(machines, changes.machines, changes.removedMachines, changes.renamedMachines);
    for (auto& m : machines)
      if (m.groupID && changes.renamedGroups.count(*m.groupID)) m.groupID = changes.renamedGroups.at(*m.groupID);
    return changes;
  }

  // What is stored, read afresh: the sync keeps its own copy between calls,
  // and the two must agree.
  ListSync::Mirror mirror() const {
    const auto bytes = defaults->data("listSync.mirror");
    const auto stored = bytes ? decodeMirror(std::string(bytes->begin(), bytes->end())) : SyncMirror{};
    EXPECT_TRUE(stored);
    EXPECT_TRUE(stored == sync.loadMirror());
    return stored.value_or(SyncMirror{});
  }
};

class ListSyncTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryCloud> cloud = std::make_shared<MemoryCloud>();
  double now = 1000 * day;
  Device a{cloud, now};
  Device b{cloud, now};

  template <class T = SyncedMachine>
  std::optional<SyncEntry<T>> cloudEntry(const Uuid& id) {
    const std::string prefix(std::is_same_v<T, SyncedMachine> ? ListSync::machinePrefix : ListSync::groupPrefix);
    const auto bytes = cloud->data(prefix + id.text());
    if (!bytes) return std::nullopt;
    return decodeEntry<T>(std::string(bytes->begin(), bytes->end()));
  }
  void put(const std::string& key, const std::optional<SyncEntry<SyncedMachine>>& entry) {
    cloud->setData(entry ? encodeEntry(*entry) : std::nullopt, key);
  }
};

// The first three cases also run over two file-backed stores on one file.
class ListSyncStores : public ::testing::TestWithParam<bool> {
 protected:
  test::TempHome home;
  double now = 1000 * day;
  std::shared_ptr<KeyValueCloud> store() {
    if (!GetParam()) {
      if (!memory) memory = std::make_shared<MemoryCloud>();
      return memory;
    }
    return std::make_shared<platform::linux::FileKeyValueCloud>(home.root() / "cloud" / "store.json");
  }
  std::shared_ptr<KeyValueCloud> memory;
};

TEST_P(ListSyncStores, FirstSyncBothWaysAndDeletion) {
  Device a{store(), now};
  Device b{store(), now};
  a.machines = {machine(1, "", 2), machine(2, "", 1)};
  EXPECT_TRUE(a.runAndApply().isEmpty());
  for (int n : {1, 2}) {
    const auto bytes = a.cloud->data("machine." + idOf(n).text());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(decodeEntry<SyncedMachine>(std::string(bytes->begin(), bytes->end())),
              (SyncEntry<SyncedMachine>{machine(n, "", 3 - n), Date{now}}));
  }
  EXPECT_EQ(a.mirror().machines.size(), 2u);

  // The other device: two machines in order, and a day-old removal mark.
  const Uuid gone = idOf(9);
  b.cloud->setData(encodeEntry(SyncEntry<SyncedMachine>{std::nullopt, Date{now - day}}), "machine." + gone.text());
  now += 60;
  auto changes = b.runAndApply();
  ASSERT_EQ(changes.machines.size(), 2u);
  EXPECT_EQ(changes.machines[0].id, idOf(2));
  EXPECT_EQ(changes.machines[1].id, idOf(1));
  EXPECT_TRUE(changes.removedMachines.empty());
  const auto mirrorB = b.mirror();
  ASSERT_EQ(mirrorB.machines.size(), 3u);
  EXPECT_FALSE(mirrorB.machines.at(gone).value);

  // A deletes machine 1: a removal mark with the stamp; B, unchanged, is told.
  now += 60;
  a.machines.erase(a.machines.begin());
  EXPECT_TRUE(a.runAndApply().isEmpty());
  const auto bytes = a.cloud->data("machine." + idOf(1).text());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(decodeEntry<SyncedMachine>(std::string(bytes->begin(), bytes->end())),
            (SyncEntry<SyncedMachine>{std::nullopt, Date{now}}));
  now += 60;
  changes = b.runAndApply();
  EXPECT_EQ(changes.removedMachines, std::vector<Uuid>{idOf(1)});
  EXPECT_TRUE(changes.machines.empty());
  EXPECT_EQ(idsOf(b.machines), std::set<Uuid>{idOf(2)});
  EXPECT_TRUE(b.runAndApply().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, ListSyncStores, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST_F(ListSyncTest, ALocalEditWinsOverALaterEditElsewhere) {
  a.machines = {machine(1)};
  a.runAndApply();
  b.runAndApply();
  now += 10;
  a.machines[0].name = "Edited on A";
  now += 10;
  b.machines[0].name = "Edited on B later";
  b.runAndApply();  // B's edit reaches the cloud first, with the later time
  now -= 5;         // A's clock is behind: its change still wins
  EXPECT_TRUE(a.runAndApply().isEmpty());
  EXPECT_EQ(cloudEntry(idOf(1))->value->name, "Edited on A");
  EXPECT_EQ(cloudEntry(idOf(1))->modified, Date{now});
  EXPECT_EQ(a.machines[0].name, "Edited on A");
}

TEST_F(ListSyncTest, EqualTimesAreNotNewer) {
  a.machines = {machine(1)};
  a.runAndApply();
  auto entry = *cloudEntry(idOf(1));
  entry.value->name = "Changed without a new time";
  put("machine." + idOf(1).text(), entry);
  now += 1;
  EXPECT_TRUE(a.runAndApply().isEmpty());
  EXPECT_EQ(a.machines[0].name, "Machine 1");
  EXPECT_EQ(cloudEntry(idOf(1))->value->name, "Changed without a new time");
}

TEST_F(ListSyncTest, ALostCloudKeyIsWrittenBackWithItsOldTime) {
  a.machines = {machine(1)};
  a.runAndApply();
  const double written = now;
  cloud->setData(std::nullopt, "machine." + idOf(1).text());
  now += day;
  EXPECT_TRUE(a.runAndApply().isEmpty());
  EXPECT_EQ(cloudEntry(idOf(1)), (SyncEntry<SyncedMachine>{machine(1), Date{written}}));
  // A mark whose key vanished is not written back: it waits for its purge.
  a.machines.clear();
  a.runAndApply();
  cloud->setData(std::nullopt, "machine." + idOf(1).text());
  now += 1;
  a.runAndApply();
  EXPECT_FALSE(cloudEntry(idOf(1)));
  EXPECT_EQ(a.mirror().machines.size(), 1u);
}

TEST_F(ListSyncTest, RemovalMarksArePurgedAfterThirtyDays) {
  const double start = now;
  a.machines = {machine(1), machine(2)};
  a.runAndApply();
  a.machines.clear();
  a.runAndApply();
  ASSERT_TRUE(cloudEntry(idOf(1)));
  now = start + ListSync::removalLife;
  a.runAndApply();
  EXPECT_EQ(a.mirror().machines.size(), 2u);
  EXPECT_TRUE(cloudEntry(idOf(1)));
  now += 1;
  EXPECT_TRUE(a.runAndApply().isEmpty());
  EXPECT_TRUE(a.mirror().machines.empty());
  EXPECT_TRUE(cloud->keys().empty());
}

TEST_F(ListSyncTest, ANeverSyncedDuplicateTakesTheCloudIdentity) {
  SyncedMachine there = machine(5, "Studio.Local");
  there.name = "Studio (other device)";
  b.machines = {there};
  b.runAndApply();
  const double synced = now;
  now += 60;
  a.machines = {machine(1, "studio.LOCAL"), machine(2)};
  auto changes = a.runAndApply();
  EXPECT_EQ(changes.renamedMachines, (std::map<Uuid, Uuid>{{idOf(1), idOf(5)}}));
  ASSERT_FALSE(changes.machines.empty());
  EXPECT_EQ(changes.machines.back(), there);
  EXPECT_EQ(cloudEntry(idOf(5)), (SyncEntry<SyncedMachine>{there, Date{now}}));
  EXPECT_NE(now, synced);
  EXPECT_FALSE(cloudEntry(idOf(1)));
  EXPECT_TRUE(cloudEntry(idOf(2)));
  EXPECT_EQ(idsOf(a.machines), (std::set<Uuid>{idOf(2), idOf(5)}));
  EXPECT_TRUE(a.runAndApply().isEmpty());

  // Another port, or another way to connect, is another machine.
  SyncedMachine otherPort = machine(6, "studio.local");
  otherPort.port = 5291;
  SyncedMachine direct = machine(7, "studio.local");
  direct.usesLink = false;
  b.machines = {otherPort, direct};
  EXPECT_TRUE(b.run().renamedMachines.empty());
}

TEST_F(ListSyncTest, SameNamedGroupsMatchOnceAndExactly) {
  b.groups = {group(20, "Office")};
  b.runAndApply();
  now += 1;
  a.groups = {group(1, "Office", 1), group(2, "Office", 2), group(3, "office", 3)};
  auto changes = a.runAndApply();
  EXPECT_EQ(changes.renamedGroups, (std::map<Uuid, Uuid>{{idOf(1), idOf(20)}}));
  EXPECT_EQ(changes.groups, std::vector<SyncedGroup>{group(20, "Office")});
  EXPECT_TRUE(cloudEntry<SyncedGroup>(idOf(2)));
  EXPECT_TRUE(cloudEntry<SyncedGroup>(idOf(3)));
  EXPECT_FALSE(cloudEntry<SyncedGroup>(idOf(1)));
}

TEST_F(ListSyncTest, MachinesFollowTheirGroupToItsCloudIdentity) {
  b.groups = {group(20, "Home")};
  b.runAndApply();
  now += 1;
  a.groups = {group(1, "Home")};
  a.machines = {machine(1), machine(2)};
  for (auto& m : a.machines) m.groupID = idOf(1);
  const auto changes = a.runAndApply();
  EXPECT_EQ(changes.renamedGroups, (std::map<Uuid, Uuid>{{idOf(1), idOf(20)}}));
  for (int n : {1, 2}) EXPECT_EQ(cloudEntry(idOf(n))->value->groupID, idOf(20));
  for (const auto& m : a.machines) EXPECT_EQ(m.groupID, idOf(20));
  EXPECT_TRUE(a.runAndApply().isEmpty());
}

TEST_F(ListSyncTest, OnlyTheFirstOfARepeatedIdTakesPart) {
  SyncedMachine second = machine(1);
  second.name = "Second";
  a.machines = {machine(1), second};
  a.runAndApply();
  EXPECT_EQ(cloudEntry(idOf(1))->value->name, "Machine 1");
  EXPECT_EQ(cloud->keys().size(), 1u);
}

TEST_F(ListSyncTest, BadCloudKeysAndEntriesArePassedOver) {
  const auto good = encodeEntry(SyncEntry<SyncedMachine>{machine(1), Date{now}});
  cloud->setData(good, "machine.not-an-id");
  cloud->setData(good, "other." + idOf(1).text());
  cloud->setData(good, "Machine." + idOf(1).text());
  cloud->setData(Bytes{'{', '}'}, "machine." + idOf(2).text());
  cloud->setData(Bytes{'x'}, "group." + idOf(3).text());
  cloud->setData(good, "machine." + idOf(4).text());
  const auto before = cloud->keys();
  const auto changes = a.run();
  EXPECT_EQ(idsOf(changes.machines), std::set<Uuid>{idOf(1)});  // read under the key's id 4
  EXPECT_TRUE(changes.groups.empty());
  EXPECT_EQ(cloud->keys(), before);
  // A lower-case key names the same id.
  MemoryCloud lower;
  lower.setData(good, "machine." + std::string("a0000000-0000-0000-0000-000000000001"));
  lower.setData(good, "group.");
  EXPECT_EQ(ListSync(std::shared_ptr<KeyValueCloud>(&lower, [](auto*) {}), a.defaults, "k", [] { return Date{}; })
                .read<SyncedMachine>(ListSync::machinePrefix)
                .count(idOf(1)),
            1u);
}

TEST_F(ListSyncTest, AnEntryReadBeforeThatTurnsUnreadableIsPassedOver) {
  // The middle of three entries, read on an earlier call, is damaged: the
  // ones around it still read, and what was agreed for it goes back.
  a.machines = {machine(1), machine(2), machine(3)};
  a.runAndApply();
  const auto agreed = cloudEntry(idOf(2));
  EXPECT_TRUE(a.runAndApply().isEmpty());
  cloud->setData(Bytes{'x', 'y'}, "machine." + idOf(2).text());
  now += 1;
  EXPECT_TRUE(a.runAndApply().isEmpty());
  EXPECT_EQ(cloudEntry(idOf(2)), agreed);
  // Read whole once more, then damaged again beside a newer entry after it
  // from elsewhere, which still arrives.
  EXPECT_TRUE(a.runAndApply().isEmpty());
  auto renamed = machine(3);
  renamed.name = "Renamed elsewhere";
  now += 1;
  put("machine." + idOf(3).text(), SyncEntry<SyncedMachine>{renamed, Date{now}});
  cloud->setData(Bytes{'x', 'y'}, "machine." + idOf(2).text());
  EXPECT_EQ(a.runAndApply().machines, std::vector<SyncedMachine>{renamed});
}

TEST_F(ListSyncTest, ForgetMakesTheDeviceWin) {
  a.machines = {machine(1)};
  a.runAndApply();
  b.runAndApply();
  now += 10;
  b.machines[0].name = "Newer on B";
  b.runAndApply();
  a.sync.forget();
  EXPECT_FALSE(a.defaults->data("listSync.mirror"));
  now += 10;
  EXPECT_TRUE(a.runAndApply().isEmpty());
  EXPECT_EQ(cloudEntry(idOf(1))->value->name, "Machine 1");
}

TEST_F(ListSyncTest, AnUnappliedChangeIsWrittenBack) {
  a.machines = {machine(1)};
  a.runAndApply();
  b.runAndApply();
  now += 10;
  b.machines[0].name = "Renamed on B";
  b.runAndApply();
  now += 10;
  const auto changes = a.run();  // reported, not applied
  ASSERT_EQ(changes.machines.size(), 1u);
  now += 10;
  EXPECT_TRUE(a.run().isEmpty());
  EXPECT_EQ(cloudEntry(idOf(1)), (SyncEntry<SyncedMachine>{machine(1), Date{now}}));
}

TEST_F(ListSyncTest, AnUnreadableMirrorCountsAsEmpty) {
  a.machines = {machine(1)};
  a.defaults->set("listSync.mirror", Bytes{'n', 'o'});
  a.runAndApply();
  EXPECT_EQ(a.mirror().machines.size(), 1u);
  // A time that cannot be written: nothing reaches the cloud or the mirror.
  now = std::numeric_limits<double>::quiet_NaN();
  a.machines.push_back(machine(2));
  a.runAndApply();
  EXPECT_FALSE(cloudEntry(idOf(2)));
  EXPECT_EQ(a.mirror().machines.size(), 1u);
}

TEST_F(ListSyncTest, TheMirrorKeptBetweenCallsFollowsWhatIsStored) {
  for (int n = 1; n <= 6; ++n) a.machines.push_back(machine(n));
  a.runAndApply();
  b.runAndApply();
  // Rounds of edits on both sides, a removal and an addition: what each
  // keeps between calls is what it stored (mirror() compares the two).
  for (int round = 0; round < 4; ++round) {
    now += 10;
    a.machines[static_cast<size_t>(round)].name = "A round " + std::to_string(round);
    b.machines[static_cast<size_t>(round + 1)].name = "B round " + std::to_string(round);
    if (round == 2) b.machines.pop_back();
    if (round == 3) a.machines.push_back(machine(7));
    b.runAndApply();
    now += 1;
    a.runAndApply();
    a.mirror();
    b.runAndApply();
    b.mirror();
  }
  EXPECT_EQ(a.mirror(), b.mirror());
  EXPECT_EQ(a.mirror().machines.size(), 7u);  // six, a removal mark and the new one
  // Another writer puts an older mirror back: the next call works from it,
  // so the edit it does not know is sent again.
  const auto older = a.defaults->data("listSync.mirror");
  now += 10;
  a.machines[0].name = "Edited once more";
  a.runAndApply();
  a.defaults->set("listSync.mirror", *older);
  now += 10;
  EXPECT_TRUE(a.runAndApply().isEmpty());
  EXPECT_EQ(cloudEntry(idOf(1))->modified, Date{now});
  EXPECT_EQ(a.mirror().machines.at(idOf(1)).modified, Date{now});
}

TEST_F(ListSyncTest, NfdNamesSyncedFromElsewhereAreNotChangesHere) {
  SyncedMachine decomposed = machine(1);
  decomposed.name = "Cafe\u0301";
  b.machines = {decomposed};
  b.runAndApply();
  now += 1;
  a.runAndApply();
  a.machines[0].name = "Caf\u00e9";  // the app normalised it
  now += 1;
  EXPECT_TRUE(a.runAndApply().isEmpty());
  EXPECT_EQ(cloudEntry(idOf(1))->modified, Date{now - 2});
}

}  // namespace list_sync_test
}  // namespace tavrin::client
