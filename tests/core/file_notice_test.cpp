#include "core/file_notice.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "core/wire_coding.h"

namespace tavrin {
namespace file_notice_test {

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

std::string keyOf(size_t bytes, uint8_t fill = 0x5c) { return base64::encode(Bytes(bytes, fill)); }

FileNotice::Contents sample(std::vector<std::string> names = {"A", "B", "C"}, int64_t count = 3) {
  return FileNotice::Contents("Studio", std::move(names), count, "item-7", std::string(32, 'f'));
}

TEST(FileNotice, KeysThatCannotSealOrOpen) {
  const auto good = keyOf(32);
  const auto sealed = FileNotice::seal(sample(), good);
  ASSERT_TRUE(sealed);
  for (const std::string& key :
       std::vector<std::string>{keyOf(31), keyOf(33), good.substr(0, 43), " " + good, good + "\n",
                                base64::encode(Bytes(32, 0xfb), base64::Alphabet::urlSafe), std::string()}) {
    EXPECT_FALSE(FileNotice::seal(sample(), key)) << key;
    EXPECT_FALSE(FileNotice::open(*sealed, key)) << key;
  }
}

TEST(FileNotice, SealsFreshEachTimeAndOpensOnlyWithItsKey) {
  const auto key = FileNotice::newKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 44u);
  EXPECT_TRUE(FileNotice::isKey(*key));
  EXPECT_NE(FileNotice::newKey(), key);

  const auto first = FileNotice::seal(sample(), *key);
  const auto second = FileNotice::seal(sample(), *key);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(FileNotice::open(*first, *key), sample());
  EXPECT_EQ(FileNotice::open(*second, *key), sample());
  // 12-byte nonce, the JSON, 16-byte tag, as Base64.
  const auto json = wire::encode(sample());
  ASSERT_TRUE(json);
  EXPECT_EQ(first->size(), 4 * ((28 + json->size() + 2) / 3));

  EXPECT_FALSE(FileNotice::open(*first, keyOf(32, 0x11)));
  // A character before the padding may carry bits that decoding drops, so
  // the changes stay clear of the end: one in the nonce, the text, the tag.
  for (size_t at : {size_t(0), first->size() / 2, first->size() - 8}) {
    auto changed = *first;
    changed[at] = changed[at] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(FileNotice::open(changed, *key)) << at;
  }
  EXPECT_FALSE(FileNotice::open(first->substr(0, 36), *key));
  EXPECT_FALSE(FileNotice::open("not base64!", *key));
}

TEST(FileNotice, CutsNamesToFit) {
  const auto key = keyOf(32);
  const auto sealedThenOpened = [&](const FileNotice::Contents& contents) {
    const auto sealed = FileNotice::seal(contents, key);
    if (!sealed) return std::optional<FileNotice::Contents>();
    EXPECT_LE(sealed->size(), FileNotice::maxSealed);
    return FileNotice::open(*sealed, key);
  };
  const std::string hundred = std::string(99, 'x') + "\xE3\x81\x82";  // 100 characters, the last one あ
  const std::string combining = "e\xCC\x81";                          // é as two scalars: one character
  // 100 characters of 892 bytes (an "e" with four accents is one character):
  // three such names do not fit, two do.
  const auto heavy = [](char first) {
    std::string name(1, first);
    for (int i = 0; i < 99; ++i) name += "e\xCC\x81\xCC\x81\xCC\x81\xCC\x81";
    return name;
  };
  struct Case {
    const char* what;
    FileNotice::Contents contents;
    std::vector<std::string> names;
    std::string from;
  } cases[] = {
      {"five names", sample({"1", "2", "3", "4", "5"}, 5), {"1", "2", "3"}, "Studio"},
      {"long names and sender",
       FileNotice::Contents(hundred + "tail", {hundred + "yz", std::string(99, 'c') + combining + "d"}, 2, "i", "l"),
       {hundred, std::string(99, 'c') + combining},
       hundred},
      {"three heavy names",
       FileNotice::Contents("M", {heavy('a') + "z", heavy('b') + "z", heavy('c') + "z"}, 9, "i", "l"),
       {heavy('a'), heavy('b')},
       "M"},
  };
  for (const auto& c : cases) {
    const auto opened = sealedThenOpened(c.contents);
    ASSERT_TRUE(opened) << c.what;
    EXPECT_EQ(opened->names, c.names) << c.what;
    EXPECT_EQ(opened->from, c.from) << c.what;
    EXPECT_EQ(opened->count, c.contents.count) << c.what;
    EXPECT_EQ(opened->id, c.contents.id) << c.what;
  }

  // Names go from the last to the first as the other fields grow.
  const auto namesKept = [&](size_t idBytes) {
    const FileNotice::Contents contents("M", {heavy('a'), heavy('b'), heavy('c')}, 3, std::string(idBytes, 'i'), "l");
    const auto opened = sealedThenOpened(contents);
    if (!opened) return std::vector<std::string>{"nothing"};
    EXPECT_EQ(opened->count, 3);
    return opened->names;
  };
  EXPECT_EQ(namesKept(100), (std::vector<std::string>{heavy('a'), heavy('b')}));
  EXPECT_EQ(namesKept(800), (std::vector<std::string>{heavy('a')}));
  EXPECT_EQ(namesKept(1700), (std::vector<std::string>{}));
  EXPECT_EQ(namesKept(2200), (std::vector<std::string>{"nothing"}));

  // 2,222 bytes of JSON is the most that fits.
  const auto withJsonBytes = [](size_t bytes) {
    FileNotice::Contents contents("M", {}, 1, "", "l");
    contents.id = std::string(bytes - wire::encode(contents)->size(), 'i');
    return contents;
  };
  EXPECT_TRUE(FileNotice::seal(withJsonBytes(2222), key));
  EXPECT_FALSE(FileNotice::seal(withJsonBytes(2223), key));
  auto named = withJsonBytes(2223);
  named.names = {"a"};
  EXPECT_FALSE(FileNotice::seal(named, key));
}

TEST(FileNotice, ContentsJson) {
  const auto json = wire::encode(sample({"A"}, 1));
  ASSERT_TRUE(json);
  EXPECT_EQ(*json, R"({"v":1,"from":"Studio","names":["A"],"count":1,"id":"item-7","link":")" + std::string(32, 'f') +
                       R"("})");
  struct Case {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"link":"l","id":"i","count":2,"names":[],"from":"f","v":1,"extra":true})", true},
      {R"({"from":"f","names":[],"count":2,"id":"i","link":"l"})", false},
      {R"({"v":1,"from":"f","names":[],"count":2,"id":"i"})", false},
      {R"({"v":"1","from":"f","names":[],"count":2,"id":"i","link":"l"})", false},
      {R"({"v":1,"from":"f","names":[1],"count":2,"id":"i","link":"l"})", false},
      {R"({"v":1,"from":"f","names":"a","count":2,"id":"i","link":"l"})", false},
      {R"({"v":1,"from":"f","names":[],"count":2.5,"id":"i","link":"l"})", false},
      {R"({"v":1,"from":null,"names":[],"count":2,"id":"i","link":"l"})", false},
      {R"([1])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wire::decode<FileNotice::Contents>(c.text).has_value(), c.readable) << c.text;
}

TEST(FileNotice, Words) {
  using W = FileNotice::Words;
  EXPECT_EQ(FileNotice::words(sample()), (W{"Studio から 3 個のファイル", "A ほか2個"}));
  EXPECT_EQ(FileNotice::words(sample({"A", "B", "C"}, 12)), (W{"Studio から 12 個のファイル", "A ほか11個"}));
  EXPECT_EQ(FileNotice::words(sample({"A"}, 1)), (W{"Studio から届きました", "A"}));
  EXPECT_EQ(FileNotice::words(sample({}, 1)), (W{"Studio から届きました", ""}));
}

TEST(FileNotice, RelayEndpoint) {
  struct Case {
    std::string base;
    std::optional<std::string> endpoint;
  } cases[] = {
      {"https://relay.example", "https://relay.example/api/notify"},
      {"https://relay.example/", "https://relay.example/api/notify"},
      {"https://relay.example:8443/push", "https://relay.example:8443/push/api/notify"},
      {"https://127.0.0.1:4443", "https://127.0.0.1:4443/api/notify"},
      {"", std::nullopt},
      {"http://relay.example", std::nullopt},
      {"HTTPS://relay.example", std::nullopt},
      {"https://", std::nullopt},
      {"https://user@relay.example", std::nullopt},
      {"https://relay.example?x=1", std::nullopt},
      {"https://relay.example#x", std::nullopt},
      {"https://relay.example:99999", std::nullopt},
      {"relay.example", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNotice::relay(c.base), c.endpoint) << c.base;
}

}  // namespace file_notice_test
}  // namespace tavrin
