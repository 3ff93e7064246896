#include "platform/linux/vips_image_codec.h"

#include <vips/vips.h>
#include <zbar.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::linux {
namespace {

using tavrin::PictureType;

// Owns one reference to a libvips image.
class Image {
 public:
  Image() = default;
  explicit Image(VipsImage* image) : image_(image) {}
  Image(Image&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  Image& operator=(Image&& other) noexcept {
    if (this != &other) {
      reset();
      image_ = std::exchange(other.image_, nullptr);
    }
    return *this;
  }
  ~Image() {
    if (image_) g_object_unref(image_);
  }
  VipsImage* get() const { return image_; }
  VipsImage** out() { return &image_; }
  explicit operator bool() const { return image_ != nullptr; }
  void reset() {
    if (image_) g_object_unref(image_);
    image_ = nullptr;
  }
  // Replaces the image with the result of `step`, which writes into its
  // out-parameter and returns 0 on success.
  template <class Step>
  bool then(Step step) {
    VipsImage* next = nullptr;
    if (step(image_, &next) != 0 || !next) return false;
    g_object_unref(image_);
    image_ = next;
    return true;
  }

 private:
  VipsImage* image_ = nullptr;
};

void dropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Loaders that outside bytes may reach; every other one stays blocked.
constexpr const char* allowedLoaders[] = {"VipsForeignLoadPngBuffer",  "VipsForeignLoadJpegBuffer",
                                          "VipsForeignLoadTiffBuffer", "VipsForeignLoadNsgifBuffer",
                                          "VipsForeignLoadHeifBuffer", "VipsForeignLoadWebpBuffer"};

bool start() {
  static const bool started = [] {
    if (VIPS_INIT("tavrin") != 0) return false;
    vips_cache_set_max(0);
    // One worker per picture: pictures are prepared one at a time, off the
    // streaming threads, and with several workers this libvips sometimes
    // loses the error of a truncated file and returns a half-grey picture.
    vips_concurrency_set(1);
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* loader : allowedLoaders) vips_operation_block_set(loader, FALSE);
    g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO), dropMessage,
                      nullptr);
    return true;
  }();
  return started;
}

// The loader of `type`, reading the header only; pixels are decoded in
// order (or, with random access, all at the first read), on demand, and a
// truncated file fails instead of being padded.
Image load(PictureType type, std::span<const uint8_t> bytes, VipsAccess access = VIPS_ACCESS_SEQUENTIAL) {
  using Loader = int (*)(void*, size_t, VipsImage**, ...);
  Loader loader = nullptr;
  switch (type) {
    case PictureType::png:
      loader = vips_pngload_buffer;
      break;
    case PictureType::jpeg:
      loader = vips_jpegload_buffer;
      break;
    case PictureType::tiff:
      loader = vips_tiffload_buffer;
      break;
    case PictureType::gif:
      loader = vips_gifload_buffer;
      break;
    case PictureType::heic:
    case PictureType::heif:
      loader = vips_heifload_buffer;
      break;
    case PictureType::webp:
      loader = vips_webpload_buffer;
      break;
  }
  Image image;
  if (!loader || loader(const_cast<uint8_t*>(bytes.data()), bytes.size(), image.out(), "access", access, "fail_on",
                        VIPS_FAIL_ON_TRUNCATED, nullptr) != 0) {
    return Image();
  }
  return image;
}

bool withinLimit(VipsImage* image) {
  const int64_t width = vips_image_get_width(image), height = vips_image_get_height(image);
  return width > 0 && height > 0 && width * height <= ImageCodec::maxPixels;
}

// Upright, 8-bit sRGB with transparency on white, ready for the JPEG saver.
bool toOpaqueSRGB(Image& image) {
  if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB ||
      vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
    if (!image.then([](VipsImage* in, VipsImage** out) {
          return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
        })) {
      return false;
    }
  }
  if (vips_image_hasalpha(image.get())) {
    VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
    const bool flattened = image.then(
        [white](VipsImage* in, VipsImage** out) { return vips_flatten(in, out, "background", white, nullptr); });
    vips_area_unref(VIPS_AREA(white));
    if (!flattened) return false;
  }
  if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR &&
      !image.then([](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); })) {
    return false;
  }
  if (vips_image_get_bands(image.get()) > 3 &&
      !image.then([](VipsImage* in, VipsImage** out) { return vips_extract_band(in, out, 0, "n", 3, nullptr); })) {
    return false;
  }
  return vips_image_get_bands(image.get()) == 3;
}

// The bytes a saver writes into a buffer of its own, when `ready` and the
// saver (returning 0 on success) succeeds.
template <class Saver>
std::optional<tavrin::Bytes> saved(bool ready, Saver saver) {
  void* buffer = nullptr;
  size_t length = 0;
  if (!ready || saver(&buffer, &length) != 0) {
    g_free(buffer);
    vips_error_clear();
    return std::nullopt;
  }
  tavrin::Bytes out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
  g_free(buffer);
  return out;
}

// The whole picture, fitted in `width` x `height` (never enlarged); empty
// when it cannot be decoded or is too large to.
Image shrunk(PictureType type, std::span<const uint8_t> bytes, int width, int height) {
  Image picture;
  // The size is checked before any pixel is decoded.
  Image source = load(type, bytes);
  if (!source || !withinLimit(source.get())) {
    vips_error_clear();
    return picture;
  }
  if (type == PictureType::tiff || type == PictureType::heic || type == PictureType::heif) {
    // The thumbnailer would take a smaller page of a TIFF or the embedded
    // preview of a HEIF when one is large enough: shrink the main picture.
    if (vips_thumbnail_image(source.get(), picture.out(), width, "height", height, "size", VIPS_SIZE_DOWN, nullptr) !=
        0) {
      picture.reset();
    }
  } else if (vips_thumbnail_buffer(const_cast<uint8_t*>(bytes.data()), bytes.size(), picture.out(), width, "height",
                                   height, "size", VIPS_SIZE_DOWN, "option_string", "fail_on=truncated",
                                   nullptr) != 0) {
    picture.reset();
  }
  return picture;
}

}  // namespace

std::shared_ptr<VipsImageCodec> VipsImageCodec::make() {
  start();
  return std::shared_ptr<VipsImageCodec>(new VipsImageCodec());
}

std::optional<tavrin::PictureHeader> VipsImageCodec::header(std::span<const uint8_t> bytes) {
  const auto type = sniff(bytes);
  if (!type || !start()) return std::nullopt;
  const Image image = load(*type, bytes);
  if (!image || !withinLimit(image.get())) {
    vips_error_clear();
    return std::nullopt;
  }
  const int orientation = vips_image_get_orientation(image.get());
  return tavrin::PictureHeader{*type, vips_image_get_width(image.get()), vips_image_get_height(image.get()),
                               orientation >= 1 && orientation <= 8 ? orientation : 1};
}

namespace {

// The stops a picture's computation watches: its caller's and the codec's.
struct Stops {
  std::stop_token call;
  std::stop_token codec;
  bool requested() const { return call.stop_requested() || codec.stop_requested(); }
};

// Called as libvips computes a picture watched for progress: a stop asked
// kills the computation, which then fails at its next strip.
void killWhenStopped(VipsImage* image, VipsProgress*, gpointer stops) {
  if (static_cast<const Stops*>(stops)->requested()) vips_image_set_kill(image, TRUE);
}

// Watches `image`, the picture about to be computed, for `stops`, which
// must outlive the computation.
void watch(VipsImage* image, const Stops& stops) {
  vips_image_set_progress(image, TRUE);
  g_signal_connect(image, "eval", G_CALLBACK(killWhenStopped), const_cast<Stops*>(&stops));
}

}  // namespace

void VipsImageCodec::abandon() { abandoned_.request_stop(); }

std::optional<tavrin::Bytes> VipsImageCodec::jpeg(std::span<const uint8_t> bytes, int64_t longestSide, double quality) {
  const auto type = sniff(bytes);
  if (!type || longestSide < 1 || !std::isfinite(quality) || !start()) return std::nullopt;
  const Stops stops{{}, abandoned_.get_token()};
  if (stops.requested()) return std::nullopt;
  const int side = int(std::min<int64_t>(longestSide, VIPS_MAX_COORD));
  Image picture = shrunk(*type, bytes, side, side);
  const int q = std::clamp(int(std::lround(quality * 100)), 1, 100);
  const bool ready = picture && toOpaqueSRGB(picture);
  if (ready) watch(picture.get(), stops);
  return saved(ready, [&](void** buffer, size_t* length) {
    return vips_jpegsave_buffer(picture.get(), buffer, length, "Q", q, "strip", TRUE, nullptr);
  });
}

std::optional<tavrin::Bytes> VipsImageCodec::tiff(std::span<const uint8_t> bytes) {
  const auto type = sniff(bytes);
  const Stops stops{{}, abandoned_.get_token()};
  if (!type || stops.requested() || !start()) return std::nullopt;
  const Image source = load(*type, bytes);
  const bool ready = source && withinLimit(source.get());
  if (ready) watch(source.get(), stops);
  return saved(ready, [&](void** buffer, size_t* length) {
    return vips_tiffsave_buffer(source.get(), buffer, length, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
                                "predictor", VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, nullptr);
  });
}

std::optional<tavrin::Bytes> VipsImageCodec::png(std::span<const uint8_t> bytes, int64_t maxPixels,
                                                 std::stop_token stop) {
  const auto type = sniff(bytes);
  const Stops stops{std::move(stop), abandoned_.get_token()};
  if (!type || stops.requested() || !start()) return std::nullopt;
  Image picture = load(*type, bytes);
  const bool fits = picture && withinLimit(picture.get()) &&
                    int64_t(vips_image_get_width(picture.get())) * vips_image_get_height(picture.get()) <= maxPixels;
  if (fits && vips_image_get_orientation(picture.get()) > 1) {
    // Turning needs the rows out of order: the picture is decoded whole.
    picture = load(*type, bytes, VIPS_ACCESS_RANDOM);
    if (picture && !picture.then([](VipsImage* in, VipsImage** out) { return vips_autorot(in, out, nullptr); }))
      picture.reset();
  }
  if (fits && picture) watch(picture.get(), stops);
  return saved(fits && picture, [&](void** buffer, size_t* length) {
    return vips_pngsave_buffer(picture.get(), buffer, length, "compression", 1, "strip", TRUE, nullptr);
  });
}

std::vector<std::string> VipsImageCodec::qrCodes(std::span<const uint8_t> bytes, int64_t maxPixels) {
  const auto type = sniff(bytes);
  const Stops stops{{}, abandoned_.get_token()};
  if (!type || maxPixels < 1 || stops.requested() || !start()) return {};
  Image image = load(*type, bytes);
  if (!image || !withinLimit(image.get())) {
    vips_error_clear();
    return {};
  }
  if (const int64_t across = vips_image_get_width(image.get()), down = vips_image_get_height(image.get());
      across * down > maxPixels) {
    // A reduced copy, decoded in order and shrunk as it goes: the scan
    // costs about `maxPixels` whatever the picture's size.
    const double scale = std::sqrt(double(maxPixels) / double(across * down));
    const auto fitted = [scale](int64_t side) { return int(std::max<int64_t>(1, int64_t(double(side) * scale))); };
    image = shrunk(*type, bytes, fitted(across), fitted(down));
    if (!image) return {};
  }
  // Grey, with transparent parts white: a code drawn on nothing reads too.
  if (!toOpaqueSRGB(image) || !image.then([](VipsImage* in, VipsImage** out) {
        return vips_colourspace(in, out, VIPS_INTERPRETATION_B_W, nullptr);
      }) ||
      (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR &&
       !image.then([](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); })) ||
      (vips_image_get_bands(image.get()) > 1 &&
       !image.then([](VipsImage* in, VipsImage** out) { return vips_extract_band(in, out, 0, nullptr); }))) {
    vips_error_clear();
    return {};
  }
  size_t size = 0;
  watch(image.get(), stops);
  void* grey = vips_image_write_to_memory(image.get(), &size);
  const auto width = unsigned(vips_image_get_width(image.get()));
  const auto height = unsigned(vips_image_get_height(image.get()));
  if (!grey || size != size_t(width) * height) {
    g_free(grey);
    vips_error_clear();
    return {};
  }
  // zbar's C interface, which its header puts in a namespace for C++.
  using namespace zbar;
  std::vector<std::string> codes;
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_t* frame = zbar_image_create();
  zbar_image_set_format(frame, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(frame, width, height);
  zbar_image_set_data(frame, grey, size, nullptr);
  if (zbar_scan_image(scanner, frame) > 0) {
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(frame); symbol; symbol = zbar_symbol_next(symbol))
      codes.emplace_back(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
  }
  zbar_image_destroy(frame);
  zbar_image_scanner_destroy(scanner);
  g_free(grey);
  return codes;
}

}  // namespace platform::linux
