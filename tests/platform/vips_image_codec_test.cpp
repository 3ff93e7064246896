#include "platform/linux/vips_image_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "tests/support/picture_fixtures.h"

namespace platform::linux {
namespace vips_image_codec_test {

using tavrin::Bytes;
using tavrin::PictureHeader;
using tavrin::PictureType;
using tavrin::test::decodePicture;
using tavrin::test::makePicture;
using tavrin::test::PictureFixture;

class VipsImageCodecTest : public testing::Test {
 protected:
  std::shared_ptr<VipsImageCodec> codec = VipsImageCodec::make();
};

bool contains(const Bytes& bytes, std::string_view needle) {
  return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

TEST_F(VipsImageCodecTest, ReadsEachKindFromItsHeader) {
  const struct {
    PictureType type;
    int orientation;
  } cases[] = {{PictureType::png, 0}, {PictureType::jpeg, 0}, {PictureType::jpeg, 6}, {PictureType::tiff, 0},
               {PictureType::gif, 0}, {PictureType::webp, 0}, {PictureType::heic, 0}};
  for (const auto& c : cases) {
    const Bytes bytes = makePicture({.type = c.type, .width = 40, .height = 20, .orientation = c.orientation});
    EXPECT_EQ(codec->header(bytes), (PictureHeader{c.type, 40, 20, c.orientation ? c.orientation : 1}))
        << tavrin::rawValue(c.type);
  }
}

TEST_F(VipsImageCodecTest, TellsKindsByTheirFirstBytes) {
  using namespace std::string_view_literals;
  auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  const struct {
    Bytes start;
    std::optional<PictureType> type;
  } cases[] = {
      {bytes("\x89PNG\r\n\x1a\n"sv), PictureType::png},
      {bytes("\xff\xd8\xff\xe0"sv), PictureType::jpeg},
      {bytes("II*\0"sv), PictureType::tiff},
      {bytes("MM\0*"sv), PictureType::tiff},
      {bytes("GIF89a"sv), PictureType::gif},
      {bytes("GIF87a"sv), PictureType::gif},
      {bytes("RIFF\x10\0\0\0WEBPVP8 "sv), PictureType::webp},
      {bytes("\0\0\0\x18"
             "ftypheic\0\0\0\0mif1"sv),
       PictureType::heic},
      {bytes("\0\0\0\x18"
             "ftypmif1\0\0\0\0heic"sv),
       PictureType::heic},
      {bytes("\0\0\0\x14"
             "ftypmif1\0\0\0\0"sv),
       PictureType::heif},
      {bytes("\0\0\0\x18"
             "ftypavif\0\0\0\0mif1"sv),
       std::nullopt},
      {bytes("\0\0\0\x18"
             "ftypmif1\0\0\0\0avif"sv),
       std::nullopt},
      {bytes("\0\0\0\x14"
             "ftypisom\0\0\0\0"sv),
       std::nullopt},
      {bytes("RIFF\x10\0\0\0WAVE"sv), std::nullopt},
      {bytes("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"sv), std::nullopt},
      {bytes("%PDF-1.7"sv), std::nullopt},
      {bytes("BM"sv), std::nullopt},
      {bytes("\x89PN"sv), std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageCodec::sniff(c.start), c.type) << std::string(c.start.begin(), c.start.end());
  }
}

TEST_F(VipsImageCodecTest, JpegFitsTheLongestSideWithoutEnlarging) {
  const Bytes png = makePicture({.type = PictureType::png, .width = 400, .height = 100});
  const struct {
    int64_t side;
    int width, height;
  } cases[] = {{200, 200, 50}, {400, 400, 100}, {4096, 400, 100}, {3, 3, 1}};
  for (const auto& c : cases) {
    const auto jpeg = codec->jpeg(png, c.side, 0.85);
    ASSERT_TRUE(jpeg) << c.side;
    EXPECT_EQ(codec->header(*jpeg), (PictureHeader{PictureType::jpeg, c.width, c.height, 1})) << c.side;
  }
  EXPECT_FALSE(codec->jpeg(png, 0, 0.85));
}

TEST_F(VipsImageCodecTest, JpegIsUprightAndCarriesNoMetadata) {
  // Stored 40 x 20 with the red quarter top-left; orientation 6 turns it a
  // quarter clockwise, so the red quarter shows top-right of a 20 x 40 picture.
  for (PictureType type : {PictureType::jpeg, PictureType::tiff}) {
    const Bytes turned = makePicture({.type = type, .width = 40, .height = 20, .orientation = 6});
    const auto jpeg = codec->jpeg(turned, 4096, 0.85);
    ASSERT_TRUE(jpeg) << tavrin::rawValue(type);
    const auto picture = decodePicture(*jpeg);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 20);
    EXPECT_EQ(picture->height, 40);
    EXPECT_EQ(picture->bands, 3);
    auto isRed = [](const std::vector<int>& rgb) { return rgb[0] > 200 && rgb[1] < 60 && rgb[2] < 60; };
    EXPECT_TRUE(isRed(picture->at(15, 5)));
    EXPECT_FALSE(isRed(picture->at(4, 5)));
    EXPECT_FALSE(isRed(picture->at(15, 35)));
    EXPECT_FALSE(picture->hasExif);
    EXPECT_FALSE(picture->hasOrientation);
    EXPECT_FALSE(picture->hasProfile);
    EXPECT_FALSE(contains(*jpeg, "Exif"));
  }
}

TEST_F(VipsImageCodecTest, TransparentPartsComeOutWhite) {
  for (PictureType type : {PictureType::png, PictureType::webp, PictureType::gif, PictureType::tiff}) {
    const Bytes bytes = makePicture({.type = type, .width = 64, .height = 64, .transparentLeft = true});
    const auto jpeg = codec->jpeg(bytes, 64, 0.85);
    ASSERT_TRUE(jpeg) << tavrin::rawValue(type);
    const auto picture = decodePicture(*jpeg);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->bands, 3);
    for (int sample : picture->at(8, 8)) EXPECT_GT(sample, 245) << tavrin::rawValue(type);
    for (int sample : picture->at(8, 56)) EXPECT_GT(sample, 245) << tavrin::rawValue(type);
  }
}

TEST_F(VipsImageCodecTest, BadInputGivesNothing) {
  const Bytes svg = [] {
    std::string_view text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";
    return Bytes(text.begin(), text.end());
  }();
  const Bytes png = makePicture({.type = PictureType::png, .width = 300, .height = 200, .noise = true});
  for (const Bytes& bytes :
       {Bytes{}, Bytes(100, 0x42), svg, Bytes(png.begin(), png.begin() + 20), tavrin::test::pngAnnouncing(0, 10)}) {
    EXPECT_FALSE(codec->header(bytes)) << bytes.size();
    EXPECT_FALSE(codec->jpeg(bytes, 100, 0.85)) << bytes.size();
  }
  // Cut after the header: what it is can be read, but no picture comes out.
  for (PictureType type : {PictureType::png, PictureType::jpeg, PictureType::gif, PictureType::webp, PictureType::tiff,
                           PictureType::heic}) {
    const Bytes whole = makePicture({.type = type, .width = 120, .height = 80, .noise = true});
    const Bytes cut(whole.begin(), whole.begin() + whole.size() / 2);
    EXPECT_FALSE(codec->jpeg(cut, 100, 0.85)) << tavrin::rawValue(type);
  }
}

TEST_F(VipsImageCodecTest, RefusesAPictureOverThePixelLimitBeforeDecoding) {
  // A few hundred bytes announcing 100,000 x 100,000 pixels (40 GB decoded).
  const Bytes bomb = tavrin::test::pngAnnouncing(100000, 100000);
  ASSERT_LT(bomb.size(), 100u);
  EXPECT_FALSE(codec->header(bomb));
  EXPECT_FALSE(codec->jpeg(bomb, 306, 0.85));
  // Exactly at the limit still counts as a picture.
  EXPECT_EQ(codec->header(tavrin::test::pngAnnouncing(16384, 16384)),
            (PictureHeader{PictureType::png, 16384, 16384, 1}));
  EXPECT_FALSE(codec->header(tavrin::test::pngAnnouncing(16384, 16385)));

  // Real pictures whose headers were rewritten: read at the limit, refused past it.
  for (PictureType type : {PictureType::png, PictureType::jpeg, PictureType::gif}) {
    const Bytes small = makePicture({.type = type, .width = 16, .height = 16});
    EXPECT_EQ(codec->header(tavrin::test::announcing(small, 16384, 16384)), (PictureHeader{type, 16384, 16384, 1}))
        << tavrin::rawValue(type);
    const Bytes bomb = tavrin::test::announcing(small, 65535, 65535);
    EXPECT_FALSE(codec->header(bomb)) << tavrin::rawValue(type);
    EXPECT_FALSE(codec->jpeg(bomb, 4096, 0.85)) << tavrin::rawValue(type);
  }
}

TEST_F(VipsImageCodecTest, TiffKeepsEveryPixelAndRefusesWhatItCannotRead) {
  for (PictureType type : {PictureType::png, PictureType::gif, PictureType::tiff}) {
    const Bytes source = makePicture({.type = type, .width = 90, .height = 70, .transparentLeft = true});
    const auto tiff = codec->tiff(source);
    ASSERT_TRUE(tiff) << tavrin::rawValue(type);
    EXPECT_EQ(ImageCodec::sniff(*tiff), PictureType::tiff);
    const auto before = decodePicture(source), after = decodePicture(*tiff);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->width, 90);
    EXPECT_EQ(after->height, 70);
    EXPECT_EQ(after->bands, before->bands) << tavrin::rawValue(type);
    EXPECT_EQ(after->pixels, before->pixels) << tavrin::rawValue(type);
  }
  // Compressed: a smooth screenshot-like picture stays far below its raw size.
  const Bytes large = makePicture({.type = PictureType::png, .width = 1600, .height = 1000});
  const auto tiff = codec->tiff(large);
  ASSERT_TRUE(tiff);
  EXPECT_LT(tiff->size(), size_t(1600 * 1000 * 3) / 4);

  const Bytes whole = makePicture({.type = PictureType::png, .width = 120, .height = 80, .noise = true});
  for (const Bytes& bytes : {Bytes{}, Bytes(100, 0x42), Bytes(whole.begin(), whole.begin() + whole.size() / 2),
                             tavrin::test::pngAnnouncing(100000, 100000)}) {
    EXPECT_FALSE(codec->tiff(bytes)) << bytes.size();
  }
}

// The PNG offered beside a picture of another kind: upright, every pixel
// kept; nothing past the pixel bound or for what it cannot read, and a stop
// asked while a large one is being made ends the making.
TEST_F(VipsImageCodecTest, PngIsUprightKeepsThePixelsAndEndsAtAStop) {
  const Bytes turned = makePicture({.type = PictureType::jpeg, .width = 40, .height = 20, .orientation = 6});
  const auto upright = codec->png(turned, 1 << 20, {});
  ASSERT_TRUE(upright);
  EXPECT_EQ(ImageCodec::sniff(*upright), PictureType::png);
  const auto picture = decodePicture(*upright);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 20);
  EXPECT_EQ(picture->height, 40);
  EXPECT_TRUE(picture->at(15, 5)[0] > 200 && picture->at(15, 5)[1] < 60);
  EXPECT_FALSE(picture->hasOrientation);

  const Bytes gif = makePicture({.type = PictureType::gif, .width = 90, .height = 70, .transparentLeft = true});
  const auto fromGif = codec->png(gif, 1 << 20, {});
  ASSERT_TRUE(fromGif);
  const auto before = decodePicture(gif), after = decodePicture(*fromGif);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->pixels, before->pixels);

  EXPECT_FALSE(codec->png(turned, 40 * 20 - 1, {}));
  for (const Bytes& bytes : {Bytes{}, Bytes(100, 0x42), tavrin::test::pngAnnouncing(100000, 100000)})
    EXPECT_FALSE(codec->png(bytes, int64_t(1) << 40, {})) << bytes.size();

  std::stop_source asked;
  asked.request_stop();
  EXPECT_FALSE(codec->png(turned, 1 << 20, asked.get_token()));
  const Bytes large = makePicture({.type = PictureType::jpeg, .width = 4000, .height = 4000, .noise = true});
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(codec->png(large, int64_t(1) << 28, stop.get_token()));
  stopper.join();
  std::cerr << "a 4000 x 4000 PNG stopped after "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
}

// As the process ends, a large picture being shrunk (a shelf thumbnail) ends
// with nothing, and so does every later call of each kind.
TEST_F(VipsImageCodecTest, AbandonedWorkEndsWithNothing) {
  const Bytes large = makePicture({.type = PictureType::jpeg, .width = 4000, .height = 4000, .noise = true});
  using Clock = std::chrono::steady_clock;
  std::optional<Bytes> thumbnail;
  Clock::time_point ended;
  std::thread worker([&] {
    thumbnail = codec->jpeg(large, 480, 0.85);
    ended = Clock::now();
  });
  const auto abandoned = Clock::now();
  codec->abandon();
  worker.join();
  // Unless the whole thumbnail was made before the codec was told.
  if (ended > abandoned) {
    EXPECT_FALSE(thumbnail);
  }

  const Bytes small = makePicture({.type = PictureType::png});
  EXPECT_FALSE(codec->jpeg(small, 32, 0.85));
  EXPECT_FALSE(codec->tiff(small));
  EXPECT_FALSE(codec->png(small, 1 << 20, {}));
  EXPECT_TRUE(codec->qrCodes(small, 1 << 20).empty());
  // Reading a header costs next to nothing and still works.
  EXPECT_TRUE(codec->header(small));
}

}  // namespace vips_image_codec_test
}  // namespace platform::linux
