#include <gtest/gtest.h>

#include <string>

#include "core/file_notice.h"
#include "core/text.h"

namespace tavrin {
namespace {

TEST(FileNotice, Tokens) {
  const std::string fullWidthA = "\xEF\xBC\xA1";  // Ａ, a hex digit to some platforms, not to the relay
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {std::string(31, 'a'), false},
      {std::string(32, 'a'), true},
      {std::string(200, '0'), true},
      {std::string(201, '0'), false},
      {"0123456789abcdefABCDEF0123456789", true},
      {"0123456789abcdefABCDEF012345678g", false},
      {std::string(31, 'a') + fullWidthA, false},
      {std::string(32, 'a') + " ", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNotice::isToken(c.text), c.valid) << c.text;
}

TEST(FileNotice, Keys) {
  const auto key = [](size_t bytes) { return base64::encode(Bytes(bytes, 0xab)); };
  ASSERT_EQ(key(32).size(), 44u);
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {key(32), true},
      {key(31), false},
      {key(33), false},
      {key(32) + "\n", false},
      {base64::encode(Bytes(32, 0xfb), base64::Alphabet::urlSafe), false},
      {key(32).substr(0, 43), false},  // padding left out
      {"", false},
      {std::string(65, 'A'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNotice::isKey(c.text), c.valid) << c.text;
}

TEST(FileNotice, Topics) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"a.", false},
      {"a.b", true},
      {"abc", false},
      {"jp.example.veru-app", true},
      {std::string(154, 'a') + ".", true},
      {std::string(155, 'a') + ".", false},
      {"jp.example_app", false},
      {"jp.\xC3\xA9xample", false},  // é
      {"jp.example app", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNotice::isTopic(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace tavrin
