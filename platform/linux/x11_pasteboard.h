#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clipboard_reader.h"
#include "platform/image_codec.h"
#include "platform/pasteboard.h"

namespace platform::linux {

// The desktop's clipboard (the X CLIPBOARD selection) owned on an X
// connection and a thread of its own: while a copy of ours is on it, every
// program that asks for its types or bytes is answered by that thread, so a
// program that asks without pause costs the main thread nothing. Requests
// are answered at the pace this class sets: a burst, then a steady rate; a
// few may wait for their turn (a few per asking window, never longer than
// the queue's length at that rate), and any past that is refused at once,
// so a flood grows no queue and no program is left to its own time-out.
// Large bytes go in the steps of an incremental (INCR) transfer, a few
// transfers at a time; a requestor that stops taking the steps soon gives
// its place up.
//
// Type words and X targets:
//   "public.utf8-plain-text" -> UTF8_STRING, "text/plain;charset=utf-8",
//                               "text/plain", TEXT, STRING (Latin-1)
//   "org.nspasteboard.ConcealedType" -> "x-kde-passwordManagerHint", whose
//     value is "secret" (the desktop's password-manager hint)
//   "public.file-url" -> "text/uri-list"; the other words by the table
//     every clipboard backend here uses; any other name passes unchanged.
// A picture that is no PNG is also offered as "image/png" once `png` has
// made one, on a thread of its own: until then (and for good when it makes
// none) the copy lists only what it can give at once, so no list, no
// hand-over and no stop ever waits on a picture being encoded. A program
// that asks for "image/png" all the same while it is being made gets its
// answer once it is made (or a refusal when none comes of it, another copy
// is made, or pngWaitSeconds pass): never an empty answer for a picture.
//
// The change count is raised by clear() (or the first write over another
// program's copy) and by every other program's copy, which the thread
// follows through XFixes; several copies before the count is next read
// count once. Another program's copy is read through `reader`.
//
// Public calls come from the main thread and never wait for another
// program; only handOver() waits, for at most the seconds it is given.
class X11Pasteboard final : public platform::Pasteboard {
 public:
  struct Pace {
    // Answers given at once, then per second; every step of an incremental
    // transfer counts as an answer.
    double burst = 40;
    double perSecond = 400;
    // Requests waiting for their turn, all windows together and per window.
    size_t waiting = 64;
    size_t waitingPerWindow = 4;
    // Incremental transfers at once; one whose requestor takes no step for
    // `stepSeconds` is dropped, and one whose requestor has kept us waiting
    // for `stalledSeconds` gives its place to a new request when all are
    // taken, so windows that stopped reading never refuse one that reads.
    size_t transfers = 8;
    double stepSeconds = 2;
    double stalledSeconds = 0.25;
    // Requests for a PNG being made that wait for it, all windows together;
    // more are refused at once.
    size_t waitingForPNG = 16;
  };
  // The longest a request for a PNG being made waits for it: below the 5 s
  // after which the usual toolkits give a request up.
  static constexpr double pngWaitSeconds = 4;
  // Makes the PNG of a picture; gives up (with nothing) once `stop` is asked.
  using MakePNG = std::function<std::optional<tavrin::Bytes>(const tavrin::Bytes&, std::stop_token)>;
  struct Setup {
    // Empty: $DISPLAY.
    std::string display{};
    // A PNG of a picture that is no PNG; none: such a picture is offered
    // only as itself.
    MakePNG png{};
    // Reads another program's copy for types(), string() and data() (on
    // their caller's thread); none: a reader of its own with short limits.
    std::shared_ptr<platform::ClipboardReader> reader{};
    Pace pace{};
  };
  // The clipboard is claimed for a copy of ours once no write added to it
  // for this long: a copy written in a few calls (a text, then its
  // concealed marker) is never offered half written.
  static constexpr double settleSeconds = 0.02;
  // Most bytes data() reads of another program's copy.
  static constexpr size_t maxForeignBytes = size_t{64} << 20;

  // Pictures of more pixels are offered only as themselves: their PNG
  // would take hundreds of megabytes.
  static constexpr int64_t maxPNGPixels = int64_t(1) << 26;
  // PNGs made by `codec`, within maxPNGPixels.
  static MakePNG pngsBy(std::shared_ptr<platform::ImageCodec> codec);

  // Nothing when the display cannot be opened.
  static std::shared_ptr<X11Pasteboard> open(Setup setup);
  ~X11Pasteboard() override;
  X11Pasteboard(const X11Pasteboard&) = delete;
  X11Pasteboard& operator=(const X11Pasteboard&) = delete;

  int64_t changeCount() override;
  std::vector<std::string> types() override;
  std::optional<std::string> string() override;
  std::optional<tavrin::Bytes> data(const std::string& type) override;
  void clear() override;
  bool setString(const std::string& text) override;
  bool setData(const std::string& type, const tavrin::Bytes& bytes) override;
  bool writePicture(const tavrin::Bytes& bytes, const std::string& type) override;
  bool writeFileURL(const std::filesystem::path& file) override;

  // What became of our copy as the application ends.
  enum class HandOver {
    // The clipboard holds no copy of ours.
    nothingOwned,
    // No clipboard manager runs: the copy goes with the application.
    noManager,
    // The clipboard manager answered (kept it, or said it would not).
    answered,
    // The manager did not answer in `seconds`: the copy was given up.
    noAnswer,
    // The clipboard's thread did not take the ask in time: no manager was
    // asked, and the copy goes with the application.
    notAsked,
  };
  // Asks the desktop's clipboard manager to keep our copy (every target it
  // lists at that moment, named in the ask), answering its requests
  // meanwhile, for at most `seconds`.
  HandOver handOver(double seconds);
  // The same ask without waiting, so that the rest of a stop runs while the
  // manager takes the copy; the next handOver() waits only for what is left
  // of this ask and tells its outcome (its own `seconds` are not used).
  // Nothing while an ask waits for that.
  void askHandOver(double seconds);

  // Whether the thread has claimed the clipboard for our newest copy (and
  // still holds it), waiting for at most `seconds`.
  bool owned(double seconds);
  // Requests answered in their turn (refusals included) and refused at
  // once for want of a place to wait so far, and the incremental transfers
  // under way.
  struct Counts {
    uint64_t answered = 0;
    uint64_t refused = 0;
    size_t transfers = 0;
  };
  Counts counts();

 private:
  struct Server;
  // One copy of ours: what the thread offers, never changed once handed to it.
  struct Offer {
    std::vector<std::pair<std::string, std::shared_ptr<const tavrin::Bytes>>> entries;
    // The picture whose PNG is being made for this copy, if any.
    std::shared_ptr<const tavrin::Bytes> pngSource;
    uint64_t generation = 0;
    std::optional<tavrin::Bytes> find(const std::string& type) const;
  };
  explicit X11Pasteboard(Setup setup);
  // Under mutex_: starts a new copy of ours.
  void startCopy();
  bool add(const std::string& type, std::shared_ptr<const tavrin::Bytes> bytes,
           std::shared_ptr<const tavrin::Bytes> pngSource);
  bool add(const std::string& type, tavrin::Bytes bytes);
  void wake();
  void run();
  // The thread that makes PNGs, one at a time, newest picture first.
  void makePNGs(std::stop_token ending);

  const Setup setup_;
  std::unique_ptr<Server> server_;

  // Shared with the thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<const Offer> offer_;
  bool ours_ = false;
  int64_t count_ = 0;
  bool raisedSinceRead_ = false;
  // The newest copy of ours, and the newest the thread holds the clipboard for.
  uint64_t generation_ = 0;
  uint64_t claimed_ = 0;
  std::chrono::steady_clock::time_point lastWrite_;
  bool stopping_ = false;
  // A hand-over asked (its deadline in seconds from when the thread sees
  // it) and its outcome.
  std::optional<double> handOverAsked_;
  std::optional<HandOver> handOverResult_;
  bool managerAsked_ = false;
  // An ask whose outcome handOver() has not told yet, and when it runs
  // out, margin included.
  bool handOverOpen_ = false;
  std::chrono::steady_clock::time_point handOverEnds_;
  Counts counts_;
  // The picture whose PNG is wanted next, and the stop of the one under way.
  std::shared_ptr<const tavrin::Bytes> pngWanted_;
  std::stop_source pngStop_;
  std::condition_variable_any pngAsked_;

  std::thread thread_;
  std::jthread pngMaker_;
};

}  // namespace platform::linux
