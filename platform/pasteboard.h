#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace platform {

// The desktop's clipboard as the system's clipboard code sees it: one copy
// at a time, listed by type words ("public.utf8-plain-text", "public.png",
// "public.file-url", "org.nspasteboard.ConcealedType" ...). A backend
// translates its own names to these words and back; a name it has no word
// for is passed on unchanged, so the sharing rules still see it.
//
// Writing: clear() starts a new copy of ours; each set or write adds one
// type to it (starting a new copy first when the clipboard holds another
// program's). Used from the main thread only.
class Pasteboard {
 public:
  static constexpr std::string_view utf8Text = "public.utf8-plain-text";
  static constexpr std::string_view plainText = "public.plain-text";
  static constexpr std::string_view fileURL = "public.file-url";
  // The marker of a copy that must not be kept or shown (a password).
  static constexpr std::string_view concealed = "org.nspasteboard.ConcealedType";

  virtual ~Pasteboard() = default;

  // Raised once by each new copy: ours (at clear(), or at the first write
  // over another program's copy) and every other program's. Equal counts
  // mean nothing new was copied.
  virtual int64_t changeCount() = 0;
  // The type words of the current copy; empty when the clipboard is empty.
  virtual std::vector<std::string> types() = 0;
  // The copy's text (its UTF-8 text type, else its plain-text type), as the
  // bytes given; nothing when it has none.
  virtual std::optional<std::string> string() = 0;
  // The bytes of one type; nothing when the copy has no such type.
  virtual std::optional<tavrin::Bytes> data(const std::string& type) = 0;

  // Empties the clipboard and makes a new copy of ours.
  virtual void clear() = 0;
  // Adds a text (as the UTF-8 text type).
  virtual bool setString(const std::string& text) = 0;
  // Adds the bytes of one type.
  virtual bool setData(const std::string& type, const tavrin::Bytes& bytes) = 0;
  // Adds a picture under its own type (`type`, "public.png", "public.jpeg"
  // ...) and whatever representations the backend adds for programs that
  // take no other kind.
  virtual bool writePicture(const tavrin::Bytes& bytes, const std::string& type) = 0;
  // Adds a file, as a file URL.
  virtual bool writeFileURL(const std::filesystem::path& file) = 0;
};

}  // namespace platform
