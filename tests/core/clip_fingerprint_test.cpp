#include "core/clip_fingerprint.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tavrin {
namespace clip_fingerprint_test {

std::string hex(const ClipFingerprint& print) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t byte : print.digest) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

TEST(ClipFingerprint, DigestsTheKindByteThenTheContent) {
  // SHA-256 of the single byte 1, and of 1 "abc", and of 2 "abc".
  EXPECT_EQ(hex(ClipFingerprint::text("")), "4bf5122f344554c53bde2ebb8cd2b7e3d1600ad631c385a5d7cce23c7785459a");
  EXPECT_EQ(hex(ClipFingerprint::text("abc")), "1e18834c426d00e57788444cb3ccd62c771b420c095bb0c4e040a8c122c4570d");
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(hex(ClipFingerprint::image(abc)), "909ac45e439911193205994d09399c29fede977ab212605f29ead5250a812e73");
  EXPECT_NE(ClipFingerprint::text("abc"), ClipFingerprint::image(abc));
}

TEST(ClipFingerprint, TextIsTakenExactlyAsItIs) {
  EXPECT_NE(ClipFingerprint::text("a\r\nb"), ClipFingerprint::text("a\nb"));
  // U+00E9 precomposed and as e with a combining accent.
  EXPECT_NE(ClipFingerprint::text("\xc3\xa9"), ClipFingerprint::text("e\xcc\x81"));
  EXPECT_EQ(ClipFingerprint::text(std::string("a\0b", 3)), ClipFingerprint::text(std::string("a\0b", 3)));
  EXPECT_NE(ClipFingerprint::text(std::string("a\0b", 3)), ClipFingerprint::text("a"));
}

TEST(ClipFingerprint, EqualPrintsHashAlike) {
  std::unordered_set<ClipFingerprint> seen{ClipFingerprint::text("one"), ClipFingerprint::text("two")};
  EXPECT_TRUE(seen.contains(ClipFingerprint::text("one")));
  EXPECT_FALSE(seen.contains(ClipFingerprint::text("three")));
  EXPECT_EQ(std::hash<ClipFingerprint>{}(ClipFingerprint::text("x")),
            std::hash<ClipFingerprint>{}(ClipFingerprint::text("x")));
}

}  // namespace clip_fingerprint_test
}  // namespace tavrin
