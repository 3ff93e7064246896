#include "hostkit/session/token_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "core/log.h"
#include "platform/atomic_file.h"
#include "platform/fake/keychain.h"
#include "platform/linux/file_keychain.h"
#include "tests/support/file_modes_bind.h"
#include "tests/support/temp_home.h"

namespace qel {
namespace token_store_test {

using platform::KeychainItem;
namespace KeychainStatus = platform::KeychainStatus;

bool isTokenFormat(const std::string& token) {
  return token.size() == 32 && std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

KeychainItem tokenItem(std::string text, std::optional<std::string> label = "Tavrin Veru") {
  return {TokenStore::service, TokenStore::account, std::move(label), std::vector<uint8_t>(text.begin(), text.end())};
}

std::string itemText(const platform::fake::Keychain& keychain) {
  auto item = keychain.peek(TokenStore::service, TokenStore::account);
  return item ? std::string(item->data.begin(), item->data.end()) : std::string();
}

TEST(TokenStore, MadeTokensHaveTheFormat) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto token = TokenStore::makeToken();
    ASSERT_TRUE(token);
    EXPECT_TRUE(isTokenFormat(*token)) << *token;
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(TokenStore, FirstReadMakesAndSavesThenCaches) {
  auto keychain = std::make_shared<platform::fake::Keychain>();
  TokenStore store(keychain);
  EXPECT_FALSE(store.hasSavedToken());
  tavrin::LogCapture log;
  auto token = store.token();
  ASSERT_TRUE(token);
  EXPECT_TRUE(isTokenFormat(*token));
  EXPECT_EQ(keychain->peek(TokenStore::service, TokenStore::account), tokenItem(*token));
  EXPECT_TRUE(store.hasSavedToken());
  const int reads = keychain->reads();
  const int writes = keychain->writes();
  EXPECT_EQ(store.token(), token);
  EXPECT_EQ(keychain->reads(), reads);
  EXPECT_EQ(keychain->writes(), writes);
  EXPECT_TRUE(log.lines().empty());
  // Nothing about the token itself reaches the log.
}

TEST(TokenStore, StoredTokenIsReadNotWritten) {
  auto keychain = std::make_shared<platform::fake::Keychain>();
  keychain->seed(tokenItem("stored-token-from-an-earlier-run"));
  TokenStore store(keychain);
  EXPECT_EQ(store.token(), "stored-token-from-an-earlier-run");
  EXPECT_EQ(keychain->writes(), 0);
}

TEST(TokenStore, ReadFailureKeepsTheStoredTokenAndRetries) {
  auto keychain = std::make_shared<platform::fake::Keychain>();
  keychain->seed(tokenItem("the-token-every-device-knows-abc"));
  keychain->failReads(KeychainStatus::ioFailed);
  TokenStore store(keychain);
  tavrin::LogCapture log;
  EXPECT_EQ(store.token(), std::nullopt);
  EXPECT_EQ(store.token(), std::nullopt);
  EXPECT_EQ(log.count("keychain read failed: -36"), 2u);
  EXPECT_EQ(keychain->writes(), 0);
  EXPECT_EQ(itemText(*keychain), "the-token-every-device-knows-abc");
  keychain->failReads(KeychainStatus::success);
  EXPECT_EQ(store.token(), "the-token-every-device-knows-abc");
}

TEST(TokenStore, UnusableItemIsReplaced) {
  for (std::string bad : {std::string(), std::string("\xff\xfe", 2)}) {
    auto keychain = std::make_shared<platform::fake::Keychain>();
    keychain->seed(tokenItem(bad));
    TokenStore store(keychain);
    tavrin::LogCapture log;
    auto token = store.token();
    ASSERT_TRUE(token);
    EXPECT_TRUE(log.contains("keychain read failed: 0"));
    EXPECT_EQ(itemText(*keychain), *token);
  }
}

TEST(TokenStore, FailedSaveIsLoggedAndTheTokenStillServes) {
  auto keychain = std::make_shared<platform::fake::Keychain>();
  keychain->failWrites(KeychainStatus::ioFailed);
  TokenStore store(keychain);
  tavrin::LogCapture log;
  auto token = store.token();
  ASSERT_TRUE(token);
  EXPECT_TRUE(log.contains("keychain update failed: -36"));
  EXPECT_EQ(store.token(), token);
}

TEST(TokenStore, RegenerateReplacesTheToken) {
  auto keychain = std::make_shared<platform::fake::Keychain>();
  TokenStore store(keychain);
  auto first = store.token();
  auto second = store.regenerate();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(store.token(), second);
  EXPECT_EQ(itemText(*keychain), *second);
}

TEST(TokenStore, RelabelOnlyWhenTheLabelDiffers) {
  auto keychain = std::make_shared<platform::fake::Keychain>();
  TokenStore store(keychain);
  tavrin::LogCapture log;
  store.relabelSavedSecret();  // no item
  keychain->seed(tokenItem("t", "Tavrin Veru"));
  store.relabelSavedSecret();
  EXPECT_EQ(keychain->writes(), 0);
  EXPECT_TRUE(log.lines().empty());
  keychain->seed(tokenItem("t", "Old Name"));
  store.relabelSavedSecret();
  EXPECT_EQ(keychain->peek(TokenStore::service, TokenStore::account)->label, "Tavrin Veru");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"keychain item renamed"});
  keychain->seed(tokenItem("t", std::nullopt));
  store.relabelSavedSecret();
  EXPECT_EQ(log.count("keychain item renamed"), 2u);
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

unsigned modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

TEST(FileKeychain, TokenLivesInAPrivateFileWrittenOnce) {
  tavrin::test::TempHome home;
  const auto file = home.paths().keychainFile();
  auto keychain = std::make_shared<platform::linux::FileKeychain>(file);
  std::string token;
  {
    TokenStore store(keychain);
    token = store.token().value();
  }
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
  struct stat before {};
  ::stat(file.c_str(), &before);
  // A later run reads the same token and leaves the file alone.
  TokenStore again(std::make_shared<platform::linux::FileKeychain>(file));
  EXPECT_EQ(again.token(), token);
  struct stat after {};
  ::stat(file.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  auto fresh = again.regenerate().value();
  EXPECT_NE(fresh, token);
  EXPECT_EQ(TokenStore(std::make_shared<platform::linux::FileKeychain>(file)).token(), fresh);
  EXPECT_EQ(modeOf(file), 0600u);
  // No temporary files are left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

// A folder that was there before the keychain (the user's own, or a shared
// one behind a link) is not the keychain's to close: it keeps its mode, the
// file in it is 0600, and the token stays the same from start to start, also
// where changing the folder's mode would be refused.
TEST(FileKeychain, AFolderThatExistsKeepsItsModeAndTheTokenItsValue) {
  struct Case {
    const char* what;
    bool link;
    bool othersFolder;
  };
  for (const auto& c : {Case{"a shared folder", false, false}, Case{"a link to a shared folder", true, false},
                        Case{"another user's shared folder, no chmod allowed", false, true}}) {
    // Giving a folder to another user takes root.
    if (c.othersFolder && ::geteuid() != 0) continue;
    tavrin::test::TempHome home;
    const auto file = home.paths().keychainFile();
    std::filesystem::create_directories(file.parent_path().parent_path());
    const auto shared = c.link ? home.root() / "shared" : file.parent_path();
    ASSERT_TRUE(std::filesystem::create_directory(shared)) << c.what;
    if (c.link) std::filesystem::create_directory_symlink(shared, file.parent_path());
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    if (c.othersFolder) {
      ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    }
    // Held to the modes, as a user who is not root is: another user's
    // folder cannot be chmodded.
    tavrin::test::FileModesBind bound;
    std::string token;
    {
      tavrin::LogCapture log;
      token = TokenStore(std::make_shared<platform::linux::FileKeychain>(file)).token().value_or("");
      EXPECT_FALSE(log.contains("keychain file not written")) << c.what;
    }
    struct stat folder {};
    ASSERT_EQ(::stat(shared.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 01777u) << c.what;
    EXPECT_EQ(folder.st_uid, c.othersFolder ? 65534u : ::geteuid()) << c.what;
    EXPECT_EQ(modeOf(shared / file.filename()), 0600u) << c.what;
    EXPECT_TRUE(isTokenFormat(token)) << c.what;
    EXPECT_EQ(TokenStore(std::make_shared<platform::linux::FileKeychain>(file)).token(), token) << c.what;
  }
}

TEST(FileKeychain, ItemsBesideTheTokenSurviveWrites) {
  tavrin::test::TempHome home;
  platform::linux::FileKeychain keychain(home.paths().keychainFile());
  ASSERT_EQ(keychain.add({"jp.fenwit.corvane.host", "peers", "Tavrin Veru peers", {'{', '}'}}), 0);
  EXPECT_EQ(keychain.add({"jp.fenwit.corvane.host", "peers", std::nullopt, {}}), KeychainStatus::duplicateItem);
  TokenStore store(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));
  ASSERT_TRUE(store.token());
  auto peers = keychain.read("jp.fenwit.corvane.host", "peers");
  ASSERT_EQ(peers.status, 0);
  EXPECT_EQ(peers.item->data, (std::vector<uint8_t>{'{', '}'}));
  EXPECT_EQ(peers.item->label, "Tavrin Veru peers");
  EXPECT_EQ(keychain.remove("jp.fenwit.corvane.host", "peers"), 0);
  EXPECT_EQ(keychain.read("jp.fenwit.corvane.host", "peers").status, KeychainStatus::notFound);
  EXPECT_EQ(keychain.update("x", "y", std::nullopt, "z"), KeychainStatus::notFound);
}

TEST(FileKeychain, DamagedFileIsNeverOverwritten) {
  tavrin::test::TempHome home;
  const auto file = home.paths().keychainFile();
  ASSERT_EQ(platform::makePrivateFolder(file.parent_path()), "");
  // Past the size bound or the nesting bound, however well formed, is damaged too.
  std::string oversized = "{\"version\":1,\"items\":[]}";
  oversized.resize(platform::linux::FileKeychain::maxFileBytes + 1, ' ');
  const std::string deep = "{\"version\":1,\"items\":[{\"service\":\"s\",\"account\":\"a\",\"data\":\"AA==\",\"x\":" +
                           std::string(100, '[') + std::string(100, ']') + "}]}";
  for (const std::string& damaged :
       {std::string("{\"version\":1,\"items\":[{\"service\":"), std::string("[]"),
        std::string("{\"version\":2,\"items\":[]}"),
        std::string("{\"version\":1,\"items\":[{\"service\":\"s\",\"account\":\"a\",\"data\":\"!!\"}]}"), oversized,
        deep}) {
    { std::ofstream(file) << damaged; }
    auto keychain = std::make_shared<platform::linux::FileKeychain>(file);
    TokenStore store(keychain);
    tavrin::LogCapture log;
    EXPECT_EQ(store.token(), std::nullopt) << damaged.substr(0, 40);
    EXPECT_TRUE(log.contains("keychain read failed: -26275"));
    EXPECT_EQ(keychain->add({"s", "b", std::nullopt, {1}}), KeychainStatus::decodeFailed);
    EXPECT_TRUE(store.regenerate());  // served for this run, but not saved over the damaged file
    EXPECT_TRUE(log.contains("keychain update failed: -26275"));
    EXPECT_TRUE(fileText(file) == damaged) << damaged.substr(0, 40);
  }
}

TEST(FileKeychain, AFileOpenToOthersIsMadePrivateOnce) {
  tavrin::test::TempHome home;
  const auto file = home.paths().keychainFile();
  std::string token;
  {
    TokenStore store(std::make_shared<platform::linux::FileKeychain>(file));
    token = store.token().value();
  }
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  tavrin::LogCapture log;
  platform::linux::FileKeychain keychain(file);
  EXPECT_EQ(TokenStore(std::make_shared<platform::linux::FileKeychain>(file)).token(), token);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(keychain.read("jp.fenwit.corvane.host", "token").status, KeychainStatus::success);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"keychain: file mode was 0644; set to 0600"});
}

TEST(FileKeychain, AnotherUsersFileIsRefusedAndLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
  tavrin::test::TempHome home;
  const auto file = home.paths().keychainFile();
  ASSERT_EQ(platform::makePrivateFolder(file.parent_path()), "");
  const std::string planted =
      "{\"version\":1,\"items\":[{\"service\":\"jp.fenwit.corvane.host\",\"account\":"
      "\"token\",\"data\":\"QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUE\"}]}";
  { std::ofstream(file) << planted; }
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  tavrin::LogCapture log;
  auto keychain = std::make_shared<platform::linux::FileKeychain>(file);
  EXPECT_EQ(keychain->read("jp.fenwit.corvane.host", "token").status, KeychainStatus::ioFailed);
  EXPECT_TRUE(log.contains("keychain: file belongs to user 65534, not to this one (0); not used"));
  // As with an unreadable file: no token from it, and nothing written over it.
  TokenStore store(keychain);
  EXPECT_EQ(store.token(), std::nullopt);
  store.regenerate();
  EXPECT_EQ(fileText(file), planted);
  EXPECT_EQ(modeOf(file), 0644u);
}

TEST(PrivateFolder, EveryFolderMadeIsPrivateFromTheStartWhateverTheUmask) {
  tavrin::test::TempHome home;
  ASSERT_EQ(::chmod(home.root().c_str(), 0755), 0);
  const mode_t saved = ::umask(0);
  const auto folder = home.root() / "a" / "b" / "c";
  const auto made = platform::makePrivateFolder(folder);
  ::umask(saved);
  ASSERT_EQ(made, "");
  for (const auto& path : {home.root() / "a", home.root() / "a" / "b", folder}) EXPECT_EQ(modeOf(path), 0700u) << path;
  // A folder that was there already above it is not ours to change.
  EXPECT_EQ(modeOf(home.root()), 0755u);
  // Only what is missing is made: an existing folder keeps its mode.
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  EXPECT_EQ(platform::makeMissingFolders(folder / "d"), "");
  EXPECT_EQ(modeOf(folder / "d"), 0700u);
  EXPECT_EQ(platform::makeMissingFolders(folder), "");
  EXPECT_EQ(modeOf(folder), 0777u);
  // The folder itself is narrowed when found wider; making it again is fine.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(platform::makePrivateFolder(folder), "");
  EXPECT_EQ(modeOf(folder), 0700u);
  // A file in the way is an error, not a folder.
  { std::ofstream(home.root() / "file") << "x"; }
  EXPECT_NE(platform::makePrivateFolder(home.root() / "file" / "below"), "");
  EXPECT_NE(platform::makePrivateFolder(home.root() / "file"), "");
  EXPECT_NE(platform::makeMissingFolders(home.root() / "file"), "");
}

}  // namespace token_store_test
}  // namespace qel
