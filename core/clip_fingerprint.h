#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace tavrin {

// The content digest that recognises clipboard copies already handled: a
// SHA-256 over one kind byte (1 for a text, 2 for a picture) and the content,
// so the same bytes as text and as picture differ. Texts are taken exactly as
// they are, with no folding of line ends or Unicode forms.
struct ClipFingerprint {
  std::array<uint8_t, 32> digest{};

  static ClipFingerprint text(std::string_view text);
  static ClipFingerprint image(std::span<const uint8_t> bytes);

  bool operator==(const ClipFingerprint&) const = default;

 private:
  static ClipFingerprint of(uint8_t kind, std::span<const uint8_t> content);
};

}  // namespace tavrin

template <>
struct std::hash<tavrin::ClipFingerprint> {
  size_t operator()(const tavrin::ClipFingerprint& print) const noexcept;
};
