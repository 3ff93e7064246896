#include "platform/linux/file_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/settings_text.h"
#include "platform/fake/defaults.h"
#include "platform/overlay_defaults.h"
#include "tests/support/temp_home.h"

namespace platform {
namespace file_defaults_test {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both backends layer stored values over registered ones and read by type.
template <class T>
class DefaultsLayers : public ::testing::Test {};
using Backends = ::testing::Types<fake::Defaults, linux::FileDefaults, OverlayDefaults>;
TYPED_TEST_SUITE(DefaultsLayers, Backends);

template <class Backend>
std::unique_ptr<Backend> make(const tavrin::test::TempHome& home) {
  if constexpr (std::is_same_v<Backend, fake::Defaults>)
    return std::make_unique<fake::Defaults>();
  else if constexpr (std::is_same_v<Backend, OverlayDefaults>)
    return std::make_unique<OverlayDefaults>(std::make_shared<fake::Defaults>());
  else
    return std::make_unique<linux::FileDefaults>(home.paths().defaultsFile());
}

TYPED_TEST(DefaultsLayers, StoredOverRegisteredAndTypedReads) {
  tavrin::test::TempHome home;
  auto defaults = make<TypeParam>(home);
  defaults->registerDefaults({{"curtainAllowed", true}, {"limit", int64_t{3}}});
  EXPECT_EQ(defaults->boolean("curtainAllowed"), true);
  EXPECT_FALSE(defaults->stored("curtainAllowed"));
  defaults->set("curtainAllowed", false);
  EXPECT_EQ(defaults->boolean("curtainAllowed"), false);
  defaults->remove("curtainAllowed");
  EXPECT_EQ(defaults->boolean("curtainAllowed"), true);

  // A value of another type is passed over.
  defaults->set("limit", std::string("many"));
  EXPECT_EQ(defaults->integer("limit"), 3);
  EXPECT_EQ(defaults->string("limit"), "many");
  defaults->set("flag", int64_t{1});
  EXPECT_FALSE(defaults->boolean("flag"));
  EXPECT_FALSE(defaults->isTrue("flag"));
  EXPECT_EQ(defaults->number("flag"), 1.0);
  defaults->set("ratio", 0.5);
  EXPECT_EQ(defaults->number("ratio"), 0.5);
  EXPECT_FALSE(defaults->integer("ratio"));
  defaults->set("blob", tavrin::Bytes{0, 1, 0xFF});
  EXPECT_EQ(defaults->data("blob"), (tavrin::Bytes{0, 1, 0xFF}));
  EXPECT_FALSE(defaults->string("blob"));
}

// A listener hears the key of every set and remove once the new value can
// be read, may itself read and write, and hears nothing once its handle
// is dropped.
TYPED_TEST(DefaultsLayers, ListenersHearEachChangeUntilTheirHandleGoes) {
  tavrin::test::TempHome home;
  auto defaults = make<TypeParam>(home);
  std::vector<std::string> heard;
  auto first = defaults->listen([&](const std::string& key) {
    heard.push_back("first " + key + "=" + (defaults->isTrue(key) ? "on" : "off"));
    // Writing from a listener neither deadlocks nor is lost.
    if (key == "shelfAsksEachTime" && defaults->isTrue(key)) defaults->set("echo", true);
  });
  auto second = defaults->listen([&](const std::string& key) { heard.push_back("second " + key); });
  defaults->set("shelfAsksEachTime", true);
  EXPECT_TRUE(defaults->isTrue("echo"));
  second.reset();
  defaults->remove("shelfAsksEachTime");
  defaults->registerDefaults({{"keepAwake", true}});  // registering is no change
  EXPECT_EQ(heard, (std::vector<std::string>{"first shelfAsksEachTime=on", "first echo=on", "second echo",
                                             "second shelfAsksEachTime", "first shelfAsksEachTime=off"}));
}

TEST(FileDefaults, PersistsPrivatelyWithBytesAsBase64) {
  tavrin::test::TempHome home;
  const auto file = home.paths().defaultsFile();
  {
    linux::FileDefaults defaults(file);
    defaults.set("mirror", tavrin::Bytes{'h', 'i', 0});
    defaults.set("asked", true);
    defaults.set("count", int64_t{-7});
    defaults.set("ratio", 1.0);
    defaults.set("bad", std::numeric_limits<double>::infinity());
  }
  const auto json = nlohmann::json::parse(slurp(file));
  EXPECT_EQ(json["mirror"], nlohmann::json({{"data", "aGkA"}}));
  EXPECT_FALSE(json.contains("bad"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  linux::FileDefaults again(file);
  EXPECT_EQ(again.data("mirror"), (tavrin::Bytes{'h', 'i', 0}));
  EXPECT_EQ(again.boolean("asked"), true);
  EXPECT_EQ(again.integer("count"), -7);
  EXPECT_EQ(again.number("ratio"), 1.0);
  EXPECT_FALSE(again.integer("ratio"));
}

TEST(FileDefaults, AFileThatDoesNotParseIsMovedAsideAndMembersOfOtherShapesAreKept) {
  tavrin::test::TempHome home;
  const auto file = home.paths().defaultsFile();
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "{\"asked\": tru";
  tavrin::LogCapture log;
  {
    linux::FileDefaults defaults(file);
    defaults.registerDefaults({{"asked", false}});
    EXPECT_EQ(defaults.boolean("asked"), false);
    EXPECT_TRUE(log.contains("does not parse"));
  }
  auto aside = file;
  aside += ".unreadable";
  EXPECT_EQ(slurp(aside), "{\"asked\": tru");

  std::ofstream(file) << R"({"list": [1, 2], "blob": {"data": "***"}, "asked": true})";
  linux::FileDefaults defaults(file);
  EXPECT_FALSE(defaults.stored("list"));
  EXPECT_FALSE(defaults.data("blob"));
  defaults.set("other", std::string("x"));
  const auto json = nlohmann::json::parse(slurp(file));
  EXPECT_EQ(json["list"], nlohmann::json({1, 2}));
  EXPECT_EQ(json["blob"]["data"], "***");
}

// What a hand, a tool or an attacker may leave as the settings file: each is
// set aside whole, said once, and the registered defaults apply.
TEST(FileDefaults, AFileOutsideTheBoundsIsSetAsideAndSaidOnce) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"too large",
       [](const auto& file) {
         std::string text = "{\"asked\": true}";
         text.resize(tavrin::SettingsText::maxBytes + 1, ' ');
         std::ofstream(file) << text;
       },
       "is larger than 1 MiB"},
      {"deeply nested", [](const auto& file) { std::ofstream(file) << "{\"asked\":" + std::string(500000, '['); },
       "does not parse"},
      {"garbage",
       [](const auto& file) {
         std::string text(300000, '\0');
         for (size_t i = 0; i < text.size(); ++i) text[i] = char((i * 7919 + 13) % 256);
         std::ofstream(file) << text;
       },
       "does not parse"},
      // Neither waited on nor read.
      {"a FIFO", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is not a file"},
  };
  for (const auto& c : cases) {
    tavrin::test::TempHome home;
    const auto file = home.paths().defaultsFile();
    std::filesystem::create_directories(file.parent_path());
    c.make(file);
    const auto size = std::filesystem::is_regular_file(file) ? std::filesystem::file_size(file) : 0;
    tavrin::LogCapture log;
    linux::FileDefaults defaults(file);
    defaults.registerDefaults({{"asked", false}});
    EXPECT_EQ(defaults.boolean("asked"), false) << c.what;
    auto aside = file;
    aside += ".unreadable";
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(aside))) << c.what;
    if (size > 0) {
      EXPECT_EQ(std::filesystem::file_size(aside), size) << c.what;
    }
    const std::string line =
        "defaults: defaults.json " + c.reason + "; moved to defaults.json.unreadable, registered defaults apply";
    EXPECT_EQ(log.count(line), 1u) << c.what << ": " << (log.lines().empty() ? "" : log.lines().back());
    EXPECT_EQ(log.lines().size(), 1u) << c.what;
    // The next write starts a new file beside the one set aside.
    defaults.set("asked", true);
    EXPECT_EQ(linux::FileDefaults(file).boolean("asked"), true) << c.what;
  }
}

// A value that would make the file larger than a start reads is refused,
// said, and not kept, also over an earlier value of its key: the file stays
// as it was, and the next start reads every setting in it.
TEST(FileDefaults, AValuePastTheFilesReadBoundIsRefused) {
  tavrin::test::TempHome home;
  const auto file = home.paths().defaultsFile();
  const std::string huge(tavrin::SettingsText::maxBytes, 'x');
  {
    linux::FileDefaults defaults(file);
    defaults.set("small", std::string("kept"));
    tavrin::LogCapture log;
    defaults.set("huge", huge);
    defaults.set("small", huge);
    EXPECT_EQ(log.count("defaults: huge not set: the file would be larger than 1 MiB"), 1u);
    EXPECT_EQ(log.count("defaults: small not set: the file would be larger than 1 MiB"), 1u);
    EXPECT_FALSE(defaults.stored("huge"));
    EXPECT_EQ(defaults.stored("small"), DefaultsValue(std::string("kept")));
  }
  EXPECT_LT(std::filesystem::file_size(file), 100u);
  tavrin::LogCapture log;
  EXPECT_EQ(linux::FileDefaults(file).stored("small"), DefaultsValue(std::string("kept")));
  EXPECT_TRUE(log.lines().empty());
}

TEST(FileDefaults, ANumberOutOfRangeIsThatKeysErrorOnly) {
  tavrin::test::TempHome home;
  const auto file = home.paths().defaultsFile();
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << R"({"width": 1e400, "asked": true, "name": "Studio", "frame": {"w": -1e999}})";
  tavrin::LogCapture log;
  linux::FileDefaults defaults(file);
  defaults.registerDefaults({{"width", int64_t{300}}});
  EXPECT_EQ(defaults.integer("width"), 300);
  EXPECT_EQ(defaults.boolean("asked"), true);
  EXPECT_EQ(defaults.string("name"), "Studio");
  EXPECT_TRUE(log.contains("defaults: a number in width is out of range; its registered default applies"));
  EXPECT_TRUE(log.contains("defaults: a number in frame is out of range; its registered default applies"));
  EXPECT_FALSE(log.contains("does not parse"));
  auto aside = file;
  aside += ".unreadable";
  EXPECT_FALSE(std::filesystem::exists(aside));
}

TEST(OverlayDefaults, ReadsThroughAndNeverWritesTheBase) {
  auto base = std::make_shared<fake::Defaults>();
  base->registerDefaults({{"page", std::string("general")}});
  base->set("side", std::string("files"));
  base->set("pinned", true);
  OverlayDefaults overlay(base);
  EXPECT_EQ(overlay.string("side"), "files");
  EXPECT_EQ(overlay.string("page"), "general");
  int heard = 0;
  const auto listening = overlay.listen([&](const std::string&) { ++heard; });
  overlay.set("side", std::string("clipboard"));
  overlay.remove("pinned");
  EXPECT_EQ(overlay.string("side"), "clipboard");
  EXPECT_EQ(overlay.boolean("pinned"), std::nullopt);
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(base->writes(), 2);
  EXPECT_EQ(base->string("side"), "files");
  EXPECT_EQ(base->boolean("pinned"), true);
}

}  // namespace file_defaults_test
}  // namespace platform
