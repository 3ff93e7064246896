#include "platform/png_codec.h"

#include <gtest/gtest.h>

namespace platform {
namespace png_codec_test {

TEST(PNGCodecTest, PremultipliedPixelsComeBackStraight) {
  // 2 x 2 with two bytes of row padding: opaque red, half-transparent white,
  // fully transparent (colour dropped), and a quarter-alpha blue.
  RGBABitmap bitmap{2, 2, 10, true, {255, 0, 0, 255, 128, 128, 128, 128, 0xEE, 0xEE,  //
                                     9,   9, 9, 0,   0,   0,   64,  64,  0xEE, 0xEE}};
  const auto png = PNGCodec::encode(bitmap);
  ASSERT_TRUE(png);
  EXPECT_EQ(std::vector<uint8_t>(png->begin(), png->begin() + 8),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  const auto back = PNGCodec::decode(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (RGBABitmap{2,
                               2,
                               8,
                               false,
                               {255, 0, 0, 255, 255, 255, 255, 128,  //
                                0, 0, 0, 0, 0, 0, 255, 64}}));
}

TEST(PNGCodecTest, StraightPixelsAreKeptAsTheyAre) {
  RGBABitmap bitmap{1, 1, 4, false, {10, 20, 30, 40}};
  const auto back = PNGCodec::decode(PNGCodec::encode(bitmap).value());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, bitmap.pixels);
}

TEST(PNGCodecTest, RefusesWhatIsNotAPicture) {
  EXPECT_FALSE(PNGCodec::encode(RGBABitmap{2, 2, 8, true, std::vector<uint8_t>(15)}));  // too few pixels
  EXPECT_FALSE(PNGCodec::encode(RGBABitmap{2, 1, 4, true, std::vector<uint8_t>(8)}));   // rows overlap
  EXPECT_FALSE(PNGCodec::encode(RGBABitmap{0, 1, 0, true, {}}));
  EXPECT_FALSE(PNGCodec::decode({}));
  EXPECT_FALSE(PNGCodec::decode({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  const auto png = PNGCodec::encode(RGBABitmap{4, 4, 16, true, std::vector<uint8_t>(64, 255)}).value();
  EXPECT_FALSE(PNGCodec::decode(tavrin::Bytes(png.begin(), png.begin() + png.size() / 2)));  // cut short
  EXPECT_FALSE(PNGCodec::decode(png, 15));                                                   // too many pixels
}

}  // namespace png_codec_test
}  // namespace platform
