#pragma once

#include <string>
#include <variant>

#include "core/clip_chunk.h"
#include "core/text.h"

namespace tavrin::client {

// The content of one fetched shelf item: a text, or a picture's bytes with
// their format. A text never equals a picture.
struct ShelfContent {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Image {
    Bytes bytes;
    ClipImageFormat format = ClipImageFormat::png;
    bool operator==(const Image&) const = default;
  };

  std::variant<Text, Image> value;

  static ShelfContent text(std::string text) { return {Text{std::move(text)}}; }
  static ShelfContent image(Bytes bytes, ClipImageFormat format) { return {Image{std::move(bytes), format}}; }

  // The case, or null when it is the other one.
  const Text* asText() const { return std::get_if<Text>(&value); }
  const Image* asImage() const { return std::get_if<Image>(&value); }

  bool operator==(const ShelfContent&) const = default;
};

}  // namespace tavrin::client
