#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clip_chunk.h"
#include "core/clip_fingerprint.h"
#include "core/queue.h"
#include "hostkit/api/host_queues.h"
#include "hostkit/shelf/shelf_copy.h"
#include "platform/clipboard_reader.h"
#include "platform/image_codec.h"
#include "platform/pasteboard.h"

namespace qel {

// Joins this machine's clipboard to the connected device and the shelf. It
// polls the clipboard's change count; a new copy is offered to the shelf
// first and then, when it may be shared, handed on as a text or a prepared
// picture. The other way it writes what the device sends and what the user
// picks from the shelf, and never takes its own writes for a new copy.
//
// It decides nothing about sending: it only calls its callbacks. Everything
// runs on the main queue, except reading another program's copy (its types,
// then its text or its picture: given a reader) and preparing pictures, both
// on queue_labels::clipboardImage; callbacks are called on the main queue.
// The main queue never waits for the program that owns the clipboard. Made
// with make().
class ClipboardBridge : public std::enable_shared_from_this<ClipboardBridge> {
 public:
  static constexpr const char* imageQueueLabel = queue_labels::clipboardImage;
  // The host polls twice a second.
  static constexpr double pollInterval = 0.5;
  // Most UTF-8 bytes of a text handed on or shelved.
  static constexpr size_t maxTextBytes = 48000;

  struct Services {
    tavrin::QueuePtr main;
    tavrin::QueuePtr imageQueue;  // imageQueueLabel
    std::shared_ptr<platform::Pasteboard> pasteboard;
    // Reads and prepares pictures; without one no picture is handed on or
    // written from the device.
    std::shared_ptr<platform::ImageCodec> codec;
    // Reads another program's copy on the picture queue; without one it is
    // read through the pasteboard, on the main queue.
    std::shared_ptr<platform::ClipboardReader> reader = nullptr;
  };

  // Remembers the clipboard's change count, so that what it holds now is
  // not taken for a new copy. On the main queue.
  static std::shared_ptr<ClipboardBridge> make(Services services);
  ClipboardBridge(const ClipboardBridge&) = delete;
  ClipboardBridge& operator=(const ClipboardBridge&) = delete;

  // A text for the device: a new copy on this machine, or a shelf text.
  std::function<void(const std::string& text)> onCopy;
  // A picture for the device: a new copy once prepared, or a shelf picture.
  std::function<void(const tavrin::Bytes& bytes, tavrin::ClipImageFormat format)> onImage;
  // Whether the device takes pictures now; asked for every copy that is not
  // shared as text.
  std::function<bool()> wantsImages = [] { return false; };
  // A copy made on this machine, for the shelf.
  std::function<void(ShelfCopy copy)> onShelfCopy;
  // A copy the device sent, with the device's name, for the shelf.
  std::function<void(ShelfCopy copy, const std::string& from)> onShelfFromPhone;

  // Polls every `seconds` on the main queue, replacing a running poll; the
  // timer holds the bridge weakly.
  void start(double seconds);
  void stop();

  // The device's clipboard text, written here and shelved as the device's.
  void setFromPhone(const std::string& text, const std::string& from);
  // The device's clipboard picture; written and shelved only when the codec
  // can read it.
  void setFromPhone(const tavrin::Bytes& image, const std::string& from);
  // A shelf text: `toPhone` also sends it, `keep` offers it to the shelf as
  // a new copy on this machine, `concealed` marks it so other programs keep
  // no history of it.
  void setFromShelf(const std::string& text, bool toPhone, bool keep, bool concealed);
  // A shelf picture, as stored.
  void setFromShelf(const tavrin::Bytes& image, tavrin::ClipImageFormat format, bool toPhone, bool keep);
  // A shelf file, as a file URL; it goes neither to the shelf nor the device.
  void setFromShelf(const std::filesystem::path& file);

  // Whether a copy with these types may be shared as text.
  static bool isShareable(const std::vector<std::string>& types);

 private:
  explicit ClipboardBridge(Services services);
  void poll();
  // What the read of a new copy is for, judged on the main queue.
  struct Wanted {
    bool shelving = false;
    bool images = false;
  };
  // One read of another program's copy: its types, then its text or the
  // picture someone wants.
  struct Copy {
    enum class Kind { none, text, picture };
    // Nothing: the program holding the clipboard gave no list in time.
    std::optional<std::vector<std::string>> types;
    Kind kind = Kind::none;
    platform::ClipboardReader::Fetched read;
    // A picture also goes to the shelf.
    bool shelving = false;
  };
  static Copy readCopy(platform::ClipboardReader& reader, Wanted wanted);
  // A copy read (for the newest copy seen), on the main queue.
  void tookCopy(Copy copy);
  // A text copy for the shelf (a picture is offered by tookPicture(), which
  // has it once for the shelf and the device).
  void offerTextToShelf(const std::vector<std::string>& types, const std::optional<std::string>& text);
  void shelve(ShelfCopy copy, const tavrin::ClipFingerprint& print, const std::optional<std::string>& fromPhone);
  // The shelf side of writing a shelf copy; true when it goes on to the device.
  bool keptFromShelf(ShelfCopy copy, const tavrin::ClipFingerprint& print, bool keep, bool toPhone);
  // Marks a write of ours as handled.
  void wrote();
  // Takes `print` (nothing: no copy to share) as what the device has been
  // given last; false when it is that already or nothing. A change drops a
  // picture still being prepared for an older copy.
  bool share(std::optional<tavrin::ClipFingerprint> print);
  // Another program's picture, read (nothing: it could not be): shelved when
  // `shelving`, and prepared for the device when it wants pictures.
  void tookPicture(std::optional<tavrin::Bytes> data, bool shelving);
  // Logs why a copy was not taken, once for a run of copies that fail alike
  // (a program may copy again and again).
  void note(const std::string& line);
  // Sends a picture once it is prepared, unless another copy came first.
  void prepareAndSend(tavrin::Bytes bytes);
  // The text when it may be handed on: well-formed UTF-8, 1 to maxTextBytes bytes.
  static std::optional<std::string> shareableText(const platform::ClipboardReader::Fetched& read);

  const Services services_;
  std::optional<tavrin::ClipFingerprint> lastShelved_;
  std::optional<tavrin::ClipFingerprint> lastShared_;
  int64_t lastChange_ = 0;
  std::string lastNote_;
  tavrin::TaskHandle timer_;
  // Raised by every copy that changes what is shared, and by every write of
  // ours; a picture still being prepared for an older copy is dropped, so
  // the device never ends with an older copy.
  std::atomic<uint64_t> generation_ = 0;
  // Raised by every new copy seen and every write of ours: a picture still
  // being read for an older copy is dropped (and not read at all when its
  // turn comes after).
  std::atomic<uint64_t> readEpoch_ = 0;
};

}  // namespace qel
