#pragma once

#include <memory>
#include <string>

namespace tavrin::test {

// An XKB program of the test's own that counts the keyboard notices the
// server sends it: map notices (which make a program read its whole map
// again) and controls notices (a key's repeat, among others).
class XkbNotices {
 public:
  static std::unique_ptr<XkbNotices> open(const std::string& display);
  ~XkbNotices();
  XkbNotices(const XkbNotices&) = delete;
  XkbNotices& operator=(const XkbNotices&) = delete;

  // What came since the last count, after a round trip to the server.
  struct Count {
    int map = 0;
    int controls = 0;
  };
  Count count();

  struct State;

 private:
  explicit XkbNotices(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tavrin::test
