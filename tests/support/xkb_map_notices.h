#pragma once

#include <memory>
#include <string>

namespace tavrin::test {

// Counts the notices of a change of key symbols, key types or the modifier
// map that every XKB program on a display is sent: each makes every program
// read its map again. A new keyboard (a layout chosen) is not counted: the
// server also tells it when keys start coming from another device after a
// layout change, whoever sends them.
class XkbMapNotices {
 public:
  // None when the display cannot be opened or lacks XKB.
  static std::unique_ptr<XkbMapNotices> open(const std::string& display);
  ~XkbMapNotices();
  XkbMapNotices(const XkbMapNotices&) = delete;
  XkbMapNotices& operator=(const XkbMapNotices&) = delete;

  // The notices sent since this opened; waits for the server to have sent
  // all those of requests made before the call.
  int count();

 private:
  struct Connection;
  explicit XkbMapNotices(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
  int count_ = 0;
};

}  // namespace tavrin::test
