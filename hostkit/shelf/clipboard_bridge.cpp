#include "hostkit/shelf/clipboard_bridge.h"

#include <algorithm>

#include "core/clip_image.h"
#include "core/clipboard_policy.h"
#include "core/enum_words.h"
#include "core/log.h"
#include "core/shelf_item.h"
#include "core/text.h"
#include "hostkit/shelf/shelf_intake.h"
#include "platform/pasteboard_reading.h"

namespace qel {

using tavrin::ClipboardPolicy;
using tavrin::ClipFingerprint;

std::shared_ptr<ClipboardBridge> ClipboardBridge::make(Services services) {
  return std::shared_ptr<ClipboardBridge>(new ClipboardBridge(std::move(services)));
}

ClipboardBridge::ClipboardBridge(Services services)
    : services_(std::move(services)), lastChange_(services_.pasteboard->changeCount()) {}

bool ClipboardBridge::isShareable(const std::vector<std::string>& types) { return ClipboardPolicy::shouldShare(types); }

void ClipboardBridge::start(double seconds) {
  timer_.cancel();
  timer_ = services_.main->every(seconds, [weak = weak_from_this()] {
    if (auto bridge = weak.lock()) bridge->poll();
  });
}

void ClipboardBridge::stop() {
  timer_.cancel();
  timer_ = {};
}

namespace {

bool lists(const std::vector<std::string>& types, std::string_view type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

std::optional<std::string> ClipboardBridge::shareableText(const platform::ClipboardReader::Fetched& read) {
  if (read.outcome != platform::ClipboardReader::Outcome::read) return std::nullopt;
  std::string text(read.bytes.begin(), read.bytes.end());
  if (text.empty() || text.size() > maxTextBytes || !tavrin::text::isValidUTF8(text)) return std::nullopt;
  return text;
}

void ClipboardBridge::poll() {
  const auto change = services_.pasteboard->changeCount();
  if (change == lastChange_) return;
  // Each copy is read once: one whose owner does not answer, or an emptied
  // clipboard, is not asked again until the next copy.
  lastChange_ = change;
  const uint64_t epoch = ++readEpoch_;
  const Wanted wanted{static_cast<bool>(onShelfCopy), wantsImages()};
  if (!services_.reader) {
    platform::PasteboardReading here(*services_.pasteboard);
    tookCopy(readCopy(here, wanted));
    return;
  }
  std::weak_ptr<ClipboardBridge> weak = weak_from_this();
  services_.imageQueue->post([weak, epoch, wanted, reader = services_.reader] {
    {
      auto bridge = weak.lock();
      if (!bridge || bridge->readEpoch_ != epoch) return;
    }
    auto copy = readCopy(*reader, wanted);
    auto bridge = weak.lock();
    if (!bridge) return;
    bridge->services_.main->post([weak, epoch, copy = std::move(copy)]() mutable {
      auto bridge = weak.lock();
      if (!bridge || bridge->readEpoch_ != epoch) return;
      bridge->tookCopy(std::move(copy));
    });
  });
}

ClipboardBridge::Copy ClipboardBridge::readCopy(platform::ClipboardReader& reader, Wanted wanted) {
  Copy copy;
  copy.types = reader.types();
  if (!copy.types || copy.types->empty()) return copy;
  const auto& types = *copy.types;
  if (ClipboardPolicy::shouldShare(types)) {
    copy.kind = Copy::Kind::text;
    // No more than the bound is ever held: a larger text is refused as it
    // arrives.
    const auto type =
        lists(types, platform::Pasteboard::utf8Text) ? platform::Pasteboard::utf8Text : platform::Pasteboard::plainText;
    copy.read = reader.fetch(std::string(type), maxTextBytes);
    return copy;
  }
  // A picture crosses from the other program once, whoever wants it: a
  // large one may be made on request and take a while to arrive.
  copy.shelving = wanted.shelving && !ShelfIntake::isPrivate(types);
  const auto type = copy.shelving || wanted.images ? ClipboardPolicy::imageType(types) : std::nullopt;
  if (!type) return copy;
  copy.kind = Copy::Kind::picture;
  // The shelf keeps no larger picture.
  copy.read = reader.fetch(*type, static_cast<size_t>(tavrin::ShelfItem::maxImageBytes));
  return copy;
}

void ClipboardBridge::note(const std::string& line) {
  if (line != lastNote_) tavrin::Log::info(line);
  lastNote_ = line;
}

void ClipboardBridge::tookCopy(Copy copy) {
  using Outcome = platform::ClipboardReader::Outcome;
  if (!copy.types) {
    note("clipboard: the program holding the clipboard did not answer; its copy is not shared");
    share(std::nullopt);
    return;
  }
  // An emptied clipboard: nothing to share or shelve.
  if (copy.types->empty()) return;
  const auto outcome = copy.read.outcome;
  // The bytes were not of the copy its types came from (a password
  // manager's secret after a plain text): that decision holds for nothing,
  // and the newer copy is read as its own.
  if (outcome == Outcome::superseded) return;
  if (copy.kind != Copy::Kind::none && outcome != Outcome::read) {
    const bool text = copy.kind == Copy::Kind::text;
    if (outcome == Outcome::tooLarge)
      note(text ? "clipboard: a text of more than " + std::to_string(maxTextBytes) + " bytes is not shared or kept"
                : "clipboard: a picture of more than " + std::to_string(tavrin::ShelfItem::maxImageBytes >> 20) +
                      " MiB is not shared or kept");
    else if (outcome == Outcome::noAnswer)
      note("clipboard: the program holding the clipboard stopped answering; its copy is not shared");
  } else {
    lastNote_.clear();
  }
  switch (copy.kind) {
    case Copy::Kind::none:
      share(std::nullopt);
      return;
    case Copy::Kind::picture:
      if (outcome == Outcome::read)
        tookPicture(std::move(copy.read.bytes), copy.shelving);
      else
        tookPicture(std::nullopt, copy.shelving);
      return;
    case Copy::Kind::text:
      break;
  }
  const auto text = shareableText(copy.read);
  offerTextToShelf(*copy.types, text);
  if (!text) {
    share(std::nullopt);
    return;
  }
  if (share(ClipFingerprint::text(*text)) && onCopy) onCopy(*text);
}

void ClipboardBridge::tookPicture(std::optional<tavrin::Bytes> data, bool shelving) {
  const auto print = data ? std::optional(ClipFingerprint::image(*data)) : std::nullopt;
  if (shelving && onShelfCopy && data && print != lastShelved_) {
    lastShelved_ = print;
    onShelfCopy(CopiedPicture{*data});
  }
  // Asked again: the device may have come or gone while the picture crossed.
  if (!data || !wantsImages()) {
    share(std::nullopt);
    return;
  }
  // Remembered before preparing: a picture that cannot be sent is not
  // tried again until something else was copied.
  if (share(print)) prepareAndSend(std::move(*data));
}

bool ClipboardBridge::share(std::optional<ClipFingerprint> print) {
  // The same copy again: a picture still being prepared for it goes on, as
  // it is the newest copy still.
  if (print && print == lastShared_) return false;
  lastShared_ = print;
  ++generation_;
  return print.has_value();
}

void ClipboardBridge::prepareAndSend(tavrin::Bytes bytes) {
  auto codec = services_.codec;
  if (!codec) return;
  const uint64_t generation = generation_;
  std::weak_ptr<ClipboardBridge> weak = weak_from_this();
  services_.imageQueue->post([weak, generation, codec, bytes = std::move(bytes)] {
    {
      auto bridge = weak.lock();
      if (!bridge || bridge->generation_ != generation) return;
    }
    auto prepared = tavrin::ClipImage::prepare(bytes, tavrin::ClipImage::maxBytes, *codec);
    if (!prepared) return;
    auto bridge = weak.lock();
    if (!bridge) return;
    bridge->services_.main->post([weak, generation, picture = std::move(*prepared)] {
      auto bridge = weak.lock();
      if (!bridge || bridge->generation_ != generation) return;
      if (bridge->onImage) bridge->onImage(picture.data, picture.format);
    });
  });
}

void ClipboardBridge::offerTextToShelf(const std::vector<std::string>& types, const std::optional<std::string>& text) {
  if (!onShelfCopy || !text || ShelfIntake::isPrivate(types)) return;
  const auto print = ClipFingerprint::text(*text);
  if (print == lastShelved_) return;
  lastShelved_ = print;
  onShelfCopy(CopiedText{*text});
}

void ClipboardBridge::shelve(ShelfCopy copy, const ClipFingerprint& print,
                             const std::optional<std::string>& fromPhone) {
  if (print == lastShelved_) return;
  if (fromPhone && onShelfFromPhone) {
    lastShelved_ = print;
    onShelfFromPhone(std::move(copy), *fromPhone);
  } else if (onShelfCopy) {
    lastShelved_ = print;
    onShelfCopy(std::move(copy));
  }
}

void ClipboardBridge::wrote() {
  lastChange_ = services_.pasteboard->changeCount();
  ++generation_;
  ++readEpoch_;
}

void ClipboardBridge::setFromPhone(const std::string& text, const std::string& from) {
  auto& pasteboard = *services_.pasteboard;
  pasteboard.clear();
  pasteboard.setString(text);
  wrote();
  const auto print = ClipFingerprint::text(text);
  lastShared_ = print;
  shelve(CopiedText{text}, print, from);
}

void ClipboardBridge::setFromPhone(const tavrin::Bytes& image, const std::string& from) {
  // Only a picture the codec can read is written, as the kind it is.
  const auto header = services_.codec ? services_.codec->header(image) : std::nullopt;
  if (!header) return;
  auto& pasteboard = *services_.pasteboard;
  pasteboard.clear();
  pasteboard.writePicture(image, std::string(tavrin::rawValue(header->type)));
  wrote();
  // The print of the bytes given, not of what the clipboard would hand
  // back: reading back a representation the backend makes on request (a
  // PNG of a JPEG) would decode and encode the picture on this thread.
  const auto print = ClipFingerprint::image(image);
  lastShared_ = print;
  shelve(CopiedPicture{image}, print, from);
}

bool ClipboardBridge::keptFromShelf(ShelfCopy copy, const ClipFingerprint& print, bool keep, bool toPhone) {
  // Kept: the shelf takes it as a new copy made here. Not kept: the next
  // poll must not offer it either.
  if (keep) {
    shelve(std::move(copy), print, std::nullopt);
  } else {
    lastShelved_ = print;
  }
  if (!toPhone) lastShared_ = print;
  return toPhone;
}

void ClipboardBridge::setFromShelf(const std::string& text, bool toPhone, bool keep, bool concealed) {
  auto& pasteboard = *services_.pasteboard;
  pasteboard.clear();
  pasteboard.setString(text);
  if (concealed) pasteboard.setData(std::string(platform::Pasteboard::concealed), {});
  wrote();
  const auto print = ClipFingerprint::text(text);
  if (!keptFromShelf(CopiedText{text}, print, keep, toPhone)) return;
  if (text.size() > maxTextBytes || print == lastShared_) return;
  lastShared_ = print;
  if (onCopy) onCopy(text);
}

void ClipboardBridge::setFromShelf(const tavrin::Bytes& image, tavrin::ClipImageFormat format, bool toPhone,
                                   bool keep) {
  auto& pasteboard = *services_.pasteboard;
  pasteboard.clear();
  pasteboard.writePicture(image, std::string(tavrin::uti(format)));
  wrote();
  const auto print = ClipFingerprint::image(image);
  if (!keptFromShelf(CopiedPicture{image}, print, keep, toPhone)) return;
  if (!wantsImages() || print == lastShared_) return;
  lastShared_ = print;
  // Shelf pictures are prepared already.
  if (onImage) onImage(image, format);
}

void ClipboardBridge::setFromShelf(const std::filesystem::path& file) {
  auto& pasteboard = *services_.pasteboard;
  pasteboard.clear();
  pasteboard.writeFileURL(file);
  wrote();
  lastShared_.reset();
}

}  // namespace qel
