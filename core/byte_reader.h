#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/text.h"

namespace tavrin {

// A read cursor over the bytes of one received message. Every read checks what
// is left first, so a length taken from the message can never make it read past
// the end or allocate more than the message holds.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes, size_t position = 0)
      : bytes_(bytes), position_(position <= bytes.size() ? position : bytes.size()) {}

  size_t position() const { return position_; }
  size_t remaining() const { return bytes_.size() - position_; }
  bool atEnd() const { return position_ == bytes_.size(); }

  std::optional<uint8_t> u8() {
    if (remaining() < 1) return std::nullopt;
    return bytes_[position_++];
  }
  // Little-endian.
  std::optional<uint16_t> u16() {
    if (remaining() < 2) return std::nullopt;
    const uint16_t value = static_cast<uint16_t>(bytes_[position_] | (bytes_[position_ + 1] << 8));
    position_ += 2;
    return value;
  }
  std::optional<uint32_t> u32() {
    if (remaining() < 4) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes_[position_ + i]) << (8 * i);
    position_ += 4;
    return value;
  }
  // The next `count` bytes in place, without copying.
  std::optional<std::span<const uint8_t>> view(size_t count) {
    if (remaining() < count) return std::nullopt;
    const auto result = bytes_.subspan(position_, count);
    position_ += count;
    return result;
  }
  // The next `count` bytes as a copy of their own.
  std::optional<Bytes> bytes(size_t count) {
    const auto part = view(count);
    if (!part) return std::nullopt;
    return Bytes(part->begin(), part->end());
  }
  // A byte string behind its 2-byte length, as a copy.
  std::optional<Bytes> shortBytes() {
    const auto length = u16();
    if (!length) return std::nullopt;
    return bytes(*length);
  }
  // `count` byte strings, each behind its 2-byte length.
  std::optional<std::vector<Bytes>> shortBytesList(size_t count) {
    std::vector<Bytes> list;
    list.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      auto item = shortBytes();
      if (!item) return std::nullopt;
      list.push_back(std::move(*item));
    }
    return list;
  }
  // Everything from the position to the end, as a copy.
  Bytes rest() {
    Bytes result(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), bytes_.end());
    position_ = bytes_.size();
    return result;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_;
};

// Appends little-endian integers and byte strings to a buffer the caller has
// already reserved.
class ByteWriter {
 public:
  explicit ByteWriter(size_t capacity) { bytes_.reserve(capacity); }

  void u8(uint8_t value) { bytes_.push_back(value); }
  void u16(uint16_t value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
  }
  void u32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void append(std::span<const uint8_t> part) { bytes_.insert(bytes_.end(), part.begin(), part.end()); }
  // The caller has checked that `part` fits a 2-byte length.
  void shortBytes(std::span<const uint8_t> part) {
    u16(static_cast<uint16_t>(part.size()));
    append(part);
  }

  Bytes take() && { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

}  // namespace tavrin
