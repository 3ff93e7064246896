#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/shelf_content.h"
#include "core/clip_chunk.h"
#include "core/clip_fingerprint.h"
#include "core/clip_image.h"
#include "core/queue.h"
#include "core/uuid.h"
#include "platform/defaults.h"
#include "platform/image_codec.h"
#include "platform/pasteboard.h"

namespace tavrin::client {

// The bridge between the pasteboard of a computer the device application
// runs on and its remote sessions: it writes what the session window in
// front receives, writes shelf contents on request, and offers new local
// copies to a sender of the application's. It knows its own writes, so a
// copy that came from a remote machine is never offered back, and it keeps
// the pasteboard change it last handled in the defaults across launches.
//
// Everything runs on the main queue, except preparing pictures on its own
// serial queue, whose result comes back to the main queue holding the
// watcher weakly. Made with make(); the application makes one.
class MacClipboard : public std::enable_shared_from_this<MacClipboard> {
 public:
  static constexpr const char* imageQueueLabel = "tavrin.mac.clipboard.image";
  // The defaults key of the last pasteboard change handled (an integer).
  static constexpr const char* handledChangeKey = "clipboard.handledChange";
  // Most UTF-8 bytes of a local text offered.
  static constexpr size_t maxTextBytes = 48000;

  struct Services {
    QueuePtr main;
    QueuePtr imageQueue;  // imageQueueLabel
    std::shared_ptr<platform::Pasteboard> pasteboard;
    std::shared_ptr<platform::Defaults> defaults;
    // Prepares local pictures and renders written ones as TIFF too; without
    // one no local picture is offered and written ones carry their own
    // type only.
    std::shared_ptr<platform::ImageCodec> codec;
  };

  // Where one offered copy goes; the application gives one for each offer.
  struct Sender {
    std::function<void(const std::string& text)> text;
    // True when the picture was taken for sending.
    std::function<bool(const Bytes& bytes, ClipImageFormat format)> image;
    // Once after a copy was handed over.
    std::function<void()> sent;
  };

  static std::shared_ptr<MacClipboard> make(Services services);
  MacClipboard(const MacClipboard&) = delete;
  MacClipboard& operator=(const MacClipboard&) = delete;

  // The session window `window` is now in front.
  void cameToFront(const Uuid& window);
  // The session window `window` closed; another in front stays there.
  void closed(const Uuid& window);
  const std::optional<Uuid>& front() const { return front_; }

  // A text from the session of `window`: written only when that window is in
  // front, the text is not empty and the pasteboard does not already hold it
  // from a write of ours. True when written.
  bool received(const std::string& text, const Uuid& window);
  // The same for a picture.
  bool received(const Bytes& image, ClipImageFormat format, const Uuid& window);
  // Shelf contents, written whatever is in front. `concealed` marks a text
  // so that other programs keep no history of it; it does nothing for a
  // picture.
  void put(const ShelfContent& content, bool concealed);
  void put(const std::string& text, bool concealed);
  void put(const ClipPicture& picture, bool concealed);

  // Looks at the pasteboard and hands a new local copy, if there is one, to
  // `sender`: a text of 1 to maxTextBytes bytes, or a picture prepared
  // under ClipImage::maxBytes. A change is looked at once, whatever comes of
  // it; a copy of what was last written or offered is not offered.
  void offerLocalCopy(Sender sender);

  // Whether any type marks the copy as private or a password.
  static bool isPrivate(const std::vector<std::string>& types);

 private:
  struct Handled {
    ClipFingerprint print;
    int64_t change = 0;
  };

  explicit MacClipboard(Services services) : services_(std::move(services)) {}
  // The pasteboard still holds exactly this from a write of ours.
  bool holdsOurs(const ClipFingerprint& print) const;
  void writeText(const std::string& text, bool concealed);
  void writePicture(const Bytes& bytes, ClipImageFormat format);
  // Our write is the change handled, so it is never offered back.
  void wrote(const ClipFingerprint& print);
  int64_t handledChange() const;
  void offerPicture(const std::vector<std::string>& types, int64_t change, Sender sender);

  const Services services_;
  std::optional<Uuid> front_;
  std::optional<Handled> last_;
};

}  // namespace tavrin::client
