#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/links/peer_vault.h"
#include "hostkit/links/vault_peer_store.h"
#include "tests/support/temp_home.h"

namespace qel {
namespace file_peer_vault_test {

namespace fs = std::filesystem;
using Bytes = PeerVault::Bytes;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Everything in `folder` but the folder itself, so a test sees that a
// failed save left no temporary file behind.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class FilePeerVaultTest : public ::testing::Test {
 protected:
  tavrin::test::TempHome home;
  fs::path root = home.root();
};

TEST_F(FilePeerVaultTest, SavesLoadsAndRemoves) {
  const auto file = root / "made" / "below" / "peers.json";
  FilePeerVault vault(file);
  tavrin::LogCapture log;

  EXPECT_EQ(vault.load().outcome, PeerVault::Read::Outcome::missing) << "nothing stored yet";

  const auto record = bytesOf("{\"version\":1,\"peers\":[]}\n\xff\x00 binary too");
  vault.save(record);
  auto read = vault.load();
  EXPECT_EQ(read.outcome, PeerVault::Read::Outcome::found);
  EXPECT_EQ(read.bytes, record);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(file.parent_path()), 0700u) << "every folder made for it is private";
  EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700u);

  // A second save replaces the whole content, and an empty record is a record.
  vault.save(Bytes{});
  read = vault.load();
  EXPECT_EQ(read.outcome, PeerVault::Read::Outcome::found);
  EXPECT_TRUE(read.bytes.empty());

  vault.save(std::nullopt);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(vault.load().outcome, PeerVault::Read::Outcome::missing);
  vault.save(std::nullopt);  // already gone: no failure to tell
  EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{}) << "no temporary file left";
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(FilePeerVaultTest, PermissionsOfWhatWasThereBefore) {
  // A file that was open to others is closed when it is written again; a
  // folder that existed keeps its owner's choice.
  const auto folder = root / "shared";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  const auto file = folder / "peers.json";
  std::ofstream(file) << "old";
  ::chmod(file.c_str(), 0644);

  FilePeerVault(file).save(bytesOf("new"));
  EXPECT_EQ(contentsOf(file), "new");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(folder), 0755u);
}

TEST_F(FilePeerVaultTest, AFailingStepStopsTheRestAndIsLogged) {
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path&)> arrange;  // makes the obstacle, returns the vault's file
    std::string before;                                // what the path held, or "" when nothing
  };
  const std::vector<Case> cases = {
      {"a file where the folder should be",
       [](const fs::path& at) {
         std::ofstream(at / "in-the-way") << "x";
         return at / "in-the-way" / "deeper" / "peers.json";
       },
       ""},
      {"a file where the folder itself should be",
       [](const fs::path& at) {
         std::ofstream(at / "in-the-way") << "x";
         return at / "in-the-way" / "peers.json";
       },
       ""},
      {"a folder in the file's place",
       [](const fs::path& at) {
         fs::create_directories(at / "peers.json");
         return at / "peers.json";
       },
       ""},
      {"a folder with something in it in the file's place",
       [](const fs::path& at) {
         fs::create_directories(at / "peers.json");
         std::ofstream(at / "peers.json" / "kept") << "mine";
         return at / "peers.json";
       },
       ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto at = root / ("case" + std::to_string(n++));
    fs::create_directories(at);
    const auto file = c.arrange(at);
    const auto namesBefore = namesIn(at);
    tavrin::LogCapture log;
    FilePeerVault(file).save(bytesOf("{\"version\":1,\"peers\":[]}"));
    ASSERT_EQ(log.lines().size(), 1u) << c.what;
    EXPECT_EQ(log.lines()[0].rfind("peers not saved: ", 0), 0u) << c.what << ": " << log.lines()[0];
    EXPECT_GT(log.lines()[0].size(), std::string("peers not saved: ").size()) << c.what << ": the error is told";
    EXPECT_EQ(namesIn(at), namesBefore) << c.what << ": nothing written";
  }
}

TEST_F(FilePeerVaultTest, WhatCannotBeReadIsNotTakenForNothingStored) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> arrange;
  };
  const std::vector<Case> cases = {
      {"a folder", [](const fs::path& file) { fs::create_directories(file); }},
      // A pipe nobody writes to must not hold the store's start.
      {"a pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"below a file",
       [](const fs::path& file) {
         fs::create_directories(file.parent_path().parent_path());
         std::ofstream(file.parent_path()) << "x";
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto file = root / ("case" + std::to_string(n++)) / "sub" / "peers.json";
    fs::create_directories(file.parent_path().parent_path());
    if (c.what != std::string("below a file")) fs::create_directories(file.parent_path());
    c.arrange(file);
    EXPECT_EQ(FilePeerVault(file).load().outcome, PeerVault::Read::Outcome::failed) << c.what;
  }
}

// The store on a file: what it keeps survives a restart, and the last
// peer removed takes the file with it.
TEST_F(FilePeerVaultTest, AStoreKeepsItsPeersInTheFile) {
  const auto file = root / "vault" / "peers.json";
  auto timeline = tavrin::ManualTimeline::make();
  auto clock = std::make_shared<tavrin::ManualClock>(timeline);
  const std::string id = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  const std::string pass = "Pass_for_A-000000000000000000000";
  {
    VaultPeerStore store(std::make_shared<FilePeerVault>(file), clock);
    store.add(id, "Studio", "100.64.0.9", 5290, pass);
  }
  EXPECT_EQ(modeOf(file), 0600u);
  VaultPeerStore again(std::make_shared<FilePeerVault>(file), clock);
  ASSERT_EQ(again.peers().size(), 1u);
  EXPECT_EQ(again.peers()[0].id, id);
  EXPECT_EQ(again.peers()[0].theirPass, pass);
  EXPECT_TRUE(again.remove(id));
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace file_peer_vault_test
}  // namespace qel
