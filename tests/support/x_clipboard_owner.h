#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

// Another program that owns the X CLIPBOARD, on an X connection and a thread
// of its own, and answers the way the test scripts it: well, late, in small
// steps, with more than it announced, or never. Made from any thread; it
// gives the clipboard up when it goes.
class XClipboardOwner {
 public:
  struct Script {
    // Target name ("UTF8_STRING", "image/png" ...) to its bytes.
    std::map<std::string, std::string> offers{};
    // Answers no request at all, not even for the list of types.
    bool silent = false;
    // Holds every request for bytes (the list is answered) until answer().
    bool holding = false;
    // Sends bytes in incremental steps of this size; 0: whole, in one
    // property.
    size_t step = 0;
    // The size the incremental transfer announces; nothing: the real one.
    std::optional<uint32_t> announce = std::nullopt;
    // Milliseconds between two steps (a trickle).
    int pauseMs = 0;
    // The selection taken: the clipboard, or another (a clipboard manager's).
    std::string selection = "CLIPBOARD";
  };

  // Takes the clipboard on `display`; see owns().
  XClipboardOwner(const std::string& display, Script script);
  ~XClipboardOwner();
  XClipboardOwner(const XClipboardOwner&) = delete;
  XClipboardOwner& operator=(const XClipboardOwner&) = delete;

  bool owns() const;
  // Requests seen for `target` ("TARGETS" for the list).
  int asked(const std::string& target) const;
  // As a clipboard manager: the targets the last owner that asked it to
  // keep a copy named (empty: none named).
  std::vector<std::string> toKeep() const;
  // Bytes handed over so far, in every transfer.
  size_t sent() const;
  // Answers the held requests, and every later one at once.
  void answer();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavrin::test
