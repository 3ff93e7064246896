#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrin {

// The content fingerprint of a shelf item: 64-bit FNV-1a over a kind letter
// ("t", "i" or "f") and the content, printed as 16 lower-case hex digits. Fast
// and keyless: it recognises the same content copied twice or held by several
// hosts; it is no protection against anyone.
struct ShelfPrint {
  // The size of the head and of the tail sample of a file.
  static constexpr size_t fileSample = 1048576;

  // Line ends are folded first (CR LF to LF; a lone CR stays), so the same
  // text copied on either kind of system has one fingerprint.
  static std::string text(std::string_view text);
  static std::string image(std::span<const uint8_t> bytes);
  // Hashes the name, a zero byte, the size in decimal, a zero byte, the head
  // and the tail when there is one.
  static std::string file(std::string_view name, int64_t size, std::span<const uint8_t> head,
                          std::optional<std::span<const uint8_t>> tail);
  // Reads the first and (for files over 1 MiB) the last MiB of the regular
  // file at `location` and nothing else; `name` is the name the shelf shows.
  // Nothing when it cannot be opened or sized.
  static std::optional<std::string> fileAt(const std::filesystem::path& location, std::string_view name);

  // The first 200 user-perceived characters of a text.
  static std::string preview(std::string_view text);
};

}  // namespace tavrin
