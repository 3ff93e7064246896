#include "core/h264_units.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace h264_units_test {

TEST(H264Units, RewritesShortLengthsToFourBytes) {
  const Bytes twoByte = {0x00, 0x03, 0xaa, 0xbb, 0xcc, 0x00, 0x01, 0xdd};
  EXPECT_EQ(H264Units::rewriteLengths(twoByte, 2), (Bytes{0, 0, 0, 3, 0xaa, 0xbb, 0xcc, 0, 0, 0, 1, 0xdd}));
  EXPECT_EQ(H264Units::rewriteLengths(Bytes{0x02, 0x11, 0x22}, 1), (Bytes{0, 0, 0, 2, 0x11, 0x22}));
  EXPECT_EQ(H264Units::rewriteLengths(Bytes{0x00, 0x00, 0x01, 0x7f}, 3), (Bytes{0, 0, 0, 1, 0x7f}));
  EXPECT_EQ(H264Units::rewriteLengths(Bytes{}, 2), Bytes{});
  EXPECT_EQ(H264Units::rewriteLengths(Bytes{0x00, 0x00}, 2), (Bytes{0, 0, 0, 0}));  // an empty unit
}

TEST(H264Units, RefusesMalformedLengthPrefixedInput) {
  EXPECT_FALSE(H264Units::rewriteLengths(Bytes{0x00, 0x05, 0xaa, 0xbb}, 2));  // announces more than remains
  EXPECT_FALSE(H264Units::rewriteLengths(Bytes{0x00, 0x01, 0xaa, 0x00}, 2));  // one trailing byte
  EXPECT_FALSE(H264Units::rewriteLengths(Bytes{0x01, 0xaa}, 4));              // only 1 to 3 are rewritten
  EXPECT_FALSE(H264Units::rewriteLengths(Bytes{0x01, 0xaa}, 0));
  EXPECT_FALSE(H264Units::splitPrefixed(Bytes{0, 0, 0, 9, 1}));
  EXPECT_FALSE(H264Units::toAnnexB({}, Bytes{0, 0, 1}));
}

TEST(H264Units, SplitsAnnexBAndConvertsBack) {
  // Four- and three-byte start codes, a leading junk byte, trailing zeros.
  const Bytes stream = {0xff, 0, 0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0x88, 0x84, 0, 0};
  const auto units = H264Units::splitAnnexB(stream);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(H264Units::type(units[0]), H264Units::accessUnitDelimiter);
  EXPECT_EQ(Bytes(units[1].begin(), units[1].end()), (Bytes{0x67, 0x42}));
  EXPECT_EQ(Bytes(units[2].begin(), units[2].end()), (Bytes{0x65, 0x88, 0x84}));

  Bytes payload;
  H264Units::appendPrefixed(payload, units[2]);
  EXPECT_EQ(payload, (Bytes{0, 0, 0, 3, 0x65, 0x88, 0x84}));
  EXPECT_EQ(H264Units::toAnnexB({{0x67, 0x42}, {0x68}}, payload),
            (Bytes{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0, 0, 0, 1, 0x65, 0x88, 0x84}));
  EXPECT_TRUE(H264Units::splitAnnexB(Bytes{1, 2, 3}).empty());
}

TEST(H264Units, MarksOnlyHighProfileParameterSetsConstrained) {
  struct Case {
    Bytes unit, expected;
  };
  for (const Case& c : {Case{{0x67, 100, 0x00, 40, 0xac}, {0x67, 100, 0x0c, 40, 0xac}},
                        Case{{0x67, 100, 0x80, 40}, {0x67, 100, 0x8c, 40}},
                        Case{{0x67, 66, 0xc0, 31}, {0x67, 66, 0xc0, 31}},    // Baseline stays
                        Case{{0x68, 100, 0x00, 40}, {0x68, 100, 0x00, 40}},  // not a parameter set
                        Case{{0x67, 100, 0x00}, {0x67, 100, 0x00}}}) {       // too short
    Bytes unit = c.unit;
    H264Units::markConstrainedHigh(unit);
    EXPECT_EQ(unit, c.expected);
  }
}

}  // namespace h264_units_test
}  // namespace tavrin
