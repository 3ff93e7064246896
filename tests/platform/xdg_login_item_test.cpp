// The login item as an autostart entry in a temporary config home.
#include "platform/linux/xdg_login_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/temp_home.h"

namespace platform::linux {
namespace xdg_login_item_test {

std::string readAll(const std::filesystem::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The Exec line read back as a desktop reads it: the string escapes first,
// then the one quoted argument, "%%" as "%". Nothing when it is not one
// quoted argument or holds a field code.
std::optional<std::string> parseExec(const std::string& value) {
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      unescaped += value[i];
      continue;
    }
    const char next = value[++i];
    unescaped += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
  }
  if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"') return std::nullopt;
  std::string argument;
  for (size_t i = 1; i + 1 < unescaped.size(); ++i) {
    const char c = unescaped[i];
    if (c == '\\') {
      const char next = unescaped[++i];
      if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
      argument += next;
    } else if (c == '"' || c == '`' || c == '$') {
      return std::nullopt;  // would end the quote or expand
    } else if (c == '%') {
      if (unescaped[++i] != '%') return std::nullopt;
      argument += '%';
    } else {
      argument += c;
    }
  }
  return argument;
}

std::string execOf(const std::string& entry) {
  const auto at = entry.find("\nExec=");
  if (at == std::string::npos) return {};
  const auto end = entry.find('\n', at + 1);
  return entry.substr(at + 6, end - at - 6);
}

TEST(XdgLoginItem, OnWritesAnEntryWhoseExecParsesBackOffRemovesItAndTheReaderFollows) {
  tavrin::test::TempHome home;
  const auto autostart = home.paths().configHome / "autostart";
  for (const std::string& program :
       {std::string("/opt/Tavrin Veru/bin/QelHost"), std::string("/tmp/a \"quoted\" $HOME `x` 100% \\ back\\slash"),
        std::string("/tmp/line\nbreak; rm -rf ~ #")}) {
    XdgLoginItem item(autostart, [program] { return std::filesystem::path(program); });
    EXPECT_FALSE(item.enabled());
    EXPECT_EQ(item.setEnabled(true), std::nullopt);
    EXPECT_TRUE(item.enabled());
    const auto entry = readAll(autostart / XdgLoginItem::fileName);
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    EXPECT_EQ(parseExec(execOf(entry)), program) << execOf(entry);
    struct stat info {};
    ASSERT_EQ(stat((autostart / XdgLoginItem::fileName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(item.setEnabled(false), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(autostart / XdgLoginItem::fileName));
    EXPECT_FALSE(item.enabled());
    // Off twice is no failure.
    EXPECT_EQ(item.setEnabled(false), std::nullopt);
  }
  // The real program is this test's own.
  XdgLoginItem running(autostart);
  EXPECT_EQ(running.setEnabled(true), std::nullopt);
  EXPECT_EQ(parseExec(execOf(readAll(running.entry()))), std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(XdgLoginItem, AHiddenOrUnreadableEntryIsOffAndAFailureIsToldInWords) {
  tavrin::test::TempHome home;
  const auto autostart = home.paths().configHome / "autostart";
  XdgLoginItem item(autostart, [] { return std::filesystem::path("/usr/bin/QelHost"); });
  std::filesystem::create_directories(autostart);
  std::ofstream(item.entry()) << "[Desktop Entry]\nType=Application\nHidden = true\nExec=QelHost\n";
  EXPECT_FALSE(item.enabled());
  std::ofstream(item.entry()) << "[Other]\nHidden=true\n[Desktop Entry]\nExec=QelHost\n";
  EXPECT_TRUE(item.enabled());
  // A folder where the file should be cannot be read as an entry.
  std::filesystem::remove(item.entry());
  std::filesystem::create_directory(item.entry());
  std::ofstream(item.entry() / "inside") << "x";
  EXPECT_FALSE(item.enabled());
  const auto failed = item.setEnabled(false);
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->find(XdgLoginItem::fileName), std::string::npos);

  XdgLoginItem nowhere(autostart, [] { return std::optional<std::filesystem::path>(); });
  EXPECT_TRUE(nowhere.setEnabled(true));
}

}  // namespace xdg_login_item_test
}  // namespace platform::linux
