#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/sync/sync_entry.h"
#include "core/sync/synced_machine.h"

namespace tavrin {
namespace synced_records_test {

const Uuid machineID = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid groupID = *Uuid::parse("0B5D0F0E-1D2C-4E3F-8A9B-ACBDCEDFE0F1");

SyncedMachine plainMachine() {
  return SyncedMachine{machineID,      "Studio", HostOS::mac,  ConnectionMode::h264,
                       "studio.local", 5290,     std::nullopt, std::nullopt,
                       true,           3,        false,        std::nullopt};
}

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(SyncedRecords, MachineWithoutOptionalsWritesNineMembersAndReadsBackEqual) {
  const MachineEntry entry{plainMachine(), Date{7.25}};
  const auto bytes = encodeEntry(entry);
  ASSERT_TRUE(bytes);
  const auto json = nlohmann::json::parse(textOf(*bytes));
  EXPECT_EQ(json["value"].size(), 9u);
  EXPECT_EQ(json["value"]["port"], 5290);
  EXPECT_EQ(json["value"]["mode"], "h264");
  EXPECT_EQ(json["modified"], 7.25);
  EXPECT_EQ(decodeEntry<SyncedMachine>(textOf(*bytes)), entry);

  SyncedMachine full = plainMachine();
  full.vncPort = 5900;
  full.outsideHost = "studio.example.ts.net";
  full.groupID = groupID;
  const MachineEntry fullEntry{full, Date{-12.5}};
  const auto fullBytes = encodeEntry(fullEntry);
  ASSERT_TRUE(fullBytes);
  EXPECT_EQ(nlohmann::json::parse(textOf(*fullBytes))["value"].size(), 12u);
  EXPECT_EQ(decodeEntry<SyncedMachine>(textOf(*fullBytes)), fullEntry);
}

TEST(SyncedRecords, RemovalMarkIsModifiedOnly) {
  const GroupEntry mark{std::nullopt, Date{100}};
  const auto bytes = encodeEntry(mark);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(textOf(*bytes), R"({"modified":100.0})");
  EXPECT_EQ(decodeEntry<SyncedGroup>(R"({"modified":100,"other":1})"), mark);
  EXPECT_EQ(decodeEntry<SyncedMachine>(R"({"value":null,"modified":100})"), (MachineEntry{std::nullopt, Date{100}}));
}

TEST(SyncedRecords, UnreadableEntries) {
  const std::string good =
      R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"A","kind":"mac","mode":"auto","host":"a","port":1,)"
      R"("usesLink":true,"order":0,"pinned":false})";
  ASSERT_TRUE(decodeEntry<SyncedMachine>(R"({"value":)" + good + R"(,"modified":1})"));
  auto with = [&](const std::string& from, const std::string& to) {
    std::string value = good;
    value.replace(value.find(from), from.size(), to);
    return R"({"value":)" + value + R"(,"modified":1})";
  };
  const std::vector<std::string> bad = {
      with(R"("kind":"mac")", R"("kind":"Mac")"),
      with(R"("kind":"mac")", R"("kind":"bsd")"),
      with(R"("mode":"auto")", R"("mode":"automatic")"),
      with(R"("port":1)", R"("port":65536)"),
      with(R"("port":1)", R"("port":80.5)"),
      with(R"("port":1)", R"("port":-1)"),
      with(R"("port":1)", R"("port":1,"vncPort":70000)"),
      with(R"("order":0)", R"("order":0.5)"),
      with(R"("usesLink":true)", R"("usesLink":1)"),
      with(R"("pinned":false)", R"("pinned":"false")"),
      with(R"("host":"a",)", ""),
      with(R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")", R"("id":"E621E1F8")"),
      with(R"("usesLink":true)", R"("usesLink":true,"groupID":"nope")"),
      R"({"value":)" + good + "}",
      R"({"value":)" + good + R"(,"modified":"1"})",
      R"({"value":[],"modified":1})",
      "not json",
  };
  for (const auto& text : bad) EXPECT_FALSE(decodeEntry<SyncedMachine>(text)) << text;
  EXPECT_FALSE(
      decodeEntry<SyncedGroup>(R"({"value":{"id":"0B5D0F0E-1D2C-4E3F-8A9B-ACBDCEDFE0F1","name":"x"},"modified":1})"));
}

TEST(SyncedRecords, LowerCaseIdsReadAndWriteBackUpperCase) {
  const std::string text =
      R"({"value":{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"A","kind":"linux","mode":"vnc","host":"a",)"
      R"("port":22,"usesLink":false,"order":-4,"pinned":true,"groupID":"0b5d0f0e-1d2c-4e3f-8a9b-acbdcedfe0f1"},)"
      R"("modified":5})";
  const auto entry = decodeEntry<SyncedMachine>(text);
  ASSERT_TRUE(entry && entry->value);
  EXPECT_EQ(entry->value->id, machineID);
  EXPECT_EQ(entry->value->groupID, groupID);
  const auto written = textOf(*encodeEntry(*entry));
  EXPECT_NE(written.find(machineID.text()), std::string::npos);
  EXPECT_NE(written.find(groupID.text()), std::string::npos);
}

TEST(SyncedRecords, EqualityComparesUnicodeText) {
  SyncedMachine pinned = plainMachine();
  pinned.pinned = true;
  EXPECT_NE(pinned, plainMachine());
  EXPECT_NE((MachineEntry{plainMachine(), Date{1}}), (MachineEntry{plainMachine(), Date{2}}));

  SyncedMachine composed = plainMachine();
  SyncedMachine decomposed = plainMachine();
  composed.name = "Caf\u00e9";
  decomposed.name = "Cafe\u0301";
  EXPECT_EQ(composed, decomposed);
  composed.host = decomposed.host = "studio";
  composed.outsideHost = "\u00e9.example";
  decomposed.outsideHost = "e\u0301.example";
  EXPECT_EQ(composed, decomposed);
  decomposed.name = "CAFE\u0301";  // case still counts
  EXPECT_NE(composed, decomposed);
  EXPECT_EQ((SyncedGroup{groupID, "\u00c5", 1}), (SyncedGroup{groupID, "A\u030a", 1}));
  // The bytes stay as they were given.
  const auto bytes = encodeEntry(MachineEntry{decomposed, Date{0}});
  EXPECT_NE(textOf(*bytes).find("CAFE\u0301"), std::string::npos);
}

TEST(SyncedRecords, MirrorRoundTripsAndFailsAsAWhole) {
  SyncMirror mirror;
  mirror.machines[machineID] = {plainMachine(), Date{3}};
  mirror.groups[groupID] = {std::nullopt, Date{4}};
  const auto bytes = encodeMirror(mirror);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(decodeMirror(textOf(*bytes)), mirror);
  EXPECT_EQ(decodeMirror(R"({"machines":{},"groups":{}})"), SyncMirror{});
  EXPECT_FALSE(decodeMirror(R"({"machines":{}})"));
  EXPECT_FALSE(decodeMirror(R"({"machines":{"x":{"modified":1}},"groups":{}})"));
  EXPECT_FALSE(decodeMirror(R"({"machines":{},"groups":{"0B5D0F0E-1D2C-4E3F-8A9B-ACBDCEDFE0F1":{}}})"));
  EXPECT_FALSE(
      encodeMirror(SyncMirror{{{machineID, {std::nullopt, Date{std::numeric_limits<double>::infinity()}}}}, {}}));
}

}  // namespace synced_records_test
}  // namespace tavrin
