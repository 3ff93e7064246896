#include "client/cloud_secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "client/list_sync_prefs.h"
#include "core/log.h"
#include "core/sync/memory_cloud.h"
#include "platform/fake/cloud_identity.h"
#include "platform/fake/defaults.h"
#include "platform/linux/file_keychain.h"
#include "tests/support/temp_home.h"

namespace tavrin::client {
namespace cloud_secrets_test {

namespace Status = platform::KeychainStatus;

const Uuid machineID = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

class CloudSecretsTest : public ::testing::Test {
 protected:
  test::TempHome home;
  std::shared_ptr<platform::linux::FileKeychain> keychain =
      std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile());
  CloudSecrets secrets{keychain};

  std::optional<platform::KeychainItem> item(const std::string& account) {
    return keychain->read(CloudSecrets::service, account + machineID.text(), true).item;
  }
  unsigned mode(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }
};

TEST_F(CloudSecretsTest, TokenIsAddedOnceThenUpdatedOnlyWhenItChanges) {
  LogCapture log;
  EXPECT_FALSE(secrets.token(machineID));
  EXPECT_EQ(secrets.setToken("correct horse", machineID), Status::success);
  auto stored = item("token.");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->label, "Tavrin Veru の合言葉（iCloud）");
  EXPECT_EQ(stored->accessibility, platform::KeychainAccessibility::afterFirstUnlock);
  EXPECT_TRUE(stored->synchronizable);
  EXPECT_EQ(secrets.token(machineID), "correct horse");

  // A later change updates the bytes only; the label a user gave stays.
  keychain->update(CloudSecrets::service, "token." + machineID.text(), std::nullopt, "Renamed", true);
  const auto before = std::filesystem::last_write_time(keychain->file());
  EXPECT_EQ(secrets.setToken("correct horse", machineID), Status::success);
  EXPECT_EQ(std::filesystem::last_write_time(keychain->file()), before);
  EXPECT_EQ(secrets.setToken("battery staple", machineID), Status::success);
  stored = item("token.");
  EXPECT_EQ(stored->label, "Renamed");
  EXPECT_EQ(secrets.token(machineID), "battery staple");

  // Stored, but an empty passphrase is no passphrase.
  EXPECT_EQ(secrets.setToken("", machineID), Status::success);
  EXPECT_TRUE(item("token.")->data.empty());
  EXPECT_FALSE(secrets.token(machineID));

  EXPECT_EQ(mode(keychain->file()), 0600u);
  EXPECT_EQ(mode(keychain->file().parent_path()), 0700u);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("horse"), std::string::npos) << line;
}

TEST_F(CloudSecretsTest, Logins) {
  EXPECT_EQ(secrets.setLogin({"", "secret"}, machineID), Status::success);
  EXPECT_EQ(secrets.login(machineID), (CloudSecrets::Login{"", "secret"}));
  EXPECT_EQ(item("vnc.")->label, "Tavrin の画面共有のログイン（iCloud）");
  EXPECT_EQ(secrets.setLogin({"me", ""}, machineID), Status::success);
  EXPECT_FALSE(secrets.login(machineID));
  // Not UTF-8: the login cannot be encoded and nothing is written.
  EXPECT_EQ(secrets.setLogin({"me", "\xff"}, machineID), CloudSecrets::badParameter);
  keychain->update(CloudSecrets::service, "vnc." + machineID.text(), tavrin::Bytes{'{'}, std::nullopt, true);
  EXPECT_FALSE(secrets.login(machineID));
  secrets.removeLogin(machineID);
  EXPECT_FALSE(item("vnc."));
}

TEST_F(CloudSecretsTest, RemovalsTouchOnlySynchronisableItems) {
  secrets.remove(machineID);  // nothing there: fine
  secrets.setToken("pass", machineID);
  secrets.remove(machineID);  // only a passphrase: the missing login is no matter
  EXPECT_FALSE(item("token."));

  // A device-only item of the same service and account is invisible here.
  platform::KeychainItem local{CloudSecrets::service, "token." + machineID.text(), "local", tavrin::Bytes{'x'}};
  ASSERT_EQ(keychain->add(local), Status::success);
  EXPECT_FALSE(secrets.token(machineID));
  secrets.setToken("pass", machineID);
  secrets.setLogin({"u", "p"}, *Uuid::parse("00000000-0000-0000-0000-000000000001"));
  secrets.removeAll();
  EXPECT_FALSE(item("token."));
  EXPECT_EQ(keychain->read(CloudSecrets::service, "token." + machineID.text()).item, local);
}

TEST(ListSyncPrefs, AnswersAndTheirReadings) {
  struct Case {
    std::optional<ListSyncPrefs::Answer> answer;
    std::map<std::string, bool> stored;
    bool asked, on, secrets;
  };
  using enum ListSyncPrefs::Answer;
  const std::vector<Case> cases = {
      {all, {}, true, true, true},
      {listOnly, {}, true, true, false},
      {none, {}, true, false, false},
      {std::nullopt, {}, false, false, false},
      {std::nullopt, {{"listSync.on", true}, {"listSync.secrets", true}}, false, false, false},
  };
  for (const auto& c : cases) {
    platform::fake::Defaults defaults;
    for (const auto& [key, value] : c.stored) defaults.set(key, value);
    if (c.answer) ListSyncPrefs::answer(*c.answer, defaults);
    EXPECT_EQ(ListSyncPrefs::wasAsked(defaults), c.asked);
    EXPECT_EQ(ListSyncPrefs::isOn(defaults), c.on);
    EXPECT_EQ(ListSyncPrefs::sharesSecrets(defaults), c.secrets);
  }
}

TEST(ListSyncPrefs, CloudAvailable) {
  MemoryCloud cloud;
  platform::fake::CloudIdentity identity;
  EXPECT_FALSE(ListSyncPrefs::cloudAvailable(nullptr, cloud));
  EXPECT_FALSE(ListSyncPrefs::cloudAvailable(&identity, cloud));
  identity.signedIn = true;
  EXPECT_TRUE(ListSyncPrefs::cloudAvailable(&identity, cloud));
  cloud.setData(tavrin::Bytes{}, "machine.x");
  EXPECT_TRUE(ListSyncPrefs::cloudAvailable(nullptr, cloud));
}

}  // namespace cloud_secrets_test
}  // namespace tavrin::client
