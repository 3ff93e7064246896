#include <gtest/gtest.h>

#include "core/clip_image.h"
#include "platform/fake/image_codec.h"
#include "platform/linux/vips_image_codec.h"
#include "tests/support/picture_fixtures.h"

namespace tavrin {
namespace clip_image_prepare_test {

using platform::fake::ImageCodec;
using test::makePicture;
using test::PictureFixture;

const Bytes picture{1, 2, 3, 4};

TEST(ClipImagePrepare, ShrinksUntilTheJpegFits) {
  const Bytes fits(100, 7);
  const struct {
    std::optional<int64_t> width, height;
    std::map<int64_t, std::optional<Bytes>> jpegs;
    std::vector<int64_t> tried;
    bool prepared;
  } cases[] = {
      // Never fits: ten sizes down from 4096, then nothing.
      {4096, 3000, {}, {4096, 3072, 2304, 1728, 1296, 972, 729, 546, 409, 306}, false},
      {300, 200, {}, {300}, false},
      {342, 10, {}, {342, 256}, false},
      {341, 10, {}, {341}, false},
      // A side the header does not give counts as 4096.
      {std::nullopt, 100, {{4096, fits}}, {4096}, true},
      {std::nullopt, std::nullopt, {{4096, Bytes(101)}, {3072, fits}}, {4096, 3072}, true},
      // A size that fails, or whose JPEG is too big, goes on to the next.
      {2000, 1000, {{2000, std::nullopt}, {1500, Bytes(101)}, {1125, fits}}, {2000, 1500, 1125}, true},
  };
  for (const auto& c : cases) {
    ImageCodec codec;
    codec.script(picture, {PictureHeader{PictureType::tiff, c.width, c.height, 1}, c.jpegs, std::nullopt});
    const auto prepared = ClipImage::prepare(picture, 100, codec);
    EXPECT_EQ(codec.sides(), c.tried) << c.width.value_or(-1) << " x " << c.height.value_or(-1);
    EXPECT_EQ(prepared.has_value(), c.prepared);
    if (prepared) {
      EXPECT_EQ(*prepared, (ClipPicture{fits, ClipImageFormat::jpeg}));
    }
    for (const auto& request : codec.requests()) EXPECT_EQ(request.quality, 0.85);
  }
}

TEST(ClipImagePrepare, KeepsPNGAndJPEGThatFit) {
  const struct {
    PictureType type;
    size_t limit;
    std::optional<ClipPicture> prepared;
    bool encoded;
  } cases[] = {
      {PictureType::png, 4, ClipPicture{picture, ClipImageFormat::png}, false},
      {PictureType::jpeg, 4, ClipPicture{picture, ClipImageFormat::jpeg}, false},
      {PictureType::png, 3, ClipPicture{{9}, ClipImageFormat::jpeg}, true},
      {PictureType::jpeg, 3, ClipPicture{{9}, ClipImageFormat::jpeg}, true},
      {PictureType::gif, 4, ClipPicture{{9}, ClipImageFormat::jpeg}, true},
      {PictureType::heic, 4, ClipPicture{{9}, ClipImageFormat::jpeg}, true},
      {PictureType::webp, 4, ClipPicture{{9}, ClipImageFormat::jpeg}, true},
  };
  for (const auto& c : cases) {
    ImageCodec codec;
    codec.script(picture, {PictureHeader{c.type, 10, 10, 1}, {}, Bytes{9}});
    EXPECT_EQ(ClipImage::prepare(picture, c.limit, codec), c.prepared) << rawValue(c.type) << " " << c.limit;
    EXPECT_EQ(codec.requests().empty(), !c.encoded);
  }
  ImageCodec nothing;
  EXPECT_FALSE(ClipImage::prepare(picture, 100, nothing));
  EXPECT_TRUE(nothing.requests().empty());
}

class ClipImagePrepareReal : public testing::Test {
 protected:
  std::shared_ptr<platform::ImageCodec> codec = platform::linux::VipsImageCodec::make();
};

TEST_F(ClipImagePrepareReal, PNGAtTheLimitPassesAndOneByteMoreIsReencoded) {
  const Bytes small = makePicture({.type = PictureType::png, .width = 640, .height = 480});
  const Bytes atLimit = test::padPNG(small, ClipImage::maxBytes);
  const Bytes over = test::padPNG(small, ClipImage::maxBytes + 1);
  ASSERT_EQ(atLimit.size(), ClipImage::maxBytes);

  EXPECT_EQ(ClipImage::prepare(atLimit, ClipImage::maxBytes, *codec), (ClipPicture{atLimit, ClipImageFormat::png}));
  const auto reencoded = ClipImage::prepare(over, ClipImage::maxBytes, *codec);
  ASSERT_TRUE(reencoded);
  EXPECT_EQ(reencoded->format, ClipImageFormat::jpeg);
  EXPECT_LE(reencoded->data.size(), ClipImage::maxBytes);
  EXPECT_EQ(codec->header(reencoded->data), (PictureHeader{PictureType::jpeg, 640, 480, 1}));
}

TEST_F(ClipImagePrepareReal, OtherKindsComeBackAsJpegEvenWhenSmall) {
  for (PictureType type : {PictureType::tiff, PictureType::heic, PictureType::gif, PictureType::webp}) {
    const Bytes bytes = makePicture({.type = type, .width = 60, .height = 30});
    const auto prepared = ClipImage::prepare(bytes, ClipImage::maxBytes, *codec);
    ASSERT_TRUE(prepared) << rawValue(type);
    EXPECT_EQ(prepared->format, ClipImageFormat::jpeg);
    EXPECT_EQ(codec->header(prepared->data), (PictureHeader{PictureType::jpeg, 60, 30, 1})) << rawValue(type);
  }
}

TEST_F(ClipImagePrepareReal, TurnedJpegOverTheLimitComesBackUpright) {
  const Bytes turned =
      makePicture({.type = PictureType::jpeg, .width = 400, .height = 200, .orientation = 6, .noise = true});
  // Kept as it is while it fits, tag and all.
  EXPECT_EQ(ClipImage::prepare(turned, turned.size(), *codec), (ClipPicture{turned, ClipImageFormat::jpeg}));
  // Too big: re-encoded upright, with no orientation left to apply twice.
  const auto prepared = ClipImage::prepare(turned, turned.size() - 1, *codec);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->format, ClipImageFormat::jpeg);
  EXPECT_LT(prepared->data.size(), turned.size());
  const auto header = codec->header(prepared->data);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->orientation, 1);
  EXPECT_GT(header->height, header->width);
  const auto decoded = test::decodePicture(prepared->data);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->hasOrientation);
}

TEST_F(ClipImagePrepareReal, WhatIsNoPictureGivesNothing) {
  const Bytes png = makePicture({.type = PictureType::png, .width = 50, .height = 50});
  EXPECT_FALSE(ClipImage::prepare(Bytes{}, ClipImage::maxBytes, *codec));
  EXPECT_FALSE(ClipImage::prepare(Bytes(5000, 0x33), ClipImage::maxBytes, *codec));
  EXPECT_FALSE(ClipImage::prepare(Bytes(png.begin(), png.begin() + 16), ClipImage::maxBytes, *codec));
  // A bomb is refused even where a PNG that fits would pass through unchanged.
  EXPECT_FALSE(ClipImage::prepare(test::pngAnnouncing(100000, 100000), ClipImage::maxBytes, *codec));
}

}  // namespace clip_image_prepare_test
}  // namespace tavrin
