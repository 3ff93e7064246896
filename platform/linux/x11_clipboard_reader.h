#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clipboard_reader.h"

typedef struct _XDisplay Display;

namespace platform::linux {

// Reads the X CLIPBOARD selection on an X connection of its own, so the
// main thread's connection (Qt's) is never held by a slow owner. A read
// asks the owner to convert the selection to the type's MIME name onto a
// property of a hidden window of ours, and takes the bytes from there,
// whole or in the steps of an incremental (INCR) transfer.
//
// A read gives up, with nothing, when the owner refuses the type, sends
// other than 8-bit data, offers more than the bound, or leaves any step
// unanswered for `Limits::step` seconds or the whole read for
// `Limits::whole`. Reads are taken one at a time.
class X11ClipboardReader final : public platform::ClipboardReader {
 public:
  struct Limits {
    // Longest wait for the owner's next answer.
    double step = 5.0;
    // Longest whole read, however steadily the owner answers.
    double whole = 30.0;
  };

  // Nothing when the display cannot be opened; an empty name is $DISPLAY.
  static std::shared_ptr<X11ClipboardReader> open(const std::string& display, Limits limits);
  static std::shared_ptr<X11ClipboardReader> open(const std::string& display) { return open(display, Limits{}); }
  ~X11ClipboardReader() override;
  X11ClipboardReader(const X11ClipboardReader&) = delete;
  X11ClipboardReader& operator=(const X11ClipboardReader&) = delete;

  std::optional<tavrin::Bytes> read(const std::string& type, size_t maxBytes) override;

 private:
  X11ClipboardReader(Display* display, Limits limits);

  std::mutex mutex_;  // every Xlib call on display_
  Display* display_;
  const Limits limits_;
  unsigned long window_ = 0;
  unsigned long clipboard_ = 0;
  unsigned long property_ = 0;
  unsigned long incr_ = 0;
  // A property whose empty appends give the server's time.
  unsigned long stamp_ = 0;
};

}  // namespace platform::linux
