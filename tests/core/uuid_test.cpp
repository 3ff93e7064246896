#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/uuid.h"

namespace tavrin {
namespace uuid_test {

TEST(Uuid, RandomIsVersion4AndDistinct) {
  std::set<Uuid> seen;
  for (int i = 0; i < 64; ++i) {
    const auto uuid = Uuid::random();
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->bytes[6] >> 4, 4);
    EXPECT_EQ(uuid->bytes[8] >> 6, 2);
    const auto text = uuid->text();
    EXPECT_EQ(text[14], '4');
    seen.insert(*uuid);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(Uuid, TextForm) {
  const std::string text = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  const auto uuid = Uuid::parse(text);
  ASSERT_TRUE(uuid);
  EXPECT_EQ(uuid->bytes[0], 0xE6);
  EXPECT_EQ(uuid->bytes[15], 0x5F);
  EXPECT_EQ(uuid->text(), text);
  EXPECT_EQ(Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), uuid) << "either case";
  const auto random = Uuid::random();
  ASSERT_TRUE(random);
  EXPECT_EQ(Uuid::parse(random->text()), random);

  for (const char* bad : {"E621E1F8-C36C-495A-93FC-0C247A3E6E5",    // 35 characters
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",  // 37
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",   // not a hex digit
                          "E621E1F8C-36C-495A-93FC-0C247A3E6E5F",   // a hyphen out of place
                          "E621E1F8-C36C-495A-93FC+0C247A3E6E5F",   // not a hyphen
                          "{621E1F8-C36C-495A-93FC-0C247A3E6E5}", "", "E621E1F8C36C495A93FC0C247A3E6E5F"}) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
  // Hex digits are ASCII only: a full-width digit is refused.
  EXPECT_FALSE(Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E\xEF\xBC\x91"));
}

TEST(Uuid, WireForm) {
  const auto uuid = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(uuid);
  EXPECT_EQ(wire::encode(*uuid), "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"");
  EXPECT_EQ(wire::decode<Uuid>("\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\""), uuid);
  EXPECT_FALSE(wire::decode<Uuid>("\"E621E1F8\""));
  EXPECT_FALSE(wire::decode<Uuid>("12"));
}

TEST(Uuid, OrderIsByteOrder) {
  // Ids differing in one byte (first, middle of each word, last), with the
  // high bit set or not: the order is the bytes' lexicographic order.
  std::vector<Uuid> ids;
  for (size_t at : {0u, 3u, 7u, 8u, 12u, 15u})
    for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      Uuid id;
      id.bytes.fill(0x40);
      id.bytes[at] = value;
      ids.push_back(id);
    }
  for (const auto& a : ids)
    for (const auto& b : ids) {
      const auto bytes =
          std::lexicographical_compare_three_way(a.bytes.begin(), a.bytes.end(), b.bytes.begin(), b.bytes.end());
      EXPECT_EQ(a <=> b, bytes) << a.text() << " " << b.text();
      EXPECT_EQ(a == b, bytes == 0);
    }
}

TEST(Uuid, HashSpreadsIdsThatShareTheirFirstHalf) {
  // Ids counted up in their last bytes, as another program may make them:
  // every one lands in a bucket of its own far more often than not.
  std::set<size_t> hashes;
  std::set<size_t> buckets;
  for (uint32_t n = 0; n < 4096; ++n) {
    Uuid id;
    id.bytes[0] = 0xB0;
    for (int i = 0; i < 4; ++i) id.bytes[15 - i] = static_cast<uint8_t>(n >> (8 * i));
    const size_t hash = std::hash<Uuid>{}(id);
    hashes.insert(hash);
    buckets.insert(hash % 8191);
  }
  EXPECT_EQ(hashes.size(), 4096u);
  EXPECT_GT(buckets.size(), 3000u);
}

}  // namespace uuid_test
}  // namespace tavrin
