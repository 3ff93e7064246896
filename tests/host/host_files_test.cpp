// The QelHost executable against what its own folders may hold and what a
// device may send without end: a hostile settings file never stops or
// swells the start, and a flood of push registrations costs neither disk
// nor log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/client_message.h"
#include "core/server_message.h"
#include "core/text.h"
#include "hostkit/session/token_store.h"
#include "hostkit/shelf/file_notice_sender.h"
#include "platform/linux/file_keychain.h"
#include "platform/paths.h"
#include "tests/host/host_ends.h"
#include "tests/host/host_process.h"
#include "tests/support/hostile_files.h"
#include "tests/support/loopback_device.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace qel::app {
namespace host_files_test {

using tavrin::ClientMessage;

// A number field of /proc/<pid>/<file>: "VmHWM:" of status (kB), "wchar:" of io.
int64_t procField(pid_t pid, const char* file, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name, 0) == 0) return std::stoll(line.substr(name.size()));
  return -1;
}

size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

std::string manyKeys(int keys) {
  std::string text = "{";
  for (int i = 0; i < keys; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i % 10);
  return text + "}";
}

std::string garbage(size_t bytes) {
  std::string text(bytes, '\0');
  uint64_t state = 88172645463325252ull;
  for (auto& c : text) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    c = static_cast<char>(state);
  }
  return text;
}

TEST(HostFiles, AHostileSettingsFileLeavesTheHostStartingWithTheDefaults) {
  struct Case {
    const char* what;
    std::string text;
    bool setAside;
  };
  const Case cases[] = {
      {"2 MB nested", "{\"a\":" + std::string(2'000'000, '['), true},
      {"1 MB nested, inside the size bound", "{\"a\":" + std::string(1'000'000, '['), true},
      {"50 MB of garbage", garbage(50'000'000), true},
      {"320,000 keys", manyKeys(320'000), true},
      {"80,000 keys", manyKeys(80'000), false},
  };
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer's shadow memory and quarantine about double a
  // process's peak; the bound is the same one, seen through them.
  const int64_t peakLimitKB = 250 * 1024;
#else
  const int64_t peakLimitKB = 100 * 1024;
#endif
  for (const auto& c : cases) {
    tavrin::test::TempHome home;
    const auto file = home.paths().defaultsFile();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << c.text;

    const auto started = std::chrono::steady_clock::now();
    HostProcess host({.home = home.root(), .stderrPipe = true, .arguments = {"--headless"}});
    StderrSeen errors{host};
    // Within 2 s on a quiet machine; the deadline is for a loaded one.
    ASSERT_TRUE(host.waitForLink(30)) << c.what;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int64_t peakKB = procField(host.pid(), "status", "VmHWM:");
    EXPECT_GT(peakKB, 0) << c.what;
    EXPECT_LT(peakKB, peakLimitKB) << c.what << " took " << seconds << " s";

    auto aside = file;
    aside += ".unreadable";
    EXPECT_EQ(std::filesystem::exists(aside), c.setAside) << c.what;
    if (c.setAside) {
      EXPECT_EQ(std::filesystem::file_size(aside), c.text.size()) << c.what;
    }
    const auto status = host.terminate(SIGTERM, 20, &errors.text);
    ASSERT_TRUE(status) << c.what;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << c.what << "\n" << errors.text;
    // Said once, and only when it was set aside.
    size_t said = 0;
    for (size_t at = 0; (at = errors.text.find("defaults: defaults.json ", at)) != std::string::npos; ++at) ++said;
    EXPECT_EQ(said, c.setAside ? 1u : 0u) << c.what << "\n" << errors.text;
    std::cerr << c.what << ": link after " << seconds << " s, peak " << peakKB / 1024 << " MB\n";
  }
}

// A FIFO, a device or a 3 GiB sparse file where the host keeps its keychain,
// its shelf's index or its unread records: the start neither waits for it
// nor reads it whole, SIGTERM ends the host, and the file is still there
// (the shelf sets a record it cannot read aside, under another name).
TEST(HostFiles, AHostileStateFileHoldsNeitherTheStartNorTheStop) {
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    fs::path (*place)(const tavrin::test::TempHome&);
  } files[] = {
      {"keychain.json", [](const auto& home) { return home.paths().keychainFile(); }},
      {"index.json", [](const auto& home) { return home.paths().shelfFolder() / "index.json"; }},
      {"index.unread.json", [](const auto& home) { return home.paths().shelfFolder() / "index.unread.json"; }},
  };
#if defined(__SANITIZE_ADDRESS__)
  const int64_t peakLimitKB = 250 * 1024;
#else
  const int64_t peakLimitKB = 100 * 1024;
#endif
  for (const auto& file : files) {
    for (const auto& hostile : tavrin::test::hostileFiles()) {
      SCOPED_TRACE(std::string(file.name) + " as " + hostile.name);
      tavrin::test::TempHome home;
      const auto path = file.place(home);
      fs::create_directories(path.parent_path());
      hostile.make(path);
      HostProcess host({.home = home.root(), .stderrPipe = true, .arguments = {"--headless"}});
      StderrSeen errors{host};
      // Without its keychain the host has no token to print, and says so;
      // the file is never replaced unseen.
      if (file.name == std::string("keychain.json")) {
        ASSERT_TRUE(errors.waitFor("the token could not be read; no device can connect", 30)) << errors.text;
      } else {
        ASSERT_TRUE(host.waitForLink(30));
      }
      EXPECT_LT(procField(host.pid(), "status", "VmHWM:"), peakLimitKB);
      const auto asked = std::chrono::steady_clock::now();
      const auto status = host.terminate(SIGTERM, 20, &errors.text);
      ASSERT_TRUE(status) << errors.text;
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors.text;
      std::cerr << file.name << " as " << hostile.name << ": ended "
                << std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count()
                << " s after SIGTERM\n";
      bool kept = false;
      for (const auto& entry : fs::directory_iterator(path.parent_path()))
        kept = kept || entry.path().filename().string().starts_with(file.name);
      EXPECT_TRUE(kept) << errors.text;
    }
  }
}

// The data folder (the link identity's, the sound record's) or the shelf
// folder as a link to a folder this user shares with others (1777, holding
// another user's file where the test may give it one), as a folder that
// stood with 0755, or read-only: the host starts and ends twice, the folder keeps its mode and
// owner, and what it holds stays (the link identity, the shelf's item,
// another user's file). What a read-only folder keeps the host from
// writing is said in the log.
TEST(HostFiles, TheFoldersItWritesIntoKeepTheirModesOwnersAndData) {
  namespace fs = std::filesystem;
  enum class Kind { shared, standing, readOnly };
  const struct {
    const char* what;
    bool data;
    Kind kind;
    const char* said;
  } cases[] = {
      {"the data folder as a link to a shared folder", true, Kind::shared, nullptr},
      {"the data folder standing with 0755", true, Kind::standing, nullptr},
      {"the data folder read-only", true, Kind::readOnly, "link id not saved: "},
      {"the shelf folder as a link to a shared folder", false, Kind::shared, nullptr},
      {"the shelf folder standing with 0755", false, Kind::standing, nullptr},
      {"the shelf folder read-only", false, Kind::readOnly, "cannot be written (Permission denied)"},
  };
  const bool root = ::geteuid() == 0;
  const uid_t other = root ? 65534 : ::geteuid();
  const std::string identity = "0123456789abcdef0123456789abcdef";
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto item = tavrin::test::shelfItem(1, now - 60);
  const auto modeAndOwner = [](const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? std::pair(info.st_mode & 07777, info.st_uid) : std::pair(0u, uid_t(-1));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tavrin::test::TempHome home;
    const auto paths = home.paths();
    const auto place = c.data ? paths.appSupport() : paths.shelfFolder();
    fs::create_directories(place.parent_path());
    const auto shared = home.root() / "shared";
    if (c.kind == Kind::shared) {
      fs::create_directory(shared);
      tavrin::test::writeText(shared / "theirs.txt", "not the host's");
      ASSERT_EQ(::chown((shared / "theirs.txt").c_str(), other, other), 0);
      ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
      fs::create_directory_symlink(shared, place);
    } else {
      fs::create_directory(place);
    }
    // A read-only data folder holds no link identity yet: the host has one
    // to write there, and cannot.
    if (c.kind != Kind::readOnly || !c.data) tavrin::test::writeText(paths.appSupport() / "link-id", identity);
    tavrin::test::seedShelf(paths.shelfFolder(), {item});
    if (c.kind != Kind::shared) {
      ASSERT_EQ(::chmod(place.c_str(), c.kind == Kind::readOnly ? 0555 : 0755), 0);
    }
    const auto before = modeAndOwner(place);

    std::string said;
    for (int run = 0; run < 2; ++run) {
      // Root is held to the folders' modes, as any user is.
      HostProcess host({.home = home.root(),
                        .before =
                            "[ \"$(id -u)\" != 0 ] || exec setpriv --bounding-set "
                            "-dac_override,-dac_read_search,-fowner /bin/sh -c 'exec \"$0\" \"$@\"' \"$0\" \"$@\"",
                        .stderrPipe = true,
                        .arguments = {"--headless"}});
      StderrSeen errors{host};
      ASSERT_TRUE(host.waitForLink(30)) << run;
      const auto status = host.terminate(SIGTERM, 20, &errors.text);
      ASSERT_TRUE(status) << errors.text;
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors.text;
      said += errors.text;
    }

    EXPECT_EQ(modeAndOwner(place), before);
    EXPECT_EQ(fs::is_symlink(place), c.kind == Kind::shared);
    if (c.kind == Kind::shared) {
      EXPECT_EQ(tavrin::test::readText(shared / "theirs.txt"), "not the host's");
    }
    if (c.kind != Kind::readOnly || !c.data) {
      EXPECT_EQ(tavrin::test::readText(paths.appSupport() / "link-id"), identity);
    }
    const auto index = ShelfIndex::decode(tavrin::test::readText(paths.shelfFolder() / "index.json"));
    ASSERT_TRUE(index) << said;
    EXPECT_EQ(index->items, std::vector<tavrin::ShelfItem>{item});
    EXPECT_EQ(tavrin::test::readText(paths.shelfFolder() / tavrin::test::contentName(item)), "item " + item.id);
    if (c.said) {
      const auto at = said.find(c.said);
      ASSERT_NE(at, std::string::npos) << said;
      const auto start = said.rfind('\n', at) + 1;
      std::cerr << c.what << ": " << said.substr(start, said.find('\n', at) - start) << "\n";
    }
    ::chmod(place.c_str(), 0700);
  }
}

TEST(HostFiles, AFloodOfPushRegistrationsCostsNeitherDiskNorLog) {
  tavrin::test::TempHome home;
  HostProcess host({.home = home.root(), .stderrPipe = true, .arguments = {"--headless"}});
  StderrSeen errors{host};
  ASSERT_TRUE(host.waitForLink(30));
  const auto keychain = std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile());
  const auto token = TokenStore(keychain).token();
  ASSERT_TRUE(token);

  tavrin::test::Device device;
  ASSERT_TRUE(device.connect("127.0.0.1", host.port()));
  device.sendText(*ClientMessage(ClientMessage::ShelfHello{*token}).encode());
  ASSERT_TRUE(std::holds_alternative<std::string>(device.read()));  // the shelf

  const std::string key = tavrin::base64::encode(tavrin::Bytes(32, 7));
  auto tokenOf = [](int n) {
    std::string hex = std::to_string(n);
    return std::string(64 - hex.size(), 'a') + hex;
  };
  const int64_t writtenBefore = procField(host.pid(), "io", "wchar:");
  const size_t linesBefore = lineCount(errors.text);
  // 80,000 registrations, each a change: 16 phones coming and going.
  constexpr int total = 80'000;
  std::vector<std::string> burst;
  for (int i = 0; i < total; ++i) {
    burst.push_back(
        *ClientMessage(ClientMessage::ShelfNotify{tokenOf(i % 16), key, false, i % 3 != 0, std::nullopt}).encode());
    if (burst.size() == 1000) {
      ASSERT_TRUE(device.sendTextsAtOnce(burst));
      burst.clear();
    }
  }
  // The last one tells when all were taken.
  const std::string last = tokenOf(99);
  ASSERT_TRUE(device.sendTextsAtOnce(
      {*ClientMessage(ClientMessage::ShelfNotify{last, key, false, true, std::nullopt}).encode()}));
  ASSERT_TRUE(tavrin::test::waitUntil(
      [&] {
        errors.text += host.readStderr(0.05);
        const auto read = keychain->read(platform::Paths::bundleIdentifier, FileNoticeSender::account);
        if (!read.item) return false;
        return std::string(read.item->data.begin(), read.item->data.end()).find(last) != std::string::npos;
      },
      30));
  // A second more for a write still waiting, then the sums.
  errors.waitFor("(and ", 2);
  tavrin::test::waitUntil([&] { return (errors.text += host.readStderr(0.05), false); }, 1.5);
  const int64_t written = procField(host.pid(), "io", "wchar:") - writtenBefore;
  EXPECT_LT(written, 1'000'000);
  EXPECT_LT(lineCount(errors.text) - linesBefore, 50u)
      << errors.text.substr(errors.text.size() > 4000 ? errors.text.size() - 4000 : 0);
  std::cerr << "80,000 registrations: " << written << " bytes written, " << lineCount(errors.text) - linesBefore
            << " lines\n";
  ASSERT_TRUE(host.terminate(SIGTERM, 20));
}

}  // namespace host_files_test
}  // namespace qel::app
