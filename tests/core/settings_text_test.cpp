// The settings file's reader over texts a user's editor, a tool or an
// attacker could leave: each is read in its bounds or refused whole.
#include "core/settings_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace settings_text_test {

using nlohmann::json;

std::string nested(size_t levels) {
  return "{\"a\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

TEST(SettingsText, ReadsObjectsAndRefusesAnythingElseWhole) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<json> members;
    std::vector<std::string> outOfRange = {};
  };
  const Case cases[] = {
      {"settings", R"({"asked": true, "count": -7, "blob": {"data": "aGkA"}})",
       json{{"asked", true}, {"count", -7}, {"blob", {{"data", "aGkA"}}}}},
      {"empty object", "{}", json::object()},
      {"a key twice keeps the last", R"({"k": 1, "k": [2]})", json{{"k", json::array({2})}}},
      {"an array", "[1, 2]", std::nullopt},
      {"a string", R"("x")", std::nullopt},
      {"a number", "7", std::nullopt},
      {"nothing", "", std::nullopt},
      {"cut short", R"({"asked": tru)", std::nullopt},
      {"trailing", R"({"a": 1} {})", std::nullopt},
      {"bad UTF-8", "{\"a\": \"\xff\"}", std::nullopt},
      // A number past the double range spoils its own member only.
      {"out of range",
       R"({"a": 1e400, "b": true, "c": -1E+999})",
       json{{"a", nullptr}, {"b", true}, {"c", nullptr}},
       {"a", "c"}},
      {"out of range inside",
       R"({"frame": {"w": 1e400, "h": 2}, "n": 1e-400})",
       json{{"frame", {{"w", nullptr}, {"h", 2}}}, {"n", 0.0}},
       {"frame"}},
      {"huge integer", "{\"i\": 1" + std::string(400, '0') + "}", json{{"i", nullptr}}, {"i"}},
      {"big but in range", R"({"a": 1e308, "b": 123456789012345678901234567890})",
       json{{"a", 1e308}, {"b", 123456789012345678901234567890.0}}},
      {"inside strings nothing changes", R"({"s": "1e400", "e\"1e400": 1})", json{{"s", "1e400"}, {"e\"1e400", 1}}},
      // Only numbers as JSON writes them are mended; others stay errors.
      {"leading zero", R"({"a": 01e999})", std::nullopt},
      {"no digit after the point", R"({"a": 1.e999})", std::nullopt},
      {"deepest allowed", nested(SettingsText::maxNesting), json::parse(nested(SettingsText::maxNesting))},
      {"one level deeper", nested(SettingsText::maxNesting + 1), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = SettingsText::read(c.text);
    ASSERT_EQ(read.has_value(), c.members.has_value()) << c.what;
    if (!read) continue;
    EXPECT_EQ(read->members, *c.members) << c.what;
    EXPECT_EQ(read->outOfRange, c.outOfRange) << c.what;
  }
}

TEST(SettingsText, HostileTextsAreRefusedWithinTheirBounds) {
  // Deep nesting up to the size bound, closed or not, as an object or bare.
  const size_t deep = SettingsText::maxBytes - 16;
  for (const std::string& text :
       {"{\"a\":" + std::string(deep, '['), "{\"a\":" + std::string(deep / 2, '[') + std::string(deep / 2, ']') + "}",
        std::string(deep, '{'), "{\"a\":" + std::string(deep / 6, '{') + "}"})
    EXPECT_FALSE(SettingsText::read(text).has_value()) << text.substr(0, 16);
  // Past the size bound, however well formed.
  std::string padded = "{\"a\": 1}";
  padded.resize(SettingsText::maxBytes + 1, ' ');
  EXPECT_FALSE(SettingsText::read(padded).has_value());
  padded.resize(SettingsText::maxBytes);
  EXPECT_TRUE(SettingsText::read(padded).has_value());
}

TEST(SettingsText, ManyKeysAreAllRead) {
  std::string text = "{";
  constexpr int keys = 80000;
  for (int i = 0; i < keys; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i % 10);
  text += ",\"last\": 1e400}";
  ASSERT_LE(text.size(), SettingsText::maxBytes);
  const auto read = SettingsText::read(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->members.size(), size_t(keys) + 1);
  EXPECT_EQ(read->members["k79999"], 9);
  EXPECT_EQ(read->outOfRange, std::vector<std::string>{"last"});
}

}  // namespace settings_text_test
}  // namespace tavrin
