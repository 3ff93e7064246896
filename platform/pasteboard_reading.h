#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard_reader.h"
#include "platform/pasteboard.h"

namespace platform {

// The pasteboard read as another program's copy is read, where no reader
// of its own is given: on the pasteboard's thread (the main queue), so a
// slow owner holds that queue, and bounded only once the bytes are in.
class PasteboardReading final : public ClipboardReader {
 public:
  explicit PasteboardReading(Pasteboard& pasteboard) : pasteboard_(pasteboard) {}
  std::optional<std::vector<std::string>> types() override { return pasteboard_.types(); }
  Fetched fetch(const std::string& type, size_t maxBytes) override {
    std::optional<tavrin::Bytes> bytes;
    if (type == Pasteboard::utf8Text || type == Pasteboard::plainText) {
      if (auto text = pasteboard_.string()) bytes.emplace(text->begin(), text->end());
    } else {
      bytes = pasteboard_.data(type);
    }
    if (!bytes) return {Outcome::absent, {}};
    if (bytes->size() > maxBytes) return {Outcome::tooLarge, {}};
    return {Outcome::read, std::move(*bytes)};
  }

 private:
  Pasteboard& pasteboard_;
};

}  // namespace platform
