#include "hostkit/shelf/shelf_store.h"

#include <cmath>
#include <limits>
#include <utility>

#include "core/log.h"

namespace qel {

using tavrin::Log;
using tavrin::ShelfItem;

ShelfStore::ShelfStore(Setup setup)
    : setup_(std::move(setup)),
      ledger_(setup_.folder, ShelfExport::dragFolder(setup_.temporary), setup_.limits, setup_.clock),
      intake_(ledger_, {.imageQueue = setup_.imageQueue,
                        .expiryQueue = setup_.expiryQueue,
                        .codec = setup_.codec,
                        .owner = [this] { return std::weak_ptr<void>(weak_from_this()); }}),
      saving_(ledger_, setup_.downloads),
      export_(ledger_, setup_.temporary, setup_.codec) {}

ShelfStore::~ShelfStore() { pruneTimer_.cancel(); }

void ShelfStore::addObserver(std::function<void()> observer) { ledger_.addObserver(std::move(observer)); }

std::vector<ShelfItem> ShelfStore::items() { return ledger_.items(); }

std::optional<ShelfItem> ShelfStore::item(const std::string& id) const { return ledger_.item(id); }

std::optional<std::string> ShelfStore::text(const std::string& id) const { return ledger_.text(id); }

std::optional<tavrin::ClipPicture> ShelfStore::image(const std::string& id) const { return ledger_.image(id); }

std::optional<std::filesystem::path> ShelfStore::file(const std::string& id) const { return ledger_.file(id); }

size_t ShelfStore::count(std::optional<bool> pinned, const std::optional<std::string>& fromKind) const {
  return ledger_.count(pinned, fromKind);
}

bool ShelfStore::remove(const std::string& id) { return ledger_.remove(id); }

bool ShelfStore::pin(const std::string& id, bool pinned) { return ledger_.pin(id, pinned); }

size_t ShelfStore::clearUnpinned(const std::optional<std::string>& fromKind) { return ledger_.clearUnpinned(fromKind); }

bool ShelfStore::pruneNow() { return ledger_.pruneNow(); }

void ShelfStore::startPruning(double seconds) {
  // The timer's slack is a hundredth of the interval in whole units, which
  // must fit; a zero or negative interval would never let the queue rest.
  if (!std::isfinite(seconds) || seconds <= 0 ||
      seconds * 100 >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
    Log::info("shelf: pruning interval not usable: " + std::to_string(seconds));
    return;
  }
  std::weak_ptr<ShelfStore> weak = weak_from_this();
  auto timer = setup_.pruneQueue->every(seconds, [weak] {
    if (auto store = weak.lock()) store->pruneNow();
  });
  tavrin::TaskHandle old;
  {
    const auto lock = ledger_.lock();
    old = std::exchange(pruneTimer_, timer);
  }
  old.cancel();
}

void ShelfStore::stopPruning() {
  tavrin::TaskHandle old;
  {
    const auto lock = ledger_.lock();
    old = std::exchange(pruneTimer_, {});
  }
  old.cancel();
}

std::optional<ShelfItem> ShelfStore::putText(const std::string& text, const std::string& from,
                                             const std::string& fromKind, bool secret) {
  return intake_.putText(text, from, fromKind, secret);
}

std::optional<ShelfItem> ShelfStore::putImage(std::span<const uint8_t> bytes, const std::string& from,
                                              const std::string& fromKind) {
  return intake_.putImage(bytes, from, fromKind);
}

std::optional<ShelfItem> ShelfStore::putFile(const std::filesystem::path& source, const std::string& name,
                                             const std::string& from, const std::string& fromKind, bool move) {
  return intake_.putFile(source, name, from, fromKind, move);
}

std::optional<ShelfItem> ShelfStore::putByHand(const std::string& text, const std::string& from, bool secret) {
  return intake_.putByHand(text, from, secret);
}

std::optional<ShelfItem> ShelfStore::putConnection(const std::string& link, const std::string& connection,
                                                   const std::string& from, const std::string& fromKind,
                                                   double lifetime) {
  return intake_.putConnection(link, connection, from, fromKind, lifetime);
}

void ShelfStore::setTokenCheck(TokenCheck check) { intake_.setTokenCheck(std::move(check)); }

void ShelfStore::take(ShelfCopy copy, const std::string& from, const std::string& fromKind) {
  intake_.take(std::move(copy), from, fromKind);
}

bool ShelfStore::takeFromThisMac(ShelfCopy copy, const std::string& from) {
  return intake_.takeFromThisMac(std::move(copy), from);
}

void ShelfStore::takeFromPhone(ShelfCopy copy, const std::string& from) { take(std::move(copy), from, "phone"); }

bool ShelfStore::keepsThisMacsCopies() const { return intake_.keepsThisMacsCopies(); }

void ShelfStore::setKeepsThisMacsCopies(bool keeps) { intake_.setKeepsThisMacsCopies(keeps); }

std::optional<tavrin::Bytes> ShelfStore::thumbnail(const std::string& id) { return export_.thumbnail(id); }

std::optional<std::filesystem::path> ShelfStore::makeIncomingFile() const { return intake_.makeIncomingFile(); }

std::optional<int64_t> ShelfStore::freeBytes() const { return intake_.freeBytes(); }

std::optional<std::filesystem::path> ShelfStore::chosenFolder() const { return saving_.chosenFolder(); }

void ShelfStore::setChosenFolder(std::optional<std::filesystem::path> folder) {
  saving_.setChosenFolder(std::move(folder));
}

bool ShelfStore::asksEachTime() const { return saving_.asksEachTime(); }

void ShelfStore::setAsksEachTime(bool asks) { saving_.setAsksEachTime(asks); }

std::filesystem::path ShelfStore::saveFolder() const { return saving_.saveFolder(); }

std::optional<std::filesystem::path> ShelfStore::saveToDownloads(const std::string& id) {
  return saving_.saveToDownloads(id);
}

std::optional<std::filesystem::path> ShelfStore::save(const std::string& id, const std::filesystem::path& target,
                                                      bool replacing) {
  return saving_.save(id, target, replacing);
}

std::optional<std::filesystem::path> ShelfStore::savedFile(const std::string& id) { return saving_.savedFile(id); }

std::optional<std::filesystem::path> ShelfStore::namedFile(const std::string& id) { return export_.namedFile(id); }

std::optional<std::filesystem::path> ShelfStore::saveImage(const std::string& id) { return saving_.saveImage(id); }

std::filesystem::path ShelfStore::unusedURL(const std::filesystem::path& folder, const std::string& name) {
  return ShelfSaving::unusedURL(folder, name);
}

std::optional<std::filesystem::path> ShelfStore::moveToUnusedURL(const std::filesystem::path& source,
                                                                 const std::filesystem::path& folder,
                                                                 const std::string& name, unsigned mode,
                                                                 std::string& error) {
  return ShelfSaving::moveToUnusedURL(source, folder, name, mode, error);
}

std::string ShelfStore::imageFileName(double unixSeconds, tavrin::ClipImageFormat format) {
  return ShelfSaving::imageFileName(unixSeconds, format);
}

bool ShelfStore::isPrivate(const std::vector<std::string>& types) { return ShelfIntake::isPrivate(types); }

std::optional<tavrin::Bytes> ShelfStore::makeThumbnail(tavrin::PictureCodec& codec, std::span<const uint8_t> bytes,
                                                       double quality) {
  return ShelfExport::makeThumbnail(codec, bytes, quality);
}

std::optional<std::pair<int64_t, int64_t>> ShelfStore::pixelSize(tavrin::PictureCodec& codec,
                                                                 std::span<const uint8_t> bytes) {
  return ShelfIntake::pixelSize(codec, bytes);
}

bool ShelfStore::write(std::string_view bytes, const std::filesystem::path& target) {
  return ShelfLedger::write(bytes, target);
}

std::vector<ShelfItem> ShelfStore::connectionsFirst(std::vector<ShelfItem> items) {
  return ShelfLedger::connectionsFirst(std::move(items));
}

bool ShelfStore::isUUID(std::string_view text) { return ShelfLedger::isUUID(text); }

}  // namespace qel
