#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "platform/image_codec.h"

namespace platform::fake {

// A picture codec whose answers a test scripts per picture and per size, and
// which records every JPEG it was asked for. Bytes nobody scripted are no
// picture.
class ImageCodec final : public platform::ImageCodec {
 public:
  // The answers for one picture.
  struct Picture {
    std::optional<tavrin::PictureHeader> header;
    // The JPEG made at a longest side; sides not listed get `otherSides`.
    std::map<int64_t, std::optional<tavrin::Bytes>> jpegs;
    std::optional<tavrin::Bytes> otherSides;
  };
  // One JPEG asked for.
  struct Request {
    size_t bytes = 0;
    int64_t longestSide = 0;
    double quality = 0;
    bool operator==(const Request&) const = default;
  };

  void script(tavrin::Bytes bytes, Picture picture) {
    std::lock_guard lock(mutex_);
    pictures_[std::move(bytes)] = std::move(picture);
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The longest sides asked for, in order.
  std::vector<int64_t> sides() const;

  std::optional<tavrin::PictureHeader> header(std::span<const uint8_t> bytes) override;
  std::optional<tavrin::Bytes> jpeg(std::span<const uint8_t> bytes, int64_t longestSide, double quality) override;
  // Renders no TIFF.
  std::optional<tavrin::Bytes> tiff(std::span<const uint8_t>) override { return std::nullopt; }

 private:
  mutable std::mutex mutex_;
  std::map<tavrin::Bytes, Picture> pictures_;
  std::vector<Request> requests_;
};

}  // namespace platform::fake
