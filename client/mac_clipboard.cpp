#include "client/mac_clipboard.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/clipboard_policy.h"
#include "core/enum_words.h"
#include "core/picture_codec.h"

namespace tavrin::client {
std::shared_ptr<MacClipboard> MacClipboard::make(Services services) {
  return std::shared_ptr<MacClipboard>(new MacClipboard(std::move(services)));
}

void MacClipboard::cameToFront(const Uuid& window) { front_ = window; }

void MacClipboard::closed(const Uuid& window) {
  if (front_ == window) front_.reset();
}

bool MacClipboard::holdsOurs(const ClipFingerprint& print) const {
  return last_ && last_->print == print && last_->change == services_.pasteboard->changeCount();
}

bool MacClipboard::received(const std::string& text, const Uuid& window) {
  if (front_ != window || text.empty()) return false;
  const auto print = ClipFingerprint::text(text);
  if (holdsOurs(print)) return false;
  writeText(text, false);
  wrote(print);
  return true;
}

bool MacClipboard::received(const Bytes& image, ClipImageFormat format, const Uuid& window) {
  if (front_ != window) return false;
  const auto print = ClipFingerprint::image(image);
  if (holdsOurs(print)) return false;
  writePicture(image, format);
  wrote(print);
  return true;
}

void MacClipboard::put(const ShelfContent& content, bool concealed) {
  if (const auto* text = content.asText()) {
    put(text->text, concealed);
  } else if (const auto* image = content.asImage()) {
    put(ClipPicture{image->bytes, image->format}, concealed);
  }
}

void MacClipboard::put(const std::string& text, bool concealed) {
  writeText(text, concealed);
  wrote(ClipFingerprint::text(text));
}

void MacClipboard::put(const ClipPicture& picture, bool) {
  writePicture(picture.data, picture.format);
  wrote(ClipFingerprint::image(picture.data));
}

void MacClipboard::writeText(const std::string& text, bool concealed) {
  auto& pasteboard = *services_.pasteboard;
  pasteboard.clear();
  pasteboard.setString(text);
  if (concealed) pasteboard.setData(std::string(platform::Pasteboard::concealed), {});
}

void MacClipboard::writePicture(const Bytes& bytes, ClipImageFormat format) {
  auto& pasteboard = *services_.pasteboard;
  pasteboard.clear();
  pasteboard.setData(std::string(uti(format)), bytes);
  // Programs that read only TIFF get one when the picture decodes.
  if (services_.codec) {
    if (auto tiff = services_.codec->tiff(bytes)) {
      pasteboard.setData(std::string(rawValue(PictureType::tiff)), *tiff);
    }
  }
}

void MacClipboard::wrote(const ClipFingerprint& print) {
  const int64_t change = services_.pasteboard->changeCount();
  services_.defaults->set(handledChangeKey, change);
  last_ = Handled{print, change};
}

int64_t MacClipboard::handledChange() const { return services_.defaults->integer(handledChangeKey).value_or(0); }

void MacClipboard::offerLocalCopy(Sender sender) {
  auto& pasteboard = *services_.pasteboard;
  const int64_t change = pasteboard.changeCount();
  if (change == handledChange()) return;
  const auto types = pasteboard.types();
  // An empty pasteboard may be filled in a moment: looked at again then.
  if (types.empty()) return;
  services_.defaults->set(handledChangeKey, change);

  if (ClipboardPolicy::shouldShare(types)) {
    const auto text = pasteboard.string();
    if (!text || text->empty() || text->size() > maxTextBytes) return;
    const auto print = ClipFingerprint::text(*text);
    if (last_ && last_->print == print) return;
    if (sender.text) sender.text(*text);
    last_ = Handled{print, change};
    if (sender.sent) sender.sent();
    return;
  }
  if (!ClipboardPolicy::cameFromAnotherDevice(types) && !isPrivate(types))
    offerPicture(types, change, std::move(sender));
}

void MacClipboard::offerPicture(const std::vector<std::string>& types, int64_t change, Sender sender) {
  const auto type = ClipboardPolicy::imageType(types);
  if (!type || !services_.codec) return;
  auto bytes = services_.pasteboard->data(*type);
  if (!bytes) return;
  const auto print = ClipFingerprint::image(*bytes);
  if (last_ && last_->print == print) return;
  services_.imageQueue->post([weak = weak_from_this(), main = services_.main, codec = services_.codec,
                              bytes = std::move(*bytes), print, change, sender = std::move(sender)]() mutable {
    auto prepared = ClipImage::prepare(bytes, ClipImage::maxBytes, *codec);
    main->post([weak, prepared = std::move(prepared), print, change, sender = std::move(sender)] {
      const auto self = weak.lock();
      if (!self || !prepared || !sender.image || !sender.image(prepared->data, prepared->format)) return;
      // Remembered by the bytes as read, so the same copy is known again.
      self->last_ = Handled{print, change};
      if (sender.sent) sender.sent();
    });
  });
}

bool MacClipboard::isPrivate(const std::vector<std::string>& types) {
  static constexpr std::array<std::string_view, 5> words{"nspasteboard.concealed", "nspasteboard.transient",
                                                         "nspasteboard.autogenerated", "onepassword", "password"};
  return ClipboardPolicy::mentions(types, words);
}

}  // namespace tavrin::client
