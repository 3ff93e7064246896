#include "platform/pasteboard_mime.h"

#include <array>
#include <utility>

namespace platform {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> table{{
    {"text/plain;charset=utf-8", "public.utf8-plain-text"},
    {"text/plain", "public.plain-text"},
    {"image/png", "public.png"},
    {"image/jpeg", "public.jpeg"},
    {"image/tiff", "public.tiff"},
    {"image/heic", "public.heic"},
    {"text/uri-list", "public.file-url"},
    // What password managers mark a secret with on this desktop.
    {"x-kde-passwordManagerHint", "org.nspasteboard.ConcealedType"},
}};

}  // namespace

std::string pasteboardWordForMime(std::string_view mime) {
  for (const auto& [name, word] : table)
    if (mime == name) return std::string(word);
  return std::string(mime);
}

std::string mimeForPasteboardWord(std::string_view word) {
  for (const auto& [name, ours] : table)
    if (word == ours) return std::string(name);
  return std::string(word);
}

}  // namespace platform
