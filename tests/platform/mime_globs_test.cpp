// File types by extension from the shared MIME database's globs2 files.
#include "platform/linux/mime_globs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/ewmh_workspace.h"
#include "tests/support/temp_home.h"

namespace platform::linux {
namespace mime_globs_test {

void writeGlobs(const std::filesystem::path& folder, const std::string& lines) {
  std::filesystem::create_directories(folder / "mime");
  std::ofstream(folder / "mime" / "globs2") << lines;
}

TEST(MimeGlobs, ExtensionsFindTheHeaviestTypeOfTheFirstFolderInAnyCase) {
  tavrin::test::TempHome home;
  const auto user = home.root() / "user";
  const auto local = home.root() / "local";
  const auto system = home.root() / "system";
  writeGlobs(user,
             "# user's own\n"
             "50:text/x-mine:*.mine\n"
             "50:text/x-mine:__NOGLOBS__\n"
             "broken line\n"
             "x:text/bad-weight:*.bad\n");
  writeGlobs(system,
             "# comments and every shape of pattern\n"
             "50:application/pdf:*.pdf\n"
             "50:application/gzip:*.gz\n"
             "55:application/x-compressed-tar:*.tar.gz\n"
             "50:text/x-readme:README\n"
             "10:text/x-mine:*.older\n"
             "40:text/plain:*.txt\n"
             "60:text/x-heavier:*.txt\n"
             "50:text/x-case:*.C:cs\n"
             "50:text/x-csrc:*.c\n"
             "50:image/x-wild:*.[ab]\n");
  const std::map<std::string, std::string> environment{
      {"HOME", home.root().string()},
      {"XDG_DATA_HOME", user.string()},
      {"XDG_DATA_DIRS", local.string() + ":relative/share:" + system.string()}};
  const auto folders = MimeGlobs::dataFolders(environment);
  EXPECT_EQ(folders, (std::vector<std::filesystem::path>{user, local, system}));

  MimeGlobs globs(folders);
  const struct {
    const char* extension;
    const char* type;
  } cases[] = {
      {"pdf", "application/pdf"},
      {"PDF", "application/pdf"},
      {"gz", "application/gzip"},
      {"", "application/octet-stream"},
      {"mine", "text/x-mine"},
      // Hidden by the user's folder, whose __NOGLOBS__ line comes after its own pattern.
      {"older", "application/octet-stream"},
      {"txt", "text/x-heavier"},
      {"c", "text/x-csrc"},
      {"C", "text/x-case"},
      {"bad", "application/octet-stream"},
      {"nothing", "application/octet-stream"},
      {"[ab]", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(globs.type(c.extension), c.type) << c.extension;

  // Without the variables: the home's folder, then the usual system folders.
  EXPECT_EQ(MimeGlobs::dataFolders({{"HOME", "/home/u"}}),
            (std::vector<std::filesystem::path>{"/home/u/.local/share", "/usr/local/share", "/usr/share"}));
  // No database at all: every type is unknown.
  EXPECT_EQ(MimeGlobs({home.root() / "none"}).type("pdf"), "application/octet-stream");
}

TEST(MimeGlobs, TheWorkspaceReadsTheSystemsDatabaseAndNamesFoldersByTheirNames) {
  EwmhWorkspace workspace(nullptr);
  EXPECT_EQ(workspace.displayName("/home/u/Downloads"), "Downloads");
  EXPECT_EQ(workspace.displayName("/home/u/My Files/"), "My Files");
  EXPECT_EQ(workspace.displayName("/"), "/");
  EXPECT_EQ(workspace.mimeType(""), "application/octet-stream");
  if (!std::filesystem::exists("/usr/share/mime/globs2")) GTEST_SKIP() << "no shared MIME database here";
  EXPECT_EQ(workspace.mimeType("PDF"), "application/pdf");
  EXPECT_EQ(workspace.mimeType("gz"), "application/gzip");
}

}  // namespace mime_globs_test
}  // namespace platform::linux
