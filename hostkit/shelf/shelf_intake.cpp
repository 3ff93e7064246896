#include "hostkit/shelf/shelf_intake.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <vector>

#include "core/bounded_file.h"
#include "core/clipboard_policy.h"
#include "core/connection_target.h"
#include "core/log.h"
#include "core/shelf_print.h"
#include "core/text.h"
#include "core/uuid.h"
#include "hostkit/shelf/shelf_export.h"
#include "hostkit/shelf/shelf_ledger.h"
#include "platform/file_copy.h"

namespace qel {

using tavrin::Log;
using tavrin::ShelfItem;
using tavrin::ShelfPrint;
using Kind = ShelfItem::Kind;

namespace {

std::string kibibytes(int64_t bytes) { return std::to_string(bytes / 1024) + "KB"; }

}  // namespace

ShelfIntake::ShelfIntake(ShelfLedger& ledger, Setup setup)
    : ledger_(ledger),
      setup_(std::move(setup)),
      addLine_(setup_.expiryQueue, ledger_.clock(), "shelf additions", 1, 10) {}

std::optional<ShelfItem> ShelfIntake::newItem(Kind kind, const std::string& from, const std::string& fromKind) const {
  const auto id = tavrin::Uuid::random();
  if (!id) return std::nullopt;
  ShelfItem item;
  item.id = id->text();
  item.kind = kind;
  item.from = tavrin::text::graphemePrefix(from, ShelfItem::maxNameLength);
  item.fromKind = fromKind;
  item.at = ledger_.clock()->now();
  return item;
}

void ShelfIntake::setTokenCheck(TokenCheck check) {
  const auto lock = ledger_.lock();
  tokenCheck_ = std::move(check);
}

std::optional<std::string> ShelfIntake::opens(const std::string& text) const {
  const auto trimmed = tavrin::text::trim(text);
  if (const auto target = tavrin::ConnectionTarget::parse(trimmed); target && target->hasHostToken())
    return tavrin::ConnectionTarget::linkName(trimmed).value_or(target->host);
  TokenCheck check;
  {
    const auto lock = ledger_.lock();
    check = tokenCheck_;
  }
  return check ? check(text) : std::nullopt;
}

bool ShelfIntake::holdsToken(const std::filesystem::path& file) const {
  TokenCheck check;
  {
    const auto lock = ledger_.lock();
    check = tokenCheck_;
  }
  if (!check) return false;
  // Close-on-exec, and a FIFO put in its place reads as empty.
  const int fd = tavrin::BoundedRead::openNonBlocking(file);
  if (fd < 0) return false;
  constexpr size_t piece = 1 << 20;
  std::vector<char> buffer(piece);
  std::string window;
  bool found = false;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), piece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    window.append(buffer.data(), static_cast<size_t>(got));
    if ((found = check(window).has_value())) break;
    if (window.size() > tokenSpanBytes) window.erase(0, window.size() - tokenSpanBytes);
  }
  ::close(fd);
  return found;
}

std::optional<ShelfItem> ShelfIntake::putText(const std::string& text, const std::string& from,
                                              const std::string& fromKind, bool secret) {
  if (text.empty() || text.size() > maxTextBytes) return std::nullopt;
  // Whoever holds such a text holds the machine: it must not reach the
  // index, a preview or another host, whichever way it came in.
  if (const auto machine = opens(text)) {
    const auto link = tavrin::text::trim(text);
    if (link.empty()) return std::nullopt;
    return holdLink(link, *machine, from, fromKind, connectionLifetime);
  }
  const auto print = ShelfPrint::text(text);
  std::optional<ShelfItem> result;
  {
    const auto lock = ledger_.lock();
    result = ledger_.bump(print, secret);
    if (!result) {
      if (!ledger_.indexWritable()) return refuse("text", fromKind);
      auto item = newItem(Kind::text, from, fromKind);
      if (!item) return std::nullopt;
      item->preview = secret ? "" : ShelfPrint::preview(text);
      item->bytes = static_cast<int64_t>(text.size());
      item->print = print;
      if (secret) item->secret = true;
      if (!ShelfLedger::write(text, ledger_.folder() / (item->id + ".txt"))) return std::nullopt;
      ledger_.insert(*item);
      result = std::move(item);
    }
  }
  addLine_.write("shelf: text from " + fromKind + ", " + std::to_string(text.size()) + " bytes");
  ledger_.notify();
  return result;
}

std::optional<ShelfItem> ShelfIntake::putImage(std::span<const uint8_t> bytes, const std::string& from,
                                               const std::string& fromKind) {
  if (!setup_.codec) return std::nullopt;
  // The very bytes of a picture the shelf holds (one of its own copied
  // again) move it to the top without being decoded again: only the bytes
  // stored carry that print.
  const auto storedPrint = ShelfPrint::image(bytes);
  {
    std::optional<ShelfItem> stored;
    {
      const auto lock = ledger_.lock();
      stored = ledger_.bump(storedPrint, false);
    }
    if (stored) {
      addLine_.write("shelf: picture from " + fromKind + ", " + kibibytes(static_cast<int64_t>(bytes.size())));
      ledger_.notify();
      return stored;
    }
  }
  auto& codec = *setup_.codec;
  const auto prepared = tavrin::ClipImage::prepare(bytes, tavrin::ClipImage::maxBytes, codec);
  if (!prepared) return std::nullopt;
  const auto size = pixelSize(codec, prepared->data);
  if (!size) return std::nullopt;
  // The header alone says little: a picture is kept only once it decoded
  // whole, which making its thumbnail does (a header and junk is no picture).
  const auto thumb = ShelfExport::makeThumbnail(codec, prepared->data);
  if (!thumb) {
    addLine_.write("shelf: picture from " + fromKind + " refused: it does not decode");
    return std::nullopt;
  }
  const auto print = ShelfPrint::image(prepared->data);
  // A picture of the pairing window shows this machine's token in its QR
  // code: like a text with the token, it is the device's alone.
  bool secret = false;
  for (const auto& code : codec.qrCodes(prepared->data, maxCodePixels)) {
    if (opens(code)) secret = true;
  }
  if (secret) addLine_.write("shelf: a picture with this machine's token in a QR code is kept from other hosts");
  std::optional<ShelfItem> result;
  {
    const auto lock = ledger_.lock();
    result = ledger_.bump(print, secret);
    if (!result) {
      if (!ledger_.indexWritable()) return refuse("picture", fromKind);
      auto item = newItem(Kind::image, from, fromKind);
      if (!item) return std::nullopt;
      item->bytes = static_cast<int64_t>(prepared->data.size());
      item->width = size->first;
      item->height = size->second;
      item->print = print;
      if (secret) item->secret = true;
      const bool png = prepared->format == tavrin::ClipImageFormat::png;
      const std::string_view data(reinterpret_cast<const char*>(prepared->data.data()), prepared->data.size());
      if (!ShelfLedger::write(data, ledger_.folder() / (item->id + (png ? ".png" : ".jpg")))) return std::nullopt;
      // Without its thumbnail file the picture is still kept; one is made when asked.
      ShelfLedger::write(std::string_view(reinterpret_cast<const char*>(thumb->data()), thumb->size()),
                         ledger_.thumbnailPath(item->id));
      ledger_.insert(*item);
      result = std::move(item);
    }
  }
  addLine_.write("shelf: picture from " + fromKind + ", " + kibibytes(static_cast<int64_t>(prepared->data.size())));
  ledger_.notify();
  return result;
}

std::optional<ShelfItem> ShelfIntake::settleFile(const std::string& print, const std::filesystem::path& content,
                                                 std::set<std::string>& checked, const ShelfItem* fresh) {
  for (;;) {
    std::vector<std::string> candidates;
    {
      const auto lock = ledger_.lock();
      for (const auto& item : ledger_.list()) {
        if (item.kind == Kind::file && item.print == print && !checked.contains(item.id)) candidates.push_back(item.id);
      }
      if (candidates.empty()) {
        if (!fresh || !ledger_.indexWritable()) return std::nullopt;
        ledger_.insert(*fresh);
        return *fresh;
      }
    }
    // Comparing may read a whole gigabyte: never under the lock. Content
    // files are never rewritten, only deleted, so what is read stays true;
    // the item is looked up again before it is moved.
    for (const auto& id : candidates) {
      checked.insert(id);
      if (!platform::sameFileContents(content, ledger_.folder() / (id + ".file"))) continue;
      const auto lock = ledger_.lock();
      const auto& list = ledger_.list();
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].id == id) return ledger_.bumpAt(i, false);
      }
    }
  }
}

std::optional<ShelfItem> ShelfIntake::putFile(const std::filesystem::path& source, const std::string& name,
                                              const std::string& from, const std::string& fromKind, bool move) {
  // With move the source never outlives the call: a refused upload leaves
  // no ".part" behind. unlink never deletes a folder, and deletes a link
  // rather than what it points to.
  auto drop = [&] {
    if (move) ::unlink(source.c_str());
  };
  struct stat info {};
  if (!ShelfItem::isFileName(name) || ::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size < 0 || info.st_size > ShelfItem::maxFileBytes) {
    drop();
    return std::nullopt;
  }
  const auto print = ShelfPrint::fileAt(source, name);
  if (!print) {
    drop();
    return std::nullopt;
  }
  std::set<std::string> checked;
  if (auto equal = settleFile(*print, source, checked, nullptr)) {
    drop();
    ledger_.notify();
    return equal;
  }
  if (!ledger_.keepsNewItems()) {
    drop();
    return refuse("file", fromKind);
  }
  auto item = newItem(Kind::file, from, fromKind);
  if (!item) {
    drop();
    return std::nullopt;
  }
  const auto content = ledger_.folder() / (item->id + ".file");
  const auto error =
      move ? platform::moveFileInto(source, content, 0600) : platform::copyFileInto(source, content, 0600);
  if (!error.empty()) {
    // The helpers leave neither a partial content file nor a temporary one.
    addLine_.write("shelf: could not keep a file: " + error);
    drop();
    return std::nullopt;
  }
  // A text file with the token in it would hand the machine to whichever
  // host fetched it: the device's alone.
  if (holdsToken(content)) {
    item->secret = true;
    addLine_.write("shelf: a file with this machine's token in it is kept from other hosts");
  }
  struct stat kept {};
  const int64_t size = ::stat(content.c_str(), &kept) == 0 ? kept.st_size : info.st_size;
  item->preview = ShelfPrint::preview(name);
  item->bytes = size;
  item->print = *print;
  item->name = name;
  item->saved = false;
  // An equal file may have arrived while this one was copied.
  auto result = settleFile(*print, content, checked, &*item);
  if (!result || result->id != item->id) {
    std::error_code ignored;
    std::filesystem::remove(content, ignored);
  }
  if (!result) return refuse("file", fromKind);
  addLine_.write("shelf: file from " + fromKind + ", " + kibibytes(size));
  ledger_.notify();
  return result;
}

std::nullopt_t ShelfIntake::refuse(const std::string& what, const std::string& fromKind) {
  addLine_.write("shelf: " + what + " from " + fromKind +
                 " refused: the index cannot be read, and an item kept now would be lost at the next start");
  return std::nullopt;
}

std::optional<ShelfItem> ShelfIntake::putByHand(const std::string& text, const std::string& from, bool secret) {
  // A connection link carries its host's token: never shown in a preview.
  const bool link = tavrin::ConnectionTarget::parse(text).has_value();
  return putText(text, from, thisMacKind, secret || link);
}

std::optional<ShelfItem> ShelfIntake::putConnection(const std::string& text, const std::string& connection,
                                                    const std::string& from, const std::string& fromKind,
                                                    double lifetime) {
  const auto link = tavrin::text::trim(text);
  if (link.size() > maxTextBytes || !tavrin::ConnectionTarget::parse(link)) return std::nullopt;
  constexpr double limit = 9223372036854775807.0;
  if (!std::isfinite(lifetime) || lifetime >= limit || lifetime < -limit) return std::nullopt;
  return holdLink(link, connection, from, fromKind, lifetime);
}

std::optional<ShelfItem> ShelfIntake::holdLink(const std::string& link, const std::string& connection,
                                               const std::string& from, const std::string& fromKind, double lifetime) {
  auto item = newItem(Kind::text, from, fromKind);
  if (!item) return std::nullopt;
  item->bytes = static_cast<int64_t>(link.size());
  item->print = ShelfPrint::text(link);
  item->secret = true;
  item->connection = tavrin::text::graphemePrefix(connection, ShelfItem::maxNameLength);
  item->expires = item->at + lifetime;
  {
    const auto lock = ledger_.lock();
    ledger_.hold(*item, link, maxHeldLinks);
  }
  addLine_.write("shelf: connection link, in memory for " + std::to_string(static_cast<int64_t>(lifetime)) + "s");
  setup_.expiryQueue->postAfter(lifetime + 0.05, [this, owner = setup_.owner()] {
    if (const auto alive = owner.lock()) ledger_.pruneNow();
  });
  ledger_.notify();
  return item;
}

void ShelfIntake::queuePicture(tavrin::Bytes bytes, const std::string& from, const std::string& fromKind,
                               bool whileKept) {
  if (++waitingPictures_ > maxWaitingPictures) {
    --waitingPictures_;
    addLine_.write("shelf: picture from " + fromKind + " dropped, too many waiting");
    return;
  }
  setup_.imageQueue->post([this, owner = setup_.owner(), bytes = std::move(bytes), from, fromKind, whileKept] {
    const auto alive = owner.lock();
    if (!alive) return;
    --waitingPictures_;
    // The switch may have been turned off while the picture waited.
    if (whileKept && !keepsThisMacsCopies()) return;
    putImage(bytes, from, fromKind);
  });
}

void ShelfIntake::take(ShelfCopy copy, const std::string& from, const std::string& fromKind) {
  if (auto* text = std::get_if<CopiedText>(&copy)) {
    putText(text->text, from, fromKind, false);
  } else {
    queuePicture(std::move(std::get<CopiedPicture>(copy).bytes), from, fromKind, false);
  }
}

bool ShelfIntake::takeFromThisMac(ShelfCopy copy, const std::string& from) {
  if (!keepsThisMacsCopies()) return false;
  if (auto* text = std::get_if<CopiedText>(&copy)) {
    putText(text->text, from, thisMacKind, false);
  } else {
    queuePicture(std::move(std::get<CopiedPicture>(copy).bytes), from, thisMacKind, true);
  }
  return true;
}

void ShelfIntake::takeFromPhone(ShelfCopy copy, const std::string& from) { take(std::move(copy), from, "phone"); }

bool ShelfIntake::keepsThisMacsCopies() const {
  const auto lock = ledger_.lock();
  return keepsMacCopies_;
}

void ShelfIntake::setKeepsThisMacsCopies(bool keeps) {
  const auto lock = ledger_.lock();
  keepsMacCopies_ = keeps;
}

std::optional<std::filesystem::path> ShelfIntake::makeIncomingFile() const {
  const auto id = tavrin::Uuid::random();
  if (!id) return std::nullopt;
  auto path = ledger_.folder() / (id->text() + ".part");
  if (!platform::createExclusiveFile(path, 0600).empty()) return std::nullopt;
  return path;
}

std::optional<int64_t> ShelfIntake::freeBytes() const {
  struct statvfs info {};
  if (::statvfs(ledger_.folder().c_str(), &info) != 0) return std::nullopt;
  const auto blocks = static_cast<unsigned long long>(info.f_bavail);
  const auto size = static_cast<unsigned long long>(info.f_frsize);
  constexpr auto most = static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
  if (size != 0 && blocks > most / size) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(blocks * size);
}

bool ShelfIntake::isPrivate(const std::vector<std::string>& types) { return tavrin::ClipboardPolicy::isPrivate(types); }

std::optional<std::pair<int64_t, int64_t>> ShelfIntake::pixelSize(tavrin::PictureCodec& codec,
                                                                  std::span<const uint8_t> bytes) {
  const auto header = codec.header(bytes);
  if (!header || !header->width || !header->height) return std::nullopt;
  // Orientations 5 to 8 are turned by a quarter.
  if (header->orientation > 4) return std::pair{*header->height, *header->width};
  return std::pair{*header->width, *header->height};
}

}  // namespace qel
